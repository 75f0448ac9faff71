/*
 * Colours a text along a straight RGB line between two colours and writes it as Minecraft
 * formatting codes. The text is split into code points, gradientColours returns one colour per
 * point, and both the code string and the preview pair the two lists by index. The dialog's state
 * is the two colours, the mode flag and the text field; a change to one of them ends in
 * regenerate, which rebuilds the swatches, code and preview from scratch.
 */
#include "tools/GradientTextDialog.h"

#include "tools/ToolFormWidgets.h"
#include "ui/Card.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// Characters outside this list, such as '-' or ';', count as part of a word, so "well-known" is
// one word in word mode.
bool isSeparator(uint c)
{
    switch (c) {
    case '\t': case '\n': case ' ': case '!': case ',': case '.': case '?':
    case 0x3000: case 0x3002: case 0xFF01: case 0xFF0C: case 0xFF1F:
        return true;
    default:
        return false;
    }
}

QString codePointText(uint c)
{
    return QString::fromUcs4(&c, 1);
}

} // namespace

// Code points rather than UTF-16 units, so an emoji stored as a surrogate pair takes one gradient
// step and is never cut in two by the codes around it.
QVector<uint> gradientCodePoints(const QString& text)
{
    return text.toUcs4();
}

// First gives each point a fraction t from 0 (start) to 1 (end), then mixes the channels by it. In
// character mode three points get 0, 0.5 and 1.
QVector<QColor> gradientColours(const QVector<uint>& points, const QColor& start, const QColor& end, bool wordMode)
{
    const int n = points.size();
    QVector<double> t(n, 0.0);
    if (wordMode) {
        // j counts the words begun so far, and all letters of a word share its number. "Hi my dog"
        // gives positions 0 0 0 1 1 1 2 2 2, so with three words the fractions are 0, 0.5 and 1.
        QVector<int> position(n, 0);
        int j = 0;
        bool inWord = false;
        for (int i = 0; i < n; ++i) {
            if (isSeparator(points.at(i))) {
                // A separator takes the colour of the word before it; the max keeps leading
                // separators at 0, where no word has begun.
                position[i] = std::max(j - 1, 0);
                inWord = false;
            } else if (inWord) {
                position[i] = j - 1;
            } else {
                position[i] = j++;
                inWord = true;
            }
        }
        // Text made only of separators counts as one word, and a single word stays at the start
        // colour, which avoids dividing by zero below.
        const int words = j == 0 ? 1 : j;
        for (int i = 0; i < n; ++i)
            t[i] = words >= 2 ? double(position.at(i)) / (words - 1) : 0.0;
    } else {
        for (int i = 0; i < n; ++i)
            t[i] = n >= 2 ? double(i) / (n - 1) : 0.0;
    }
    QVector<QColor> colours;
    colours.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double f = t.at(i);
        // Signed differences let a channel fall as well as rise. From 0 to 255 at 0.5 gives 127.5,
        // rounded to 128. The alpha of the inputs is dropped.
        colours.append(QColor(qRound(start.red() + (end.red() - start.red()) * f),
                              qRound(start.green() + (end.green() - start.green()) * f),
                              qRound(start.blue() + (end.blue() - start.blue()) * f), 255));
    }
    return colours;
}

// Every point gets its own full colour code, separators included: "A" in #FF8000 becomes
// §x§F§F§8§0§0§0A.
QString gradientCode(const QString& text, const QColor& start, const QColor& end, bool wordMode)
{
    const QVector<uint> points = gradientCodePoints(text);
    const QVector<QColor> colours = gradientColours(points, start, end, wordMode);
    QString code;
    // Two characters for §x, twelve for the six digits and one for the text itself.
    code.reserve(text.size() * 15);
    const QChar section(0x00A7);
    for (int i = 0; i < points.size(); ++i) {
        const QColor& c = colours.at(i);
        // Padding to two digits keeps the code at exactly six: a channel of 5 must come out as
        // "05".
        const QString hex = QStringLiteral("%1%2%3")
                                .arg(c.red(), 2, 16, QLatin1Char('0'))
                                .arg(c.green(), 2, 16, QLatin1Char('0'))
                                .arg(c.blue(), 2, 16, QLatin1Char('0'))
                                .toUpper();
        code += section;
        code += QLatin1Char('x');
        for (const QChar digit : hex) {
            code += section;
            code += digit;
        }
        code += codePointText(points.at(i));
    }
    return code;
}

