#include "tools/text/FormatCodeDialog.h"

#include "tools/ToolFormWidgets.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"
#include "ui/Toast.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBrowser>
#include <QVBoxLayout>

// Serves both the parser and the colour buttons. The codes must stay lower-case, because
// formatCodePreviewHtml lowers the typed character before it compares: §A finds the row "a" and
// gives #55FF55.
const ColorCodeRow colorCodeRows[16] = {
    {"0", "黑色", "#000000"}, {"1", "深蓝", "#0000AA"}, {"2", "深绿", "#00AA00"}, {"3", "深青", "#00AAAA"},
    {"4", "深红", "#AA0000"}, {"5", "深紫", "#AA00AA"}, {"6", "金色", "#FFAA00"}, {"7", "灰色", "#AAAAAA"},
    {"8", "深灰", "#555555"}, {"9", "蓝色", "#5555FF"}, {"a", "绿色", "#55FF55"}, {"b", "青色", "#55FFFF"},
    {"c", "红色", "#FF5555"}, {"d", "粉色", "#FF55FF"}, {"e", "黄色", "#FFFF55"}, {"f", "白色", "#FFFFFF"},
};

// Feeds the buttons only. What a code does is decided by the branches in formatCodePreviewHtml, so
// a new row needs a branch there, and the array size and the constructor's loop bound must grow
// with it.
const FormatCodeRow formatCodeRows[6] = {
    {"k", "乱码"}, {"l", "粗体"}, {"m", "删除线"}, {"n", "下划线"}, {"o", "斜体"}, {"r", "重置"},
};

// The returned tag doubles as the identity of a style: formatCodePreviewHtml compares tags to
// decide whether two characters may share a span. Anything that changes the look must therefore
// show up in this string.
QString spanOpenTag(const FormatStyle& style)
{
    QString css = QStringLiteral("color:%1;").arg(style.colour);
    if (style.bold)
        css += QLatin1String("font-weight:700;");
    if (style.italic)
        css += QLatin1String("font-style:italic;");
    if (style.underline)
        css += QLatin1String("text-decoration:underline;");
    if (style.strikethrough)
        css += QLatin1String("text-decoration:line-through;");
    return QStringLiteral("<span style=\"%1\">").arg(css);
}

// Quotes can stay as they are because the result is placed between tags and not inside an
// attribute value.
QString htmlEscapeChar(QChar c)
{
    switch (c.unicode()) {
    case '&':
        return QStringLiteral("&amp;");
    case '<':
        return QStringLiteral("&lt;");
    case '>':
        return QStringLiteral("&gt;");
    default:
        return QString(c);
    }
}

const QString& obfuscationGlyphs()
{
    // 11 upper-case, 11 lower-case letters, ten digits, five marks.
    static const QString glyphs = QStringLiteral("ABCDEFGHJKLabcdefghjkm0123456789#$%*?");
    return glyphs;
}

