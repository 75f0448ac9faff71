/*
 * Draws a world map built up from tiles and turns mouse input into signals. beginRender sets the
 * centre, scale and a blank or shifted picture, addTile pastes finished tiles into it, and
 * paintEvent lays fades, structures, labels, marks and the pin on top. The drawing and the hit
 * tests share result and panOffset through toScreen and toWorld, so what is clicked is what is
 * seen. Drags, zooms and resizes render no map themselves: they emit the centre with zoomScale,
 * and the picture is replaced once beginRender is called.
 */
#include "tools/seedmap/MapCanvas.h"

#include "tools/seedmap/SeedMapNames.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A veil lasts 260 ms, and the veils of successive tiles start at least 45 ms apart, so tiles that
// arrive together fade one after another.
constexpr int kFadeMs = 260;
constexpr int kFadeGapMs = 45;
// Shared by the empty picture, the widget background and the fade veil, so a fading tile seems to
// rise out of the blank map.
const char* const kBlankColour = "#E8EFFB";

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// Label boxes and halos: white behind dark text in the light theme; in the
// dark theme the text is light, so they take the dark card surface instead.
QColor labelFill(int alpha)
{
    return withAlpha(themeDark ? QColor(0x1A, 0x21, 0x2C) : QColor(Qt::white), alpha);
}

// A rounded box with its text centred in it.
void paintPill(QPainter* p, const QRectF& box, double radius, const QPen& pen, const QColor& fill, const QString& text,
               const QColor& textColour)
{
    // The text uses whatever font the painter has, so callers set it first. The pen and brush stay
    // changed afterwards.
    p->setPen(pen);
    p->setBrush(fill);
    p->drawRoundedRect(box, radius, radius);
    p->setPen(textColour);
    p->drawText(box, Qt::AlignCenter, text);
}

} // namespace

MapCanvas::MapCanvas(QWidget* parent)
    : QWidget(parent)
{
    // Gives the coordinate conversions a scale to work with before the first beginRender.
    result.scale = 4;
    // Without tracking, move events arrive only while a button is held, and hovering would find no
    // structures.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    // Small enough to fit beside the side panel and below the cards of the
    // seed map page in the smallest window.
    setMinimumSize(240, 160);
    fadeTimer = new QTimer(this);
    fadeTimer->setInterval(16);
    connect(fadeTimer, &QTimer::timeout, this, &MapCanvas::onFadeTick);
}

int MapCanvas::scaleOrOne() const
{
    // Guards the division in toScreen against a scale of zero or less.
    return std::max(1, result.scale);
}

QPointF MapCanvas::anchor() const
{
    // Integer division on purpose keeps the anchor on a whole pixel: a width of 240 gives 119, and
    // 241 gives 120.
    return QPointF((width() - 1) / 2, (height() - 1) / 2);
}

QPointF MapCanvas::toScreen(double wx, double wz) const
{
    // The render centre lands on the anchor, shifted by the current pan. At scale 4, a block 40
    // east of originX is drawn 10 px right of it.
    const double s = scaleOrOne();
    const QPointF c = anchor();
    return QPointF((wx - result.originX) / s + c.x() + panOffset.x(), (wz - result.originZ) / s + c.y() + panOffset.y());
}

QPoint MapCanvas::toWorld(const QPoint& p) const
{
    // Inverse of toScreen, aimed at the middle of the blocks a pixel covers: at scale 4 the anchor
    // pixel gives originX + 2 and its left neighbour originX - 2. floor, unlike a plain cast,
    // keeps the steps even on both sides of zero.
    const double s = scaleOrOne();
    const QPointF c = anchor();
    return QPoint(result.originX + int(std::floor((p.x() - c.x() - panOffset.x()) * s + s * 0.5)),
                  result.originZ + int(std::floor((p.y() - c.y() - panOffset.y()) * s + s * 0.5)));
}

