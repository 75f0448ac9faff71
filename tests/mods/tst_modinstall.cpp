#include "foundation/RiviviziConfig.h"
#include "foundation/TaskCenter.h"
#include "foundation/Util.h"
#include "mods/ModManager.h"
#include "net/DownloadQueue.h"
#include "tests/mods/ModRequests.h"
#include "tests/support/ModPlatformStandIn.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

namespace {

using Stand = ModPlatformStandIn;

ModFilter filter(const QString& gameVersion, const QString& loader, const QString& source = QString())
{
    ModFilter f;
    f.gameVersion = gameVersion;
    f.loader = loader;
    f.source = source;
    return f;
}

// A project with one Fabric 1.20.1 version whose jar is "<id>.jar" and
// whose required dependencies are the given projects.
Stand::Project project(const QString& id, const QStringList& needs = {}, const QString& type = QStringLiteral("mod"),
                       const QString& extension = QStringLiteral(".jar"))
{
    // The slug is the id in lower case and the title is "Project " plus the id. Cases that install
    // by slug or wait for a title depend on both.
    Stand::Project p{id, id.toLower(), QStringLiteral("Project ") + id, type};
    Stand::Version v = Stand::version(id + QStringLiteral("-v1"), {"1.20.1"}, {"fabric"}, id + extension, 4096);
    for (const QString& need : needs)
        v.dependencies.append(Stand::Dependency{need, QString()});
    // Each project built here also names an optional dependency that no case registers. A walk
    // that followed optional entries would therefore leave a request for OPTIONAL in the log.
    v.dependencies.append(Stand::Dependency{QStringLiteral("OPTIONAL"), QString(), QStringLiteral("optional")});
    p.versions << v;
    return p;
}

// Returns a copy of the first task with this title, so call it again to see a later state. Without
// a match the result is a default TaskInfo, which then fails the caller's comparisons.
TaskInfo taskTitled(const QString& title)
{
    for (const TaskInfo& t : TaskCenter::instance().tasks()) {
        if (t.title == title)
            return t;
    }
    return TaskInfo();
}

QStringList stepNames(const TaskInfo& task)
{
    QStringList out;
    for (const TaskStep& s : task.steps)
        out << s.name;
    return out;
}

// Counts exact path matches. Zero proves that a project was never looked up, which is stronger
// than finding its file absent from the disk.
int requestsFor(const FixtureServer& server, const QString& path)
{
    int n = 0;
    for (const FixtureRequest& r : server.requests())
        n += r.path == path ? 1 : 0;
    return n;
}

} // namespace

class ModInstallTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    Stand m_platforms;
    // The shared instance, obtained in initTestCase() and not deleted here.
    ModManager* m_manager = nullptr;

    // Waits for the install of title to end; its (ok, failed).
    QPair<int, int> waitInstalled(QSignalSpy& finished, const QString& title)
    {
        // Returns at once if the signal was already recorded. Failures come back as impossible
        // counts because QVERIFY cannot be used in a function that returns a value: -1 means
        // nothing arrived within 60 seconds, -2 that the signal belonged to another title or
        // token.
        if (!QTest::qWaitFor([&] { return !finished.isEmpty(); }, 60000))
            return {-1, -1};
        // Taking the entry out empties the spy, so the same spy can wait for a second install in
        // one case.
        const QList<QVariant> args = finished.takeFirst();
        if (args.at(2).toString() != title || args.at(3).toInt() != ModManager::installToken(title))
            return {-2, -2};
        return {args.at(0).toInt(), args.at(1).toInt()};
    }

    QString modPath(const QString& name) const { return m_env.gameDir() + QStringLiteral("/mods/") + name; }

    bool installedIntact(const Stand::Project& p, const QString& folder = QStringLiteral("/mods/")) const
    {
        const Stand::File& f = p.versions.first().files.first();
        return util::verifyFile(m_env.gameDir() + folder + f.name, f.sha1(), f.bytes.size());
    }

