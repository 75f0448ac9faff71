// The outside-tool panel of the multiplayer page over the real driver and
// the tool's stand-in program (one state document at a time), and the
// redstone-mod panel over a real mods folder and the mod platform's
// loopback stand-in.
#include "tests/lan/LanPageKit.h"
#include "tests/support/BrowserRecorder.h"
#include "tests/support/ModPlatformStandIn.h"
#include "tests/support/ToastProbe.h"
#include "tests/ui/UiTestMain.h"
#include "ui/StatusDot.h"
#include "ui/Theme.h"
#include "ui/Toast.h"

#include <QDesktopServices>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>

namespace {

RiviviziConfig& config()
{
    return RiviviziConfig::instance();
}

// Creates the folders above the file, then writes the four bytes that open a zip entry, as a jar
// is a zip. An existing file is cut to those bytes. A failed open leaves only this helper, not the
// calling test.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("PK\x03\x04");
}

// Passes a colour through the theme and returns it as QColor::name() writes it, in lower-case hex.
// The literal colours compared with a sheet's colour below are in lower case for the same reason.
QString themed(const char* colour)
{
    return QColor(themedTextColor(QLatin1String(colour))).name();
}

} // namespace

// Past the page's re-check after a found project, well inside the slow lookup.
constexpr int kRecheckPast = LanPage::kRedstoneRecheckMs + 700;

class LanPageToolTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void notInstalledNotRunningStarting();
    void stateDocuments_data();
    void stateDocuments();
    void hostingCodeAndMembers();
    void connectAddress_data();
    void connectAddress();
    void joinCodes_data();
    void joinCodes();
    void hostAndLeaveReachTheTool();
    void downloadProgressSamplesSpeed();
    void downloadEndToasts();
    void panelOpensAtItsTop_data();
    void panelOpensAtItsTop();
    void downloadWithoutDigestSaysWhy();

    void redstoneJarCases_data();
    void redstoneJarCases();
    void redstoneToggleRenames();
    void redstoneToggleRefusesToOverwrite();
    void redstoneDownloadThroughModManager();
    void redstoneLookupFailureIsAnError_data();
    void redstoneLookupFailureIsAnError();
    void redstoneLookupStaysBusy();
    void redstoneProjectPage();

private:
    // Starts the stand-in with one document and waits until the page shows it.
    bool startWith(LanWindow& w, const QJsonObject& doc);
    std::unique_ptr<TestEnv> m_env;
    // Null until a test wants the tool installed. Tests of the uninstalled state depend on that,
    // and cleanup() drops it again.
    std::unique_ptr<ToolStandIn> m_tool;
};

void LanPageToolTest::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    m_env = std::make_unique<TestEnv>();
    m_env->fenceServices();   // the window's other pages may ask any service
    // Nothing is expected to listen on these loopback ports, so a call fails on this machine
    // instead of reaching a real service. Tests that point the services elsewhere put this same
    // set back at their end.
    m_env->pointServices({{"signalRelay", QStringLiteral("http://127.0.0.1:9")},
                          {"stunServers", QJsonArray{QStringLiteral("127.0.0.1:9")}},
                          {"upnpDiscovery", QStringLiteral("127.0.0.1:9")},
                          {"modrinthSite", QStringLiteral("https://127.0.0.1:9/site")}});
}

void LanPageToolTest::init()
{
    RiviviziConfig fresh;
    fresh.gameDir = m_env->gameDir();
    fresh.signalServer = QStringLiteral("http://127.0.0.1:9");
    // Makes a new window open on the outside-tool panel, index 1 of the stack. The redstone tests
    // switch away from it by a click.
    fresh.lanBackend = QStringLiteral("terracotta");
    // The name that the join and host tests look for in the tool's requests.
    fresh.playerName = QStringLiteral("Kiri");
    config() = fresh;
    config().animations = false;
    // Each test starts without a digest, so the download button is off unless the test sets one.
    Terracotta::instance().setExpectedSha256(QString());
}

void LanPageToolTest::cleanup()
{
    m_tool.reset();
    qunsetenv("FAKE_TC_PORT_DELAY");
    // The game folder is shared by all tests, so a jar left here would change what the next one
    // finds in the redstone panel.
    QDir(m_env->gameDir() + QStringLiteral("/mods")).removeRecursively();
}

bool LanPageToolTest::startWith(LanWindow& w, const QJsonObject& doc)
{
    if (!m_tool)
        m_tool = std::make_unique<ToolStandIn>();
    m_tool->serve(QJsonArray{doc});
    // Until the panel is refreshed it may still show the tool as not installed, with the power
    // button hidden.
    w.page()->updateTerracottaPanel();
    QTest::mouseClick(w.button(QStringLiteral("tcPower")), Qt::LeftButton);
    Terracotta& tool = Terracotta::instance();
    // The port alone would be too early: the tool may be reachable before its document has been
    // read. Checks of the page follow directly in the callers.
    return waitFor([&] {
        return tool.controlPort() > 0 && tool.lastState().value(QStringLiteral("state")) == doc.value(QStringLiteral("state"));
    }, 20000);
}

