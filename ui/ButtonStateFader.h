#pragma once

#include <QObject>

// Application-wide filter that gives every plain QPushButton (not a
// TesselButton) a fading state layer: an accent hover tint, a press inset and
// a light veil while disabled. It never consumes an event.
class ButtonStateFader : public QObject {
    Q_OBJECT
public:
    // Creates the fader on the application object; a second call does nothing.
    static void install();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
