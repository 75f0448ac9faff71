/*
 * Builds a frameless window that draws its own card and shadow, and keeps the layout and resize
 * grip inside the shadow margin. Margin and grip are set up on Polish or Show, before the base
 * class handles the event, and paintEvent requests the margin again. A subclass therefore sets
 * resizable and its base size before the first show. Showing and hiding also switch the modal
 * veil.
 */
#include "ui/TesselDialog.h"

#include "ui/Motion.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/WinFrame.h"
#include "ui/WindowMargins.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSizeGrip>
#include <QVariant>

#include <algorithm>

TesselDialog::TesselDialog(QWidget* parent)
    : QDialog(parent)
    , shadowMargin(windowMarginsEnabled() ? 14 : 0)
    , cornerRadius(windowMarginsEnabled() ? 12 : 0)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, windowMarginsEnabled());
}

TesselDialog::~TesselDialog() = default;

// The flag is set even when there is no layout, so the layout must be installed before the first
// Polish, Show or paint. Without the flag, each show would widen the margins again.
void TesselDialog::applyShadowMargin()
{
    if (m_marginsApplied)
        return;
    m_marginsApplied = true;
    if (QLayout* l = layout()) {
        const QMargins m = l->contentsMargins();
        l->setContentsMargins(m.left() + shadowMargin, m.top() + shadowMargin, m.right() + shadowMargin,
                              m.bottom() + shadowMargin);
    }
}

void TesselDialog::prepareGrip()
{
    if (!resizable)
        return;
    // This is Qt's largest widget size, so it lifts a fixed size set earlier. The minimum is half
    // the base size with a floor: baseW 1400 gives 700, but the default 900 gives 560, not 450.
    setMaximumSize(16777215, 16777215);
    setMinimumSize(std::max(560, baseW / 2), std::max(420, baseH / 2));
    if (!m_sizeGrip) {
        m_sizeGrip = new QSizeGrip(this);
        m_sizeGrip->setFixedSize(18, 18);
        m_sizeGrip->setToolTip(QStringLiteral("拖动这里调整窗口大小"));
    }
    m_sizeGrip->show();
    m_sizeGrip->raise();
    m_sizeGrip->move(width() - shadowMargin - 20, height() - shadowMargin - 20);
}

bool TesselDialog::event(QEvent* event)
{
    if (event->type() == QEvent::Polish || event->type() == QEvent::Show) {
        applyShadowMargin();
        prepareGrip();
    }
    return QDialog::event(event);
}

void TesselDialog::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
}

void TesselDialog::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
}

void TesselDialog::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
}

void TesselDialog::paintEvent(QPaintEvent*)
{
    applyShadowMargin();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const bool sheet = property("sheetMode").toBool();
    const int m = sheet ? 0 : shadowMargin;
    const double r = sheet ? (windowMarginsEnabled() ? 8 : 0) : cornerRadius;
    const QRectF card(m, m, width() - 2 * m - 0.5, height() - 2 * m - 0.5);
    if (!sheet) {
        p.setPen(Qt::NoPen);
        // Layers run from the outermost inwards and overlap, so the shadow darkens towards the
        // card. With m = 14, layers 14 to 12 truncate to alpha 0 and are skipped, i = 7 gives 9
        // and i = 1 gives 32. With m = 0 the loop body never runs, so nothing divides by zero.
        for (int i = m; i >= 1; --i) {
            const double f = 1.0 - double(i) / m;
            const int alpha = int(f * 38 * f);
            if (alpha == 0)
                continue;
            p.setBrush(QColor(0, 0, 0, alpha));
            p.drawRoundedRect(card.adjusted(-0.7 * i, -0.34 * i, 0.7 * i, 0.92 * i), r + 0.7 * i, r + 0.34 * i);
        }
    }
    QPainterPath path;
    path.addRoundedRect(card, r, r);
    p.setPen(QPen(themeColor(ThemeRole::FrameEdge), 1.0));
    p.setBrush(cardSurfaceColor());
    p.drawPath(path);
}

void TesselDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (m_sizeGrip && resizable)
        m_sizeGrip->move(width() - shadowMargin - 20, height() - shadowMargin - 20);
}

void TesselDialog::showEvent(QShowEvent* event)
{
    WinFrame::restoreCaption(this);
    QDialog::showEvent(event);
    Motion::showModalVeil(this);
    setProperty("motionPopped", false);
    Motion::popIn(this, 10);
}

void TesselDialog::hideEvent(QHideEvent* event)
{
    Motion::hideModalVeil(this);
    setProperty("motionPopped", false);
    QWidget::hideEvent(event);
}

bool TesselDialog::nativeEvent(const QByteArray& eventType, void* message, long* result)
{
    qintptr answer = 0;
    // When the helper handles the message, its answer goes back through result and Qt does no
    // further processing.
    if (WinFrame::handleNcCalcSize(message, &answer)) {
        if (result)
            *result = long(answer);
        return true;
    }
    return QWidget::nativeEvent(eventType, message, result);
}
