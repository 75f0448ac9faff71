/*
 * Paints flat pictures by copying rectangles of a texture onto a transparent canvas, each enlarged
 * by the ratio of target to source. Skins pass through skinlayout::toModern first, so the
 * coordinates are those of the 64×64 layout. Base parts go down before the second layer, whose
 * transparent pixels let them show through. A null texture gives an empty canvas of the usual
 * size.
 */
#include "tools/skins/SkinFigure.h"

#include "tools/skins/SkinLayout.h"

#include <QPainter>

namespace skinfigure {

namespace {

QImage transparentCanvas(int width, int height)
{
    // A new QImage holds uninitialised memory, so it is filled before anything is painted.
    QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    return canvas;
}

// One part from its source rectangle (skin pixels) to its target (canvas
// pixels), only when the skin holds the whole source.
void part(QPainter& p, const QImage& skin, const QRect& source, const QRect& target, bool mirrored = false)
{
    if (!skin.rect().contains(source))
        return;
    if (mirrored)
        p.drawImage(target, skin.copy(source).mirrored(true, false));
    else
        p.drawImage(target, skin, source);
}

} // namespace

QImage figure(const QImage& skin, bool slim)
{
    QImage canvas = transparentCanvas(144, 288);
    if (skin.isNull())
        return canvas;
    const QImage source = skinlayout::toModern(skin).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Slim moves the right arm inwards as well as narrowing it: s = 1 and a = 3 give x = 9 and
    // width 27, ending at 36 where the body starts. Classic arms run from 0 to 36. The left arm
    // starts at 108 for both.
    const int s = slim ? 1 : 0;
    const int a = 4 - s;
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    part(p, source, QRect(8, 8, 8, 8), QRect(36, 0, 72, 72));
    part(p, source, QRect(20, 20, 8, 12), QRect(36, 72, 72, 108));
    part(p, source, QRect(44, 20, a, 12), QRect(9 * s, 72, 9 * a, 108));
    part(p, source, QRect(4, 20, 4, 12), QRect(36, 180, 36, 108));
    // toModern has already made a 64×32 skin 64×64, so it takes this branch too.
    if (source.width() >= 64 && source.height() >= 64) {
        part(p, source, QRect(36, 52, a, 12), QRect(108, 72, 9 * a, 108));
        part(p, source, QRect(20, 52, 4, 12), QRect(72, 180, 36, 108));
        part(p, source, QRect(40, 8, 8, 8), QRect(36, 0, 72, 72));
        part(p, source, QRect(20, 36, 8, 12), QRect(36, 72, 72, 108));
        part(p, source, QRect(44, 36, a, 12), QRect(9 * s, 72, 9 * a, 108));
        part(p, source, QRect(52, 52, a, 12), QRect(108, 72, 9 * a, 108));
        part(p, source, QRect(4, 36, 4, 12), QRect(36, 180, 36, 108));
        part(p, source, QRect(4, 52, 4, 12), QRect(72, 180, 36, 108));
    } else {
        part(p, source, QRect(44, 20, a, 12), QRect(108, 72, 9 * a, 108), true);
        part(p, source, QRect(4, 20, 4, 12), QRect(72, 180, 36, 108), true);
    }
    return canvas;
}

QImage avatar(const QImage& skin)
{
    QImage canvas = transparentCanvas(56, 56);
    if (skin.isNull())
        return canvas;
    const QImage source = skinlayout::toModern(skin).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    part(p, source, QRect(8, 8, 8, 8), QRect(0, 0, 56, 56));
    if (source.width() >= 64 && source.height() >= 64)
        part(p, source, QRect(40, 8, 8, 8), QRect(0, 0, 56, 56));
    return canvas;
}

QImage capeFront(const QImage& cape)
{
    QImage canvas = transparentCanvas(22, 32);
    if (!cape.isNull()) {
        const QImage source = cape.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // 10×16 skin pixels on 22×32 make 2.2 by 2 canvas pixels each.
        part(p, source, QRect(1, 1, 10, 16), QRect(0, 0, 22, 32));
    }
    // 22:32 equals 44:64, so keeping the ratio doubles both sides exactly.
    return canvas.scaled(44, 64, Qt::KeepAspectRatio, Qt::FastTransformation);
}

} // namespace skinfigure