private slots:
    void initTestCase()
    {
        m_env.pointServices(m_platforms.serviceEntries());
        RiviviziConfig::instance().load();
        m_manager = ModManager::instance();
    }

    // Qt Test calls this before every test function and every data row, so rows do not see each
    // other's files or routes.
    void init()
    {
        m_platforms.reset();
        // Files left over from an earlier case would count as already present and turn an expected
        // 1 into 0.
        for (const char* folder : {"mods", "shaderpacks", "resourcepacks", "datapacks", "modpacks"})
            QDir(m_env.gameDir() + QLatin1Char('/') + QLatin1String(folder)).removeRecursively();
        // Undoes the change made by runningQueueGetsTheQuarter(), which writes to the shared
        // configuration.
        RiviviziConfig::instance().threads = 64;
    }

    void chainStopsAtDepthFive()
    {
        const QStringList chain{"A", "B", "C", "D", "E", "F"};
        // Each project needs the next one, and the last gets an empty list. A is depth 1 and E is
        // depth 5, so F would be depth 6.
        for (int i = 0; i < chain.size(); ++i)
            m_platforms.addProject(project(chain[i], i + 1 < chain.size() ? QStringList{chain[i + 1]} : QStringList{}));
        QSignalSpy finished(m_manager, &ModManager::installFinished);
        m_manager->install({"A"}, QStringLiteral("chain"), QStringLiteral("mod"), filter("1.20.1", "fabric"));
        // Hitting the depth limit is not a failure: five files are installed and the failed count
        // stays at 0.
        QCOMPARE(waitInstalled(finished, "chain"), qMakePair(5, 0));
        for (const QString& id : chain.mid(0, 5))
            QVERIFY2(QFile::exists(modPath(id + ".jar")), qPrintable(id));
        QVERIFY(!QFile::exists(modPath("F.jar")));
        // The walk stops before asking for F at all, rather than resolving it and then dropping
        // its file.
        QCOMPARE(requestsFor(m_platforms.modrinth, "/v2/project/F/version"), 0);
        QCOMPARE(requestsFor(m_platforms.modrinth, "/v2/project/OPTIONAL/version"), 0);
        for (const FixtureRequest& r : m_platforms.modrinth.requests())
            QVERIFY(modrequests::plainPlatformRequest(r));
        for (const FixtureRequest& r : m_platforms.cdn.requests())   // the download engine's own agent
            QVERIFY(!r.hasHeader("Authorization"));
    }

    void cyclesAndSharedLibrariesInstallOnce()
    {
        // CYA and CYB need each other, so a walk without a record of visited projects would come
        // back to CYA. USE1 and USE2 meet at LIB, which checks the same record across two separate
        // roots.
        m_platforms.addProject(project("CYA", {"CYB"}));
        m_platforms.addProject(project("CYB", {"CYA"}));
        m_platforms.addProject(project("USE1", {"LIB"}));
        m_platforms.addProject(project("USE2", {"LIB"}));
        m_platforms.addProject(project("LIB"));
        QSignalSpy finished(m_manager, &ModManager::installFinished);
        m_manager->install({"CYA", "USE1", "USE2"}, QStringLiteral("shared"), QStringLiteral("mod"), filter("1.20.1", "fabric"));
        // Five distinct projects: CYA, CYB, USE1, USE2 and LIB. Counting LIB once per user would
        // give 6.
        QCOMPARE(waitInstalled(finished, "shared"), qMakePair(5, 0));
        int libraryFetches = 0;
        for (const FixtureRequest& r : m_platforms.cdn.requests())
            libraryFetches += r.path.endsWith(QLatin1String("/LIB.jar")) ? 1 : 0;
        QCOMPARE(libraryFetches, 1);
        // CYA is reached twice, as a root and through CYB, yet its versions are listed only once.
        QCOMPARE(requestsFor(m_platforms.modrinth, "/v2/project/CYA/version"), 1);
    }

    void versionIdsChooseThatVersion()
    {
        Stand::Project lib{QStringLiteral("VLIB"), QStringLiteral("vlib"), QStringLiteral("Lib")};
        // Both versions match the filter and the new one is listed first, so only the version id
        // in the dependency can lead to the old one.
        lib.versions << Stand::version("vlib-new", {"1.20.1"}, {"fabric"}, "vlib-new.jar")
                     << Stand::version("vlib-old", {"1.20.1"}, {"fabric"}, "vlib-old.jar");
        m_platforms.addProject(lib);
        Stand::Project other{QStringLiteral("NLIB"), QStringLiteral("nlib"), QStringLiteral("Null lib")};
        other.versions << Stand::version("nlib-new", {"1.20.1"}, {"fabric"}, "nlib-new.jar")
                       << Stand::version("nlib-old", {"1.20.1"}, {"fabric"}, "nlib-old.jar");
        m_platforms.addProject(other);
        Stand::Project top = project("TOP");
        // Replaces the list made by project(), including its optional entry. The text "null" as a
        // version id is treated like no id at all, so NLIB falls back to its first matching
        // version, nlib-new.
        top.versions.first().dependencies = {Stand::Dependency{"VLIB", "vlib-old"}, Stand::Dependency{"NLIB", "null"}};
        m_platforms.addProject(top);
        QSignalSpy finished(m_manager, &ModManager::installFinished);
        m_manager->install({"TOP"}, QStringLiteral("by version"), QStringLiteral("mod"), filter("1.20.1", "fabric"));
        // TOP plus one file from each library makes 3.
        QCOMPARE(waitInstalled(finished, "by version"), qMakePair(3, 0));
        QVERIFY(QFile::exists(modPath("vlib-old.jar")) && !QFile::exists(modPath("vlib-new.jar")));
        QVERIFY(QFile::exists(modPath("nlib-new.jar")) && !QFile::exists(modPath("nlib-old.jar")));
    }

    void modpackFilesStopTheWalk()
    {
        m_platforms.addProject(project("PACKM", {"NEVER"}, "modpack", ".mrpack"));
        m_platforms.addProject(project("NEVER"));
        QSignalSpy finished(m_manager, &ModManager::installFinished);
        // The kind passed in is still "mod", so it is the modpack that was found, not the
        // requested kind, that ends the walk before NEVER.
        m_manager->install({"PACKM"}, QStringLiteral("pack walk"), QStringLiteral("mod"), ModFilter());
        QCOMPARE(waitInstalled(finished, "pack walk"), qMakePair(1, 0));
        QCOMPARE(requestsFor(m_platforms.modrinth, "/v2/project/NEVER/version"), 0);
    }

    void installVersionOnModrinth()
    {
        Stand::Project p{QStringLiteral("PICK"), QStringLiteral("pick"), QStringLiteral("Pick")};
        p.versions << Stand::version("pick-3", {"1.20.1"}, {"fabric"}, "pick-3.jar")
                   << Stand::version("pick-2", {"1.20.1"}, {"fabric"}, "pick-2.jar");
        // Only the older version has a dependency, so LIB2 on disk proves that dependencies were
        // read from the chosen version and not from the newest.
        p.versions[1].dependencies = {Stand::Dependency{"LIB2", QString()}};
        m_platforms.addProject(p);
        m_platforms.addProject(project("LIB2"));
        QSignalSpy stages(m_manager, &ModManager::installStage);
        QSignalSpy finished(m_manager, &ModManager::installFinished);
        m_manager->installVersion("PICK", "pick-2", QStringLiteral("Pick"), QStringLiteral("mod"), filter("1.20.1", "fabric"));
        // No event loop has run yet, so this holds only if the stage is emitted inside the call
        // itself.
        QCOMPARE(stages.first().at(0).toString(), QStringLiteral("正在解析版本…"));   // before returning
        QCOMPARE(waitInstalled(finished, "Pick"), qMakePair(2, 0));
        QVERIFY(QFile::exists(modPath("pick-2.jar")) && !QFile::exists(modPath("pick-3.jar")));
        QVERIFY(QFile::exists(modPath("LIB2.jar")));
    }

    void curseForgeFollowsRequiredRelationsAndReleases()
    {
        Stand::CurseForgeMod top{100, QStringLiteral("top"), QStringLiteral("Top")};
        Stand::CurseForgeFile beta;
        beta.id = 1001;
        beta.name = QStringLiteral("top-beta.jar");
        beta.bytes = Stand::filler(beta.name, 900);
        beta.releaseType = 2;
        beta.gameVersions = QStringList{"1.20.1", "Forge"};
        // The release copies the beta's game versions, so the two differ in release type while
        // both fit the filter. The beta is listed first and has the higher id; picking the release
        // shows that type 1 is preferred over both order and id.
        Stand::CurseForgeFile release = beta;
        release.id = 1000;
        release.name = QStringLiteral("top-release.jar");
        release.bytes = Stand::filler(release.name, 1200);
        release.releaseType = 1;
        release.requiredMods = QList<qint64>{200};
        release.optionalMods = QList<qint64>{300};
        release.mediaHost = true;
        top.files << beta << release;
        Stand::CurseForgeMod dep{200, QStringLiteral("dep"), QStringLiteral("Dep")};
        // This mod offers nothing but a beta, which is accepted when no release exists.
        Stand::CurseForgeFile onlyBeta = beta;
        onlyBeta.id = 2001;
        onlyBeta.name = QStringLiteral("dep-beta.jar");
        onlyBeta.bytes = Stand::filler(onlyBeta.name, 700);
        onlyBeta.requiredMods = QList<qint64>{100};   // back to the top mod: visited
        dep.files << onlyBeta;
        Stand::CurseForgeMod optional{300, QStringLiteral("opt"), QStringLiteral("Opt")};
        m_platforms.addCurseForgeMod(top);
        m_platforms.addCurseForgeMod(dep);
        m_platforms.addCurseForgeMod(optional);
        QSignalSpy finished(m_manager, &ModManager::installFinished);
        m_manager->install({"100"}, QStringLiteral("cf"), QStringLiteral("mod"), filter("1.20.1", "forge", "CurseForge"));
        // The release of mod 100 and the beta of mod 200. The relation from 200 back to 100 adds
        // nothing, as 100 was already visited.
        QCOMPARE(waitInstalled(finished, "cf"), qMakePair(2, 0));
        QVERIFY(util::verifyFile(modPath("top-release.jar"), release.sha1(), release.bytes.size()));
        QVERIFY(util::verifyFile(modPath("dep-beta.jar"), onlyBeta.sha1(), onlyBeta.bytes.size()));
        QVERIFY(!QFile::exists(modPath("top-beta.jar")));
        // The optional relation is not followed, so the files of mod 300 are never listed.
        QCOMPARE(requestsFor(m_platforms.curseforge, "/curseforge/v1/mods/300/files"), 0);
        QCOMPARE(m_platforms.modrinth.requestCount(), 0);

        // One chosen file: the dependency that leads back adds the project's default file.
        QSignalSpy again(m_manager, &ModManager::installFinished);
        m_manager->installVersion("200", "2001", QStringLiteral("cf one"), QStringLiteral("mod"), filter("", "", "curseforge"));
        // Depends on the files left by the first install in this case. Mod 200 is now the root and
        // leads to 100, whose default file is the release already on disk.
        QCOMPARE(waitInstalled(again, "cf one"), qMakePair(0, 0));   // both present already
        QVERIFY(m_platforms.curseforge.requests().last().path.startsWith(QLatin1String("/curseforge/v1/mods/")));
        // The log covers both installs, so a count of 1 means the first found file 2001 through
        // the listing and only installVersion() asked for it by id.
        QCOMPARE(requestsFor(m_platforms.curseforge, "/curseforge/v1/mods/200/files/2001"), 1);
    }

    void curseForgeModpacksAreRefused_data()
    {
        QTest::addColumn<QString>("source");
        // Both spellings must be recognised, since a missed match would start a normal install.
        QTest::newRow("lower") << "curseforge";
        QTest::newRow("mixed") << "CurseForge";
    }
    void curseForgeModpacksAreRefused()
    {
        QFETCH(QString, source);
        // Tasks from earlier cases stay in the shared TaskCenter, so the size is compared with a
        // starting value and not with zero.
        const int tasksBefore = TaskCenter::instance().tasks().size();
        QSignalSpy stages(m_manager, &ModManager::installStage);
        QSignalSpy finished(m_manager, &ModManager::installFinished);
        m_manager->install({"123"}, QStringLiteral("cf pack"), QStringLiteral("modpack"), filter("", "", source));
        // Checked without waiting, so the signal has to be emitted before install() returns. A
        // refusal reports 0 installed and 0 failed, which callers cannot tell apart from "already
        // up to date" by the counts alone.
        QCOMPARE(finished.count(), 1);   // at once
        QCOMPARE(finished.first().at(0).toInt(), 0);
        QCOMPARE(finished.first().at(1).toInt(), 0);
        QCOMPARE(stages.count(), 0);
        QCOMPARE(TaskCenter::instance().tasks().size(), tasksBefore);
        QCOMPARE(m_platforms.allRequests().size(), 0);
    }

    void unreachableDependencyFailsTheInstall()
    {
        m_platforms.addProject(project("NEEDY", {"DOWN"}));
        m_platforms.addProject(project("DOWN"));
        // Set after addProject() so that the 503 answers in place of the version list registered
        // for DOWN.
        m_platforms.modrinth.route(QStringLiteral("/v2/project/DOWN/version"), FixtureRoute::status(503));
        QSignalSpy finished(m_manager, &ModManager::installFinished);
        m_manager->install({"NEEDY"}, QStringLiteral("needy"), QStringLiteral("mod"), ModFilter());
        // NEEDY itself is installed and kept; the dependency that could not be resolved adds one
        // failure although no file was ever queued for it.
        QCOMPARE(waitInstalled(finished, "needy"), qMakePair(1, 1));
        QVERIFY(QFile::exists(modPath("NEEDY.jar")));
        const TaskInfo task = taskTitled(QStringLiteral("安装 needy"));
        QCOMPARE(task.state, TaskInfo::Failed);
        QCOMPARE(task.message, QStringLiteral("1 个依赖无法获取"));

        // Once the files are there, the missing dependency still fails it.
        QSignalSpy again(m_manager, &ModManager::installFinished);
        m_manager->install({"NEEDY"}, QStringLiteral("needy again"), QStringLiteral("mod"), ModFilter());
        // NEEDY.jar is present and adds nothing, leaving 0 installed. The early path for files
        // that are up to date must still carry the failed dependency, or this run would look
        // successful.
        QCOMPARE(waitInstalled(again, "needy again"), qMakePair(0, 1));
        QCOMPARE(taskTitled(QStringLiteral("安装 needy again")).state, TaskInfo::Failed);
    }

    void eachKindLandsInItsFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("firstStep");
        QTest::addColumn<QString>("firstStage");
        // Shaders have their own wording for the first step and stage; the other three kinds share
        // the dependency texts.
        QTest::newRow("shader") << "shader" << "/shaderpacks/" << "解析光影文件" << "正在解析光影文件…";
        QTest::newRow("resourcepack") << "resourcepack" << "/resourcepacks/" << "解析依赖" << "正在解析依赖…";
        QTest::newRow("datapack") << "datapack" << "/datapacks/" << "解析依赖" << "正在解析依赖…";
        QTest::newRow("mod") << "mod" << "/mods/" << "解析依赖" << "正在解析依赖…";
    }
    void eachKindLandsInItsFolder()
    {
        QFETCH(QString, kind);
        QFETCH(QString, folder);
        QFETCH(QString, firstStep);
        QFETCH(QString, firstStage);
        const Stand::Project p = project(QStringLiteral("K") + kind.toUpper(), {}, kind, QStringLiteral(".zip"));
        m_platforms.addProject(p);
        QSignalSpy stages(m_manager, &ModManager::installStage);
        QSignalSpy finished(m_manager, &ModManager::installFinished);
        QSignalSpy changed(m_manager, &ModManager::localModsChanged);
        // Steps lose their detail once passed, so watch them while the task runs.
        QStringList details;
        // Starts below any real percentage, so a download step that was never seen running is told
        // apart from one seen at 0.
        int bestPercent = -1;
        const QString taskTitle = QStringLiteral("安装 ") + kind + " title";
        const auto watch = connect(&TaskCenter::instance(), &TaskCenter::changed, this, [&] {
            const TaskInfo t = taskTitled(taskTitle);
            // Step 1 is the download step, between resolving and verifying. The size check covers
            // changes that arrive before the task has its steps.
            if (t.steps.size() > 1 && t.steps.at(1).state == TaskStep::Running) {
                // The signal may fire many times with the same text, so each distinct detail is
                // kept once. The comparison below then proves that the text did not vary during
                // the run.
                if (!t.steps.at(1).detail.isEmpty() && !details.contains(t.steps.at(1).detail))
                    details << t.steps.at(1).detail;
                bestPercent = qMax(bestPercent, t.steps.at(1).percent);
            }
        });
        m_manager->install({p.id}, kind + " title", kind, filter("1.20.1", "fabric"));
        QCOMPARE(stages.first().at(0).toString(), firstStage);
        QCOMPARE(waitInstalled(finished, kind + " title"), qMakePair(1, 0));
        QVERIFY(installedIntact(p, folder));
        // The signal fires once for every kind in the table, not just for mods.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(stages.at(1).at(0).toString(), QStringLiteral("正在下载 1 个文件"));
        disconnect(watch);
        const TaskInfo task = taskTitled(taskTitle);
        QCOMPARE(stepNames(task), QStringList({firstStep, "下载文件", "校验安装"}));
        QCOMPARE(task.state, TaskInfo::Succeeded);
        QCOMPARE(details, QStringList{QStringLiteral("1 个文件")});
        QCOMPARE(bestPercent, 100);
        // The filter passed above holds 1.20.1 and fabric, so an empty item list shows that the
        // manager left them out.
        if (kind == QLatin1String("shader")) {
            // Shader walks send no version or loader filter.
            QCOMPARE(modrequests::items(m_platforms.modrinth.requests().first()), QStringList());
        }
    }

    void reinstallAsksTheCdnNothing()
    {
        const Stand::Project p = project("AGAIN");
        m_platforms.addProject(p);
        QSignalSpy finished(m_manager, &ModManager::installFinished);
        // An empty title stays empty in the signal, while the task shows the generic 模组 in its
        // place.
        m_manager->install({"AGAIN"}, QString(), QStringLiteral("mod"), ModFilter());
        QCOMPARE(waitInstalled(finished, QString()), qMakePair(1, 0));
        QCOMPARE(taskTitled(QStringLiteral("安装 模组")).state, TaskInfo::Succeeded);
        // Forgets the requests of the first install so that the CDN count below covers only the
        // second.
        m_platforms.clearLogs();
        QSignalSpy stages(m_manager, &ModManager::installStage);
        m_manager->install({"AGAIN"}, QStringLiteral("again"), QStringLiteral("mod"), ModFilter());
        // Nothing was installed and nothing failed: the file on disk was recognised as current.
        QCOMPARE(waitInstalled(finished, "again"), qMakePair(0, 0));
        QCOMPARE(m_platforms.cdn.requestCount(), 0);
        QCOMPARE(stages.last().at(0).toString(), QStringLiteral("文件已是最新"));
        const TaskInfo task = taskTitled(QStringLiteral("安装 again"));
        QCOMPARE(task.state, TaskInfo::Succeeded);
        QCOMPARE(task.steps.last().name, QStringLiteral("校验安装"));
        // The task still ends on the verify step and succeeds, with the detail telling the user
        // that no download was needed.
        QCOMPARE(task.steps.last().detail, QStringLiteral("已是最新"));
        QVERIFY(installedIntact(p));
    }

    void failedFilesAreCounted()
    {
        QStringList ids;
        for (int i = 0; i < 10; ++i) {
            const Stand::Project p = project(QStringLiteral("TEN%1").arg(i));
            m_platforms.addProject(p);
            ids << p.id;
            // Overrides the file address alone. The version lists still resolve, so these projects
            // fail while downloading and not while being looked up.
            if (i % 3 == 1)   // 1, 4, 7
                m_platforms.cdn.route(QStringLiteral("/data/%1/versions/%1-v1/%1.jar").arg(p.id), FixtureRoute::status(404));
        }
        QSignalSpy finished(m_manager, &ModManager::installFinished);
        QSignalSpy changed(m_manager, &ModManager::localModsChanged);
        m_manager->install(ids, QStringLiteral("ten"), QStringLiteral("mod"), ModFilter());
        // One failed file does not stop the others: 10 minus the three with a 404 leaves 7.
        QCOMPARE(waitInstalled(finished, "ten"), qMakePair(7, 3));
        // The change is announced once per install, not once per file.
        QCOMPARE(changed.count(), 1);
        const TaskInfo task = taskTitled(QStringLiteral("安装 ten"));
        // A partial result still marks the task as failed, even though the seven good files stay
        // in place.
        QCOMPARE(task.state, TaskInfo::Failed);
        QCOMPARE(task.message, QStringLiteral("3 个文件下载失败"));
        QVERIFY(QFile::exists(modPath("TEN0.jar")) && !QFile::exists(modPath("TEN1.jar")));
    }

    void cancelDuringAStalledFile()
    {
        const Stand::Project fast = project("FAST");
        const Stand::Project slow = project("SLOW");
        m_platforms.addProject(fast);
        m_platforms.addProject(slow);
        FixtureRoute stalled = FixtureRoute::bytes(slow.versions.first().files.first().bytes);
        // Stops the 4096-byte file after 1024 bytes, so the download is still open when the cancel
        // comes.
        stalled.stall(1024, -1);
        m_platforms.cdn.route(QStringLiteral("/data/SLOW/versions/SLOW-v1/SLOW.jar"), stalled);
        QSignalSpy finished(m_manager, &ModManager::installFinished);
        m_manager->install({"FAST", "SLOW"}, QStringLiteral("stalls"), QStringLiteral("mod"), ModFilter());
        // Both waits are needed before cancelling. The first proves that SLOW is in progress and
        // the second that FAST is complete; cancelling earlier could change the counts checked
        // below.
        QTRY_VERIFY_WITH_TIMEOUT(requestsFor(m_platforms.cdn, "/data/SLOW/versions/SLOW-v1/SLOW.jar") > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(modPath("FAST.jar")), 30000);
        const TaskInfo running = taskTitled(QStringLiteral("安装 stalls"));
        QCOMPARE(running.state, TaskInfo::Running);
        TaskCenter::instance().cancel(running.id);
        const QPair<int, int> result = waitInstalled(finished, "stalls");
        // FAST counts as installed and SLOW as failed, so cancelling still ends with one
        // installFinished that accounts for both files.
        QCOMPARE(result, qMakePair(1, 1));   // the stalled file is never reported installed
        QVERIFY(!QFile::exists(modPath("SLOW.jar")));
        // Cancelled takes precedence over Failed here, even though one file is counted as failed.
        QCOMPARE(taskTitled(QStringLiteral("安装 stalls")).state, TaskInfo::Cancelled);
    }

    void concurrencyFollowsThreads_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("install");
        QTest::addColumn<int>("modpack");
        // Both columns follow threads / 4 in whole numbers, capped at 16, with a floor of 1 for
        // installs and 2 for modpacks. For 7 threads, 7 / 4 = 1 gives 1 and 2.
        QTest::newRow("1") << 1 << 1 << 2;
        QTest::newRow("7") << 7 << 1 << 2;
        QTest::newRow("8") << 8 << 2 << 2;
        QTest::newRow("12") << 12 << 3 << 3;
        QTest::newRow("64") << 64 << 16 << 16;
        QTest::newRow("67") << 67 << 16 << 16;
        // 68 / 4 = 17 is the first result above the cap, whereas 67 / 4 = 16 just reaches it.
        QTest::newRow("68") << 68 << 16 << 16;
        QTest::newRow("256") << 256 << 16 << 16;
    }
    void concurrencyFollowsThreads()
    {
        QFETCH(int, threads);
        QFETCH(int, install);
        QFETCH(int, modpack);
        QCOMPARE(ModManager::installConcurrency(threads), install);
        QCOMPARE(ModManager::modpackConcurrency(threads), modpack);
    }

    // The queue of a running install sizes its pool from the concurrency it
    // was started with: twice that for small files.
    void runningQueueGetsTheQuarter_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("concurrency");
        QTest::newRow("7") << 7 << 1;
        QTest::newRow("8") << 8 << 2;
        QTest::newRow("68") << 68 << 16;
    }
    void runningQueueGetsTheQuarter()
    {
        QFETCH(int, threads);
        QFETCH(int, concurrency);
        // Set before install(), because the queue takes its concurrency when it starts. init()
        // puts 64 back for the next row.
        RiviviziConfig::instance().threads = threads;
        const QString id = QStringLiteral("CONC%1").arg(threads);
        const Stand::Project p = project(id);
        m_platforms.addProject(p);
        FixtureRoute stalled = FixtureRoute::bytes(p.versions.first().files.first().bytes);
        // The stalled file keeps the queue running while its pool is inspected; a small file could
        // otherwise finish first.
        stalled.stall(100, -1);
        m_platforms.cdn.route(QStringLiteral("/data/%1/versions/%1-v1/%1.jar").arg(id), stalled);
        QSignalSpy finished(m_manager, &ModManager::installFinished);
        const QString title = QStringLiteral("conc ") + id;
        m_manager->install({id}, title, QStringLiteral("mod"), ModFilter());
        QTRY_VERIFY_WITH_TIMEOUT(m_platforms.cdn.requestCount() > 0, 30000);
        DownloadQueue* running = nullptr;
        // The queue is found as a QObject child of the manager. Both the running flag and the
        // title are compared, so a queue from another install is not picked up. Its title prefix,
        // 安装模组, differs from the task's 安装.
        for (DownloadQueue* q : m_manager->findChildren<DownloadQueue*>()) {
            if (q->running && q->title == QStringLiteral("安装模组 ") + title)
                running = q;
        }
        QVERIFY(running);
        // For 7 threads the pool is 2, for 8 it is 4, and for 68 it is 32 because the concurrency
        // is capped at 16.
        QCOMPARE(running->pool.maxThreadCount(), 2 * concurrency);
        // The stalled download has to be ended before the case returns. The cancelled file then
        // counts as the one failure.
        TaskCenter::instance().cancel(taskTitled(QStringLiteral("安装 ") + title).id);
        QCOMPARE(waitInstalled(finished, title), qMakePair(0, 1));
    }

    void unknownSlugIsReported()
    {
        const int tasksBefore = TaskCenter::instance().tasks().size();
        QSignalSpy failed(m_manager, &ModManager::searchFailed);
        QSignalSpy lookedUp(m_manager, &ModManager::slugLookedUp);
        QSignalSpy finished(m_manager, &ModManager::installFinished);
        m_manager->installBySlug(QStringLiteral("no-such-mod"));
        // With no project there is no title to show, so the slug takes its place in the signal.
        // The failure reaches callers through installFinished as well as through searchFailed and
        // slugLookedUp.
        QCOMPARE(waitInstalled(finished, "no-such-mod"), qMakePair(0, 1));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("找不到项目 no-such-mod"));
        QCOMPARE(lookedUp.count(), 1);
        QCOMPARE(lookedUp.first(), (QList<QVariant>{QStringLiteral("no-such-mod"), false,
                                                    QStringLiteral("Modrinth 上没有这个项目")}));
        // The lookup fails before any task is created, so nothing is left behind in the task list.
        QCOMPARE(TaskCenter::instance().tasks().size(), tasksBefore);
        QCOMPARE(requestsFor(m_platforms.modrinth, "/v2/project/no-such-mod"), 3);   // two retries
    }

    void slugInstallsTheProject()
    {
        m_platforms.addProject(project("SLUGGED", {"SLUGLIB"}));
        m_platforms.addProject(project("SLUGLIB"));
        QSignalSpy finished(m_manager, &ModManager::installFinished);
        m_manager->installBySlug(QStringLiteral("slugged"));
        // The title comes from the project that was found, not from the slug passed in. The
        // dependency is followed as in a normal install, which makes 2 files.
        QCOMPARE(waitInstalled(finished, "Project SLUGGED"), qMakePair(2, 0));
        QVERIFY(QFile::exists(modPath("SLUGLIB.jar")));
    }

    void nothingFoundIsAFailure_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("project without versions") << QStringList{"EMPTYP"};
        // Two empty ids still give a single failure, because it is the install that fails and not
        // each id.
        QTest::newRow("empty ids") << QStringList{"", ""};
    }
    void nothingFoundIsAFailure()
    {
        QFETCH(QStringList, ids);
        m_platforms.addProject(Stand::Project{"EMPTYP", "emptyp", "Empty"});
        QSignalSpy stages(m_manager, &ModManager::installStage);
        QSignalSpy finished(m_manager, &ModManager::installFinished);
        m_manager->install(ids, QStringLiteral("nothing"), QStringLiteral("mod"), ModFilter());
        // Finding no file is reported as a failure so that it differs from the (0, 0) of an
        // install that is up to date.
        QCOMPARE(waitInstalled(finished, "nothing"), qMakePair(0, 1));
        QCOMPARE(stages.last().at(0).toString(), QStringLiteral("没有可用的版本文件"));
        const TaskInfo task = taskTitled(QStringLiteral("安装 nothing"));
        QCOMPARE(task.state, TaskInfo::Failed);
        QCOMPARE(task.message, QStringLiteral("没有可用的版本文件"));
    }

    void emptyIdListDoesNothing()
    {
        QSignalSpy stages(m_manager, &ModManager::installStage);
        QSignalSpy finished(m_manager, &ModManager::installFinished);
        // Unlike a list of empty ids, an empty list emits no signal at all, so a caller must not
        // wait for installFinished after it.
        m_manager->install({}, QStringLiteral("none"), QStringLiteral("mod"), ModFilter());
        // Runs the event loop for a moment, so a signal queued for later would be counted too.
        QTest::qWait(200);
        QCOMPARE(stages.count() + finished.count(), 0);
    }
};

VR_TEST_MAIN(ModInstallTest)
#include "tst_modinstall.moc"
