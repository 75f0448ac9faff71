#include "pages/FilesPageTools.h"

#include "ui/LineIcon.h"
#include "ui/Theme.h"
#include "ui/Toast.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QUrl>

namespace filestools {

QIcon lineIcon(int kind, int px, const QColor& colour)
{
    const qreal ratio = qMax<qreal>(1.0, qApp ? qApp->devicePixelRatio() : 1.0);
    QPixmap pixmap(QSize(px, px) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintLineIcon(&painter, kind, QRectF(0, 0, px, px), colour, 1.8);
    painter.end();
    return QIcon(pixmap);
}

QFont hintedFont(int pointSize, int weight)
{
    QFont font(uiFontFamily(), pointSize, weight);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    return font;
}

QLabel* smallLabel(const QString& text, const QString& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(hintedFont(11, 50));
    label->setStyleSheet(QStringLiteral("color:%1;").arg(themedTextColor(colour)));
    return label;
}

void openFolder(QWidget* host, const QString& folder)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        showToast(host, QStringLiteral("无法打开：%1").arg(folder), ToastWarning);
}

} // namespace filestools
