// The LAN card of the multiplayer page inside the main window, with the
// real scanner on the fixed port 4445. It runs inside a network namespace of
// its own holding a veth pair (10.77.0.1 and 10.77.0.2), so the world
// announcements of the test come from addresses the page counts as this
// machine's, and nothing leaves the namespace.
#include "lan/LanScanner.h"
#include "tests/lan/LanPageKit.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/ui/UiTestMain.h"

#include <QFrame>
#include <QUdpSocket>

namespace {

RiviviziConfig& config()
{
    return RiviviziConfig::instance();
}

// Announces a LAN world as the game does, from the given local address.
class Announcer {
public:
    explicit Announcer(const QString& from)
    {
        m_ok = m_socket.bind(QHostAddress(from), 0);
    }
    bool isValid() const { return m_ok; }
    void say(const QByteArray& motd, const QByteArray& port, const QString& to = QStringLiteral("127.0.0.1"))
    {
        m_socket.writeDatagram("[MOTD]" + motd + "[/MOTD][AD]" + port + "[/AD]", QHostAddress(to), LanScanner::kPort);
    }

private:
    QUdpSocket m_socket;
    bool m_ok = false;
};

QList<QFrame*> rows(const LanWindow& w)
{
    QList<QFrame*> out;
    for (QFrame* f : w.find<QWidget>(QStringLiteral("lanList"))->findChildren<QFrame*>(QStringLiteral("subcard"))) {
        if (!f->property("lanAddress").toString().isEmpty() && f->isVisibleTo(w.page()))
            out.append(f);
    }
    return out;
}

QStringList addressesOf(const LanWindow& w)
{
    QStringList out;
    for (QFrame* f : rows(w))
        out.append(f->property("lanAddress").toString());
    return out;
}

} // namespace

class LanPageLanTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void localAddressLine();
    void ownWorldFillsAnEmptyPortOnly_data();
    void ownWorldFillsAnEmptyPortOnly();
    void loopbackWorldPortIsOffered_data();
    void loopbackWorldPortIsOffered();
    void listVisibilityAndRedraws();
    void copyPutsHostAndPort();
    void hostileAnnouncements();

private:
    bool m_private = false;
    QString m_why;
    std::unique_ptr<TestEnv> m_env;
};

void LanPageLanTest::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    m_private = enterPrivateNetwork(&m_why);
    if (!m_private)
        return;
    const QStringList steps[] = {
        {"link", "add", "vrlan0", "type", "veth", "peer", "name", "vrlan1"},
        {"addr", "add", "10.77.0.1/24", "dev", "vrlan0"},
        {"addr", "add", "10.77.0.2/24", "dev", "vrlan1"},
        {"link", "set", "vrlan0", "up"},
        {"link", "set", "vrlan1", "up"},
    };
    for (const QStringList& step : steps) {
        if (!runIp(step, &m_why)) {
            m_private = false;
            return;
        }
    }
    // Rooms would only ever reach these closed loopback ports.
    m_env = std::make_unique<TestEnv>();
    m_env->fenceServices();   // the window's other pages may ask any service
    m_env->pointServices({{"signalRelay", QStringLiteral("http://127.0.0.1:9")},
                             {"stunServers", QJsonArray{QStringLiteral("127.0.0.1:9")}},
                             {"upnpDiscovery", QStringLiteral("127.0.0.1:9")}});
}

void LanPageLanTest::init()
{
    if (!m_private)
        QSKIP(qPrintable(m_why));
    RiviviziConfig fresh;
    fresh.gameDir = m_env->gameDir();
    fresh.signalServer = QStringLiteral("http://127.0.0.1:9");
    config() = fresh;
    config().animations = false;
}

void LanPageLanTest::cleanup()
{
    // Worlds age out of the scanner; the next test starts from an empty list.
    LanScanner::instance().stop();
}

