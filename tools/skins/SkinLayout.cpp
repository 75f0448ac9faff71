#include "tools/skins/SkinLayout.h"

namespace skinlayout {

namespace {

// A rectangle moved by (dx, dy), its columns mirrored: each limb face is a
// mirror of the right limb's face.
void copyMirrored(QImage& image, int x, int y, int dx, int dy, int width, int height)
{
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const QRgb pixel = image.pixel(x + column, y + row);
            image.setPixel(x + dx + (width - 1 - column), y + dy + row, pixel);
        }
    }
}

void makeOpaque(QImage& image, int x1, int y1, int x2, int y2)
{
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            image.setPixel(x, y, image.pixel(x, y) | 0xFF000000u);
}

// An old skin with no transparency at all in the area meant its second
// layer to be unused: the whole area becomes transparent.
void clearWhenFullyOpaque(QImage& image, int x1, int y1, int x2, int y2)
{
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            if (qAlpha(image.pixel(x, y)) < 128)
                return;
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            image.setPixel(x, y, image.pixel(x, y) & 0x00FFFFFFu);
}

} // namespace

QImage toModern(const QImage& skin)
{
    const QImage source = skin.convertToFormat(QImage::Format_ARGB32);
    if (source.size() != QSize(64, 32))
        return source;
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, source.pixel(x, y));

    // Left leg from the right leg: top, bottom, then the four sides.
    copyMirrored(image, 4, 16, 16, 32, 4, 4);
    copyMirrored(image, 8, 16, 16, 32, 4, 4);
    copyMirrored(image, 0, 20, 24, 32, 4, 12);
    copyMirrored(image, 4, 20, 16, 32, 4, 12);
    copyMirrored(image, 8, 20, 8, 32, 4, 12);
    copyMirrored(image, 12, 20, 16, 32, 4, 12);
    // Left arm from the right arm, the same way.
    copyMirrored(image, 44, 16, -8, 32, 4, 4);
    copyMirrored(image, 48, 16, -8, 32, 4, 4);
    copyMirrored(image, 40, 20, 0, 32, 4, 12);
    copyMirrored(image, 44, 20, -8, 32, 4, 12);
    copyMirrored(image, 48, 20, -16, 32, 4, 12);
    copyMirrored(image, 52, 20, -8, 32, 4, 12);

    makeOpaque(image, 0, 0, 32, 16);
    clearWhenFullyOpaque(image, 32, 0, 64, 32);
    makeOpaque(image, 0, 16, 64, 32);
    makeOpaque(image, 16, 48, 48, 64);
    return image;
}

} // namespace skinlayout
