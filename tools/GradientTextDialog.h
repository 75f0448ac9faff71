#pragma once

#include "ui/ToolDialog.h"

#include <QColor>
#include <QString>
#include <QVector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class TesselButton;

// The gradient of a text, by Unicode code point: each one's colour from
// start to end, per character or per word (a word ends at white space and
// at ! , . ? and their full-width forms), and the game's "§x§R§R§G§G§B§B"
// code of the coloured text.
QVector<uint> gradientCodePoints(const QString& text);
QVector<QColor> gradientColours(const QVector<uint>& codePoints, const QColor& start, const QColor& end, bool wordMode);
QString gradientCode(const QString& text, const QColor& start, const QColor& end, bool wordMode);

// Colours a line of text with a two-colour gradient and gives its
// section-sign hex code (game 1.16+), with a dark preview and a copy
// button. Keeps nothing. GUI thread only.
class GradientTextDialog : public ToolDialog {
    Q_OBJECT
public:
    explicit GradientTextDialog(QWidget* parent = nullptr);
    ~GradientTextDialog() override;

    void regenerate();
    // The colour of code point `index` of the current text.
    QColor colorAt(int index) const;
    void pickColor(bool start);

    QLineEdit* textEdit = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* endButton = nullptr;
    TesselButton* charModeButton = nullptr;
    TesselButton* wordModeButton = nullptr;
    QTextBrowser* previewView = nullptr;
    QLabel* codeLabel = nullptr;
    QColor startColor = QColor(46, 125, 224);
    QColor endColor = QColor(155, 92, 240);
    bool wordMode = false;
};