QPoint MapCanvas::viewCentre() const
{
    // Dragging the picture right moves the centre left in the world: a pan of 10 px at scale 4
    // gives originX - 40. The scale is that of the picture shown, not zoomScale, which may already
    // have moved on.
    const int s = scaleOrOne();
    return QPoint(result.originX - panOffset.x() * s, result.originZ - panOffset.y() * s);
}

QPoint MapCanvas::pictureOrigin() const
{
    // Whole-pixel corner of the picture for update rectangles. paintEvent works from anchor()
    // instead, so the two can differ by up to a pixel.
    return QPoint(int(std::floor(width() * 0.5 - view.width() * 0.5 + panOffset.x())),
                  int(std::floor(height() * 0.5 - view.height() * 0.5 + panOffset.y())));
}

void MapCanvas::beginRender(int width, int height, int centerX, int centerZ, int scale, qint64 token, bool keepPicture)
{
    renderToken = token;
    QImage picture(std::max(0, width), std::max(0, height), QImage::Format_RGB32);
    picture.fill(QColor(QLatin1String(kBlankColour)));
    // The old picture is reused only at the same scale and size, since its pixels would otherwise
    // stand for other blocks. This must run before result is overwritten, as it needs the old
    // origin and scale. Moving the centre from 0 to 40 at scale 4 draws the old picture at -10,
    // and the uncovered strip stays blank until tiles fill it.
    if (keepPicture && !view.isNull() && result.scale == scale && view.size() == picture.size()) {
        const int s = std::max(1, scale);
        QPainter p(&picture);
        p.drawImage(QPoint((result.originX - centerX) / s, (result.originZ - centerZ) / s), view);
    }
    view = picture;
    result.originX = centerX;
    result.originZ = centerZ;
    result.scale = scale;
    result.width = width;
    result.height = height;
    // The new centre is now in result, so keeping the pan would count the shift twice.
    panOffset = QPoint();
    fades.clear();
    nextFadeStart = 0;
    fadeTimer->stop();
    // A total of zero also hides the progress pill until the first tile reports.
    tilesDone = 0;
    tilesTotal = 0;
    update();
}

void MapCanvas::addTile(int px, int py, const QImage& tile, int done, int total, bool cached)
{
    // The picture is null before the first beginRender and after one with a zero width or height.
    if (view.isNull())
        return;
    {
        // The inner block ends the painter, so none is open on the picture when slots of
        // tileProgress run.
        QPainter p(&view);
        p.drawImage(QPoint(px, py), tile);
    }
    tilesDone = done;
    tilesTotal = total;
    const QRect rect(px, py, tile.width(), tile.height());
    if (!cached) {
        // Queues this veil behind the previous one: three tiles arriving at 1000 start at 1000,
        // 1045 and 1090. Cached tiles skip the queue and get no veil.
        const qint64 start = std::max(nowMs(), nextFadeStart);
        nextFadeStart = start + kFadeGapMs;
        fades.append({rect, start});
        if (!fadeTimer->isActive())
            fadeTimer->start();
    }
    update(rect.translated(pictureOrigin()));
    emit tileProgress(done, total);
}

void MapCanvas::onFadeTick()
{
    const qint64 now = nowMs();
    // Drops fades aged 260 ms or more. Those still waiting for their start have a negative age and
    // stay.
    fades.erase(std::remove_if(fades.begin(), fades.end(),
                               [now](const TileFade& f) { return now - f.startMs > kFadeMs - 1; }),
                fades.end());
    QRect dirty;
    const QPoint origin = pictureOrigin();
    for (const TileFade& f : fades)
        dirty |= f.rect.translated(origin);
    if (fades.isEmpty())
        fadeTimer->stop();
    // The 3 px margin covers the veil's 1.5 px outline and the rounding gap between
    // pictureOrigin() and the corner used in paintEvent.
    if (!dirty.isEmpty())
        update(dirty.adjusted(-3, -3, 3, 3));
}

void MapCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QColor blank = QColor(QLatin1String(kBlankColour));
    p.fillRect(rect(), blank);
    const QColor textColour = themeColor(ThemeRole::TextPrimary);

    if (view.isNull()) {
        p.setFont(uiFont(13, 63));
        p.setPen(themeColor(ThemeRole::TextDim));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("正在生成地图…"));
        return;
    }

    const QPointF c = anchor();
    const QPointF topLeft(c.x() - view.width() * 0.5 + panOffset.x(), c.y() - view.height() * 0.5 + panOffset.y());
    p.drawImage(topLeft, view);

    if (!fades.isEmpty()) {
        const qint64 now = nowMs();
        for (const TileFade& f : fades) {
            const qint64 age = now - f.startMs;
            if (age < 0 || age > kFadeMs - 1)
                continue;
            const double t = double(age) / kFadeMs;
            // Quadratic curve, slow at first and faster towards the end: at 130 ms t is 0.5 and k
            // is 0.75, so the veil has alpha 157 of its initial 210.
            const double k = 1.0 - t * t;
            const QRectF box(f.rect.left() + topLeft.x(), f.rect.top() + topLeft.y(), f.rect.width(), f.rect.height());
            p.fillRect(box, withAlpha(blank, int(k * 210)));
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(withAlpha(QColor(QStringLiteral("#167cd6")), int(k * 160)), 1.5));
            p.drawRect(QRectF(box.left() + 0.5, box.top() + 0.5, box.width() - 1, box.height() - 1));
        }
    }

    // Points up to 40 px outside still count, so a marker whose centre is just off the edge keeps
    // its visible part.
    const QRect near = rect().adjusted(-40, -40, 40, 40);
    const QFont labelFont = uiFont(11, 63);
    const int n = result.structures.size();
    QVector<int> shown;
    for (int i = 0; i < n; ++i) {
        const StructureHit& hit = result.structures.at(i);
        const QPointF pt = toScreen(hit.x, hit.z);
        if (!near.contains(pt.toPoint()))
            continue;
        const bool selected = i == selectedIndex;
        const QPixmap& marker = structureMarker(SeedMap::structureColor(hit.type), selected || i == hoveredIndex, selected);
        // Pixmap sizes are in device pixels. Dividing by the ratio gives logical units: 64 px at
        // ratio 2 is a 32 px marker.
        const QSizeF size = QSizeF(marker.size()) / marker.devicePixelRatio();
        p.drawPixmap(QPointF(std::round(pt.x() - size.width() / 2), std::round(pt.y() - size.height() / 2)), marker);
        shown.append(i);
    }
    // Labels over all markers; the selected and hovered ones claim their
    // place first, and a label that would meet one already placed is left
    // out (a crowd of labels cannot be read).
    std::stable_partition(shown.begin(), shown.end(), [this](int i) { return i == selectedIndex; });
    // Skips the first entry if it is the selected one, so the hovered label comes second and
    // cannot displace it. When the selected structure is out of view, the hovered one moves to the
    // front.
    std::stable_partition(shown.begin() + (!shown.isEmpty() && shown.first() == selectedIndex ? 1 : 0), shown.end(),
                          [this](int i) { return i == hoveredIndex; });
    drawnLabels.clear();
    // Each label is listed in every 64 px cell it touches, so a new one is compared only with
    // labels in its own cells. A box from x 130 to 200 covers columns 2 and 3.
    constexpr int kCell = 64;
    QHash<qint64, QVector<int>> cells;   // grid cell -> labels placed over it
    // Going through quint32 keeps a negative cy from spreading its sign bits into the half that
    // holds cx.
    const auto cellKey = [](int cx, int cy) { return qint64((quint64(quint32(cx)) << 32) | quint32(cy)); };
    QHash<int, CachedLabel> labelsThisPaint;   // by type and form: no name lookups per structure
    for (int i : qAsConst(shown)) {
        const bool prominent = i == selectedIndex || i == hoveredIndex;
        // n counts all structures in the result, not just those in view. Up to 20 all are
        // candidates for a label; from 21 on, only the selected and hovered ones are, unless
        // showAllLabels is set.
        if (!prominent && !showAllLabels && n > 20)
            continue;
        const StructureHit& hit = result.structures.at(i);
        const QPointF pt = toScreen(hit.x, hit.z);
        const bool compact = !prominent && showAllLabels && n > 30;
        // Two keys per type, one for each form: type 5 gives 10 for the pill and 11 for the
        // compact label.
        const int labelKey = hit.type * 2 + (compact ? 1 : 0);
        auto known = labelsThisPaint.find(labelKey);
        if (known == labelsThisPaint.end()) {
            CachedLabel made;
            made.pixmap = structureLabel(SeedMap::structureName(hit.type), compact, &made.offset);
            known = labelsThisPaint.insert(labelKey, made);
        }
        const QPixmap& label = known->pixmap;
        const QRectF box(pt + known->offset, QSizeF(label.size()) / label.devicePixelRatio());
        // floor rather than a cast, so a label starting at -10 falls in column -1 instead of
        // sharing column 0.
        const int x0 = int(std::floor(box.left() / kCell)), x1 = int(std::floor(box.right() / kCell));
        const int y0 = int(std::floor(box.top() / kCell)), y1 = int(std::floor(box.bottom() / kCell));
        bool free = true;
        for (int cy = y0; cy <= y1 && free; ++cy)
            for (int cx = x0; cx <= x1 && free; ++cx)
                for (int other : cells.value(cellKey(cx, cy)))
                    if (drawnLabels.at(other).intersects(box)) {
                        free = false;
                        break;
                    }
        if (!free)
            continue;
        for (int cy = y0; cy <= y1; ++cy)
            for (int cx = x0; cx <= x1; ++cx)
                cells[cellKey(cx, cy)].append(drawnLabels.size());
        drawnLabels.append(box);
        p.drawPixmap(box.topLeft(), label);
    }

    QFont markFont(uiFontFamily());
    markFont.setPointSize(10);
    markFont.setWeight(63);
    markFont.setHintingPreference(QFont::PreferVerticalHinting);
    for (const MapMark& mark : marks) {
        const QPointF pt = toScreen(mark.x, mark.z);
        if (!near.contains(pt.toPoint()))
            continue;
        const QColor flag(QLatin1String(mark.done ? "#3FA858" : "#F08A24"));
        p.setPen(QPen(QColor(255, 255, 255, 220), 2));
        // The foot of the pole stands on the marked position, with the flag and name above and to
        // the right.
        p.drawLine(pt, QPointF(pt.x(), pt.y() - 17));
        QPainterPath triangle;
        triangle.moveTo(pt.x(), pt.y() - 17);
        triangle.lineTo(pt.x() + 15, pt.y() - 13);
        triangle.lineTo(pt.x(), pt.y() - 9);
        triangle.closeSubpath();
        p.setBrush(flag);
        p.setPen(QPen(flag.darker(130), 1));
        p.drawPath(triangle);
        if (mark.done) {
            p.setPen(QPen(Qt::white, 1.6));
            p.drawLine(QPointF(pt.x() + 2, pt.y() - 14), QPointF(pt.x() + 5, pt.y() - 11));
            p.drawLine(QPointF(pt.x() + 5, pt.y() - 11), QPointF(pt.x() + 11, pt.y() - 16));
        }
        p.setFont(markFont);
        const int advance = QFontMetrics(markFont).horizontalAdvance(mark.name);
        paintPill(&p, QRectF(pt.x() + 16, pt.y() - 20, advance + 8, 16), 3, Qt::NoPen, labelFill(238),
                  mark.name, textColour);
    }

    // This cross ignores the pan: it stays on the anchor and shows the spot that viewCentre()
    // reports.
    p.setPen(QPen(QColor(60, 64, 67, 150), 1));
    p.drawLine(QPointF(c.x() - 9, c.y()), QPointF(c.x() + 9, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 9), QPointF(c.x(), c.y() + 9));

    if (tilesTotal > 0 && tilesDone < tilesTotal) {
        const QString text = QStringLiteral("生成区块 %1 / %2").arg(tilesDone).arg(tilesTotal);
        p.setFont(labelFont);
        const int advance = QFontMetrics(labelFont).horizontalAdvance(text);
        paintPill(&p, QRectF(10, 10, advance + 16, 24), 5, Qt::NoPen, labelFill(235), text, textColour);
    }

    if (pinVisible) {
        const QPointF q = toScreen(pin.x(), pin.y());
        if (rect().adjusted(-16, -16, 16, 16).contains(q.toPoint())) {
            p.setBrush(Qt::NoBrush);
            const QPen under(QColor(0, 0, 0, 160), 4);
            const QPen over(withAlpha(QColor(QStringLiteral("#167cd6")), 240), 2);
            // A wide dark stroke first, then a narrow blue one over it, so the cross shows up on
            // light and dark ground. The circle below uses the blue pen left by the last pass.
            for (const QPen& pen : {under, over}) {
                p.setPen(pen);
                p.drawLine(QPointF(q.x() - 10, q.y()), QPointF(q.x() + 10, q.y()));
                p.drawLine(QPointF(q.x(), q.y() - 10), QPointF(q.x(), q.y() + 10));
            }
            p.drawEllipse(q, 4.5, 4.5);
        }
    }
}

