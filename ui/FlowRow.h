#pragma once

#include <QLayout>
#include <QList>

// A row of controls that breaks onto further lines when the width runs out,
// so that a narrow window never lays controls over each other. Items keep
// their preferred widths (an item wider than the whole row gets the row's
// width); each line is as high as its tallest item, with the items centred
// in it. Trailing items sit at the right end of the line they land on, the
// others start at the left.
class FlowRow : public QLayout {
public:
    explicit FlowRow(QWidget* parent = nullptr, int spacing = 8, int lineSpacing = 8);
    ~FlowRow() override;

    // The widget or sub-layout, placed from the left.
    void addLeading(QWidget* widget);
    void addLeading(QLayout* layout);
    // The widget or sub-layout, placed at the right end of its line.
    void addTrailing(QWidget* widget);
    void addTrailing(QLayout* layout);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        bool trailing;
    };
    int arrange(const QRect& rect, bool apply) const;

    QList<Entry> m_entries;
    int m_lineSpacing;
};