// A single pass in which a code affects only what follows it. "§6A§lB" gives A in #FFAA00 and B in
// the same colour but bold, since a format code adds to the style while a colour code starts it
// over.
QString formatCodePreviewHtml(const QString& text, bool joinRuns)
{
    const QChar section(0x00A7);
    const QString& glyphs = obfuscationGlyphs();
    FormatStyle style;
    bool obfuscated = false;
    int counter = 0;
    QString out;
    // A plain white character takes 37 characters of HTML: 13 for the opening of the tag, 14 for
    // the colour, 2 to end the tag, 1 for itself and 7 for the closing tag. Forty each avoids most
    // regrowth.
    out.reserve(text.size() * 40);
    // One span around content in the current style; with joinRuns, content
    // right after a span of the same style goes into that span.
    QString lastTag;
    // No string has size -1, so the first span can't be taken for a continuation.
    int lastSpanEnd = -1;
    const QLatin1String close("</span>");
    const auto putSpan = [&](const QString& content) {
        const QString tag = spanOpenTag(style);
        // Joining is allowed only while the output still ends with the last span. The closing tag
        // is cut off, the content added and the tag put back, so "ab" in one style ends as one
        // span holding both letters. A <br> in between makes the output longer than lastSpanEnd
        // and forces a new span.
        if (joinRuns && lastSpanEnd == out.size() && tag == lastTag) {
            out.chop(close.size());
        } else {
            out += tag;
            lastTag = tag;
        }
        out += content;
        out += close;
        lastSpanEnd = out.size();
    };
    for (int i = 0; i < text.size();) {
        QChar c = text.at(i++);
        // A § at the very end has no code after it, so it falls through and is shown as an
        // ordinary character.
        if (c == section && i < text.size()) {
            const QChar d = text.at(i++);
            const QChar k = d.toLower();
            const ushort u = k.unicode();
            if (k.isDigit() || (u >= 'a' && u <= 'f')) {
                for (const ColorCodeRow& row : colorCodeRows) {
                    if (k == QLatin1Char(row.code[0])) {
                        style.colour = QLatin1String(row.hex);
                        break;
                    }
                }
                // Formats have to come after the colour to survive: "§a§lX" is green and bold,
                // while "§l§aX" is only green.
                style.bold = style.italic = style.underline = style.strikethrough = false;
                obfuscated = false;
            } else if (u == 'k') {
                // Kept outside FormatStyle because it swaps characters and adds no CSS. It lasts
                // until a colour code or §r clears it.
                obfuscated = true;
            } else if (u == 'l') {
                style.bold = true;
            } else if (u == 'm') {
                style.strikethrough = true;
            } else if (u == 'n') {
                style.underline = true;
            } else if (u == 'o') {
                style.italic = true;
            } else if (u == 'r') {
                // A fresh FormatStyle also brings the colour back to its default, #FFFFFF.
                style = FormatStyle();
                obfuscated = false;
            } else {
                // An unknown code stays visible in the case it was typed: "§Z" is shown as both
                // characters. The entity 167 is § itself, 0xA7.
                putSpan(QLatin1String("&#167;") + htmlEscapeChar(d));
            }
            continue;
        }
        // The counter picks glyphs in order, so the same text always gives the same HTML. "§kab c"
        // becomes "AB C": the space is kept and does not advance the counter, and after 37
        // replaced characters the sequence starts again at A.
        if (obfuscated && !c.isSpace())
            c = glyphs.at(counter++ % glyphs.size());
        if (c == QLatin1Char('\n')) {
            out += QLatin1String("<br>");
            continue;
        }
        putSpan(htmlEscapeChar(c));
    }
    // Reached for empty input and also for input made only of codes, such as "§a", which changes
    // the style but writes nothing.
    if (out.isEmpty())
        out = QStringLiteral("<span style=\"color:#777\">在上方输入文本，这里会实时预览</span>");
    // Only one argument is filled in, and inserted text isn't scanned again, so a "%1" typed by
    // the user stays literal.
    return QStringLiteral("<body style=\"background:#141414;color:#F2F2F2;\"><div style=\"line-height:1.6;\">%1</div></body>")
        .arg(out);
}

