#include "ui/ComboPopupFit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLayout>
#include <QScreen>

#include <algorithm>

void ComboPopupFit::install()
{
    if (!qApp || qApp->findChild<ComboPopupFit*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    qApp->installEventFilter(new ComboPopupFit(qApp));
}

bool ComboPopupFit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Show || !watched->inherits("QComboBoxPrivateContainer"))
        return false;
    auto* popup = static_cast<QWidget*>(watched);
    auto* combo = qobject_cast<QComboBox*>(popup->parentWidget());
    if (!combo || combo->count() == 0 || combo->count() > combo->maxVisibleItems())
        return false;
    QAbstractItemView* view = combo->view();
    const QModelIndex last = view->model()->index(combo->count() - 1, combo->modelColumn(), view->rootIndex());
    // The frame and margins around the list take part of each step, so it
    // grows until the last row fits (a few rounds at most).
    for (int round = 0; round < 4; ++round) {
        const QRect lastRow = view->visualRect(last);
        const int missing = lastRow.isValid() ? lastRow.bottom() + 1 - view->viewport()->height() : 0;
        if (missing <= 0)
            break;
        QRect box = popup->geometry();
        box.setHeight(box.height() + missing);
        if (popup->maximumHeight() < box.height())
            popup->setMaximumHeight(box.height());
        if (const QScreen* screen = popup->screen()) {
            const QRect room = screen->availableGeometry();
            if (box.bottom() > room.bottom())
                box.moveBottom(std::max(room.bottom(), room.top() + box.height() - 1));
        }
        popup->setGeometry(box);
        if (popup->layout())
            popup->layout()->activate();
    }
    return false;
}
