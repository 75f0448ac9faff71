#pragma once

#include <QImage>

// The pictures of the skin lookup page, drawn from skin and cape textures
// at whole multiples without smoothing, so skin pixels stay sharp.
namespace skinfigure {

// A flat front view of the whole player, 9 canvas pixels per skin pixel on
// 144×288. Slim skins have 3-pixel arms. A 64×32 skin of the old layout has
// no left limbs of its own (the right ones are mirrored) and no overlays.
QImage figure(const QImage& skin, bool slim);

// The head's front on 56×56, with the hat layer for 64×64 skins.
QImage avatar(const QImage& skin);

// The cape's front stretched over 22×32 and fitted into 44×64.
QImage capeFront(const QImage& cape);

} // namespace skinfigure
