#pragma once

#include <QHash>
#include <QMargins>
#include <QVector>
#include <QWidget>

#include <functional>

class QScrollArea;

// The content of a scroll area that shows a long column of equal-height
// rows but makes a row widget only once its place comes into view, and keeps
// it until clear(). Showing another choice of rows places the made ones and
// moves nothing else, so neither thousands of widgets nor a layout over
// them stand between a keystroke and its frame.
class LazyRowColumn : public QWidget {
    Q_OBJECT
public:
    using RowMaker = std::function<QWidget*(int key)>;

    LazyRowColumn(QScrollArea* area, int rowHeight, int spacing, const QMargins& margins);

    void setMaker(RowMaker maker) { m_maker = std::move(maker); }
    // The keys of the rows to show, top to bottom.
    void setKeys(const QVector<int>& keys);
    const QVector<int>& keys() const { return m_keys; }
    // Shown across the top while no row is to be shown.
    void setEmptyWidget(QWidget* widget);
    // Deletes every row made (later, through the event loop).
    void clear();
    // The row made for a key, or null while it has not come into view.
    QWidget* rowFor(int key) const { return m_rows.value(key); }
    // The rows in view now, top to bottom.
    QList<QWidget*> placedRows() const;
    // Top of the place of the n-th shown row, in this widget.
    int rowTop(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void letGoOfIdleRows();

    QScrollArea* m_area;
    int m_rowHeight;
    int m_spacing;
    QMargins m_margins;
    RowMaker m_maker;
    QVector<int> m_keys;
    QHash<int, QWidget*> m_rows;
    // The place() pass that last placed each made row, and the current one.
    QHash<int, quint64> m_placedAt;
    quint64 m_placing = 0;
    QVector<QWidget*> m_placed;
    QWidget* m_empty = nullptr;
};
