/*
 * Shows toasts on a real window and reads the outcome back from the widget tree, finding the
 * layer, cards and labels by object name and their state by dynamic properties. Each test gets its
 * own 900x600 window from init(), and cleanup() deletes it, which also ends the toasts on it.
 * Tests act through showToast, beginToast, updateToast and finishToast, then take a snapshot of
 * the stack with cards(). Arrivals and restacks are animated, so a position at rest may be
 * compared only after settle(); checks made without it test what must hold at once.
 */
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/ThemeStyleSheet.h"
#include "ui/Toast.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>

namespace {

// Searches the whole child tree and returns null while the window has no layer;
// stackMovesToAnotherWindow() uses that null as proof that the layer is gone.
QWidget* layerIn(QWidget* window)
{
    return window->findChild<QWidget*>(QStringLiteral("toastLayer"));
}

// The cards of the stack, newest last (children keep creation order).
QList<QWidget*> cards(QWidget* window)
{
    // The result is a snapshot of raw pointers: it does not follow later arrivals, and a card in
    // it dangles once its toast has slid away and been deleted.
    QList<QWidget*> out;
    if (QWidget* layer = layerIn(window)) {
        // A dismissed card stays a child of the layer while it slides out, so without the property
        // check below a dropped toast would still be counted.
        const QList<QFrame*> frames = layer->findChildren<QFrame*>(QStringLiteral("toastCard"), Qt::FindDirectChildrenOnly);
        for (QFrame* f : frames)
            if (f->isVisible() && !f->property("toastDismissing").toBool())
                out << f;
    }
    return out;
}

// Reads the toastPlain property, which holds the text as it was passed in, whatever the label does
// to show it. The card must own a toastText label, because the result of the search is used
// without a null check.
QString textOf(QWidget* card)
{
    return card->findChild<QLabel*>(QStringLiteral("toastText"))->property("toastPlain").toString();
}

void settle()
{
    // qWait keeps the event loop running, so the animations advance during the wait; 450 ms leaves
    // 150 ms to spare over the longer of the two.
    QTest::qWait(450); // arrivals (300 ms) and restacks (260 ms) are over
}

} // namespace

// Qt Test runs the private slots as tests in declaration order, calling init() and cleanup()
// around each one and around each data row. A slot ending in _data only supplies the rows for its
// namesake.
class TestToasts : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void stackSpacing();
    void fiveLeaveFour();
    void stickyToastsStack();
    void lifetimes_data();
    void lifetimes();
    void updateInPlaceAndRestack();
    void finishTurnsTheStripe();
    void growingToastStaysInside();
    void finishedOutcomeStaysWholeInside_data();
    void finishedOutcomeStaysWholeInside();
    void kindsAndGlyphs_data();
    void kindsAndGlyphs();
    void wrapping_data();
    void wrapping();
    void stackMovesToAnotherWindow();
    void followsTheWindowMove();
    void followsTheWindowSize();
    void noHost();

private:
    // Owned by the fixture without a parent. noHost() deletes it early and sets it to null, so
    // cleanup() must accept null.
    QWidget* m_window = nullptr;
};

void TestToasts::init()
{
    m_window = new QWidget;
    // A failure here makes Qt Test skip the test function, so the tests can rely on a shown window
    // of exactly this size.
    QVERIFY(uitest::showWindow(m_window, QSize(900, 600)));
}

void TestToasts::cleanup()
{
    delete m_window;
    // Keeps a stale pointer from surviving until the next init().
    m_window = nullptr;
}

void TestToasts::stackSpacing()
{
    // 9000 ms outlasts the test by far, so no card expires while positions are being compared.
    showToast(m_window, QStringLiteral("第一条"), ToastInfo, 9000);
    showToast(m_window, QStringLiteral("第二条通知"), ToastSuccess, 9000);
    // Right after the newer one arrived the older one has already moved up.
    QWidget* layer = layerIn(m_window);
    QVERIFY(layer);
    // The layer covers the window from its origin, so card geometry, which is relative to the
    // layer, can be compared with window coordinates directly.
    QCOMPARE(layer->geometry(), QRect(0, 0, 900, 600));
    settle();
    const QList<QWidget*> stack = cards(m_window);
    QCOMPARE(stack.size(), 2);
    // QRect::bottom() is top + height - 1, hence the + 1 to get the real edge: 600 - 18 = 582 here
    // and 900 - 18 = 882 for the right side.
    QCOMPARE(stack[1]->geometry().bottom() + 1, 600 - 18);
    QCOMPARE(stack[1]->geometry().right() + 1, 900 - 18);
    QCOMPARE(stack[0]->geometry().right() + 1, 900 - 18);
    // The older card sits above the newer one, with its lower edge 4 px over the newer card's top.
    QCOMPARE(stack[0]->geometry().bottom() + 1, stack[1]->y() - 4);
}

