/*
 * Gives a combo box its own drop-down list, a child widget of the host's window instead of a
 * separate popup window. showPopup makes the panel once and toggles it; openPanel measures the
 * items, picks side, size and first row, then installs an application-wide event filter and starts
 * a timer, both of which closePanel takes down. Mouse, wheel and keys work on m_hoverRow and
 * m_topRow, and a choice goes back through the host's setCurrentIndex. m_popupOpen turns the
 * arrow, so each way of closing has to clear it.
 */
#include "ui/TesselComboBox.h"

#include "foundation/EnvSwitches.h"
#include "foundation/PrivateCacheDir.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

// The file is opened and closed for each line, so the lines before a crash are already on disk. An
// unset variable, a missing folder or a failed open drops the line silently.
void comboTrace(const QString& line)
{
    if (!qEnvironmentVariableIsSet(envswitch::kComboTrace))
        return;
    const QString folder = util::privateCacheDir(QStringLiteral("diagnostics"));
    if (folder.isEmpty())
        return;
    QFile file(folder + QStringLiteral("/combo_trace.log"));
    if (file.open(QIODevice::Append | QIODevice::Text)) {
        file.write(line.toUtf8());
        file.write("\n");
    }
}

// A mask is either on or off for a pixel and fits one size only, so it has to be made again after
// a resize. The radius matches the border that the panel's paintEvent draws.
void applyRoundedMask(QWidget* w)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, w->width(), w->height()), 10, 10);
    w->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

TesselComboBox::TesselComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void TesselComboBox::showPopup()
{
    comboTrace(QStringLiteral("showPopup count=%1 panel=%2").arg(count()).arg(m_panel ? "exists" : "null"));
    if (count() == 0)
        return;
    // Made on first use and then kept. QComboBox::showPopup is not called, so the built-in list
    // stays closed.
    if (!m_panel)
        m_panel = new Panel(this);
    if (m_panel->isVisible())
        m_panel->closePanel();
    else
        m_panel->openPanel();
}

void TesselComboBox::hidePopup()
{
    if (m_panel && m_panel->isVisible())
        m_panel->closePanel();
    m_popupOpen = false;
    QComboBox::hidePopup();
}

void TesselComboBox::mousePressEvent(QMouseEvent* event)
{
    comboTrace(QStringLiteral("press btn=%1 editable=%2 enabled=%3 count=%4")
                   .arg(int(event->button()))
                   .arg(isEditable() ? 1 : 0)
                   .arg(isEnabled() ? 1 : 0)
                   .arg(count()));
    // An editable box leaves the press to the base class, which has the text field to serve.
    if (event->button() == Qt::LeftButton && !isEditable()) {
        if (!isEnabled()) {
            event->ignore();
            return;
        }
        showPopup();
        event->accept();
        return;
    }
    QComboBox::mousePressEvent(event);
}

void TesselComboBox::keyPressEvent(QKeyEvent* event)
{
    // The plain Down key still goes to the base class and steps the selection without opening the
    // list.
    if (isEnabled()
        && (event->key() == Qt::Key_F4 || (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier)))) {
        showPopup();
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TesselComboBox::wheelEvent(QWheelEvent* event)
{
    // Ignored so that the wheel scrolls the page around the box instead of changing the selection.
    event->ignore();
}

void TesselComboBox::hideEvent(QHideEvent* event)
{
    QComboBox::hideEvent(event);
    if (m_panel && m_panel->isVisible())
        m_panel->closePanel();
    m_popupOpen = false;
}

void TesselComboBox::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    // A disabled box must not keep a list from which a row could still be chosen.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        if (m_panel && m_panel->isVisible())
            m_panel->closePanel();
        m_popupOpen = false;
    }
}

void TesselComboBox::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(QStringLiteral("#5A677D")), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double c = height() / 2.0;
    const double x = width() - 15;
    // The sign turns the arrow: at height 30 its tip is at y 17 and its ends at 13 while closed,
    // and the other way round while open.
    const double e = m_popupOpen ? -2 : 2;
    p.drawLine(QPointF(x - 4, c - e), QPointF(x, c + e));
    p.drawLine(QPointF(x, c + e), QPointF(x + 4, c - e));
}

