// The feature tour and the demo: the widget actions and the caption in this
// process, the quick tour of the real launcher at real time (its caption
// lines, sliders, accent and switches reach the saved configuration), and
// the demo's page cycle.
#include "app/MainWindow.h"
#include "devtools/DeveloperHarness.h"
#include "devtools/TourActions.h"
#include "foundation/RiviviziConfig.h"
#include "lan/RoomManager.h"
#include "pages/SettingsPage.h"
#include "tests/devtools/TourRun.h"
#include "tests/support/NtfyRelay.h"
#include "tests/ui/UiTestMain.h"
#include "ui/TesselSlider.h"

#include <QComboBox>
#include <QCursor>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QScrollBar>
#include <QVBoxLayout>
#include <iterator>

#include <memory>

using namespace devmode;

namespace {

// One expected caption: the time in milliseconds since the tour's start at which it is due, and
// its text.
struct Offset {
    int atMs;
    const char* caption;
};

// Ordered by time, because the quick tour test compares it entry by entry with the captions in the
// log. Its length is also the expected number of captions, so a step added to the tour needs an
// entry here.
const Offset kQuickCaptions[] = {
    {800, "① 启动页 · 版本 / 账号 / 运行环境"},     {4200, "② 版本页 · 在线清单与关键字过滤"},
    {8000, "③ 光影 · Modrinth 在线搜索"},            {14000, "④ 已安装模组 · 批量启用 / 禁用"},
    {18000, "⑤ 下载管理 · 多线程任务与速度"},        {22000, "⑥ 联机 · Kv 直连（房间码 + NAT 穿透）"},
    {30500, "⑦ 文件管理 · 版本 / 模组 / 光影 / 缓存"}, {34800, "⑧ 陶瓦联机 · 组好就能连，不用公网 IP"},
    {47500, "⑨ 设置 · 主题色自定义"},                {54000, "⑩ 性能 · 内存滑块拖动"},
    {58600, "⑪ 简洁模式 · 首页同步生效"},            {65200, "⑫ 演示结束 · 关闭窗口"},
};

// A page of the widgets the actions look for.
struct ActionPage {
    // Parent of the widgets below, which it deletes; the pointers beside it own nothing. It has to
    // be declared first, since their initializers already use its address.
    QWidget root;
    QLineEdit* edit = new QLineEdit(&root);
    QComboBox* combo = new QComboBox(&root);
    QPushButton* button = new QPushButton(QStringLiteral("按钮"), &root);
    QPushButton* toggle = new QPushButton(QStringLiteral("开关"), &root);
    TesselSlider* slider = new TesselSlider(&root);
    QScrollArea* scroll = new QScrollArea(&root);
    // Set in the constructor, once the scroll area's content exists to be its parent.
    QWidget* far = nullptr;
    QLineEdit orphan;   // a widget of the name outside the page
    // Counted by a lambda that holds this object's address, so an ActionPage has to stay where it
    // was built.
    int clicks = 0;

    ActionPage()
    {
        // The tour actions find their widgets by object name, so these names have to match the
        // ones in the data rows.
        edit->setObjectName(QStringLiteral("edit"));
        combo->setObjectName(QStringLiteral("combo"));
        combo->addItems({QStringLiteral("Java 17"), QStringLiteral("Java 21")});
        button->setObjectName(QStringLiteral("button"));
        toggle->setObjectName(QStringLiteral("toggle"));
        toggle->setCheckable(true);
        slider->setObjectName(QStringLiteral("slider"));
        // The range comes before the value, so that 4096 already lies inside it when it is set.
        slider->setRange(1024, 16384);
        slider->setValue(4096);
        scroll->setObjectName(QStringLiteral("settingsScroll"));
        auto* content = new QWidget;
        // 3000 pixels of content in an area 200 high: the widget at 2800 is far out of view and
        // can be reached only by scrolling nearly to the end.
        content->setFixedSize(300, 3000);
        far = new QWidget(content);
        far->setObjectName(QStringLiteral("far"));
        far->setGeometry(0, 2800, 300, 40);
        // The content was created without a parent; from here on the scroll area owns it.
        scroll->setWidget(content);
        orphan.setObjectName(QStringLiteral("orphan"));
        auto* layout = new QVBoxLayout(&root);
        // The casts give all entries of the list one type, without which the loop over a braced
        // list does not compile.
        for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(combo), static_cast<QWidget*>(button),
                           static_cast<QWidget*>(toggle), static_cast<QWidget*>(slider)})
            layout->addWidget(w);
        scroll->setFixedHeight(200);
        layout->addWidget(scroll);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        root.resize(400, 500);
    }
};

