// The multiplayer page inside the main window: its modes and their saved
// choice, the built-in room panel over the real room manager (against
// loopback stand-ins of the relay, STUN and the home router, with tunnels
// of the test as the other side), and the window's close with a room open.
#include "lan/RoomCode.h"
#include "lan/Signal.h"
#include "tests/lan/LanPageKit.h"
#include "tests/lan/TunnelTestKit.h"
#include "tests/ui/UiTestMain.h"
#include "ui/StatusDot.h"
#include "ui/Theme.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Returns the one process-wide object by reference, so a value written here is what the next
// LanWindow sees. init() assigns fresh settings into that same object, so a change lasts for one
// test run only.
RiviviziConfig& config()
{
    return RiviviziConfig::instance();
}

// The host side of a room for the page to join: a signalling client and a
// tunnel that punch the endpoint the relay reports.
struct HostPeer {
    // The lambda in enter() captures this, so a HostPeer has to stay where it was built. Members
    // are destroyed in reverse order: the tunnel goes before the signal client and takes the
    // connection with it, as it is that connection's context.
    Signal signal;
    Tunnel tunnel;
    // Generated at construction, so a test can read the code before or after enter().
    QString code = roomcode::generate();

    // False means that the tunnel could not be opened. True only means that the host is set up and
    // announced: the link comes later, once the event loop runs and a guest is reported.
    bool enter(const QString& relay)
    {
        // Opened first because setEndpoints() below publishes localPort(), which has no value
        // before that.
        if (!tunnel.open(0, 0))
            return false;
        signal.setServer(relay);
        // Connected before join(), so that no reported guest can be missed.
        QObject::connect(&signal, &Signal::peerFound, &tunnel, [this](const QHostAddress& address, ushort port) {
            // The token is computed from the room code, so both sides reach the same one by
            // knowing the code alone.
            tunnel.connectPeer(address, port, roomcode::punchToken(code));
        });
        signal.join(code, QStringLiteral("host"), QStringLiteral("Alex"));
        signal.setEndpoints(loopback(), tunnel.localPort(), QHostAddress(), 0);
        return true;
    }
};

} // namespace

// Each test builds its own LanWindow, but the settings, the RoomManager with its tunnel, and the
// loopback services are shared by the whole run. Qt Test calls init() and cleanup() around every
// data row as well, which keeps one row's room and settings out of the next. A slot ending in
// _data supplies the rows for the slot of the same name.
class LanPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void savedBackendPicksTheMode_data();
    void savedBackendPicksTheMode();
    void modeClicksSaveTheBackend();
    void setModeBringsModesIntoRange_data();
    void setModeBringsModesIntoRange();
    void stackHeightStaysBetweenLimits();

    void codeTypingRule();
    void pastedCodesAreFormattedOrRefused_data();
    void pastedCodesAreFormattedOrRefused();
    void portChecks_data();
    void portChecks();
    void emptyPortWithoutOwnWorld();
    void copyCodeOnlyCopiesARealCode();
    void hostStatusReadyPunchingConnectedFailed();
    void guestJoinsLeavesAndRejoins();
    void guestFailedHidesLocalConnect();
    void trafficAndLatency();
    void signalValueWithoutScheme_data();
    void signalValueWithoutScheme();

    void closeLeavesTheRoom();

private:
    // Declared before the services, so it is destroyed after them.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<RoomServices> m_services;
};

void LanPageTest::initTestCase()
{
    // Windows are shown and destroyed again test after test; without this, the last one closing
    // could end the application in the middle of the run.
    QApplication::setQuitOnLastWindowClosed(false);
    m_env = std::make_unique<TestEnv>();
    m_env->fenceServices();   // the window's other pages may ask any service
    // Needs the environment, since it writes the loopback addresses into it, and comes before any
    // LanWindow exists.
    m_services = std::make_unique<RoomServices>(*m_env);
    // Copies the room log into the test output, where it helps to explain a wait that timed out.
    connect(&RoomManager::instance(), &RoomManager::logLine, this,
            [](const QString& line) { qInfo("[room] %s", qPrintable(line)); });
}

void LanPageTest::init()
{
    // Runs before the test body, so a test that needs another setting changes it afterwards and
    // before it builds its window.
    m_services->freshSettings();
}