void LanPageToolTest::notInstalledNotRunningStarting()
{
    LanWindow w;
    QCOMPARE(w.stack()->currentIndex(), 1);
    QCOMPARE(w.label("tcTitle")->text(), QStringLiteral("未安装陶瓦"));
    QCOMPARE(w.label("tcSubtitle")->text(), QStringLiteral("首次使用需要下载陶瓦（约 8 MB），装到启动器数据目录"));
    QVERIFY(w.button("tcDownload")->isVisible());
    QVERIFY(!w.button("tcPower")->isVisible());
    QCOMPARE(w.label("tcVersion")->text(), QString());

    m_tool = std::make_unique<ToolStandIn>();
    // The page is told to look again, as the tool appeared after the window was built. The
    // download button then gives way to the power button.
    w.page()->updateTerracottaPanel();
    QCOMPARE(w.label("tcTitle")->text(), QStringLiteral("陶瓦未启动"));
    QCOMPARE(w.label("tcSubtitle")->text(), QStringLiteral("点右侧「启动陶瓦」拉起本地组网进程"));
    QVERIFY(!w.button("tcDownload")->isVisible());
    QVERIFY(w.button("tcPower")->isVisible());
    QCOMPARE(w.button("tcPower")->text(), QStringLiteral("启动陶瓦"));
    QCOMPARE(w.button("tcPower")->kind(), int(TesselButton::Primary));
    QCOMPARE(w.label("tcVersion")->text(), QStringLiteral("v") + Terracotta::version());
    QVERIFY(!w.button("tcHost")->isEnabled());

    // Running, its port not yet known.
    qputenv("FAKE_TC_PORT_DELAY", "4000");
    // The delay is already in the environment at this point; a child process gets its copy when it
    // starts, so setting it later would have no effect.
    QTest::mouseClick(w.button(QStringLiteral("tcPower")), Qt::LeftButton);
    // Checked without waiting, to catch the span in which the process runs but has not given its
    // port.
    QVERIFY(Terracotta::instance().isRunning());
    QCOMPARE(w.label("tcTitle")->text(), QStringLiteral("正在启动陶瓦…"));
    QCOMPARE(w.label("tcSubtitle")->text(), QStringLiteral("等待本地控制端口就绪"));
    QCOMPARE(w.find<StatusDot>("tcDot")->colour(), QColor("#C9A227"));
    QVERIFY(w.find<StatusDot>("tcDot")->isPulsing());
    QCOMPARE(w.button("tcPower")->text(), QStringLiteral("退出陶瓦"));
    QCOMPARE(w.button("tcPower")->kind(), int(TesselButton::Secondary));
    // Host and join before the port is known only log.
    w.page()->terracottaHost();
    w.page()->terracottaJoin();
    // The buttons are disabled in this state, so the two methods were called directly. Two lines
    // in the log mean that each of them refused.
    QCOMPARE(w.log(QStringLiteral("tcLog")).filter(QStringLiteral("请先启动陶瓦")).size(), 2);
}

void LanPageToolTest::stateDocuments_data()
{
    QTest::addColumn<QJsonObject>("doc");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("dot");   // "accent" for the accent colour
    QTest::addColumn<bool>("pulsing");
    QTest::addColumn<bool>("idle");
    // Builds a document with nothing but a state; rows that need more fields insert them into a
    // copy.
    const auto doc = [](const char* state) { return QJsonObject{{"state", QLatin1String(state)}}; };
    QTest::newRow("waiting") << doc("waiting") << "待机" << "可以创建房间，或输入房间码加入" << "#6E6E6E" << false << true;
    QTest::newRow("host-scanning") << doc("host-scanning") << "等待游戏开放局域网…"
                                   << "在游戏里按 ESC → 对局域网开放，陶瓦会自动发现端口" << "#C9A227" << true << false;
    QTest::newRow("host-starting") << doc("host-starting") << "正在创建房间…" << "正在通过公共中继建立虚拟网络" << "#C9A227"
                                   << true << false;
    QTest::newRow("host-ok") << doc("host-ok") << "房间已就绪" << "把房间码发给朋友，对方在右侧加入即可" << "accent" << true
                             << false;
    // A difficulty given as text is added in brackets after the subtitle. The next row gives a
    // number instead and expects the subtitle without brackets.
    QJsonObject connecting = doc("guest-connecting");
    connecting.insert("difficulty", "EASIEST");
    QTest::newRow("guest-connecting") << connecting << "正在加入房间…" << "正在连接房主（网络难度 EASIEST）" << "#4A8FE0" << true
                                      << false;
    QJsonObject starting = doc("guest-starting");
    starting.insert("difficulty", 3);   // not text: left out
    QTest::newRow("guest-starting") << starting << "正在加入房间…" << "正在连接房主" << "#4A8FE0" << true << false;
    QTest::newRow("guest-ok") << doc("guest-ok") << "已加入房间" << "游戏「多人游戏」列表里会出现房主的房间" << "accent" << true
                              << false;
    // The place in this list is the type in the document: type 2 has to show 加入方陶瓦崩溃. A type
    // outside the list, such as 7, and a missing type both get the general advice to restart.
    const char* kinds[] = {"无法连接房主（房间已关闭或网络不稳定）", "与房主的连接中断", "加入方陶瓦崩溃", "房主陶瓦崩溃",
                           "房主的游戏服务器已失联", "联机协议错误"};
    for (int type = 0; type < 6; ++type) {
        QJsonObject e = doc("exception");
        e.insert("type", type);
        QTest::addRow("exception %d", type) << e << "连接异常" << QString::fromUtf8(kinds[type]) << "#B84A42" << false << false;
    }
    QJsonObject seven = doc("exception");
    seven.insert("type", 7);
    QTest::newRow("exception 7") << seven << "连接异常" << "请退出陶瓦后重试" << "#B84A42" << false << false;
    QTest::newRow("exception without type") << doc("exception") << "连接异常" << "请退出陶瓦后重试" << "#B84A42" << false << false;
    // The process is running here, yet a state the page does not know has to read as not started,
    // with hosting and joining off.
    QTest::newRow("unknown state") << doc("host-dancing") << "陶瓦未启动" << "点右侧「启动陶瓦」拉起本地组网进程" << "#6E6E6E"
                                   << false << false;
}

