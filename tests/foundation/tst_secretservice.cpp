/*
 * Tests how the launcher's secrets are sealed, with a private dbus-daemon and a small keyring
 * served from a second thread. The setup starts the daemon, registers the keyring on it and
 * publishes the bus address in DBUS_SESSION_BUS_ADDRESS, which is how the code under test is led
 * to it. The tests then save and load configurations or call the client functions directly while
 * they lock, unlock or hide the keyring. One keyring serves the whole run, so items stay in it
 * from test to test, and each test sets the lock state and the address it needs.
 */
#include "foundation/RiviviziConfig.h"
#include "foundation/SecretServiceKey.h"
#include "tests/support/TestMain.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace {

// The secret as the Secret Service sends it: an object path, two byte arrays and a string. The
// order of the fields is the order on the wire.
struct WireSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace

// Needed before the type can travel in a QVariant, and it must stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(WireSecret)

namespace {

// Writes the four fields as one D-Bus structure. The reading operator below must take them in the
// same order, or the types no longer line up.
QDBusArgument& operator<<(QDBusArgument& arg, const WireSecret& s)
{
    arg.beginStructure();
    arg << s.session << s.parameters << s.value << s.contentType;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, WireSecret& s)
{
    arg.beginStructure();
    arg >> s.session >> s.parameters >> s.value >> s.contentType;
    arg.endStructure();
    return arg;
}

const QString kRoot = QStringLiteral("/org/freedesktop/secrets");

// A keyring of our own on a private bus, speaking the Secret Service's
// D-Bus interface: sessions, item search, item creation in the default
// collection and reading an item's secret. It can be locked, in which case
// it answers like a real keyring would: items are listed as locked and
// creating one asks for a prompt.
class KeyringStandIn : public QDBusVirtualObject {
public:
    // Called from the test thread while messages are served on the keyring thread, so the state is
    // reached under the mutex, as in the two getters below.
    void setLocked(bool locked)
    {
        QMutexLocker lock(&m_mutex);
        m_locked = locked;
    }
    int itemCount() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items.size();
    }
    int promptsDismissed() const
    {
        QMutexLocker lock(&m_mutex);
        return m_dismissed;
    }

    QString introspect(const QString&) const override { return {}; }

    // Answers calls to every path below kRoot by member name alone; the interface is not compared.
    // The mutex is held for the whole call, so one message sees a single lock state.
    bool handleMessage(const QDBusMessage& msg, const QDBusConnection& conn) override
    {
        QMutexLocker lock(&m_mutex);
        const QString member = msg.member();
        const QVariantList args = msg.arguments();
        QDBusMessage reply;
        if (member == QLatin1String("OpenSession")) {
            // The arguments are not read, and every caller gets the same session path.
            reply = msg.createReply({QVariant::fromValue(QDBusVariant(QString())),
                                     QVariant::fromValue(QDBusObjectPath(kRoot + QStringLiteral("/session/1")))});
        } else if (member == QLatin1String("SearchItems")) {
            QMap<QString, QString> wanted;
            args.value(0).value<QDBusArgument>() >> wanted;
            QList<QDBusObjectPath> hits;
            for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
                // The whole maps must be equal: a search with fewer attributes than were stored
                // finds nothing.
                if (it->attributes == wanted)
                    hits << QDBusObjectPath(it.key());
            }
            const QList<QDBusObjectPath> none;
            // The first list holds unlocked hits, the second locked ones. The search runs even
            // when locked, so a client can tell a locked key from a missing one.
            reply = msg.createReply({QVariant::fromValue(m_locked ? none : hits),
                                     QVariant::fromValue(m_locked ? hits : none)});
        } else if (member == QLatin1String("CreateItem")) {
            if (m_locked) {
                // The path / means that no item was made, and the second path names the prompt the
                // client has to deal with. On success below the roles are swapped.
                reply = msg.createReply({QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))),
                                         QVariant::fromValue(QDBusObjectPath(kRoot + QStringLiteral("/prompt/1")))});
            } else {
                QVariantMap props;
                args.value(0).value<QDBusArgument>() >> props;
                Item item;
                props.value(QStringLiteral("org.freedesktop.Secret.Item.Attributes")).value<QDBusArgument>()
                    >> item.attributes;
                WireSecret secret;
                args.value(1).value<QDBusArgument>() >> secret;
                item.secret = secret.value;
                QString path;
                // An item with equal attributes gives its path to the new one, so the insert below
                // overwrites it and the item count stays the same.
                for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
                    if (it->attributes == item.attributes)
                        path = it.key(); // replace=true
                }
                // Nothing removes items, so the size plus one is a free number: the first item
                // ends in /1, the second in /2.
                if (path.isEmpty())
                    path = kRoot + QStringLiteral("/collection/login/%1").arg(m_items.size() + 1);
                m_items.insert(path, item);
                reply = msg.createReply({QVariant::fromValue(QDBusObjectPath(path)),
                                         QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
            }
        } else if (member == QLatin1String("GetSecret") && m_items.contains(msg.path()) && !m_locked) {
            // The item is known by the path the message was sent to. With an unknown path or a
            // locked keyring the condition fails and the call ends in the error reply below.
            const WireSecret s{args.value(0).value<QDBusObjectPath>(), QByteArray(), m_items.value(msg.path()).secret,
                               QStringLiteral("application/octet-stream")};
            reply = msg.createReply(QVariant::fromValue(s));
        } else if (member == QLatin1String("Close")) {
            reply = msg.createReply();
        } else if (member == QLatin1String("Dismiss")) {
            // Counted so that a test can prove the client turned the prompt away.
            ++m_dismissed;
            reply = msg.createReply();
        } else {
            // Also the answer to members not handled above; the error text is the member's name.
            reply = msg.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"), member);
        }
        conn.send(reply);
        // Tells QtDBus that the message is dealt with, so it sends no reply of its own.
        return true;
    }

