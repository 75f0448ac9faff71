/*
 * Opens the project's dialogs over one shared host window and checks their size, shadow margin,
 * painted pixels and answers. Plain dialogs are shown or rendered to an image and then measured.
 * Modal ones block inside exec or a msg function, so each test first registers a callback with
 * whenModal, which inspects the open box and then presses a key or button to close it. Only after
 * that does the call return the result to be compared.
 */
#include "tests/support/ModalAnswer.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/MessageBox.h"
#include "ui/TesselButton.h"
#include "ui/TesselDialog.h"
#include "ui/Theme.h"
#include "ui/ToolDialog.h"
#include "ui/WindowMargins.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

using testsupport::whenModal;

// A dialog that already counts the shadow margin into its size, so the tests can tell whether the
// base class adds it a second time.
class SizedDialog : public TesselDialog {
public:
    explicit SizedDialog(QWidget* parent, bool withLayout = true)
        : TesselDialog(parent)
    {
        // The base size is that of the card alone. With a margin of 14 px the whole dialog becomes
        // 668 by 528.
        baseW = 640;
        baseH = 500;
        setMinimumSize(baseW + 2 * shadowMargin, baseH + 2 * shadowMargin);
        resize(baseW + 2 * shadowMargin, baseH + 2 * shadowMargin);
        if (withLayout) {
            auto* layout = new QVBoxLayout(this);
            // With no margins of its own, the layout shows exactly what the dialog adds, and the
            // label's corner lands on the card's corner.
            layout->setContentsMargins(0, 0, 0, 0);
            body = new QLabel(QStringLiteral("内容"), this);
            layout->addWidget(body);
        }
    }
    QLabel* body = nullptr;
};

// Returns the first button whose text matches exactly, or null if there is none.
QPushButton* buttonNamed(QWidget* box, const QString& text)
{
    const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
    for (QPushButton* b : buttons)
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void shadowMarginAddedOnce();
    void dialogWithoutLayoutPaints();
    void sheetPaintsWithoutShadow();
    void shadowRings();
    void toolDialogCloses_data();
    void toolDialogCloses();
    void toolDialogContentFollowsViewport();
    void toolDialogContentFollowsWrappedText();
    void removeScrollAreaTwice();
    void toolCardWearsTheThemeSurface();
    void scrollBarKeepsAGap();
    void confirmKeys_data();
    void confirmKeys();
    void boxReturnsTheClickedIndex_data();
    void boxReturnsTheClickedIndex();
    void boxLooks_data();
    void boxLooks();
    void longTextStaysInsideTheBox();
    void askText_data();
    void askText();

private:
    // Shown once for the whole run and shared by all tests; the dialogs over it are locals and are
    // gone before it.
    QWidget m_host;
};

void TestDialogs::initTestCase()
{
    QVERIFY(uitest::showWindow(&m_host, QSize(1000, 760)));
}

void TestDialogs::shadowMarginAddedOnce()
{
    SizedDialog dialog(&m_host);
    const int m = dialog.shadowMargin;
    QCOMPARE(m, windowMarginsEnabled() ? 14 : 0);
    QCOMPARE(dialog.minimumSize(), QSize(640 + 2 * m, 500 + 2 * m));
    QCOMPARE(dialog.size(), QSize(640 + 2 * m, 500 + 2 * m));
    dialog.show();
    QVERIFY(dialog.marginsApplied());
    QCOMPARE(dialog.layout()->contentsMargins(), QMargins(m, m, m, m));
    dialog.hide();
    dialog.show();
    QApplication::processEvents();
    // Showing the dialog a second time must not add the margin again: 14 px has to stay 14 and not
    // become 28.
    QCOMPARE(dialog.layout()->contentsMargins(), QMargins(m, m, m, m));
    QCOMPARE(dialog.body->geometry().topLeft(), QPoint(m, m));
    QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground) == windowMarginsEnabled());
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    dialog.hide();
}

void TestDialogs::dialogWithoutLayoutPaints()
{
    SizedDialog dialog(&m_host, false);
    // The dialog is never shown here, so grabbing it must be enough to apply the margins, and a
    // missing layout must not stop that.
    const QImage img = dialog.grab().toImage();
    QVERIFY(dialog.marginsApplied());
    const int m = dialog.shadowMargin;
    // A point 40 px inside the margin is well clear of the card's border and corners.
    QCOMPARE(QColor(img.pixel(m + 40, m + 40)).name(), cardSurfaceColor().name());
}

