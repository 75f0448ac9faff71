/*
 * Colours a text along a straight blend between two colours and writes it as a text component or
 * as §x codes, with a live preview. The text is split into code points, gradientColours gives each
 * of them a colour, and the code writers and the preview walk both lists by the same index. In the
 * dialog, a change to the text, a colour, the mode, the form or the version leads to regenerate,
 * which rebuilds the hint, the code and the preview together. showCode keeps the exact code in
 * m_code and shows a copy with break marks, so copying has to use m_code or strip the marks.
 */
#include "tools/text/GradientTextDialog.h"

#include "tools/ToolFormWidgets.h"
#include "tools/commands/GameVersion.h"
#include "ui/Card.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// Decides where words end in word mode: tab, newline, space and ! , . ? along with the ideographic
// space and full stop and the full-width ! , and ?. Anything else belongs to a word, so
// "well-known" is one word, and so is a Chinese sentence without such marks.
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

// A code point above 0xFFFF comes back as two QChars, so the length of the result isn't always 1.
QString codePointText(uint c)
{
    return QString::fromUcs4(&c, 1);
}

// A string literal both JSON and SNBT read: double quotes, with the quote,
// the backslash and control characters escaped.
QString quoted(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + QString(c);
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c.unicode() < 0x20)
            out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

// Each channel is padded to two digits, so red 5 gives "05" and the name always has seven
// characters. Alpha is dropped.
QString hexName(const QColor& c)
{
    return QStringLiteral("#%1%2%3")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Thresholds for the component form, both inclusive: below the first, regenerate shows no
// component at all; from the second on, it writes SNBT in place of JSON. The §x form ignores them.
const GameVersion kHexColours = gameVersion(1, 16);
const GameVersion kSnbtText = gameVersion(1, 21, 5);

// The break mark the code box may wrap at: the codes hold long runs with no
// space (a word's §x code), which ran past the box's right edge.
const QChar kBreakMark(0x200B);

// The code as the box shows it: a run of more than 40 characters without a
// space gets a break mark after every code point; shorter runs still wrap
// whole at their spaces.
QString wrappableCode(const QString& code)
{
    QString out;
    // At most one mark follows each character, so twice the length is enough.
    out.reserve(code.size() * 2);
    int start = 0;
    while (start < code.size()) {
        int end = start;
        while (end < code.size() && !code.at(end).isSpace())
            ++end;
        // One BMP character in §x form takes 15 positions, so a two-letter word (30) stays whole,
        // while a three-letter word (45) gets marks.
        const bool longRun = end - start > 40;
        for (int i = start; i < end; ++i) {
            out += code.at(i);
            // The second half of a surrogate pair is copied at once, so that no mark can split the
            // pair and spoil the character.
            if (code.at(i).isHighSurrogate() && i + 1 < end)
                out += code.at(++i);
            // No mark goes after the last character of a run, where the following space or the end
            // of the text already allows a break.
            if (longRun && i + 1 < end)
                out += kBreakMark;
        }
        // Spaces are copied unchanged, so removing the marks gives back the exact code. Each pass
        // consumes at least one character, either from the run or from the spaces, so the loop
        // ends.
        while (end < code.size() && code.at(end).isSpace())
            out += code.at(end++);
        start = end;
    }
    return out;
}

} // namespace

// Working in code points lets an emoji outside the BMP count as one step of the blend instead of
// two.
QVector<uint> gradientCodePoints(const QString& text)
{
    return text.toUcs4();
}

