#pragma once

#include <QObject>
#include <QPointer>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QVariantAnimation;

// An item delegate that fades the hover and selection backgrounds of rows
// instead of letting the style switch them.
class RowFadeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RowFadeDelegate(QAbstractItemView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    int hoverRow() const { return m_hoverRow; }
    int previousHoverRow() const { return m_prevHoverRow; }
    double hoverFade() const { return m_hoverFade; }
    double selectionFade() const { return m_selectionFade; }
    int currentRow() const { return m_currentRow; }
    void currentChanged(int row);

private:
    void hoverTo(int row);

    QAbstractItemView* view() const { return m_alive ? m_view : nullptr; }

    // The view's own pointer is read only while it lives; the viewport is
    // kept as a plain widget, because it still sends events while the view
    // is being taken apart.
    QAbstractItemView* m_view;
    QPointer<QObject> m_alive;
    QPointer<QWidget> m_viewport;
    mutable int m_currentRow = -2;
    mutable double m_selectionFade = 0;
    QVariantAnimation* m_selectionAnim;
    QVariantAnimation* m_hoverAnim;
    int m_hoverRow = -1;
    int m_prevHoverRow = -1;
    double m_hoverFade = 1.0;
};

// Gives every item view (except icon-mode lists) a RowFadeDelegate on its
// first show.
class RowFadeInstaller : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
