/*
 * A layout that fills lines from left to right and wraps when the next item does not fit, with
 * leading items at the left of their line and trailing ones at the right. The add methods append
 * to one list of entries, whose order decides the line breaks. Both heightForWidth and setGeometry
 * go through arrange(), so the height asked for and the placement follow the same rules.
 */
#include "ui/FlowRow.h"

#include <QWidget>

#include <algorithm>

FlowRow::FlowRow(QWidget* parent, int spacing, int lineSpacing)
    : QLayout(parent)
    , m_lineSpacing(lineSpacing)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

FlowRow::~FlowRow()
{
    // takeAt(0) returns null once the list is empty, which ends the loop. Deleting a widget's item
    // leaves the widget itself to its parent.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowRow::addLeading(QWidget* widget)
{
    // QLayout::addWidget wraps the widget in an item and hands it to addItem(), which records it
    // as leading.
    addWidget(widget);
}

void FlowRow::addLeading(QLayout* layout)
{
    addChildLayout(layout);
    m_entries.append({layout, false});
    invalidate();
}

void FlowRow::addTrailing(QWidget* widget)
{
    addChildWidget(widget);
    // The item is made here rather than through addWidget(), because addItem() would record it as
    // leading.
    m_entries.append({new QWidgetItem(widget), true});
    invalidate();
}

void FlowRow::addTrailing(QLayout* layout)
{
    addChildLayout(layout);
    m_entries.append({layout, true});
    invalidate();
}

void FlowRow::addItem(QLayoutItem* item)
{
    m_entries.append({item, false});
}

int FlowRow::count() const
{
    return m_entries.size();
}

QLayoutItem* FlowRow::itemAt(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).item : nullptr;
}

QLayoutItem* FlowRow::takeAt(int index)
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    return m_entries.takeAt(index).item;
}

Qt::Orientations FlowRow::expandingDirections() const
{
    return {};
}

bool FlowRow::hasHeightForWidth() const
{
    return true;
}

int FlowRow::heightForWidth(int width) const
{
    // The zero height does no harm: arrange() breaks lines by width alone and returns a height
    // measured from the top.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowRow::minimumSize() const
{
    // As narrow as the widest item; the height of one line at that width is
    // settled by heightForWidth.
    QSize size;
    for (const Entry& e : m_entries)
        if (!e.item->isEmpty())
            size = size.expandedTo(e.item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowRow::sizeHint() const
{
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const Entry& e : m_entries) {
        if (e.item->isEmpty())
            continue;
        const QSize hint = e.item->sizeHint();
        // The preferred width is that of all shown items on one line; spacing is added from the
        // second item on.
        width += hint.width() + (shown++ > 0 ? spacing() : 0);
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowRow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Lays the items into lines within `rect` (placing them when `apply`) and
// returns the height the lines take.
int FlowRow::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // Kept at 1 or more, so a rectangle narrower than the margins still yields a usable width.
    const int width = std::max(1, area.width());
    struct Placed {
        QLayoutItem* item;
        bool trailing;
        int width;
        int height;
    };
    QList<QList<Placed>> lines;
    QList<Placed> line;
    int used = 0;
    for (const Entry& e : m_entries) {
        if (e.item->isEmpty())
            continue;
        // The item gets its preferred width, but no less than its minimum and no more than the
        // line. On a 300 px line, hint 400 with minimum 120 gives 300, and hint 80 with minimum
        // 120 gives 120.
        const int w = std::max(std::min(e.item->sizeHint().width(), width), std::min(e.item->minimumSize().width(), width));
        const int h = e.item->hasHeightForWidth() ? e.item->heightForWidth(w) : e.item->sizeHint().height();
        const int needed = line.isEmpty() ? w : used + spacing() + w;
        // The first item of a line is accepted without this test, so no empty line arises. With
        // width 300 and spacing 8, items of 120, 100 and 90 need 120, 228 and 326, so the third
        // starts a new line.
        if (!line.isEmpty() && needed > width) {
            lines.append(line);
            line.clear();
            used = 0;
        }
        used = line.isEmpty() ? w : used + spacing() + w;
        line.append({e.item, e.trailing, w, h});
    }
    if (!line.isEmpty())
        lines.append(line);

    int y = area.top();
    for (int i = 0; i < lines.size(); ++i) {
        const QList<Placed>& placed = lines.at(i);
        int lineHeight = 0;
        int trailingWidth = 0;
        for (const Placed& p : placed) {
            lineHeight = std::max(lineHeight, p.height);
            if (p.trailing)
                trailingWidth += p.width + spacing();
        }
        if (apply) {
            int left = area.left();
            // The sum holds one spacing too many, which is taken off here. Trailing items of 60
            // and 40 with spacing 8 sum to 116, so on a 300 px line starting at 0 they begin at
            // 192 and 260 and end at 300.
            int right = area.left() + width - std::max(0, trailingWidth - spacing());
            for (const Placed& p : placed) {
                // Each group advances its own position, so trailing items keep the order in which
                // they were added.
                int& x = p.trailing ? right : left;
                p.item->setGeometry(QRect(x, y + (lineHeight - p.height) / 2, p.width, p.height));
                x += p.width + spacing();
            }
        }
        // The line gap goes between lines only, not after the last one.
        y += lineHeight + (i + 1 < lines.size() ? m_lineSpacing : 0);
    }
    const QMargins m = contentsMargins();
    return y - area.top() + m.top() + m.bottom();
}