// Returns one colour per code point, in the same order. First each point gets a position t from 0
// to 1, then each channel is blended on its own and rounded. From #FF0000 to #0000FF over three
// characters, t is 0, 0.5 and 1, and the middle one becomes (128, 0, 128), as 127.5 rounds up.
// Since t stays within 0 and 1, the channels stay between those of the two ends.
QVector<QColor> gradientColours(const QVector<uint>& points, const QColor& start, const QColor& end, bool wordMode)
{
    const int n = points.size();
    QVector<double> t(n, 0.0);
    if (wordMode) {
        QVector<int> position(n, 0);
        // The number of words begun so far, which makes j - 1 the index of the latest word. For
        // "Hi, my pal" the letters get 0, 1 and 2, and the comma and spaces take the index of the
        // word before them.
        int j = 0;
        bool inWord = false;
        for (int i = 0; i < n; ++i) {
            if (isSeparator(points.at(i))) {
                // Separators ahead of the first word would get -1; the clamp gives them the start
                // colour.
                position[i] = std::max(j - 1, 0);
                inWord = false;
            } else if (inWord) {
                position[i] = j - 1;
            } else {
                position[i] = j++;
                inWord = true;
            }
        }
        const int words = j == 0 ? 1 : j;
        // Dividing by words - 1 puts the last word exactly on the end colour. With a single word,
        // or nothing but separators, that would divide by zero, so everything takes the start
        // colour.
        for (int i = 0; i < n; ++i)
            t[i] = words >= 2 ? double(position.at(i)) / (words - 1) : 0.0;
    } else {
        // The same guard for a single character, which gets the start colour.
        for (int i = 0; i < n; ++i)
            t[i] = n >= 2 ? double(i) / (n - 1) : 0.0;
    }
    QVector<QColor> colours;
    colours.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double f = t.at(i);
        colours.append(QColor(qRound(start.red() + (end.red() - start.red()) * f),
                              qRound(start.green() + (end.green() - start.green()) * f),
                              qRound(start.blue() + (end.blue() - start.blue()) * f), 255));
    }
    return colours;
}