private:
    struct Item {
        QMap<QString, QString> attributes;
        QByteArray secret;
    };
    mutable QMutex m_mutex;
    bool m_locked = false;
    int m_dismissed = 0;
    QMap<QString, Item> m_items;
};

// Skips the seven characters in front of the Base64 text and returns the first decoded byte, which
// tells the tests where the sealing key is kept: S for the keyring, F for the key file. Text that
// decodes to nothing gives a question mark, so a missing value fails the comparison instead of
// reading past the end.
char storeOf(const QString& sealed)
{
    const QByteArray bytes = QByteArray::fromBase64(sealed.mid(7).toLatin1());
    return bytes.isEmpty() ? '?' : bytes.at(0);
}

QJsonObject savedJson()
{
    QFile f(RiviviziConfig::configPath());
    // A file that cannot be opened or parsed gives an empty object, and lookups in it give empty
    // values.
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

// One key of the first account in the saved config.json.
QString savedAccountValue(const char* key)
{
    return savedJson().value(QStringLiteral("accounts")).toArray().at(0).toObject().value(QLatin1String(key)).toString();
}

} // namespace

class SecretServiceTest : public QObject {
    Q_OBJECT

    QProcess m_bus;
    QString m_address;
    QThread m_keyringThread;
    KeyringStandIn* m_keyring = nullptr;

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("VelmarRivivizi"));
        qDBusRegisterMetaType<WireSecret>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // A skip in initTestCase keeps all the tests of this class from running.
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed");
        const QString conf = QDir::tempPath() + QStringLiteral("/bus.conf");
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type>");
        // With unix:dir the daemon picks the socket name itself, so the address is known only from
        // what it prints.
        f.write(("<listen>unix:dir=" + QDir::tempPath() + "</listen>").toUtf8());
        f.write("<policy context=\"default\"><allow send_destination=\"*\"/><allow own=\"*\"/>"
                "<allow receive_sender=\"*\"/></policy></busconfig>\n");
        f.close();
        // Without --nofork the daemon would leave this process object behind, and the terminate
        // call in the cleanup would not reach it. The address goes to descriptor 1, which is read
        // below.
        m_bus.start(daemon, {QStringLiteral("--config-file=") + conf, QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForStarted(5000));
        // Waits for a complete line, as half an address would be of no use.
        QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 5000);
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());

        QDBusConnection conn = QDBusConnection::connectToBus(m_address, QStringLiteral("keyring-stand-in"));
        QVERIFY(conn.isConnected());
        QVERIFY(conn.registerService(QStringLiteral("org.freedesktop.secrets")));
        // The stand-in answers on its own thread, so the blocking calls the
        // launcher makes on this one can be served.
        m_keyring = new KeyringStandIn;
        // SubPath sends calls for the sessions, items and prompts below the root to this one
        // object too.
        QVERIFY(conn.registerVirtualObject(kRoot, m_keyring, QDBusConnection::SubPath));
        m_keyring->moveToThread(&m_keyringThread);
        m_keyringThread.start();
        // Set last, when the service name is taken and the keyring thread runs.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    }

    // Takes things down in order: the connection goes first so that no new calls arrive, then the
    // thread ends, and only then is the object that lived on it deleted. After a skipped setup the
    // pointer is still null and the bus is not running, so those steps do nothing.
    void cleanupTestCase()
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QDBusConnection::disconnectFromBus(QStringLiteral("keyring-stand-in"));
        m_keyringThread.quit();
        m_keyringThread.wait();
        delete m_keyring;
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(3000);
        }
    }

    void keyLivesInTheKeyringAndSurvivesALock()
    {
        TestEnv env;
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        m_keyring->setLocked(false);
        const QString keyFile = RiviviziConfig::configDir() + QStringLiteral("/secret.key");
        {
            RiviviziConfig c;
            c.load();
            c.currentAccount().accessToken = QStringLiteral("keyring-token");
            c.aiKey = QStringLiteral("keyring-ai-key");
            c.save();
        }
        // Two secrets were saved but there is one item: the keyring holds the key, while the
        // sealed values stay in config.json.
        QCOMPARE(m_keyring->itemCount(), 1);
        QVERIFY(!QFileInfo::exists(keyFile));
        const QString sealed = savedAccountValue("accessToken");
        QCOMPARE(storeOf(sealed), 'S');
        {
            // A new object, so the values must come from the disk and not from memory.
            RiviviziConfig c;
            c.load();
            QCOMPARE(c.accounts.at(0).accessToken, QStringLiteral("keyring-token"));
            QCOMPARE(c.aiKey, QStringLiteral("keyring-ai-key"));
        }

        // Locked in this login: nothing is asked of the user, the value reads
        // empty, and its sealed form survives the next save.
        m_keyring->setLocked(true);
        {
            RiviviziConfig c;
            c.load();
            QVERIFY(c.accounts.at(0).accessToken.isEmpty());
            c.aiKey = QStringLiteral("typed-while-locked");
            c.save();
        }
        // The very same text, so the empty value in memory was not sealed over the one that could
        // not be read.
        QCOMPARE(savedAccountValue("accessToken"), sealed);
        // A locked keyring is not asked to store a new key; the new secret
        // is sealed with a key file instead.
        QCOMPARE(storeOf(savedJson().value(QStringLiteral("aiKey")).toString()), 'F');
        QVERIFY(QFileInfo(keyFile).isFile());
        QCOMPARE(m_keyring->itemCount(), 1);

        // The saved file now holds values sealed in both ways, and one load must open both.
        m_keyring->setLocked(false);
        RiviviziConfig c;
        c.load();
        QCOMPARE(c.accounts.at(0).accessToken, QStringLiteral("keyring-token"));
        QCOMPARE(c.aiKey, QStringLiteral("typed-while-locked"));
    }

    void noServiceOnTheBusFallsBackToTheKeyFile()
    {
        TestEnv env;
        // A bus address where nobody listens.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(env.root()) + "/no-bus");
        {
            RiviviziConfig c;
            c.load();
            c.currentAccount().refreshToken = QStringLiteral("file-token");
            c.save();
        }
        // The F shows that the save went through with a key file instead of failing or leaving the
        // token out.
        QCOMPARE(storeOf(savedAccountValue("refreshToken")), 'F');
        RiviviziConfig c;
        c.load();
        QCOMPARE(c.accounts.at(0).refreshToken, QStringLiteral("file-token"));
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    }

    void outcomesOfTheKeyringClient()
    {
        TestEnv env;
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        m_keyring->setLocked(false);
        QByteArray key;
        // The item of the first test is still in the keyring, so Missing also shows that the label
        // takes part in the search.
        QCOMPARE(secretservice::fetchKey(QStringLiteral("other-label"), &key), secretservice::Outcome::Missing);
        QVERIFY(secretservice::storeKey(QStringLiteral("other-label"), QByteArray(32, '\x07')));
        QCOMPARE(secretservice::fetchKey(QStringLiteral("other-label"), &key), secretservice::Outcome::Found);
        QCOMPARE(key, QByteArray(32, '\x07'));
        m_keyring->setLocked(true);
        QString error;
        QCOMPARE(secretservice::fetchKey(QStringLiteral("other-label"), &key, &error), secretservice::Outcome::Locked);
        QVERIFY(!error.isEmpty());
        // Storing into a locked keyring needs a prompt: it is dismissed, never shown.
        const int dismissed = m_keyring->promptsDismissed();
        // Another key byte than before and a false result: the call must report the refusal.
        QVERIFY(!secretservice::storeKey(QStringLiteral("other-label"), QByteArray(32, '\x08'), &error));
        QCOMPARE(m_keyring->promptsDismissed(), dismissed + 1);
        m_keyring->setLocked(false);
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // With no address set, the result is Unavailable, which is kept apart from Missing and
        // Locked.
        QVERIFY(!secretservice::announced());
        QCOMPARE(secretservice::fetchKey(QStringLiteral("other-label"), &key), secretservice::Outcome::Unavailable);
    }
};

VR_TEST_MAIN(SecretServiceTest)
#include "tst_secretservice.moc"
