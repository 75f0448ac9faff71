/*
 * Draws an animated accent outline over input fields, driven by a single event filter on the
 * application. The filter gives a field its ring as a child widget when the field is shown, then
 * turns focus, hover, hide and resize events into a new strength or size for that ring. The ring
 * fades from its present strength to the requested one and repaints at each step.
 */
#include "ui/FocusFilter.h"

#include "ui/Motion.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QVariantAnimation>

FocusRing::FocusRing(QWidget* decorated)
    : QWidget(decorated)
{
    // The ring covers its whole field, so clicks have to fall through to the field below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    m_anim = new QVariantAnimation(this);
    m_anim->setDuration(190);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_value = v.toDouble();
        update();
    });
    setGeometry(decorated->rect());
}

// Starts from the strength now on screen, so a fade turned round at 0.6 goes on from 0.6 without a
// jump.
void FocusRing::moveTo(double target)
{
    // Asking again for the target already being approached must not restart the 190 ms. The 1 + is
    // there because qFuzzyCompare is of no use against 0.
    if (m_anim->state() == QAbstractAnimation::Running && qFuzzyCompare(1 + m_target, 1 + target))
        return;
    m_target = target;
    m_anim->stop();
    m_anim->setStartValue(m_value);
    m_anim->setEndValue(target);
    m_anim->start();
}

void FocusRing::paintEvent(QPaintEvent*)
{
    if (m_value <= 0.01)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    QColor c = accentRef();
    c.setAlpha(int(255 * m_value));
    // At the hover strength of 0.35 this gives alpha 89 and a width of 1.115; at 1, alpha 255 and
    // 1.7.
    p.setPen(QPen(c, 0.8 + 0.9 * m_value, Qt::SolidLine));
    const QVariant radius = parentWidget() ? parentWidget()->property("ringRadius") : QVariant();
    const double r = radius.isValid() ? radius.toInt() : 12;
    p.drawRoundedRect(QRectF(0.7, 0.7, width() - 1.4, height() - 1.4), r, r);
}

namespace {

// The line edit inside a spin box or combo box: the box draws the one
// outline of both (a ring of the editor inside the box's ring looked like a
// doubled border).
bool isBoxEditor(QWidget* w)
{
    QWidget* parent = qobject_cast<QLineEdit*>(w) ? w->parentWidget() : nullptr;
    return parent && (qobject_cast<QSpinBox*>(parent) || qobject_cast<QComboBox*>(parent));
}

} // namespace

// Returns false on every path, so the field still gets each event.
bool FocusFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    const QEvent::Type type = event->type();
    // The box takes the focus and the hover of its editor itself.
    if (isBoxEditor(w))
        return false;
    if (type == QEvent::Show) {
        const bool field = qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w)
            || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QSpinBox*>(w) || qobject_cast<QComboBox*>(w);
        if (field && !m_rings.contains(w)) {
            auto* ring = new FocusRing(w);
            ring->show();
            ring->raise();
            m_rings.insert(w, ring);
            // Qt deletes the ring with its parent; only the entry needs removing, or a new widget
            // at the same address would find a dangling ring.
            connect(w, &QObject::destroyed, this, [this, w] { m_rings.remove(w); });
        }
        return false;
    }
    FocusRing* ring = m_rings.value(w);
    if (!ring)
        return false;
    switch (type) {
    case QEvent::FocusIn:
        ring->moveTo(1);
        break;
    case QEvent::FocusOut:
        // A field that loses focus under the pointer drops to the hover strength, not to nothing.
        ring->moveTo(w->testAttribute(Qt::WA_UnderMouse) ? 0.35 : 0);
        break;
    case QEvent::Enter:
        if (!w->hasFocus())
            ring->moveTo(0.35);
        break;
    case QEvent::Leave:
        if (!w->hasFocus())
            ring->moveTo(0);
        break;
    case QEvent::Hide:
        ring->moveTo(0);
        break;
    case QEvent::Resize:
        ring->setGeometry(0, 0, w->width(), w->height());
        // Children added to the field since would otherwise cover the ring.
        ring->raise();
        break;
    default:
        break;
    }
    return false;
}

namespace Motion {

void installFocusRings()
{
    static bool installed = false;
    // Without an application the flag stays unset, so a later call can still install the filter.
    if (installed || !qApp)
        return;
    installed = true;
    qApp->installEventFilter(new FocusFilter(qApp));
}

} // namespace Motion