// Writes a full colour code before each code point, even when the colour repeats. A red "A"
// becomes §x§F§F§0§0§0§0A: 2 characters for §x, 12 for the digits and 1 for the letter, which is
// where the 15 in the reserve comes from.
QString gradientCode(const QString& text, const QColor& start, const QColor& end, bool wordMode)
{
    const QVector<uint> points = gradientCodePoints(text);
    const QVector<QColor> colours = gradientColours(points, start, end, wordMode);
    QString code;
    code.reserve(text.size() * 15);
    const QChar section(0x00A7);
    for (int i = 0; i < points.size(); ++i) {
        const QColor& c = colours.at(i);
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

// The two notations differ only in whether the keys are quoted; the values go through quoted() in
// both. "Hi you" in word mode from red to blue gives two parts, "Hi " with #FF0000 and "you" with
// #0000FF.
QString gradientComponent(const QString& text, const QColor& start, const QColor& end, bool wordMode, bool snbt)
{
    const QVector<uint> points = gradientCodePoints(text);
    const QVector<QColor> colours = gradientColours(points, start, end, wordMode);
    // An empty root with the coloured parts as its extra: every part keeps
    // its own colour, and the shape is one compound in both notations.
    const QString textKey = snbt ? QStringLiteral("text") : QStringLiteral("\"text\"");
    const QString colorKey = snbt ? QStringLiteral("color") : QStringLiteral("\"color\"");
    QStringList parts;
    int i = 0;
    while (i < points.size()) {
        QString run;
        const QColor colour = colours.at(i);
        // Neighbours of equal colour share one part, which keeps the code short in word mode and
        // wherever close colours round to the same value. The first point always matches its own
        // colour, so each pass moves on.
        while (i < points.size() && colours.at(i) == colour)
            run += codePointText(points.at(i++));
        // All four values go into one arg call, which fills the places in a single pass. With
        // chained calls, a "%2" typed by the user would be taken for a place to fill.
        parts << QStringLiteral("{%1:%2,%3:%4}").arg(textKey, quoted(run), colorKey, quoted(hexName(colour)));
    }
    // A space between parts (both notations allow it) lets the shown code wrap.
    return QStringLiteral("{%1:\"\",%2:[%3]}")
        .arg(textKey, snbt ? QStringLiteral("extra") : QStringLiteral("\"extra\""), parts.join(QStringLiteral(", ")));
}

GradientTextDialog::GradientTextDialog(QWidget* parent)
    : ToolDialog(QStringLiteral("渐变文字生成器"), parent)
{
    // 40 px above the first plan's height: the wrapped component code and
    // its format row need it to show without scrolling.
    resize(880, 600);
    const QString text = textLevelColor().name();
    const QString border = themeColor(ThemeRole::Border).name();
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
    // The first segment is drawn as chosen, so wordMode has to start out false; no handler runs to
    // bring the two into line before a click. The same holds for the form buttons below and
    // sectionCode.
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
    // The card lays out by preferred heights once the code wraps: the
    // preview asks only for its line, and the stretch gives it the rest.
    previewView->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    outputs->addWidget(previewView);
    auto* codeHeader = new QHBoxLayout;
    codeHeader->addWidget(sectionLabel(QStringLiteral("代码")));
    codeHeader->addSpacing(8);
    componentFormButton = new TesselButton(QStringLiteral("原版文本组件"), TesselButton::SegOn, outputCard);
    sectionFormButton = new TesselButton(QStringLiteral("§x 代码（Bukkit 系服务器）"), TesselButton::Seg, outputCard);
    codeHeader->addWidget(componentFormButton);
    codeHeader->addWidget(sectionFormButton);
    codeHeader->addSpacing(16);
    codeHeader->addWidget(sectionLabel(QStringLiteral("游戏版本")));
    versionCombo = targetVersionCombo(outputCard);
    codeHeader->addWidget(versionCombo);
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
    // Plain text keeps typed characters such as < from being read as markup.
    codeLabel->setTextFormat(Qt::PlainText);
    codeLabel->setWordWrap(true);
    // Selecting in the box hands out the displayed text, break marks included, which is why the
    // clipboard handlers below are needed.
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    codeLabel->setMinimumHeight(56);
    codeLabel->setStyleSheet(QStringLiteral("background:%1;color:%2;border:1px solid %3;border-radius:8px;padding:10px;"
                                            "font-family:Consolas,'DejaVu Sans Mono',monospace;font-size:12px;")
                                 .arg(QStringLiteral("#F4F7FD"), text, border));
    outputs->addWidget(codeLabel);
    hintLabel = sectionLabel(QString());
    hintLabel->setObjectName(QStringLiteral("gradientHint"));
    hintLabel->setTextFormat(Qt::PlainText);
    hintLabel->setWordWrap(true);
    outputs->addWidget(hintLabel);
    root->addWidget(outputCard, 1);

    connect(textEdit, &QLineEdit::textChanged, this, &GradientTextDialog::regenerate);
    connect(startButton, &QPushButton::clicked, this, [this] { pickColor(true); });
    connect(endButton, &QPushButton::clicked, this, [this] { pickColor(false); });
    // A pair of segments over one flag: the clicked one is on and sets it.
    const auto segmentPair = [this](TesselButton* off, TesselButton* on, bool* flag) {
        // Copies the two buttons and the pointer, because the outer lambda's parameters are gone
        // when a click arrives. The flag pointer refers to a member of the dialog, and the
        // connection ends with the dialog, so it doesn't outlive its target.
        connect(off, &QPushButton::clicked, this, [this, off, on, flag] {
            *flag = false;
            off->setKind(TesselButton::SegOn);
            on->setKind(TesselButton::Seg);
            regenerate();
        });
        connect(on, &QPushButton::clicked, this, [this, off, on, flag] {
            *flag = true;
            on->setKind(TesselButton::SegOn);
            off->setKind(TesselButton::Seg);
            regenerate();
        });
    };
    // The first button stands for false and the second for true.
    segmentPair(charModeButton, wordModeButton, &wordMode);
    segmentPair(componentFormButton, sectionFormButton, &sectionCode);
    connect(versionCombo, &QComboBox::currentTextChanged, this, &GradientTextDialog::regenerate);
    // Takes m_code at the time of the click, so the whole code is copied without break marks and
    // without regard to a selection in the box.
    connect(copy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(m_code, QClipboard::Clipboard); });
    // Text selected in the box and copied leaves without the break marks,
    // which no game or server would read.
    const auto cleanCopy = [this](QClipboard::Mode mode) {
        QClipboard* clipboard = QApplication::clipboard();
        const QString copied = clipboard->text(mode);
        // Writing to the clipboard raises the same signal again; the second time no mark is found,
        // and the chain stops there. Without a selection in the code box the clipboard is left
        // alone, as its text then came from somewhere else.
        if (codeLabel->hasSelectedText() && copied.contains(kBreakMark))
            clipboard->setText(QString(copied).remove(kBreakMark), mode);
    };
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [cleanCopy] { cleanCopy(QClipboard::Clipboard); });
    connect(QApplication::clipboard(), &QClipboard::selectionChanged, this, [cleanCopy] { cleanCopy(QClipboard::Selection); });
    // Fills everything for the first time: the sample text was set before the connections existed,
    // and the colour buttons have no style until this runs.
    regenerate();
}

