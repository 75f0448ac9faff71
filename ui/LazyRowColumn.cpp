#include "ui/LazyRowColumn.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {
// Rows made above and below the view, so that a wheel step finds them ready.
constexpr int kOverscanRows = 1;
// Rows kept out of view, at most: beyond that the hidden ones go, since
// every child, hidden or not, costs each paint of the column a little.
// Those placed longest ago go first, only as many as are over the bound, so
// a step down a long list lets go of about as many rows as it makes: letting
// go of them all at once when the bound was passed cost that step a frame.
constexpr int kKeptRows = 160;
// Before the view has its size, the rows of a tall window are made.
constexpr int kUnsizedViewHeight = 1200;
} // namespace

LazyRowColumn::LazyRowColumn(QScrollArea* area, int rowHeight, int spacing, const QMargins& margins)
    : QWidget(area), m_area(area), m_rowHeight(rowHeight), m_spacing(spacing), m_margins(margins)
{
    area->viewport()->installEventFilter(this);
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
    setMinimumHeight(margins.top() + margins.bottom());
}

void LazyRowColumn::setKeys(const QVector<int>& keys)
{
    m_keys = keys;
    const int n = m_keys.size();
    int height = n * m_rowHeight + std::max(0, n - 1) * m_spacing;
    if (n == 0 && m_empty)
        height = m_empty->sizeHint().height();
    setMinimumHeight(m_margins.top() + m_margins.bottom() + height);
    place();
}

void LazyRowColumn::setEmptyWidget(QWidget* widget)
{
    m_empty = widget;
    m_empty->setParent(this);
    setKeys(m_keys);
}

void LazyRowColumn::clear()
{
    for (QWidget* row : qAsConst(m_rows)) {
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    m_placedAt.clear();
    m_placed.clear();
}

QList<QWidget*> LazyRowColumn::placedRows() const
{
    QList<QWidget*> out;
    for (QWidget* row : m_placed)
        out.append(row);
    return out;
}

int LazyRowColumn::rowTop(int index) const
{
    return m_margins.top() + index * (m_rowHeight + m_spacing);
}

void LazyRowColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

bool LazyRowColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_area->viewport() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void LazyRowColumn::place()
{
    const int viewHeight = m_area->viewport()->height() > m_rowHeight ? m_area->viewport()->height() : kUnsizedViewHeight;
    // The scroll bar learns a shorter column only later; the view will end
    // at the column's end, so rows are placed for that end already.
    const int top = std::min(m_area->verticalScrollBar()->value(), std::max(0, minimumHeight() - viewHeight));
    const int step = m_rowHeight + m_spacing;
    const int first = std::max(0, (top - m_margins.top()) / step - kOverscanRows);
    const int last = std::min(int(m_keys.size()) - 1, (top + viewHeight - m_margins.top()) / step + kOverscanRows);
    ++m_placing;
    QVector<QWidget*> placed;
    const int width = this->width() - m_margins.left() - m_margins.right();
    for (int i = first; i <= last; ++i) {
        QWidget*& row = m_rows[m_keys.at(i)];
        if (!row && m_maker)
            row = m_maker(m_keys.at(i));
        if (!row) {
            m_rows.remove(m_keys.at(i));
            continue;
        }
        if (row->parentWidget() != this)
            row->setParent(this);
        row->setGeometry(m_margins.left(), rowTop(i), width, m_rowHeight);
        placed.append(row);
        m_placedAt[m_keys.at(i)] = m_placing;
    }
    // Hidden after the new ones are placed, so the view never shows a gap.
    for (QWidget* row : qAsConst(m_placed)) {
        if (!placed.contains(row))
            row->hide();
    }
    for (QWidget* row : qAsConst(placed))
        row->show();
    m_placed = placed;
    letGoOfIdleRows();
    if (m_empty) {
        m_empty->setGeometry(m_margins.left(), m_margins.top(), width, m_empty->sizeHint().height());
        m_empty->setVisible(m_keys.isEmpty());
    }
}

void LazyRowColumn::letGoOfIdleRows()
{
    const int over = m_rows.size() - kKeptRows - m_placed.size();
    if (over <= 0)
        return;
    QVector<QPair<quint64, int>> idle;   // (last placed, key) of the rows out of view
    idle.reserve(m_rows.size());
    for (auto it = m_placedAt.cbegin(); it != m_placedAt.cend(); ++it) {
        if (it.value() != m_placing)
            idle.append({it.value(), it.key()});
    }
    const int going = std::min(over, int(idle.size()));
    std::partial_sort(idle.begin(), idle.begin() + going, idle.end());
    for (int i = 0; i < going; ++i) {
        const int key = idle.at(i).second;
        m_placedAt.remove(key);
        if (QWidget* row = m_rows.take(key))
            row->deleteLater();
    }
}
