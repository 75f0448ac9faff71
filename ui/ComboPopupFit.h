#pragma once

#include <QObject>

// Application-wide filter that lets a plain combo box's pop-up show all the
// rows it should: with the style sheet's taller rows Qt sized the list for
// its own row height, so a pop-up of five presets showed three and a half.
// When the list holds no more than the combo's visible-item count, the
// pop-up grows to the last row (kept on the screen); longer lists keep their
// scroll bar. It never consumes an event.
class ComboPopupFit : public QObject {
    Q_OBJECT
public:
    // Creates the filter on the application object; a second call does nothing.
    static void install();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
