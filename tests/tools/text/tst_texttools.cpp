// The gradient text generator and the formatting code editor: codes and
// colours, the preview HTML, editing by buttons, copying, and hostile text
// that must show literally.
#include "tests/support/TestMain.h"
#include "tools/text/FormatCodeDialog.h"
#include "tools/text/GradientTextDialog.h"
#include "ui/TesselButton.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QComboBox>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QImage>
#include <QTextBrowser>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

namespace {

// The same two colours the code checks below spell in hex: 46, 125, 224 is #2E7DE0 and 155, 92,
// 240 is #9B5CF0. The dialog opens with this pair too, so tests can compare against them without
// setting a colour first.
const QColor kStart(46, 125, 224);
const QColor kEnd(155, 92, 240);

// Replaces the whole content by pasting, so a long text arrives as one edit instead of one per
// key. It overwrites the system clipboard, which a test must remember when it later checks what a
// copy button put there. With an empty text the delete key has already done the work and the paste
// adds nothing.
void retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QApplication::clipboard()->setText(text);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

// The colour the preview gives each character, in order.
QVector<QColor> previewColours(QTextBrowser* view)
{
    // Walks every block and every fragment in it, since a fragment holds one format for a run of
    // characters. The result has one entry per UTF-16 unit: a character outside the basic plane
    // would give two equal entries, so indexes match characters only for text without such pairs.
    QVector<QColor> out;
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            for (int i = 0; i < f.text().size(); ++i)
                out << f.charFormat().foreground().color();
        }
    }
    return out;
}

// The inner text goes in as given, so callers pass it already escaped, for example &lt; for a
// less-than sign. Both arguments are filled in one pass, so a %2 inside the first would not be
// replaced again.
QString span(const char* style, const QString& inner)
{
    return QStringLiteral("<span style=\"%1\">%2</span>").arg(QLatin1String(style), inner);
}

// One span per character of each run, all in the run's style.
QString runs(std::initializer_list<std::pair<const char*, QString>> parts)
{
    // Splits by QChar and escapes nothing. That fits text from the basic plane without &, < or >;
    // a surrogate pair would be torn into two spans.
    QString out;
    for (const auto& [style, text] : parts)
        for (const QChar c : text)
            out += QStringLiteral("<span style=\"%1\">%2</span>").arg(QLatin1String(style), QString(c));
    return out;
}

// The fixed frame around the preview. Comparisons are exact, so a change to the background, text
// colour or line height in the preview HTML has to be made here as well.
QString body(const QString& inner)
{
    return QStringLiteral("<body style=\"background:#141414;color:#F2F2F2;\"><div style=\"line-height:1.6;\">%1</div></body>").arg(inner);
}

