#pragma once

#include <QLabel>
#include <QPair>
#include <QWidget>

// The toasts a window shows, oldest first, with their kinds (ToastKind).
struct ShownToast {
    QString text;
    int kind = -1;
};

inline QList<ShownToast> shownToasts(QWidget* window)
{
    QList<ShownToast> out;
    for (QLabel* label : window->findChildren<QLabel*>(QStringLiteral("toastText"))) {
        const QWidget* card = label->parentWidget();
        out.append({label->property("toastPlain").toString(), card ? card->property("toastKind").toInt() : -1});
    }
    return out;
}

// The newest toast, or one with kind -1 when none shows.
inline ShownToast lastToast(QWidget* window)
{
    const QList<ShownToast> all = shownToasts(window);
    return all.isEmpty() ? ShownToast() : all.last();
}