FormatCodeDialog::FormatCodeDialog(QWidget* parent)
    : ToolDialog(QStringLiteral("格式化代码预览"), parent)
{
    const QString muted = mutedTextColor().name();
    const QString border = themeColor(ThemeRole::Border).name();
    const QString text = textLevelColor().name();
    auto* root = new QHBoxLayout(content());
    root->setContentsMargins(0, 4, 0, 0);
    root->setSpacing(16);

    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    auto* inputCaption = new QLabel(QStringLiteral("输入文本（用 § 加颜色 / 格式代码）"), content());
    inputCaption->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(muted));
    left->addWidget(inputCaption);
    input = new QLineEdit(content());
    input->setObjectName(QStringLiteral("formatInput"));
    input->setPlaceholderText(QStringLiteral("例如：§6金色 §l粗体 §r普通 §c红色"));
    input->setText(QStringLiteral("§6Velmar Rivivizi §r— §a绿色 §l粗体§r / §o斜体§r / §n下划线§r / §m删除线§r / §k乱码§r"));
    input->setMinimumHeight(34);
    input->setStyleSheet(QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid %3;border-radius:8px;padding:0 10px;"
                                        "font-size:12px;}QLineEdit:focus{border-color:%4;}")
                             .arg(QStringLiteral("#FFFFFF"), text, border, accent().name()));
    left->addWidget(input);
    auto* previewCaption = new QLabel(QStringLiteral("预览"), content());
    previewCaption->setStyleSheet(QStringLiteral("color:%1;font-size:12px;margin-top:4px;").arg(muted));
    left->addWidget(previewCaption);
    preview = darkPreview(12, 17, content());
    left->addWidget(preview, 1);
    auto* note = new QLabel(QStringLiteral("颜色码会同时清除粗体/斜体等格式；§k 在预览里用随机字符模拟游戏内的乱码效果。"), content());
    note->setWordWrap(true);
    note->setMinimumHeight(32);
    note->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(muted));
    left->addWidget(note);
    root->addLayout(left, 3);

    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    auto* colourCaption = new QLabel(QStringLiteral("颜色"), content());
    colourCaption->setFont(uiFont(12, 75));
    colourCaption->setStyleSheet(QStringLiteral("font-size:12pt;font-weight:700;"));
    right->addWidget(colourCaption);
    colourGrid = new QGridLayout;
    colourGrid->setSpacing(4);
    // The button captures its code by value, since the lambda's parameters are gone by the time of
    // a click. The buttons are only created here; placeCodeButtons puts them into the grids.
    const auto codeButton = [this](const QString& code, const QString& name) {
        auto* button = new QPushButton(QStringLiteral("§%1 %2").arg(code, name), content());
        button->setObjectName(QStringLiteral("code_") + code);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(28);
        // Keeps the input's cursor and selection where the player left them.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, [this, code] { insertCode(code); });
        return button;
    };
    for (int i = 0; i < 16; ++i) {
        const ColorCodeRow& row = colorCodeRows[i];
        // The buttons show the game's colours in both themes.
        const QColor colour(QLatin1String(row.hex));
        QPushButton* button = codeButton(QLatin1String(row.code), QString::fromUtf8(row.name));
        // The label turns dark on light colours. Yellow #FFFF55 has lightness (255 + 85) / 2 =
        // 170, above 140, and gets #111111; gold #FFAA00 has 127 and gets white.
        button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:6px;"
                                             "font-size:11px;text-align:left;padding-left:8px;}")
                                  .arg(fixedCssColour(colour),
                                       fixedCssColour(QColor(colour.lightness() > 140 ? "#111111" : "#FFFFFF")),
                                       fixedCssColour(colour.darker(130))));
        colourButtons << button;
    }
    right->addLayout(colourGrid);
    // Kept so that eventFilter can ask this column for the height it needs.
    codeColumn = right;
    auto* formatCaption = new QLabel(QStringLiteral("格式"), content());
    formatCaption->setFont(uiFont(12, 75));
    formatCaption->setStyleSheet(QStringLiteral("font-size:12pt;font-weight:700;"));
    right->addWidget(formatCaption);
    formatGrid = new QGridLayout;
    formatGrid->setSpacing(4);
    for (int i = 0; i < 6; ++i) {
        QPushButton* button = codeButton(QLatin1String(formatCodeRows[i].code), QString::fromUtf8(formatCodeRows[i].name));
        button->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:6px;font-size:11px;color:%3;}")
                                  .arg(QStringLiteral("#EAF0FB"), border, text));
        formatButtons << button;
    }
    right->addLayout(formatGrid);
    auto* copy = new QPushButton(QStringLiteral("复制原文"), content());
    copy->setObjectName(QStringLiteral("copyFormatted"));
    copy->setMinimumHeight(34);
    copy->setCursor(Qt::PointingHandCursor);
    copy->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:#FFFFFF;border:none;border-radius:8px;font-weight:600;}"
                                       "QPushButton:hover{background:%2;}")
                            .arg(accent().name(), accent().lighter(115).name()));
    connect(copy, &QPushButton::clicked, this, &FormatCodeDialog::copyText);
    right->addWidget(copy);
    right->addStretch(1);
    root->addLayout(right, 2);

    // A click on a code button must leave the input's cursor and selection
    // alone; the scroll area around the content would take the focus.
    scrollArea()->setFocusPolicy(Qt::NoFocus);

    // The grids are still empty at this point, so this call does the first placement.
    placeCodeButtons(2);
    connect(input, &QLineEdit::textChanged, this, &FormatCodeDialog::renderPreview);
    // The sample text was set before textChanged was connected, so the first preview has to be
    // drawn by hand.
    renderPreview();
}

