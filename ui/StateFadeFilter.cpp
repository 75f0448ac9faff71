/*
 * Replaces the abrupt state backgrounds and borders of style sheets with a tint that fades in and
 * out. An application-wide filter finds the sheets in force when a widget is shown, polished or
 * restyled, removes those declarations from the state rules and sets the result back. Frames whose
 * sheet had state rules get a tint overlay as a child. Enter and Leave events then drive its fade,
 * and dynamic properties on the widget link it to its overlay and to the last sheet handled.
 */
#include "ui/StateFadeFilter.h"

#include "foundation/EnvSwitches.h"
#include "foundation/Trace.h"
#include "ui/Motion.h"
#include "ui/ThemeStyleSheet.h"
#include "ui/Theme.h"

#include <QVariant>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QVariantAnimation>

HoverTint::HoverTint(QWidget* decorated)
    : QWidget(decorated)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_anim = new QVariantAnimation(this);
    m_anim->setDuration(140);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_value = v.toDouble();
        update();
    });
    setGeometry(decorated->rect());
}

void HoverTint::fadeTo(double target)
{
    const bool idle = m_anim->state() != QAbstractAnimation::Running;
    // Skips a fade that would change nothing. Zero is compared directly because qFuzzyCompare()
    // does not work against 0.
    if (idle && (target == 0 ? m_value == 0 : qFuzzyCompare(m_value, target)))
        return;
    m_anim->stop();
    // Starts from the current strength, so leaving halfway through a fade-in does not flash.
    m_anim->setStartValue(m_value);
    m_anim->setEndValue(target);
    m_anim->start();
}

void HoverTint::paintEvent(QPaintEvent*)
{
    if (m_value <= 0.01)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    QColor c = accentRef();
    c.setAlpha(int(26 * m_value));
    p.setBrush(c);
    // The decorated widget can set its own corner radius through this property; without it the
    // radius is 12.
    const QVariant radius = parentWidget() ? parentWidget()->property("hoverRadius") : QVariant();
    const double r = radius.isValid() ? radius.toInt() : 12;
    p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), r, r);
}

namespace {

const QRegularExpression& stateExpression()
{
    // The closing word boundary keeps :on from matching the start of :only-one.
    static const QRegularExpression re(QStringLiteral(":(?:hover|pressed|focus|on|disabled|!disabled)\\b"));
    return re;
}

HoverTint* tintOf(QWidget* w)
{
    // Gives null for a widget without an overlay, since an unset property yields a null object.
    return qobject_cast<HoverTint*>(w->property("hoverTint").value<QObject*>());
}

bool takesHoverTint(QWidget* w)
{
    // Labels pass this test, as QLabel is a QFrame; controls and item views are kept out.
    return qobject_cast<QFrame*>(w) && !qobject_cast<QAbstractButton*>(w) && !qobject_cast<QAbstractItemView*>(w)
        && !qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w) && !qobject_cast<QTextEdit*>(w)
        && !qobject_cast<QPlainTextEdit*>(w) && !qobject_cast<QSpinBox*>(w) && !qobject_cast<QScrollBar*>(w);
}

void handleSheet(QWidget* w, const QString& sheet)
{
    bool hadState = false;
    const QString out = StateFadeFilter::strippedSheet(sheet, &hadState);
    if (out == sheet) {
        // Remembering a sheet that needed no change also replaces the earlier source, so if that
        // earlier sheet is set again it is handled again.
        w->setProperty("stateFadeSrc", sheet);
        return;
    }
    if (w->property("stateFadeSrc").toString() == sheet)
        return;
    if (qEnvironmentVariableIsSet(envswitch::kDbgFade))
        util::trace("[fade] %s hadState=%d %d->%d chars\n", w->metaObject()->className(), hadState ? 1 : 0,
                     int(sheet.size()), int(out.size()));
    // Must be set before the overlay is made: showing the overlay raises events that walk up to
    // this widget again, and the check above then ends that inner call.
    w->setProperty("stateFadeSrc", sheet);
    QPointer<QWidget> guard(w);
    // Setting the sheet here would restyle the widget in the middle of its own show, polish or
    // style event, so it waits for the event loop. The guard covers a widget deleted meanwhile.
    QTimer::singleShot(0, w, [guard, out] {
        if (guard)
            guard->setStyleSheet(out);
    });
    if (hadState && !tintOf(w) && takesHoverTint(w)) {
        auto* overlay = new HoverTint(w);
        overlay->show();
        overlay->raise();
        w->setProperty("hoverTint", QVariant::fromValue<QObject*>(overlay));
    }
}

} // namespace

// Returns the themed sheet with backgrounds and borders removed from state rules. If theming
// changes nothing, "QFrame:hover{background:#fff;color:red}" becomes "QFrame:hover{color:red}",
// and a state rule left empty is dropped whole. hadState may be null.
QString StateFadeFilter::strippedSheet(const QString& sheet, bool* hadState)
{
    static const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^{}]*)\\}"));
    // The lookbehind protects longer names such as selection-background-color, and border-radius
    // is not matched either, so rounded corners survive.
    static const QRegularExpression declaration(QStringLiteral(
        "(?<![-\\w])(?:background(?:-color)?|border(?:-(?:top|bottom|left|right))?(?:-color)?)\\s*:\\s*[^;}]*;?"));
    const QString t = themedStyleSheet(sheet);
    if (hadState)
        *hadState = t.contains(stateExpression());
    QString out;
    int copied = 0;
    auto it = rule.globalMatch(t);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += t.midRef(copied, m.capturedStart(0) - copied);
        copied = m.capturedEnd(0);
        const QString selector = m.captured(1);
        QString body = m.captured(2);
        if (selector.contains(stateExpression())) {
            body.remove(declaration);
            if (body.trimmed().isEmpty())
                continue;
        }
        out += selector + QLatin1Char('{') + body + QLatin1Char('}');
    }
    // Copies what follows the last rule. A sheet of bare declarations has no braces, so all of it
    // arrives here.
    out += t.midRef(copied);
    return out;
}

bool StateFadeFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Polish:
    case QEvent::StyleChange:
        // A sheet on an ancestor styles this widget too, so the whole parent chain is handled.
        for (QWidget* at = w; at; at = at->parentWidget()) {
            const QString sheet = at->styleSheet();
            if (!sheet.isEmpty())
                handleSheet(at, sheet);
        }
        break;
    case QEvent::Enter:
        if (HoverTint* t = tintOf(w))
            t->fadeTo(1);
        break;
    case QEvent::Leave:
        if (HoverTint* t = tintOf(w))
            t->fadeTo(0);
        break;
    case QEvent::Resize:
        // The overlay is not in a layout, so its size has to follow the widget here.
        if (HoverTint* t = tintOf(w))
            t->setGeometry(0, 0, w->width(), w->height());
        break;
    default:
        break;
    }
    return false;
}

namespace Motion {

void installStateFades()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    qApp->installEventFilter(new StateFadeFilter(qApp));
}

} // namespace Motion