void TestToasts::fiveLeaveFour()
{
    // The oldest of five toasts is a running one, which shows that a timed arrival pushes out the
    // oldest card even if it is sticky.
    const int sticky = beginToast(m_window, QStringLiteral("进行中"));
    for (int i = 0; i < 4; ++i)
        showToast(m_window, QStringLiteral("消息 %1").arg(i), ToastInfo, 9000);
    // No settle() here: the limit of four must hold right after the last call, with the dropped
    // card already marked as dismissing.
    const QList<QWidget*> stack = cards(m_window);
    QCOMPARE(stack.size(), 4);
    QCOMPARE(textOf(stack.first()), QStringLiteral("消息 0")); // the sticky one went at once
    // The id outlives its card. Using it now must neither bring the toast back nor write into
    // another card, and the loop below would catch either, since these texts do not start with the
    // expected word.
    updateToast(sticky, QStringLiteral("不会出现"));
    finishToast(sticky, QStringLiteral("也不会"), ToastError);
    for (QWidget* card : cards(m_window))
        QVERIFY(textOf(card).startsWith(QStringLiteral("消息")));
}

void TestToasts::stickyToastsStack()
{
    const int a = beginToast(m_window, QStringLiteral("甲"));
    const int b = beginToast(m_window, QStringLiteral("乙"));
    // Running toasts get consecutive ids.
    QCOMPARE(b, a + 1);
    for (int i = 0; i < 3; ++i)
        beginToast(m_window, QStringLiteral("丙%1").arg(i));
    QCOMPARE(cards(m_window).size(), 5); // sticky toasts never drop one
    // Six cards would be on the stack now, so this single timed toast has to drop two of them, not
    // just one.
    showToast(m_window, QStringLiteral("新"), ToastInfo, 9000);
    QCOMPARE(cards(m_window).size(), 4);
}

void TestToasts::lifetimes_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("life");
    // A requested lifetime under 1200 ms is raised to 1200, while a longer one is kept as it is.
    QTest::newRow("500 ms stays 1200") << 500 << 1200;
    QTest::newRow("2000 ms") << 2000 << 2000;
}