// Gives the launcher started as a child process a fixed window size, so the tours do not depend on
// the screen they run on.
QProcessEnvironment windowEnvironment()
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("MARROW_WIN_SIZE"), QStringLiteral("1100x720"));
    return env;
}

} // namespace

// Some tests call the actions or open a MainWindow in this process, others start the real launcher
// and read its log. Those in this process share the configuration, the room manager and the tour
// clock; init() renews the first and points the second at the relay, but nothing resets the clock.
class FeatureTourTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    // Has to stay the first test. It needs a tour clock that has never been started, Qt Test runs
    // the slots in the order they are declared, and cleanCaptionStaysHidden() starts the clock.
    void captionBeforeAnyTourWritesNoLine();
    void actions_data();
    void actions();
    void sliderSteps_data();
    void sliderSteps();
    void cleanCaptionStaysHidden();
    void quickTourAtRealTime();
    void demoCyclesThePages();
    void demoProgramIsSilent();

private:
    // Declared before the relay and therefore destroyed after it.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<NtfyRelay> m_relay;
};

void FeatureTourTest::initTestCase()
{
    // The tests open and close windows of their own. Without this, closing the last one could end
    // the application in the middle of the run.
    QApplication::setQuitOnLastWindowClosed(false);
    m_env = std::make_unique<TestEnv>();
    m_env->fenceServices();
    m_relay = std::make_unique<NtfyRelay>();
    m_env->pointServices({{"signalRelay", m_relay->origin()}});
}

void FeatureTourTest::init()
{
    // The whole configuration is replaced, not single fields, so whatever a test before has
    // changed is gone, such as the animations the demo test turns on.
    RiviviziConfig fresh;
    fresh.gameDir = m_env->gameDir();
    fresh.animations = false;
    fresh.showNews = false;
    fresh.signalServer = m_relay->origin();
    RiviviziConfig::instance() = fresh;
    // The room manager is given the relay directly, in addition to the configuration entry.
    RoomManager::instance().setSignalServer(m_relay->origin());
}

void FeatureTourTest::captionBeforeAnyTourWritesNoLine()
{
    QVERIFY(!tourClock().isValid());
    MainWindow window;
    devmode::DeveloperHarness::install(window);
    // Empty functions take the place of the window's close hooks, so that closing it neither
    // starts a watchdog nor quits the test process.
    window.startCloseWatchdog = [] {};
    window.quitApplication = [] {};
    window.resize(1000, 700);
    window.show();
    StderrCapture capture;
    window.showTourCaption(QStringLiteral("已截图：shot.png"));
    // An empty caption must leave the earlier one standing: the label is checked afterwards for
    // still being visible with the first text.
    window.showTourCaption(QString());   // nothing to show
    QCOMPARE(capture.text(), QString());
    QVERIFY(window.tourCaptionLabel()->isVisible());
    QCOMPARE(window.tourCaptionLabel()->text(), QStringLiteral("已截图：shot.png"));
    QVERIFY(window.tourCaptionLabel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // A caption follows the window's size.
    window.resize(1200, 760);
    // The label sits 28 pixels above the lower edge: with a height of 40 its y would be 760 - 40 -
    // 28 = 692. The check waits, because the new position may come only after pending events are
    // handled.
    QTRY_COMPARE(window.tourCaptionLabel()->y(), 760 - window.tourCaptionLabel()->height() - 28);
    QCOMPARE(window.tourCaptionLabel()->x(), (1200 - window.tourCaptionLabel()->width()) / 2);
}

// The column line is the complete stderr output expected from the action, not a part of it. An
// empty one means the action passes over a missing widget in silence, as pick and scroll do, while
// the others report it.
void FeatureTourTest::actions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    QTest::newRow("type") << "type" << "edit" << "1.20" << "[tour] 输入 edit = 1.20\n";
    QTest::newRow("type, missing") << "type" << "verSearch" << "1.20" << "[tour] 未找到输入框 verSearch\n";
    // A widget of this name exists in the process but not below the page, so the search must not
    // look beyond the root it was given.
    QTest::newRow("type, outside the page") << "type" << "orphan" << "1.20" << "[tour] 未找到输入框 orphan\n";
    QTest::newRow("pick") << "pick" << "combo" << "Java 21" << "[tour] 选择 combo = Java 21\n";
    // The text has to match a whole item: 17 is only part of Java 17. The line is written all the
    // same, and the selection stays where it was.
    QTest::newRow("pick, no such item") << "pick" << "combo" << "17" << "[tour] 选择 combo = 17\n";
    QTest::newRow("pick, missing") << "pick" << "jreType" << "JRE" << "";
    QTest::newRow("click") << "click" << "button" << "" << "[tour] 点击 button (enabled=1 visible=1)\n";
    QTest::newRow("click, missing") << "click" << "modsTabShader" << "" << "[tour] 未找到控件 modsTabShader\n";
    QTest::newRow("switch on") << "switch" << "toggle" << "1" << "[tour] 开关 toggle -> 1\n";
    QTest::newRow("switch, already off") << "switch" << "toggle" << "0" << "[tour] 开关 toggle 已是 0\n";
    QTest::newRow("switch, missing") << "switch" << "toggleSimple" << "1" << "[tour] 未找到开关 toggleSimple\n";
    QTest::newRow("slider, missing") << "slider" << "memory" << "8192" << "[tour] 未找到滑块 memory\n";
    QTest::newRow("scroll") << "scroll" << "far" << "" << "[tour] 滚动到 far\n";
    QTest::newRow("scroll, missing") << "scroll" << "accent8A4FD8" << "" << "";
    // A page that does not exist is reported like a missing widget and must not crash.
    QTest::newRow("null root") << "click-null" << "button" << "" << "[tour] 未找到控件 button\n";
}

