#include "foundation/RiviviziConfig.h"
#include "foundation/Zip.h"
#include "game/GameRivivizi.h"
#include "game/Natives.h"
#include "game/TokenMask.h"
#include "game/VersionManager.h"
#include "tests/game/GameFixtures.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/GameStandIn.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace {

using gamefixtures::readFile;
using gamefixtures::writeFile;

// A shared object header this machine accepts.
QByteArray nativeLibrary()
{
    // Class and machine type are taken from the running system, so the object suits whatever
    // architecture the tests run on.
    const natives::ElfTarget t = natives::thisMachine();
    return gamefixtures::elfObject(t.elfClass, t.machine, 256);
}

QString fixturePath(const QString& name)
{
    return gamestub::fixturesDir() + QStringLiteral("/launch/") + name;
}

// What the stand-in prints: log lines of the game's own form, one with a
// throwable and XML-hostile text, and one line printed outside the logger.
const char kPrinted[] =
    "print.1=[10:11:12] [Render thread/INFO]: Setting user: Steve\n"
    "print.2=[10:11:13] [main/ERROR]: Failed <to> load & \"x\" ]]> done"
    "\\njava.lang.IllegalStateException: boom\\n\\tat a.B.c(B.java:1)\n"
    "print.3=outside the logger\n"
    "print.4=[10:11:14] [Worker-Main-1/WARN]: 聊天 ${jndi:ldap://127.0.0.1/x} </log4j:Event>\n";

// The lines the player sees of kPrinted, whichever form the game printed in.
QStringList printedLines()
{
    // The four print entries make six lines, because the second holds two escaped line breaks: its
    // message, the exception and the stack frame each arrive as a line of their own.
    return {QStringLiteral("[10:11:12] [Render thread/INFO]: Setting user: Steve"),
            QStringLiteral("[10:11:13] [main/ERROR]: Failed <to> load & \"x\" ]]> done"),
            QStringLiteral("java.lang.IllegalStateException: boom"), QStringLiteral("\tat a.B.c(B.java:1)"),
            QStringLiteral("outside the logger"),
            QStringLiteral("[10:11:14] [Worker-Main-1/WARN]: 聊天 ${jndi:ldap://127.0.0.1/x} </log4j:Event>")};
}

// The game's own lines of a run, without the launcher's.
QStringList gameLines(const QSignalSpy& log)
{
    // The launcher marks its own lines with a fixed prefix. Leaving those out lets a test compare
    // the game's output exactly, without depending on how much the launcher reports about itself.
    QStringList lines;
    for (const QList<QVariant>& line : log) {
        if (!line.at(0).toString().startsWith(QStringLiteral("[启动器]")))
            lines << line.at(0).toString();
    }
    return lines;
}

} // namespace

class GameLaunchTest : public QObject {
    Q_OBJECT

private:
    // One object for all tests, so its state carries over: a launching flag left set would make
    // the next launch refuse.
    GameRivivizi* game = GameRivivizi::instance();
    QString m_gameDir;
    QString m_record;

    QString versionFile(const QString& id) const
    {
        return m_gameDir + QStringLiteral("/versions/") + id + QLatin1Char('/') + id + QStringLiteral(".json");
    }