void TestToasts::lifetimes()
{
    QFETCH(int, ms);
    QFETCH(int, life);
    QElapsedTimer clock;
    // Started before the toast is shown, so the measured time can't come out shorter than the
    // card's real life.
    clock.start();
    showToast(m_window, QStringLiteral("计时"), ToastInfo, ms);
    // The card deletes itself later, and QPointer then turns null, which the last check waits for.
    // value(0) gives null for an empty list, where first() would not be allowed.
    QPointer<QWidget> card = cards(m_window).value(0);
    QVERIFY(card);
    QTRY_VERIFY_WITH_TIMEOUT(card->property("toastDismissing").toBool(), life + 3000);
    // Qt's coarse timers may be off by about 5 %, so 94 % is accepted: 1128 ms for the 1200 ms row
    // and 1880 ms for the 2000 ms row.
    QVERIFY2(clock.elapsed() >= life * 94 / 100, // coarse timers may fire a little early
              qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(!card, 3000); // slides away and is deleted
}

void TestToasts::updateInPlaceAndRestack()
{
    showToast(m_window, QStringLiteral("上面"), ToastInfo, 9000);
    const int id = beginToast(m_window, QStringLiteral("下载中 10%"));
    settle();
    QList<QWidget*> stack = cards(m_window);
    const QRect upper = stack[0]->geometry();
    const QRect lower = stack[1]->geometry();
    // Repeating the current text must not move or resize anything.
    updateToast(id, QStringLiteral("下载中 10%"));
    QCOMPARE(stack[1]->geometry(), lower);
    updateToast(id, QStringLiteral("下载中 20%")); // same width: changed in place
    QCOMPARE(textOf(stack[1]), QStringLiteral("下载中 20%"));
    QCOMPARE(stack[1]->geometry(), lower);
    QCOMPARE(stack[0]->geometry(), upper);
    // A running toast is as wide as the room allows from the start; a text
    // past it wraps, and the stack closes ranks at once, without animation.
    updateToast(id, QStringLiteral("下载中 20%，正在校验文件，请稍候。") + QString(40, QChar(0x6587)));
    // The pointers taken before the updates are still good, since an update changes the existing
    // card and does not build a new one.
    QVERIFY(stack[1]->height() > lower.height());
    QCOMPARE(stack[1]->geometry().right() + 1, 900 - 18);
    QCOMPARE(stack[0]->geometry().bottom() + 1, stack[1]->y() - 4);
    // An unknown id must simply be ignored; the check is that the call returns.
    updateToast(12345, QStringLiteral("没有这个"));
}

void TestToasts::finishTurnsTheStripe()
{
    showToast(m_window, QStringLiteral("较早"), ToastInfo, 9000);
    const int id = beginToast(m_window, QStringLiteral("安装中"));
    showToast(m_window, QStringLiteral("最新"), ToastInfo, 9000);
    settle();
    // Order in the stack: the older toast is 0, the running one 1, the newest 2.
    QList<QWidget*> stack = cards(m_window);
    QWidget* sticky = stack[1];
    const QPoint stayed = sticky->pos();
    // With a null text the running text stays, and only the kind changes.
    finishToast(id, QString(), ToastError);
    QCOMPARE(textOf(sticky), QStringLiteral("安装中"));
    // A null name matches any object, and QLabel is a QFrame too, so this finds the stripe only as
    // long as it is created before the card's labels.
    auto* stripe = sticky->findChild<QFrame*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(stripe->styleSheet().contains(fixedCssColour(themePick("#F2685C", "#C5372C"))));
    // The badge tells the outcome too, not the "i" of the running toast.
    auto* badge = sticky->findChild<QLabel*>(QStringLiteral("toastBadge"));
    QCOMPARE(badge->text(), QStringLiteral("×"));
    QVERIFY(badge->styleSheet().contains(fixedCssColour(themePick("#F2685C", "#C5372C"))));
    settle();
    QCOMPARE(sticky->pos(), stayed); // the finished card stays while the others close ranks
    // The finished card no longer takes a place in the stack: its neighbours now sit 4 px apart as
    // if it were not there, although it is still shown.
    QCOMPARE(stack[0]->geometry().bottom() + 1, stack[2]->y() - 4);
    QPointer<QWidget> guard(sticky);
    // Together with settle() this is about 1950 ms after finishing, and the outcome must still be
    // readable then; it has to be gone within a further 4000 ms.
    QTest::qWait(1500);
    QVERIFY(guard && !guard->property("toastDismissing").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!guard, 4000);
}

// A progress toast that grows while it still slides in, then ends in a long
// failure, stays inside the window all the time.
void TestToasts::growingToastStaysInside()
{
    const int id = beginToast(m_window, QStringLiteral("正在安装 1.19.4"));
    // Sent without waiting, so the card changes size while its arrival animation is still under
    // way.
    updateToast(id, QStringLiteral("正在安装 1.19.4：资源文件 812 / 3410，库文件 42 / 57，已下载 187.4 MB"));
    QWidget* card = cards(m_window).last();
    // Reads the geometry anew at each call, so the same check serves before and after an
    // animation.
    auto inside = [this, card] { return QRect(QPoint(0, 0), m_window->size()).contains(card->geometry()); };
    settle();
    QVERIFY2(inside(), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(card->x()).arg(card->y()).arg(card->width()).arg(card->height())));
    finishToast(id, QStringLiteral("1.19.4 安装失败：资源文件 minecraft/sounds/ambient/cave/cave13.ogg 校验不符，请重试"), ToastError);
    // Checked before any waiting: the longer failure text must not push the card over the edge
    // even for a moment.
    QVERIFY(inside());
    settle();
    QVERIFY(inside());
    QCOMPARE(card->geometry().right() + 1, m_window->width() - 18);
}