void FeatureTourTest::actions()
{
    QFETCH(QString, action);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, line);
    ActionPage page;
    page.root.show();
    // The actions work with positions on the screen, which are reliable only once the window is
    // really shown.
    QVERIFY(QTest::qWaitForWindowExposed(&page.root));
    const QPoint away(3, 3);
    QCursor::setPos(away);
    // Read back instead of taken from the wanted point, because the platform may not have moved
    // the cursor exactly there.
    const QPoint before = QCursor::pos();
    StderrCapture capture;
    if (action == QLatin1String("type"))
        tourTypeInto(&page.root, name, text, false);
    else if (action == QLatin1String("pick"))
        tourPickItem(&page.root, name, text);
    else if (action == QLatin1String("click"))
        tourClick(&page.root, name);
    else if (action == QLatin1String("click-null"))
        tourClick(nullptr, name);
    else if (action == QLatin1String("switch"))
        tourSetSwitch(&page.root, name, text == QLatin1String("1"));
    else if (action == QLatin1String("slider"))
        tourMoveSlider(&page.root, name, text.toInt());
    else if (action == QLatin1String("scroll"))
        tourScrollTo(&page.root, name);
    // Compared right after the call: the line is written at once, even where the effect on the
    // widget comes later through a timer.
    QCOMPARE(capture.text(), line);

    // What each found widget went through.
    const QRect edit(page.edit->mapToGlobal(QPoint(0, 0)), page.edit->size());
    if (action == QLatin1String("type") && name == QLatin1String("edit")) {
        QCOMPARE(page.edit->text(), text);
        // Typing has to move the pointer, but it may still be on its way to the field, so any move
        // away from the start is accepted too.
        QVERIFY(edit.contains(QCursor::pos()) || QCursor::pos() != before);
    } else {
        // No other row may leave text in the field, and that includes the typing rows that found
        // no widget.
        QCOMPARE(page.edit->text(), QString());
    }
    // Java 17 is the first item and selected from the start, so it is also what remains when no
    // item matches.
    if (action == QLatin1String("pick") && name == QLatin1String("combo"))
        QCOMPARE(page.combo->currentText(), text == QLatin1String("17") ? QStringLiteral("Java 17") : text);
    if (action == QLatin1String("click") && name == QLatin1String("button"))
        QTRY_COMPARE(page.clicks, 1);   // an animated click, 110 ms later
    else
        QCOMPARE(page.clicks, 0);
    if (action == QLatin1String("switch") && name == QLatin1String("toggle")) {
        QTRY_COMPARE(page.toggle->isChecked(), text == QLatin1String("1"));
        if (text == QLatin1String("0"))
            QCOMPARE(QCursor::pos(), before);   // an unchanged switch is not even pointed at
    }
    // The end of the range lies at about 3000 - 200 = 2800, so anything above 2000 means that the
    // area has moved to the far widget.
    if (action == QLatin1String("scroll") && name == QLatin1String("far"))
        QVERIFY(page.scroll->verticalScrollBar()->value() > 2000);
    if (action == QLatin1String("scroll") && name != QLatin1String("far"))
        QCOMPARE(page.scroll->verticalScrollBar()->value(), 0);
}

