/*
 * Watches the events of the whole application and, when a text field is polished, restyled or
 * given a new palette, replaces a placeholder colour that equals the text colour.
 */
#include "ui/PlaceholderTint.h"

#include "ui/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

void PlaceholderTint::install()
{
    if (!qApp || qApp->findChild<PlaceholderTint*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    qApp->installEventFilter(new PlaceholderTint(qApp));
}

bool PlaceholderTint::eventFilter(QObject* watched, QEvent* event)
{
    // A parent's new style sheet hands its children a new palette without a
    // polish event of their own.
    if (event->type() != QEvent::Polish && event->type() != QEvent::StyleChange && event->type() != QEvent::PaletteChange)
        return false;
    if (!qobject_cast<QLineEdit*>(watched) && !qobject_cast<QPlainTextEdit*>(watched) && !qobject_cast<QTextEdit*>(watched))
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    QPalette palette = widget->palette();
    if (palette.color(QPalette::PlaceholderText) != palette.color(QPalette::Text))
        return false;
    palette.setColor(QPalette::PlaceholderText, mutedTextColor());
    // This can raise another PaletteChange and re-enter the filter; that pass stops at the colour
    // test above as long as the muted colour differs from the text colour.
    widget->setPalette(palette);
    return false;
}