void TestToasts::finishedOutcomeStaysWholeInside_data()
{
    // Four texts in four window sizes give 16 rows. The narrow and low windows are the hard cases,
    // where a long text meets too little width or height.
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    const QString description = QStringLiteral("无法获取 1.19.4 的版本信息（网络请求失败：证书校验失败：127.0.0.1）");
    const QString keyFiles = QStringLiteral("2 个关键文件缺失，请重试安装（无法连接 127.0.0.1：连接被拒绝）");
    const QString assets =
        QStringLiteral("安装完成（1500 个文件下载失败：证书校验失败：127.0.0.1；启动前会自动补全）");
    const QString longest = QStringLiteral("下载失败：") + QStringLiteral("服务器返回 503：暂时不可用，请稍后重试。").repeated(8);
    const QList<QPair<QString, QSize>> windows = {{QStringLiteral("wide"), QSize(900, 600)},
                                                  {QStringLiteral("smallest window"), QSize(420, 300)},
                                                  {QStringLiteral("narrow"), QSize(320, 480)},
                                                  {QStringLiteral("low"), QSize(700, 160)}};
    for (const auto& w : windows) {
        // The kind is cast to int because the streamed type has to match the column's type, and Qt
        // Test rejects an enum there.
        QTest::addRow("description, %s", qPrintable(w.first)) << w.second << description << int(ToastError);
        QTest::addRow("key files, %s", qPrintable(w.first)) << w.second << keyFiles << int(ToastError);
        QTest::addRow("assets, %s", qPrintable(w.first)) << w.second << assets << int(ToastWarning);
        QTest::addRow("very long, %s", qPrintable(w.first)) << w.second << longest << int(ToastError);
    }
}

// A short progress toast that ends in a long outcome keeps its right and
// bottom edges, shows the whole text and stays inside the window.
void TestToasts::finishedOutcomeStaysWholeInside()
{
    QFETCH(QSize, window);
    QFETCH(QString, text);
    QFETCH(int, kind);
    m_window->resize(window);
    // Lets the resize be handled before the toast picks its place.
    QApplication::processEvents();
    const int id = beginToast(m_window, QStringLiteral("下载 1.19.4"));
    QWidget* card = cards(m_window).last();
    settle();
    // Taken at rest; a rectangle read during the slide would be useless for comparing edges.
    const QRect before = card->geometry();
    finishToast(id, text, kind);
    settle();
    const QRect room(QPoint(0, 0), m_window->size());
    const QRect now = card->geometry();
    QVERIFY2(room.contains(now), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                                .arg(now.x()).arg(now.y()).arg(now.width()).arg(now.height())
                                                .arg(room.width()).arg(room.height())));
    // The edges can only stay put if the card fits with its 18 px margin. In the 700x160 window
    // that means a height of at most 142; a taller card may use up the margin, and then only
    // staying inside counts.
    if (now.width() <= room.width() - 18 && now.height() <= room.height() - 18) {
        QCOMPARE(now.right(), before.right());
        QCOMPARE(now.bottom(), before.bottom());
    }
    auto* label = card->findChild<QLabel*>(QStringLiteral("toastText"));
    QCOMPARE(label->property("toastPlain").toString(), text);
    QVERIFY(QRect(QPoint(0, 0), card->size()).contains(label->geometry()));
    // The label is tall enough for every wrapped line of the text.
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 100000),
                                                           Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
    QVERIFY2(label->height() >= needed.height(), qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(needed.height())));
    QCOMPARE(card->property("toastKind").toInt(), kind);
}

void TestToasts::kindsAndGlyphs_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("glyph");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("info") << int(ToastInfo) << "i" << themePick("#7EA8FF", "#167cd6");
    QTest::newRow("success") << int(ToastSuccess) << "✓" << accent();
    QTest::newRow("warning") << int(ToastWarning) << "!" << themePick("#E0A93B", "#9A6400");
    QTest::newRow("error") << int(ToastError) << "×" << themePick("#F2685C", "#C5372C");
    // A kind outside the enum falls back to the look of info.
    QTest::newRow("unknown is info") << 7 << "i" << themePick("#7EA8FF", "#167cd6");
}

void TestToasts::kindsAndGlyphs()
{
    QFETCH(int, kind);
    QFETCH(QString, glyph);
    QFETCH(QColor, colour);
    // Text that looks like markup: the tags must appear literally, where a label left to guess the
    // format would turn the name bold.
    showToast(m_window, QStringLiteral("<b>a.jar</b>"), kind, 9000);
    QWidget* card = cards(m_window).last();
    auto* badge = card->findChild<QLabel*>(QStringLiteral("toastBadge"));
    QCOMPARE(badge->text(), glyph);
    QVERIFY(badge->styleSheet().contains(fixedCssColour(colour)));
    auto* label = card->findChild<QLabel*>(QStringLiteral("toastText"));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), QStringLiteral("<b>a.jar</b>"));
    // Dark text on the light card, light text on the dark one.
    QVERIFY(label->styleSheet().contains(fixedCssColour(themePick("#E7EDF7", "#1B2635"))));
}