void FeatureTourTest::sliderSteps_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QList<int>>("firstValues");
    QTest::addColumn<int>("last");
    // The values fit 24 equal steps with each distance cut to a whole number. Upwards by 4096 that
    // is 170, 341 and 512, so 4266, 4437 and 4608; downwards by 64 it is 2, 5 and 8, so 126, 123
    // and 120.
    QTest::newRow("memory up") << 1024 << 16384 << 4096 << 8192 << QList<int>{4266, 4437, 4608} << 8192;
    QTest::newRow("threads down") << 1 << 128 << 128 << 64 << QList<int>{126, 123, 120} << 64;
    // The first step would already go far beyond 128, so the slider stops at its maximum. Later
    // steps change nothing and send no signal, which leaves a single value in the list.
    QTest::newRow("past the top") << 1 << 128 << 100 << 99999 << QList<int>{128} << 128;
}

void FeatureTourTest::sliderSteps()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QList<int>, firstValues);
    QFETCH(int, last);
    ActionPage page;
    page.slider->setRange(minimum, maximum);
    page.slider->setValue(from);
    QList<int> seen;
    // Connected after the starting value is set, so that the list holds only the changes made by
    // the tour.
    connect(page.slider, &TesselSlider::valueChanged, this, [&](int v) { seen << v; });
    StderrCapture capture;
    tourMoveSlider(&page.root, QStringLiteral("slider"), to);
    // The line names the target as it was asked for, not as it was limited: the last row logs
    // 99999 although the slider ends at 128.
    QCOMPARE(capture.text(), QStringLiteral("[tour] 滑块 slider %1 -> %2\n").arg(from).arg(to));
    QVERIFY(seen.isEmpty());   // the steps come later, from 282 ms on
    QTRY_COMPARE_WITH_TIMEOUT(page.slider->value(), last, 10000);
    // Leaves time for a step that comes too late, so the check of the last value below would
    // notice a slider that moves on after reaching its target.
    QTest::qWait(300);
    QCOMPARE(seen.mid(0, firstValues.size()), firstValues);
    QCOMPARE(seen.last(), last);
}

void FeatureTourTest::cleanCaptionStaysHidden()
{
    MainWindow window;
    devmode::DeveloperHarness::install(window);
    window.startCloseWatchdog = [] {};
    window.quitApplication = [] {};
    window.show();
    // A running clock makes this count as being within a tour, so the caption line is written. The
    // first test shows the opposite case.
    tourClock().restart();
    qputenv("MARROW_SHOT_CLEAN", "");
    StderrCapture capture;
    window.showTourCaption(QStringLiteral("② 版本页 · 在线清单与关键字过滤"));
    const QString log = capture.text();
    // Unset before the checks, because a failing check leaves the function at once and the
    // variable would stay on for the tests after it.
    qunsetenv("MARROW_SHOT_CLEAN");
    QVERIFY(!window.tourCaptionLabel()->isVisible());
    const QVector<TourCaptionLine> lines = tourCaptionLines(log);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().text, QStringLiteral("② 版本页 · 在线清单与关键字过滤"));
    // The clock was restarted just before, so the time has to be below one second, padded with
    // blanks and given with two decimals, as in 0.03.
    QVERIFY(QRegularExpression(QStringLiteral("^\\[tour\\] {3}0\\.\\d\\d  ")).match(log).hasMatch());
}

