#pragma once

#include <QObject>

// Application-wide filter that places a plain combo box's pop-up the way the
// launcher's own lists are placed. The style shows a plain list as a menu of
// all its items, as tall as the screen and past the window, and sized it for
// its own row height while the style sheet's rows are taller, so a pop-up of
// five presets showed three and a half. Once the pop-up shows, it holds the
// combo's visible-item count of whole rows (fewer where the room is
// shorter, the rest scrolled to), right below the combo box or above it
// when there is more room there, inside the combo's outermost window and the
// screen, with the current item in view. It never consumes an event.
class ComboPopupFit : public QObject {
    Q_OBJECT
public:
    // Creates the filter on the application object; a second call does nothing.
    static void install();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
