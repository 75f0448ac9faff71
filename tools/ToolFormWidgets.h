#pragma once

#include "tools/commands/GameVersion.h"

#include <QString>

class QAbstractButton;
class QColor;
class QComboBox;
class QLabel;
class QLineEdit;
class QTextBrowser;
class QVBoxLayout;
class QWidget;
struct ChoicePair;  // tools/commands/CommandCatalogue.h

// The one form style of the tool dialogs: muted section labels, labelled
// rows, line edits, combo boxes and colour swatches. Colours are taken from
// the theme when the widget is built; the white field background is turned
// dark by the application's dark-theme styling. Nothing here keeps state.
// GUI thread only.

// A parentless muted label, 12 px.
QLabel* sectionLabel(const QString& text);

// A parentless row: the caption (72 px wide, right-aligned, wrapped when
// longer) and the field, which takes the remaining width. The row takes the field into its layout.
QWidget* labelledRow(const QString& label, QWidget* field);

// A 32 px high line edit with a white field, a thin border and an accent
// border while focused.
QLineEdit* styledLineEdit(const QString& placeholder, QWidget* parent = nullptr);

// The matching combo style; the items are left alone.
void styleFormCombo(QComboBox* combo);

// A parentless combo of "label · value" entries, the value as user data, the
// first current. `count` is at least 1.
QComboBox* tableCombo(const ChoicePair* entries, int count);

// The target game version of a tool's output (object name "targetVersion",
// 112 px wide): the releases newest first with the launch version among them
// and current, each id as its user data.
QComboBox* targetVersionCombo(QWidget* parent);
// The syntax release of the version chosen in such a combo (a pre-release
// speaks its release's syntax); newestKnownFormsVersion when none parses.
GameVersion chosenTargetVersion(const QComboBox* combo);

// A button painted in the colour, named by it in upper case ("#2E7DE0"),
// its text white on dark colours (lightness up to 140) and dark above.
void styleSwatchButton(QAbstractButton* button, const QColor& colour);

// A vertical layout on a card (or any frame) with the given margins and
// spacing.
QVBoxLayout* cardColumn(QWidget* card, int left, int top, int right, int bottom, int spacing);

// The dark preview of the text tools: "#141414" with light text in both
// themes, links never opened; padding and font size in pixels.
QTextBrowser* darkPreview(int padding, int fontPx, QWidget* parent);
