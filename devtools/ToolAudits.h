#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class MainWindow;
class QPushButton;
class QTimer;
class QWidget;

namespace devmode {

// The texts of the tool hub's nine launcher buttons.
const QStringList& toolNames();
// The window's visible buttons whose text is a tool name, each once, in
// the toolkit's child order.
QList<QPointer<QPushButton>> toolButtons(QWidget& root);
// Whether the fuzz may click a button with this text (never one that
// closes, copies, opens or picks something).
bool fuzzMayClick(const QString& text);

// MARROW_TOOL_SWEEP: on page `page`, opens each tool once every 850 ms and
// prints how long it took to build and show; then quits.
void startToolSweep(MainWindow& window, int page);
void toolSweepTick(MainWindow& window, QTimer* timer, QList<QPointer<QPushButton>>& buttons, int& index);

// MARROW_TOOL_FUZZ: on page `page`, opens each tool every 1200 ms and pokes
// its drop-downs, text fields and buttons; then quits.
void startToolFuzz(MainWindow& window, int page);
void toolFuzzTick(MainWindow& window, QTimer* timer, QList<QPointer<QPushButton>>& buttons, int& index);
// Pokes one dialog's controls within the shared budget; returns the
// number of controls used.
int fuzzDialog(QWidget* dialog);

// MARROW_CMD_TEST: opens the command generator from the More page and
// prints the command of each catalogue entry for its form's first values.
void startCommandDump(MainWindow& window);
void dumpCommandCatalogue(MainWindow& window);

// MARROW_DYE_TEST: builds, shows and repaints the dye dialog; with `pick`
// it picks three dyes and stays open, else it quits.
void runDyeTest(bool pick);
void dyeTestRepaint(QWidget* dialog, bool pick);

} // namespace devmode
