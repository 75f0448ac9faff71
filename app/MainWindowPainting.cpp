// The main window's own painting: shadow, card, background picture and the
// first-show animation.
#include "app/MainWindow.h"

#include "foundation/RiviviziConfig.h"
#include "ui/Motion.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/TitleBar.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <algorithm>
#include <cmath>

namespace {

// A background picture announcing more than this per side is not loaded.
constexpr int kMaxBackgroundSide = 8192;

QColor borderColour()
{
    return themeColor(ThemeRole::FrameEdge);
}

// The picture at path scaled to cover w x h and centred; null when the file
// is missing, unreadable, empty or too large.
QImage coverPicture(const QString& path, int w, int h, QPoint* offset)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    QImageReader reader(path);
    // size() asks for the announced dimensions, so an oversized picture is turned away before its
    // pixels are decoded. When no size can be told it is invalid, and the check after read()
    // decides instead.
    const QSize announced = reader.size();
    if (announced.isValid() && (announced.width() > kMaxBackgroundSide || announced.height() > kMaxBackgroundSide))
        return {};
    const QImage picture = reader.read();
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0 || picture.width() > kMaxBackgroundSide
        || picture.height() > kMaxBackgroundSide)
        return {};
    // The larger ratio makes both sides reach the target: 4000 x 2000 into 1000 x 1000 gives
    // max(0.25, 0.5) = 0.5, so 2000 x 1000 and an offset of -500, 0. offset is written only when a
    // picture is returned.
    const double s = std::max(double(w) / picture.width(), double(h) / picture.height());
    const QImage scaled = picture.scaled(int(picture.width() * s + 0.5), int(picture.height() * s + 0.5),
                                         Qt::KeepAspectRatio, Qt::SmoothTransformation);
    *offset = QPoint((w - scaled.width()) / 2, (h - scaled.height()) / 2);
    return scaled;
}

} // namespace

// Opacity of the white layer over the picture: dim 0 gives 40, 50 gives 115 and 100 gives 190, so
// the picture is neither left bare nor fully covered.
int MainWindow::veilAlpha(int dim)
{
    return (std::clamp(dim, 0, 100) * 3) / 2 + 40;
}