void TestDialogs::sheetPaintsWithoutShadow()
{
    SizedDialog dialog(&m_host, false);
    dialog.setProperty("sheetMode", true);
    QImage img(dialog.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // Without the window-background flag, pixels the dialog does not paint stay transparent
    // instead of taking the palette's colour.
    dialog.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    // The card covers the window edge to edge.
    QCOMPARE(QColor(img.pixel(3, img.height() / 2)).name(), cardSurfaceColor().name());
    dialog.setProperty("sheetMode", false);
}

void TestDialogs::shadowRings()
{
    if (!windowMarginsEnabled())
        QSKIP("square layout: no shadow margin (the margins run checks the rings)");
    const auto render = [](QWidget* w) {
        QImage img(w->size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return img;
    };
    // The card's dialog: rings below the card, darker toward it.
    SizedDialog dialog(&m_host, false);
    const QImage card = render(&dialog);
    const int x = card.width() / 2;
    const int below = card.height() - dialog.shadowMargin;
    // Both points are under the middle of the card. In a dialog 528 px high the card ends at 514,
    // so rows 516 and 523 are compared, and the nearer one must be less transparent.
    QVERIFY(qAlpha(card.pixel(x, below + 2)) > qAlpha(card.pixel(x, below + 9)));
    // The shadow has to fade out completely by the last pixel row and in the corner, or the
    // window's edge would show.
    QCOMPARE(qAlpha(card.pixel(x, card.height() - 1)), 0);
    QCOMPARE(qAlpha(card.pixel(2, 2)), 0);
    // The tool window: eight rings in the light theme, none in the dark one.
    ToolDialog tool(QStringLiteral("工具"), &m_host);
    const QImage img = render(&tool);
    // Ten pixels up from the bottom edge lies in the margin under the tool window's card.
    const int ring = qAlpha(img.pixel(img.width() / 2, img.height() - 10));
    if (themeDark)
        QCOMPARE(ring, 0);
    else
        QVERIFY(ring > 0);
}

void TestDialogs::toolDialogCloses_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("escape") << "escape";
    QTest::newRow("close button") << "x";
}

void TestDialogs::toolDialogCloses()
{
    QFETCH(QString, how);
    ToolDialog dialog(QStringLiteral("工具"), &m_host);
    QCOMPARE(dialog.size(), QSize(900, 620));
    QCOMPARE(dialog.minimumSize(), QSize(780, 540));
    QVERIFY(!dialog.isModal());
    // Registered before exec, which does not return until the dialog is closed.
    whenModal([how](QWidget* box) {
        if (how == QLatin1String("escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else
            QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("toolClose")), Qt::LeftButton);
    });
    // Escape and the close button both count as a rejection.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
}

void TestDialogs::toolDialogContentFollowsViewport()
{
    ToolDialog dialog(QStringLiteral("长内容"), &m_host);
    // The layout goes on the content widget and not on the dialog, since that widget is what
    // scrolls.
    auto* layout = new QVBoxLayout(dialog.content());
    for (int i = 0; i < 40; ++i)
        layout->addWidget(new QLabel(QStringLiteral("第 %1 行").arg(i)));
    dialog.show();
    QApplication::processEvents();
    QScrollArea* scroll = dialog.scrollArea();
    QVERIFY(scroll);
    // Scrolling, content keeps 6 px clear of the bar.
    QCOMPARE(dialog.content()->width(), scroll->viewport()->width() - 6);
    // The rows keep their full height, so the surplus turns into scrolling instead of squeezing
    // them. Sideways there is nothing to scroll.
    QVERIFY(dialog.content()->height() >= layout->totalMinimumSize().height());
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
    dialog.hide();
}

// A wrapping label needs more lines the narrower the dialog is and the
// longer its text grows; the content grows with it instead of pressing the
// label and its neighbours together.
void TestDialogs::toolDialogContentFollowsWrappedText()
{
    ToolDialog dialog(QStringLiteral("说明"), &m_host);
    auto* layout = new QVBoxLayout(dialog.content());
    auto* note = new QLabel(QStringLiteral("短说明"));
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* below = new QLabel(QStringLiteral("下方"));
    layout->addWidget(below);
    for (int i = 0; i < 12; ++i)
        layout->addWidget(new QLabel(QStringLiteral("第 %1 行").arg(i)));
    dialog.resize(420, 300);
    dialog.show();
    QApplication::processEvents();
    QString text;
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("护甲后减免一部分伤害，");
    // Set while the dialog is already visible, so the content has to react to a changed text and
    // not only to its first layout.
    note->setText(text);
    // heightForWidth is the height the wrapped text needs at the label's present width; a smaller
    // label would cut lines off.
    QTRY_VERIFY(note->height() >= note->heightForWidth(note->width()));
    // Proves that the text really wraps to more than four lines, without which the check above
    // would mean little.
    QVERIFY(note->heightForWidth(note->width()) > 4 * note->fontMetrics().height());
    // The label below has to be pushed down and not overlapped.
    QVERIFY(below->y() >= note->geometry().bottom());
    // Narrower still: more lines, and still room for them.
    dialog.resize(340, 300);
    QTRY_VERIFY(note->height() >= note->heightForWidth(note->width()));
    // It scrolls now, so the content keeps its gap before the bar.
    QVERIFY(dialog.content()->height() > dialog.scrollArea()->viewport()->height());
    QCOMPARE(dialog.content()->width(), dialog.scrollArea()->viewport()->width() - 6);
    dialog.hide();
}

void TestDialogs::removeScrollAreaTwice()
{
    ToolDialog dialog(QStringLiteral("框"), &m_host);
    QWidget* content = dialog.content();
    // The content survives the removal and moves straight into the card.
    dialog.removeScrollArea();
    QVERIFY(!dialog.scrollArea());
    QCOMPARE(content->parentWidget()->objectName(), QStringLiteral("toolCard"));
    const QWidget* parentBefore = content->parentWidget();
    // A second call finds no scroll area and must leave the content where it is.
    dialog.removeScrollArea();
    QCOMPARE(content->parentWidget(), parentBefore);
    QCOMPARE(dialog.findChildren<QScrollArea*>().size() <= 1, true); // the old one is deleted later
    QApplication::processEvents();
    QTest::qWait(10);
    // Deferred deletes are delivered explicitly, as processEvents called outside a running event
    // loop can leave them queued.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(dialog.findChildren<QScrollArea*>().size(), 0);
}

// The card is the theme's card surface from its first frame, in both themes,
// also without the application's style-sheet filters (they ran after the
// first paint, and their dark counterpart of white was no card colour).
void TestDialogs::toolCardWearsTheThemeSurface()
{
    ToolDialog dialog(QStringLiteral("卡片"), &m_host);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QWidget* card = dialog.findChild<QWidget*>(QStringLiteral("toolCard"));
    QVERIFY(card);
    const QImage image = card->grab().toImage();
    // Both points lie on bare card, since the content is empty: one near the bottom, one at half
    // height off the centre.
    QCOMPARE(image.pixelColor(image.width() / 2, image.height() - 40).name(), cardSurfaceColor().name());
    QCOMPARE(image.pixelColor(image.width() / 3, image.height() / 2).name(), cardSurfaceColor().name());
    dialog.hide();
}

// Content that reaches the viewport's right edge (the cards of the import
// dialog) stands apart from the scroll bar: bare card surface between them.
void TestDialogs::scrollBarKeepsAGap()
{
    ToolDialog dialog(QStringLiteral("长卡片"), &m_host);
    auto* layout = new QVBoxLayout(dialog.content());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* block = new QWidget(dialog.content());
    block->setAttribute(Qt::WA_StyledBackground);
    // Pure red cannot be confused with the card surface or the scroll bar in the pixel scan below.
    block->setStyleSheet(QStringLiteral("background:#FF0000;"));
    // Taller than the viewport, so the vertical bar has to appear.
    block->setMinimumHeight(2000);
    layout->addWidget(block);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QScrollArea* scroll = dialog.scrollArea();
    QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
    QTest::qWait(50);
    QWidget* card = dialog.findChild<QWidget*>(QStringLiteral("toolCard"));
    const QImage image = card->grab().toImage();
    const int y = scroll->mapTo(card, QPoint(0, 20)).y();   // beside the handle, which starts at the top
    // The scan runs from left to right along one pixel row. redEnd ends up as the last red column;
    // barStart is the first column after the red that is neither red nor card surface. Both stay
    // at -1 if nothing is found.
    int redEnd = -1;
    int barStart = -1;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c == QColor(255, 0, 0))
            redEnd = x;
        else if (redEnd >= 0 && barStart < 0 && c != cardSurfaceColor())
            barStart = x;
    }
    QVERIFY(redEnd > 0 && barStart > redEnd);
    // Counts the columns strictly between the two: red ending at 860 and a bar starting at 867
    // leave 6.
    QVERIFY2(barStart - redEnd - 1 >= 5, qPrintable(QStringLiteral("%1 px between content and bar").arg(barStart - redEnd - 1)));
    // The hit must lie inside the scroll area, otherwise the scan has found the card's border and
    // not the bar.
    QVERIFY(barStart < scroll->mapTo(card, QPoint(scroll->width(), 0)).x());
    dialog.hide();
}

