/*
 * Paints row backgrounds whose strength comes from two running animations, one for selection and
 * one for hover. An application-wide filter attaches a delegate to a view when it is shown; the
 * delegate then watches the viewport's mouse events and the selection model's current row. Both
 * sources restart an animation, whose ticks store a fade between 0 and 1 and repaint the viewport,
 * and paint() turns the fade into an alpha value.
 */
#include "ui/RowFadeDelegate.h"

#include "ui/Motion.h"
#include "ui/Theme.h"

#include <QVariant>
#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QTableView>
#include <QVariantAnimation>

RowFadeDelegate::RowFadeDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
    , m_alive(view)
    , m_viewport(view->viewport())
{
    const auto repaint = [this] {
        if (m_viewport)
            m_viewport->update();
    };
    m_selectionAnim = new QVariantAnimation(this);
    m_selectionAnim->setDuration(190);
    m_selectionAnim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_selectionAnim, &QVariantAnimation::valueChanged, this, [this, repaint](const QVariant& v) {
        m_selectionFade = v.toDouble();
        repaint();
    });
    m_hoverAnim = new QVariantAnimation(this);
    m_hoverAnim->setDuration(140);
    m_hoverAnim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_hoverAnim, &QVariantAnimation::valueChanged, this, [this, repaint](const QVariant& v) {
        m_hoverFade = v.toDouble();
        repaint();
    });
}

void RowFadeDelegate::currentChanged(int row)
{
    m_currentRow = row;
    m_selectionAnim->stop();
    // Reset before the start, so that a paint in between does not show the new selection at full
    // strength.
    m_selectionFade = 0;
    m_selectionAnim->setStartValue(0.0);
    m_selectionAnim->setEndValue(1.0);
    m_selectionAnim->start();
}

void RowFadeDelegate::hoverTo(int row)
{
    // One earlier row is remembered, so moving from row 2 to 3 to 4 quickly drops row 2 at once
    // while row 3 fades out.
    m_prevHoverRow = m_hoverRow;
    m_hoverRow = row;
    m_hoverAnim->stop();
    m_hoverFade = 0;
    m_hoverAnim->setStartValue(0.0);
    m_hoverAnim->setEndValue(1.0);
    m_hoverAnim->start();
    if (m_viewport)
        m_viewport->update();
}

bool RowFadeDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (m_viewport && watched == m_viewport.data()) {
        if (event->type() == QEvent::MouseMove && view()) {
            const QPoint pos = static_cast<QMouseEvent*>(event)->localPos().toPoint();
            const QModelIndex index = view()->indexAt(pos);
            // -1 stands for no row, as over the empty space below the last item. It matches no
            // index in paint(), so hoverTo(-1) just fades the old row out.
            const int row = index.isValid() ? index.row() : -1;
            if (row != m_hoverRow)
                hoverTo(row);
        } else if (event->type() == QEvent::Leave && m_hoverRow != -1) {
            hoverTo(-1);
        }
    }
    // The base class must still see the event: views also install their delegate as the filter of
    // open editors, and it handles their commit and cancel keys.
    return QStyledItemDelegate::eventFilter(watched, event);
}

void RowFadeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // -2 means that no current-row change has been reported yet. The row is then taken from the
    // view at full strength, so a selection made before the delegate was attached appears without
    // a fade.
    if (m_currentRow == -2) {
        m_currentRow = (view() && view()->currentIndex().isValid()) ? view()->currentIndex().row() : -1;
        m_selectionFade = 1;
    }
    QStyleOptionViewItem copy(option);
    // Without the selected flag the style does not draw its own highlight over the fading one.
    copy.state &= ~QStyle::State_Selected;
    const bool selected = option.state & QStyle::State_Selected;
    auto* table = qobject_cast<QTableView*>(view());
    // A table calls paint() for each cell, so column 0 draws the background for the whole row and
    // the other cells add just their content.
    if (!table || index.column() == 0) {
        QColor colour;
        if (selected) {
            if (m_selectionFade > 0.01) {
                colour = tonalFill();
                colour.setAlpha(int(m_selectionFade * 255));
            }
        } else {
            // The old and new hover rows cross-fade with strengths that add up to 1. At a hover
            // fade of 0.25 the new row gets alpha int(0.25 * 18) = 4 and the old one int(0.75 *
            // 18) = 13.
            double f = -1;
            if (index.row() == m_hoverRow)
                f = m_hoverFade;
            else if (index.row() == m_prevHoverRow)
                f = 1 - m_hoverFade;
            if (f > 0.01) {
                colour = accentRef();
                colour.setAlpha(int(f * 18));
            }
        }
        if (colour.isValid()) {
            QRect r = option.rect;
            if (table) {
                const QRect first = table->visualRect(index.sibling(index.row(), 0));
                // With a 400 pixel viewport and column 0 at x = 0, the right edge is 397 and the
                // width 398; the insets below then give a shape from x = 1 that is 394 wide.
                r = QRect(QPoint(first.left(), first.top()), QPoint(table->viewport()->width() - 3, first.bottom()));
            }
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->setPen(Qt::NoPen);
            painter->setBrush(colour);
            painter->drawRoundedRect(QRectF(r.x() + 1, r.y() + 2, r.width() - 4, r.height() - 4), 10, 10);
            painter->restore();
        }
    }
    QStyledItemDelegate::paint(painter, copy, index);
}

bool RowFadeInstaller::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto* view = qobject_cast<QAbstractItemView*>(watched);
    // A view can be shown many times; the property keeps it from getting a second delegate.
    if (!view || view->property("rowFade").toBool())
        return false;
    // Icon-mode lists leave before the mark is set, so they are looked at again on their next
    // show.
    if (auto* list = qobject_cast<QListView*>(view); list && list->viewMode() == QListView::IconMode)
        return false;
    view->setProperty("rowFade", true);
    auto* delegate = new RowFadeDelegate(view);
    if (QItemSelectionModel* selection = view->selectionModel()) {
        connect(selection, &QItemSelectionModel::currentChanged, delegate,
                [delegate](const QModelIndex& current) { delegate->currentChanged(current.isValid() ? current.row() : -1); });
    }
    // Without tracking, the viewport gets mouse moves only while a button is held, and hover would
    // not follow the pointer.
    view->viewport()->setAttribute(Qt::WA_MouseTracking);
    view->viewport()->installEventFilter(delegate);
    // The view does not take ownership of a delegate set here; this one is freed as the view's
    // child.
    view->setItemDelegate(delegate);
    return false;
}

namespace Motion {

void installRowFades()
{
    static bool installed = false;
    // Without an application object nothing is marked as installed, so a later call can still
    // succeed.
    if (installed || !qApp)
        return;
    installed = true;
    qApp->installEventFilter(new RowFadeInstaller(qApp));
}

} // namespace Motion