void TestToasts::wrapping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wraps");
    QTest::newRow("short") << "已复制到剪贴板" << false;
    // A line break is enough to switch to the wrapped layout and its fixed width of 360, however
    // short the lines are.
    QTest::newRow("line break") << "第一行\n第二行" << true;
    QTest::newRow("long words") << QString("下载完成 ").repeated(20) << true;
    // Has no spaces to break at, so the text must be able to break anywhere.
    QTest::newRow("one unbroken path") << ("/home/player/" + QString(200, 'x')) << true;
}

void TestToasts::wrapping()
{
    QFETCH(QString, text);
    QFETCH(bool, wraps);
    showToast(m_window, text, ToastInfo, 9000);
    QWidget* card = cards(m_window).last();
    auto* label = card->findChild<QLabel*>(QStringLiteral("toastText"));
    if (wraps) {
        QVERIFY(label->wordWrap());
        QCOMPARE(label->width(), 360);
    } else {
        QVERIFY(!label->wordWrap());
        // An unwrapped label is as wide as its text plus 6 px.
        QCOMPARE(label->width(), label->fontMetrics().horizontalAdvance(text) + 6);
    }
    // Leaves at most 70 px for everything beside the label.
    QVERIFY(card->width() <= 360 + 70);
}

void TestToasts::stackMovesToAnotherWindow()
{
    showToast(m_window, QStringLiteral("主窗口"), ToastInfo, 9000);
    // A local, so it is destroyed when the test returns, before cleanup() deletes the main window.
    QWidget dialog;
    QVERIFY(uitest::showWindow(&dialog, QSize(500, 400)));
    auto* inside = new QWidget(&dialog);
    // The host is a child widget, yet the toast has to land on the window that contains it.
    showToast(inside, QStringLiteral("对话框"), ToastInfo, 9000);
    QVERIFY(!layerIn(m_window)); // deleted with its cards
    QCOMPARE(cards(&dialog).size(), 1);
    settle();
    dialog.resize(600, 450);
    QApplication::processEvents();
    QWidget* card = cards(&dialog).first();
    QCOMPARE(card->geometry().bottom() + 1, 450 - 18); // at once, no animation
    QCOMPARE(card->geometry().right() + 1, 600 - 18);
    showToast(m_window, QStringLiteral("回来"), ToastInfo, 9000); // back before the dialog goes
}

void TestToasts::followsTheWindowMove()
{
    showToast(m_window, QStringLiteral("随窗口移动"), ToastInfo, 9000);
    settle();
    QWidget* card = cards(m_window).first();
    // Both positions are needed: the one in the window must not change, while the one on the
    // screen must shift by exactly the window's move.
    const QPoint inWindow = card->mapTo(m_window, QPoint(0, 0));
    const QPoint global = card->mapToGlobal(QPoint(0, 0));
    m_window->move(m_window->pos() + QPoint(40, 25));
    QApplication::processEvents();
    QCOMPARE(card->mapTo(m_window, QPoint(0, 0)), inWindow);
    QCOMPARE(card->mapToGlobal(QPoint(0, 0)), global + QPoint(40, 25));
}

void TestToasts::followsTheWindowSize()
{
    showToast(m_window, QStringLiteral("跟随"), ToastInfo, 9000);
    settle();
    m_window->resize(700, 500);
    QApplication::processEvents();
    QWidget* card = cards(m_window).first();
    QCOMPARE(layerIn(m_window)->size(), QSize(700, 500));
    QCOMPARE(card->geometry().bottom() + 1, 500 - 18);
}

void TestToasts::noHost()
{
    showToast(m_window, QStringLiteral("已有图层"), ToastInfo, 9000);
    // Without a host the toast joins the layer that already exists, so both cards are in one
    // stack.
    showToast(nullptr, QStringLiteral("借用图层"), ToastInfo, 9000);
    QCOMPARE(cards(m_window).size(), 2);
    // Deleting the window takes the layer along and leaves a null host nothing to borrow.
    delete m_window;
    m_window = nullptr;
    const int before = beginToast(nullptr, QStringLiteral("无处显示"));
    showToast(nullptr, QStringLiteral("无处显示"), ToastInfo, 9000);
    // With nowhere to show, beginToast still hands out ids, and the showToast in between uses none
    // up.
    QCOMPARE(beginToast(nullptr, QStringLiteral("无处显示")), before + 1);
}

VR_UI_TEST_MAIN(TestToasts)
#include "tst_toasts.moc"