void LanPageToolTest::stateDocuments()
{
    QFETCH(QJsonObject, doc);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    QFETCH(QString, dot);
    QFETCH(bool, pulsing);
    QFETCH(bool, idle);
    LanWindow w;
    QVERIFY(startWith(w, doc));
    QCOMPARE(w.label("tcTitle")->text(), title);
    QCOMPARE(w.label("tcSubtitle")->text(), subtitle);
    StatusDot* tcDot = w.find<StatusDot>("tcDot");
    // The accent colour is asked for at run time, so the table holds a word for it instead of a
    // fixed colour.
    QCOMPARE(tcDot->colour(), dot == QLatin1String("accent") ? accent() : QColor(dot));
    QCOMPARE(tcDot->isPulsing(), pulsing);
    const bool exception = doc.value("state") == QLatin1String("exception");
    // Polled, unlike the texts above, as the colour may settle later than the words do.
    QTRY_COMPARE(sheetColour(w.label("tcTitle")), exception ? QStringLiteral("#e08c84") : themed("#E8E8E8"));
    // Hosting, joining and the code field go together, and waiting is the one state in the table
    // that allows them.
    QCOMPARE(w.button("tcHost")->isEnabled(), idle);
    QCOMPARE(w.button("tcJoin")->isEnabled(), idle);
    QCOMPARE(w.edit("tcJoinCode")->isEnabled(), idle);
    const QString state = doc.value("state").toString();
    const bool hosting = state == QLatin1String("host-scanning") || state == QLatin1String("host-starting")
        || state == QLatin1String("host-ok");
    // The two sections take turns in the same panel: in every row exactly one of them is visible.
    QCOMPARE(w.find<QWidget>("tcRoomSection")->isVisible(), hosting);
    QCOMPARE(w.find<QWidget>("tcHostSection")->isVisible(), !hosting);
    // An exception and guest-ok each have their own hint; all other states share the third text.
    const QString hint = exception ? QStringLiteral("连接失败，确认房主仍在房间内，然后重新加入")
        : state == QLatin1String("guest-ok") ? QStringLiteral("已加入。若游戏里没看到房间，可手动「直接连接」上面的地址")
                                             : QStringLiteral("加入成功后，陶瓦也会在游戏「多人游戏」列表里广播这个房间");
    QCOMPARE(w.label("tcJoinHint")->text(), hint);
}

void LanPageToolTest::hostingCodeAndMembers()
{
    LanWindow w;
    QVERIFY(startWith(w, QJsonObject{{"state", "host-scanning"}}));
    QCOMPARE(w.label("tcCodeLabel")->text(), QStringLiteral("生成中…"));
    QTRY_COMPARE(sheetColour(w.label("tcCodeLabel")), themed("#6E7375"));
    QCOMPARE(w.label("tcMembersLabel")->text(), QStringLiteral("等待朋友加入…"));
    // Copying "生成中…" does nothing.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    w.click(QStringLiteral("tcCopyCode"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));

    // The tool has to be down before the next startWith(), whose click on the power button would
    // otherwise stop it instead of starting it.
    Terracotta::instance().stopNow(1000);
    // Covers both halves of the member list: the kind HOST adds （房主） to a name, and an empty name
    // becomes 匿名玩家. Both people are counted, so the text begins with 2.
    const QJsonArray profiles{QJsonObject{{"name", "Alex"}, {"kind", "HOST"}}, QJsonObject{{"name", ""}, {"kind", "GUEST"}}};
    QVERIFY(startWith(w, QJsonObject{{"state", "host-ok"}, {"room", "U/ABCD-1234-EFGH-5678"}, {"profiles", profiles}}));
    QCOMPARE(w.label("tcCodeLabel")->text(), QStringLiteral("U/ABCD-1234-EFGH-5678"));
    QTRY_COMPARE(sheetColour(w.label("tcCodeLabel")), themed("#FFFFFF"));
    QCOMPARE(w.label("tcMembersLabel")->text(), QStringLiteral("2 人在房间：Alex（房主）、匿名玩家"));
    w.click(QStringLiteral("tcCopyCode"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("U/ABCD-1234-EFGH-5678"));
    QCOMPARE(w.button("tcCopyCode")->text(), QStringLiteral("已复制"));
    QVERIFY(w.log(QStringLiteral("tcLog")).contains(QStringLiteral("房间码已复制到剪贴板")));
    // The button goes back to its usual text by itself, with no further click.
    QTRY_COMPARE_WITH_TIMEOUT(w.button("tcCopyCode")->text(), QStringLiteral("复制房间码"), 5000);

    // Markup from the tool is only text.
    Terracotta::instance().stopNow(1000);
    // The kind is in lower case here, and Bob gets no host mark below: the comparison with HOST is
    // exact.
    const QJsonArray hostile{QJsonObject{{"name", "<b>Bob</b>"}, {"kind", "host"}}};
    QVERIFY(startWith(w, QJsonObject{{"state", "host-ok"}, {"room", "<img src=x>"}, {"profiles", hostile}}));
    QCOMPARE(w.label("tcCodeLabel")->text(), QStringLiteral("<img src=x>"));
    QCOMPARE(w.label("tcCodeLabel")->textFormat(), Qt::PlainText);
    QCOMPARE(w.label("tcMembersLabel")->text(), QStringLiteral("1 人在房间：<b>Bob</b>"));
    QCOMPARE(w.label("tcMembersLabel")->textFormat(), Qt::PlainText);
    // The text is shown as it came, but the click has to leave the clipboard alone: a room text
    // that does not look like a code is not copied.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    w.click(QStringLiteral("tcCopyCode"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
}

void LanPageToolTest::connectAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    // The rows follow one pattern. Text without a colon gets :25565 added, so even the markup row
    // ends in it, and text with a colon, such as javascript:x, stays as it is. An empty address
    // shows no card at all.
    QTest::newRow("bare address") << "10.0.0.5" << "10.0.0.5:25565";
    QTest::newRow("with port") << "10.0.0.5:41000" << "10.0.0.5:41000";
    QTest::newRow("script address") << "javascript:x" << "javascript:x";
    QTest::newRow("markup") << "<a href=x>y</a>" << "<a href=x>y</a>:25565";
    QTest::newRow("empty") << "" << "";
}

