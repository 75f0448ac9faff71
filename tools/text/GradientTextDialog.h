#pragma once

#include "ui/ToolDialog.h"

#include <QColor>
#include <QString>
#include <QVector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class TesselButton;

// The gradient of a text, by Unicode code point: each one's colour from
// start to end, per character or per word (a word ends at white space and
// at ! , . ? and their full-width forms), and the game's "§x§R§R§G§G§B§B"
// code of the coloured text, which only Bukkit-family servers read, and the
// text component the vanilla game reads (hex colours from 1.16): JSON, or
// SNBT as commands take it from 1.21.5. Runs of one colour share a part.
QVector<uint> gradientCodePoints(const QString& text);
QVector<QColor> gradientColours(const QVector<uint>& codePoints, const QColor& start, const QColor& end, bool wordMode);
QString gradientCode(const QString& text, const QColor& start, const QColor& end, bool wordMode);
QString gradientComponent(const QString& text, const QColor& start, const QColor& end, bool wordMode, bool snbt);

// Colours a line of text with a two-colour gradient and gives it as the
// vanilla text component of the chosen game version (the launch version at
// first) or as the section-sign hex code of Bukkit-family servers, with a
// dark preview and a copy button. Keeps nothing. GUI thread only.
class GradientTextDialog : public ToolDialog {
    Q_OBJECT
public:
    explicit GradientTextDialog(QWidget* parent = nullptr);
    ~GradientTextDialog() override;

    void regenerate();
    // The colour of code point `index` of the current text.
    QColor colorAt(int index) const;
    void pickColor(bool start);
    // The code of the chosen form, as the copy button gives it; the box shows
    // it with marks where it may wrap.
    const QString& code() const { return m_code; }

    QLineEdit* textEdit = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* endButton = nullptr;
    TesselButton* charModeButton = nullptr;
    TesselButton* wordModeButton = nullptr;
    QTextBrowser* previewView = nullptr;
    QLabel* codeLabel = nullptr;
    TesselButton* componentFormButton = nullptr; // "原版文本组件"
    TesselButton* sectionFormButton = nullptr;   // "§x 代码"
    QComboBox* versionCombo = nullptr;           // target game version
    QLabel* hintLabel = nullptr;                 // where the output works
    QColor startColor = QColor(46, 125, 224);
    QColor endColor = QColor(155, 92, 240);
    bool wordMode = false;
    bool sectionCode = false; // the §x form instead of the text component

private:
    void showCode(const QString& code);

    QString m_code;
};