GradientTextDialog::~GradientTextDialog() = default;

// The index counts code points, not QChars, and follows the current text, colours and mode. An
// index outside the text gives the start colour.
QColor GradientTextDialog::colorAt(int index) const
{
    const QVector<QColor> colours = gradientColours(gradientCodePoints(textEdit->text()), startColor, endColor, wordMode);
    return index >= 0 && index < colours.size() ? colours.at(index) : startColor;
}

// Recomputes all output from the fields and flags and keeps nothing from the previous run, so
// handlers only have to change their value and call it. The hint comes first because it must be
// right even when the text is empty and the function returns early.
void GradientTextDialog::regenerate()
{
    styleSwatchButton(startButton, startColor);
    styleSwatchButton(endButton, endColor);
    const GameVersion version = chosenTargetVersion(versionCombo);
    const bool hexKnown = version >= kHexColours;
    const bool snbt = version >= kSnbtText;
    // The §x form is tested first because its hint holds for every chosen version. For the
    // component form, 1.15 ends in the warning, 1.20 in JSON and 1.21.5 in SNBT.
    if (sectionCode)
        hintLabel->setText(QStringLiteral("§x 后接 6 组 §R§R§G§G§B§B：只有 Bukkit 系服务器（Spigot、Paper 等）的聊天、MOTD、"
                                          "告示牌和物品名认得，原版游戏不认。"));
    else if (!hexKnown)
        hintLabel->setText(QStringLiteral("%1 的文本组件还没有十六进制颜色（1.16 起才有），请选 1.16 或更高的版本。")
                               .arg(version.text()));
    else if (snbt)
        hintLabel->setText(QStringLiteral("原版文本组件，SNBT 写法（1.21.5 起命令里的写法）：用于 tellraw、title、告示牌和成书，"
                                          "如 tellraw @a <代码>。"));
    else
        hintLabel->setText(QStringLiteral("原版文本组件，JSON 写法（1.16–1.21.4）：用于 tellraw、title、告示牌和成书，"
                                          "如 tellraw @a <代码>。"));
    const QString text = textEdit->text();
    // Both outputs are cleared, so no code from the earlier text can still be copied.
    if (text.isEmpty()) {
        showCode(QString());
        previewView->setPlainText(QString());
        return;
    }
    if (sectionCode)
        showCode(gradientCode(text, startColor, endColor, wordMode));
    else
        showCode(hexKnown ? gradientComponent(text, startColor, endColor, wordMode, snbt) : QString());
    // The preview doesn't depend on the form or version: with a version before 1.16 the code box
    // stays empty, but the colours are still shown.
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

// The box text and m_code have to change together, or the copy button would hand out something
// other than what is shown.
void GradientTextDialog::showCode(const QString& code)
{
    m_code = code;
    codeLabel->setText(wrappableCode(code));
}

void GradientTextDialog::pickColor(bool start)
{
    const QColor chosen = QColorDialog::getColor(start ? startColor : endColor, this,
                                                 start ? QStringLiteral("选择起始色") : QStringLiteral("选择结束色"));
    // A cancelled dialog returns an invalid colour; the old one then stays and nothing is redrawn.
    if (!chosen.isValid())
        return;
    (start ? startColor : endColor) = chosen;
    // Changing a colour member emits no signal, so the update has to be asked for here; it also
    // repaints the swatch button.
    regenerate();
}