void LanPageToolTest::connectAddress()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    LanWindow w;
    QVERIFY(startWith(w, QJsonObject{{"state", "guest-ok"}, {"url", url}}));
    QWidget* card = w.part(QStringLiteral("tcConnectCard"));
    QCOMPARE(card->isVisible(), !url.isEmpty());
    QCOMPARE(w.label("tcJoinHint")->text(), QStringLiteral("已加入。若游戏里没看到房间，可手动「直接连接」上面的地址"));
    // Without an address the card is hidden, so there is no text to compare and nothing to copy.
    if (url.isEmpty())
        return;
    QCOMPARE(w.label("tcConnectAddress")->text(), shown);
    QCOMPARE(w.label("tcConnectAddress")->textFormat(), Qt::PlainText);
    // The button is looked up inside the card, so this also checks that it belongs to the address
    // shown there.
    QTest::mouseClick(card->findChild<TesselButton*>(QStringLiteral("tcConnectCopy")), Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), shown);
    QVERIFY(w.log(QStringLiteral("tcLog")).contains(QStringLiteral("已复制连接地址")));
}

void LanPageToolTest::joinCodes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");   // empty: refused
    // Spaces, dashes and the slash do not count, and case does not matter. What remains has to be
    // 16 characters, or 17 starting with U, and is sent as U/ with groups of four.
    // U/ABCD1234EFGH56789 leaves 18 and is refused; the X row leaves 17 but starts with the wrong
    // letter.
    QTest::newRow("lower case with prefix") << "u/abcd-1234-efgh-5678" << "U/ABCD-1234-EFGH-5678";
    QTest::newRow("16 bare characters") << "ABCD1234EFGH5678" << "U/ABCD-1234-EFGH-5678";
    QTest::newRow("spaces and dashes") << "  abcd 1234-efgh 5678 " << "U/ABCD-1234-EFGH-5678";
    QTest::newRow("15 characters") << "ABCD1234EFGH567" << "";
    QTest::newRow("18 characters") << "U/ABCD1234EFGH56789" << "";
    QTest::newRow("17 without U") << "X/ABCD-1234-EFGH-5678" << "";
}

void LanPageToolTest::joinCodes()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    LanWindow w;
    QVERIFY(startWith(w, QJsonObject{{"state", "waiting"}}));
    QApplication::clipboard()->setText(typed);
    QLineEdit* edit = w.edit("tcJoinCode");
    edit->setFocus();
    // The text is pasted, not typed, so the field takes it in one piece as it would from a
    // friend's message.
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    // The field may hold up to 24 characters. The longest row has 22 with its spaces, so none of
    // these is cut.
    QCOMPARE(edit->text(), typed.left(24));
    w.click(QStringLiteral("tcJoin"));
    QLabel* hint = w.label("tcJoinHint");
    if (sent.isEmpty()) {
        QCOMPARE(hint->text(), QStringLiteral("房间码格式形如 U/ABCD-1234-EFGH-5678，请检查后重试"));
        QTRY_COMPARE(sheetColour(hint), QStringLiteral("#c9736b"));
        // That no request was sent cannot be polled for, so a wrongly sent one is given time to
        // arrive before the check.
        QTest::qWait(300);
        QVERIFY(m_tool->requests().filter(QStringLiteral("/state/guesting")).isEmpty());
        return;
    }
    QCOMPARE(hint->text(), QStringLiteral("正在加入房间…"));
    QTRY_COMPARE(sheetColour(hint), themed("#8A8A8A"));
    QVERIFY(waitFor([&] { return !m_tool->requests().filter(QStringLiteral("/state/guesting")).isEmpty(); }));
    // The slash and other characters may be percent-encoded in the request, so it is decoded
    // before the code is searched for.
    const QString request = QUrl::fromPercentEncoding(m_tool->requests().filter(QStringLiteral("/state/guesting")).first().toUtf8());
    QVERIFY2(request.contains(QStringLiteral("room=") + sent), qPrintable(request));
    // The configured name goes with the join, not the name field's.
    QVERIFY2(request.contains(QStringLiteral("player=Kiri")), qPrintable(request));
}

void LanPageToolTest::hostAndLeaveReachTheTool()
{
    LanWindow w;
    QVERIFY(startWith(w, QJsonObject{{"state", "waiting"}}));
    QCOMPARE(w.edit("tcName")->text(), QStringLiteral("Kiri"));
    w.edit("tcName")->clear();
    // The spaces around the name are there on purpose: the request has to carry player=Mira
    // without them.
    QTest::keyClicks(w.edit("tcName"), QStringLiteral("  Mira "));
    w.click(QStringLiteral("tcHost"));
    QVERIFY(waitFor([&] { return !m_tool->requests().filter(QStringLiteral("/state/scanning")).isEmpty(); }));
    QVERIFY(m_tool->requests().filter(QStringLiteral("/state/scanning")).first().contains(QStringLiteral("player=Mira")));
    // An empty name field hosts with the configured name.
    w.edit("tcName")->clear();
    w.click(QStringLiteral("tcHost"));
    // The first request carried Mira, so waiting for Kiri tells the second click's request from
    // the first.
    QVERIFY(waitFor([&] { return !m_tool->requests().filter(QStringLiteral("player=Kiri")).isEmpty(); }));
    w.page()->terracottaLeave();
    // The log line is there at once, while the request still has to travel to the tool and is
    // waited for below.
    QVERIFY(w.log(QStringLiteral("tcLog")).contains(QStringLiteral("已离开房间")));
    QVERIFY(waitFor([&] { return !m_tool->requests().filter(QStringLiteral("/state/ide")).isEmpty(); }));
    // The power button stops the tool.
    w.click(QStringLiteral("tcPower"));
    // Stopping ends a real process, so it gets up to 15 seconds. The title is polled after that,
    // as the page may hear of the end a little later than the driver.
    QVERIFY(waitFor([&] { return !Terracotta::instance().isRunning(); }, 15000));
    QTRY_COMPARE(w.label("tcTitle")->text(), QStringLiteral("陶瓦未启动"));
    QCOMPARE(w.button("tcPower")->text(), QStringLiteral("启动陶瓦"));
}

