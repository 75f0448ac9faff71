/*
 * Runs RiviviziConfig against real files. A typical test makes a TestEnv, plants a config.json,
 * key file or older folder in it, loads, changes and saves, then inspects the bytes, modes and
 * file types left on disk, often through a second RiviviziConfig. Two promises run through the
 * tests: bad input still loads to usable values, and a save that cannot do its work properly keeps
 * the old file or the old sealed secret. WarningLog collects the warnings that have to accompany
 * such cases.
 */
#include "foundation/LegacyConfig.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Util.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Collects warnings while it lives, so tests can look for "[配置]" lines.
// Logs may nest; every live log sees every warning.
class WarningLog {
public:
    // Only the first live log installs the handler. If a nested log did so too, it would store
    // handle() itself as the original, and handle() would then call itself without end.
    WarningLog()
    {
        QMutexLocker lock(&registryMutex());
        if (live().isEmpty())
            original() = qInstallMessageHandler(&WarningLog::handle);
        live().append(this);
    }
    // The previous handler returns when the last log goes, whichever log that is, so nested logs
    // need not end in reverse order.
    ~WarningLog()
    {
        QMutexLocker lock(&registryMutex());
        live().removeOne(this);
        if (live().isEmpty())
            qInstallMessageHandler(original());
    }
    // handle() may append from whichever thread logs a warning, so reading m_lines takes the same
    // lock.
    bool contains(const QString& part) const
    {
        QMutexLocker lock(&registryMutex());
        for (const QString& line : m_lines) {
            if (line.contains(part))
                return true;
        }
        return false;
    }
    QString all() const
    {
        QMutexLocker lock(&registryMutex());
        return m_lines.join(QLatin1Char('\n'));
    }

private:
    // One mutex guards the list of logs, the saved handler and the lines of every log. Being a
    // local static, it is created on first use.
    static QMutex& registryMutex()
    {
        static QMutex mutex;
        return mutex;
    }
    static QList<WarningLog*>& live()
    {
        static QList<WarningLog*> logs;
        return logs;
    }
    static QtMessageHandler& original()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    // Static because Qt takes a plain function pointer as message handler; the logs are therefore
    // found through live().
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        QtMessageHandler next = nullptr;
        {
            // The lock ends with this block, before the next handler is called. The mutex is not
            // recursive, so a handler that logged something itself would deadlock if the lock were
            // still held.
            QMutexLocker lock(&registryMutex());
            if (type == QtWarningMsg) {
                for (WarningLog* log : live())
                    log->m_lines << text;
            }
            next = original();
        }
        // Every message is passed on, whatever its type, so collecting warnings does not hide them
        // from the test output.
        if (next)
            next(type, context, text);
    }

    QStringList m_lines;
};

// The last part equals the application name set in initTestCase(); noFileGivesDefaults() checks
// that configDir() agrees with it.
QString configDirOf(const TestEnv& env)
{
    return env.configHome() + QStringLiteral("/VelmarRivivizi");
}

// Creates missing parent folders and replaces existing content. The result is true only when
// write() accepted the full length, so callers wrap it in QVERIFY.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives the same empty result as an empty file. Where that matters, a
// test checks for content first.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY leaves its function with a plain return, so this helper has to be void. A failed write
// is recorded against the running test.
void writeConfig(const TestEnv& env, const QByteArray& bytes)
{
    QVERIFY(writeBytes(configDirOf(env) + QStringLiteral("/config.json"), bytes));
}

// Text that does not parse, or whose root is no object, gives an empty object here, and looking up
// a key in it yields an undefined value.
QJsonObject savedJson(const TestEnv& env)
{
    return QJsonDocument::fromJson(readBytes(configDirOf(env) + QStringLiteral("/config.json"))).object();
}

// One key of the first account in a config.json object.
QJsonValue firstAccountValue(const QJsonObject& root, const char* key)
{
    // A missing array, entry or key ends in an undefined value, so the chain needs no checks of
    // its own.
    return root.value(QStringLiteral("accounts")).toArray().at(0).toObject().value(QLatin1String(key));
}

// stat() follows links, so for a link this is the mode of the target. A failure gives -1.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The loaded value of one field, by its key name, for table-driven checks.
QVariant field(const RiviviziConfig& c, const QString& name)
{
    // Names follow the file's keys, not the members: currentAccount reads currentAccountIndex.
    // accountCount is the length of the account list. A name missing from this table yields an
    // invalid QVariant, so a new data row may need an entry here.
    const QHash<QString, QVariant> values{
        {QStringLiteral("gameDir"), c.gameDir},
        {QStringLiteral("minMemory"), c.minMemory},
        {QStringLiteral("maxMemory"), c.maxMemory},
        {QStringLiteral("threads"), c.threads},
        {QStringLiteral("downloadEngine"), c.downloadEngine},
        {QStringLiteral("useBmclapi"), c.useBmclapi},
        {QStringLiteral("playerName"), c.playerName},
        {QStringLiteral("currentAccount"), c.currentAccountIndex},
        {QStringLiteral("homeType"), c.homeType},
        {QStringLiteral("aiBackend"), c.aiBackend},
        {QStringLiteral("freeEngine"), c.freeEngine},
        {QStringLiteral("tabPosition"), c.tabPosition},
        {QStringLiteral("backgroundDim"), c.backgroundDim},
        {QStringLiteral("renderer"), c.renderer},
        {QStringLiteral("windowWidth"), c.windowWidth},
        {QStringLiteral("windowHeight"), c.windowHeight},
        {QStringLiteral("playSeconds"), c.playSeconds},
        {QStringLiteral("launchCount"), c.launchCount},
        {QStringLiteral("lastPlayAt"), c.lastPlayAt},
        {QStringLiteral("darkTheme"), c.darkTheme},
        {QStringLiteral("accountCount"), c.accounts.size()},
    };
    return values.value(name);
}

using otheruser::AsOtherUser;

} // namespace

class RiviviziConfigTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // This name decides the configuration folder, so it has to be set before a config path is
        // asked for.
        QCoreApplication::setApplicationName(QStringLiteral("VelmarRivivizi"));
        // Removed for the whole run, so that results do not depend on a desktop session. The tests
        // expect the sealing key in the secret.key file.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    void noFileGivesDefaults()
    {
        TestEnv env;
        const BuiltInServices builtIn;
        RiviviziConfig c;
        c.load();
        QCOMPARE(RiviviziConfig::configPath(), configDirOf(env) + QStringLiteral("/config.json"));
        QCOMPARE(RiviviziConfig::configDir(), configDirOf(env));
        QCOMPARE(c.gameDir, env.home() + QStringLiteral("/.minecraft"));
        QCOMPARE(c.gameDir, RiviviziConfig::defaultGameDir());
        // With no file, load() leaves the list empty. This has to be checked before
        // currentAccount() is called further down, because that call adds the default account.
        QVERIFY(c.accounts.isEmpty());
        QCOMPARE(c.threads, 64);
        QCOMPARE(c.minMemory, 512);
        QCOMPARE(c.maxMemory, 4096);
        QCOMPARE(c.downloadEngine, QStringLiteral("brask"));
        QCOMPARE(c.titleText, QStringLiteral("VelmarRivivizi"));
        QCOMPARE(c.aiModel, QStringLiteral("gpt-4o-mini"));
        QVERIFY(c.aiEndpoint.endsWith(QLatin1String("/v1/chat/completions")));
        QVERIFY(c.signalServer.startsWith(QLatin1String("https://")));
        QCOMPARE(c.accentColor, QStringLiteral("#167cd6"));
        QCOMPARE(c.lanBackend, QStringLiteral("builtin"));
        QCOMPARE(c.windowWidth, 1280);
        QCOMPARE(c.windowHeight, 720);
        QCOMPARE(c.backgroundDim, 55);
        QVERIFY(c.useBmclapi && c.autoJava && c.simplifiedUi && c.splashAnim && !c.debugMode);
        QVERIFY(!QFileInfo::exists(RiviviziConfig::configPath())); // load never writes

        // Asking for the current account creates an offline one named Steve when the list is
        // empty, which is why the size is 1 two lines later.
        QCOMPARE(c.currentAccount().name, QStringLiteral("Steve"));
        QVERIFY(c.currentAccount().offline);
        QCOMPARE(c.accounts.size(), 1);
        // The new account has no UUID of its own, so currentUuid() derives one from the name.
        QCOMPARE(c.currentUuid(), util::offlineUuid(QStringLiteral("Steve")));
        QCOMPARE(&RiviviziConfig::instance(), &RiviviziConfig::instance());
    }

    // Each row loads one small file and checks one field, so a file with two interesting results
    // has two rows. Expected values follow three patterns: amounts outside their range are mostly
    // moved to the nearest limit, choices outside their list get the default, and values of the
    // wrong type get the default as well.
    void clampsAndDefaults_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        auto row = [](const char* name, const char* json, const char* key, const QVariant& expected) {
            QTest::newRow(name) << QByteArray(json) << QString::fromLatin1(key) << expected;
        };
        // threads is held between 1 and 256, so 0 and -7 become 1 while 1000 becomes 256.
        row("threads 0", "{\"threads\":0}", "threads", 1);
        row("threads -7", "{\"threads\":-7}", "threads", 1);
        row("threads 1000", "{\"threads\":1000}", "threads", 256);
        // A number written as text is not converted, and a fraction is not rounded; both give the
        // default 64.
        row("threads as text", "{\"threads\":\"32\"}", "threads", 64);
        row("threads fraction", "{\"threads\":2.5}", "threads", 64);
        // 1e12 does not fit an int, so it counts as unusable and gives 64, not the upper limit 256
        // that 1000 gets.
        row("threads beyond int", "{\"threads\":1e12}", "threads", 64);
        row("threads huge exponent", "{\"threads\":1e400}", "threads", 64);
        row("threads null", "{\"threads\":null}", "threads", 64);
        // The maximum is raised to its lower limit 512 and the minimum to 256. The pair is still
        // in order afterwards.
        row("max 300 min 100: max", "{\"maxMemory\":300,\"minMemory\":100}", "maxMemory", 512);
        row("max 300 min 100: min", "{\"maxMemory\":300,\"minMemory\":100}", "minMemory", 256);
        // The minimum is bounded by the maximum: 8000 is cut to 4096, while the maximum stays as
        // stored.
        row("min above max: max", "{\"maxMemory\":4096,\"minMemory\":8000}", "maxMemory", 4096);
        row("min above max: min", "{\"maxMemory\":4096,\"minMemory\":8000}", "minMemory", 4096);
        row("max 100000", "{\"maxMemory\":100000}", "maxMemory", 65536);
        row("min 1.5", "{\"minMemory\":1.5}", "minMemory", 512);
        // 0 is a valid width and height although it lies outside the normal range. Other sizes
        // outside the range return to the default and are not moved to the nearest limit, so 300
        // becomes 1280 and not some smallest width.
        row("width 0 stays", "{\"windowWidth\":0}", "windowWidth", 0);
        row("width 300", "{\"windowWidth\":300}", "windowWidth", 1280);
        row("width 7681", "{\"windowWidth\":7681}", "windowWidth", 1280);
        // 4320 is the largest accepted height; one more gives the default 720.
        row("height 4320 stays", "{\"windowHeight\":4320}", "windowHeight", 4320);
        row("height 4321", "{\"windowHeight\":4321}", "windowHeight", 720);
        row("height 0 stays", "{\"windowHeight\":0}", "windowHeight", 0);
        // The comparison is case-sensitive, so "Top" is unknown and falls back to left.
        row("tab capital", "{\"tabPosition\":\"Top\"}", "tabPosition", QStringLiteral("left"));
        row("tab top", "{\"tabPosition\":\"top\"}", "tabPosition", QStringLiteral("top"));
        row("tab number", "{\"tabPosition\":3}", "tabPosition", QStringLiteral("left"));
        // The valid values run from 1 to 4. A wrong one gives the default 1, since its nearest
        // neighbour would be an unrelated choice: 5 must not turn into 4.
        row("homeType 5", "{\"homeType\":5}", "homeType", 1);
        row("homeType 0", "{\"homeType\":0}", "homeType", 1);
        row("homeType 4", "{\"homeType\":4}", "homeType", 4);
        // Here 0 is valid and also the default, and 15 is the last accepted value.
        row("aiBackend 16", "{\"aiBackend\":16}", "aiBackend", 0);
        row("aiBackend -1", "{\"aiBackend\":-1}", "aiBackend", 0);
        row("aiBackend 15", "{\"aiBackend\":15}", "aiBackend", 15);
        row("freeEngine 5", "{\"freeEngine\":5}", "freeEngine", 0);
        row("freeEngine 4", "{\"freeEngine\":4}", "freeEngine", 4);
        // The dim value is an amount, so it is clamped to 0..100. Text gives the default 55.
        row("dim 150", "{\"backgroundDim\":150}", "backgroundDim", 100);
        row("dim -3", "{\"backgroundDim\":-3}", "backgroundDim", 0);
        row("dim text", "{\"backgroundDim\":\"80\"}", "backgroundDim", 55);
        // An empty expectation stands for the default game folder. Its path depends on the
        // TestEnv, which does not exist yet when the rows are built; the test function fills it
        // in.
        row("gameDir blanks", "{\"gameDir\":\"   \"}", "gameDir", QString());
        // Blanks matter only when there is nothing else. In a real path they are kept, since a
        // folder name may contain them.
        row("gameDir kept blanks", "{\"gameDir\":\" /games/mc \"}", "gameDir", QStringLiteral(" /games/mc "));
        row("gameDir number", "{\"gameDir\":5}", "gameDir", QString());
        // Engine and renderer names are loaded as they stand, without the fallback that
        // tabPosition has.
        row("engine as stored", "{\"downloadEngine\":\"sorvi\"}", "downloadEngine", QStringLiteral("sorvi"));
        row("renderer as stored", "{\"renderer\":\"Vulkan\"}", "renderer", QStringLiteral("Vulkan"));
        // Only true and false count as booleans. The number 0 leaves the default true in place,
        // and the text "true" leaves darkTheme at false.
        row("bool from number", "{\"useBmclapi\":0}", "useBmclapi", true);
        row("bool false", "{\"useBmclapi\":false}", "useBmclapi", false);
        row("bool from text", "{\"darkTheme\":\"true\"}", "darkTheme", false);
        // The 64-bit counters accept fractions, unlike threads, and cut them towards zero: 12.9
        // gives 12 and -3.7 gives -3. Negative values are not raised to 0.
        row("playSeconds truncated", "{\"playSeconds\":12.9}", "playSeconds", qint64(12));
        row("playSeconds negative", "{\"playSeconds\":-3.7}", "playSeconds", qint64(-3));
        // 1e300 is beyond the 64-bit range, so the value becomes 0 and is not limited to the
        // largest number.
        row("playSeconds beyond int64", "{\"playSeconds\":1e300}", "playSeconds", qint64(0));
        row("launchCount text", "{\"launchCount\":\"5\"}", "launchCount", qint64(0));
        // This value needs more than 32 bits, so it would be damaged by a trip through int.
        row("lastPlayAt big", "{\"lastPlayAt\":1734567890123}", "lastPlayAt", qint64(1734567890123));
        // An index past the end selects the first account, not the last one: 7 with two accounts
        // gives 0.
        row("currentAccount 7 of 2",
            "{\"accounts\":[{\"name\":\"A\"},{\"name\":\"B\"}],\"currentAccount\":7}", "currentAccount", 0);
        row("currentAccount -1", "{\"accounts\":[{\"name\":\"A\"},{\"name\":\"B\"}],\"currentAccount\":-1}",
            "currentAccount", 0);
        row("currentAccount 1", "{\"accounts\":[{\"name\":\"A\"},{\"name\":\"B\"}],\"currentAccount\":1}",
            "currentAccount", 1);
        // The selected account decides the player name. Index 1 is the second account, so its name
        // wins over the separate playerName value "X".
        row("playerName from account",
            "{\"accounts\":[{\"name\":\"A\"},{\"name\":\"玩家\"}],\"currentAccount\":1,\"playerName\":\"X\"}",
            "playerName", QStringLiteral("玩家"));
        // With no accounts in the file, playerName supplies the name of the account that is
        // created, with outer blanks removed.
        row("playerName trimmed into new account", "{\"playerName\":\"  Alex  \"}", "playerName",
            QStringLiteral("Alex"));
        row("playerName blank", "{\"playerName\":\"   \"}", "playerName", QStringLiteral("Steve"));
        // Of the four entries the first has no name, the second a blank one and the third is no
        // object. Only "Ok" is left, so the count is 1.
        row("accounts dropped", "{\"accounts\":[{\"uuid\":\"u\"},{\"name\":\"  \"},7,{\"name\":\"Ok\"}]}",
            "accountCount", 1);
        // An object in place of the list counts as no accounts, and the one counted is the default
        // account.
        row("accounts not an array", "{\"accounts\":{\"name\":\"A\"}}", "accountCount", 1);
        // The 8 is readable, but the file as a whole does not parse, so nothing is taken from it.
        row("damaged json", "{\"threads\": 8,", "threads", 64);
        row("damaged json account", "{\"threads\": 8,", "playerName", QStringLiteral("Steve"));
        row("NaN literal", "{\"threads\": NaN}", "threads", 64);
        // This is valid JSON, yet the root has to be an object; the object inside the array is not
        // looked at.
        row("array root", "[{\"threads\":8}]", "threads", 64);
        row("array root account", "[1,2]", "accountCount", 1);
        // An empty file counts as one that was read, so it yields the default account at once,
        // unlike a missing file.
        row("empty file", "", "threads", 64);
        row("empty file account", "", "playerName", QStringLiteral("Steve"));
    }
    void clampsAndDefaults()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        TestEnv env;
        writeConfig(env, json);
        RiviviziConfig c;
        c.load();
        // The default folder can be asked for only now that env is in place; the row left the
        // expected value empty for this.
        if (key == QLatin1String("gameDir") && expected.toString().isEmpty())
            expected = RiviviziConfig::defaultGameDir();
        QCOMPARE(field(c, key), expected);
        // Whatever the file held, a read file leaves a usable account.
        QVERIFY(!c.accounts.isEmpty());
    }

    void accountsAndMarksRoundTrip()
    {
        TestEnv env;
        // Good and bad entries are mixed so that one load shows which are repaired, which are
        // dropped and which pass unchanged. Seven map marks go in, and five come out.
        writeConfig(env,
                    "{\"accounts\":[{\"name\":\"玩家一号\",\"uuid\":\"  \",\"skin\":\"/s.png\",\"xuid\":\"x1\","
                    "\"expiresAt\":1734567890123.9},{\"name\":\"Online\",\"offline\":false,\"uuid\":\" abc \"}],"
                    "\"currentAccount\":0,"
                    "\"mapMarks\":[{\"name\":\"村庄\",\"x\":-120,\"z\":2147483647,\"dim\":-1,"
                    "\"seed\":\"18446744073709551615\",\"done\":true,\"note\":\"n\"},"
                    "{\"name\":\"bad seed\",\"seed\":\"12ab\"},{\"name\":\"neg seed\",\"seed\":\"-1\"},"
                    "{\"name\":\"overflow\",\"seed\":\"18446744073709551616\"},{\"name\":\"num seed\",\"seed\":5},"
                    "{\"name\":\" \"},\"x\"],"
                    "\"unknownKey\":1}");
        RiviviziConfig c;
        c.load();
        QCOMPARE(c.accounts.size(), 2);
        const Account& a = c.accounts.at(0);
        QCOMPARE(a.name, QStringLiteral("玩家一号"));
        QVERIFY(a.offline);
        // The file holds a fraction, 1734567890123.9, which is cut off and not rounded up.
        QCOMPARE(a.expiresAt, qint64(1734567890123));
        QVERIFY(!c.accounts.at(1).offline);
        // The stored UUID is two blanks, which counts as none, so it is derived from the name. The
        // second account's " abc " is a real value and comes back trimmed below.
        QCOMPARE(c.currentUuid(), util::offlineUuid(QStringLiteral("玩家一号")));
        c.currentAccountIndex = 1;
        QCOMPARE(c.currentUuid(), QStringLiteral("abc"));
        c.currentAccountIndex = 0;

        // The mark with a blank name and the bare string "x" are dropped. The four marks with
        // unusable seeds remain, with only the seed lost.
        QCOMPARE(c.mapMarks.size(), 5);
        // This is the largest unsigned 64-bit value. JSON numbers pass through a double, which is
        // exact only up to 2^53, so seeds are stored as text.
        QCOMPARE(c.mapMarks.at(0).seed, Q_UINT64_C(18446744073709551615));
        QCOMPARE(c.mapMarks.at(0).x, -120);
        QCOMPARE(c.mapMarks.at(0).z, 2147483647);
        QCOMPARE(c.mapMarks.at(0).dim, -1);
        QVERIFY(c.mapMarks.at(0).done);
        // Marks 1 to 4 hold letters, a minus sign, a value one above the maximum and a number in
        // place of text. Each of these seeds becomes 0.
        for (int i = 1; i < 5; ++i)
            QCOMPARE(c.mapMarks.at(i).seed, quint64(0));

        c.save();
        const QJsonObject saved = savedJson(env);
        QCOMPARE(saved.value(QStringLiteral("mapMarks")).toArray().at(0).toObject().value(QStringLiteral("seed")),
                 QJsonValue(QStringLiteral("18446744073709551615")));
        // save() writes the keys it knows, so an unknown key from the loaded file is gone
        // afterwards.
        QVERIFY(!saved.contains(QStringLiteral("unknownKey")));
        // These sizes pin the complete set of written keys: 53 at the top, 8 per account and 7 per
        // map mark. Adding a stored field means raising the matching count.
        QCOMPARE(saved.size(), 53);
        QCOMPARE(saved.value(QStringLiteral("accounts")).toArray().at(0).toObject().size(), 8);
        QCOMPARE(saved.value(QStringLiteral("mapMarks")).toArray().at(0).toObject().size(), 7);
        // The loaded file had no playerName; save() takes it from the selected account.
        QCOMPARE(saved.value(QStringLiteral("playerName")).toString(), QStringLiteral("玩家一号"));

        // A second object starts from the defaults, so what it holds can only have come from the
        // saved file.
        RiviviziConfig again;
        again.load();
        QCOMPARE(again.mapMarks.at(0).seed, Q_UINT64_C(18446744073709551615));
        QCOMPARE(again.mapMarks.at(0).name, QStringLiteral("村庄"));
        QCOMPARE(again.accounts.at(0).expiresAt, qint64(1734567890123));
        QCOMPARE(again.accounts.at(0).skin, QStringLiteral("/s.png"));
    }

    // Most of the values set here differ from their defaults, so a field missing from either
    // save() or load() shows up as a default in the second object.
    void everyFieldSurvivesSaveAndLoad()
    {
        TestEnv env;
        RiviviziConfig c;
        c.load();
        c.javaPath = QStringLiteral("/opt/java 17/bin/java");
        c.minMemory = 1024;
        c.maxMemory = 8192;
        c.threads = 128;
        c.downloadEngine = QStringLiteral("sorvi");
        c.useBmclapi = false;
        c.closeOnLaunch = true;
        c.titleText = QStringLiteral("我的启动器");
        c.lastVersion = QStringLiteral("1.20.1-forge-47.2.0");
        c.lastLoader = QStringLiteral("forge");
        c.fabricLoader = QStringLiteral("0.16.9");
        c.homeType = 3;
        c.aiBackend = 5;
        c.freeEngine = 2;
        c.tabPosition = QStringLiteral("top");
        // Zero is a real setting for the dim value and both window sizes. A loader that took 0 for
        // a missing value would bring back 55, 1280 or 720.
        c.backgroundDim = 0;
        c.windowWidth = 0;
        c.windowHeight = 0;
        // Well above 2147483647, so a narrowing to 32 bits on the way out or back would be
        // noticed.
        c.playSeconds = 123456789012LL;
        c.launchCount = 42;
        c.debugMode = true;
        c.extraJvmArgs = QStringLiteral("-XX:+UseG1GC");
        c.save();
        RiviviziConfig d;
        d.load();
        QCOMPARE(d.javaPath, c.javaPath);
        QCOMPARE(d.minMemory, 1024);
        QCOMPARE(d.maxMemory, 8192);
        QCOMPARE(d.threads, 128);
        QCOMPARE(d.downloadEngine, c.downloadEngine);
        QCOMPARE(d.useBmclapi, false);
        QCOMPARE(d.closeOnLaunch, true);
        QCOMPARE(d.titleText, c.titleText);
        QCOMPARE(d.lastVersion, c.lastVersion);
        QCOMPARE(d.fabricLoader, c.fabricLoader);
        QCOMPARE(d.homeType, 3);
        QCOMPARE(d.aiBackend, 5);
        QCOMPARE(d.freeEngine, 2);
        QCOMPARE(d.tabPosition, QStringLiteral("top"));
        QCOMPARE(d.backgroundDim, 0);
        QCOMPARE(d.windowWidth, 0);
        QCOMPARE(d.playSeconds, 123456789012LL);
        QCOMPARE(d.launchCount, qint64(42));
        QCOMPARE(d.debugMode, true);
        QCOMPARE(d.extraJvmArgs, c.extraJvmArgs);
        // gameDir was not changed, so the default has to come through the file unaltered.
        QCOMPARE(d.gameDir, RiviviziConfig::defaultGameDir());
    }

    void secretsNeverReachTheFileInClear()
    {
        TestEnv env;
        RiviviziConfig c;
        c.load();
        c.currentAccount().accessToken = QStringLiteral("eyACCESS-令牌-0123456789");
        c.currentAccount().refreshToken = QStringLiteral("M.R3_REFRESH-abcdef");
        c.aiKey = QStringLiteral("sk-SECRETKEY-987654");
        c.save();

        const QString path = RiviviziConfig::configPath();
        const QByteArray bytes = readBytes(path);
        QVERIFY(!bytes.isEmpty());
        // The Base64 form is looked for too, since encoding a secret without sealing it would hide
        // the text but protect nothing.
        for (const QString& secret : {c.currentAccount().accessToken, c.currentAccount().refreshToken, c.aiKey}) {
            QVERIFY(!bytes.contains(secret.toUtf8()));
            QVERIFY(!bytes.contains(secret.toUtf8().toBase64()));
            QVERIFY(!bytes.contains("REFRESH"));
        }
        const QJsonObject saved = savedJson(env);
        // The prefix marks a sealed value. Text without it, as in the next test, is loaded as it
        // stands.
        QVERIFY(saved.value(QStringLiteral("aiKey")).toString().startsWith(QLatin1String("vrsec1:")));
        QCOMPARE(modeOf(path), 0600);
        const QString keyFile = configDirOf(env) + QStringLiteral("/secret.key");
        QVERIFY(QFileInfo(keyFile).isFile());
        // Whoever reads the key can open the sealed values, so the key file is as private as the
        // configuration.
        QCOMPARE(modeOf(keyFile), 0600);

        // The second object has to open the secrets with the key from disk, which shows that
        // nothing depended on the memory of the first.
        RiviviziConfig d;
        d.load();
        QCOMPARE(d.accounts.at(0).accessToken, c.accounts.at(0).accessToken);
        QCOMPARE(d.accounts.at(0).refreshToken, c.accounts.at(0).refreshToken);
        QCOMPARE(d.aiKey, c.aiKey);
        // Empty secrets are written as empty strings.
        d.aiKey.clear();
        // An empty secret is not sealed, so the file shows plainly that none is set.
        d.save();
        QCOMPARE(savedJson(env).value(QStringLiteral("aiKey")).toString(), QString());
    }

    void plainTokensFromAnEarlierFileAreRewrittenSealed()
    {
        TestEnv env;
        // None of these values carries the sealing prefix, so load() has to accept them as plain
        // text.
        writeConfig(env,
                    "{\"accounts\":[{\"name\":\"Alex\",\"offline\":false,\"accessToken\":\"plain-access-123\","
                    "\"refreshToken\":\"plain-refresh-456\"}],\"aiKey\":\"sk-plain-789\"}");
        RiviviziConfig c;
        c.load();
        QCOMPARE(c.accounts.at(0).accessToken, QStringLiteral("plain-access-123"));
        QCOMPARE(c.aiKey, QStringLiteral("sk-plain-789"));
        // The next ordinary save is enough to seal them; no separate conversion step is called.
        // The second load then proves that the sealed forms still open.
        c.save();
        const QByteArray bytes = readBytes(RiviviziConfig::configPath());
        QVERIFY(!bytes.contains("plain-access-123"));
        QVERIFY(!bytes.contains("plain-refresh-456"));
        QVERIFY(!bytes.contains("sk-plain-789"));
        RiviviziConfig d;
        d.load();
        QCOMPARE(d.accounts.at(0).refreshToken, QStringLiteral("plain-refresh-456"));
        QCOMPARE(d.aiKey, QStringLiteral("sk-plain-789"));
    }

    // The first three rows make the key unusable, which affects every secret. The last leaves the
    // key intact and spoils a single value, so the test function treats it apart in several
    // places.
    void unopenableSecretsAreKeptUntilReplaced_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("key file garbage") << QStringLiteral("garbage");
        QTest::newRow("key file is a folder") << QStringLiteral("folder");
        QTest::newRow("key file missing") << QStringLiteral("missing");
        QTest::newRow("ciphertext altered") << QStringLiteral("tamper");
    }
    void unopenableSecretsAreKeptUntilReplaced()
    {
        QFETCH(QString, damage);
        TestEnv env;
        const QString keyFile = configDirOf(env) + QStringLiteral("/secret.key");
        QByteArray key;
        QString sealedAccess;
        {
            // Starts from a healthy file. The key bytes are remembered so that they can be put
            // back at the end, and the sealed token so that it can be found in the file.
            RiviviziConfig c;
            c.load();
            c.currentAccount().accessToken = QStringLiteral("token-A");
            c.currentAccount().refreshToken = QStringLiteral("token-R");
            c.aiKey = QStringLiteral("key-K");
            c.save();
            key = readBytes(keyFile);
            sealedAccess = firstAccountValue(savedJson(env), "accessToken").toString();
        }
        QCOMPARE(key.size(), 32);

        if (damage == QLatin1String("garbage")) {
            QVERIFY(writeBytes(keyFile, "not a key"));
        } else if (damage == QLatin1String("folder")) {
            QVERIFY(QFile::remove(keyFile));
            // A folder at the key's path can neither be read as a key nor be overwritten by one.
            QVERIFY(QDir().mkpath(keyFile));
        } else if (damage == QLatin1String("missing")) {
            QVERIFY(QFile::remove(keyFile));
        } else {
            QByteArray file = readBytes(RiviviziConfig::configPath());
            // Flip one Base64 digit inside the sealed access token.
            const int at = file.indexOf(sealedAccess.toLatin1()) + 20;
            // Either branch changes the character: an A becomes B, and anything else becomes A.
            file[at] = file.at(at) == 'A' ? 'B' : 'A';
            writeConfig(env, file);
        }
        // Taken after the damage, so in the tamper row the later comparison expects the altered
        // text, not the original.
        const QByteArray damagedFile = readBytes(RiviviziConfig::configPath());

        WarningLog log;
        RiviviziConfig c;
        c.load();
        QVERIFY2(log.contains(QStringLiteral("[配置]")), qPrintable(log.all()));
        // A secret that does not open appears empty in memory. The sealed text has to be
        // remembered separately, or the save below would write that emptiness over it.
        QVERIFY(c.accounts.at(0).accessToken.isEmpty());
        // An unrelated change, so the save stands for everyday use while the key is unusable.
        c.titleText = QStringLiteral("changed");
        c.save();
        // The sealed values that could not be opened are written back as
        // they were, so a later login with the right key still has them.
        const QJsonObject saved = savedJson(env);
        const QJsonObject before = QJsonDocument::fromJson(damagedFile).object();
        QCOMPARE(firstAccountValue(saved, "accessToken"), firstAccountValue(before, "accessToken"));
        // In the tamper row the key still works and aiKey opens normally. It is no kept value
        // there, so its sealed text need not stay the same.
        if (damage != QLatin1String("tamper")) {
            QCOMPARE(saved.value(QStringLiteral("aiKey")), before.value(QStringLiteral("aiKey")));
            // The broken key is never replaced by a fresh one.
            if (damage == QLatin1String("garbage"))
                QCOMPARE(readBytes(keyFile), QByteArray("not a key"));
            if (damage == QLatin1String("folder"))
                QVERIFY(QFileInfo(keyFile).isDir());
            // A secret entered now is not written in clear either.
            WarningLog sealLog;
            // Entered by the user while the key is missing or unusable. The check after the save
            // holds in all three key rows, but for different reasons: with a missing key the value
            // is sealed under a new one, otherwise it is not written.
            c.aiKey = QStringLiteral("sk-fresh-entered");
            c.save();
            QVERIFY(!readBytes(RiviviziConfig::configPath()).contains("sk-fresh-entered"));
            if (damage == QLatin1String("missing")) {
                // A missing key file is simply made anew for new secrets;
                // the values sealed under the lost key stay kept.
                RiviviziConfig fresh;
                fresh.load();
                QCOMPARE(fresh.aiKey, QStringLiteral("sk-fresh-entered"));
                QVERIFY(fresh.accounts.at(0).accessToken.isEmpty());
                // A new key is now in place, so this row ends here and skips the part below that
                // puts the old key back.
                return;
            }
            // With a garbage key file or a folder in its place no new key is made, so the warning
            // is the user's only sign that the secret was not stored.
            QVERIFY2(sealLog.contains(QStringLiteral("[配置] 无法保护")), qPrintable(sealLog.all()));
        }

        // With the right key back, the kept values open again.
        if (damage != QLatin1String("tamper")) {
            // Clears the way in the folder row. In the garbage row the path is a plain file, so
            // rmdir() fails without effect and writeBytes() replaces the content.
            QDir().rmdir(keyFile);
            QVERIFY(writeBytes(keyFile, key));
            RiviviziConfig d;
            d.load();
            // The tokens have come through two saves without being open in memory. aiKey is not
            // compared, because a new value was entered for it above.
            QCOMPARE(d.accounts.at(0).accessToken, QStringLiteral("token-A"));
            QCOMPARE(d.accounts.at(0).refreshToken, QStringLiteral("token-R"));
        }
    }

    void saveIntoReadOnlyFolderKeepsOldFile()
    {
        TestEnv env;
        RiviviziConfig c;
        c.load();
        c.titleText = QStringLiteral("old");
        c.save();
        const QString path = RiviviziConfig::configPath();
        const QByteArray old = readBytes(path);
        QVERIFY(!old.isEmpty());

        // Let another user reach the folder, then take its write bit away.
        for (const QString& dir : {env.root(), env.home(), env.configHome()})
            QFile::setPermissions(dir, QFile::permissions(dir) | QFileDevice::ExeOther | QFileDevice::ExeGroup);
        const QString dir = configDirOf(env);
        // Owner and others may list and enter the folder but not write to it, so a save can
        // neither create a temporary file there nor replace config.json.
        QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                               | QFileDevice::ExeOther));
        WarningLog log;
        c.titleText = QStringLiteral("new");
        {
            // Permission bits do not stop root, so a run as root needs another user for the save
            // to fail. The block ends that before the folder's permissions are restored.
            AsOtherUser other;
            QVERIFY(!c.save());
        }
        // Without the write bit the entries of the folder could not be removed later.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY2(log.contains(QStringLiteral("[配置] 无法打开配置文件写入：")), qPrintable(log.all()));
        QCOMPARE(readBytes(path), old);
        QCOMPARE(c.titleText, QStringLiteral("new")); // memory keeps the new value
    }

    void failingWriteNeverTruncates()
    {
        TestEnv env;
        RiviviziConfig c;
        c.load();
        c.titleText = QStringLiteral("before");
        QVERIFY(c.save());
        const QString path = RiviviziConfig::configPath();
        const QByteArray old = readBytes(path);

        // A file-size limit makes the write fail part-way, as a full disk would.
        WarningLog log;
        {
            // The title alone is 2000 characters, so the new content must pass the 300-byte limit.
            // The block lifts the limit again before the files are examined.
            testsupport::FileSizeLimit limit(300);
            c.titleText = QString(2000, QLatin1Char('x'));
            QVERIFY(!c.save());
        }

        QVERIFY2(log.contains(QStringLiteral("[配置] 保存失败：")), qPrintable(log.all()));
        QCOMPARE(readBytes(path), old);
        // Hidden files are listed too, so a forgotten temporary file with a leading dot would be
        // found. No secret was set in this test, so secret.key is not expected either.
        const QStringList leftovers = QDir(configDirOf(env)).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(leftovers, (QStringList{QStringLiteral("config.json")}));
    }

    void configFolderThatIsAFile()
    {
        TestEnv env;
        // The folder's own path is taken by a plain file, so neither config.json nor secret.key
        // can be created beneath it.
        QVERIFY(writeBytes(configDirOf(env), "I am a file"));
        WarningLog log;
        RiviviziConfig c;
        c.load();
        QCOMPARE(c.threads, 64);
        // A token makes the save ask for the sealing key as well, so that path meets the missing
        // folder too.
        c.currentAccount().accessToken = QStringLiteral("tok");
        c.save();
        QVERIFY2(log.contains(QStringLiteral("[配置] 无法打开配置文件写入：")), qPrintable(log.all()));
        QCOMPARE(readBytes(configDirOf(env)), QByteArray("I am a file"));
    }

    void oversizedConfigIsTreatedAsDamaged()
    {
        TestEnv env;
        const QString path = configDirOf(env) + QStringLiteral("/config.json");
        QVERIFY(writeBytes(path, "{\"threads\":8}"));
        // Growing the file adds zero bytes behind valid JSON. A reader that took just the
        // beginning would find threads 8, while the expected 64 shows that the file is refused as
        // a whole.
        QVERIFY(QFile::resize(path, 2LL * 1024 * 1024 * 1024)); // sparse
        RiviviziConfig c;
        c.load();
        QCOMPARE(c.threads, 64);
        QCOMPARE(c.accounts.size(), 1);
    }

    void legacySearchOrder()
    {
        // The result is a list of paths worth trying, built from the two strings, so none of these
        // folders has to exist.
        const QStringList found = legacyconfig::candidates(QStringLiteral("/h/.config/VelmarRivivizi"),
                                                           QStringLiteral("/h/.config"));
        QStringList expected;
        // The loops spell out the order of precedence: nearest level first, then the names in this
        // sequence, and for each name the folder before the one nested in it. Two levels, four
        // names and two forms give 16 paths.
        for (const char* level : {"/h/.config/VelmarRivivizi", "/h/.config"}) {
            for (const char* name : {"BraskRivivizi", "TolvinRivivizi", "VoriviZovirevo", "DezuzoDozezoda"}) {
                const QString folder = QString::fromLatin1(level) + QLatin1Char('/') + QLatin1String(name);
                expected << folder << folder + QLatin1Char('/') + QLatin1String(name);
            }
        }
        QCOMPARE(found, expected);
        // With an organisation level the walk goes one step further, still
        // never above the configuration root.
        const QStringList org = legacyconfig::candidates(QStringLiteral("/h/.config/Org/App"),
                                                         QStringLiteral("/h/.config"));
        // Three levels (App, Org and the root) times four names times two forms give 24. The
        // folder outside the root has one level, hence 8.
        QCOMPARE(org.size(), 24);
        QVERIFY(org.last().startsWith(QLatin1String("/h/.config/DezuzoDozezoda")));
        // A folder outside the root is searched only at its own level.
        QCOMPARE(legacyconfig::candidates(QStringLiteral("/opt/app/config"), QStringLiteral("/h/.config")).size(), 8);
    }

    void legacyFolderIsCopiedOnce()
    {
        TestEnv env;
        const QString dir = configDirOf(env);
        const QString parent = env.configHome();
        // Own level first: TolvinRivivizi inside the configuration folder beats
        // BraskRivivizi/BraskRivivizi in the parent.
        QVERIFY(writeBytes(dir + QStringLiteral("/TolvinRivivizi/config.json"), "{\"threads\":12}"));
        QVERIFY(writeBytes(dir + QStringLiteral("/TolvinRivivizi/skins/a.png"), "png"));
        QVERIFY(writeBytes(dir + QStringLiteral("/TolvinRivivizi/tools/t.bin"), "new"));
        QVERIFY(writeBytes(dir + QStringLiteral("/TolvinRivivizi/.hidden"), "h"));
        // The destination already has this file, so the copy must leave it alone. The old folder's
        // version says "new" to make an overwrite visible.
        QVERIFY(writeBytes(dir + QStringLiteral("/tools/t.bin"), "existing"));
        QVERIFY(writeBytes(parent + QStringLiteral("/BraskRivivizi/BraskRivivizi/config.json"), "{\"threads\":99}"));
        // Links and huge files stay behind.
        QVERIFY(writeBytes(env.root() + QStringLiteral("/outside.txt"), "outside"));
        QVERIFY(QFile::link(env.root() + QStringLiteral("/outside.txt"),
                            dir + QStringLiteral("/TolvinRivivizi/link.txt")));
        // Following a link to a folder this high up could copy the tree into itself.
        QVERIFY(QFile::link(env.root(), dir + QStringLiteral("/TolvinRivivizi/linkdir")));
        const QString huge = dir + QStringLiteral("/TolvinRivivizi/logs/huge.log");
        QVERIFY(writeBytes(huge, "x"));
        // A sparse file reaches this size without using the disk space.
        QVERIFY(QFile::resize(huge, 2LL * 1024 * 1024 * 1024));

        RiviviziConfig c;
        c.load();
        // 12 comes from the folder on the own level. 99 would mean that the parent level had been
        // preferred.
        QCOMPARE(c.threads, 12);
        // The old file was written with ordinary permissions. The copy must be private because it
        // can hold secrets.
        QCOMPARE(modeOf(dir + QStringLiteral("/config.json")), 0600);
        QCOMPARE(readBytes(dir + QStringLiteral("/skins/a.png")), QByteArray("png"));
        QCOMPARE(readBytes(dir + QStringLiteral("/tools/t.bin")), QByteArray("existing"));
        QCOMPARE(readBytes(dir + QStringLiteral("/.hidden")), QByteArray("h"));
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/link.txt")));
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/linkdir")));
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/logs/huge.log")));

        // Once our own file exists the search never runs again.
        QVERIFY(writeBytes(dir + QStringLiteral("/TolvinRivivizi/later.txt"), "later"));
        // Called for its side effect: asking for the path is what starts the search for an older
        // folder when there is no config.json.
        RiviviziConfig::configPath();
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/later.txt")));
    }

    void legacySearchStaysInsideConfigRoot()
    {
        TestEnv env;
        // In the home folder, above "~/.config": never looked at.
        QVERIFY(writeBytes(env.home() + QStringLiteral("/BraskRivivizi/config.json"), "{\"threads\":5}"));
        // A candidate that is a link to a folder elsewhere is not followed.
        QVERIFY(QFile::link(env.home() + QStringLiteral("/BraskRivivizi"),
                            env.configHome() + QStringLiteral("/TolvinRivivizi")));
        RiviviziConfig c;
        c.load();
        // Had the home folder been searched or the link been followed, the value would be 5.
        QCOMPARE(c.threads, 64);
        QVERIFY(!QFileInfo::exists(RiviviziConfig::configPath()));

        // The parent level is searched, name/name included.
        QVERIFY(writeBytes(env.configHome() + QStringLiteral("/DezuzoDozezoda/DezuzoDozezoda/config.json"),
                           "{\"threads\":7}"));
        // The same object loads again, so an earlier search without a result must not stop a later
        // one.
        c.load();
        QCOMPARE(c.threads, 7);
    }

    void damagedConfigIsKeptBeforeAnySave_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The closing brace is still missing. The first row ends the text with a comma before the
        // brace, and the second cuts it inside the first account.
        const QByteArray good = "{\"threads\":8,\"accounts\":[{\"name\":\"Alex\",\"accessToken\":\"vrsec1:AAAA\"}]";
        QTest::newRow("trailing comma") << good + ",}";
        QTest::newRow("truncated") << good.left(30);
        // The last byte is not valid UTF-8, so the copy has to be made from raw bytes; a detour
        // through text would change it.
        QTest::newRow("junk") << QByteArray("\x01\x02 not json at all \xff");
        QTest::newRow("NaN") << QByteArray("{\"threads\":NaN}");
        QTest::newRow("an array, not an object") << QByteArray("[1,2,3]");
        // An empty file counts as damaged as well, not as missing, and gets a copy like the rest.
        QTest::newRow("empty") << QByteArray();
    }

    void damagedConfigIsKeptBeforeAnySave()
    {
        QFETCH(QByteArray, bytes);
        TestEnv env;
        writeConfig(env, bytes);
        const QString path = RiviviziConfig::configPath();
        WarningLog log;
        RiviviziConfig c;
        c.load();
        QCOMPARE(c.threads, 64);
        QVERIFY(!c.damagedCopyPath.isEmpty());
        QVERIFY(!c.loadWarning.isEmpty());
        // The message for the user names the copy, so its content can be found and recovered by
        // hand.
        QVERIFY(c.loadWarning.contains(c.damagedCopyPath));
        // Only the start of the name is fixed; the part after the hyphen is left open here.
        QVERIFY(QFileInfo(c.damagedCopyPath).fileName().startsWith(QStringLiteral("config.json.damaged-")));
        QVERIFY2(log.contains(QStringLiteral("[配置]")) && log.contains(c.damagedCopyPath), qPrintable(log.all()));
        QCOMPARE(readBytes(c.damagedCopyPath), bytes);
        // The damaged file may still contain tokens, so the copy is as private as the original.
        QCOMPARE(modeOf(c.damagedCopyPath), 0600);

        // The next save writes defaults; the copy keeps every byte.
        c.save();
        // The save replaces the damaged file, which is why the copy has to exist by the end of
        // load().
        QCOMPARE(savedJson(env).value(QStringLiteral("threads")).toInt(), 64);
        QCOMPARE(readBytes(c.damagedCopyPath), bytes);
        // A good file afterwards raises nothing.
        RiviviziConfig d;
        d.load();
        QVERIFY(d.damagedCopyPath.isEmpty() && d.loadWarning.isEmpty());
        QCOMPARE(readBytes(path).isEmpty(), false);
    }

    void oversizedConfigIsKeptWithoutCopyingIt()
    {
        TestEnv env;
        const QString path = configDirOf(env) + QStringLiteral("/config.json");
        QVERIFY(writeBytes(path, "{\"threads\":8}"));
        // 64 MiB, so the size limit for a readable file is below that. The added bytes are zeros.
        QVERIFY(QFile::resize(path, 64LL * 1024 * 1024)); // sparse
        RiviviziConfig c;
        c.load();
        QCOMPARE(c.threads, 64);
        QVERIFY(!c.damagedCopyPath.isEmpty());
        // The full size here and the original first bytes after the save show together that the
        // whole file was kept, not a shortened part.
        QCOMPARE(QFileInfo(c.damagedCopyPath).size(), 64LL * 1024 * 1024);
        c.save();
        QVERIFY(readBytes(c.damagedCopyPath).startsWith("{\"threads\":8}"));
    }

    void specialConfigNeitherBlocksNorIsReplaced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << QStringLiteral("fifo");
        QTest::newRow("link to a fifo") << QStringLiteral("fifo-link");
        QTest::newRow("folder") << QStringLiteral("folder");
    }

    void specialConfigNeitherBlocksNorIsReplaced()
    {
        QFETCH(QString, kind);
        TestEnv env;
        const QString dir = configDirOf(env);
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/config.json");
        // Lies outside the configuration folder, so the link row can show that replacing the link
        // leaves its target alone.
        const QString fifo = env.root() + QStringLiteral("/elsewhere.fifo");
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == QLatin1String("fifo-link"))
            QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0 && QFile::link(fifo, path));
        else
            QVERIFY(QDir().mkpath(path));
        // A blocking open would wait here for ever for a writer.
        WarningLog log;
        RiviviziConfig c;
        c.load();
        QCOMPARE(c.threads, 64);
        QVERIFY2(log.contains(QStringLiteral("不是普通文件")), qPrintable(log.all()));
        QVERIFY(!c.loadWarning.isEmpty());
        // Follows a load that could not read anything. What is at the path afterwards depends on
        // the kind, and is checked below.
        c.save();
        struct stat st {};
        // lstat() looks at the entry itself. With stat() an untouched link to the FIFO could not
        // be told from a FIFO.
        QVERIFY(::lstat(QFile::encodeName(path).constData(), &st) == 0);
        if (kind == QLatin1String("fifo")) {
            QVERIFY(S_ISFIFO(st.st_mode)); // refused, not replaced
            QVERIFY2(log.contains(QStringLiteral("[配置] 无法打开配置文件写入：")), qPrintable(log.all()));
        } else if (kind == QLatin1String("folder")) {
            // Still a folder: the save may not clear it away to make room for the file.
            QVERIFY(S_ISDIR(st.st_mode));
        } else {
            // The link is replaced by our own file; the FIFO it named stays.
            QVERIFY(S_ISREG(st.st_mode));
            // st is filled again, now for the link's target, so the check of the link itself has
            // to come first.
            QVERIFY(::lstat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        }
    }

    void configAndKeyWritesNeverFollowALink_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("config.json") << QStringLiteral("config.json");
        QTest::newRow("secret.key") << QStringLiteral("secret.key");
    }

    void configAndKeyWritesNeverFollowALink()
    {
        QFETCH(QString, name);
        TestEnv env;
        const QString dir = configDirOf(env);
        QDir().mkpath(dir);
        const QString decoy = env.root() + QStringLiteral("/decoy.txt");
        QVERIFY(writeBytes(decoy, "other user's file"));
        // Mode 0604 differs from the 0600 used for private files. If a permission change went
        // through the link, the exact comparison further down would notice it.
        QVERIFY(QFile::setPermissions(decoy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        // The config link points at a valid JSON file, so it loads fine.
        if (name == QLatin1String("config.json"))
            QVERIFY(writeBytes(decoy, "{\"threads\":9}"));
        // Read after the possible rewrite just above, so both rows compare with what the decoy
        // really held before the load.
        const QByteArray decoyBytes = readBytes(decoy);
        const QString link = dir + QLatin1Char('/') + name;
        QVERIFY(QFile::link(decoy, link));

        WarningLog log;
        RiviviziConfig c;
        c.load();
        // A token forces the save to use the sealing key, so this one sequence covers both files.
        c.currentAccount().accessToken = QStringLiteral("token-through-a-link");
        c.save();
        QCOMPARE(readBytes(decoy), decoyBytes);
        QCOMPARE(modeOf(decoy), 0604);
        if (name == QLatin1String("config.json")) {
            QCOMPARE(c.threads, 9);
            // The save puts a regular file where the link was. The 9 read through the link is
            // carried over into it.
            QVERIFY(!QFileInfo(link).isSymLink());
            QCOMPARE(savedJson(env).value(QStringLiteral("threads")).toInt(), 9);
        } else {
            // A linked key file is no key of ours: the token stays in memory only.
            QVERIFY(QFileInfo(link).isSymLink());
            QVERIFY2(log.contains(QStringLiteral("密钥文件是链接")), qPrintable(log.all()));
            QVERIFY(!readBytes(RiviviziConfig::configPath()).contains("token-through-a-link"));
        }
    }

    void looseKeyFileIsTightened()
    {
        TestEnv env;
        const QString keyFile = configDirOf(env) + QStringLiteral("/secret.key");
        {
            // Lets a normal save create the key file; the block ends before its permissions are
            // loosened.
            RiviviziConfig c;
            c.load();
            c.currentAccount().accessToken = QStringLiteral("token-A");
            c.save();
        }
        // This amounts to mode 0644, so group and others can read the key.
        QVERIFY(QFile::setPermissions(keyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                   | QFileDevice::ReadOther));
        WarningLog log;
        RiviviziConfig c;
        c.load();
        // Loose permissions lead to a warning and a correction, not to a refusal. The key is still
        // used and the token opens.
        QCOMPARE(c.accounts.at(0).accessToken, QStringLiteral("token-A"));
        QCOMPARE(modeOf(keyFile), 0600);
        QVERIFY2(log.contains(QStringLiteral("[配置] 密钥文件权限过宽")), qPrintable(log.all()));
    }

    void keyFileOfAnotherUserIsNotUsed()
    {
        // The test needs chown() to give the file away, which an ordinary user may not do.
        if (::geteuid() != 0)
            QSKIP("making a file owned by another user needs root");
        TestEnv env;
        const QString keyFile = configDirOf(env) + QStringLiteral("/secret.key");
        QDir().mkpath(configDirOf(env));
        // The length is right and the mode below is 0600, so the owner is the one thing left for
        // which this key can be refused.
        QVERIFY(writeBytes(keyFile, QByteArray(32, 'k')));
        QVERIFY(::chmod(QFile::encodeName(keyFile).constData(), 0600) == 0);
        QVERIFY(::chown(QFile::encodeName(keyFile).constData(), 65534, 65534) == 0);
        WarningLog log;
        RiviviziConfig c;
        c.load();
        c.currentAccount().accessToken = QStringLiteral("token-for-a-foreign-key");
        c.save();
        QVERIFY2(log.contains(QStringLiteral("密钥文件不属于当前用户")), qPrintable(log.all()));
        QVERIFY(!readBytes(RiviviziConfig::configPath()).contains("token-for-a-foreign-key"));
        // The foreign key is left as it is: the save neither uses it nor writes a new one over it.
        QCOMPARE(readBytes(keyFile), QByteArray(32, 'k'));
    }
};

// The include below brings in the generated meta-object code, which a class with Q_OBJECT needs
// when it is defined in a .cpp file.
VR_TEST_MAIN(RiviviziConfigTest)
#include "tst_riviviziconfig.moc"
