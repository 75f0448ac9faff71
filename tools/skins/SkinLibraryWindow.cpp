/*
 * Builds the window around one SkinPage and forwards its skinApplied signal to the caller's
 * function. The returned pointer is valid only until the window closes.
 */
#include "tools/skins/SkinLibraryWindow.h"

#include "tools/skins/SkinPage.h"
#include "ui/ToolDialog.h"

#include <QVBoxLayout>

ToolDialog* openSkinLibraryWindow(QWidget* parent, std::function<void(const QString&)> applied)
{
    auto* window = new ToolDialog(QStringLiteral("皮肤库"), parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("皮肤库"));
    window->resize(1120, 740);
    auto* layout = new QVBoxLayout(window->content());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new SkinPage(window->content());
    layout->addWidget(page);
    // An empty function is not connected, since calling it would throw. The context object ends
    // the connection when it is destroyed.
    if (applied)
        QObject::connect(page, &SkinPage::skinApplied, parent ? static_cast<QObject*>(parent) : page,
                         [applied](const QString& path) { applied(path); });
    window->show();
    window->raise();
    return window;
}