void LanPageTest::cleanup()
{
    // Runs even when a check has made the test return early, so a failed test does not leave its
    // room open or its tunnel sped up for the next one.
    RoomServices::leaveRoom();
}

void LanPageTest::savedBackendPicksTheMode_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("mode");
    QTest::newRow("terracotta") << "terracotta" << 1;
    // The match is case-sensitive: only the exact word terracotta gives mode 1, and other text
    // falls back to mode 0.
    QTest::newRow("other case") << "Terracotta" << 0;
    QTest::newRow("builtin") << "builtin" << 0;
    QTest::newRow("unknown") << "redstone" << 0;
}

void LanPageTest::savedBackendPicksTheMode()
{
    QFETCH(QString, backend);
    QFETCH(int, mode);
    // Set before the window is built, because the page picks its mode from the setting while it is
    // being made.
    config().lanBackend = backend;
    LanWindow w;
    QCOMPARE(w.page()->objectName(), QStringLiteral("page"));
    QCOMPARE(w.window->stack()->currentIndex(), 4);
    QCOMPARE(w.page()->currentMode(), mode);
    QCOMPARE(w.stack()->currentIndex(), mode);
    // isVisible() is true only when all parents are visible too, so this relies on LanWindow
    // having shown the window and switched to page 4.
    QCOMPARE(w.label("creditLabel")->isVisible(), mode == 1);
    // One of the two segments is lit, according to the mode. The third stays unlit in every row,
    // as no saved value leads to it.
    QCOMPARE(w.button("lanModeP2P")->kind(), mode == 0 ? int(TesselButton::SegOn) : int(TesselButton::Seg));
    QCOMPARE(w.button("lanModeTC")->kind(), mode == 1 ? int(TesselButton::SegOn) : int(TesselButton::Seg));
    QCOMPARE(w.button("lanModeRedstone")->kind(), int(TesselButton::Seg));
    // Opening the page never writes the choice.
    QCOMPARE(config().lanBackend, backend);
}

void LanPageTest::modeClicksSaveTheBackend()
{
    config().lanBackend = QStringLiteral("terracotta");
    {
        LanWindow w;
        QCOMPARE(w.stack()->currentIndex(), 1);
        w.click(QStringLiteral("lanModeRedstone"));
        // Mode and stack index differ here: mode 3 is shown on stack page 2.
        QCOMPARE(w.stack()->currentIndex(), 2);
        QCOMPARE(w.page()->currentMode(), 3);
        QVERIFY(!w.label("creditLabel")->isVisible());
        // Mode 3 has no saved name of its own and is stored as builtin.
        QCOMPARE(config().lanBackend, QStringLiteral("builtin"));
        // A separate object loaded from storage shows that the click saved the choice, and did not
        // just change the shared settings in memory.
        RiviviziConfig stored;
        stored.load();
        QCOMPARE(stored.lanBackend, QStringLiteral("builtin"));
        w.click(QStringLiteral("lanModeTC"));
        QCOMPARE(config().lanBackend, QStringLiteral("terracotta"));
        QVERIFY(w.label("creditLabel")->isVisible());
        // Leaves mode 3 as the last choice before the scope ends and the first window is
        // destroyed, which sets up the check below.
        w.click(QStringLiteral("lanModeRedstone"));
    }
    // The mode-3 choice comes back as mode 0.
    LanWindow again;
    QCOMPARE(again.page()->currentMode(), 0);
    QCOMPARE(again.stack()->currentIndex(), 0);
}

void LanPageTest::setModeBringsModesIntoRange_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("page");
    // The gap in the numbering: 2 is not a mode and becomes 0, not the nearest higher mode. Below
    // the range gives 0 as well, while 9 is brought down to 3 and so to stack page 2.
    QTest::newRow("2") << 2 << 0 << 0;
    QTest::newRow("-5") << -5 << 0 << 0;
    QTest::newRow("9") << 9 << 3 << 2;
    QTest::newRow("1") << 1 << 1 << 1;
}