    // Puts a description in place and every file it needs: the stand-in as
    // the client jar, each library, natives archives holding a library for
    // this machine.
    void install(const QString& id, const QString& fixture)
    {
        // Written anew each time, which also undoes what an earlier test changed in the
        // description of the same id.
        QVERIFY(writeFile(versionFile(id), readFile(fixturePath(fixture))));
        // VersionManager keeps resolved descriptions. Without this, resolvedJson() could answer
        // with the one that stood here before.
        VersionManager::instance()->clearResolvedCache();
        const QJsonObject resolved = VersionManager::instance()->resolvedJson(id);
        QVERIFY(!resolved.isEmpty());
        const QString jar = resolved.value(QStringLiteral("_jar")).toString();
        const QString jarPath = m_gameDir + QStringLiteral("/versions/") + jar + QLatin1Char('/') + jar + QStringLiteral(".jar");
        // QFile::copy() fails if the target exists, and several tests install the same id.
        QFile::remove(jarPath);
        QVERIFY(QFile::copy(gamestub::jarPath(), jarPath));
        for (const LibraryEntry& e : VersionManager::libraries(resolved)) {
            const QString path = m_gameDir + QStringLiteral("/libraries/") + e.path;
            QDir().mkpath(QFileInfo(path).path());
            // A native entry becomes a zip with the library in a subfolder, so a launch has
            // something to unpack. Any other library is filled up to the size its entry lists, or
            // to 8 bytes if none is listed, so that it counts as complete.
            if (e.native)
                QVERIFY(zip::writeStored(path, {{QStringLiteral("META-INF/MANIFEST.MF"), "Manifest-Version: 1.0\n"},
                                                {QStringLiteral("linux/x64/liblwjgl.so"), nativeLibrary()}}));
            else
                QVERIFY(writeFile(path, QByteArray(e.size > 0 ? int(e.size) : 8, 'j')));
        }
        // Each step yields an empty object or string if the key is absent, so a description
        // without a logging section ends with an empty name and no file is written.
        const QString logConfig = resolved.value(QStringLiteral("logging")).toObject().value(QStringLiteral("client"))
                                      .toObject().value(QStringLiteral("file")).toObject().value(QStringLiteral("id")).toString();
        if (!logConfig.isEmpty())
            QVERIFY(writeFile(m_gameDir + QStringLiteral("/assets/log_configs/") + logConfig,
                              readFile(fixturePath(QStringLiteral("log-config.xml")))));
    }

    // The stand-in's control: record the start, plus the given lines.
    void writeControl(const QByteArray& extra = QByteArray())
    {
        // The same file is overwritten by each call and the process finds it through the
        // environment variable. A test that does not call this runs with whatever control was
        // written last.
        const QString control = QDir::tempPath() + QStringLiteral("/control.properties");
        QVERIFY(writeFile(control, "record=" + m_record.toUtf8() + "\n" + extra));
        qputenv("GAMESTUB_CONTROL", control.toUtf8());
    }

    // Launches, waits for the stand-in to end, and returns what it recorded.
    QJsonObject launchAndRecord(const QString& id, QString* error = nullptr)
    {
        QFile::remove(m_record);
        // Connected before the launch, so that an exit which comes quickly is not missed.
        QSignalSpy exited(game, &GameRivivizi::exited);
        QString why;
        // An empty object is returned for a refusal, for a process that does not end within 20
        // seconds and for a missing record. The error text is filled in for a refusal alone.
        if (!game->launch(id, &why)) {
            if (error)
                *error = why;
            return {};
        }
        if (!exited.wait(20000))
            return {};
        return QJsonDocument::fromJson(readFile(m_record)).object();
    }

    // The recorded argv (without the program) with the game folder and the
    // player id written as in the golden files.
    QStringList normalised(const QJsonObject& record) const
    {
        QStringList out;
        const QJsonArray cmdline = record.value(QStringLiteral("cmdline")).toArray();
        // Starts at 1 because item 0 is the program itself, whose path depends on the machine.
        for (int i = 1; i < cmdline.size(); ++i) {
            QString arg = cmdline.at(i).toString();
            // replace() changes every occurrence within the argument, which matters for the class
            // path, where the game folder appears once per entry.
            arg.replace(m_gameDir, QStringLiteral("${GAME}"));
            arg.replace(RiviviziConfig::instance().currentUuid(), QStringLiteral("${UUID}"));
            arg.replace(gamestub::fixturesDir(), QStringLiteral("${FIXTURES}"));
            out << arg;
        }
        return out;
    }

