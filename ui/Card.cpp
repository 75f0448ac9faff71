#include "ui/Card.h"

#include "ui/Theme.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVariant>

namespace {

// A drop shadow that mends itself. Qt draws a widget's effect over the
// bounding rectangle of the dirty region but clears beneath it only the
// region itself: when something inside the card and something beside it
// change in the same frame, the shadow between them is drawn once more over
// the old one and darkens into a band. What the card's parent repainted is
// what was cleared; a shadow drawn outside it asks for one repaint of the
// whole card, whose shadow Qt clears first.
class CardShadow : public QGraphicsDropShadowEffect {
public:
    explicit CardShadow(QWidget* card)
        : QGraphicsDropShadowEffect(card)
        , m_card(card)
    {
        card->installEventFilter(this);
        watchParent();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_card && event->type() == QEvent::ParentChange)
            watchParent();
        else if (watched == m_parent && event->type() == QEvent::Paint)
            m_cleared = static_cast<QPaintEvent*>(event)->region();
        return false;
    }

    void draw(QPainter* painter) override
    {
        QGraphicsDropShadowEffect::draw(painter);
        const QRegion cleared = m_cleared;
        m_cleared = QRegion();
        if (!m_card || !m_parent || m_mendQueued || !painter->paintEngine())
            return;
        // In the parent's coordinates: what this draw covered, and the
        // part of the shadow outside the card.
        const QRectF clip(painter->paintEngine()->systemClip().boundingRect());
        const QRect drawn = painter->deviceTransform().inverted().mapRect(clip).toAlignedRect().translated(m_card->pos());
        const QRect card = m_card->geometry();
        const QRect shadow = boundingRectFor(QRectF(card)).toAlignedRect();
        if ((QRegion(drawn & shadow) - card - cleared).isEmpty())
            return;
        m_mendQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_mendQueued = false;
            if (m_card)
                m_card->update();
        });
    }

private:
    void watchParent()
    {
        if (m_parent)
            m_parent->removeEventFilter(this);
        m_parent = m_card ? m_card->parentWidget() : nullptr;
        if (m_parent)
            m_parent->installEventFilter(this);
    }

    QPointer<QWidget> m_card;
    QPointer<QWidget> m_parent;
    QRegion m_cleared;   // what the parent's last paint covered
    bool m_mendQueued = false;
};

} // namespace

Card::Card(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("card"));
    setAttribute(Qt::WA_StyledBackground);
}

void setElevated(QWidget* w, bool on)
{
    if (!w)
        return;
    w->setProperty("elevated", QVariant(on));
    if (on && themeShadows) {
        if (qobject_cast<QGraphicsDropShadowEffect*>(w->graphicsEffect()))
            return;
        auto* shadow = new CardShadow(w);
        shadow->setBlurRadius(22);
        shadow->setOffset(0, 3);
        shadow->setColor(QColor(0, 0, 0, 34));
        w->setGraphicsEffect(shadow);
    } else if (w->graphicsEffect()) {
        w->setGraphicsEffect(nullptr);
    }
}
