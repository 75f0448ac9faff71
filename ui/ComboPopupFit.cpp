/*
 * Catches the Show event of a combo box's pop-up container and sets its geometry from the measured
 * row height and the free room around the combo. fitPopup runs once inside the event and once more
 * from the event queue. Each run measures and places the pop-up in rounds until nothing changes,
 * then scrolls to the current item.
 */
#include "ui/ComboPopupFit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLayout>
#include <QScreen>

#include <algorithm>

namespace {

// Where a pop-up may lie: the combo's outermost window (a dialog's owner
// included) on its screen.
QRect popupRoom(const QComboBox* combo)
{
    const QWidget* window = combo->window();
    while (window->parentWidget())
        window = window->parentWidget()->window();
    QRect room(window->mapToGlobal(QPoint(0, 0)), window->size());
    if (const QScreen* screen = combo->screen())
        room &= screen->availableGeometry();
    return room;
}

// The pitch of the list's rows: the distance from one row's top to the next.
int rowPitch(const QAbstractItemView* view, const QComboBox* combo)
{
    const QModelIndex first = view->model()->index(0, combo->modelColumn(), view->rootIndex());
    const QModelIndex second = view->model()->index(1, combo->modelColumn(), view->rootIndex());
    const QRect a = view->visualRect(first);
    const QRect b = second.isValid() ? view->visualRect(second) : QRect();
    // Measuring from top to top counts any spacing between rows. With a single row there is no
    // second top, so the larger of its height and the size hint is used.
    if (b.isValid() && b.top() > a.top())
        return b.top() - a.top();
    return std::max(a.height(), view->sizeHintForRow(0));
}

void fitPopup(QWidget* popup, QComboBox* combo)
{
    QAbstractItemView* view = combo->view();
    const int count = combo->count();
    const int pitch = rowPitch(view, combo);
    // Without a measurable row the pop-up stays as the style placed it, and the divisions below
    // never see a zero pitch.
    if (pitch <= 0)
        return;
    const QRect room = popupRoom(combo);
    const QRect box(combo->mapToGlobal(QPoint(0, 0)), combo->size());
    const int below = room.bottom() - box.bottom();
    const int above = box.top() - room.top();
    const int wanted = std::min(count, std::max(1, combo->maxVisibleItems()));
    // The frame, padding and any scroll arrows around the rows; the arrows
    // come and go with the scroll range, so the height is settled in a few
    // rounds.
    int rows = wanted;
    bool opensAbove = false;
    for (int round = 0; round < 4; ++round) {
        const int overhead = std::max(0, popup->height() - view->viewport()->height());
        const int fitsBelow = (below - overhead) / pitch;
        const int fitsAbove = (above - overhead) / pitch;
        // Opens above only when the wanted rows do not fit below and more of them fit above. With
        // pitch 30, overhead 10 and 5 rows wanted, 100 px below hold 3 rows and 200 px above hold
        // 6, so it opens above with 5 rows and is 160 px high.
        opensAbove = fitsBelow < wanted && fitsAbove > fitsBelow;
        // At least one row is kept, even where the room is too short or negative.
        rows = std::clamp(opensAbove ? fitsAbove : fitsBelow, 1, wanted);
        QRect placed(popup->x(), 0, popup->width(), overhead + rows * pitch);
        if (opensAbove)
            placed.moveBottom(box.top() - 1);
        else
            placed.moveTop(box.bottom() + 1);
        placed.moveLeft(std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() + 1 - placed.width())));
        if (placed.bottom() > room.bottom())
            placed.moveBottom(room.bottom());
        if (placed.top() < room.top())
            placed.moveTop(room.top());
        // The height limits are widened first, because setGeometry would otherwise clamp the
        // height to them.
        if (popup->maximumHeight() < placed.height())
            popup->setMaximumHeight(placed.height());
        if (popup->minimumHeight() > placed.height())
            popup->setMinimumHeight(placed.height());
        // Compared before the geometry is set, so the loop stops early only after a round that
        // found everything already in place.
        const bool settled = popup->geometry() == placed && view->viewport()->height() == rows * pitch;
        popup->setGeometry(placed);
        // Activating the layout now lets the next round read the viewport's new height.
        if (popup->layout())
            popup->layout()->activate();
        if (settled)
            break;
    }
    const QModelIndex current = view->model()->index(std::max(0, combo->currentIndex()), combo->modelColumn(), view->rootIndex());
    view->scrollTo(current, rows < count ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
}

} // namespace

void ComboPopupFit::install()
{
    if (!qApp || qApp->findChild<ComboPopupFit*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    qApp->installEventFilter(new ComboPopupFit(qApp));
}

bool ComboPopupFit::eventFilter(QObject* watched, QEvent* event)
{
    // The container is a private class of Qt, so it is recognised by its class name.
    if (event->type() != QEvent::Show || !watched->inherits("QComboBoxPrivateContainer"))
        return false;
    auto* popup = static_cast<QWidget*>(watched);
    auto* combo = qobject_cast<QComboBox*>(popup->parentWidget());
    if (!combo || combo->count() == 0)
        return false;
    fitPopup(popup, combo);
    // The style shows or hides the list's scroll arrows right after the
    // pop-up shows; the second pass counts them.
    QMetaObject::invokeMethod(
        popup,
        [popup] {
            // The pop-up is the context of the queued call, so nothing runs if it is deleted
            // first. It may also have been hidden, or the combo emptied, by then.
            if (auto* owner = qobject_cast<QComboBox*>(popup->parentWidget()); owner && popup->isVisible() && owner->count() > 0)
                fitPopup(popup, owner);
        },
        Qt::QueuedConnection);
    return false;
}
