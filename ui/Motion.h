#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

#include <functional>

class QStackedWidget;
class QWidget;

// Short animations for existing widgets, kept on the widgets themselves
// (dynamic properties and child overlays), and the application-wide filters
// that give every widget its animated states. GUI thread only.
namespace Motion {

// Places a dialog on show: centred over its host window with the host's
// veil faded in, or, when it nearly fills the host, laid over the page area
// as a sheet ("sheetMode" true). hideModalVeil undoes it on hide.
void showModalVeil(QWidget* dialog);
void hideModalVeil(QWidget* dialog);
// Veils that are counted and visible.
int veilCount();

// Fades a top-level window in; a non-zero rise lets it rise into place
// with a small overshoot. Runs once until "motionPopped" is cleared.
void popIn(QWidget* w, int rise);

// Equips a stacked widget once so that every later page change cross-fades;
// bg is the overlay's background (invalid: the window background).
void stackFade(QStackedWidget* stack, const QColor& bg = QColor());

// Sets w's whole style sheet to "prop:colour;extraCss", animating the colour
// from its current value to `to`.
void tint(QWidget* w, const QColor& to, const QString& extraCss = QString(),
          const QString& prop = QStringLiteral("color"));

// Runs change and cross-fades w's content from before to after.
void contentSwap(QWidget* w, const std::function<void()>& change, const QColor& bg = QColor(), int ms = 240);

// Covers the window with its background colour and fades that away.
void entryVeil(QWidget* window, int ms, int inset = -1);
// Shows the snapshot over the window, lets it sink and fade, then calls done.
void exitVeil(QWidget* window, const QPixmap& snapshot, int ms, std::function<void()> done, int inset = -1);
void exitVeil(QWidget* window, int ms, std::function<void()> done, int inset = -1);

// w's children rendered into a transparent pixmap of w's size; null below 8 px.
QPixmap snapshotWidget(QWidget* w);

// The application-wide filters; each installs once per process.
void installStateFades();
void installFocusRings();
void installRowFades();
void installScrollFades();
void installSmoothScroll();

} // namespace Motion
