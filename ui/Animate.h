#pragma once

#include <QVariantAnimation>

// Restarts an animation from the value shown now, so quick enter/leave or
// press/release sequences never jump.
inline void restartAnimation(QVariantAnimation* anim, double from, double to)
{
    anim->stop();
    anim->setStartValue(from);
    anim->setEndValue(to);
    anim->start();
}
