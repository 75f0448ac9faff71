/*
 * Filters the events of the whole application, so no widget needs tool-tip code of its own. A
 * ToolTip event has its text normalised, wrapped and measured, and one reused pane is then moved
 * into the hovered widget's window and placed near the cursor. The pane holds no text itself:
 * while painting it reads lines, font and opacity back from the overlay, and the fade animation
 * drives that opacity. Leaving or destroying the target, changing its window's geometry, hiding
 * that window or deactivating the application takes the tip down.
 */
#include "ui/TooltipOverlay.h"

#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QVariantAnimation>

#include <algorithm>

namespace {

// Returns a reference so that install() and the destroyed handler can both write the one pointer.
TooltipOverlay*& installedOverlay()
{
    static TooltipOverlay* overlay = nullptr;
    return overlay;
}

} // namespace

TooltipPane::TooltipPane(TooltipOverlay* overlay)
    : QWidget(nullptr, Qt::Widget)
    , m_overlay(overlay)
{
    setObjectName(QStringLiteral("tooltipOverlay"));
    // The pane lies inside the hovered window, so without this a cursor reaching it would leave
    // the target, and that Leave would hide the tip.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void TooltipPane::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setOpacity(m_overlay->opacity());
    // The 4 px inset leaves room for the shadow. Text starts at x = 9, which is this inset plus 5
    // px of padding, and must agree with the +18 and +12 in showTip().
    const QRectF bubble(4, 4, width() - 8, height() - 8);
    if (themeShadows && bubble.width() > 0 && bubble.height() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 15));
        p.drawRoundedRect(QRectF(4 - 0.62, 4 - 0.34, bubble.width() + 1.24, bubble.height() + 1.26), 5.62, 5.34);
    }
    p.setPen(QPen(themeColor(ThemeRole::Border), 1, Qt::SolidLine));
    p.setBrush(cardSurfaceColor());
    p.drawRoundedRect(bubble, 5, 5);
    const QFont font = m_overlay->font();
    const QFontMetrics fm(font);
    p.setFont(font);
    p.setPen(textLevelColor());
    const QStringList lines = m_overlay->lines();
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QPointF(9, fm.ascent() + 6 + i * fm.height()), lines.at(i));
}

TooltipOverlay::TooltipOverlay(QObject* parent)
    : QObject(parent)
{
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(120);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_opacity = v.toDouble();
        if (m_pane)
            m_pane->update();
    });
}

void TooltipOverlay::install()
{
    if (!qApp || installedOverlay())
        return;
    installedOverlay() = new TooltipOverlay(qApp);
    qApp->installEventFilter(installedOverlay());
    // The application object owns the overlay and deletes it; clearing the pointer then makes
    // instance() return null instead of a dangling address.
    QObject::connect(installedOverlay(), &QObject::destroyed, [] { installedOverlay() = nullptr; });
}

TooltipOverlay* TooltipOverlay::instance()
{
    return installedOverlay();
}

QString TooltipOverlay::normalise(const QString& toolTip)
{
    static const QRegularExpression breakTag(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression anyTag(QStringLiteral("<[^>]+>"));
    QString text = toolTip.trimmed();
    // Breaks must be replaced before the general removal, whose pattern matches them too.
    // "<b>Save</b><br/>Ctrl+S" becomes "Save", a line feed and "Ctrl+S".
    text.replace(breakTag, QStringLiteral("\n"));
    text.remove(anyTag);
    return text.trimmed();
}

QStringList TooltipOverlay::wrapLines(const QString& text, const QFont& font)
{
    const QFontMetrics fm(font);
    QStringList lines;
    const QStringList parts = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        QString chunk;
        for (int i = 0; i < part.size(); ++i) {
            chunk += part.at(i);
            // A surrogate pair is one character on screen.
            if (part.at(i).isHighSurrogate() && i + 1 < part.size())
                chunk += part.at(++i);
            // The character that crosses the limit stays on its line, so a line can be wider than
            // 150 px and a word can be split. showTip() therefore measures the result.
            if (fm.horizontalAdvance(chunk) > 150) {
                lines << chunk;
                chunk.clear();
            }
        }
        lines << chunk;
    }
    return lines;
}