void LanPageTest::setModeBringsModesIntoRange()
{
    QFETCH(int, asked);
    QFETCH(int, mode);
    QFETCH(int, page);
    LanWindow w;
    w.page()->setMode(asked, false);
    QCOMPARE(w.page()->currentMode(), mode);
    QCOMPARE(w.stack()->currentIndex(), page);
    // With false as the second argument the choice is not saved. The row for mode 1 proves it,
    // since a saved choice would read terracotta here.
    QCOMPARE(config().lanBackend, QStringLiteral("builtin"));
}

void LanPageTest::stackHeightStaysBetweenLimits()
{
    LanWindow w;
    // Stack page 2 is the one that mode 3 shows.
    QWidget* redstone = w.stack()->widget(2);
    // A short page: everything on it hidden.
    const QList<QWidget*> parts = redstone->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // A layout gives hidden widgets no space, so the page's wanted height shrinks below the lower
    // limit.
    for (QWidget* part : parts)
        part->hide();
    w.page()->setMode(3, false);
    QCOMPARE(w.stack()->minimumHeight(), LanPage::kMinStackHeight);
    // A tall page scrolls beyond the 1200 px the stack asks for.
    for (QWidget* part : parts)
        part->show();
    auto* tall = new QWidget;
    // 1500 is above the upper limit of 1200 whatever the rest of the page needs.
    tall->setMinimumHeight(1500);
    // Inserting it into the layout makes the page its parent, which then deletes it.
    qobject_cast<QVBoxLayout*>(redstone->layout())->insertWidget(0, tall);
    // Shown before the height is asked for, as a hidden widget would not count.
    tall->show();
    // The mode is already 3, so this also checks that choosing the same mode again measures the
    // page anew.
    w.page()->setMode(3, false);
    QCOMPARE(w.stack()->minimumHeight(), LanPage::kMaxStackHeight);
    w.page()->setMode(0, false);
    QVERIFY(w.stack()->minimumHeight() >= LanPage::kMinStackHeight);
    QVERIFY(w.stack()->minimumHeight() <= LanPage::kMaxStackHeight);
    // The height follows the page between the limits: a hint of 300 would give 360, 800 stays 800,
    // and 1500 would give 1200.
    QCOMPARE(w.stack()->minimumHeight(), qBound(360, w.stack()->widget(0)->sizeHint().height(), 1200));
}

void LanPageTest::codeTypingRule()
{
    LanWindow w;
    QLineEdit* code = w.edit("codeEdit");
    // The typed space is dropped, the letters are raised to upper case and a hyphen is put after
    // the fourth character.
    QTest::keyClicks(code, QStringLiteral("7k3m 9qxa"));
    QCOMPARE(code->text(), QStringLiteral("7K3M-9QXA"));
    // Eight characters and the hyphen put the cursor at 9, the end. If it stayed behind when the
    // text is rewritten, the next key would land inside the code.
    QCOMPARE(code->cursorPosition(), 9);
    code->clear();
    QTest::keyClicks(code, QStringLiteral("abc"));
    // Up to this length no hyphen is added yet.
    QCOMPARE(code->text(), QStringLiteral("ABC"));
    // Letters that the code alphabet maps stay for the manager to check.
    code->clear();
    QTest::keyClicks(code, QStringLiteral("ilou-0"));
    QCOMPARE(code->text(), QStringLiteral("ILOU-0"));
    // Too short: the hint says so and nothing is joined.
    code->clear();
    QTest::keyClicks(code, QStringLiteral("7K3M9Q"));
    w.click(QStringLiteral("joinRoom"));
    QCOMPARE(w.label("joinHint")->text(), QStringLiteral("房间码应为 8 位，例如 7K3M-9QXA"));
    QCOMPARE(RoomManager::instance().role(), int(RoomManager::None));
}

void LanPageTest::pastedCodesAreFormattedOrRefused_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("shown");
    // Whatever follows the eighth character is cut off, here ZZ.
    QTest::newRow("ten characters") << "7K3M9QXAZZ" << "7K3M-9QXA";
    QTest::newRow("lower case, trailing space") << "7k3m-9qxa " << "7K3M-9QXA";
    QTest::newRow("500 characters") << QString(500, QLatin1Char('q')) << "QQQQ-QQQQ";
    // The brackets and the slash go, but the b of the opening tag counts as a code character. The
    // b of the closing tag does not reach the field, so the result ends in M.
    QTest::newRow("markup") << "<b>7K3M</b>" << "B7K3-M";
}

