#pragma once

#include "ui/ToolDialog.h"

#include <QList>
#include <QString>

class QGridLayout;
class QLineEdit;
class QPushButton;
class QTextBrowser;

// The running style of one preview pass.
struct FormatStyle {
    QString colour = QStringLiteral("#FFFFFF");
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
};

struct ColorCodeRow {
    const char* code;
    const char* name;  // UTF-8
    const char* hex;
};
extern const ColorCodeRow colorCodeRows[16];

struct FormatCodeRow {
    const char* code;
    const char* name;  // UTF-8
};
extern const FormatCodeRow formatCodeRows[6];

// The opening span of a style: colour, then weight, italic, underline and
// strike-through, in that order.
QString spanOpenTag(const FormatStyle& style);
// &, < and > as entities; any other character as itself.
QString htmlEscapeChar(QChar c);
// The 37 glyphs that stand in for obfuscated characters.
const QString& obfuscationGlyphs();
// The preview HTML of a text with "§" codes; every character is escaped.
// Each visible character gets a span of its own; with joinRuns, neighbours
// of one style share a span instead, which Qt's rich text turns into the
// same document (the same fragments and formats) at a fraction of the
// parsing cost.
QString formatCodePreviewHtml(const QString& text, bool joinRuns = false);

// An editor for the game's "§" formatting codes: the text with 22 code
// buttons, a dark live preview and a copy button for the raw text. Keeps
// nothing. GUI thread only.
class FormatCodeDialog : public ToolDialog {
    Q_OBJECT
public:
    explicit FormatCodeDialog(QWidget* parent = nullptr);
    ~FormatCodeDialog() override;

    void renderPreview();
    // "§" and the code at the cursor, replacing a selection.
    void insertCode(const QString& code);
    void copyText();

    QLineEdit* input = nullptr;
    QTextBrowser* preview = nullptr;
    QString lastText;

protected:
    // Below the height the two-column code grids need (a sheet over the
    // smallest window), the grids take four and three columns.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeCodeButtons(int colourColumns);

    QGridLayout* colourGrid = nullptr;
    QGridLayout* formatGrid = nullptr;
    QList<QPushButton*> colourButtons;
    QList<QPushButton*> formatButtons;
    QLayout* codeColumn = nullptr;
    int colourColumns = 2;
    int twoColumnHeight = 0;
};