// The buttons start out showing character mode, so wordMode has to be false at this point for the
// display to match the result.
GradientTextDialog::GradientTextDialog(QWidget* parent)
    : ToolDialog(QStringLiteral("渐变文字生成器"), parent)
{
    resize(880, 560);
    const QString text = textLevelColor().name();
    const QString border = themePick("#2C3546", "#DCE5F4").name();
    auto* root = new QVBoxLayout(content());
    root->setContentsMargins(0, 4, 0, 0);
    root->setSpacing(10);

    auto* inputCard = new Card(content());
    auto* inputs = cardColumn(inputCard, 16, 14, 16, 14, 10);
    textEdit = styledLineEdit(QStringLiteral("输入要变色的文字，如：欢迎来到我的服务器"));
    textEdit->setText(QStringLiteral("Velmar Rivivizi"));
    inputs->addWidget(labelledRow(QStringLiteral("文字"), textEdit));
    auto* colours = new QHBoxLayout;
    colours->setSpacing(10);
    QLabel* startCaption = sectionLabel(QStringLiteral("起始色"));
    startCaption->setFixedWidth(72);
    startCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    colours->addWidget(startCaption);
    startButton = new QPushButton(inputCard);
    startButton->setFixedSize(92, 32);
    startButton->setCursor(Qt::PointingHandCursor);
    colours->addWidget(startButton);
    colours->addSpacing(8);
    QLabel* endCaption = sectionLabel(QStringLiteral("结束色"));
    endCaption->setFixedWidth(56);
    endCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    colours->addWidget(endCaption);
    endButton = new QPushButton(inputCard);
    endButton->setFixedSize(92, 32);
    endButton->setCursor(Qt::PointingHandCursor);
    colours->addWidget(endButton);
    colours->addSpacing(16);
    colours->addWidget(sectionLabel(QStringLiteral("模式")));
    charModeButton = new TesselButton(QStringLiteral("逐字"), TesselButton::SegOn, inputCard);
    wordModeButton = new TesselButton(QStringLiteral("逐词"), TesselButton::Seg, inputCard);
    colours->addWidget(charModeButton);
    colours->addWidget(wordModeButton);
    colours->addStretch(1);
    inputs->addLayout(colours);
    root->addWidget(inputCard, 0);

    auto* outputCard = new Card(content());
    auto* outputs = cardColumn(outputCard, 16, 12, 16, 14, 8);
    outputs->addWidget(sectionLabel(QStringLiteral("预览")));
    previewView = darkPreview(14, 20, outputCard);
    previewView->setMinimumHeight(88);
    outputs->addWidget(previewView);
    auto* codeHeader = new QHBoxLayout;
    codeHeader->addWidget(sectionLabel(QStringLiteral("代码")));
    codeHeader->addStretch();
    auto* copy = new QPushButton(QStringLiteral("复制"), outputCard);
    copy->setObjectName(QStringLiteral("copyGradient"));
    copy->setCursor(Qt::PointingHandCursor);
    copy->setFixedHeight(30);
    copy->setMinimumWidth(72);
    copy->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:8px;font-size:12px;}")
                            .arg(QStringLiteral("#FFFFFF"), text, border));
    codeHeader->addWidget(copy);
    outputs->addLayout(codeHeader);
    codeLabel = new QLabel(outputCard);
    // Keeps typed markup literal; the copy button takes its text from this label, so it must hold
    // exactly the generated code.
    codeLabel->setTextFormat(Qt::PlainText);
    codeLabel->setWordWrap(true);
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    codeLabel->setMinimumHeight(56);
    codeLabel->setStyleSheet(QStringLiteral("background:%1;color:%2;border:1px solid %3;border-radius:8px;padding:10px;"
                                            "font-family:Consolas,'DejaVu Sans Mono',monospace;font-size:12px;")
                                 .arg(QStringLiteral("#F4F7FD"), text, border));
    outputs->addWidget(codeLabel);
    QLabel* hint = sectionLabel(QStringLiteral("§x 后接 6 组 §R§R§G§G§B§B，适用于 1.16+ 的聊天 / MOTD / 告示牌 / 物品名。"));
    hint->setTextFormat(Qt::PlainText);
    outputs->addWidget(hint);
    root->addWidget(outputCard, 1);

    connect(textEdit, &QLineEdit::textChanged, this, &GradientTextDialog::regenerate);
    connect(startButton, &QPushButton::clicked, this, [this] { pickColor(true); });
    connect(endButton, &QPushButton::clicked, this, [this] { pickColor(false); });
    // The two mode buttons exclude each other by hand: each handler sets the flag and both looks
    // before regenerate reads the flag.
    connect(charModeButton, &QPushButton::clicked, this, [this] {
        wordMode = false;
        charModeButton->setKind(TesselButton::SegOn);
        wordModeButton->setKind(TesselButton::Seg);
        regenerate();
    });
    connect(wordModeButton, &QPushButton::clicked, this, [this] {
        wordMode = true;
        wordModeButton->setKind(TesselButton::SegOn);
        charModeButton->setKind(TesselButton::Seg);
        regenerate();
    });
    connect(copy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(codeLabel->text(), QClipboard::Clipboard); });
    // The sample text was set before textChanged was connected, so the first result is built here,
    // once all widgets that regenerate touches exist.
    regenerate();
}

