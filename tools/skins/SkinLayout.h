#pragma once

#include <QImage>

// Skins of the old 64×32 layout (before the game had separate left limbs
// and second layers for them) brought into the 64×64 layout the way the
// game itself reads them, so that the editor and the previews show what a
// player sees in game.
namespace skinlayout {

// A 64×32 picture in the 64×64 layout, ARGB32: the old picture on top, the
// left leg and arm made from the right ones with every face mirrored, the
// rest of the lower half empty; the base layers opaque, and the hat layer
// dropped when it has no transparent pixel at all (old skins often filled
// it). Pixels are copied, never smoothed. Any other size: the picture
// converted to ARGB32, unchanged.
QImage toModern(const QImage& skin);

} // namespace skinlayout