const QPixmap& MapCanvas::structureMarker(const QColor& colour, bool prominent, bool selected)
{
    const qreal dpr = devicePixelRatioF();
    // Markers are drawn for one pixel ratio, so moving to a screen with another one empties the
    // cache. This can invalidate references returned earlier.
    if (dpr != m_markersRatio) {
        m_markers.clear();
        m_markersRatio = dpr;
    }
    // The colour sits above two flag bits, so each mix of colour, prominent and selected has its
    // own pixmap.
    const quint64 key = (quint64(colour.rgba()) << 2) | (prominent ? 1 : 0) | (selected ? 2 : 0);
    auto found = m_markers.find(key);
    if (found == m_markers.end()) {
        // Room for the selection ring (radius 13, pen 2) around the centre.
        constexpr int kSide = 32;
        QPixmap marker(QSize(kSide, kSide) * dpr);
        marker.setDevicePixelRatio(dpr);
        marker.fill(Qt::transparent);
        QPainter mp(&marker);
        mp.setRenderHint(QPainter::Antialiasing, false);
        const QPointF centre(kSide / 2.0, kSide / 2.0);
        mp.setBrush(colour);
        mp.setPen(QPen(QColor(255, 255, 255, 235), selected ? 3 : 2));
        const double d = prominent ? 16 : 12;
        mp.drawEllipse(centre, d / 2, d / 2);
        if (selected) {
            mp.setBrush(Qt::NoBrush);
            mp.setPen(QPen(colour, 2));
            mp.drawEllipse(centre, 13.0, 13.0);
        }
        found = m_markers.insert(key, marker);
    }
    return *found;
}