// Starts without a parent; openPanel puts it into the host's window.
TesselComboBox::Panel::Panel(TesselComboBox* host)
    : QWidget(nullptr)
    , m_host(host)
{
    setObjectName(QStringLiteral("tesselComboPanel"));
    hide();
    setAttribute(Qt::WA_MouseTracking);
    // Mouse events the panel does not accept would otherwise go on to the window beneath it.
    setAttribute(Qt::WA_NoMousePropagation);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(false);
    m_watchdog = new QTimer(this);
    m_watchdog->setInterval(150);
    connect(m_watchdog, &QTimer::timeout, this, [this] { watch(); });
    m_openAnim = new QVariantAnimation(this);
    m_openAnim->setDuration(140);
    m_openAnim->setEasingCurve(QEasingCurve::OutCubic);
    m_openAnim->setStartValue(0.0);
    m_openAnim->setEndValue(1.0);
    connect(m_openAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_openT = v.toDouble();
        // The list slides down the last 5 px to its place: at m_openT 0.4 it is still 3 px above.
        // A null m_placed means that openPanel has not set a place yet.
        if (m_placed != QPoint(0, 0))
            move(m_placed.x(), m_placed.y() - int(std::lround((1 - m_openT) * 5)));
        update();
    });
}

TesselComboBox::Panel::~Panel()
{
    // The panel can outlive the application object, hence the test.
    if (qApp)
        qApp->removeEventFilter(this);
}

QPoint TesselComboBox::Panel::hostPosition() const
{
    QWidget* window = parentWidget();
    return (m_host && window) ? m_host->mapTo(window, QPoint(0, 0)) : QPoint();
}

// Does nothing without a host, items or a window. Geometry is settled first, because the tip and
// the mask depend on the final width; filter, timer and animation start once the panel is shown
// and focused.
void TesselComboBox::Panel::openPanel()
{
    if (!m_host || m_host->count() == 0)
        return;
    QWidget* window = m_host->window();
    if (!window)
        return;
    // Checked at each opening, since the host may have moved to another window in the meantime.
    if (parentWidget() != window)
        setParent(window);
    const QFont font = m_host->font();
    const QFontMetrics fm(font);
    // The chosen row is drawn bold, so every row is measured in both weights.
    QFont bold = font;
    bold.setWeight(63);
    const QFontMetrics boldMetrics(bold);
    m_rowHeight = std::max(30, std::max(fm.height(), boldMetrics.height()) + 11);
    const int count = m_host->count();
    int wanted = m_host->width();
    for (int i = 0; i < count; ++i) {
        const QString text = m_host->itemText(i);
        // The 46 covers the 36 px that textRoom takes off plus 10 to spare: a text of 100 px asks
        // for a panel of 146, where its room is 110. An icon costs 20 px of room and adds 24.
        int w = std::max(fm.horizontalAdvance(text), boldMetrics.horizontalAdvance(text)) + 46;
        if (!m_host->itemIcon(i).isNull())
            w += 24;
        wanted = std::max(wanted, w);
    }
    // Leaves 8 px free at either side of the window and caps the width at 440; longer texts are
    // elided.
    const int panelW = std::min(wanted, std::min(window->width() - 16, 440));
    const QPoint g = m_host->mapTo(window, QPoint(0, 0));
    const int below = g.y() + m_host->height() + 4;
    const int spaceBelow = window->height() - below - 8;
    const int spaceAbove = g.y() - 12;
    // Opens upward only when fewer than three rows fit below and there is more space above. With
    // 30 px rows and 70 px below, 200 px above flips the list, while 60 px above does not.
    m_above = spaceBelow < std::min(3 * m_rowHeight, spaceAbove);
    const int space = m_above ? spaceAbove : spaceBelow;
    m_visRows = std::min(count, std::clamp(space / m_rowHeight, 1, 9));
    const int index = m_host->currentIndex();
    // A selection beyond the first page is brought near the middle. With 20 items and 9 rows,
    // index 12 gives top row 8, and index 19 is held at 11 so that the last page stays full.
    m_topRow = index < m_visRows ? 0 : std::max(0, std::min(count - m_visRows, index - m_visRows / 2));
    // With nothing selected (index -1) the first row is highlighted, so Enter has a row to take.
    m_hoverRow = std::max(index, 0);
    comboTrace(QStringLiteral("openPanel n=%1 rows=%2 host=%3")
                   .arg(count)
                   .arg(m_visRows)
                   .arg(QLatin1String(window->metaObject()->className())));
    const int panelH = m_visRows * m_rowHeight + 10;
    // std::clamp is undefined when hi is below lo, which happens when the window is too small for
    // the panel; the low edge wins then.
    const auto clampInto = [](int v, int lo, int hi) { return hi < lo ? lo : std::clamp(v, lo, hi); };
    const int x = clampInto(g.x(), 8, window->width() - panelW - 8);
    const int yWanted = m_above ? g.y() - 4 - panelH : below;
    const int y = clampInto(yWanted, 8, window->height() - panelH - 8);
    setGeometry(x, y, panelW, panelH);
    updateRowTip();
    applyRoundedMask(this);
    raise();
    show();
    setFocus(Qt::PopupFocusReason);
    m_host->m_popupOpen = true;
    m_host->update();
    // watch() compares the host's place with this one and closes the list when they differ.
    m_anchor = g;
    qApp->installEventFilter(this);
    m_watchdog->start();
    // Has to be set before the animation starts, since each of its steps moves the panel relative
    // to this point.
    m_placed = QPoint(x, y);
    m_openT = 0;
    m_openAnim->stop();
    m_openAnim->start();
}