void TestDialogs::confirmKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("result");
    // Enter must not confirm the deletion: like Escape, it has to answer false.
    QTest::newRow("enter picks the cancel button") << int(Qt::Key_Return) << false;
    QTest::newRow("escape") << int(Qt::Key_Escape) << false;
}

void TestDialogs::confirmKeys()
{
    QFETCH(int, key);
    QFETCH(bool, result);
    whenModal([key](QWidget* box) { QTest::keyClick(box, Qt::Key(key)); });
    QCOMPARE(msg::confirm(&m_host, QStringLiteral("删除"), QStringLiteral("删除这个版本？"), QString(),
                          QStringLiteral("删除"), QStringLiteral("取消"), true),
             result);
}

void TestDialogs::boxReturnsTheClickedIndex_data()
{
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("click"); // empty: Enter; "x": the close button; "esc": Escape
    QTest::addColumn<int>("defaultIndex");
    QTest::addColumn<int>("escapeIndex");
    QTest::addColumn<int>("result");
    const QStringList three = {QStringLiteral("覆盖"), QStringLiteral("跳过"), QStringLiteral("取消")};
    QTest::newRow("first") << three << "覆盖" << 0 << 2 << 0;
    QTest::newRow("middle") << three << "跳过" << 0 << 2 << 1;
    // The close button has no index of its own and returns escapeIndex, here 2.
    QTest::newRow("close button gives escape index") << three << "x" << 0 << 2 << 2;
    // With an escapeIndex of -1 no button stands for Escape, and Enter returns defaultIndex.
    QTest::newRow("enter without escape button picks the primary") << three << "" << 1 << -1 << 1;
    // Without any buttons there is nothing to pick, and Escape returns the escapeIndex of -1.
    QTest::newRow("no buttons, escape") << QStringList() << "esc" << 0 << -1 << -1;
    QTest::newRow("confirm ok") << QStringList({QStringLiteral("好"), QStringLiteral("不")}) << "好" << 0 << 1 << 0;
}

