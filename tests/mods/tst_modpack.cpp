#include "foundation/RiviviziConfig.h"
#include "foundation/TaskCenter.h"
#include "foundation/Util.h"
#include "mods/ModManager.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/ModPlatformStandIn.h"
#include "tests/support/PrivateHosts.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

namespace {

using Stand = ModPlatformStandIn;

// Builds a zip with Python's zipfile from a list of entries: {"name", "data"}
// or {"name", "link"} for a symbolic-link entry.
const char* const kZipMaker =
    "import sys,json,zipfile,base64\n"
    "entries=json.load(open(sys.argv[1]))\n"
    "z=zipfile.ZipFile(sys.argv[2],'w',zipfile.ZIP_DEFLATED)\n"
    "for e in entries:\n"
    "    if 'link' in e:\n"
    "        zi=zipfile.ZipInfo(e['name']); zi.create_system=3; zi.external_attr=(0o120777<<16)\n"
    "        z.writestr(zi,e['link'])\n"
    "    else:\n"
    "        z.writestr(e['name'],base64.b64decode(e['data']))\n"
    "z.close()\n";

// Hidden and system entries are included, the latter so that broken links show up too. Sorting
// makes two listings comparable, as the iterator promises no order.
QStringList treeOf(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

// The marker keeps a missing file apart from an empty one, so a comparison with an empty text
// can't pass by accident.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The first clause of a pack's outcome: installed (with what it needs) or
// how many files failed.
QString headline(const QString& outcome)
{
    // Clauses are separated by the full-width semicolon: "整合包已安装；装好 0 个文件；…" gives "整合包已安装". A
    // text without one comes back whole.
    return outcome.section(QStringLiteral("；"), 0, 0);
}

// Lower-case hex, the form in which the index lists its hashes.
QString sha1(const QByteArray& b)
{
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha1).toHex());
}

// Collects the log lines written while it lives (from any thread).
class LogCapture {
public:
    // Filled under the mutex from whichever thread logs. Read it only after stop(), since reading
    // here takes no lock.
    QStringList lines;
    LogCapture()
    {
        // The handler must be a plain function and can't hold this, so it finds the object through
        // a static pointer. That allows one capture at a time, and the pointer is set before the
        // handler is installed so that the first message isn't lost.
        active() = this;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            QMutexLocker lock(&mutex());
            if (active())
                active()->lines.append(text);
        });
    }
    ~LogCapture() { stop(); }
    void stop()
    {
        // Makes a second call do nothing, as when the destructor follows an explicit stop(). The
        // second condition covers a previous handler that was null: the object is then still the
        // active one and has to be taken out.
        if (!m_previous && active() != this)
            return;
        qInstallMessageHandler(m_previous);
        // The old handler is back by now, but another thread may still be inside the lambda. The
        // lock lets it finish its append; one that comes later finds null and drops its line.
        QMutexLocker lock(&mutex());
        active() = nullptr;
        m_previous = nullptr;
    }

private:
    static LogCapture*& active()
    {
        static LogCapture* current = nullptr;
        return current;
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    QtMessageHandler m_previous = nullptr;
};

} // namespace

class ModpackTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    Stand m_platforms;
    ModManager* m_manager = nullptr;
    // Numbers the published packs, PACK1, PACK2 and so on, so that a pack kept on disk by one test
    // isn't taken for another's.
    int m_packs = 0;
    // Whether this process got a hosts file of its own that setPrivateHosts can rewrite. The case
    // that changes what a name means is skipped without it.
    bool m_privateHosts = false;
    // The reason why there is no private hosts file, shown as the skip message.
    QString m_noPrivateHosts;

    // Passes the entries to the Python script as a JSON file and reads back the zip it wrote.
    // Python is used because it stores names such as "../escaped.txt" and link entries just as
    // given. Both files lie in the root of the test environment and are reused by each call.
    QByteArray makeZip(const QJsonArray& entries)
    {
        const QString entriesFile = m_env.root() + QStringLiteral("/entries.json");
        const QString out = m_env.root() + QStringLiteral("/pack.zip");
        QFile f(entriesFile);
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(entries).toJson());
        f.close();
        // Without this a failed Python run would return the previous pack; now it returns
        // "<missing>".
        QFile::remove(out);
        QProcess python;
        // With -c the first argument after the script is sys.argv[1], so the entries file comes
        // before the output path.
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kZipMaker), entriesFile, out});
        python.waitForFinished(30000);
        return readAll(out);
    }

    static QJsonObject entry(const QString& name, const QByteArray& data)
    {
        // JSON strings hold text only, so the bytes travel as base64 and the script decodes them.
        return QJsonObject{{"name", name}, {"data", QString::fromLatin1(data.toBase64())}};
    }

    // An index file entry served by the CDN under /pack/<name>.
    QJsonObject served(const QString& path, const QByteArray& bytes, bool fail = false)
    {
        // The path is hashed so that names with "../", backslashes or a leading slash still make a
        // plain URL. The same path gives the same number again, which lets a test work out
        // afterwards which address a file would have had.
        const QString urlPath = QStringLiteral("/pack/") + QString::number(qHash(path));
        // With fail set the index entry stays complete and correct; only the host answers 404.
        m_platforms.cdn.route(urlPath, fail ? FixtureRoute::status(404) : FixtureRoute::bytes(bytes));
        // The SHA-1 is the real digest while the SHA-512 is just a word, so an install that
        // checked the latter would fail.
        return QJsonObject{{"path", path},
                           {"hashes", QJsonObject{{"sha1", sha1(bytes)}, {"sha512", "ignored"}}},
                           {"env", QJsonObject{{"client", "required"}, {"server", "unsupported"}}},
                           {"downloads", QJsonArray{m_platforms.cdn.url(urlPath), QStringLiteral("https://unused.example/x")}},
                           {"fileSize", bytes.size()}};
    }

    // Without files or dependencies the keys are still there, just empty. The outcomes case for a
    // pack with no files writes its own index to leave the files key out altogether.
    static QByteArray index(const QJsonArray& files, const QJsonObject& dependencies)
    {
        return QJsonDocument(QJsonObject{{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1.0"},
                                         {"name", "Test pack"}, {"files", files}, {"dependencies", dependencies}})
            .toJson();
    }

    // Publishes the pack as a Modrinth modpack project and installs it; the result of modpackInstalled.
    QPair<bool, QString> installPack(const QByteArray& packBytes, const QString& title, QString* projectId = nullptr,
                                     bool replaceSettings = false)
    {
        const QString id = QStringLiteral("PACK%1").arg(++m_packs);
        Stand::Project p(id, id.toLower(), title, QStringLiteral("modpack"));
        Stand::Version v = Stand::version(id + "-1", {"1.20.1"}, {"fabric"}, id + ".mrpack");
        v.files[0].bytes = packBytes;
        p.versions << v;
        m_platforms.addProject(p);
        if (projectId)
            *projectId = id;
        return installAgain(id, title, replaceSettings);
    }

    QPair<bool, QString> installAgain(const QString& id, const QString& title, bool replaceSettings = false)
    {
        // The spy has to exist before install is called, or an early signal would be missed.
        QSignalSpy done(m_manager, &ModManager::modpackInstalled);
        m_manager->install({id}, title, QStringLiteral("modpack"), ModFilter(), replaceSettings);
        // wait counts only signals that arrive while it runs the event loop. After a minute the
        // result is a failure with a text no real outcome uses, so the comparison in the test
        // reports it.
        if (!done.wait(60000))
            return {false, QStringLiteral("<no answer>")};
        return {done.first().at(0).toBool(), done.first().at(1).toString()};
    }

    // Lists what is left of the folders packs are unpacked into. It should be empty after success
    // and failure alike.
    QStringList unpackFolders() const
    {
        return QDir(QDir::tempPath()).entryList({QStringLiteral("marrow-mrpack-*")}, QDir::AllEntries | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        // Before any worker thread starts: they all see the same hosts file.
        m_privateHosts = enterPrivateHosts(m_env.tempDir(), &m_noPrivateHosts);
        RiviviziConfig::instance().load();
        m_env.pointServices(m_platforms.serviceEntries());
        m_manager = ModManager::instance();
        // unpackFolders looks in the system's temporary folder; if that weren't the private one,
        // leftovers of other programs could fail the tests or real ones be missed.
        QCOMPARE(QDir::tempPath(), m_env.tempDir());
    }

    void init() { m_platforms.reset(); }

    void packInstallsFilesAndOverrides()
    {
        const QByteArray jar = Stand::filler("x.jar", 5000);
        const QByteArray pack = Stand::filler("r.zip", 3000);
        writeExisting(m_env.gameDir() + "/config/a.txt", "old");
        // config/a.txt comes in both layers and already exists as "old". The expected "client"
        // shows that client-overrides are laid over overrides. The dot folder checks that hidden
        // files are copied too.
        const QByteArray zip = makeZip(QJsonArray{
            entry("modrinth.index.json",
                  index(QJsonArray{served("mods/x.jar", jar), served("resourcepacks/r.zip", pack)},
                        QJsonObject{{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.11"}})),
            entry("overrides/config/a.txt", "overrides"),
            entry("client-overrides/config/a.txt", "client"),
            entry("overrides/.hidden/dot.cfg", "dot"),
            entry("overrides/options.txt", "lang:zh_cn"),
        });
        // A failed Python run returns "<missing>"; stopping here names that cause instead of a
        // puzzling install error.
        QVERIFY(zip.startsWith("PK"));
        QSignalSpy changed(m_manager, &ModManager::localModsChanged);
        QString id;
        const QPair<bool, QString> result = installPack(zip, QStringLiteral("Good pack"), &id);
        QCOMPARE(result.first, true);
        QCOMPARE(headline(result.second), QStringLiteral("整合包已安装：需要 Minecraft 1.20.1 + Fabric 0.15.11"));
        QVERIFY(util::verifyFile(m_env.gameDir() + "/mods/x.jar", sha1(jar), jar.size()));
        QVERIFY(util::verifyFile(m_env.gameDir() + "/resourcepacks/r.zip", sha1(pack), pack.size()));
        QCOMPARE(readAll(m_env.gameDir() + "/config/a.txt"), QByteArray("client"));
        QCOMPARE(readAll(m_env.gameDir() + "/.hidden/dot.cfg"), QByteArray("dot"));
        QCOMPARE(readAll(m_env.gameDir() + "/options.txt"), QByteArray("lang:zh_cn"));
        // The pack itself is kept under its project id, which the second install below relies on.
        QVERIFY(QFile::exists(m_env.gameDir() + "/modpacks/" + id + ".mrpack"));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(unpackFolders(), QStringList());
        QCOMPARE(newestTask().state, TaskInfo::Succeeded);

        // Again: the kept pack is unpacked once more, nothing is fetched.
        m_platforms.clearLogs();
        // The second run uses the same id, so the kept .mrpack and the files already in place,
        // whose hashes still match, have to be enough.
        QSignalSpy stages(m_manager, &ModManager::installStage);
        QCOMPARE(installAgain(id, QStringLiteral("Good pack")).first, true);
        // Zero requests covers the pack as well as the two files it lists.
        QCOMPARE(m_platforms.cdn.requestCount(), 0);
        QStringList texts;
        for (const QList<QVariant>& s : stages)
            texts << s.at(0).toString();
        // Unpacking is announced again even though nothing is downloaded, so the progress display
        // doesn't skip a step.
        QVERIFY2(texts.contains(QStringLiteral("正在解包整合包")), qPrintable(texts.join('|')));
        const TaskInfo task = newestTask();
        QCOMPARE(task.title, QStringLiteral("安装 Good pack"));
        QVERIFY(std::any_of(task.steps.begin(), task.steps.end(), [](const TaskStep& s) { return s.name == QStringLiteral("解包整合包"); }));
        QCOMPARE(unpackFolders(), QStringList());
    }

    void outcomes_data()
    {
        // text is the whole first clause when ok is true, but just the beginning of the outcome
        // when it's false.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        // A loader version without a Minecraft version leaves out the whole "需要" part, not just
        // the half that's missing.
        QTest::newRow("only a fabric version") << "fabric only" << true << "整合包已安装";
        QTest::newRow("forge is named too") << "forge" << true << "整合包已安装：需要 Minecraft 1.19.2 + Forge 43.2.0";
        QTest::newRow("no files at all") << "empty" << true << "整合包已安装：需要 Minecraft 1.20.1";
        QTest::newRow("broken zip") << "broken" << false << "整合包解压失败：";
        QTest::newRow("zip slip") << "slip" << false << "整合包解压失败：";
        QTest::newRow("no index") << "no index" << false << "这不是有效的 Modrinth 整合包（缺少 index）";
        // Of two listed files one is served and one answers 404; the single failure is enough to
        // fail the pack.
        QTest::newRow("a failed file") << "failed file" << false << "整合包有 1 个文件下载失败";
    }
    void outcomes()
    {
        QFETCH(QString, kind);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QByteArray zip;
        // Each kind differs in one thing only: what the index requires, a missing files key, bytes
        // that only start like a zip, an entry that climbs out of the folder, no index at all, or
        // a listed file that can't be fetched.
        if (kind == QLatin1String("fabric only"))
            zip = makeZip({entry("modrinth.index.json", index({}, QJsonObject{{"fabric-loader", "0.15.11"}}))});
        else if (kind == QLatin1String("forge"))
            zip = makeZip({entry("modrinth.index.json", index({}, QJsonObject{{"minecraft", "1.19.2"}, {"forge", "43.2.0"}}))});
        else if (kind == QLatin1String("empty"))
            zip = makeZip({entry("modrinth.index.json", QJsonDocument(QJsonObject{{"dependencies", QJsonObject{{"minecraft", "1.20.1"}}}}).toJson())});
        else if (kind == QLatin1String("broken"))
            zip = "PK\x03\x04 this is not really a zip";
        else if (kind == QLatin1String("slip"))
            zip = makeZip({entry("modrinth.index.json", index({}, {})), entry("../escaped.txt", "out")});
        else if (kind == QLatin1String("no index"))
            zip = makeZip({entry("overrides/a.txt", "a")});
        else
            zip = makeZip({entry("modrinth.index.json", index({served("mods/ok.jar", "fine"), served("mods/gone.jar", "gone", true)}, {}))});
        const QStringList before = treeOf(m_env.root());
        const QPair<bool, QString> result = installPack(zip, QStringLiteral("Pack ") + kind);
        QCOMPARE(result.first, ok);
        // Failure texts go on with a reason or a file name, so only their beginning is fixed.
        QVERIFY2(ok ? headline(result.second) == text : result.second.startsWith(text), qPrintable(result.second));
        QCOMPARE(unpackFolders(), QStringList());
        // Unpack folders lie directly in the temporary folder, so "../escaped.txt" would end up
        // here.
        QVERIFY(!QFile::exists(m_env.tempDir() + "/escaped.txt"));
        if (!ok) {
            const TaskInfo task = newestTask();
            QCOMPARE(task.state, TaskInfo::Failed);
            // The task carries the same text as the signal, so both places tell the player the
            // same.
            QCOMPARE(task.message, result.second);
        }
        Q_UNUSED(before);
    }

    void hostileIndexWritesNothingOutside()
    {
        const QByteArray good = Stand::filler("good.jar", 1000);
        // insert replaces the hashes that served filled in, leaving an entry that is fine except
        // for its missing SHA-1.
        QJsonObject noSha = served("mods/nosha.jar", "n");
        noSha.insert("hashes", QJsonObject());
        QJsonObject fileUrl = served("mods/local.jar", "l");
        // A local file address in place of the host's; the entry keeps its correct hash, so
        // nothing but the scheme can be the reason.
        fileUrl.insert("downloads", QJsonArray{QStringLiteral("file:///etc/passwd")});
        // Four of the paths lead out of the game folder or are written in a form that isn't
        // accepted: parent steps at the start or in the middle, an absolute path and a backslash.
        // Together with the entry without a download they are refused without counting as failed
        // downloads, which is why only two failures are named below.
        const QByteArray zip = makeZip(QJsonArray{
            entry("modrinth.index.json",
                  index(QJsonArray{served("mods/good.jar", good), served("../outside.jar", "o"), served("mods/../../outside2.jar", "o"),
                                   served(m_env.root() + "/absolute.jar", "a"), served("mods\\back.jar", "b"), noSha, fileUrl,
                                   QJsonObject{{"path", "mods/nodl.jar"}, {"downloads", QJsonArray()}}},
                        {})),
            QJsonObject{{"name", "overrides/link"}, {"link", m_env.root() + "/target.txt"}},
            entry("overrides/config/ok.txt", "ok"),
        });
        // Taken after makeZip, which leaves entries.json and pack.zip in the root. Taken earlier,
        // the listing could report those two as files the pack wrote.
        const QStringList before = treeOf(m_env.root());
        const QPair<bool, QString> result = installPack(zip, QStringLiteral("Hostile"));
        // No SHA-1, not http(s): neither is fetched, both are named with why.
        QCOMPARE(result.first, false);
        QCOMPARE(headline(result.second),
                 QStringLiteral("整合包有 2 个文件下载失败：mods/nosha.jar（缺少 SHA-1）、mods/local.jar（地址不是 http(s)）"));
        // The good file and the override still arrive; bad neighbours don't stop the rest of the
        // pack.
        QVERIFY(util::verifyFile(m_env.gameDir() + "/mods/good.jar", sha1(good), good.size()));
        QCOMPARE(readAll(m_env.gameDir() + "/config/ok.txt"), QByteArray("ok"));
        // The link entry arrives as a plain file at most, never as a link.
        QVERIFY(!QFileInfo(m_env.gameDir() + "/link").isSymLink());
        const QString game = QDir(m_env.gameDir()).canonicalPath();
        // Each path that is new since the snapshot must lie below the game folder. Both its
        // canonical and its given form are accepted, as the folder may be reached through a link.
        for (const QString& path : treeOf(m_env.root())) {
            if (before.contains(path))
                continue;
            QVERIFY2(path.startsWith(game + QLatin1Char('/')) || path.startsWith(m_env.gameDir() + QLatin1Char('/')), qPrintable(path));
        }
        for (const char* name : {"nosha.jar", "local.jar", "back.jar", "nodl.jar"})
            QVERIFY(!QFile::exists(m_env.gameDir() + "/mods/" + name));
    }

    // A pack whose overrides and listed files name the launcher's own folders
    // (a version description that adds a Java agent the pack put into mods,
    // libraries, assets, runtime, natives, the icon cache) writes none of
    // them; each is skipped with a log line and counted in the summary,
    // while the files a pack may carry arrive.
    void packNeverWritesLauncherFolders()
    {
        const QString description = m_env.gameDir() + "/versions/1.20.1/1.20.1.json";
        writeExisting(description, "{\"id\":\"1.20.1\"}");
        const QByteArray agent = Stand::filler("agent.jar", 2000);
        // The same replacement for the version description is offered twice, once as a listed file
        // and once as an override, so both ways into the game folder are tested.
        const QByteArray hijack =
            "{\"id\":\"1.20.1\",\"arguments\":{\"jvm\":[\"-javaagent:mods/agent.jar\"]}}";
        const QByteArray zip = makeZip(QJsonArray{
            entry("modrinth.index.json",
                  index(QJsonArray{served("mods/agent.jar", agent), served("versions/1.20.1/1.20.1.json", hijack),
                                   served("libraries/org/x/x.jar", "lib"), served("Assets/indexes/5.json", "{}")},
                        QJsonObject{{"minecraft", "1.20.1"}})),
            entry("overrides/versions/1.20.1/1.20.1.json", hijack),
            entry("overrides/config/pack.cfg", "cfg"),
            entry("client-overrides/runtime/java-runtime-gamma/bin/java", "#!/bin/sh"),
            entry("overrides/natives/liblwjgl.so", "so"),
            entry("overrides/cache/icons/x.png", "png"),
            entry("overrides/options.txt", "lang:zh_cn"),
        });
        LogCapture log;
        const QPair<bool, QString> result = installPack(zip, QStringLiteral("Agent pack"));
        // Other threads may log until here; after this log.lines no longer changes and can be
        // read.
        log.stop();
        QCOMPARE(result.first, true);
        QCOMPARE(headline(result.second), QStringLiteral("整合包已安装：需要 Minecraft 1.20.1"));
        // Seven entries: three listed files and the four override folders versions, runtime,
        // natives and cache. They are skipped without failing the pack.
        QVERIFY2(result.second.contains(QStringLiteral("；7 个条目未通过整合包检查，已跳过：")), qPrintable(result.second));
        QCOMPARE(readAll(description), QByteArray("{\"id\":\"1.20.1\"}"));
        QVERIFY(util::verifyFile(m_env.gameDir() + "/mods/agent.jar", sha1(agent), agent.size()));
        QCOMPARE(readAll(m_env.gameDir() + "/config/pack.cfg"), QByteArray("cfg"));
        QCOMPARE(readAll(m_env.gameDir() + "/options.txt"), QByteArray("lang:zh_cn"));
        // assets is checked in both spellings, because on a case-sensitive file system "Assets"
        // would be a second folder.
        for (const char* folder : {"libraries", "assets", "Assets", "runtime", "natives", "cache"})
            QVERIFY2(!QFileInfo::exists(m_env.gameDir() + "/" + folder), folder);
        // Listed files are reported by their full path, overrides only by the top folder they
        // name, so many files in one folder make one line.
        for (const char* named : {"versions/1.20.1/1.20.1.json", "libraries/org/x/x.jar", "Assets/indexes/5.json",
                                  "versions", "runtime", "natives", "cache"}) {
            QVERIFY2(log.lines.contains(QStringLiteral("[模组] 整合包不能写入启动器管理的位置，已跳过 %1").arg(QLatin1String(named))),
                     qPrintable(named + QStringLiteral(" / ") + log.lines.join(" | ")));
            QVERIFY2(result.second.contains(QStringLiteral("%1（启动器管理的位置）").arg(QLatin1String(named))),
                     qPrintable(result.second));
        }
        // A refused file mustn't be requested either. The address it would have had is worked out
        // again from its path, as in served.
        for (const FixtureRequest& r : m_platforms.cdn.requests()) {
            for (const char* refused : {"versions/1.20.1/1.20.1.json", "libraries/org/x/x.jar", "Assets/indexes/5.json"})
                QVERIFY2(r.path != QStringLiteral("/pack/") + QString::number(qHash(QString::fromLatin1(refused))), refused);
        }
    }

    // Pack files are fetched over https from public hosts only: plain http
    // to a loopback server that is not a configured place, and https to
    // one, are refused before any request, each with a log line; the
    // configured stand-in still serves.
    void packFilesComeOnlyFromPublicHttps()
    {
        FixtureServer plain(QStringLiteral("127.0.0.91"));
        FixtureServer secure(QStringLiteral("127.0.0.92"), FixtureServer::Scheme::Https);
        // Both servers answer each path, so a request that got through would succeed and put a
        // file in mods.
        plain.routePrefix("/", FixtureRoute::bytes("evil"));
        secure.routePrefix("/", FixtureRoute::bytes("evil"));
        // Hash and size match the served bytes "evil" (four of them), so nothing but the address
        // can cause the refusal.
        const auto from = [](const QString& path, const QString& url) {
            return QJsonObject{{"path", path}, {"hashes", QJsonObject{{"sha1", sha1("evil")}}},
                               {"downloads", QJsonArray{url}}, {"fileSize", 4}};
        };
        const QByteArray good = Stand::filler("good.jar", 1000);
        const QByteArray zip = makeZip(QJsonArray{entry(
            "modrinth.index.json",
            index(QJsonArray{served("mods/good.jar", good),
                             from("mods/plain.jar", plain.url("/admin/delete?all=1")),
                             from("mods/secure.jar", secure.url("/internal/a.jar"))},
                  {}))});
        LogCapture log;
        const QPair<bool, QString> result = installPack(zip, QStringLiteral("Reaching pack"));
        log.stop();
        QCOMPARE(result.first, false);
        // The two reasons differ: plain http is refused for its scheme, while the https address
        // passes that test and is refused for its host.
        QCOMPARE(headline(result.second), QStringLiteral("整合包有 2 个文件下载失败：mods/plain.jar（地址不是 https）、"
                                                         "mods/secure.jar（地址 127.0.0.92 属于本机或内网）"));
        // Counts connections and not requests, so even an attempt that broke off during the TLS
        // handshake would show.
        QCOMPARE(plain.connectionCount(), 0);
        QCOMPARE(secure.connectionCount(), 0);
        QVERIFY(util::verifyFile(m_env.gameDir() + "/mods/good.jar", sha1(good), good.size()));
        QVERIFY(!QFile::exists(m_env.gameDir() + "/mods/plain.jar"));
        QVERIFY(!QFile::exists(m_env.gameDir() + "/mods/secure.jar"));
        QVERIFY2(log.lines.contains(QStringLiteral("[模组] 整合包文件地址被拒绝（地址不是 https），已跳过 mods/plain.jar")),
                 qPrintable(log.lines.join(" | ")));
        QVERIFY2(log.lines.contains(QStringLiteral("[模组] 整合包文件地址被拒绝（地址 127.0.0.92 属于本机或内网），已跳过 mods/secure.jar")),
                 qPrintable(log.lines.join(" | ")));
    }

    void packFilesStayOutOfThisMachine_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("local AI server's origin") << "ai origin";
        QTest::newRow("stand-in redirects to 127.0.0.2") << "redirect";
        QTest::newRow("name looked up again") << "rebinding";
    }

    // A listed file that leads into this machine is never fetched: the
    // local AI server's origin (a place of the services table, but no file
    // host) is refused before any request; a redirect from the platform's
    // file host, and a name that was public when the pack was checked and
    // is this machine when the file is fetched, are refused as the
    // download connects. The server there sees nothing, nothing is
    // installed, and the log gives the reason.
    void packFilesStayOutOfThisMachine()
    {
        QFETCH(QString, way);
        // Only the row that changes the meaning of a name needs the private hosts file; the other
        // two run without it.
        if (way == QLatin1String("rebinding") && !m_privateHosts)
            QSKIP(qPrintable(m_noPrivateHosts));
        const bool ai = way == QLatin1String("ai origin");
        FixtureServer inside(way == QLatin1String("redirect") ? QStringLiteral("127.0.0.2") : QStringLiteral("127.0.0.1"),
                             ai ? FixtureServer::Scheme::Http : FixtureServer::Scheme::Https);
        QVERIFY(inside.isListening());
        inside.routePrefix("/", FixtureRoute::bytes("evil"));
        QJsonObject entries = m_platforms.serviceEntries();
        // Adds the server to the services table like a configured place. The refusal expected
        // below shows that being listed there isn't enough to serve pack files.
        if (ai)
            entries.insert("aiOllama", inside.origin());
        m_env.pointServices(entries, TestCa::caFile());
        QString url;
        if (ai) {
            url = inside.url("/api/delete?name=x");
        } else if (way == QLatin1String("redirect")) {
            // The index names the allowed file host, so the first check passes; the local address
            // appears only in the 302 answer.
            m_platforms.cdn.route("/pack/inside", FixtureRoute::redirect(302, inside.url("/internal/a.jar")));
            url = m_platforms.cdn.url("/pack/inside");
        } else {
            url = QStringLiteral("https://localhost:%1/internal/a.jar").arg(inside.port());
            // While the pack is checked, localhost stands for a public address, so the name passes
            // that check.
            QVERIFY(setPrivateHosts("93.184.216.34 localhost\n"));
        }
        // The pack was checked; now the download looks the name up again.
        QMetaObject::Connection flip = connect(m_manager, &ModManager::installStage, this, [](const QString& stage) {
            // This stage text marks the step from checking to downloading. From then on the same
            // name means this machine, and only a check made at the moment of connecting can
            // notice.
            if (stage.startsWith(QStringLiteral("正在安装整合包")))
                setPrivateHosts("127.0.0.1 localhost\n");
        });
        const QByteArray good = Stand::filler("good.jar", 1000);
        const QByteArray zip = makeZip(QJsonArray{entry(
            "modrinth.index.json",
            index(QJsonArray{served("mods/good.jar", good),
                             QJsonObject{{"path", "mods/inside.jar"}, {"hashes", QJsonObject{{"sha1", sha1("evil")}}},
                                         {"downloads", QJsonArray{url}}, {"fileSize", 4}}},
                  {}))});
        LogCapture log;
        const QPair<bool, QString> result = installPack(zip, QStringLiteral("Inside pack"));
        log.stop();
        // The connection belongs to the test object, which lives on; left in place, it would
        // rewrite the hosts file during later installs.
        disconnect(flip);
        // Hosts and services are put back before the first check, since a failing QCOMPARE leaves
        // the function at once and later tests would run with the changed settings.
        if (m_privateHosts)
            setPrivateHosts("127.0.0.1 localhost\n");
        m_env.pointServices(m_platforms.serviceEntries());
        QCOMPARE(result.first, false);
        // Only the beginning is compared, because the reason in brackets isn't the same for each
        // row.
        QVERIFY2(headline(result.second).startsWith(QStringLiteral("整合包有 1 个文件下载失败：mods/inside.jar")),
                 qPrintable(result.second));
        // For the redirect and the changed name this shows that the address is refused before a
        // connection to it is made, not after the first bytes.
        QCOMPARE(inside.connectionCount(), 0);
        QVERIFY(util::verifyFile(m_env.gameDir() + "/mods/good.jar", sha1(good), good.size()));
        QVERIFY(!QFile::exists(m_env.gameDir() + "/mods/inside.jar"));
        const QString dest = m_env.gameDir() + "/mods/inside.jar";
        // The AI origin is refused while the pack is checked, with a different message from the
        // two that are stopped at download time. There localhost may also resolve to ::1, so
        // either address is accepted in the log.
        const QStringList reasons =
            ai ? QStringList{QStringLiteral("[模组] 整合包文件地址被拒绝（地址不是 https），已跳过 mods/inside.jar")}
               : QStringList{QStringLiteral("[模组] 下载失败 %1: 下载已拒绝：服务器地址 %2:%3 属于本机或内网")
                                 .arg(dest, inside.address()).arg(inside.port()),
                             QStringLiteral("[模组] 下载失败 %1: 下载已拒绝：服务器地址 [::1]:%2 属于本机或内网")
                                 .arg(dest).arg(inside.port())};
        QVERIFY2(std::any_of(reasons.begin(), reasons.end(), [&log](const QString& r) { return log.lines.contains(r); }),
                 qPrintable(log.lines.join(" | ")));
    }

    void overridesKeepABackup_data()
    {
        QTest::addColumn<bool>("agreed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("folder");   // the pack's name as one path segment
        // The colon and the slash each become an underscore, so "Keep: my/pack" names one folder
        // and not a folder inside another.
        QTest::newRow("the player's settings stay") << false << "Keep: my/pack" << "Keep_ my_pack";
        QTest::newRow("settings replaced when agreed") << true << "Swap pack" << "Swap pack";
    }

    // Before a pack's overrides are laid over the game folder, every file
    // they replace with other content is copied to one backup folder under
    // its relative path (a link as a link); the game's options and server
    // list are replaced only when the player agreed; identical and new
    // files need no backup. The outcome names what was replaced, where the
    // old content is and what was kept.
    void overridesKeepABackup()
    {
        QFETCH(bool, agreed);
        QFETCH(QString, title);
        QFETCH(QString, folder);
        const QString game = m_env.gameDir();
        // The key binding line is in the player's file but not in the pack's, so a merge of the
        // two would be told apart from a replacement.
        const QByteArray options = "fov:0.75\nkey_key.jump:key.keyboard.space\nlang:en_us\n";
        writeExisting(game + "/options.txt", options);
        writeExisting(game + "/servers.txt", "my server");
        writeExisting(game + "/config/differ.cfg", "player cfg");
        writeExisting(game + "/config/both.cfg", "player both");
        writeExisting(game + "/config/same.cfg", "same");
        // The row before installed this file; without the removal the second row would find it in
        // place and it wouldn't be new.
        QFile::remove(game + "/config/new.cfg");
        // A link the player made to a file kept elsewhere.
        const QString shared = m_env.root() + "/shared.cfg";
        writeExisting(shared, "shared");
        // The earlier row leaves a plain file here, and QFile::link doesn't overwrite an existing
        // name.
        QFile::remove(game + "/config/linked.cfg");
        QVERIFY(QFile::link(shared, game + "/config/linked.cfg"));
        // both.cfg is replaced by two layers in a row. Its backup must hold the player's text and
        // not the first layer's, so a second backup mustn't overwrite the first.
        const QByteArray zip = makeZip(QJsonArray{
            entry("modrinth.index.json", index({}, QJsonObject{{"minecraft", "1.20.1"}})),
            entry("overrides/options.txt", "fov:1.0\nlang:zh_cn\n"),
            entry("overrides/servers.txt", "pack server"),
            entry("overrides/config/differ.cfg", "pack cfg"),
            entry("overrides/config/both.cfg", "overrides both"),
            entry("client-overrides/config/both.cfg", "client both"),
            entry("overrides/config/same.cfg", "same"),
            entry("overrides/config/new.cfg", "new"),
            entry("overrides/config/linked.cfg", "pack linked"),
        });
        const QDir backups(game + "/backups");
        // The game folder outlives each row, so backups of earlier installs may already be there;
        // the new one is found by comparing the lists.
        const QStringList before = backups.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        const QPair<bool, QString> result = installPack(zip, title, nullptr, agreed);
        QCOMPARE(result.first, true);

        QCOMPARE(readAll(game + "/config/differ.cfg"), QByteArray("pack cfg"));
        QCOMPARE(readAll(game + "/config/both.cfg"), QByteArray("client both"));
        QCOMPARE(readAll(game + "/config/same.cfg"), QByteArray("same"));
        QCOMPARE(readAll(game + "/config/new.cfg"), QByteArray("new"));
        QVERIFY(!QFileInfo(game + "/config/linked.cfg").isSymLink());
        QCOMPARE(readAll(game + "/config/linked.cfg"), QByteArray("pack linked"));
        // The file behind the link is unchanged: the link was replaced by a file and not written
        // through.
        QCOMPARE(readAll(shared), QByteArray("shared"));

        QStringList made = backups.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& old : before)
            made.removeOne(old);
        QCOMPARE(made.size(), 1);
        // The name is the title as one path segment, then eight digits and six digits. The title
        // is escaped so that none of its characters acts as a pattern.
        QVERIFY2(QRegularExpression(QStringLiteral("^%1-\\d{8}-\\d{6}$").arg(QRegularExpression::escape(folder)))
                     .match(made.first()).hasMatch(),
                 qPrintable(made.first()));
        const QString backup = backups.filePath(made.first());
        QCOMPARE(readAll(backup + "/config/differ.cfg"), QByteArray("player cfg"));
        QCOMPARE(readAll(backup + "/config/both.cfg"), QByteArray("player both"));
        // The link is kept as a link to the same target, so putting it back restores the player's
        // arrangement and not a copy of the content.
        QVERIFY(QFileInfo(backup + "/config/linked.cfg").isSymLink());
        QCOMPARE(QFileInfo(backup + "/config/linked.cfg").symLinkTarget(), shared);
        // An identical file and a new one lose nothing, so neither gets a backup.
        QVERIFY(!QFileInfo::exists(backup + "/config/same.cfg"));
        QVERIFY(!QFileInfo::exists(backup + "/config/new.cfg"));

        // The folder is shown with the separators of the platform, so the expected text has to be
        // converted the same way.
        const QString where = QStringLiteral("，原文件已备份到 ") + QDir::toNativeSeparators(backup);
        if (agreed) {
            // The pack's two lines are all that's left, so the file is replaced as a whole and the
            // player's key binding is found only in the backup.
            QCOMPARE(readAll(game + "/options.txt"), QByteArray("fov:1.0\nlang:zh_cn\n"));
            QCOMPARE(readAll(game + "/servers.txt"), QByteArray("pack server"));
            QCOMPARE(readAll(backup + "/options.txt"), options);
            QCOMPARE(readAll(backup + "/servers.txt"), QByteArray("my server"));
            // The three config files plus options.txt and servers.txt make five, sorted by path.
            // Nothing was kept back, so the text ends with the backup folder.
            QVERIFY2(result.second.endsWith(QStringLiteral("；替换了 5 个原有文件：config/both.cfg、config/differ.cfg、"
                                                           "config/linked.cfg、options.txt、servers.txt")
                                            + where),
                     qPrintable(result.second));
        } else {
            QCOMPARE(readAll(game + "/options.txt"), options);
            QCOMPARE(readAll(game + "/servers.txt"), QByteArray("my server"));
            QVERIFY(!QFileInfo::exists(backup + "/options.txt"));
            QVERIFY(!QFileInfo::exists(backup + "/servers.txt"));
            // Without consent only the three config files count as replaced. The two the player
            // keeps are named in a clause of their own and aren't in the backup, as they never
            // changed.
            QVERIFY2(result.second.endsWith(QStringLiteral("；替换了 3 个原有文件：config/both.cfg、config/differ.cfg、config/linked.cfg")
                                            + where + QStringLiteral("；保留了你的 options.txt、servers.txt，未用整合包的替换")),
                     qPrintable(result.second));
        }
        QCOMPARE(newestTask().state, TaskInfo::Succeeded);
        QCOMPARE(newestTask().message, result.second);
    }

    // Where no backup can be made (the backups folder is a link that would
    // carry the player's files elsewhere) a differing file stays as it was,
    // and the outcome says so; a new file still arrives.
    void noBackupNoReplacement()
    {
        const QString game = m_env.gameDir();
        const QString elsewhere = m_env.root() + "/elsewhere";
        QVERIFY(QDir().mkpath(elsewhere));
        // An earlier test may have left a real backups folder. It is moved aside, because a link
        // can't be made under a name that is taken.
        const bool hadBackups = QFileInfo::exists(game + "/backups");
        if (hadBackups)
            QVERIFY(QDir().rename(game + "/backups", game + "/backups-kept"));
        QVERIFY(QFile::link(elsewhere, game + "/backups"));
        writeExisting(game + "/config/guarded.cfg", "player guarded");
        const QByteArray zip = makeZip(QJsonArray{entry("modrinth.index.json", index({}, {})),
                                                  entry("overrides/config/guarded.cfg", "pack guarded"),
                                                  entry("overrides/config/arrives.cfg", "arrives")});
        const QPair<bool, QString> result = installPack(zip, QStringLiteral("Linked backups"));
        // Removes the link and not the folder it leads to. This and the rename back come before
        // the checks, so that a failure here doesn't leave later tests with a linked backups
        // folder.
        QVERIFY(QFile::remove(game + "/backups"));
        if (hadBackups)
            QVERIFY(QDir().rename(game + "/backups-kept", game + "/backups"));
        // Holding back a file that can't be backed up doesn't make the install a failure; the
        // outcome mentions it instead.
        QCOMPARE(result.first, true);
        QCOMPARE(readAll(game + "/config/guarded.cfg"), QByteArray("player guarded"));
        QCOMPARE(readAll(game + "/config/arrives.cfg"), QByteArray("arrives"));
        // Nothing may have been copied through the link, not even a hidden or partly written file.
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QVERIFY2(result.second.endsWith(QStringLiteral("；1 个原有文件无法备份，未替换：config/guarded.cfg")), qPrintable(result.second));
    }

    // A pack with a file its host does not have and entries the pack
    // checks refuse ends failed, and its task keeps the whole outcome: the
    // failed and unfetched files by name, what the pack needs, how many
    // files came and each refused entry with its reason.
    void failedPackKeepsTheWholeOutcome()
    {
        const QByteArray fine = Stand::filler("fine.jar", 800);
        // The served entry is otherwise complete, so the missing SHA-1 is its only fault.
        QJsonObject noSha = served("mods/nosha.jar", "n");
        noSha.insert("hashes", QJsonObject());
        const QByteArray zip = makeZip(QJsonArray{
            entry("modrinth.index.json",
                  index(QJsonArray{served("mods/fine.jar", fine), served("mods/gone.jar", "gone", true), noSha,
                                   served("../up.jar", "u"), served("versions/x/x.json", "{}"),
                                   QJsonObject{{"path", "mods/nodl.jar"}, {"downloads", QJsonArray()}}, QJsonObject()},
                        QJsonObject{{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.11"}})),
            entry("overrides/config/fresh.cfg", "fresh"),
        });
        const QPair<bool, QString> result = installPack(zip, QStringLiteral("Broken pack"));
        // Seven index entries: one arrives, two fail to download and four are refused. The empty
        // object has no path to show, so it is named by its place counted from one. The two files
        // installed are fine.jar and config/fresh.cfg: overrides are laid down even when a
        // download fails.
        const QString expected = QStringLiteral(
            "整合包有 2 个文件下载失败：mods/gone.jar、mods/nosha.jar（缺少 SHA-1）；需要 Minecraft 1.20.1 + Fabric 0.15.11；"
            "游戏版本和加载器不会自动安装，请在「版本」页安装；装好 2 个文件；"
            "4 个条目未通过整合包检查，已跳过：../up.jar（路径越出游戏文件夹）、versions/x/x.json（启动器管理的位置）、"
            "mods/nodl.jar（没有下载地址）、第 7 个条目（没有路径）");
        QCOMPARE(result, qMakePair(false, expected));
        const TaskInfo task = newestTask();
        QCOMPARE(task.state, TaskInfo::Failed);
        // The task must hold the full text, uncut, as it's the place where the player can still
        // read it later.
        QCOMPARE(task.message, expected);
        QVERIFY(util::verifyFile(m_env.gameDir() + "/mods/fine.jar", sha1(fine), fine.size()));
        QCOMPARE(readAll(m_env.gameDir() + "/config/fresh.cfg"), QByteArray("fresh"));
    }

    // Many refused entries: the outcome names the first ten, each cut to a
    // readable length, and says how many there were.
    void longRefusalListIsCut()
    {
        QJsonArray files;
        for (int i = 0; i < 12; ++i)
            files.append(QJsonObject{{"path", QStringLiteral("mods/none%1.jar").arg(i)}, {"downloads", QJsonArray()}});
        // Takes the place of the first entry and isn't added, so the total stays 12.
        const QString huge = QStringLiteral("mods/") + QString(5000, QLatin1Char('y'));
        files.replace(0, QJsonObject{{"path", huge}, {"downloads", QJsonArray()}});
        const QPair<bool, QString> result = installPack(makeZip(QJsonArray{entry("modrinth.index.json", index(files, {}))}),
                                                        QStringLiteral("Many refusals"));
        QCOMPARE(result.first, true);
        // A long path keeps its first 120 characters and gets an ellipsis; the reason follows
        // uncut.
        QStringList shown{huge.left(120) + QChar(0x2026) + QStringLiteral("（没有下载地址）")};
        // i runs from 1 to 9, which with the long path makes ten names. The entries 10 and 11
        // appear only in the total.
        for (int i = 1; i < 10; ++i)
            shown << QStringLiteral("mods/none%1.jar（没有下载地址）").arg(i);
        // Refusals alone don't fail a pack. The index requires nothing, so there is no "需要" part,
        // and the total of 12 stands both before the list and after it.
        QCOMPARE(result.second, QStringLiteral("整合包已安装；装好 0 个文件；12 个条目未通过整合包检查，已跳过：")
                                    + shown.join(QStringLiteral("、")) + QStringLiteral(" 等 12 个"));
    }

    // A pack whose second directory record points at the first entry's bytes
    // (so one stream would be written twice) is refused as a whole, naming
    // the archive, before anything reaches the game folder.
    void overlappingPackIsRefused()
    {
        QByteArray zip = makeZip(QJsonArray{entry("modrinth.index.json", index({}, {})),
                                            entry("overrides/config/x.txt", QByteArray(100000, 'x'))});
        // Every directory record after the first points at the first entry.
        const int firstRecord = zip.indexOf(QByteArray("PK\x01\x02", 4));
        // Offset 42 of a directory record holds the position of the entry's local header, four
        // bytes long. The bytes are copied as they are, so their order needs no thought.
        const QByteArray offsetOfFirst = zip.mid(firstRecord + 42, 4);
        // The search starts behind the first signature, or it would find the same record again.
        const int second = zip.indexOf(QByteArray("PK\x01\x02", 4), firstRecord + 4);
        QVERIFY(second > 0);
        // Both records now lead to the local header of the index. The record of x.txt keeps its
        // own name and sizes, so only the shared position is wrong.
        zip.replace(second + 42, 4, offsetOfFirst);
        const QStringList before = treeOf(m_env.gameDir());
        QString id;
        const QPair<bool, QString> result = installPack(zip, QStringLiteral("Overlap"), &id);
        QCOMPARE(result.first, false);
        QVERIFY2(result.second.startsWith(QStringLiteral("整合包解压失败：压缩包「")), qPrintable(result.second));
        // The archive is named by the file it's kept as, which is the project id with the ending
        // .mrpack.
        QVERIFY2(result.second.contains(id + QStringLiteral(".mrpack」")), qPrintable(result.second));
        QVERIFY(!QFile::exists(m_env.gameDir() + "/config/x.txt"));
        QCOMPARE(unpackFolders(), QStringList());
    }

private:
    // Takes the task with the highest id as the newest; with no tasks it returns a default
    // TaskInfo. Call it after the install has answered, so that the state and message read are the
    // final ones.
    static TaskInfo newestTask()
    {
        TaskInfo newest;
        for (const TaskInfo& t : TaskCenter::instance().tasks()) {
            if (t.id > newest.id)
                newest = t;
        }
        return newest;
    }

    // Creates missing parent folders and replaces whatever the file held. An existing link would
    // be followed, so a test that wants a link removes the old name first.
    static void writeExisting(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
};

VR_TEST_MAIN(ModpackTest)
#include "tst_modpack.moc"