// The seven pieces add up to 40 UTF-16 units, so 125 rounds reach exactly 5000, and the closing
// sign makes 5001. That last sign has no code character after it, which puts the trailing case at
// the end of the long text too.
QString mixedHostileText()
{
    QString text;
    // Each piece aims at a different reader of the text: surrogate pairs, markup, signs followed
    // by no known code, an entity that must not be decoded, and a placeholder that QString::arg
    // could swallow.
    const QString pieces[] = {QStringLiteral("😀"), QStringLiteral("<script>alert(1)</script>"), QStringLiteral("§§"),
                              QStringLiteral("§<"), QStringLiteral("&amp;"), QStringLiteral("%1"), QStringLiteral("中文")};
    for (int i = 0; text.size() < 5000; ++i)
        text += pieces[i % 7];
    return text + QStringLiteral("§");
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one the rows of the slot with the same
// name plus _data. Dialogs are created inside the tests, so no dialog state passes from one to the
// next; the clipboard is the one thing they share.
class TestTextTools : public QObject {
    Q_OBJECT

private slots:
    void gradientOpening()
    {
        GradientTextDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.textEdit->text(), QStringLiteral("Velmar Rivivizi"));
        QVERIFY(!d.wordMode);
        QCOMPARE(d.charModeButton->kind(), int(TesselButton::SegOn));
        QCOMPARE(d.startButton->text(), QStringLiteral("#2E7DE0"));
        QCOMPARE(d.endButton->text(), QStringLiteral("#9B5CF0"));
        // The vanilla text component first, for the launch version (none
        // configured: the newest, so SNBT as commands read it).
        QCOMPARE(d.componentFormButton->kind(), int(TesselButton::SegOn));
        QCOMPARE(d.versionCombo->currentText(), QStringLiteral("1.21.11"));
        QVERIFY(d.code().startsWith(QStringLiteral("{text:\"\",extra:[{text:\"V\",color:\"#2E7DE0\"},")));
        QVERIFY(d.code().endsWith(QStringLiteral("{text:\"i\",color:\"#9B5CF0\"}]}")));
        QVERIFY(d.hintLabel->text().startsWith(QStringLiteral("原版文本组件，SNBT 写法")));
        // The section-sign code, labelled for the servers that read it.
        QTest::mouseClick(d.sectionFormButton, Qt::LeftButton);
        QCOMPARE(d.sectionFormButton->kind(), int(TesselButton::SegOn));
        QCOMPARE(d.componentFormButton->kind(), int(TesselButton::Seg));
        QVERIFY(d.hintLabel->text().contains(QStringLiteral("只有 Bukkit 系服务器")));
        // Each of the 15 characters costs 15 units: the sign and x, six signs each with a hex
        // digit, which makes 14, and then the character itself.
        QCOMPARE(d.code().size(), 15 * 15);
        QVERIFY(d.code().startsWith(QStringLiteral("§x§2§E§7§D§E§0V")));
        QVERIFY(d.code().endsWith(QStringLiteral("§x§9§B§5§C§F§0i")));
        // Reads the colours back from the rendered document, so the preview is checked apart from
        // the code text and from colorAt, which must agree with it at both ends.
        const QVector<QColor> shown = previewColours(d.previewView);
        QCOMPARE(shown.size(), 15);
        QCOMPARE(shown.first(), kStart);
        QCOMPARE(shown.last(), kEnd);
        QCOMPARE(d.colorAt(0), kStart);
        QCOMPARE(d.colorAt(14), kEnd);
    }

    void gradientCodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("words");
        // One entry per code point, not per word, so a row also fixes which word a separator is
        // coloured with.
        QTest::addColumn<QVector<int>>("ends");   // 0 start colour, 1 end colour, -1 between
        // A single character has no distance to spread the gradient over; it takes the start
        // colour.
        QTest::newRow("one letter") << "A" << false << QVector<int>{0};
        // A separator belongs to the word before it: the space at index 5 still has the start
        // colour, and the end colour begins with the W at index 6.
        QTest::newRow("hello world") << "Hello World" << true << QVector<int>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
        // Without any word the whole text forms one group, which takes the start colour just as a
        // single letter does.
        QTest::newRow("separators only") << " ,.!? \t" << true << QVector<int>{0, 0, 0, 0, 0, 0, 0};
        // Leading separators have no word before them and join the first one, so the space, a, b
        // and the next space make up the first group.
        QTest::newRow("separator first") << " ab cd" << true << QVector<int>{0, 0, 0, 0, 1, 1};
        // Semicolon and colon do not end a word. The first group is the six characters up to and
        // including the space, and d is the second.
        QTest::newRow("semicolon colon") << "a;b:c d" << true << QVector<int>{0, 0, 0, 0, 0, 0, 1};
        QTest::newRow("full-width comma") << "甲，乙" << true << QVector<int>{0, 0, 1};
        QTest::newRow("ideographic stop") << "甲。乙" << true << QVector<int>{0, 0, 1};
        // Three groups put the middle one halfway. Its two characters, b and the space after it,
        // must match neither end.
        QTest::newRow("three words") << "a b c" << true << QVector<int>{0, 0, -1, -1, 1};
    }

    void gradientCodes()
    {
        QFETCH(QString, text);
        QFETCH(bool, words);
        QFETCH(QVector<int>, ends);
        const QVector<QColor> colours = gradientColours(gradientCodePoints(text), kStart, kEnd, words);
        // The sizes are compared first because a failed QCOMPARE leaves the function, which keeps
        // the indexes in the loop within range.
        QCOMPARE(colours.size(), ends.size());
        for (int i = 0; i < ends.size(); ++i) {
            if (ends.at(i) == 0)
                QCOMPARE(colours.at(i), kStart);
            else if (ends.at(i) == 1)
                QCOMPARE(colours.at(i), kEnd);
            else
                QVERIFY(colours.at(i) != kStart && colours.at(i) != kEnd);
        }
    }

    void gradientComponents_data()
    {
        // Hex colours reach vanilla text only through a text component:
        // JSON up to 1.21.4, SNBT in commands from 1.21.5.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("words");
        QTest::addColumn<bool>("snbt");
        QTest::addColumn<QString>("component");
        // The root component has an empty text and carries the coloured parts in extra. The
        // comparison is on the exact string, so the order of keys and the space after the comma
        // between parts count.
        QTest::newRow("json two letters") << "AB" << false << false
                                          << QStringLiteral("{\"text\":\"\",\"extra\":[{\"text\":\"A\",\"color\":\"#2E7DE0\"}, {\"text\":\"B\",\"color\":\"#9B5CF0\"}]}");
        // The same structure as the JSON row; only the quotes around the keys are gone, while the
        // values keep theirs.
        QTest::newRow("snbt two letters") << "AB" << false << true
                                          << QStringLiteral("{text:\"\",extra:[{text:\"A\",color:\"#2E7DE0\"}, {text:\"B\",color:\"#9B5CF0\"}]}");
        // In word mode neighbours of one colour become one part, and the space stays with the word
        // before it: "Hi " and "yo" give two parts instead of five.
        QTest::newRow("json words share a part") << "Hi yo" << true << false
                                                 << QStringLiteral("{\"text\":\"\",\"extra\":[{\"text\":\"Hi \",\"color\":\"#2E7DE0\"}, {\"text\":\"yo\",\"color\":\"#9B5CF0\"}]}");
        QTest::newRow("one letter") << "A" << false << true << QStringLiteral("{text:\"\",extra:[{text:\"A\",color:\"#2E7DE0\"}]}");
        // The text is three characters, a, a quote and a backslash. Both special ones must be
        // escaped inside the string, or it would end early and the JSON would not parse.
        QTest::newRow("quote and backslash") << "a\"\\" << true << false
                                             << QStringLiteral("{\"text\":\"\",\"extra\":[{\"text\":\"a\\\"\\\\\",\"color\":\"#2E7DE0\"}]}");
        // The text looks like a QString::arg placeholder. It must come out unchanged, which a
        // second round of substitution over the finished string would break.
        QTest::newRow("placeholder kept") << "%1" << true << true << QStringLiteral("{text:\"\",extra:[{text:\"%1\",color:\"#2E7DE0\"}]}");
    }

    void gradientComponents()
    {
        QFETCH(QString, text);
        QFETCH(bool, words);
        QFETCH(bool, snbt);
        QFETCH(QString, component);
        const QString made = gradientComponent(text, kStart, kEnd, words, snbt);
        QCOMPARE(made, component);
        // Only the JSON form is parsed back, because QJsonDocument rejects the unquoted keys of
        // the SNBT form.
        if (!snbt) {
            // Real JSON whose parts put the text back together.
            QJsonParseError error;
            // After a parse error the object is empty, so the error is compared before anything is
            // read from it.
            const QJsonObject root = QJsonDocument::fromJson(made.toUtf8(), &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            QString joined;
            for (const QJsonValue& part : root.value(QStringLiteral("extra")).toArray())
                joined += part.toObject().value(QStringLiteral("text")).toString();
            QCOMPARE(joined, text);
        }
    }

    void gradientFollowsTheVersion()
    {
        GradientTextDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        retype(d.textEdit, QStringLiteral("AB"));
        // 1.21.4 and 1.21.5 lie on either side of the change of notation. The expected values come
        // from gradientComponent with only its last argument switched, so the dialog has to pick
        // the right form from the version.
        d.versionCombo->setCurrentIndex(d.versionCombo->findText(QStringLiteral("1.21.4")));
        QCOMPARE(d.code(), gradientComponent(QStringLiteral("AB"), kStart, kEnd, false, false));
        QVERIFY(d.hintLabel->text().startsWith(QStringLiteral("原版文本组件，JSON 写法（1.16–1.21.4）")));
        d.versionCombo->setCurrentIndex(d.versionCombo->findText(QStringLiteral("1.21.5")));
        QCOMPARE(d.code(), gradientComponent(QStringLiteral("AB"), kStart, kEnd, false, true));
        // Before 1.16 no vanilla text has hex colours: no code, the reason.
        d.versionCombo->setCurrentIndex(d.versionCombo->findText(QStringLiteral("1.15.2")));
        QCOMPARE(d.code(), QString());
        QCOMPARE(d.hintLabel->text(), QStringLiteral("1.15.2 的文本组件还没有十六进制颜色（1.16 起才有），请选 1.16 或更高的版本。"));
        QTest::mouseClick(d.sectionFormButton, Qt::LeftButton);
        // The version is still 1.15.2 here: the section-sign form does not depend on it and gives
        // a code where the component form gave none.
        QCOMPARE(d.code(), gradientCode(QStringLiteral("AB"), kStart, kEnd, false));
    }

    // A code with no space in it wraps inside its box, whose text is the
    // code with break marks; the copy button and a copied selection give
    // the code without them.
    void gradientCodeWrapsInItsBox()
    {
        GradientTextDialog d;
        // A set width, well below what this code needs on one line, makes the wrapping happen.
        d.resize(700, 600);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        retype(d.textEdit, QStringLiteral("WelcomeToVelmarRivivizi"));
        QTest::mouseClick(d.sectionFormButton, Qt::LeftButton);
        QTest::qWait(50);
        QCOMPARE(d.code(), gradientCode(QStringLiteral("WelcomeToVelmarRivivizi"), kStart, kEnd, false));
        // U+200B, the zero-width space, is the break mark. The text is copied first because remove
        // changes the string it is called on.
        QCOMPARE(QString(d.codeLabel->text()).remove(QChar(0x200B)), d.code());
        const QRect inside = d.codeLabel->contentsRect();
        // Lays the label's text out again with the same font and width. WordWrap breaks only where
        // a break is allowed, so a stretch without break marks would stay whole and run past the
        // edge.
        QTextLayout layout(d.codeLabel->text(), d.codeLabel->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine(), ++lines) {
            // The width has to be set before the line is measured and before the next one is
            // created, since it decides how much text this line takes. The extra pixel allows for
            // fractional widths.
            line.setLineWidth(inside.width());
            QVERIFY2(line.naturalTextWidth() <= inside.width() + 1,
                     qPrintable(QStringLiteral("%1 > %2").arg(line.naturalTextWidth()).arg(inside.width())));
        }
        layout.endLayout();
        QVERIFY(lines > 1);
        // The wrapped text must also have room downwards: the label is at least as high as its
        // width demands and lies wholly inside its parent.
        QVERIFY(d.codeLabel->height() >= d.codeLabel->heightForWidth(d.codeLabel->width()));
        QVERIFY(d.codeLabel->parentWidget()->rect().contains(d.codeLabel->geometry()));

        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("copyGradient")), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), d.code());
        d.codeLabel->setFocus();
        // The 29 units selected in the label shrink to 15 once the marks are taken out: the 14
        // units of the first colour and the W.
        d.codeLabel->setSelection(0, 29);
        // Proves that the selection really holds break marks; without one the next check would not
        // show that copying removes them.
        QVERIFY(d.codeLabel->selectedText().contains(QChar(0x200B)));
        QTest::keyClick(d.codeLabel, Qt::Key_C, Qt::ControlModifier);
        // The clipboard still holds the full code from the copy button, so this passes only after
        // the shortened selection has replaced it. QTRY_COMPARE keeps trying for a while if that
        // takes another turn of the event loop.
        QTRY_COMPARE(QApplication::clipboard()->text(), d.code().left(15));
    }

    void gradientDetails()
    {
        QCOMPARE(gradientCode(QStringLiteral("A"), kStart, kEnd, false), QStringLiteral("§x§2§E§7§D§E§0A"));
        // A character outside the basic plane: one code, one colour.
        const QString emoji = QStringLiteral("😀b");
        // Three UTF-16 units but two code points. Counting units would put a colour code between
        // the halves of the surrogate pair and spoil the character.
        QCOMPARE(gradientCodePoints(emoji).size(), 2);
        QCOMPARE(gradientCode(emoji, kStart, kEnd, false), QStringLiteral("§x§2§E§7§D§E§0😀§x§9§B§5§C§F§0b"));
        // Equal ends colour everything alike.
        const QVector<QColor> same = gradientColours(gradientCodePoints(QStringLiteral("abcdef")), kEnd, kEnd, false);
        for (const QColor& c : same)
            QCOMPARE(c, kEnd);
        // Rounding of the middle: 46 + 109 · 0.5 = 100.5 rounds away from zero.
        QCOMPARE(gradientColours(gradientCodePoints(QStringLiteral("abc")), kStart, kEnd, false).at(1).red(), 101);
    }

    void gradientModesAndColours()
    {
        GradientTextDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        retype(d.textEdit, QStringLiteral("Hello World"));
        QTest::mouseClick(d.wordModeButton, Qt::LeftButton);
        QVERIFY(d.wordMode);
        QCOMPARE(d.wordModeButton->kind(), int(TesselButton::SegOn));
        QCOMPARE(d.charModeButton->kind(), int(TesselButton::Seg));
        // In "Hello World" index 5 is the space, which goes with the first word, and index 6 is
        // the W that starts the second.
        QCOMPARE(d.colorAt(5), kStart);
        QCOMPARE(d.colorAt(6), kEnd);
        QCOMPARE(previewColours(d.previewView).at(5), kStart);

        // The colour dialog, answered by a timer: a colour, then a cancel.
        QTimer::singleShot(300, [] {
            auto* box = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            if (!box)
                return;
            QCOMPARE(box->windowTitle(), QStringLiteral("选择结束色"));
            box->setCurrentColor(QColor(QStringLiteral("#2E7DE0")));
            box->accept();
        });
        QTest::mouseClick(d.endButton, Qt::LeftButton);
        // The end colour now equals the start colour, so the W at index 6, still in word mode,
        // changes with it. Button text and colours must follow without another edit.
        QCOMPARE(d.endColor, kStart);
        QCOMPARE(d.endButton->text(), QStringLiteral("#2E7DE0"));
        QCOMPARE(d.colorAt(6), kStart);
        QTimer::singleShot(300, [] {
            if (auto* box = qobject_cast<QColorDialog*>(QApplication::activeModalWidget()))
                box->reject();
        });
        QTest::mouseClick(d.startButton, Qt::LeftButton);
        // A cancelled dialog returns an invalid colour, which must not replace the one in use.
        QCOMPARE(d.startColor, kStart);

        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("copyGradient")), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), d.code());

        // Emptying the text clears the code and the preview but leaves the chosen colours alone.
        retype(d.textEdit, QString());
        QVERIFY(d.code().isEmpty());
        QVERIFY(d.previewView->toPlainText().isEmpty());
        QCOMPARE(d.startButton->text(), QStringLiteral("#2E7DE0"));
    }

    void formatPreview_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        const QString red = QStringLiteral("color:#FF5555;");
        // A format code adds to the colour in force, so B is both red and bold.
        QTest::newRow("colour then bold") << "§cA§lB"
                                          << body(span("color:#FF5555;", QStringLiteral("A")) + span("color:#FF5555;font-weight:700;", QStringLiteral("B")));
        // A colour code drops the formats before it: B is green and no longer bold. Text before
        // any colour code is white.
        QTest::newRow("colour clears") << "§lA§aB"
                                       << body(span("color:#FFFFFF;font-weight:700;", QStringLiteral("A")) + span("color:#55FF55;", QStringLiteral("B")));
        QTest::newRow("reset") << "§l§oA§rB"
                               << body(span("color:#FFFFFF;font-weight:700;font-style:italic;", QStringLiteral("A")) + span("color:#FFFFFF;", QStringLiteral("B")));
        // An unknown code is not swallowed. The sign and its character appear together in one
        // span, with the sign written as an entity, and the text goes on in the same style.
        QTest::newRow("unknown code") << "§xY"
                                      << body(span("color:#FFFFFF;", QStringLiteral("&#167;x")) + span("color:#FFFFFF;", QStringLiteral("Y")));
        // A sign at the very end has nothing to pair with and is shown as a plain character, not
        // as the entity used for unknown codes.
        QTest::newRow("trailing sign") << "a§" << body(span("color:#FFFFFF;", QStringLiteral("a")) + span("color:#FFFFFF;", QStringLiteral("§")));
        QTest::newRow("upper case") << "§CA§LB§RC"
                                    << body(span("color:#FF5555;", QStringLiteral("A")) + span("color:#FF5555;font-weight:700;", QStringLiteral("B"))
                                            + span("color:#FFFFFF;", QStringLiteral("C")));
        // Two declarations of the same property stand side by side here, and the order is fixed:
        // underline first, then line-through, whatever the browser widget makes of them.
        QTest::newRow("both lines") << "§n§mA"
                                    << body(span("color:#FFFFFF;text-decoration:underline;text-decoration:line-through;", QStringLiteral("A")));
        QTest::newRow("escaped code chars") << "§&§<§>"
                                            << body(span("color:#FFFFFF;", QStringLiteral("&#167;&amp;")) + span("color:#FFFFFF;", QStringLiteral("&#167;&lt;"))
                                                    + span("color:#FFFFFF;", QStringLiteral("&#167;&gt;")));
        QTest::newRow("escaped text") << "<b>&"
                                      << body(span("color:#FFFFFF;", QStringLiteral("&lt;")) + span("color:#FFFFFF;", QStringLiteral("b"))
                                              + span("color:#FFFFFF;", QStringLiteral("&gt;")) + span("color:#FFFFFF;", QStringLiteral("&amp;")));
        // The line break stands between the spans, not inside one.
        QTest::newRow("line feed") << "a\nb" << body(span("color:#FFFFFF;", QStringLiteral("a")) + QStringLiteral("<br>") + span("color:#FFFFFF;", QStringLiteral("b")));
        const QString placeholder = body(QStringLiteral("<span style=\"color:#777\">在上方输入文本，这里会实时预览</span>"));
        QTest::newRow("empty") << "" << placeholder;
        // Codes alone leave nothing visible, so this text gets the same placeholder as an empty
        // one.
        QTest::newRow("codes only") << "§l§c" << placeholder;
        const QString& g = obfuscationGlyphs();
        // Glyphs are taken from the pool in order, one for each character hidden. The space stays
        // a space and uses up none, so c gets the third glyph, not the fourth.
        QTest::newRow("obfuscated") << "§kab cd"
                                    << body(span("color:#FFFFFF;", g.mid(0, 1)) + span("color:#FFFFFF;", g.mid(1, 1)) + span("color:#FFFFFF;", QStringLiteral(" "))
                                            + span("color:#FFFFFF;", g.mid(2, 1)) + span("color:#FFFFFF;", g.mid(3, 1)));
        QTest::newRow("upper obfuscated") << "§Kx§Ry" << body(span("color:#FFFFFF;", g.mid(0, 1)) + span("color:#FFFFFF;", QStringLiteral("y")));
        Q_UNUSED(red);
    }

    void formatPreview()
    {
        QFETCH(QString, text);
        QFETCH(QString, html);
        // Called with the text alone, the function writes one span per character, which is the
        // form the rows spell out.
        QCOMPARE(formatCodePreviewHtml(text), html);
    }

    void glyphPool()
    {
        const QString& g = obfuscationGlyphs();
        QCOMPARE(g.size(), 37);
        int upper = 0, lower = 0, digits = 0, marks = 0;
        for (int i = 0; i < g.size(); ++i) {
            const QChar c = g.at(i);
            // indexOf finds the first occurrence, so it equals i only if no glyph appears twice.
            QCOMPARE(g.indexOf(c), i);
            QVERIFY(c.unicode() > 32 && c.unicode() < 127);
            // These three would need escaping in HTML. The expected previews above insert glyphs
            // unescaped and rely on their absence.
            QVERIFY(c != QLatin1Char('&') && c != QLatin1Char('<') && c != QLatin1Char('>'));
            upper += c.isUpper();
            lower += c.isLower();
            digits += c.isDigit();
            marks += c.isPunct() || c.isSymbol();
        }
        QCOMPARE(upper, 11);
        QCOMPARE(lower, 11);
        QCOMPARE(digits, 10);
        // 11 + 11 + 10 + 5 is the full 37, so together the four counts account for the whole pool.
        QCOMPARE(marks, 5);
    }

    void formatInitialText()
    {
        FormatCodeDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QString html = formatCodePreviewHtml(d.input->text());
        QCOMPARE(d.lastText, d.input->text());
        const char* white = "color:#FFFFFF;";
        const QString& g = obfuscationGlyphs();
        const QString golden = body(runs({{"color:#FFAA00;", QStringLiteral("Velmar Rivivizi ")},
                                          {white, QStringLiteral("— ")},
                                          {"color:#55FF55;", QStringLiteral("绿色 ")},
                                          {"color:#55FF55;font-weight:700;", QStringLiteral("粗体")},
                                          {white, QStringLiteral(" / ")},
                                          {"color:#FFFFFF;font-style:italic;", QStringLiteral("斜体")},
                                          {white, QStringLiteral(" / ")},
                                          {"color:#FFFFFF;text-decoration:underline;", QStringLiteral("下划线")},
                                          {white, QStringLiteral(" / ")},
                                          {"color:#FFFFFF;text-decoration:line-through;", QStringLiteral("删除线")},
                                          {white, QStringLiteral(" / ")},
                                          {white, g.left(2)}}));
        QCOMPARE(html, golden);
        QVERIFY(html.contains(span("color:#FFAA00;", QStringLiteral("V"))));
        QVERIFY(html.contains(span("color:#FFFFFF;", QStringLiteral("—"))));
        QVERIFY(html.contains(span("color:#55FF55;", QStringLiteral("绿"))));
        QVERIFY(html.contains(span("color:#55FF55;font-weight:700;", QStringLiteral("粗"))));
        QVERIFY(html.contains(span("color:#FFFFFF;font-style:italic;", QStringLiteral("斜"))));
        QVERIFY(html.contains(span("color:#FFFFFF;text-decoration:underline;", QStringLiteral("下"))));
        QVERIFY(html.contains(span("color:#FFFFFF;text-decoration:line-through;", QStringLiteral("删"))));
        QVERIFY(html.endsWith(span("color:#FFFFFF;", obfuscationGlyphs().mid(0, 1)) + span("color:#FFFFFF;", obfuscationGlyphs().mid(1, 1))
                              + QStringLiteral("</div></body>")));
        // From here the widget in the dialog is checked, not the HTML function: no sign may be
        // left over in what the user sees.
        QVERIFY(!d.preview->toPlainText().contains(QStringLiteral("§")));
        QVERIFY(d.preview->toPlainText().startsWith(QStringLiteral("Velmar Rivivizi — 绿色 粗体 / 斜体")));
    }

    void formatButtons()
    {
        FormatCodeDialog d;
        d.show();
        // The focus check below needs an active window, not merely a visible one, since a widget
        // has focus only while its window is active.
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        retype(d.input, QStringLiteral("abcd"));
        d.input->setCursorPosition(2);
        auto* red = d.findChild<QPushButton*>(QStringLiteral("code_c"));
        QVERIFY(red);
        QCOMPARE(red->text(), QStringLiteral("§c 红色"));
        QTest::mouseClick(red, Qt::LeftButton);
        // Inserted at the cursor between b and c, the code takes its own c; the following cd stays
        // text, so the preview still reads abcd.
        QCOMPARE(d.input->text(), QStringLiteral("ab§ccd"));
        // The click must hand the focus back to the input so that typing can go on at once.
        QVERIFY(d.input->hasFocus());
        QCOMPARE(d.lastText, QStringLiteral("ab§ccd"));
        QCOMPARE(d.preview->toPlainText(), QStringLiteral("abcd"));
        // With a selection the code replaces it.
        d.input->setSelection(0, 2);
        QCOMPARE(d.input->selectedText(), QStringLiteral("ab"));
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("code_l")), Qt::LeftButton);
        QCOMPARE(d.input->text(), QStringLiteral("§l§ccd"));
        // The search goes through all levels, and the anchored pattern leaves out buttons such as
        // copyFormatted.
        QCOMPARE(d.findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^code_"))).size(), 22);

        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("copyFormatted")), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("§l§ccd"));
        bool toast = false;
        // The toast may be a child of the dialog's window or belong to another top-level widget,
        // so both places are searched for its text.
        for (QLabel* l : d.window()->findChildren<QLabel*>())
            toast = toast || l->text() == QStringLiteral("已复制到剪贴板");
        for (QWidget* w : QApplication::topLevelWidgets())
            for (QLabel* l : w->findChildren<QLabel*>())
                toast = toast || l->text() == QStringLiteral("已复制到剪贴板");
        QVERIFY2(toast, "no copy toast");
    }

    // The preview joins neighbours of one style into a span; what it shows
    // must be what one span per character shows: the same document and the
    // same pixels.
    void formatJoinedPreview_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("initial") << QString();
        QTest::newRow("codes and spaces") << "§6金色  §lBold 😀 §kmagic §r<tag> & §xY§n§mA";
        QTest::newRow("line feeds") << "a\n\n§cb c\n§k d";
        QTest::newRow("5000 mixed") << mixedHostileText();
    }

    void formatJoinedPreview()
    {
        QFETCH(QString, text);
        FormatCodeDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // The initial row skips this and keeps the text the dialog opens with.
        if (!text.isEmpty())
            d.input->setText(text);
        QApplication::processEvents();
        // Document and picture are taken before setHtml below replaces them in the same widget, so
        // size and font are equal for both pictures.
        const QString joinedDoc = d.preview->document()->toHtml();
        const QImage joined = d.preview->grab().toImage();
        // Makes sure that joining did happen; if both forms were the same string, the comparison
        // below would prove nothing.
        QVERIFY(formatCodePreviewHtml(d.input->text(), true).size() < formatCodePreviewHtml(d.input->text()).size());
        d.preview->setHtml(formatCodePreviewHtml(d.input->text()));
        QApplication::processEvents();
        QCOMPARE(joinedDoc, d.preview->document()->toHtml());
        QVERIFY(joined == d.preview->grab().toImage());
    }

    void hostileText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("5000 mixed") << mixedHostileText();
        QTest::newRow("script") << "<script>alert('x')</script>";
        QTest::newRow("double sign") << "§§";
        QTest::newRow("sign lt") << "§<b>";
        QTest::newRow("trailing") << "abc§";
    }

    void hostileText()
    {
        QFETCH(QString, text);
        GradientTextDialog gradient;
        gradient.show();
        QVERIFY(QTest::qWaitForWindowExposed(&gradient));
        retype(gradient.textEdit, text);
        // The gradient preview knows no codes, so it must show each character of the input, signs
        // and tags included.
        QCOMPARE(gradient.previewView->toPlainText(), text);
        QTest::mouseClick(gradient.findChild<QPushButton*>(QStringLiteral("copyGradient")), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), gradient.code());
        // A label left to detect the format itself could take a pasted tag for rich text.
        QCOMPARE(gradient.codeLabel->textFormat(), Qt::PlainText);
        QVERIFY(gradient.code().contains(text.right(1)));
        // The component form ends with the closing quote of the last colour and the brackets; the
        // section-sign form below ends with the last character of the text itself.
        QVERIFY(gradient.code().endsWith(QStringLiteral("\"}]}")));
        QTest::mouseClick(gradient.sectionFormButton, Qt::LeftButton);
        QVERIFY(gradient.code().endsWith(text.right(1)));

        FormatCodeDialog format;
        format.show();
        QVERIFY(QTest::qWaitForWindowExposed(&format));
        retype(format.input, text);
        QCOMPARE(format.input->text(), text);
        // Nothing of the text became markup: what shows is the text less
        // the codes that were understood.
        const QString shown = format.preview->toPlainText();
        // If the word from inside the tag is visible, the tag must be visible as well; seeing it
        // alone would mean that the tag had been read as markup.
        QVERIFY(!shown.contains(QStringLiteral("alert")) || shown.contains(QStringLiteral("<script>")));
        // A doubled sign is an unknown code, not an escape for one sign, so both are shown.
        if (text == QLatin1String("§§"))
            QCOMPARE(shown, QStringLiteral("§§"));
        if (text == QLatin1String("§<b>"))
            QCOMPARE(shown, QStringLiteral("§<b>"));
        if (text == QLatin1String("abc§"))
            QCOMPARE(shown, QStringLiteral("abc§"));
        QTest::mouseClick(format.findChild<QPushButton*>(QStringLiteral("copyFormatted")), Qt::LeftButton);
        // The copy is the raw input with its codes, neither escaped nor reduced to what the
        // preview shows.
        QCOMPARE(QApplication::clipboard()->text(), text);
    }
};

VR_TEST_MAIN(TestTextTools)
#include "tst_texttools.moc"