GradientTextDialog::~GradientTextDialog() = default;

// Recomputes the gradient from the current text. The index counts code points, not QChars, and one
// out of range gives the start colour.
QColor GradientTextDialog::colorAt(int index) const
{
    const QVector<QColor> colours = gradientColours(gradientCodePoints(textEdit->text()), startColor, endColor, wordMode);
    return index >= 0 && index < colours.size() ? colours.at(index) : startColor;
}

void GradientTextDialog::regenerate()
{
    // Done before the empty-text return, so a newly picked colour shows on its button even without
    // text.
    styleSwatchButton(startButton, startColor);
    styleSwatchButton(endButton, endColor);
    const QString text = textEdit->text();
    if (text.isEmpty()) {
        codeLabel->setText(QString());
        previewView->setPlainText(QString());
        return;
    }
    codeLabel->setText(gradientCode(text, startColor, endColor, wordMode));
    const QVector<uint> points = gradientCodePoints(text);
    const QVector<QColor> colours = gradientColours(points, startColor, endColor, wordMode);
    previewView->clear();
    QTextCursor cursor(previewView->document());
    QTextCharFormat format;
    format.setFontPointSize(17.0);
    // Inserted as text, never as markup: whatever was typed shows literally.
    // One edit block lays the document out once, not once per character.
    cursor.beginEditBlock();
    for (int i = 0; i < points.size(); ++i) {
        format.setForeground(QBrush(colours.at(i)));
        cursor.insertText(codePointText(points.at(i)), format);
    }
    cursor.endEditBlock();
}

void GradientTextDialog::pickColor(bool start)
{
    const QColor chosen = QColorDialog::getColor(start ? startColor : endColor, this,
                                                 start ? QStringLiteral("选择起始色") : QStringLiteral("选择结束色"));
    // Cancelling the colour dialog returns an invalid colour; the old one then stays.
    if (!chosen.isValid())
        return;
    (start ? startColor : endColor) = chosen;
    regenerate();
}