void TooltipOverlay::showTip(const QString& text, QWidget* target, const QPoint& globalPos)
{
    if (!m_pane) {
        m_pane = new TooltipPane(this);
        // The pane is a child of the target's window and dies with it. The state is reset here,
        // and the next tip builds a new pane.
        connect(m_pane, &QObject::destroyed, this, [this] {
            m_target = nullptr;
            m_shown = false;
        });
    }
    // Must be worked out before the members are overwritten. A repeated request for the same
    // widget and text moves the bubble without fading it in again.
    const bool same = m_target && m_target == target && m_text == text && m_shown;
    m_target = target;
    m_text = text;

    QFont font = QApplication::font();
    // A 12 pt application font gives 9.5 pt and a 9 pt one stops at 7. A font sized in pixels
    // reports -1 and also gets 7.
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 2.5));
    const QStringList lines = wrapLines(text, font);
    const QFontMetrics fm(font);
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, fm.horizontalAdvance(line));
    const int width = widest + 18;
    const int height = lines.size() * fm.height() + 12;

    QWidget* host = target->window();
    if (!host) {
        hideTip();
        return;
    }
    // setParent() hides the widget, so the show() further down is needed even if the pane was
    // visible before.
    if (m_pane->parentWidget() != host)
        m_pane->setParent(host);

    QScreen* screen = QGuiApplication::screenAt(globalPos);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // The pane is a child of the window, so it shows only inside it: it
    // keeps off the window's edges as off the screen's (a tip near the
    // window's right edge was cut there).
    const QRect window(host->mapToGlobal(QPoint(0, 0)), host->size());
    QRect area = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
    if (area.intersects(window))
        area &= window;
    else
        area = window;
    // Right of the cursor by preference, otherwise left of it. With area.right() 799, width 118
    // and the cursor at 700, 714 + 118 is not below 792, so x becomes 700 - 118 - 14 = 568. The
    // clamp comes last, so in a narrow area the left edge wins.
    int x = globalPos.x() + 14;
    if (!(x + width < area.right() - 7))
        x = globalPos.x() - width - 14;
    x = std::max(x, area.left() + 4);
    int y = globalPos.y() + 16;
    if (!(y + height < area.bottom() - 7))
        y = globalPos.y() - height - 12;
    y = std::max(y, area.top() + 4);
    m_pane->setGeometry(QRect(host->mapFromGlobal(QPoint(x, y)), QSize(width, height)));

    m_lines = lines;
    m_font = font;
    m_pane->raise();
    m_pane->show();
    m_shown = true;
    if (!same) {
        m_opacity = 0;
        // start() has no effect on a running animation, so it is stopped first to begin again from
        // zero.
        m_fade->stop();
        m_fade->start();
    }
    m_pane->update();
}

void TooltipOverlay::hideTip()
{
    m_fade->stop();
    m_target = nullptr;
    m_shown = false;
    if (m_pane)
        m_pane->hide();
}

bool TooltipOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (m_pane && watched == m_pane)
        return false;
    switch (event->type()) {
    case QEvent::ToolTip: {
        // The cast below is valid only for widgets; other objects, such as window handles, receive
        // this event too and pass it on.
        if (!watched || !watched->isWidgetType()) {
            hideTip();
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        const QString text = normalise(widget->toolTip());
        if (text.isEmpty())
            hideTip();
        else
            showTip(text, widget, static_cast<QHelpEvent*>(event)->globalPos());
        // True even for an empty text, so the widget's own tool-tip handling never runs.
        return true;
    }
    case QEvent::Leave:
    case QEvent::Destroy:
        if (m_target && watched == m_target)
            hideTip();
        return false;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Hide:
        // The position was computed for the window's old geometry, so the tip is dropped rather
        // than moved along.
        if (m_pane && m_pane->parentWidget() && watched == m_pane->parentWidget())
            hideTip();
        return false;
    case QEvent::ApplicationDeactivate:
        hideTip();
        return false;
    default:
        return false;
    }
}