// No download runs: the driver's signal is sent by hand, and the pauses between the calls decide
// whether a speed appears beside the percentage.
void LanPageToolTest::downloadProgressSamplesSpeed()
{
    LanWindow w;
    Terracotta& tool = Terracotta::instance();
    QLabel* label = w.label("tcProgressLabel");
    QVERIFY(!label->isVisible());
    emit tool.progress(10, 0);   // no total: ignored
    QVERIFY(!label->isVisible());
    emit tool.progress(0, 1000);
    QVERIFY(label->isVisible());
    QVERIFY(w.find<QWidget>("tcBar")->isVisible());
    QCOMPARE(label->text(), QStringLiteral("0%"));
    QTest::qWait(100);
    emit tool.progress(100, 1000);
    QCOMPARE(label->text(), QStringLiteral("10%"));
    QTest::qWait(100);
    emit tool.progress(200, 1000);
    QCOMPARE(label->text(), QStringLiteral("20%"));
    QTest::qWait(700);
    emit tool.progress(500, 1000);
    // This signal comes about 900 ms after the first. The two before it, some 100 and 200 ms in,
    // were too soon for a speed and showed the bare percentage.
    QVERIFY2(label->text().startsWith(QStringLiteral("50%  ·  ")) && label->text().endsWith(QStringLiteral("/s")),
             qPrintable(label->text()));
    QVERIFY(label->text().contains(QStringLiteral("B/s")));
    // Until the next sample only the percentage changes.
    emit tool.progress(500, 1000);
    QVERIFY(label->text().contains(QStringLiteral("/s")));
    // The repeated 50% left the speed standing. A new percentage this soon after the sample
    // replaces the text, and the speed goes with it.
    emit tool.progress(600, 1000);
    QCOMPARE(label->text(), QStringLiteral("60%"));
    emit tool.progress(1200, 1000);   // more than announced: the bar stays full
    QCOMPARE(label->text(), QStringLiteral("120%"));
}

void LanPageToolTest::downloadEndToasts()
{
    LanWindow w;
    Terracotta& tool = Terracotta::instance();
    // The refusal below is about installing, so the test makes sure that no tool is in place from
    // the start.
    QVERIFY(!Terracotta::isInstalled());
    // Without a known digest the driver refuses before any request (the
    // button itself is disabled then: the page asks the driver directly).
    w.page()->downloadTerracotta();
    QVERIFY(waitFor([&] { return !Terracotta::instance().isDownloading(); }));
    const QString refusal = QStringLiteral("未配置陶瓦发行包的校验值，无法自动安装；可手动解压到 ") + Terracotta::toolsDir();
    // A refusal has to leave the panel as it was before: the button with its usual text and no
    // progress shown. The reason goes to three places, the hint, the log and a toast.
    QCOMPARE(w.button("tcDownload")->text(), QStringLiteral("下载陶瓦"));
    QVERIFY(!w.label("tcProgressLabel")->isVisible());
    QVERIFY(!w.find<QWidget>("tcBar")->isVisible());
    QCOMPARE(w.label("tcJoinHint")->text(), refusal);
    QVERIFY(w.log(QStringLiteral("tcLog")).contains(refusal));
    QTRY_VERIFY(w.toasts().contains(refusal));

    // The successful end is only announced, with nothing installed, so this covers what the page
    // says and not the installation itself.
    emit tool.downloadDone(true, QStringLiteral("陶瓦已安装到 ") + Terracotta::toolsDir());
    QTRY_VERIFY(w.toasts().contains(QStringLiteral("陶瓦已安装到 ") + Terracotta::toolsDir()));
    QVERIFY(w.log(QStringLiteral("tcLog")).contains(QStringLiteral("陶瓦已安装到 ") + Terracotta::toolsDir()));
}

// Whichever way the player reaches it, the tool's panel shows its status
// card and download button first, whatever the page was scrolled to before.
void LanPageToolTest::panelOpensAtItsTop_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("height");
    QTest::newRow("from the room panel") << "builtin" << 560;
    QTest::newRow("remembered, short window") << "terracotta" << 560;
    QTest::newRow("from the room panel, tall window") << "builtin" << 780;
}