void LanPageLanTest::localAddressLine()
{
    LanWindow w;
    // Both ends of the pair, in interface order; never loopback.
    const QString line = w.label("lanLocalAddress")->text();
    QVERIFY2(line == QStringLiteral("本机地址：10.77.0.1　·　10.77.0.2") || line == QStringLiteral("本机地址：10.77.0.2　·　10.77.0.1"),
             qPrintable(line));
}

void LanPageLanTest::ownWorldFillsAnEmptyPortOnly_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("own address, empty field") << "10.77.0.2" << "" << "41234";
    QTest::newRow("own address, filled field") << "10.77.0.1" << "25565" << "25565";
    QTest::newRow("own address, text field") << "10.77.0.1" << "abc" << "abc";
    QTest::newRow("loopback is not this machine's world") << "127.0.0.1" << "" << "";
}

void LanPageLanTest::ownWorldFillsAnEmptyPortOnly()
{
    QFETCH(QString, from);
    QFETCH(QString, before);
    QFETCH(QString, after);
    LanWindow w;
    QVERIFY(LanScanner::instance().listening);
    QLineEdit* port = w.edit("lanPort");
    port->clear();
    QTest::keyClicks(port, before);
    Announcer game(from);
    QVERIFY(game.isValid());
    game.say("My World", "41234");
    QVERIFY(waitFor([&] { return addressesOf(w) == QStringList{from + QStringLiteral(":41234")}; }));
    QCOMPARE(port->text(), after);
    QCOMPARE(w.page()->detectGamePort(), from.startsWith(QLatin1String("10.77.")) ? 41234 : 0);
    // An own world also lets an empty field create a room at its port.
    if (before.isEmpty() && !after.isEmpty()) {
        port->clear();
        w.click(QStringLiteral("createRoom"));
        QCOMPARE(RoomManager::instance().role(), int(RoomManager::Host));
        QCOMPARE(RoomManager::instance().gamePort(), quint16(41234));
        RoomManager::instance().leave();
    }
}

// A world the list shows on 127.0.0.1 is not detected as this machine's,
// but its port is offered beside the empty port field, one click away.
void LanPageLanTest::loopbackWorldPortIsOffered_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("offered");
    QTest::newRow("loopback world") << "127.0.0.1" << true;
    QTest::newRow("own address: detected, nothing to offer") << "10.77.0.1" << false;
}

void LanPageLanTest::loopbackWorldPortIsOffered()
{
    QFETCH(QString, from);
    QFETCH(bool, offered);
    LanWindow w;
    QVERIFY(LanScanner::instance().listening);
    TesselButton* offer = w.button(QStringLiteral("lanUseListedPort"));
    QVERIFY(offer);
    QVERIFY(!offer->isVisible());
    Announcer game(from);
    QVERIFY(game.isValid());
    game.say("My World", "23566");
    QVERIFY(waitFor([&] { return addressesOf(w) == QStringList{from + QStringLiteral(":23566")}; }));
    QLineEdit* port = w.edit("lanPort");
    if (!offered) {
        QCOMPARE(port->text(), QStringLiteral("23566"));
        QVERIFY(!offer->isVisible());
        return;
    }
    QCOMPARE(port->text(), QString());
    QVERIFY(offer->isVisible());
    QCOMPARE(offer->text(), QStringLiteral("使用端口 23566"));
    // Create without a port still refuses as before, with the offer in view.
    w.click(QStringLiteral("createRoom"));
    QVERIFY(w.log(QStringLiteral("roomLog")).contains(QStringLiteral("未检测到游戏端口：请先在游戏里「对局域网开放」，或手动填写端口")));
    QVERIFY(offer->isVisible());
    w.click(QStringLiteral("lanUseListedPort"));
    QCOMPARE(port->text(), QStringLiteral("23566"));
    QVERIFY(!offer->isVisible());
    w.click(QStringLiteral("createRoom"));
    QCOMPARE(RoomManager::instance().role(), int(RoomManager::Host));
    QCOMPARE(RoomManager::instance().gamePort(), quint16(23566));
    RoomManager::instance().leave();
    // An emptied field offers the port again.
    port->clear();
    QVERIFY(offer->isVisible());
}

