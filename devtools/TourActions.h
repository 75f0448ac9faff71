#pragma once

#include <QElapsedTimer>
#include <QString>
#include <functional>

class MainWindow;
class QElapsedTimer;
class QObject;

// One step of a timed tour script: at atMs after the start it shows its
// caption (an empty one leaves the caption that shows) and runs its action.
// Outside the namespace: the window's harness interface names it.
struct TourStep {
    int atMs = 0;
    const char* caption = "";   // UTF-8
    std::function<void()> action;
};

namespace devmode {

// The clock every tour caption line counts from; invalid until a tour starts.
QElapsedTimer& tourClock();

// A test-only speed-up of the tour and demo offsets: MARROW_TOUR_TIME_SCALE
// in percent (1 to 100); 100 when unset or out of range.
int tourTimeScalePercent();
// A tour or demo offset in ms with that speed-up applied.
int tourScaledMs(int ms);

// The caption of the tours and picture series on the window's caption label,
// with its "[tour]" line while a tour's clock runs; an empty text does
// nothing, and MARROW_SHOT_CLEAN hides the label instead.
void showTourCaption(MainWindow& window, const QString& text);

// The tour's widget actions: each searches the root for a widget of its kind
// by object name, moves the mouse onto it and writes a "[tour]" line to
// standard error; a null root counts as a missing widget.
void tourTypeInto(QObject* root, const QString& name, const QString& text, bool pressEnter);
void tourPickItem(QObject* root, const QString& name, const QString& text);
void tourClick(QObject* root, const QString& name);
void tourSetSwitch(QObject* root, const QString& name, bool on);
void tourMoveSlider(QObject* root, const QString& name, int to);
void tourScrollTo(QObject* root, const QString& name);
// Sets a line edit's text without pointing or a line (nothing when missing).
void tourFillText(QObject* root, const QString& name, const QString& text);

} // namespace devmode