void TestDialogs::boxReturnsTheClickedIndex()
{
    QFETCH(QStringList, buttons);
    QFETCH(QString, click);
    QFETCH(int, defaultIndex);
    QFETCH(int, escapeIndex);
    QFETCH(int, result);
    whenModal([click](QWidget* box) {
        if (click.isEmpty())
            QTest::keyClick(box, Qt::Key_Return);
        else if (click == QLatin1String("esc"))
            QTest::keyClick(box, Qt::Key_Escape);
        else if (click == QLatin1String("x"))
            QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("toolClose")), Qt::LeftButton);
        else
            QTest::mouseClick(buttonNamed(box, click), Qt::LeftButton);
    });
    QCOMPARE(msg::box(&m_host, QStringLiteral("标题"), QStringLiteral("正文"), QString(), buttons, defaultIndex,
                      escapeIndex, 0),
             result);
}

void TestDialogs::boxLooks_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("glyph");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("detail");
    QTest::newRow("danger") << 2 << "!" << themePick("#F2685C", "#C5372C") << "";
    QTest::newRow("warning") << 1 << "!" << QColor(232, 165, 43) << "详细说明";
    QTest::newRow("information") << 0 << "i" << accent() << "";
    // Kinds outside 0 to 2 fall back to the look of kind 0, on both sides of the range.
    QTest::newRow("unknown kind is information") << 3 << "i" << accent() << "";
    QTest::newRow("negative kind is information") << -1 << "i" << accent() << "";
}