// Undoes what openPanel started and leaves the selection alone; a caller that picks a row sets the
// index first.
void TesselComboBox::Panel::closePanel()
{
    m_watchdog->stop();
    m_openAnim->stop();
    qApp->removeEventFilter(this);
    if (m_host) {
        m_host->m_popupOpen = false;
        m_host->update();
    }
    hide();
}

// Polled, because a scroll area or layout can move the host without an event that eventFilter
// handles. Moving the whole window does not matter, as the position is relative to it.
void TesselComboBox::Panel::watch()
{
    if (m_host && parentWidget() && m_host->isVisible() && hostPosition() == m_anchor)
        return;
    closePanel();
}

bool TesselComboBox::Panel::eventFilter(QObject* watched, QEvent* event)
{
    // Runs for the whole application, so it leaves early. The event types handled below all have
    // numbers under 32; the highest is Wheel with 31.
    if (!isVisible() || event->type() >= 32)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPos();
        QWidget* under = QApplication::widgetAt(global);
        if (!under && watched->isWidgetType())
            under = static_cast<QWidget*>(watched);
        // A press on the host is let through with the list open, because showPopup then closes it.
        // Closing here as well would make that same press open it again.
        if (under && (under == this || isAncestorOf(under) || under == m_host || (m_host && m_host->isAncestorOf(under))))
            return false;
        // The press is not consumed, so the widget that was clicked still gets it.
        closePanel();
        return false;
    }
    case QEvent::WindowDeactivate:
        closePanel();
        return false;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            closePanel();
            // Consumed, so that Escape closes just the list and not a dialog around it.
            return true;
        }
        return false;
    case QEvent::Move:
    case QEvent::Resize:
        if (watched == parentWidget())
            m_anchor = hostPosition();
        return false;
    case QEvent::Wheel:
        if (watched == this)
            return false;
        {
            auto* wheel = static_cast<QWheelEvent*>(event);
            if (rect().contains(mapFromGlobal(wheel->globalPosition().toPoint()))) {
                // A wheel event caught on its way to another object but lying over the panel
                // scrolls the list. It is consumed, or the same turn could arrive a second time
                // through wheelEvent.
                panelWheel(wheel);
                return true;
            }
        }
        // A wheel turn elsewhere closes the list and goes on to its target.
        closePanel();
        return false;
    default:
        return false;
    }
}

int TesselComboBox::Panel::itemAt(const QPoint& pos) const
{
    // Tested before the division, which rounds toward zero: y = 2 would give -3 / 30 = 0 and hit
    // the first row instead of the padding.
    if (!rect().contains(pos) || !m_host || pos.y() - 5 < 0)
        return -1;
    // With 30 px rows and top row 4, y = 70 gives row 2 and so item 6.
    const int row = (pos.y() - 5) / m_rowHeight;
    if (row >= m_visRows)
        return -1;
    const int item = m_topRow + row;
    return item < m_host->count() ? item : -1;
}