// Builds the card's background and its blurred copy and keeps both until the key changes. The key
// holds the card size, picture path, dim and accent; new contents in the same picture file, or a
// change of windowBackgroundColor alone, do not alter it and need force.
void MainWindow::rebuildBackground(bool force)
{
    const RiviviziConfig& config = RiviviziConfig::instance();
    const int m = margin();
    const int w = std::max(1, width() - 2 * m);
    const int h = std::max(1, height() - 2 * m);
    const int dim = std::clamp(config.backgroundDim, 0, 100);
    const QString key = QStringLiteral("%1x%2|%3|%4|%5|%6")
                            .arg(w)
                            .arg(h)
                            .arg(config.backgroundImage)
                            .arg(dim)
                            .arg(1)
                            .arg(accent().name());
    if (force)
        m_backgroundKey.clear();
    if (key == m_backgroundKey && !m_background.isNull())
        return;
    m_backgroundKey = key;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(windowBackgroundColor());
    QPoint offset;
    const QImage picture = coverPicture(config.backgroundImage, w, h, &offset);
    if (!picture.isNull()) {
        QPainter painter(&image);
        painter.drawImage(offset, picture);
        painter.fillRect(image.rect(), QColor(255, 255, 255, veilAlpha(dim)));
    }
    m_background = image;
    // Shrinking to a tenth and stretching back makes the blur. A side of 1000 goes through 100;
    // below 200 the tenth is under 20 and 1 is used, which leaves one colour along that side.
    const int smallW = w / 10 < 20 ? 1 : w / 10;
    const int smallH = h / 10 < 20 ? 1 : h / 10;
    m_backgroundBlur = image.scaled(smallW, smallH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void MainWindow::paintEvent(QPaintEvent*)
{
    if (m_paintSuppressed)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int m = margin();
    const double r = cornerRadius();
    const QRectF cardRect(m, m, width() - 2 * m, height() - 2 * m);
    if (m > 0) {
        painter.setPen(Qt::NoPen);
        // Stacks translucent shapes from the widest inwards, so the shade adds up towards the
        // card. At full growth n = 10 to 8 give an alpha of at most 1 and are skipped, n = 7 gives
        // 4 and n = 1 gives 37. Each reaches 0.4 n above the card but 0.96 n below it, so the
        // shadow hangs down.
        for (int n = 10; n >= 1; --n) {
            const double t = 1.0 - n / 10.0;
            const int a = int(t * m_shadowGrow * 46 * t);
            if (a <= 1)
                continue;
            painter.setBrush(QColor(0, 0, 0, a));
            painter.drawRoundedRect(QRectF(m - 0.72 * n, m - 0.4 * n, cardRect.width() + 1.44 * n,
                                           cardRect.height() + 1.36 * n),
                                    r + 0.72 * n, r + 0.4 * n, Qt::AbsoluteSize);
        }
    }
    QPainterPath path;
    path.addRoundedRect(cardRect, r, r);
    const QPen border(borderColour(), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.fillPath(path, windowBackgroundColor());
    painter.strokePath(path, border);
    rebuildBackground(false);
    if (!m_background.isNull()) {
        painter.save();
        painter.setClipPath(path);
        painter.drawImage(QPoint(m, m), m_background);
        if (themeNavBlur && !m_backgroundBlur.isNull() && m_tabPosition != QLatin1String("left")) {
            // The area is in window coordinates while the blurred copy starts at the card's
            // corner, hence the shift by -m.
            const QRect area = navAreaRect();
            if (!area.isEmpty())
                painter.drawImage(area, m_backgroundBlur, area.translated(-m, -m));
        }
        painter.restore();
    }
    // Stroked again because the picture, clipped to the path, covers the inner half of the first
    // border.
    painter.setBrush(Qt::NoBrush);
    painter.strokePath(path, border);
}

void MainWindow::setShadowGrow(double value)
{
    if (!(value > 0))
        value = 0; // also a value that is not a number
    else if (value > 1)
        value = 1;
    // qFuzzyCompare does not work against 0, so both sides are moved up by 1.
    if (qFuzzyCompare(1 + value, 1 + m_shadowGrow))
        return;
    m_shadowGrow = value;
    const int W = width();
    const int H = height();
    update(0, 0, W, 11);
    update(0, H - 11, W, 11);
    update(0, 0, 11, H);
    update(W - 11, 0, 11, H);
}

// Runs once per window: the flag is set before the animation setting is looked at, so a window
// first shown without animation does not play it later. Otherwise the window starts 22 px low,
// rises to 3 px above its place in 220 ms and settles back in 160 ms, while the shadow grows over
// 360 ms.
void MainWindow::playShowAnimation()
{
    if (m_showAnimationDone)
        return;
    m_showAnimationDone = true;
    if (!RiviviziConfig::instance().animations) {
        m_shadowGrow = 1;
        update();
        return;
    }
    setWindowOpacity(1.0);
    m_shadowGrow = 0;
    auto* grow = new QPropertyAnimation(this, "shadowGrow", this);
    grow->setDuration(360);
    grow->setStartValue(0.0);
    grow->setEndValue(1.0);
    grow->setEasingCurve(QEasingCurve::OutCubic);
    grow->start(QAbstractAnimation::DeleteWhenStopped);

    const QPoint p = pos();
    auto* rise = new QPropertyAnimation(this, "pos", this);
    rise->setDuration(220);
    rise->setStartValue(p + QPoint(0, 22));
    rise->setEndValue(p + QPoint(0, -3));
    rise->setEasingCurve(QEasingCurve::OutCubic);
    move(p + QPoint(0, 22));
    auto* settle = new QPropertyAnimation(this, "pos", this);
    settle->setDuration(160);
    settle->setStartValue(p + QPoint(0, -3));
    settle->setEndValue(p);
    settle->setEasingCurve(QEasingCurve::InOutQuad);
    // Both animations write pos, so settle may start only once rise has ended.
    connect(rise, &QPropertyAnimation::finished, settle, [settle] {
        settle->start(QAbstractAnimation::DeleteWhenStopped);
    });
    connect(settle, &QPropertyAnimation::finished, this, [this, p] { move(p); });
    rise->start(QAbstractAnimation::DeleteWhenStopped);
    Motion::entryVeil(this, 260, margin());
}