    void compareGolden(const QStringList& actual, const QString& goldenName)
    {
        const QString golden = fixturePath(goldenName);
        // With this variable set, the current arguments become the golden file, and the comparison
        // below then reads back what was just written. Such a run checks nothing, so look at the
        // changed golden files before keeping them.
        if (qEnvironmentVariableIsSet("VR_WRITE_GOLDEN"))
            writeFile(golden, (actual.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        // The line break at the end of the file produces an empty last item, which is taken off
        // again so that it does not count as an argument.
        QStringList expected = QString::fromUtf8(readFile(golden)).split(QLatin1Char('\n'));
        if (!expected.isEmpty() && expected.last().isEmpty())
            expected.removeLast();
        QCOMPARE(actual, expected);
    }

private slots:
    void initTestCase()
    {
        m_gameDir = QDir::homePath() + QStringLiteral("/.minecraft");
        m_record = QDir::tempPath() + QStringLiteral("/record.json");
        // Has to come after m_record is set, since the path is written into the control file.
        writeControl();
    }

    void init()
    {
        RiviviziConfig& c = RiviviziConfig::instance();
        // Assigning a fresh object clears all that a test before has set, such as extra arguments,
        // the renderer or the accounts. It also restarts launchCount, so the tests that compare it
        // count their own starts alone.
        c = RiviviziConfig();
        c.gameDir = m_gameDir;
        c.javaPath = gamestub::javaExecutable();
        c.minMemory = 256;
        c.maxMemory = 512;
        c.windowWidth = 854;
        c.windowHeight = 480;
        // The default player; tests that need an online account replace the whole list after this
        // has run.
        Account steve;
        steve.name = QStringLiteral("Steve");
        c.accounts = {steve};
    }

    void legacyDescription()
    {
        install(QStringLiteral("legacy-1.8.9"), QStringLiteral("legacy.json"));
        writeControl(kPrinted);
        QSignalSpy prepared(game, &GameRivivizi::prepared);
        QSignalSpy log(game, &GameRivivizi::logLine);
        QSignalSpy ready(game, &GameRivivizi::windowReady);
        QString error;
        const QJsonObject record = launchAndRecord(QStringLiteral("legacy-1.8.9"), &error);
        QVERIFY2(!record.isEmpty(), qPrintable(error));
        compareGolden(normalised(record), QStringLiteral("legacy.argv"));
        // No logging configuration: the game prints plain lines, passed on as they are.
        QCOMPARE(gameLines(log), printedLines());
        QCOMPARE(ready.size(), 1);
        QCOMPARE(record.value(QStringLiteral("cwd")).toString(), m_gameDir);
        // prepared carries the path of the chosen Java first and the required major version
        // second.
        QCOMPARE(prepared.size(), 1);
        QCOMPARE(prepared.first().at(1).toInt(), 8); // the required major
        // The archive holds the library under linux/x64, but it has to lie directly in the natives
        // folder after unpacking.
        QVERIFY(QFile::exists(m_gameDir + QStringLiteral("/versions/legacy-1.8.9/natives/liblwjgl.so")));
        // The game folder is not emptied between tests and userArgumentsAndOptions() creates this
        // file. QtTest runs the slots in the order they are declared, so this test has to stay
        // ahead of that one.
        QVERIFY(!QFile::exists(m_gameDir + QStringLiteral("/options.txt"))); // auto renderer, windowed
    }

    void modernDescription()
    {
        Account online;
        online.name = QStringLiteral("Alex");
        online.offline = false;
        online.accessToken = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.online-token");
        online.xuid = QStringLiteral("2535428000000000");
        online.uuid = QStringLiteral("0123456789abcdef0123456789abcdef");
        RiviviziConfig::instance().accounts = {online};
        install(QStringLiteral("1.20.1"), QStringLiteral("modern.json"));
        // Adds a fifth line in which the game itself prints the access token, to see that it is
        // masked on its way to the log.
        writeControl(QByteArray(kPrinted) + "print.5=[10:11:15] [main/INFO]: token " + online.accessToken.toUtf8() + "\n");
        QSignalSpy log(game, &GameRivivizi::logLine);
        QSignalSpy ready(game, &GameRivivizi::windowReady);
        const QJsonObject record = launchAndRecord(QStringLiteral("1.20.1"));
        QVERIFY(!record.isEmpty());
        compareGolden(normalised(record), QStringLiteral("modern.argv"));
        // Goes through all lines, the launcher's own included, since the command line it starts
        // holds the token as well.
        for (const QList<QVariant>& line : log)
            QVERIFY2(!line.at(0).toString().contains(QLatin1String("online-token")), qPrintable(line.at(0).toString()));
        // Started with its logging configuration the game prints XML events;
        // the player sees the same lines as without it, secrets masked.
        QCOMPARE(gameLines(log), printedLines() << QStringLiteral("[10:11:15] [main/INFO]: token ") + tokenmask::placeholder());
        QCOMPARE(ready.size(), 1);
        // The last seven kept lines are the six of kPrinted and the masked token line. Starting
        // seven from the end and taking six leaves out the token line.
        QCOMPARE(game->recentLines.mid(game->recentLines.size() - 7, 6), printedLines());
    }

    // A description whose "type" names the token placeholder: the game gets
    // the text as it stands, and the token only where the token belongs.
    void placeholderInAValueIsNotExpanded()
    {
        Account online;
        online.name = QStringLiteral("Alex");
        online.offline = false;
        online.accessToken = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.online-token");
        online.uuid = QStringLiteral("0123456789abcdef0123456789abcdef");
        RiviviziConfig::instance().accounts = {online};
        install(QStringLiteral("1.20.1"), QStringLiteral("modern.json"));
        // Edits the installed description and not the fixture. install() has already resolved it
        // once, so the cache must be cleared again after the file is written back.
        QJsonObject d = QJsonDocument::fromJson(readFile(versionFile(QStringLiteral("1.20.1")))).object();
        d.insert(QStringLiteral("type"), QStringLiteral("${auth_access_token}"));
        QVERIFY(writeFile(versionFile(QStringLiteral("1.20.1")), QJsonDocument(d).toJson()));
        VersionManager::instance()->clearResolvedCache();
        const QStringList argv = normalised(launchAndRecord(QStringLiteral("1.20.1")));
        QVERIFY(!argv.isEmpty());
        const int type = argv.indexOf(QStringLiteral("--versionType"));
        // indexOf() gives -1 if the argument is absent, and the line below would then look at item
        // 0.
        QVERIFY(type > 0);
        QCOMPARE(argv.at(type + 1), QStringLiteral("${auth_access_token}"));
        // Counts the arguments that contain the token: one, and the next check shows that it is
        // the value of --accessToken.
        QCOMPARE(argv.filter(QStringLiteral("online-token")).size(), 1);
        QCOMPARE(argv.at(argv.indexOf(QStringLiteral("--accessToken")) + 1), online.accessToken);
    }

    void loaderChainAndClassPathCache()
    {
        // The parent goes first, because install() resolves the loader's description at once and
        // that needs the parent to be in place.
        install(QStringLiteral("1.20.1"), QStringLiteral("modern.json"));
        install(QStringLiteral("1.20.1-fabric-0.15.0"), QStringLiteral("loader.json"));
        const QString id = QStringLiteral("1.20.1-fabric-0.15.0");
        const QString cache = m_gameDir + QStringLiteral("/versions/") + id + QStringLiteral("/.classpath");
        // A cache left from an earlier run of this version would be used as it is, and the first
        // launch has to build one.
        QFile::remove(cache);
        QJsonObject record = launchAndRecord(id);
        QVERIFY(!record.isEmpty());
        compareGolden(normalised(record), QStringLiteral("loader.argv"));
        const QByteArray built = readFile(cache);
        // The first entry is the parent's jar, though the cache lies in the loader's own folder.
        QCOMPARE(built.split('\n').first(), (m_gameDir + QStringLiteral("/versions/1.20.1/1.20.1.jar")).toUtf8());

        // A cache newer than every description is taken as it is.
        QVERIFY(writeFile(cache, built + "\n/not/checked.jar"));
        // The added path does not exist. That it reaches the game's class path shows the cache was
        // used without building the list again or looking for the files.
        record = launchAndRecord(id);
        QVERIFY(record.value(QStringLiteral("classPath")).toString().endsWith(QLatin1String(":/not/checked.jar")));

        // The parent description changing makes it stale.
        QFile parent(versionFile(QStringLiteral("1.20.1")));
        QVERIFY(parent.open(QIODevice::ReadWrite));
        // Thirty seconds ahead puts the description clearly after the cache, which was written a
        // moment ago and might otherwise carry the same time.
        QVERIFY(parent.setFileTime(QDateTime::currentDateTime().addSecs(30), QFileDevice::FileModificationTime));
        parent.close();
        record = launchAndRecord(id);
        QVERIFY(!record.value(QStringLiteral("classPath")).toString().contains(QLatin1String("/not/checked.jar")));
        // The list was built again and written back, byte for byte what the first launch had
        // stored.
        QCOMPARE(readFile(cache), built);
    }

    // The logging configuration is checked before every start and fetched
    // again when it is missing or damaged; without it the game does not start.
    void loggingConfigurationIsFetchedWhenNeeded_data()
    {
        QTest::addColumn<QByteArray>("onDisk");   // "-" for none
        QTest::addColumn<bool>("served");
        QTest::addColumn<bool>("starts");
        // The host has no route in this row, so a start that tried to fetch the file anyway would
        // fail.
        QTest::newRow("present") << readFile(fixturePath(QStringLiteral("log-config.xml"))) << false << true;
        QTest::newRow("missing") << QByteArray("-") << true << true;
        // Well-formed XML with the wrong content: finding a file at the path, or even parsing it,
        // would not be enough to notice.
        QTest::newRow("damaged") << QByteArray("<Configuration/>") << true << true;
        QTest::newRow("missing, host down") << QByteArray("-") << false << false;
        QTest::newRow("damaged, host down") << QByteArray("<Configuration/>") << false << false;
    }

    void loggingConfigurationIsFetchedWhenNeeded()
    {
        QFETCH(QByteArray, onDisk);
        QFETCH(bool, served);
        QFETCH(bool, starts);
        const QByteArray config = readFile(fixturePath(QStringLiteral("log-config.xml")));
        // Runs in each row, even those without a route, so that the description has an address on
        // this machine and no request goes to an outside host.
        FixtureServer host(QStringLiteral("127.0.0.1"));
        if (served)
            host.route(QStringLiteral("/log/client-1.12.xml"), FixtureRoute::bytes(config));
        install(QStringLiteral("1.20.1"), QStringLiteral("modern.json"));
        // QJsonObject hands out copies, so the new url has to be put back level by level, from
        // file to client to logging to the description.
        QJsonObject d = QJsonDocument::fromJson(readFile(versionFile(QStringLiteral("1.20.1")))).object();
        QJsonObject logging = d.value(QStringLiteral("logging")).toObject();
        QJsonObject client = logging.value(QStringLiteral("client")).toObject();
        QJsonObject file = client.value(QStringLiteral("file")).toObject();
        file.insert(QStringLiteral("url"), host.url(QStringLiteral("/log/client-1.12.xml")));
        client.insert(QStringLiteral("file"), file);
        logging.insert(QStringLiteral("client"), client);
        d.insert(QStringLiteral("logging"), logging);
        QVERIFY(writeFile(versionFile(QStringLiteral("1.20.1")), QJsonDocument(d).toJson()));
        VersionManager::instance()->clearResolvedCache();
        const QString path = m_gameDir + QStringLiteral("/assets/log_configs/client-1.12.xml");
        // install() has placed a good copy here. It is removed first, and then the row's own
        // content, if any, is written.
        QFile::remove(path);
        if (onDisk != "-")
            QVERIFY(writeFile(path, onDisk));

        QString error;
        const QJsonObject record = launchAndRecord(QStringLiteral("1.20.1"), &error);
        if (!starts) {
            QVERIFY(record.isEmpty());
            // Compared up to the opening bracket, because the reason that follows comes from the
            // failed download and can differ.
            QVERIFY2(error.startsWith(QStringLiteral("无法取得日志配置文件 client-1.12.xml（")), qPrintable(error));
            QVERIFY(!game->isRunning());
            return;
        }
        QVERIFY2(!record.isEmpty(), qPrintable(error));
        QVERIFY(normalised(record).contains(
            QStringLiteral("-Dlog4j.configurationFile=${GAME}/assets/log_configs/client-1.12.xml")));
        QCOMPARE(readFile(path), config);
        // An intact file causes no request at all. A missing or damaged one is fetched exactly
        // once.
        QCOMPARE(host.requests().size(), onDisk == config ? 0 : 1);
    }

    void userArgumentsAndOptions()
    {
        RiviviziConfig& c = RiviviziConfig::instance();
        // The quotes keep "two words" in a single argument, and the extra spaces around and
        // between the items must not produce empty ones.
        c.extraJvmArgs = QStringLiteral(" -Dvr.note=\"two words\"  -Dvr.x=1 ");
        c.extraGameArgs = QStringLiteral("--width 1000 --height 600");
        // A renderer other than "auto" makes the launch touch options.txt. legacyDescription()
        // covers the other side, where no such file appears.
        c.renderer = QStringLiteral("vulkan");
        QVERIFY(writeFile(m_gameDir + QStringLiteral("/options.txt"), "lang:zh_cn\n"));
        install(QStringLiteral("legacy-1.8.9"), QStringLiteral("legacy.json"));
        const QJsonObject record = launchAndRecord(QStringLiteral("legacy-1.8.9"));
        QVERIFY(!record.isEmpty());
        const QStringList argv = normalised(record);
        const int main = argv.indexOf(QStringLiteral("GameStub"));
        // The user's JVM arguments stand directly before the main class, after those of the
        // launcher and the description, and have lost their quotes.
        QCOMPARE(argv.mid(main - 2, 2), (QStringList{"-Dvr.note=two words", "-Dvr.x=1"}));
        QCOMPARE(argv.mid(argv.size() - 4), (QStringList{"--width", "1000", "--height", "600"}));
        // The configuration asks for 854 by 480, but the width in the user's own arguments keeps
        // the launcher from adding a second one.
        QCOMPARE(argv.count(QStringLiteral("--width")), 1);
        QCOMPARE(readFile(m_gameDir + QStringLiteral("/options.txt")), QByteArray("lang:zh_cn\n\nfullscreen:false"));
    }

    void ownRuntimeIsChosenByMajor()
    {
        // A configured Java inside the launcher's runtime folder may be the
        // wrong one for this version: detection picks by major instead.
        const QString own = m_gameDir + QStringLiteral("/runtime/java-21-jre/bin/java");
        // Exists at the place a real runtime would have, but cannot run. A successful launch
        // therefore proves that another Java was taken.
        QVERIFY(writeFile(own, "not a program"));
        RiviviziConfig::instance().javaPath = own;
        install(QStringLiteral("legacy-1.8.9"), QStringLiteral("legacy.json"));
        QSignalSpy log(game, &GameRivivizi::logLine);
        QSignalSpy prepared(game, &GameRivivizi::prepared);
        QString error;
        QVERIFY2(!launchAndRecord(QStringLiteral("legacy-1.8.9"), &error).isEmpty(), qPrintable(error));
        QCOMPARE(prepared.size(), 1);
        const QString chosen = prepared.first().at(0).toString();
        QVERIFY(chosen != own && !chosen.isEmpty());
        QCOMPARE(prepared.first().at(1).toInt(), 8);
        // Looks for one line that starts with the launcher's Java message and ends with the very
        // path the prepared signal gave.
        bool logged = false;
        for (const QList<QVariant>& line : log)
            logged = logged || (line.at(0).toString().startsWith(QStringLiteral("[启动器] 使用 Java "))
                                && line.at(0).toString().endsWith(chosen));
        QVERIFY(logged);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        // The expected texts are beginnings, as several messages go on with a path or a system
        // error that depends on the machine.
        QTest::newRow("not installed") << "nothing-here" << QStringLiteral("版本 nothing-here 未安装或 JSON 损坏");
        // An id that would lead out of the versions folder gets the same answer as a version that
        // is not installed.
        QTest::newRow("unusable id") << "../evil" << QStringLiteral("版本 ../evil 未安装或 JSON 损坏");
        QTest::newRow("no client jar") << "nojar" << QStringLiteral("缺少客户端 jar：");
        QTest::newRow("no main class") << "nomain" << QStringLiteral("版本 JSON 缺少 mainClass");
        QTest::newRow("main class that is a JVM option")
            << "agentmain" << QStringLiteral("版本 agentmain 的 mainClass 不是有效的 Java 类名：-javaagent:");
        // The description lists the library twice; each listing counts.
        QTest::newRow("incomplete library")
            << "badlib" << QStringLiteral("有 2 个运行库文件不完整（例：netty-1.6.jar）。请重新下载该版本，或删除 libraries 目录后重装。");
        QTest::newRow("natives missing") << "nonatives"
                                         << QStringLiteral("缺少运行库（natives），请重新下载该版本。缺失 1 个文件，例如：");
        QTest::newRow("java does not start") << "nojava" << QStringLiteral("Java 进程启动失败：");
    }

    void refusals()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // These two ids are meant to have no installation. The others start from a complete one,
        // and each then breaks a single thing, so the message can be traced to that.
        if (id != QLatin1String("nothing-here") && id != QLatin1String("../evil")) {
            install(id, QStringLiteral("legacy.json"));
            QJsonObject d = QJsonDocument::fromJson(readFile(versionFile(id))).object();
            if (id == QLatin1String("nojar"))
                QFile::remove(m_gameDir + QStringLiteral("/versions/nojar/nojar.jar"));
            if (id == QLatin1String("nomain"))
                d.remove(QStringLiteral("mainClass"));
            if (id == QLatin1String("agentmain"))
                d.insert(QStringLiteral("mainClass"), QStringLiteral("-javaagent:") + m_gameDir + QStringLiteral("/agent.jar"));
            // Five bytes do not match the size listed for the library. Other contents of the same
            // length would not be the case meant here.
            if (id == QLatin1String("badlib"))
                writeFile(m_gameDir + QStringLiteral("/libraries/com/mojang/netty/1.6/netty-1.6.jar"), "short");
            // The unpacked files have to go as well as the archives, since natives left from an
            // earlier launch could still serve.
            if (id == QLatin1String("nonatives")) {
                QDir(m_gameDir + QStringLiteral("/libraries/org/lwjgl/lwjgl/lwjgl-platform")).removeRecursively();
                QDir(m_gameDir + QStringLiteral("/versions/nonatives/natives")).removeRecursively();
            }
            if (id == QLatin1String("nojava")) {
                RiviviziConfig::instance().javaPath = versionFile(id); // exists, cannot run
            }
            QVERIFY(writeFile(versionFile(id), QJsonDocument(d).toJson()));
            // install() has cached the description as it was before the change; a launch has to
            // see the changed one.
            VersionManager::instance()->clearResolvedCache();
        }
        QSignalSpy exited(game, &GameRivivizi::exited);
        QSignalSpy crashed(game, &GameRivivizi::crashed);
        QString error;
        QVERIFY(!game->launch(id, &error));
        QVERIFY2(error.startsWith(expected), qPrintable(error));
        // A refusal has to clear the flag again, or each later launch would be answered with
        // "正在准备启动…".
        QVERIFY(!game->launching);
        // The one row in which a process start is attempted. It reports an exit with -1, possibly
        // after launch() has returned, hence the waiting comparison, and it is neither a crash nor
        // a counted launch. The other rows are refused earlier and send no exit.
        if (tag == QLatin1String("java does not start")) {
            QTRY_COMPARE(exited.size(), 1);
            QCOMPARE(exited.first().at(0).toInt(), -1);
            QCOMPARE(crashed.size(), 0);
            QCOMPARE(RiviviziConfig::instance().launchCount, qint64(0));
        } else {
            QCOMPARE(exited.size(), 0);
        }
    }

    void oneLaunchAtATime()
    {
        install(QStringLiteral("legacy-1.8.9"), QStringLiteral("legacy.json"));
        // Set by hand to act as a launch still being prepared, a state too short to catch from
        // outside.
        game->launching = true;
        QString error;
        QVERIFY(!game->launch(QStringLiteral("legacy-1.8.9"), &error));
        QCOMPARE(error, QStringLiteral("正在准备启动…"));
        QVERIFY(game->launching); // the refusal leaves the running launch's flag alone
        game->launching = false;

        // Has no record entry and keeps the process alive for 3 seconds, long enough for the
        // second launch below to meet a running game.
        const QString slow = QDir::tempPath() + QStringLiteral("/slow.properties");
        QVERIFY(writeFile(slow, "sleepMs=3000\n"));
        qputenv("GAMESTUB_CONTROL", slow.toUtf8());
        QSignalSpy exited(game, &GameRivivizi::exited);
        QVERIFY(game->launch(QStringLiteral("legacy-1.8.9"), &error));
        QVERIFY(!game->launch(QStringLiteral("legacy-1.8.9"), &error));
        QCOMPARE(error, QStringLiteral("游戏已在运行中"));
        // Waits for the end, so that the process does not run on into whatever comes next.
        QVERIFY(exited.wait(20000));
        // Three launches were asked for and one process ran: the two refusals do not count.
        QCOMPARE(RiviviziConfig::instance().launchCount, qint64(1));
        writeControl(); // the recording control again
    }
};

VR_TEST_MAIN(GameLaunchTest)
#include "tst_gamelaunch.moc"