// Shared by paintEvent and updateRowTip, so the tool tip appears for just those texts that are
// cut. A panel 200 wide leaves 164 px, or 144 beside an icon; the offsets must match the ones in
// paintEvent.
int TesselComboBox::Panel::textRoom(int item) const
{
    const double rowX = 5.5;
    const double textX = rowX + (m_host && !m_host->itemIcon(item).isNull() ? 35 : 15);
    return int(rowX + (width() - 11) - textX - 10);
}

// Needs a host. The weight must stay the one paintEvent uses for the current row, or the tip
// measures the wrong text width.
QFont TesselComboBox::Panel::rowFont(int item) const
{
    QFont f = m_host->font();
    if (item == m_host->currentIndex())
        f.setWeight(63);
    return f;
}

void TesselComboBox::Panel::updateRowTip()
{
    QString tip;
    if (m_host && m_hoverRow >= 0 && m_hoverRow < m_host->count()) {
        const QString text = m_host->itemText(m_hoverRow);
        if (QFontMetrics(rowFont(m_hoverRow)).horizontalAdvance(text) > textRoom(m_hoverRow))
            tip = text;
    }
    if (tip != toolTip())
        setToolTip(tip);
}

void TesselComboBox::Panel::mouseMoveEvent(QMouseEvent* event)
{
    const int row = itemAt(event->pos());
    if (row != m_hoverRow) {
        m_hoverRow = row;
        updateRowTip();
        update();
    }
}

void TesselComboBox::Panel::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void TesselComboBox::Panel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const int item = itemAt(event->pos());
        if (item >= 0 && m_host)
            m_host->setCurrentIndex(item);
        // Letting go on the padding or outside the rows closes the list without a choice.
        // setCurrentIndex reports a change through currentIndexChanged, not through activated().
        closePanel();
    }
    event->accept();
}

void TesselComboBox::Panel::panelWheel(QWheelEvent* event)
{
    const int count = m_host ? m_host->count() : 0;
    const int maxTop = std::max(0, count - m_visRows);
    comboTrace(QStringLiteral("panelWheel total=%1 visRows=%2 maxTop=%3 top=%4 angle=%5")
                   .arg(count)
                   .arg(m_visRows)
                   .arg(maxTop)
                   .arg(m_topRow)
                   .arg(event->angleDelta().y()));
    event->accept();
    if (count <= m_visRows)
        return;
    const int pixels = event->pixelDelta().y();
    const int angle = event->angleDelta().y();
    int step = 1;
    if (pixels != 0) {
        // Touchpads report pixels, which become whole rows: 75 px at 30 px a row is 2, and a
        // smaller movement still counts as 1.
        step = std::max(1, std::abs(pixels) / std::max(m_rowHeight, 1));
        if (angle > 0 || pixels > 0)
            step = -step;
    } else if (angle != 0) {
        // A usual wheel notch of 120 scrolls 3 rows; turns under 80 scroll one.
        step = std::abs(angle) < 80 ? 1 : std::abs(angle) / 40;
        if (angle > 0)
            step = -step;
    }
    m_topRow = std::clamp(m_topRow + step, 0, maxTop);
    if (m_hoverRow == -1)
        m_hoverRow = m_topRow;
    else
        m_hoverRow = std::clamp(m_hoverRow, m_topRow, m_topRow + m_visRows - 1);
    updateRowTip();
    update();
}

void TesselComboBox::Panel::wheelEvent(QWheelEvent* event)
{
    panelWheel(event);
}

void TesselComboBox::Panel::keyPressEvent(QKeyEvent* event)
{
    const int count = m_host ? m_host->count() : 0;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_host && m_hoverRow >= 0 && m_hoverRow < count)
            m_host->setCurrentIndex(m_hoverRow);
        closePanel();
        return;
    case Qt::Key_Escape:
        closePanel();
        return;
    case Qt::Key_Home:
        m_topRow = 0;
        m_hoverRow = 0;
        update();
        return;
    case Qt::Key_End:
        m_hoverRow = count - 1;
        m_topRow = std::max(0, count - m_visRows);
        update();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (event->key() == Qt::Key_Up) {
            int h = std::max(m_hoverRow, 0);
            if (h > count)
                h = count - 1;
            m_hoverRow = std::max(0, h - 1);
        } else {
            m_hoverRow = std::max(0, std::min(count - 1, std::max(m_hoverRow, 0) + 1));
        }
        // Scrolls just far enough to show the highlighted row: with 9 rows from top row 0, Down
        // from row 8 goes to row 9 and top row 1.
        if (m_hoverRow < m_topRow)
            m_topRow = m_hoverRow;
        else if (m_hoverRow >= m_topRow + m_visRows)
            m_topRow = m_hoverRow - m_visRows + 1;
        m_topRow = std::clamp(m_topRow, 0, std::max(0, count - m_visRows));
        update();
        return;
    }
    default:
        QWidget::keyPressEvent(event);
    }
}

