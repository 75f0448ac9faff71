/*
 * Shows a face cut from a skin image, scaled to the square widget, or an 8 x 8 grid of colours
 * when m_face is null. setSkin and clearSkin replace m_face and paintEvent chooses by it, so the
 * null image is the one sign that no skin is in use. Hovering changes the ring, and a left click
 * is reported through clicked().
 */
#include "ui/SteveAvatar.h"

#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Larger skins are refused before decoding, so a huge file never costs the
// memory of its pixels.
constexpr int kMaxSkinSide = 4096;

// Indexed [row][col] from the top left; paintEvent fills one square for each entry.
const char* const kDefaultHead[8][8] = {
    {"#2F200D", "#2B1E0D", "#2F1F0F", "#281C0B", "#241808", "#261A0A", "#2B1E0D", "#2A1D0D"},
    {"#2B1E0D", "#2B1E0D", "#2B1E0D", "#332411", "#422A12", "#3F2A15", "#2C1E0E", "#281C0B"},
    {"#2B1E0D", "#B6896C", "#BD8E72", "#C69680", "#BD8B72", "#BD8E74", "#AC765A", "#342512"},
    {"#AA7D67", "#B4846D", "#AA7D66", "#AD806D", "#9C725C", "#BB8972", "#9C694C", "#9C694C"},
    {"#B4846D", "#FFFFFF", "#523D89", "#B57B67", "#BB8972", "#523D89", "#FFFFFF", "#AA7D66"},
    {"#9C6346", "#B37B62", "#B78272", "#6A4030", "#6A4030", "#BE886C", "#A26A47", "#805334"},
    {"#905E43", "#965F40", "#40200A", "#874A3A", "#874A3A", "#40200A", "#8F5E3E", "#815339"},
    {"#6F452C", "#6D432B", "#40200A", "#40200A", "#40200A", "#40200A", "#83553B", "#7A4E33"},
};

} // namespace

SteveAvatar::SteveAvatar(int size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void SteveAvatar::setSkin(const QString& path)
{
    // Cleared first, so a path that fails a check below leaves the default head rather than the
    // previous skin.
    m_face = QImage();
    if (!path.isEmpty()) {
        QImageReader reader(path);
        const QSize declared = reader.size();
        // The size is asked for before the pixels are decoded; a file whose size the reader cannot
        // tell is refused as well.
        if (declared.isValid() && declared.width() <= kMaxSkinSide && declared.height() <= kMaxSkinSide) {
            const QImage image = reader.read();
            if (!image.isNull() && image.width() >= 64 && image.height() >= 32) {
                // The cut scales with the width: 64 gives s = 1 and an 8 x 8 face at (8, 8), 128
                // gives s = 2 and a 16 x 16 face at (16, 16).
                const int s = image.width() / 64;
                m_face = image.copy(8 * s, 8 * s, 8 * s, 8 * s);
            }
        }
    }
    update();
}

void SteveAvatar::clearSkin()
{
    m_face = QImage();
    update();
}

QSize SteveAvatar::sizeHint() const
{
    return QSize(m_size, m_size);
}

void SteveAvatar::enterEvent(QEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void SteveAvatar::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void SteveAvatar::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the avatar cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void SteveAvatar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!m_face.isNull()) {
        p.drawImage(QRectF(rect()), m_face, QRectF(m_face.rect()));
    } else {
        // Each cell is painted 0.5 larger than this, so no seams show when the size is not a
        // multiple of 8.
        const double cell = width() / 8.0;
        p.setPen(Qt::NoPen);
        for (int row = 0; row < 8; ++row) {
            for (int col = 0; col < 8; ++col)
                p.fillRect(QRectF(col * cell, row * cell, cell + 0.5, cell + 0.5),
                           QColor(QLatin1String(kDefaultHead[row][col])));
        }
    }
    p.setBrush(Qt::NoBrush);
    const QColor ring = m_hovered ? QColor(QStringLiteral("#DFE5E5")) : themeColor(ThemeRole::Border);
    p.setPen(QPen(ring, 1, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    p.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
    if (m_hovered) {
        p.setPen(QPen(QColor(QStringLiteral("#FFFFFF")), 1, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
        p.drawRect(QRectF(1.5, 1.5, width() - 3, height() - 3));
    }
}
