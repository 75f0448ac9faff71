#include "tools/schematics/IsoCanvas.h"

#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>

namespace {

constexpr double kWheelStep = 1.12;
constexpr int kPaintSpacing = 8; // widget pixels between two brush samples
constexpr int kTurnPixels = 45;  // horizontal drag per quarter turn
constexpr int kPictureMargin = 18;

// Event positions taken to the nearest pixel, halves upward.
QPoint roundedPos(const QPointF& p)
{
    return QPoint(qFloor(p.x() + 0.5), qFloor(p.y() + 0.5));
}

int roundHalfUp(double v)
{
    return qFloor(v + 0.5);
}

// The three face colours of one block colour: top, left side, right side.
struct FaceShades {
    QColor top;
    QColor left;
    QColor right;
};

FaceShades shadesOf(QRgb rgb)
{
    const QColor c = QColor::fromRgb(rgb);
    return {IsoCanvas::shade(c, 1.16), IsoCanvas::shade(c, 0.68), IsoCanvas::shade(c, 0.86)};
}

// One block with the top corner of its top face at (d, c): the top face,
// the side facing growing rz on the left, the one facing growing rx on the
// right, and a faint outline of the top.
void paintBlock(QPainter& painter, double d, double c, const FaceShades& shades)
{
    const QPointF topFace[4] = {{d, c}, {d + 7, c + 4}, {d, c + 8}, {d - 7, c + 4}};
    const QPointF leftFace[4] = {{d - 7, c + 4}, {d, c + 8}, {d, c + 19}, {d - 7, c + 15}};
    const QPointF rightFace[4] = {{d, c + 8}, {d + 7, c + 4}, {d + 7, c + 15}, {d, c + 19}};
    QPen outline(QColor(0, 0, 0, 26), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    outline.setCosmetic(true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shades.top);
    painter.drawPolygon(topFace, 4, Qt::OddEvenFill);
    painter.setBrush(shades.left);
    painter.drawPolygon(leftFace, 4, Qt::OddEvenFill);
    painter.setBrush(shades.right);
    painter.drawPolygon(rightFace, 4, Qt::OddEvenFill);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(topFace, 4, Qt::OddEvenFill);
}

// A block drawn alone: its top corner sits at (kSpriteLeft, kSpriteTop), with
// a pixel to spare on every side for the outline.
constexpr int kSpriteLeft = 8;
constexpr int kSpriteTop = 1;
constexpr int kSpriteWidth = 17;
constexpr int kSpriteHeight = 22;

// One block's drawing with, per row, where its pixels are: the non-empty
// ones in [from, to) and, inside them, the opaque run [solidFrom, solidTo)
// that is copied whole. Stamping skips the empty rest.
struct BlockSprite {
    struct Row {
        int from = 0;
        int to = 0;
        int solidFrom = 0;
        int solidTo = 0;
    };
    QImage image;
    Row rows[kSpriteHeight];
};

BlockSprite blockSprite(QRgb color)
{
    BlockSprite sprite;
    sprite.image = QImage(kSpriteWidth, kSpriteHeight, QImage::Format_ARGB32_Premultiplied);
    sprite.image.fill(Qt::transparent);
    {
        QPainter painter(&sprite.image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        paintBlock(painter, kSpriteLeft, kSpriteTop, shadesOf(color));
    }
    for (int y = 0; y < kSpriteHeight; ++y) {
        const quint32* line = reinterpret_cast<const quint32*>(sprite.image.constScanLine(y));
        BlockSprite::Row& row = sprite.rows[y];
        int from = 0;
        while (from < kSpriteWidth && qAlpha(line[from]) == 0)
            ++from;
        int to = kSpriteWidth;
        while (to > from && qAlpha(line[to - 1]) == 0)
            --to;
        int solidFrom = from;
        while (solidFrom < to && qAlpha(line[solidFrom]) != 255)
            ++solidFrom;
        int solidTo = solidFrom;
        while (solidTo < to && qAlpha(line[solidTo]) == 255)
            ++solidTo;
        row = {from, to, solidFrom, solidTo};
    }
    return sprite;
}

// Premultiplied source-over of one pixel, rounded as the raster engine does.
inline quint32 over(quint32 src, quint32 dst)
{
    const quint32 inverse = 255 - qAlpha(src);
    quint32 rb = (dst & 0xff00ff) * inverse;
    rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    quint32 ag = ((dst >> 8) & 0xff00ff) * inverse;
    ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return src + (rb | ag);
}

inline void blendSpan(const quint32* src, quint32* dst, int from, int to)
{
    for (int x = from; x < to; ++x) {
        const quint32 s = src[x];
        const quint32 a = qAlpha(s);
        if (a == 255)
            dst[x] = s;
        else if (a != 0)
            dst[x] = over(s, dst[x]);
    }
}

// The picture being drawn, its pixels taken once: QImage::scanLine checks
// for sharing on every call, which showed in every row of every stamp.
struct StampTarget {
    uchar* bits = nullptr;
    qsizetype bytesPerLine = 0;
    int width = 0;
    int height = 0;
};

// Composites sprite over target with its top-left corner at (x0, y0),
// cut at the target's edges.
void stamp(const StampTarget& target, const BlockSprite& sprite, int x0, int y0)
{
    const uchar* spriteBits = sprite.image.constBits();
    const qsizetype spriteLine = sprite.image.bytesPerLine();
    const int fromX = std::max(0, -x0);
    const int toX = std::min(kSpriteWidth, target.width - x0);
    const int fromY = std::max(0, -y0);
    const int toY = std::min(kSpriteHeight, target.height - y0);
    for (int y = fromY; y < toY; ++y) {
        const BlockSprite::Row& row = sprite.rows[y];
        const int from = std::max(row.from, fromX);
        const int to = std::min(row.to, toX);
        if (from >= to)
            continue;
        const quint32* src = reinterpret_cast<const quint32*>(spriteBits + y * spriteLine);
        quint32* dst = reinterpret_cast<quint32*>(target.bits + (y0 + y) * target.bytesPerLine) + x0;
        const int solidFrom = std::clamp(row.solidFrom, from, to);
        const int solidTo = std::clamp(row.solidTo, solidFrom, to);
        blendSpan(src, dst, from, solidFrom);
        std::copy(src + solidFrom, src + solidTo, dst + solidFrom);
        blendSpan(src, dst, solidTo, to);
    }
}

} // namespace

IsoCanvas::IsoCanvas(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    setCursor(Qt::OpenHandCursor);
    setMinimumHeight(320);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

IsoCanvas::~IsoCanvas() = default;

QSize IsoCanvas::sizeHint() const
{
    return QSize(720, 460);
}

void IsoCanvas::setModel(const litematic::Loaded& m)
{
    m_model = m;
    m_rotation = 0;
    m_pan = QPoint(0, 0);
    m_zoom = 1.0;
    m_viewAdjusted = false;
    m_hasModel = !m.blocks.isEmpty();
    // A snapshot of one model is never restored into another.
    m_undoStack.clear();
    m_redoStack.clear();
    forgetDrawings();
    rebuild();
}

void IsoCanvas::clear()
{
    m_model = litematic::Loaded();
    m_hasModel = false;
    forgetDrawings();
    m_image = QImage();
    m_hits.clear();
    m_undoStack.clear();
    m_redoStack.clear();
    update();
}

void IsoCanvas::setEditMode(bool on)
{
    m_editMode = on;
    restoreCursor();
    update();
}

void IsoCanvas::setPaintValue(quint16 v)
{
    m_paintValue = v;
}

void IsoCanvas::setRotation(int r)
{
    m_rotation = r & 3;
    rebuild();
}

void IsoCanvas::resetView()
{
    m_viewAdjusted = false;
    m_pan = QPoint(0, 0);
    m_rotation = 0;
    rebuild();
    fitView();
}

void IsoCanvas::setZoom(double z)
{
    m_viewAdjusted = true;
    m_zoom = std::clamp(z, kMinZoom, kMaxZoom);
    update();
}

QColor IsoCanvas::shade(const QColor& c, double factor)
{
    const QColor hsv = c.toHsv();
    const double hue = hsv.hsvHueF() < 0 ? 0.6 : hsv.hsvHueF();
    const double saturation = std::min(hsv.hsvSaturationF() * 1.02, 1.0);
    const double value = std::clamp(hsv.valueF() * factor, 0.0, 1.0);
    return QColor::fromHsvF(hue, saturation, value).toRgb();
}

void IsoCanvas::forgetDrawings()
{
    for (Drawing& drawing : m_drawings)
        drawing = Drawing();
}

void IsoCanvas::rebuild()
{
    if (!m_hasModel) {
        m_image = QImage();
        m_hits.clear();
        update();
        return;
    }
    // A turn back to a rotation drawn before shows that drawing again: the
    // model has not changed since (every change forgets them all).
    Drawing& shown = m_drawings[m_rotation];
    if (!shown.made) {
        shown = drawModel();
        // The other rotations' drawings are kept only within the budget.
        qint64 kept = shown.image.sizeInBytes();
        for (int r = 1; r < 4; ++r) {
            Drawing& other = m_drawings[(m_rotation + r) & 3];
            if (!other.made)
                continue;
            if (kept + other.image.sizeInBytes() > kMaxKeptBytes)
                other = Drawing();
            else
                kept += other.image.sizeInBytes();
        }
    }
    m_image = shown.image;
    m_hits = shown.hits;
    if (m_image.isNull()) {
        update();
        return;
    }
    if (!m_viewAdjusted)
        fitView();
    const bool even = m_rotation % 2 == 0;
    emit stats(QStringLiteral("%1 格可见 · %2×%3×%4")
                   .arg(shown.drawn)
                   .arg(even ? m_model.sizeX : m_model.sizeZ)
                   .arg(m_model.sizeY)
                   .arg(even ? m_model.sizeZ : m_model.sizeX));
    update();
}

IsoCanvas::Drawing IsoCanvas::drawModel() const
{
    Drawing out;
    out.made = true;
    const int sx = m_model.sizeX;
    const int sy = m_model.sizeY;
    const int sz = m_model.sizeZ;
    const quint16* cells = m_model.blocks.constData();
    const qint64 cellCount = m_model.blocks.size();
    // A model whose cells cover its whole box (as loaded ones do) is read
    // without a check per cell; a shorter one reads zeros past its end.
    const bool whole = cellCount >= qint64(sx) * sy * sz;
    const auto cell = [&](qint64 i) -> quint16 { return whole || i < cellCount ? cells[i] : quint16(0); };
    const qint64 rowStep = sx;
    const qint64 layerStep = qint64(sx) * sz;

    // Colours by block value; values beyond the palette take the colour of
    // an empty id.
    const QRgb unknown = litematic::blockColor(QString());
    QVector<QRgb> colorOf(m_model.palette.size() + 1, unknown);
    for (int i = 0; i < m_model.palette.size(); ++i)
        colorOf[i + 1] = litematic::blockColor(m_model.palette[i]);

    // Visible blocks in walking order (y outermost), so that a stable sort
    // by rx + rz leaves equal sums ordered by y.
    QVector<IsoFace> walked;
    walked.reserve(4096);
    // The box of every face, drawn or not, grows with the walk.
    int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
    for (int y = 0; y < sy; ++y) {
        for (int z = 0; z < sz; ++z) {
            const qint64 rowStart = (qint64(y) * sz + z) * sx;
            const bool innerRow = y > 0 && y < sy - 1 && z > 0 && z < sz - 1;
            for (int x = 0; x < sx; ++x) {
                const qint64 i = rowStart + x;
                const quint16 v = cell(i);
                if (v == 0)
                    continue;
                if (innerRow && x > 0 && x < sx - 1 && cell(i - 1) && cell(i + 1) && cell(i - layerStep)
                    && cell(i + layerStep) && cell(i - rowStep) && cell(i + rowStep))
                    continue;
                IsoFace face;
                switch (m_rotation) {
                case 0: face.rx = x; face.rz = z; break;
                case 1: face.rx = sz - 1 - z; face.rz = x; break;
                case 2: face.rx = sx - 1 - x; face.rz = sz - 1 - z; break;
                default: face.rx = z; face.rz = sx - 1 - x; break;
                }
                face.x = x;
                face.y = y;
                face.z = z;
                face.color = v < colorOf.size() ? colorOf[v] : unknown;
                walked.append(face);
                const int d = 7 * (face.rx - face.rz);
                const int c = 4 * (face.rx + face.rz) - 11 * y;
                left = std::min(left, d - 7);
                right = std::max(right, d + 7);
                top = std::min(top, c - 11);
                bottom = std::max(bottom, c + 19);
            }
        }
    }
    if (walked.isEmpty())
        return out;

    // Painter's order: ascending rx + rz, then y (a counting sort, stable).
    const int sums = sx + sz - 1; // rx + rz runs from 0 to sx + sz - 2 at every rotation
    QVector<int> start(sums + 1, 0);
    for (const IsoFace& f : walked)
        ++start[f.rx + f.rz + 1];
    for (int s = 1; s <= sums; ++s)
        start[s] += start[s - 1];
    QVector<IsoFace> faces(walked.size());
    for (const IsoFace& f : walked)
        faces[start[f.rx + f.rz]++] = f;
    walked = QVector<IsoFace>();

    // Thinning: the smallest step k with n / k <= kMaxDrawn.
    const int n = faces.size();
    const int step = n <= kMaxDrawn ? 1 : n / (kMaxDrawn + 1) + 1;

    const int width = std::clamp(right - left + 2 * kPictureMargin, 1, kMaxPicture);
    const int height = std::clamp(bottom - top + 2 * kPictureMargin, 1, kMaxPicture);
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);

    const QPointF shift(kPictureMargin - left, kPictureMargin - top);
    out.hits.reserve(step == 1 ? n : n / step + 1);

    // Every block has the same shape at whole-pixel offsets, so each colour
    // is drawn once and stamped.
    QHash<QRgb, BlockSprite> sprites;
    QRgb spriteColor = 0;
    const BlockSprite* sprite = nullptr;
    const StampTarget target{picture.bits(), picture.bytesPerLine(), picture.width(), picture.height()};
    int drawn = 0;
    for (const IsoFace& f : faces) {
        if (step > 1 && (f.rx + f.rz + f.y) % step != 0)
            continue;
        ++drawn;
        if (!sprite || f.color != spriteColor) {
            auto it = sprites.find(f.color);
            if (it == sprites.end())
                it = sprites.insert(f.color, blockSprite(f.color));
            sprite = &it.value();
            spriteColor = f.color;
        }
        const int d = 7 * (f.rx - f.rz);
        const int c = 4 * (f.rx + f.rz) - 11 * f.y;
        IsoHit hit;
        hit.topFace = QPolygonF(QVector<QPointF>{QPointF(d, c) + shift, QPointF(d + 7, c + 4) + shift,
                                                 QPointF(d, c + 8) + shift, QPointF(d - 7, c + 4) + shift});
        hit.x = f.x;
        hit.y = f.y;
        hit.z = f.z;
        out.hits.append(hit);
        stamp(target, *sprite, d + kPictureMargin - left - kSpriteLeft, c + kPictureMargin - top - kSpriteTop);
    }
    out.image = picture;
    out.drawn = drawn;
    return out;
}

void IsoCanvas::fitView()
{
    if (m_image.isNull() || width() < 40 || height() < 40)
        return;
    const double fit = std::min(double(width() - 48) / m_image.width(), double(height() - 40) / m_image.height());
    m_zoom = std::clamp(fit, kMinZoom, kMaxFitZoom);
    m_pan = QPoint(0, 0);
    m_viewAdjusted = false;
    update();
}

QRect IsoCanvas::pictureRect() const
{
    if (m_image.isNull())
        return QRect();
    const int w = roundHalfUp(m_image.width() * m_zoom);
    const int h = roundHalfUp(m_image.height() * m_zoom);
    const int left = (width() - 1) / 2 + m_pan.x() - w / 2;
    const int top = (height() - 1) / 2 + m_pan.y() - h / 2;
    return QRect(left, top, w, h);
}

QPointF IsoCanvas::toWidget(const QPointF& picturePoint) const
{
    const QRect r = pictureRect();
    return QPointF(r.topLeft()) + picturePoint * m_zoom;
}

bool IsoCanvas::hitTest(QPoint pos, int* x, int* y, int* z) const
{
    if (m_image.isNull() || m_hits.isEmpty())
        return false;
    const QPointF p = QPointF(pos - pictureRect().topLeft()) / m_zoom;
    for (int i = m_hits.size() - 1; i >= 0; --i) {
        const IsoHit& hit = m_hits[i];
        if (hit.topFace.containsPoint(p, Qt::OddEvenFill)) {
            *x = hit.x;
            *y = hit.y;
            *z = hit.z;
            return true;
        }
    }
    return false;
}

void IsoCanvas::setBlock(int x, int y, int z, quint16 value)
{
    if (x < 0 || y < 0 || z < 0 || x >= m_model.sizeX || y >= m_model.sizeY || z >= m_model.sizeZ)
        return;
    const qint64 index = (qint64(y) * m_model.sizeZ + z) * m_model.sizeX + x;
    if (index >= m_model.blocks.size() || m_model.blocks[int(index)] == value)
        return;
    pushUndo();
    m_model.blocks[int(index)] = value;
    forgetDrawings();
    rebuild();
}

void IsoCanvas::pushUndo()
{
    m_undoStack.append(m_model);
    if (m_undoStack.size() > kMaxUndo)
        m_undoStack.removeFirst();
    m_redoStack.clear();
    emit editChanged();
}

void IsoCanvas::undo()
{
    if (m_undoStack.isEmpty())
        return;
    m_redoStack.append(m_model);
    m_model = m_undoStack.takeLast();
    forgetDrawings();
    rebuild();
    emit editChanged();
}

void IsoCanvas::redo()
{
    if (m_redoStack.isEmpty())
        return;
    m_undoStack.append(m_model);
    m_model = m_redoStack.takeLast();
    forgetDrawings();
    rebuild();
    emit editChanged();
}

void IsoCanvas::restoreCursor()
{
    setCursor(m_editMode ? Qt::CrossCursor : Qt::OpenHandCursor);
}

void IsoCanvas::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = roundedPos(event->localPos());
    if (m_editMode && m_hasModel) {
        int x = 0, y = 0, z = 0;
        if (hitTest(pos, &x, &y, &z))
            setBlock(x, y, z, (event->buttons() & Qt::RightButton) ? quint16(0) : m_paintValue);
        m_lastPaintPos = pos;
        return;
    }
    m_dragging = true;
    m_pressPos = pos;
    m_panAtPress = m_pan;
    setCursor(Qt::ClosedHandCursor);
}

void IsoCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = roundedPos(event->localPos());
    if (m_editMode && m_hasModel) {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        if (qAbs(pos.x() - m_lastPaintPos.x()) + qAbs(pos.y() - m_lastPaintPos.y()) < kPaintSpacing)
            return;
        int x = 0, y = 0, z = 0;
        if (hitTest(pos, &x, &y, &z))
            setBlock(x, y, z, m_paintValue);
        m_lastPaintPos = pos;
        return;
    }
    if (!m_dragging)
        return;
    if (event->buttons() & Qt::RightButton) {
        m_viewAdjusted = true;
        m_pan = m_panAtPress + (pos - m_pressPos);
        update();
        return;
    }
    const int steps = (pos.x() - m_pressPos.x()) / kTurnPixels;
    if (steps != 0) {
        m_pressPos = pos;
        m_rotation = (m_rotation - steps) & 3;
        rebuild();
    }
}

void IsoCanvas::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
    restoreCursor();
}

void IsoCanvas::wheelEvent(QWheelEvent* event)
{
    const double factor = event->angleDelta().y() > 0 ? kWheelStep : 1.0 / kWheelStep;
    m_zoom = std::clamp(m_zoom * factor, kMinZoom, kMaxZoom);
    m_viewAdjusted = true;
    update();
    event->accept();
}

void IsoCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), themeColor(ThemeRole::HoverFill));
    if (m_image.isNull()) {
        painter.setFont(uiFont(12, 50));
        painter.setPen(themeColor(ThemeRole::TextMuted));
        painter.drawText(rect(), Qt::AlignCenter,
                         QStringLiteral("拖入 .litematic 文件，或点右上角「导入投影」\n\n拖动旋转 · 滚轮缩放"));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(pictureRect(), m_image);
}

void IsoCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_viewAdjusted)
        fitView();
}