const QPixmap& MapCanvas::structureLabel(const QString& name, bool compact, QPointF* offset)
{
    // The prefix keeps the compact and pill forms of one name apart.
    const QString key = (compact ? QStringLiteral("c|") : QStringLiteral("p|")) + name;
    auto found = m_labels.find(key);
    if (found == m_labels.end()) {
        const QColor textColour = themeColor(ThemeRole::TextPrimary);
        const qreal dpr = devicePixelRatioF();
        CachedLabel label;
        if (compact) {
            // The text's baseline sits 8 px right of and 3 px below the marker.
            const QFont font = uiFont(9, 63);
            const QFontMetrics fm(font);
            const int ascent = fm.ascent();
            // The 4 extra px of width leave 2 on either side for the halo, and the 3 extra px of
            // height leave room for it below.
            const QSize size(fm.horizontalAdvance(name) + 4, ascent + fm.descent() + 3);
            label.pixmap = QPixmap(size * dpr);
            label.pixmap.setDevicePixelRatio(dpr);
            label.pixmap.fill(Qt::transparent);
            QPainter lp(&label.pixmap);
            lp.setFont(font);
            const QPointF at(2, ascent);
            lp.setPen(labelFill(220));
            // Two copies shifted down and to each side form the halo. They must be drawn before
            // the text itself, or they would cover it.
            lp.drawText(at + QPointF(1, 1), name);
            lp.drawText(at + QPointF(-1, 1), name);
            lp.setPen(textColour);
            lp.drawText(at, name);
            // Takes back the 2 px inset and the ascent: with an ascent of 10 the offset is (6,
            // -7), and the baseline at (2, 10) lands on (8, 3).
            label.offset = QPointF(8 - 2, 3 - ascent);
        } else {
            // A pill 10 px right of the marker, 18 px high, centred on its row.
            const QFont font = uiFont(11, 63);
            const int advance = QFontMetrics(font).horizontalAdvance(name);
            // One pixel larger than the pill each way, so the right and bottom outline is not cut
            // off.
            const QSize size(advance + 11, 19);
            label.pixmap = QPixmap(size * dpr);
            label.pixmap.setDevicePixelRatio(dpr);
            label.pixmap.fill(Qt::transparent);
            QPainter lp(&label.pixmap);
            lp.setFont(font);
            paintPill(&lp, QRectF(0, 0, advance + 10, 18), 4, QPen(QColor(QStringLiteral("#BDC1C6")), 1),
                      labelFill(238), name, textColour);
            label.offset = QPointF(10, -9);
        }
        found = m_labels.insert(key, label);
    }
    *offset = found->offset;
    return found->pixmap;
}