void LanPageTest::pastedCodesAreFormattedOrRefused()
{
    QFETCH(QString, pasted);
    QFETCH(QString, shown);
    LanWindow w;
    QLineEdit* code = w.edit("codeEdit");
    QApplication::clipboard()->setText(pasted);
    code->setFocus();
    // Pastes through the keyboard shortcut, so the text takes the same way into the field as a
    // user's paste.
    QTest::keyClick(code, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(code->text(), shown);
    // Joining: too short, refused by the code's check, or joined.
    QTest::keyClick(code, Qt::Key_Return);
    // The length includes the hyphen: B7K3-M has 6 characters, a complete code has 9.
    if (shown.size() < 8) {
        QCOMPARE(w.label("joinHint")->text(), QStringLiteral("房间码应为 8 位，例如 7K3M-9QXA"));
    } else if (!roomcode::normalize(shown)) {
        // Whether a full-length code is valid is asked of roomcode::normalize() itself, so the
        // rows need not state it.
        QCOMPARE(w.label("joinHint")->text(), QStringLiteral("房间码无效，请检查后重试"));
    } else {
        // Return joined a room, so the error checks below do not apply; cleanup() leaves the room.
        QCOMPARE(RoomManager::instance().role(), int(RoomManager::Guest));
        return;
    }
    QTRY_COMPARE(sheetColour(w.label("joinHint")), QStringLiteral("#c9736b"));
    QCOMPARE(RoomManager::instance().role(), int(RoomManager::None));
}

void LanPageTest::portChecks_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("accepted");
    // 0 and 65536 lie just outside the valid range of 1 to 65535. Trailing letters refuse the
    // whole text instead of being read as 25565, while spaces around the number are trimmed.
    QTest::newRow("0") << "0" << false;
    QTest::newRow("65536") << "65536" << false;
    QTest::newRow("25565x") << "25565x" << false;
    QTest::newRow("negative") << "-1" << false;
    QTest::newRow("spaces around") << " 25565 " << true;
    QTest::newRow("1") << "1" << true;
}

void LanPageTest::portChecks()
{
    QFETCH(QString, port);
    QFETCH(bool, accepted);
    LanWindow w;
    QLineEdit* edit = w.edit("lanPort");
    edit->clear();
    QTest::keyClicks(edit, port);
    w.click(QStringLiteral("createRoom"));
    // Taken right after the click without waiting, so both the refusal and the creation must have
    // been logged during the click.
    const QStringList log = w.log(QStringLiteral("roomLog"));
    if (!accepted) {
        QVERIFY(log.contains(QStringLiteral("端口无效：请填 1–65535 之间的数字，或留空自动检测")));
        QCOMPARE(RoomManager::instance().role(), int(RoomManager::None));
        // A refused text stays as typed, so the user can correct it.
        QCOMPARE(edit->text(), port);
        return;
    }
    QCOMPARE(RoomManager::instance().role(), int(RoomManager::Host));
    QVERIFY(log.contains(QStringLiteral("已在端口 %1 上创建房间").arg(port.trimmed())));
    // Nobody has joined yet: the log does not say anybody is linked.
    for (const QString& line : log)
        QVERIFY2(!line.contains(QStringLiteral("已连入房间")), qPrintable(line));
    QCOMPARE(RoomManager::instance().gamePort(), quint16(port.trimmed().toUInt()));
    QVERIFY(!w.find<QWidget>("createSection")->isVisible());
    QVERIFY(w.find<QWidget>("codeSection")->isVisible());
    QCOMPARE(w.label("codeLabel")->text(), RoomManager::instance().roomCode());
    // All ways to create or join another room are locked while this one is hosted.
    QVERIFY(!edit->isEnabled());
    QVERIFY(!w.edit("codeEdit")->isEnabled());
    QVERIFY(!w.button("joinRoom")->isEnabled());
}