void LanPageToolTest::panelOpensAtItsTop()
{
    QFETCH(QString, backend);
    QFETCH(int, height);
    // init() has chosen the tool's panel, so the backend is changed before the window reads it.
    config().lanBackend = backend;
    LanWindow w;
    w.window->resize(1200, height);
    auto* scroll = w.find<QScrollArea>(QStringLiteral("lanScroll"));
    QVERIFY(scroll);
    if (backend == QLatin1String("builtin")) {
        // The scroll range is known only after the layout has run; without the pause maximum()
        // could still be 0 and the scroll below would do nothing.
        QTest::qWait(50);
        // Scrolling to the end first gives the check its point, as a page that was never moved
        // would be at 0 anyway.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        w.click(QStringLiteral("lanModeTC"));
    }
    QTest::qWait(300);
    QCOMPARE(w.stack()->currentIndex(), 1);
    QCOMPARE(scroll->verticalScrollBar()->value(), 0);
    QWidget* download = w.button("tcDownload");
    // The button's rectangle in the coordinates of the visible area. It has to lie inside
    // completely, so a button cut off at the lower edge fails too.
    const QRect shown(download->mapTo(scroll->viewport(), QPoint()), download->size());
    QVERIFY(scroll->viewport()->rect().contains(shown));
}

void LanPageToolTest::redstoneJarCases_data()
{
    QTest::addColumn<QStringList>("files");   // empty list: no mods folder at all
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("toggle");
    QTest::addColumn<bool>("enabled");
    // The disabled jar comes first in the list and has a different spelling, yet the enabled one
    // has to be chosen. With both disabled, as in the next row, the one with the later name wins.
    QTest::newRow("enabled beats disabled") << QStringList{"RedstoneOnline-1.2.jar.disabled", "redstone-online-1.3.jar"}
                                            << "已启用：redstone-online-1.3.jar" << "禁用模组" << true;
    QTest::newRow("later of two disabled")
        << QStringList{"redstoneonline-1.0.jar.disabled", "redstoneonline-2.0.jar.disabled"}
        << "已禁用：redstoneonline-2.0.jar.disabled（点「启用模组」恢复）" << "启用模组" << true;
    // Neither file counts: one has the right name but is no jar, the other is a jar of another
    // mod. With nothing found the toggle is off but keeps the text for enabling.
    QTest::newRow("zip ignored") << QStringList{"redstoneonline.zip", "sodium.jar"}
                                 << "未安装。点「下载模组」自动装到当前游戏版本。" << "启用模组" << false;
    QTest::newRow("no mods folder") << QStringList() << "未安装。点「下载模组」自动装到当前游戏版本。" << "启用模组" << false;
    QTest::newRow("upper-case name") << QStringList{"REDSTONEONLINE-FABRIC.JAR"} << "已启用：REDSTONEONLINE-FABRIC.JAR"
                                     << "禁用模组" << true;
}

void LanPageToolTest::redstoneJarCases()
{
    QFETCH(QStringList, files);
    QFETCH(QString, state);
    QFETCH(QString, toggle);
    QFETCH(bool, enabled);
    const QString mods = m_env->gameDir() + QStringLiteral("/mods");
    for (const QString& f : files)
        touch(mods + QLatin1Char('/') + f);
    // Made in every row, so taking a folder for a jar would show up in the row that expects
    // nothing installed.
    QDir().mkpath(mods + QStringLiteral("/redstoneonline-folder.jar"));   // a folder is not a jar
    // Has to come after the line above, which creates the mods folder along with its own.
    if (files.isEmpty())
        QDir(mods).removeRecursively();
    LanWindow w;
    w.click(QStringLiteral("lanModeRedstone"));
    QCOMPARE(w.stack()->currentIndex(), 2);
    QCOMPARE(w.label("rsStateLabel")->text(), state);
    QCOMPARE(w.button("rsToggle")->text(), toggle);
    QCOMPARE(w.button("rsToggle")->isEnabled(), enabled);
}

// Enabling and disabling are a rename: redstoneonline-1.4.jar.disabled loses its last ending and
// gets it back on the second click. Both names are checked each time, so a copy that left the old
// file behind would fail.
void LanPageToolTest::redstoneToggleRenames()
{
    const QString mods = m_env->gameDir() + QStringLiteral("/mods");
    touch(mods + QStringLiteral("/redstoneonline-1.4.jar.disabled"));
    LanWindow w;
    w.click(QStringLiteral("lanModeRedstone"));
    w.click(QStringLiteral("rsToggle"));
    QVERIFY(QFile::exists(mods + QStringLiteral("/redstoneonline-1.4.jar")));
    QVERIFY(!QFile::exists(mods + QStringLiteral("/redstoneonline-1.4.jar.disabled")));
    QCOMPARE(w.label("rsStateLabel")->text(), QStringLiteral("已启用：redstoneonline-1.4.jar"));
    QTRY_VERIFY(w.toasts().contains(QStringLiteral("已启用红石联机模组")));
    w.click(QStringLiteral("rsToggle"));
    QVERIFY(QFile::exists(mods + QStringLiteral("/redstoneonline-1.4.jar.disabled")));
    QVERIFY(!QFile::exists(mods + QStringLiteral("/redstoneonline-1.4.jar")));
    QCOMPARE(w.button("rsToggle")->text(), QStringLiteral("启用模组"));
    QTRY_VERIFY(w.toasts().contains(QStringLiteral("已禁用红石联机模组")));

    // No jar: the toggle is off, a click that still arrives only warns.
    QFile::remove(mods + QStringLiteral("/redstoneonline-1.4.jar.disabled"));
    // The file was removed behind the page's back, so the page is told to look again. The toggle
    // is disabled afterwards and would swallow a real click, so the method is called directly.
    w.page()->updateRedstoneState();
    QVERIFY(!w.button("rsToggle")->isEnabled());
    w.page()->toggleRedstoneMod();
    QTRY_VERIFY(w.toasts().contains(QStringLiteral("还没装红石联机模组，先点「下载模组」")));
}