void LanPageLanTest::listVisibilityAndRedraws()
{
    LanWindow w;
    QWidget* empty = w.find<QWidget>(QStringLiteral("lanEmpty"));
    QWidget* list = w.find<QWidget>(QStringLiteral("lanList"));
    // Before the first world both blocks are there.
    QVERIFY(empty->isVisible());
    QVERIFY(list->isVisible());
    QVERIFY(rows(w).isEmpty());

    Announcer a(QStringLiteral("127.0.0.1"));
    Announcer b(QStringLiteral("10.77.0.1"));
    a.say("", "25565");
    QVERIFY(waitFor([&] { return rows(w).size() == 1; }));
    QVERIFY(!empty->isVisible());
    QVERIFY(list->isVisible());
    QCOMPARE(rows(w).first()->findChild<QLabel*>(QStringLiteral("lanMotd"))->text(), QStringLiteral("Minecraft 局域网世界"));
    QCOMPARE(rows(w).first()->findChild<QLabel*>(QStringLiteral("lanHostPort"))->text(), QStringLiteral("127.0.0.1:25565"));
    b.say("Second", "25566");
    QVERIFY(waitFor([&] { return rows(w).size() == 2; }));
    QCOMPARE(addressesOf(w), (QStringList{QStringLiteral("127.0.0.1:25565"), QStringLiteral("10.77.0.1:25566")}));

    // A new motd alone redraws nothing: the very same row widgets stay.
    const QList<QFrame*> drawn = rows(w);
    a.say("Renamed", "25565");
    QVERIFY(waitFor([&] { return LanScanner::instance().worlds.value(0).motd == QLatin1String("Renamed"); }));
    QTest::qWait(100);
    QCOMPARE(rows(w), drawn);
    QCOMPARE(drawn.first()->findChild<QLabel*>(QStringLiteral("lanMotd"))->text(), QStringLiteral("Minecraft 局域网世界"));

    // Worlds that stop announcing age out; then only the empty block shows.
    QVERIFY(waitFor([&] { return rows(w).isEmpty(); }, 20000));
    QVERIFY(empty->isVisible());
    QVERIFY(!list->isVisible());
}

void LanPageLanTest::copyPutsHostAndPort()
{
    LanWindow w;
    Announcer game(QStringLiteral("10.77.0.2"));
    game.say("Copy me", "30001");
    QVERIFY(waitFor([&] { return rows(w).size() == 1; }));
    auto* copy = rows(w).first()->findChild<TesselButton*>(QStringLiteral("lanCopy"));
    QCOMPARE(copy->text(), QStringLiteral("复制"));
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("10.77.0.2:30001"));
    QCOMPARE(copy->text(), QStringLiteral("已复制"));
}

void LanPageLanTest::hostileAnnouncements()
{
    LanWindow w;
    const int widthBefore = w.window->width();
    Announcer game(QStringLiteral("10.77.0.1"));
    const QByteArray longMotd(10000, 'W');
    game.say(longMotd, "30002");
    game.say("<b>bold</b><img src=x>", "30003");
    QVERIFY(waitFor([&] { return rows(w).size() == 2; }));
    QLabel* first = rows(w).at(0)->findChild<QLabel*>(QStringLiteral("lanMotd"));
    QLabel* second = rows(w).at(1)->findChild<QLabel*>(QStringLiteral("lanMotd"));
    QCOMPARE(first->text(), QString::fromLatin1(longMotd));
    QCOMPARE(second->text(), QStringLiteral("<b>bold</b><img src=x>"));
    QCOMPARE(second->textFormat(), Qt::PlainText);
    QCOMPARE(first->textFormat(), Qt::PlainText);
    // The page does not grow with the text.
    QCOMPARE(w.window->width(), widthBefore);
    QVERIFY(rows(w).at(0)->width() <= w.page()->width());
}

VR_UI_TEST_MAIN(LanPageLanTest)
#include "tst_lanpagelan.moc"
