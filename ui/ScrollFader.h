#pragma once

#include <QObject>

// Keeps scroll bars at 60 % opacity and fades them to full opacity under
// the mouse.
class ScrollFader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Turns wheel steps over scroll areas into short animations of the
// vertical scroll bar.
class SmoothScrollFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
