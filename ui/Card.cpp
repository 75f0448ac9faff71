#include "ui/Card.h"

#include "ui/Theme.h"

#include <QGraphicsDropShadowEffect>
#include <QVariant>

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
        auto* shadow = new QGraphicsDropShadowEffect(w);
        shadow->setBlurRadius(22);
        shadow->setOffset(0, 3);
        shadow->setColor(QColor(0, 0, 0, 34));
        w->setGraphicsEffect(shadow);
    } else if (w->graphicsEffect()) {
        w->setGraphicsEffect(nullptr);
    }
}