FormatCodeDialog::~FormatCodeDialog() = default;

// Takes the buttons out of the grids and puts them back row by row. Two columns need 8 colour rows
// and 3 format rows; four columns need 4 colour rows and, with three format columns, 2 format
// rows. The buttons themselves live on, so their connections and styles stay.
void FormatCodeDialog::placeCodeButtons(int columns)
{
    colourColumns = columns;
    const int formatColumns = columns == 2 ? 2 : 3;
    for (QPushButton* button : qAsConst(colourButtons))
        colourGrid->removeWidget(button);
    for (QPushButton* button : qAsConst(formatButtons))
        formatGrid->removeWidget(button);
    for (int i = 0; i < colourButtons.size(); ++i)
        colourGrid->addWidget(colourButtons.at(i), i / columns, i % columns);
    for (int i = 0; i < formatButtons.size(); ++i)
        formatGrid->addWidget(formatButtons.at(i), i / formatColumns, i % formatColumns);
    // Goes over all four possible columns so that a return from four to two sets the stretch of
    // the emptied ones to 0; otherwise they would still claim width.
    for (int c = 0; c < 4; ++c) {
        colourGrid->setColumnStretch(c, c < columns ? 1 : 0);
        formatGrid->setColumnStretch(c, c < formatColumns ? 1 : 0);
    }
}

// Reacts to the viewport's new height but passes on the base class's answer, so the resize still
// reaches the viewport unless the base class stops it.
bool FormatCodeDialog::eventFilter(QObject* watched, QEvent* event)
{
    const bool handled = ToolDialog::eventFilter(watched, event);
    if (scrollArea() && watched == scrollArea()->viewport() && event->type() == QEvent::Resize) {
        // Measured only while two columns are in place, and remembered afterwards. If the need is
        // 480 and the viewport 400, four columns are chosen; comparing 400 with the shorter
        // four-column height would switch straight back.
        if (colourColumns == 2)
            twoColumnHeight = codeColumn->sizeHint().height();
        const int columns = scrollArea()->viewport()->height() < twoColumnHeight ? 4 : 2;
        if (columns != colourColumns)
            placeCodeButtons(columns);
    }
    return handled;
}

void FormatCodeDialog::renderPreview()
{
    lastText = input->text();
    // The joined form makes the same document and parses several times faster.
    preview->setHtml(formatCodePreviewHtml(lastText, true));
}

// The insertion changes the input's text, which emits textChanged and so refreshes the preview
// without a call here. Focus then goes to the input so that typing continues behind the code.
void FormatCodeDialog::insertCode(const QString& code)
{
    input->insert(QStringLiteral("§") + code);
    input->setFocus();
}

// Copies the input with its § codes, not the rendered preview.
void FormatCodeDialog::copyText()
{
    QApplication::clipboard()->setText(input->text());
    showToast(this, QStringLiteral("已复制到剪贴板"), ToastSuccess, 2800);
}
