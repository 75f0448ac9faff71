/*
 * A pixel editor for a 64 by 64 skin image. Mouse positions become cells through cellAt, plot
 * writes them into the image, and paintEvent draws it with the same gridRect and cellSize, so what
 * is clicked is what is shown. A press begins a stroke, moves join the cells by lines and a
 * release ends it; each painting step repaints and emits edited.
 */
#include "tools/skins/SkinCanvas.h"

#include "tools/skins/SkinLayout.h"

#include "ui/Theme.h"

#include <QMouseEvent>
#include <QPainter>

#include <cstdlib>

namespace {

constexpr int kSide = 64;

// plot and the colour picker test this before touching the image, since cells from the mouse or
// along a line may lie outside it.
bool inside(const QPoint& cell)
{
    return cell.x() >= 0 && cell.x() < kSide && cell.y() >= 0 && cell.y() < kSide;
}

QImage blankSkin()
{
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

SkinCanvas::SkinCanvas(QWidget* parent)
    : QWidget(parent)
    , m_image(blankSkin())
{
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setMinimumSize(320, 320);
}

void SkinCanvas::setImage(const QImage& image)
{
    // The image always ends up 64 by 64. Other sizes are scaled without smoothing to keep hard
    // pixel edges, and a null image, which stays null when scaled, becomes a blank skin.
    QImage converted = skinlayout::toModern(image);
    if (converted.size() != QSize(kSide, kSide))
        converted = converted.scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                        .convertToFormat(QImage::Format_ARGB32);
    m_image = converted.isNull() ? blankSkin() : converted;
    update();
}

// Choosing a colour also leaves erase mode, or the new pen would draw nothing.
void SkinCanvas::setPenColor(const QColor& colour)
{
    m_pen = colour;
    m_erasing = false;
}

QSize SkinCanvas::sizeHint() const
{
    return QSize(448, 448);
}

// Whole pixels only, so all cells are equally large: a side of 500 gives 7, a grid of 448 and a
// border of 26. At least 1, because cellAt divides by it.
int SkinCanvas::cellSize() const
{
    return std::max(1, std::min(width(), height()) / kSide);
}

QRect SkinCanvas::gridRect() const
{
    const int side = kSide * cellSize();
    return QRect((width() - side) / 2, (height() - side) / 2, side, side);
}

QPoint SkinCanvas::cellAt(const QPoint& pos) const
{
    const QRect grid = gridRect();
    const int cell = cellSize();
    return QPoint((pos.x() - grid.left()) / cell, (pos.y() - grid.top()) / cell);
}

void SkinCanvas::plot(const QPoint& cell)
{
    if (!inside(cell))
        return;
    // Replaced, never blended: a half-transparent pen leaves exactly its colour.
    const bool erase = m_strokeErases || m_erasing;
    m_image.setPixel(cell, erase ? qRgba(0, 0, 0, 0) : m_pen.rgba());
}

// Bresenham's line, both ends included, so a fast drag leaves no gaps between mouse events. From
// (0, 0) to (3, 1) it plots (0, 0), (1, 0), (2, 1) and (3, 1). Cells outside the image are
// skipped, and the line carries on where it comes back in.
void SkinCanvas::plotLine(const QPoint& from, const QPoint& to)
{
    int x = from.x();
    int y = from.y();
    const int dx = std::abs(to.x() - x);
    const int dy = std::abs(to.y() - y);
    const int sx = x < to.x() ? 1 : -1;
    const int sy = y < to.y() ? 1 : -1;
    int error = dx - dy;
    for (;;) {
        plot(QPoint(x, y));
        if (x == to.x() && y == to.y())
            break;
        // Taken once per round: both tests must see the error as it was before either step changes
        // it.
        const int e2 = 2 * error;
        if (e2 >= -dy) {
            error -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            error += dx;
            y += sy;
        }
    }
}

// The erase flag lasts for this stroke only, so the right button erases without changing the
// chosen mode. A stroke may begin outside the grid and paint once it enters.
void SkinCanvas::startStroke(const QPoint& cell, bool erase)
{
    m_stroking = true;
    m_strokeErases = erase;
    m_lastCell = cell;
    plot(cell);
    update();
    emit edited();
}

void SkinCanvas::mousePressEvent(QMouseEvent* event)
{
    const QPoint cell = cellAt(event->localPos().toPoint());
    if (event->button() == Qt::RightButton) {
        startStroke(cell, true);
    } else if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::AltModifier)) {
        if (!inside(cell))
            return;
        const QColor picked = m_image.pixelColor(cell);
        // A fully transparent pixel has no visible colour to pick, so the pen is kept.
        if (picked.alpha() > 0) {
            m_pen = picked;
            emit colorPicked(picked);
        }
    } else if (event->button() == Qt::LeftButton) {
        startStroke(cell, false);
    }
}

void SkinCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_stroking)
        return;
    const QPoint cell = cellAt(event->localPos().toPoint());
    plotLine(m_lastCell, cell);
    m_lastCell = cell;
    update();
    emit edited();
}

void SkinCanvas::mouseReleaseEvent(QMouseEvent*)
{
    m_stroking = false;
    m_strokeErases = false;
    m_lastCell = QPoint(-1, -1);
}

// Paints from back to front: checkerboard, skin, face outline, then guide lines.
void SkinCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QRect grid = gridRect();
    const int cell = cellSize();
    // The checkerboard stays the same in both themes: it is the skin's
    // transparent background, not part of the page.
    const QColor even(QStringLiteral("#232323"));
    const QColor odd(QStringLiteral("#2A2A2A"));
    for (int row = 0; row < kSide; ++row)
        for (int col = 0; col < kSide; ++col)
            p.fillRect(grid.left() + col * cell, grid.top() + row * cell, cell, cell, (col + row) % 2 ? odd : even);

    // Without smoothing each skin pixel stays a sharp square that fills its cell.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(grid, m_image);

    // The face of the head: the block the library shows as thumbnail.
    QPen dashed(accentRef(), 1, Qt::DashLine);
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawRect(grid.left() + 8 * cell, grid.top() + 8 * cell, 8 * cell, 8 * cell);

    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    const int bottom = grid.top() + kSide * cell;
    const int right = grid.left() + kSide * cell;
    // Nine lines each way, one every 8 cells with both outer edges included.
    for (int k = 0; k <= 8; ++k) {
        const int x = grid.left() + k * 8 * cell;
        const int y = grid.top() + k * 8 * cell;
        p.drawLine(x, grid.top(), x, bottom);
        p.drawLine(grid.left(), y, right, y);
    }
}