void MapCanvas::wheelEvent(QWheelEvent* event)
{
    const int before = zoomScale;
    // zoomScale counts blocks per pixel, so scrolling up makes it smaller. It moves through 1, 2,
    // 4, 8, 16 and 32, and a value of 3 or less drops straight to 1.
    if (event->angleDelta().y() > 0)
        zoomScale = zoomScale <= 3 ? 1 : zoomScale >> 1;
    else
        zoomScale = std::min(32, zoomScale * 2);
    event->accept();
    // At either end of the range nothing changed, so no new render is asked for.
    if (zoomScale == before)
        return;
    // The centre is computed with the scale of the old picture, which stays on screen, so zooming
    // keeps the middle of the map in place.
    const QPoint centre = viewCentre();
    emit viewChanged(centre.x(), centre.y(), zoomScale);
    emit regenerateRequested();
}

void MapCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QPoint centre = viewCentre();
    emit viewChanged(centre.x(), centre.y(), zoomScale);
    emit regenerateRequested();
}

void MapCanvas::mousePressEvent(QMouseEvent* event)
{
    // lastPos starts at the press point, so the first drag step also covers the distance moved
    // before the threshold was passed.
    pressPos = lastPos = event->localPos().toPoint();
    dragging = false;
    edgeRequested = false;
    recenteredThisDrag = false;
}

int MapCanvas::structureNear(const QPoint& p, double limit2) const
{
    // Compares squared distances, so limit2 is a squared radius in pixels. A hit must lie strictly
    // inside it, the first of equal distances wins, and -1 means none.
    int best = -1;
    double bestD = limit2;
    for (int i = 0; i < result.structures.size(); ++i) {
        const StructureHit& hit = result.structures.at(i);
        const QPointF d = toScreen(hit.x, hit.z) - QPointF(p);
        const double d2 = d.x() * d.x() + d.y() * d.y();
        if (d2 < bestD) {
            bestD = d2;
            best = i;
        }
    }
    return best;
}

void MapCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->localPos().toPoint();
    if (event->buttons() & Qt::LeftButton) {
        // Up to 8 px of movement, counted across plus down, still counts as a click: (5, 3) does
        // not start a drag, (5, 4) does. Once started, a drag goes on even if the pointer comes
        // back.
        const bool moved = std::abs(pos.x() - pressPos.x()) + std::abs(pos.y() - pressPos.y()) > 8;
        if (dragging || moved) {
            dragging = true;
            panOffset += pos - lastPos;
            // The pan may use only the part of the picture that overhangs the widget: a 400 px
            // picture in a 240 px widget allows 80 px either way, so no blank border is pulled in.
            const int dw = view.width() - width();
            const int dh = view.height() - height();
            const int mx = dw >= 2 ? dw / 2 : 0;
            const int my = dh >= 2 ? dh / 2 : 0;
            panOffset.setX(std::clamp(panOffset.x(), -mx, mx));
            panOffset.setY(std::clamp(panOffset.y(), -my, my));
            lastPos = pos;
            update();
            const bool atBound = std::abs(panOffset.x()) == mx || std::abs(panOffset.y()) == my;
            if (atBound) {
                // Asks once per arrival at the edge, not on every move along it. Leaving the bound
                // arms it again, which also happens when beginRender resets the pan, so one long
                // drag can cross several pictures.
                if (!edgeRequested) {
                    edgeRequested = true;
                    recenteredThisDrag = true;
                    const QPoint centre = viewCentre();
                    emit recenterRequested(centre.x(), centre.y(), zoomScale);
                }
            } else {
                edgeRequested = false;
            }
        }
    }

    const QPoint world = toWorld(pos);
    emit hovered(world.x(), world.y());

    // 144 is 12 px squared.
    const int near = structureNear(pos, 144);
    // While the same structure, or none, stays under the pointer, no repaint is needed.
    if (near == hoveredIndex)
        return;
    hoveredIndex = near;
    if (near >= 0) {
        const StructureHit& hit = result.structures.at(near);
        setToolTip(QStringLiteral("%1\n坐标 %2, %3").arg(SeedMap::structureName(hit.type)).arg(hit.x).arg(hit.z));
    } else {
        setToolTip(QStringLiteral("%1, %2　·　右键添加标记").arg(world.x()).arg(world.y()));
    }
    update();
}

void MapCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragging) {
        dragging = false;
        const QPoint centre = viewCentre();
        // A drag that did not already ask at the edge does so here if it moved the picture by more
        // than a fifth of the widget, over 100 px at a width of 500. Shorter drags only report the
        // new centre.
        if (!recenteredThisDrag
            && (std::abs(panOffset.x()) > width() / 5 || std::abs(panOffset.y()) > height() / 5))
            emit recenterRequested(centre.x(), centre.y(), zoomScale);
        else
            emit viewChanged(centre.x(), centre.y(), zoomScale);
        return;
    }
    if (view.isNull())
        return;
    // Uses the press position, not the release, so a small slip of the hand does not change the
    // target.
    const QPoint w = toWorld(pressPos);
    pin = w;
    pinVisible = true;
    update();
    if (event->button() == Qt::RightButton) {
        emit markAddAt(w.x(), w.y());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Marks are tested before structures because they are drawn over them. The first one within 12
    // px wins, even if a later one is closer.
    for (int i = 0; i < marks.size(); ++i) {
        const QPointF d = toScreen(marks.at(i).x, marks.at(i).z) - QPointF(pressPos);
        if (d.x() * d.x() + d.y() * d.y() < 144) {
            emit markClicked(i);
            return;
        }
    }
    const int hit = structureNear(pressPos, 169);
    if (hit >= 0) {
        // Set before the signal, so slots already see the new selection. It is an index into
        // result.structures and holds only for that list.
        selectedIndex = hit;
        update();
        emit structureClicked(result.structures.at(hit));
        return;
    }
    emit posClicked(w.x(), w.y());
}