void TesselComboBox::Panel::leaveEvent(QEvent* event)
{
    // With the highlight cleared, Enter closes the list without a choice.
    if (m_hoverRow != -1) {
        m_hoverRow = -1;
        updateRowTip();
        update();
    }
    QWidget::leaveEvent(event);
}

void TesselComboBox::Panel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyRoundedMask(this);
}

void TesselComboBox::Panel::paintEvent(QPaintEvent*)
{
    if (!m_host)
        return;
    QPainter p(this);
    p.setOpacity(m_openT);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const double w = width();
    const double h = height();
    // The light list as designed; the dark list keeps its layout with the
    // card surface, so unselected rows stay readable.
    const QColor surface = themeColor(ThemeRole::CardBackground);
    p.fillRect(rect(), surface);
    p.setPen(QPen(themePick("#2C3546", "#C9D5E8"), 1));
    p.setBrush(surface);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 10, 10);
    // Keeps rows, icons and the scroll thumb from painting over the border.
    p.setClipRect(QRectF(1.5, 1.5, w - 3, h - 3));

    const QFont normal = m_host->font();
    QFont bold = normal;
    bold.setWeight(63);
    const int count = m_host->count();
    const int current = m_host->currentIndex();
    for (int i = 0; i < m_visRows; ++i) {
        const int t = m_topRow + i;
        // The host can lose items while the list is open, so the row count from openPanel may be
        // too high by now.
        if (t >= count)
            break;
        const QRectF row(5.5, 5.5 + i * m_rowHeight, w - 11, m_rowHeight);
        const double centre = row.center().y();
        p.setPen(Qt::NoPen);
        if (t == m_hoverRow) {
            p.setBrush(t == current ? themePick("#243250", "#E3ECFD") : themeColor(ThemeRole::HoverFill));
            p.drawRoundedRect(row, 7, 7);
        }
        if (t == current) {
            p.setBrush(themeColor(ThemeRole::Link));
            p.drawRoundedRect(QRectF(row.x() + 3, centre - 7, 3, 14), 1.5, 1.5);
        }
        double textX = row.x() + 15;
        const QIcon icon = m_host->itemIcon(t);
        if (!icon.isNull()) {
            icon.paint(&p, QRect(int(row.x() + 11), int(centre - 8), 16, 16), Qt::AlignCenter, QIcon::Normal,
                       QIcon::Off);
            textX = row.x() + 35;
        }
        const QFont& f = t == current ? bold : normal;
        p.setFont(f);
        p.setPen(t == current ? themePick("#7EA8FF", "#1558B0") : textLevelColor());
        const int avail = textRoom(t);
        const QString text = QFontMetrics(f).elidedText(m_host->itemText(t), Qt::ElideRight, avail);
        p.drawText(QRectF(textX, row.y(), avail, m_rowHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    // The condition also keeps the division below from dividing by zero. With 20 items, 9 rows and
    // h = 280 the thumb is about 121 high, and at top row 8 of 11 it starts near y = 113. It is
    // kept at 18 or more so that long lists still show it.
    if (count > m_visRows) {
        const double thumbH = std::max(18.0, m_visRows * (h - 11) / count);
        const double y = 5.5 + (h - 11 - thumbH) * m_topRow / (count - m_visRows);
        p.setPen(Qt::NoPen);
        p.setBrush(themeDark ? QColor(255, 255, 255, 60) : QColor(0, 0, 0, 45));
        p.drawRoundedRect(QRectF(w - 4.5, y, 2.5, thumbH), 1.25, 1.25);
    }
}