void LanPageTest::emptyPortWithoutOwnWorld()
{
    LanWindow w;
    w.window->activateWindow();
    // Keyboard focus exists only in the active window; otherwise focusWidget() below would not
    // return the field.
    QApplication::setActiveWindow(w.window.get());
    QLineEdit* edit = w.edit("lanPort");
    edit->clear();
    // Moves the focus away first, so that finding it on the port field later proves that the page
    // put it there.
    w.button("createRoom")->setFocus();
    // This listens to the real machine, where a running game would supply a port and the click
    // would create a room.
    if (w.page()->detectGamePort() != 0)
        QSKIP("a game on this machine announces a LAN world");
    w.click(QStringLiteral("createRoom"));
    QVERIFY(w.log(QStringLiteral("roomLog")).contains(QStringLiteral("未检测到游戏端口：请先在游戏里「对局域网开放」，或手动填写端口")));
    QCOMPARE(QApplication::focusWidget(), edit);
    QCOMPARE(RoomManager::instance().role(), int(RoomManager::None));
}

void LanPageTest::copyCodeOnlyCopiesARealCode()
{
    LanWindow w;
    // A known text, so an unwanted copy of the ---- placeholder would show.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QCOMPARE(w.label("codeLabel")->text(), QStringLiteral("----"));
    w.click(QStringLiteral("copyCodeButton"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
    QVERIFY(!w.log(QStringLiteral("roomLog")).contains(QStringLiteral("房间码已复制到剪贴板")));

    QTest::keyClicks(w.edit("lanPort"), QStringLiteral("25565"));
    w.click(QStringLiteral("createRoom"));
    const QString code = RoomManager::instance().roomCode();
    QVERIFY(roomcode::normalize(code));
    w.click(QStringLiteral("copyCodeButton"));
    QCOMPARE(QApplication::clipboard()->text(), code);
    QCOMPARE(w.button("copyCodeButton")->text(), QStringLiteral("已复制"));
    QVERIFY(w.log(QStringLiteral("roomLog")).contains(QStringLiteral("房间码已复制到剪贴板")));
    // The button's confirmation is temporary and goes back to its usual text by itself.
    QTRY_COMPARE_WITH_TIMEOUT(w.button("copyCodeButton")->text(), QStringLiteral("复制房间码"), 5000);
}

void LanPageTest::hostStatusReadyPunchingConnectedFailed()
{
    LanWindow w;
    RoomManager& rooms = RoomManager::instance();
    StatusDot* dot = w.find<StatusDot>("statusDot");
    QCOMPARE(w.label("statusLabel")->text(), QStringLiteral("未联机"));
    QCOMPARE(dot->colour(), QColor("#6E6E6E"));
    QVERIFY(!dot->isPulsing());
    QCOMPARE(w.label("publicValue")->text(), QStringLiteral("-"));
    QCOMPARE(w.label("tunnelPortValue")->text(), QStringLiteral("-"));

    // Set before any punching starts. At normal pace the same wait would be 4.4 / 0.2 = 22 s;
    // cleanup() sets the pace back to 1.0.
    rooms.tunnel()->setTimeScale(0.2);   // a punch is given up after 4.4 s
    QTest::keyClicks(w.edit("lanPort"), QStringLiteral("25565"));
    w.click(QStringLiteral("createRoom"));
    QCOMPARE(rooms.role(), int(RoomManager::Host));
    // Ready: waiting for a friend.
    QCOMPARE(w.label("statusLabel")->text(), QStringLiteral("等待朋友加入…"));
    QCOMPARE(dot->colour(), QColor("#C9A227"));
    QVERIFY(dot->isPulsing());
    QCOMPARE(w.label("tunnelPortValue")->text(), QString::number(rooms.tunnel()->localPort()));
    QVERIFY(w.label("publicValue")->text().endsWith(QLatin1Char(':') + QString::number(rooms.tunnel()->publicPort())));
    QCOMPARE(w.label("statusDetail")->text(), QString());

    // Punching towards a peer that never answers, then Failed.
    RawPeer silent;
    // The raw peer has a real port and reads what arrives, but it answers only when a test tells
    // it to, so the punch runs into its time limit.
    rooms.tunnel()->connectPeer(loopback(), silent.port(), roomcode::punchToken(rooms.roomCode()));
    QTRY_COMPARE(w.label("statusLabel")->text(), QStringLiteral("正在穿透 NAT…"));
    QCOMPARE(dot->colour(), QColor("#4A8FE0"));
    QVERIFY(dot->isPulsing());
    QCOMPARE(w.label("statusDetail")->text(), QStringLiteral("对端 127.0.0.1:%1").arg(silent.port()));
    QVERIFY(waitFor([&] { return rooms.tunnel()->state() == Tunnel::Failed; }, 30000));
    // Read without a further wait: the page must have followed the tunnel's state by now.
    QCOMPARE(w.label("statusLabel")->text(), QStringLiteral("连接失败"));
    QCOMPARE(w.label("statusDetail")->text(), QString());   // no peer to name any more
    // sheetColour() returns lower case, so the expected text is lower case too; the dot is
    // compared as a QColor, where case does not matter.
    QCOMPARE(sheetColour(w.label("statusLabel")), QStringLiteral("#e08c84"));
    QCOMPARE(dot->colour(), QColor("#B84A42"));
    QVERIFY(!dot->isPulsing());
    // A dot that has stopped pulsing rests at full value, not at whatever point the pulse had
    // reached.
    QCOMPARE(dot->pulse(), 1.0);

    // Connected to a real peer tunnel with the room's token.
    Tunnel peer;
    // Here the page is the host, so the peer opens in mode 1, the opposite of the 0 that HostPeer
    // uses.
    QVERIFY(peer.open(1, 0));
    const QByteArray token = roomcode::punchToken(rooms.roomCode());
    peer.connectPeer(loopback(), rooms.tunnel()->localPort(), token);
    // The failed tunnel is used again in the same room: a new connectPeer() is enough to start
    // another attempt.
    rooms.tunnel()->connectPeer(loopback(), peer.localPort(), token);
    QVERIFY(waitFor([&] { return rooms.tunnel()->state() == Tunnel::Connected; }, 30000));
    QCOMPARE(w.label("statusLabel")->text(), QStringLiteral("已连接"));
    QCOMPARE(dot->colour(), accent());
    QVERIFY(dot->isPulsing());
    // The theme may change the text colour, so the expected value goes through the same function;
    // name() gives it as lower case #rrggbb, the form sheetColour() returns.
    QCOMPARE(sheetColour(w.label("statusLabel")), QColor(themedTextColor(QStringLiteral("#E8E8E8"))).name());
    QCOMPARE(w.label("statusDetail")->text(), QStringLiteral("对端 127.0.0.1:%1").arg(peer.localPort()));
    // The host has no forward port: nothing to connect to locally.
    QVERIFY(!w.part(QStringLiteral("localConnectCard"))->isVisible());
}

void LanPageTest::guestJoinsLeavesAndRejoins()
{
    LanWindow w;
    RoomManager& rooms = RoomManager::instance();
    HostPeer host;
    QVERIFY(host.enter(m_services->relay.origin()));
    QLineEdit* code = w.edit("codeEdit");
    // The second round shows that leaving restores everything a new join needs.
    for (int round = 0; round < 2; ++round) {
        code->clear();
        // Typed in lower case, so joining also depends on the field raising the letters.
        QTest::keyClicks(code, host.code.toLower());
        w.click(QStringLiteral("joinRoom"));
        QCOMPARE(rooms.role(), int(RoomManager::Guest));
        QCOMPARE(w.label("joinHint")->text(), QStringLiteral("正在连接房间…"));
        QVERIFY(!w.find<QWidget>("createSection")->isVisible());
        QVERIFY(!w.find<QWidget>("codeSection")->isVisible());
        QVERIFY(!code->isEnabled());
        QVERIFY(!w.edit("lanPort")->isEnabled());
        // The guest keeps a way out.
        QVERIFY(w.button("joinRoom")->isEnabled());
        QCOMPARE(w.button("joinRoom")->text(), QStringLiteral("离开房间"));
        // On loopback the tunnel may already be punching or connected, and then the label has
        // rightly moved on.
        if (rooms.tunnel()->state() != Tunnel::Connected && rooms.tunnel()->state() != Tunnel::Punching)
            QCOMPARE(w.label("statusLabel")->text(), QStringLiteral("正在加入房间…"));
        QVERIFY(waitFor([&] { return rooms.tunnel()->state() == Tunnel::Connected; }, 30000));
        QCOMPARE(w.label("statusLabel")->text(), QStringLiteral("已连接"));
        QCOMPARE(w.label("joinHint")->text(), QStringLiteral("已连入房间"));
        QVERIFY(w.part(QStringLiteral("localConnectCard"))->isVisible());
        // Read from the tunnel in each round, as the port may differ after a new join.
        QCOMPARE(w.label("localConnectAddress")->text(), QStringLiteral("127.0.0.1:%1").arg(rooms.tunnel()->forwardPort()));
        QCOMPARE(w.label("statusDetail")->text(), QStringLiteral("对端 ") + rooms.tunnel()->peerText());
        QTest::mouseClick(w.window->findChildren<TesselButton*>(QStringLiteral("localConnectCopy")).value(0), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), w.label("localConnectAddress")->text());
        QVERIFY(w.log(QStringLiteral("roomLog")).contains(QStringLiteral("已复制本地连接地址")));

        // The same button leaves.
        w.click(QStringLiteral("joinRoom"));
        QCOMPARE(rooms.role(), int(RoomManager::None));
        QVERIFY(w.log(QStringLiteral("roomLog")).contains(QStringLiteral("已退出房间")));
        QCOMPARE(w.button("joinRoom")->text(), QStringLiteral("加入房间"));
        QVERIFY(code->isEnabled());
        QCOMPARE(w.label("statusLabel")->text(), QStringLiteral("未联机"));
        QCOMPARE(w.label("joinHint")->text(), QString());   // the hint left with the room
        QCOMPARE(w.label("statusDetail")->text(), QString());
        QVERIFY(!w.part(QStringLiteral("localConnectCard"))->isVisible());
        // The host must notice that the guest has left before its tunnel is closed and reopened.
        QVERIFY(waitFor([&] { return host.tunnel.state() != Tunnel::Connected; }, 15000));
        // The host side waits for the next guest.
        host.tunnel.close();
        QVERIFY(host.tunnel.open(0, 0));
        // The reopened tunnel may have another local port, and without publishing it the second
        // round would be sent to the old one.
        host.signal.setEndpoints(loopback(), host.tunnel.localPort(), QHostAddress(), 0);
    }
}

void LanPageTest::guestFailedHidesLocalConnect()
{
    LanWindow w;
    RoomManager& rooms = RoomManager::instance();
    rooms.tunnel()->setTimeScale(0.2);
    // No host enters this room, so the relay has no peer to report and the test names the silent
    // one itself.
    const QString code = roomcode::generate();
    QTest::keyClicks(w.edit("codeEdit"), code);
    QTest::keyClick(w.edit("codeEdit"), Qt::Key_Return);
    QCOMPARE(rooms.role(), int(RoomManager::Guest));
    QCOMPARE(w.label("statusLabel")->text(), QStringLiteral("正在加入房间…"));
    RawPeer silent;
    rooms.tunnel()->connectPeer(loopback(), silent.port(), roomcode::punchToken(code));
    QVERIFY(waitFor([&] { return rooms.tunnel()->state() == Tunnel::Failed; }, 30000));
    // The forward port is still there after the failure, so the card has to be hidden because of
    // the state and not because the port is missing.
    QVERIFY(rooms.tunnel()->forwardPort() != 0);
    QCOMPARE(w.label("statusLabel")->text(), QStringLiteral("连接失败"));
    QVERIFY(!w.part(QStringLiteral("localConnectCard"))->isVisible());
    // A failed guest still leaves with the button.
    QVERIFY(w.button("joinRoom")->isEnabled());
    w.click(QStringLiteral("joinRoom"));
    QCOMPARE(rooms.role(), int(RoomManager::None));
}

void LanPageTest::trafficAndLatency()
{
    LanWindow w;
    Tunnel* tunnel = RoomManager::instance().tunnel();
    // Emitting the tunnel's signal by hand gives exact numbers, and the labels are compared before
    // the event loop runs again. 1023 is still bytes, 1024 is the first KB value, and a latency of
    // 0 counts as not measured.
    emit tunnel->stats(1023, 1024, 0);
    QCOMPARE(w.label("upValue")->text(), QStringLiteral("1023 B"));
    QCOMPARE(w.label("downValue")->text(), QStringLiteral("1.0 KB"));
    QCOMPARE(w.label("latencyValue")->text(), QStringLiteral("--"));
    emit tunnel->stats(1048576, 1048575, 37);
    QCOMPARE(w.label("upValue")->text(), QStringLiteral("1.0 MB"));
    // The unit is chosen before rounding: 1048575 is one byte short of a MB, so it stays in KB,
    // and 1023.999 is shown as 1024.0.
    QCOMPARE(w.label("downValue")->text(), QStringLiteral("1024.0 KB"));
    QCOMPARE(w.label("latencyValue")->text(), QStringLiteral("37 ms"));
    // MB is the largest unit, so 5 GB reads 5120.0 MB. ULL keeps the product from overflowing an
    // int.
    emit tunnel->stats(0, 5ULL * 1024 * 1024 * 1024, -1);
    QCOMPARE(w.label("upValue")->text(), QStringLiteral("0 B"));
    QCOMPARE(w.label("downValue")->text(), QStringLiteral("5120.0 MB"));
    QCOMPARE(w.label("latencyValue")->text(), QStringLiteral("--"));
}

void LanPageTest::signalValueWithoutScheme_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("shown");
    QTest::newRow("http") << "http://127.0.0.1:9" << "127.0.0.1:9";
    // Only the scheme is taken off; the path after the host stays.
    QTest::newRow("https") << "https://relay.invalid/x" << "relay.invalid/x";
    QTest::newRow("no scheme") << "127.0.0.1:9" << "127.0.0.1:9";
}