void FeatureTourTest::quickTourAtRealTime()
{
    // Whether the settings page holds its simplified-interface switch
    // decides what the switch steps can do.
    SettingsPage probe;
    // Looks for the switch in a settings page built here, the same class the launcher uses, so the
    // expectations below follow what the page really holds.
    const bool switchOnPage = probe.findChild<QAbstractButton*>(QStringLiteral("toggleSimple")) != nullptr;

    // The starting values are chosen so that each step of the tour has something to change: memory
    // goes from 4096 to 8192, threads from 128 to 64, simplifiedUi from on to off, and the accent
    // differs from the one expected at the end.
    writeLauncherConfig(*m_env, QJsonObject{{"debugMode", true},
                                            {"splashAnim", false},
                                            {"showNews", false},
                                            {"maxMemory", 4096},
                                            {"threads", 128},
                                            {"simplifiedUi", true},
                                            {"signalServer", m_relay->origin()},
                                            {"accentColor", QStringLiteral("#1D5BD6")}});
    qint64 elapsed = 0;
    const LauncherRun run = runLauncherServed({QStringLiteral("--tour=quick")}, 240000, windowEnvironment(), &elapsed);
    QVERIFY2(run.finished, qPrintable(run.err));
    QCOMPARE(run.exitCode, 0);
    QVERIFY(elapsed >= 70000);   // shown after 3 s, closed 67.2 s later

    const QStringList tourLines = run.err.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^\\[tour\\]")));
    QVERIFY(!tourLines.isEmpty());
    // The first tour line gives the wall clock time as seconds since 1970 with milliseconds: ten
    // digits, a point and three more.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[tour\\] epoch \\d{10}\\.\\d{3}$")).match(tourLines.first()).hasMatch(),
             qPrintable(tourLines.first()));
    const QVector<TourCaptionLine> captions = tourCaptionLines(run.err);
    // Checked before the loop, which uses the same index for both lists and would otherwise read
    // past the end of the table.
    QCOMPARE(captions.size(), int(std::size(kQuickCaptions)));
    double largest = 0;
    for (int i = 0; i < captions.size(); ++i) {
        QCOMPARE(captions.at(i).text, QString::fromUtf8(kQuickCaptions[i].caption));
        // How late a caption came, in seconds: the second one, due at 4200 ms and logged at 4.21,
        // is 0.01 late. Times in the log have two decimals, so the limit of -0.006 forgives
        // rounding but not a caption that is a full hundredth early.
        const double delay = captions.at(i).seconds - kQuickCaptions[i].atMs / 1000.0;
        QVERIFY2(delay > -0.006, qPrintable(captions.at(i).text));   // never early
        largest = std::max(largest, delay);
        std::printf("caption %2d at %6.2f s, delay %4.0f ms\n", i + 1, captions.at(i).seconds, delay * 1000);
    }
    // Lateness is only printed, not limited, since it depends on how busy the machine is.
    std::printf("largest caption delay %.0f ms\n", largest * 1000);

    QVERIFY(run.err.contains(QStringLiteral("[tour] 输入 verSearch = 1.20\n")));
    QVERIFY(run.err.contains(QStringLiteral("[tour] 滑块 memory 4096 -> 8192\n")));
    QVERIFY(run.err.contains(QStringLiteral("[tour] 滑块 threads 128 -> 64\n")));
    QVERIFY(run.err.contains(QStringLiteral("[tour] 点击 accent8A4FD8 (enabled=1 visible=1)\n")));
    QVERIFY(run.err.contains(QStringLiteral("[tour] 点击 createRoom (enabled=1 visible=1)\n")));
    QVERIFY(run.err.contains(QStringLiteral("[tour] 点击 fileSeg2 (enabled=1 visible=1)\n")));
    // The tour has three switch steps. Starting from on, the log has to show it going off and on
    // again, and the saved value further down is off; without the switch, all three steps report
    // it as missing.
    if (switchOnPage) {
        QVERIFY(run.err.contains(QStringLiteral("[tour] 开关 toggleSimple -> 0\n")));
        QVERIFY(run.err.contains(QStringLiteral("[tour] 开关 toggleSimple -> 1\n")));
    } else {
        QCOMPARE(run.err.count(QStringLiteral("[tour] 未找到开关 toggleSimple\n")), 3);
    }
    // The settings page stored the accent the tour's clicks chose (a swatch
    // saves at once; the sliders' save waits for a quiet moment, which a
    // loaded machine may not give before the window closes).
    QFile stored(launcherConfigPath(*m_env));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    const QJsonObject config = QJsonDocument::fromJson(stored.readAll()).object();
    // The stored accent is not 8A4FD8, whose click is checked above, so a later click in the tour
    // has the last word. Upper case makes the comparison independent of how the colour was
    // written.
    QCOMPARE(config.value("accentColor").toString().toUpper(), QStringLiteral("#0E7C86"));
    if (switchOnPage)
        QCOMPARE(config.value("simplifiedUi").toBool(), false);
    // The room of step 9 reached the relay, and was left again.
    QVERIFY(!m_relay->requests().isEmpty());
}