void LanPageToolTest::redstoneToggleRefusesToOverwrite()
{
    const QString mods = m_env->gameDir() + QStringLiteral("/mods");
    touch(mods + QStringLiteral("/redstoneonline-2.jar"));
    touch(mods + QStringLiteral("/redstoneonline-2.jar.disabled"));
    // Opening for writing empties the file that touch() made, and the new text marks it. Had the
    // toggle renamed over it, the final check would read other bytes.
    QFile marker(mods + QStringLiteral("/redstoneonline-2.jar.disabled"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.write("older copy");
    marker.close();
    LanWindow w;
    w.click(QStringLiteral("lanModeRedstone"));
    QCOMPARE(w.label("rsStateLabel")->text(), QStringLiteral("已启用：redstoneonline-2.jar"));
    w.click(QStringLiteral("rsToggle"));
    QTRY_VERIFY(w.toasts().contains(QStringLiteral("目标文件已存在，已取消切换以免覆盖")));
    QVERIFY(QFile::exists(mods + QStringLiteral("/redstoneonline-2.jar")));
    // The same QFile can be opened again because it was closed above. The enabled jar has to be in
    // place as well, so a refusal changes neither file.
    QVERIFY(marker.open(QIODevice::ReadOnly));
    QCOMPARE(marker.readAll(), QByteArray("older copy"));
}

void LanPageToolTest::redstoneDownloadThroughModManager()
{
    ModPlatformStandIn platforms;
    QJsonObject entries = platforms.serviceEntries();
    entries.insert("modrinthSite", QStringLiteral("https://127.0.0.1:9/site"));
    m_env->pointServices(entries);
    ModPlatformStandIn::Project mod{"rsOnLine1", "redstoneonline", "RedstoneOnline"};
    // One version, for game 1.20.1 and fabric; its file name is the one that is later expected in
    // the mods folder.
    mod.versions << ModPlatformStandIn::version("rs13", {"1.20.1"}, {"fabric"}, "redstoneonline-1.3.jar");
    platforms.addProject(mod);

    LanWindow w;
    w.click(QStringLiteral("lanModeRedstone"));
    QCOMPARE(w.label("rsStateLabel")->text(), QStringLiteral("未安装。点「下载模组」自动装到当前游戏版本。"));
    w.click(QStringLiteral("rsDownload"));
    // The button is busy as soon as the click returns, before the platform has answered.
    QVERIFY(!w.button("rsDownload")->isEnabled());
    QCOMPARE(w.button("rsDownload")->text(), QStringLiteral("正在查找…"));
    QTRY_VERIFY(w.toasts().contains(QStringLiteral("已开始下载红石联机模组，进度见下载页")));
    // Finding the project changes the text from searching to downloading, at the same time as the
    // toast.
    QCOMPARE(w.button("rsDownload")->text(), QStringLiteral("下载中…"));
    // The button comes back on the page's own re-check. The file itself is waited for separately
    // below, so this does not mean that the download is finished.
    QTRY_VERIFY_WITH_TIMEOUT(w.button("rsDownload")->isEnabled(), 6000);
    QCOMPARE(w.button("rsDownload")->text(), QStringLiteral("下载模组"));
    bool asked = false;
    // The project is asked for by its short name redstoneonline, not by the id rsOnLine1, so the
    // end of the request path shows which one the page used.
    for (const FixtureRequest& r : platforms.modrinth.requests())
        asked = asked || r.path.endsWith(QStringLiteral("/project/redstoneonline"));
    QVERIFY(asked);
    // The jar lands in the mods folder; the next visit of the mode shows it.
    const QString jar = m_env->gameDir() + QStringLiteral("/mods/redstoneonline-1.3.jar");
    QVERIFY(waitFor([&] { return QFile::exists(jar); }, 30000));
    // Leaving the mode and coming back makes the page look into the folder again; the label is not
    // expected to change by itself when the jar arrives.
    w.click(QStringLiteral("lanModeP2P"));
    w.click(QStringLiteral("lanModeRedstone"));
    QCOMPARE(w.label("rsStateLabel")->text(), QStringLiteral("已启用：redstoneonline-1.3.jar"));
    m_env->pointServices({{"signalRelay", QStringLiteral("http://127.0.0.1:9")},
                          {"stunServers", QJsonArray{QStringLiteral("127.0.0.1:9")}},
                          {"upnpDiscovery", QStringLiteral("127.0.0.1:9")},
                          {"modrinthSite", QStringLiteral("https://127.0.0.1:9/site")}});
}

// A project lookup that fails promises no download: an error toast names the
// project and the reason, and the button is back at once.
void LanPageToolTest::redstoneLookupFailureIsAnError_data()
{
    QTest::addColumn<bool>("switchedOff");
    QTest::addColumn<QString>("toast");
    // Two ways to fail: the platform answers but has no such project, or its port refuses the
    // connection. The start of the toast is the same, and the brackets hold the reason.
    QTest::newRow("no such project") << false
                                     << QStringLiteral("下载红石联机模组失败：找不到项目 redstoneonline（Modrinth 上没有这个项目）");
    QTest::newRow("platform switched off")
        << true << QStringLiteral("下载红石联机模组失败：找不到项目 redstoneonline（无法连接 127.0.0.1：连接被拒绝）");
}

void LanPageToolTest::redstoneLookupFailureIsAnError()
{
    QFETCH(bool, switchedOff);
    QFETCH(QString, toast);
    ModPlatformStandIn platforms;   // knows no project of that name
    QJsonObject entries = platforms.serviceEntries();
    if (switchedOff)
        entries.insert("modrinthApi", QStringLiteral("http://127.0.0.1:9"));
    entries.insert("modrinthSite", QStringLiteral("https://127.0.0.1:9/site"));
    m_env->pointServices(entries);

    LanWindow w;
    w.click(QStringLiteral("lanModeRedstone"));
    w.click(QStringLiteral("rsDownload"));
    QCOMPARE(w.button("rsDownload")->text(), QStringLiteral("正在查找…"));
    QTRY_VERIFY_WITH_TIMEOUT(w.toasts().contains(toast), 30000);
    // The text alone does not say how a toast is presented, so the toasts are searched again for
    // one with this text and the error kind.
    bool error = false;
    for (const ShownToast& t : shownToasts(w.window.get()))
        error = error || (t.text == toast && t.kind == ToastError);
    QVERIFY(error);
    // The message about a started download belongs to a found project and must not appear next to
    // the error.
    QVERIFY(!w.toasts().contains(QStringLiteral("已开始下载红石联机模组，进度见下载页")));
    // Checked without waiting: once the error is shown the button has to be usable again, with no
    // re-check in between.
    QVERIFY(w.button("rsDownload")->isEnabled());
    QCOMPARE(w.button("rsDownload")->text(), QStringLiteral("下载模组"));
    m_env->pointServices({{"signalRelay", QStringLiteral("http://127.0.0.1:9")},
                          {"stunServers", QJsonArray{QStringLiteral("127.0.0.1:9")}},
                          {"upnpDiscovery", QStringLiteral("127.0.0.1:9")},
                          {"modrinthSite", QStringLiteral("https://127.0.0.1:9/site")}});
}

// A build that names no release digest cannot download the tool: the button
// is off and the reason stands beside it; with a digest the button works.
void LanPageToolTest::downloadWithoutDigestSaysWhy()
{
    LanWindow w;
    QVERIFY(!Terracotta::isInstalled());
    TesselButton* download = w.button("tcDownload");
    QLabel* note = w.label("tcDownloadNote");
    QVERIFY(note);
    QVERIFY(download->isVisible());
    QVERIFY(!download->isEnabled());
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("此版本未配置校验值，无法自动下载"));
    QCOMPARE(note->toolTip(), Terracotta::missingDigestText());
    // The note beside the button is the short form. The full reason is the tooltip of both, taken
    // from the driver so that the two cannot drift apart.
    QCOMPARE(download->toolTip(), Terracotta::missingDigestText());
    // Beside the button, in the status card's first row.
    QCOMPARE(note->parentWidget(), download->parentWidget());
    // Both have the same parent, so their geometries can be compared directly. Centres at most 2
    // pixels apart put them in one row, and the note has to end before the button begins.
    QVERIFY(qAbs(note->geometry().center().y() - download->geometry().center().y()) <= 2);
    QVERIFY(note->geometry().right() <= download->geometry().left());

    // 64 hex digits, the length of a SHA-256 written as text. Nothing is downloaded against it; it
    // only has to count as configured.
    Terracotta::instance().setExpectedSha256(QString(64, QLatin1Char('a')));
    // The panel is refreshed by hand after the change, and the button and note found above are
    // expected to follow it.
    w.page()->updateTerracottaPanel();
    QVERIFY(download->isEnabled());
    QVERIFY(!note->isVisible());
    QCOMPARE(download->toolTip(), QString());
    Terracotta::instance().setExpectedSha256(QString());
}

// A slow project lookup keeps the button busy until it answers, past the
// short re-check that follows a found project.
void LanPageToolTest::redstoneLookupStaysBusy()
{
    ModPlatformStandIn platforms;
    // The answer is a 404 that is held back for 3000 ms, so there is a long span in which the
    // lookup is still open.
    platforms.modrinth.route(QStringLiteral("/v2/project/redstoneonline"), FixtureRoute::status(404).delayHeaders(3000));
    QJsonObject entries = platforms.serviceEntries();
    entries.insert("modrinthSite", QStringLiteral("https://127.0.0.1:9/site"));
    m_env->pointServices(entries);

    LanWindow w;
    w.click(QStringLiteral("lanModeRedstone"));
    w.click(QStringLiteral("rsDownload"));
    // By now the re-check that follows a found project would have run, while the answer is still
    // on its way. If that timer began with the click, the button would already be free here.
    QTest::qWait(kRecheckPast);
    QVERIFY(!w.button("rsDownload")->isEnabled());
    QCOMPARE(w.button("rsDownload")->text(), QStringLiteral("正在查找…"));
    QTRY_VERIFY_WITH_TIMEOUT(w.button("rsDownload")->isEnabled(), 30000);
    QCOMPARE(w.button("rsDownload")->text(), QStringLiteral("下载模组"));
    // Not polled: the error has to be on screen by the time the button is usable again.
    QVERIFY(w.toasts().contains(QStringLiteral("下载红石联机模组失败：找不到项目 redstoneonline（Modrinth 上没有这个项目）")));
    m_env->pointServices({{"signalRelay", QStringLiteral("http://127.0.0.1:9")},
                          {"stunServers", QJsonArray{QStringLiteral("127.0.0.1:9")}},
                          {"upnpDiscovery", QStringLiteral("127.0.0.1:9")},
                          {"modrinthSite", QStringLiteral("https://127.0.0.1:9/site")}});
}

void LanPageToolTest::redstoneProjectPage()
{
    // Has to exist before the click, as it records the address that would otherwise go to a
    // browser.
    BrowserRecorder browser;
    LanWindow w;
    w.click(QStringLiteral("lanModeRedstone"));
    w.click(QStringLiteral("rsOpenProject"));
    // The address is the modrinthSite entry followed by /mod/ and the project's name. Comparing
    // the whole list also checks that the click opened one page and no more. The entry comes from
    // initTestCase(), so a test that changes the services has to restore it.
    QCOMPARE(browser.opened, QStringList{QStringLiteral("https://127.0.0.1:9/site/mod/redstoneonline")});
}

VR_UI_TEST_MAIN(LanPageToolTest)
#include "tst_lanpagetool.moc"