void TestDialogs::boxLooks()
{
    QFETCH(int, kind);
    QFETCH(QString, glyph);
    QFETCH(QColor, colour);
    QFETCH(QString, detail);
    whenModal([=](QWidget* box) {
        auto* icon = box->findChild<QLabel*>(QStringLiteral("msgIcon"));
        QVERIFY(icon);
        QCOMPARE(icon->text(), glyph);
        QVERIFY(icon->styleSheet().contains(fixedCssColour(colour)));
        // The detail label exists only when there is detail text, so an empty one takes no room.
        QCOMPARE(box->findChild<QLabel*>(QStringLiteral("msgDetail")) != nullptr, !detail.isEmpty());
        // The message contains tags on purpose: as plain text they are shown literally and not
        // turned into bold.
        QCOMPARE(box->findChild<QLabel*>(QStringLiteral("msgText"))->textFormat(), Qt::PlainText);
        QPushButton* ok = buttonNamed(box, QStringLiteral("知道了"));
        QVERIFY(ok && ok->isDefault());
        // The button carries the same colour as the icon, so the kind is visible in both places.
        QVERIFY(ok->styleSheet().startsWith(QStringLiteral("QPushButton{background:%1;").arg(fixedCssColour(colour))));
        QVERIFY(box->width() >= 440 && box->width() <= 680);
        QCOMPARE(box->minimumSize(), box->maximumSize()); // not resizable
        // Closes the box, which lets msg::info below return.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    msg::info(&m_host, QStringLiteral("提示"), QStringLiteral("<b>导入完成</b>"), detail, kind);
}

void TestDialogs::longTextStaysInsideTheBox()
{
    // The run of 120 letters has no blank to wrap at, so it would push the label past the card if
    // the box did not deal with it.
    const QString path = QStringLiteral("/home/player/.minecraft/versions/") + QString(120, QLatin1Char('x'))
        + QStringLiteral("/client.jar");
    whenModal([](QWidget* box) {
        auto* text = box->findChild<QLabel*>(QStringLiteral("msgText"));
        QVERIFY(text->geometry().right() < box->findChild<QWidget*>(QStringLiteral("toolCard"))->width());
        QVERIFY(box->width() <= 680);
        QTest::keyClick(box, Qt::Key_Escape);
    });
    msg::info(&m_host, QStringLiteral("错误"), path, QString(), 2);
}

void TestDialogs::askText_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("ok");
    // A null string tells a cancelled question from one accepted with an empty line.
    QTest::addColumn<QString>("result"); // "<null>": a null string
    QTest::newRow("ok button keeps blanks") << "ok" << true << "  矿洞 1  ";
    QTest::newRow("enter in the line") << "enter" << true << "  矿洞 1  ";
    QTest::newRow("cancel button") << "cancel" << false << "<null>";
    QTest::newRow("escape") << "escape" << false << "<null>";
    QTest::newRow("close button") << "x" << false << "<null>";
}

void TestDialogs::askText()
{
    QFETCH(QString, how);
    QFETCH(bool, ok);
    QFETCH(QString, result);
    whenModal([how](QWidget* box) {
        auto* edit = box->findChild<QLineEdit*>();
        QVERIFY(edit);
        QVERIFY(box->height() < 400); // sized to its content, not the tool window's 620
        QVERIFY(box->width() >= 460);
        // The default text is preselected, so that typing replaces it.
        QVERIFY(edit->hasSelectedText());
        // Entered in each case before the box is closed, so the cancelling cases also show that
        // typed text is dropped. The blanks at both ends must come back untrimmed on acceptance.
        edit->setText(QStringLiteral("  矿洞 1  "));
        if (how == QLatin1String("ok"))
            QTest::mouseClick(buttonNamed(box, QStringLiteral("确定")), Qt::LeftButton);
        else if (how == QLatin1String("enter"))
            QTest::keyClick(edit, Qt::Key_Return);
        else if (how == QLatin1String("cancel"))
            QTest::mouseClick(buttonNamed(box, QStringLiteral("取消")), Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else
            QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("toolClose")), Qt::LeftButton);
    });
    // Starts as the opposite of the expected value, so the test passes only if askText writes the
    // flag on acceptance and on cancelling alike.
    bool accepted = !ok;
    const QString text = msg::askText(&m_host, QStringLiteral("标记名称"), QStringLiteral("名称："),
                                      QStringLiteral("默认"), &accepted);
    QCOMPARE(accepted, ok);
    if (result == QLatin1String("<null>"))
        QVERIFY(text.isNull());
    else
        QCOMPARE(text, result);
}

VR_UI_TEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