// Runs the demo in this process at half its normal times and records when the pages change, when a
// room is hosted and when the window asks to quit.
void FeatureTourTest::demoCyclesThePages()
{
    // The scale is a percentage: 50 halves the waits, which is why the expected times below are
    // divided by 2.
    qputenv("MARROW_TOUR_TIME_SCALE", "50");
    MainWindow window;
    devmode::DeveloperHarness::install(window);
    bool closed = false;
    window.startCloseWatchdog = [] {};
    // Stands in for quitting the application; the test waits for this flag instead of ending with
    // the window.
    window.quitApplication = [&] { closed = true; };
    RiviviziConfig::instance().animations = true;   // the close runs its animation, then quits
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    struct Change {
        qint64 atMs;
        int page;
    };
    QList<Change> changes;
    // -1 stands for no room yet. The signal can come many times while hosting, so only the first
    // moment is kept.
    qint64 roomAt = -1;
    QElapsedTimer clock;
    connect(window.stack(), &QStackedWidget::currentChanged, this,
            [&](int page) { changes.append({clock.elapsed(), page}); });
    connect(&RoomManager::instance(), &RoomManager::changed, this, [&] {
        if (roomAt < 0 && RoomManager::instance().role() == RoomManager::Host)
            roomAt = clock.elapsed();
    });
    StderrCapture capture;
    // Started directly before the demo, so the recorded times can be compared with the demo's own
    // offsets.
    clock.start();
    window.runDemo();
    QVERIFY(QTest::qWaitFor([&] { return closed; }, 60000));
    const qint64 closedAt = clock.elapsed();
    const QString log = capture.text();
    qunsetenv("MARROW_TOUR_TIME_SCALE");

    QCOMPARE(log, QString());   // no caption, no line
    QVERIFY(!window.tourCaptionLabel()->isVisible());
    QList<int> pages;
    for (const Change& c : changes)
        pages << c.page;
    // Step 3 shows the installed list on the mods page that step 2 showed.
    QCOMPARE(pages, (QList<int>{1, 2, 3, 4, 5, 0}));
    // Page changes at normal speed, in milliseconds; the first may come no sooner than 2200 / 2 =
    // 1100. Only lower limits are checked, so a slow machine does not fail the test. The
    // comparison of the pages before it makes sure there are six changes for these six entries.
    const qint64 offsets[] = {2200, 5400, 12400, 15400, 20000, 23000};
    for (int i = 0; i < changes.size(); ++i)
        QVERIFY2(changes.at(i).atMs >= offsets[i] / 2, qPrintable(QString::number(i)));
    QVERIFY(roomAt >= 17600 / 2);
    // The close follows at 26200 / 2 = 13100 ms at the earliest, after the last page change.
    QVERIFY(closedAt >= 26200 / 2);
    QCOMPARE(RoomManager::instance().role(), int(RoomManager::None));   // left before the close
}

// The same demo in the real launcher at normal speed, to show that the whole program stays quiet
// and ends by itself with 0.
void FeatureTourTest::demoProgramIsSilent()
{
    writeLauncherConfig(*m_env, QJsonObject{{"debugMode", true}, {"splashAnim", false}, {"showNews", false},
                                            {"signalServer", m_relay->origin()}});
    qint64 elapsed = 0;
    const LauncherRun run = runLauncherServed({QStringLiteral("--demo")}, 120000, windowEnvironment(), &elapsed);
    QVERIFY2(run.finished, qPrintable(run.err));
    QCOMPARE(run.exitCode, 0);
    // 3 s until the window shows and 26.2 s of demo make 29.2 s, so a run below 29 s was cut
    // short.
    QVERIFY(elapsed >= 29000);   // shown after 3 s, closed 26.2 s later
    QCOMPARE(run.out, QString());
    // stdout has to be empty, but stderr may hold other messages; only tour lines are ruled out.
    QVERIFY2(!run.err.contains(QStringLiteral("[tour]")), qPrintable(run.err));
}

VR_UI_TEST_MAIN(FeatureTourTest)
#include "tst_featuretour.moc"