void LanPageTest::signalValueWithoutScheme()
{
    QFETCH(QString, server);
    QFETCH(QString, shown);
    LanWindow w;
    RoomManager::instance().setSignalServer(server);
    // Refreshes the panel by hand, since the server was changed after the window was built. The
    // next init() puts the loopback relay back.
    w.page()->updateRoomPanel();
    QCOMPARE(w.label("signalValue")->text(), shown);
}

void LanPageTest::closeLeavesTheRoom()
{
    // init() turned animations off; this test needs the animated close, which finishes some time
    // after close() returns.
    config().animations = true;
    LanWindow w;
    RoomManager& rooms = RoomManager::instance();
    QTest::keyClicks(w.edit("lanPort"), QStringLiteral("25565"));
    w.click(QStringLiteral("createRoom"));
    QCOMPARE(rooms.role(), int(RoomManager::Host));
    QVERIFY(waitFor([&] { return !m_services->gateway.soap("AddPortMapping").isEmpty() && rooms.mapper(); }, 20000));
    // The gateway sees the request before the page hears of the result. Waiting for the log line
    // makes sure that there is a finished mapping for the close to remove.
    QVERIFY(waitFor([&] { return w.log(QStringLiteral("roomLog")).filter(QStringLiteral("UPnP 已映射端口")).size() > 0; }, 20000));
    Tunnel peer;
    QVERIFY(peer.open(1, 0));
    const QByteArray token = roomcode::punchToken(rooms.roomCode());
    peer.connectPeer(loopback(), rooms.tunnel()->localPort(), token);
    rooms.tunnel()->connectPeer(loopback(), peer.localPort(), token);
    QVERIFY(waitFor([&] { return peer.state() == Tunnel::Connected; }, 30000));
    // The gateway is shared by all tests and may hold earlier deletions, so only an increase
    // counts.
    const int deletesBefore = m_services->gateway.soap("DeletePortMapping").size();

    w.window->close();
    // Left before the animated close even began its veil.
    QCOMPARE(rooms.role(), int(RoomManager::None));
    QVERIFY(waitFor([&] { return peer.state() == Tunnel::Closed; }, 15000));
    // This text shows that the peer was told of the closing and did not merely lose contact.
    QCOMPARE(peer.stateText(), QStringLiteral("对方已关闭房间"));
    QVERIFY(waitFor([&] { return m_services->gateway.soap("DeletePortMapping").size() > deletesBefore; }, 15000));
    // The counters stand in for ending the process: the close must start its watchdog once and ask
    // to quit once.
    QVERIFY(waitFor([&] { return w.quits == 1 && w.watchdogs == 1; }, 10000));
}

// Supplies main() for this test class. The moc file is included below because a class with
// Q_OBJECT is defined in this source file and not in a header.
VR_UI_TEST_MAIN(LanPageTest)
#include "tst_lanpage.moc"
