/*
 * Checks what selfcheck::loadLibraries and checkLibraries report for libraries that load, fail,
 * crash, hang or fork. initTestCase compiles the fixtures once into a shared folder. For each
 * test, init makes a new installation folder and names a marks file in the environment, which the
 * probing processes inherit. A test then installs copies, passes a table to load and compares the
 * results, which come back in table order. Marking libraries add a line to the marks file when
 * loaded, so a test can see what really ran and how often.
 */
#include "selfcheck/LibraryCheck.h"
#include "selfcheck/ReportFile.h"
#include "tests/selfcheck/SelfcheckFixtures.h"
#include "tests/support/TestMain.h"

#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>

using namespace selfcheckfixtures;
using selfcheck::EntryState;
using selfcheck::LoadResult;
using selfcheck::LoadState;
using selfcheck::RuntimeLibrary;

// Fixture libraries, each in its own folder; a test copies the ones it
// needs into its installation folder under the names of its table.
class LibraryProbeTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_built;
    // Made in init and deleted in cleanup, which also removes the folder from disk, so no test
    // sees the libraries or marks of another.
    QTemporaryDir* m_dir = nullptr;
    QString m_folder;

    QString built(const QString& name) const { return m_built.filePath(name); }
    QString inFolder(const QString& name) const { return m_folder + QLatin1Char('/') + name; }
    QString markFile() const { return m_dir->filePath(QStringLiteral("marks.txt")); }
    QStringList marks() const
    {
        // A marks file that was never written reads as empty, so an empty list means that no
        // marking library was loaded.
        return QString::fromUtf8(selfcheckfixtures::readFile(markFile())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    void install(const QString& fixture, const QString& name)
    {
        QDir().mkpath(QFileInfo(inFolder(name)).absolutePath());
        // QFile::copy does not overwrite, so installing twice under one name in a test fails.
        // QVERIFY2 returns only from this helper: the test is marked as failed but runs on to its
        // next line.
        QVERIFY2(QFile::copy(built(fixture), inFolder(name)), qPrintable(name));
    }

    // With no states given, the libraries are judged without any knowledge from a checksum list.
    std::vector<LoadResult> load(const std::vector<RuntimeLibrary>& table,
                                 const std::map<std::string, EntryState>& states = {})
    {
        return selfcheck::loadLibraries(m_folder.toStdString(), table, states);
    }

    static bool isZombie(pid_t pid)
    {
        const QByteArray stat = selfcheckfixtures::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // The state letter follows the command name, which is in parentheses and may itself hold
        // spaces or a ")". Hence the search from the end: in "42 (a) b) Z 1" the last ")" is at 8
        // and the letter at 10. A process that is gone gives no text, so close is -1 and the
        // answer is false.
        const int close = stat.lastIndexOf(')');
        return close > 0 && stat.mid(close + 2, 1) == "Z";
    }

    // The second field is the name to look for on the system. The prefix makes one that no system
    // should have, so libvrbase.so.1 becomes libvr-nowhere-libvrbase.so.1 and only the installed
    // copy can be found. The empty third field means that the library has no anchor.
    static RuntimeLibrary bundledOnly(const char* name) { return {name, std::string("libvr-nowhere-") + name, ""}; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_built.isValid());
        QString error;
        // The base library answers to a soname of its own; the dependent one
        // is linked against it but carries no search path.
        QVERIFY2(buildMarking(built(QStringLiteral("libvrbase.so.1")), QStringLiteral("base"),
                              QStringLiteral("libvrbase.so.1"), &error), qPrintable(error));
        QVERIFY2(buildMarking(built(QStringLiteral("libvrplain.so")), QStringLiteral("plain"),
                              QStringLiteral("libvrplain.so"), &error), qPrintable(error));
        // Must come after the base library, which it is linked against. The linker records the
        // base's soname and not the path given here, so at load time the dependency is met only if
        // a library with that soname is already loaded in the process.
        QVERIFY2(buildLibrary(QStringLiteral("needs_marking.c"), built(QStringLiteral("libvrneeds.so")),
                              {built(QStringLiteral("libvrbase.so.1"))}, &error), qPrintable(error));
        QVERIFY2(buildLibrary(QStringLiteral("abort_in_constructor.c"), built(QStringLiteral("libvrabort.so")), {},
                              &error), qPrintable(error));
        // The linker accepts undefined symbols in a shared library, so this builds without error
        // and the fault only shows when it is loaded.
        QVERIFY2(buildLibrary(QStringLiteral("unresolved_symbol.c"), built(QStringLiteral("libvrunresolved.so")), {},
                              &error), qPrintable(error));
        QVERIFY2(buildLibrary(QStringLiteral("hang_in_constructor.c"), built(QStringLiteral("libvrhang.so")), {},
                              &error), qPrintable(error));
        // The same source as above, built to ignore the alarm, so that the second way of ending a
        // hanging probe is reached.
        QVERIFY2(buildLibrary(QStringLiteral("hang_in_constructor.c"), built(QStringLiteral("libvrhangdeaf.so")),
                              {QStringLiteral("-DIGNORE_ALARM")}, &error), qPrintable(error));
        QVERIFY2(buildLibrary(QStringLiteral("fork_in_constructor.c"), built(QStringLiteral("libvrfork.so")), {},
                              &error), qPrintable(error));
        // Copies the plain library, so that one must have been built by now.
        QVERIFY(makeForeignCopy(built(QStringLiteral("libvrplain.so")), built(QStringLiteral("libvrforeign.so"))));
        QVERIFY(writeFile(built(QStringLiteral("libvrtext.so")), "this is not a library\n"));
    }

    void init()
    {
        m_dir = new QTemporaryDir;
        // The installation is a subfolder, which keeps the marks file and the report outside the
        // folder being checked.
        m_folder = m_dir->filePath(QStringLiteral("install"));
        QDir().mkpath(m_folder);
        // Set before any load, because the probing processes take their environment from this one.
        qputenv("SELFCHECK_MARK", QFile::encodeName(markFile()));
    }
    void cleanup()
    {
        qunsetenv("SELFCHECK_MARK");
        delete m_dir;
        m_dir = nullptr;
    }

    // Every kind of failure is reported with its reason, the probing goes on
    // after a library that kills its process, and what loaded before such a
    // library is still there for the ones after it.
    void failuresAreReportedAndTheRunCompletes()
    {
        install(QStringLiteral("libvrbase.so.1"), QStringLiteral("libvrbase.so.1"));
        install(QStringLiteral("libvrabort.so"), QStringLiteral("libvrabort.so"));
        install(QStringLiteral("libvrforeign.so"), QStringLiteral("libvrforeign.so"));
        install(QStringLiteral("libvrunresolved.so"), QStringLiteral("libvrunresolved.so"));
        install(QStringLiteral("libvrtext.so"), QStringLiteral("libvrtext.so"));
        install(QStringLiteral("libvrneeds.so"), QStringLiteral("libvrneeds.so"));
        // The order matters. The base comes before the crash and its dependent comes last, so the
        // dependent loads only if the base is loaded again after the crash. libvrabsent.so is
        // deliberately not installed.
        const std::vector<RuntimeLibrary> table = {
            bundledOnly("libvrbase.so.1"), bundledOnly("libvrabort.so"),   bundledOnly("libvrforeign.so"),
            bundledOnly("libvrunresolved.so"), bundledOnly("libvrtext.so"), bundledOnly("libvrabsent.so"),
            bundledOnly("libvrneeds.so"),
        };
        const auto results = load(table);
        QCOMPARE(int(results.size()), 7);

        struct Expect {
            LoadState state;
            const char* reason;
        };
        // One row for each table entry, in the same order; the loop below pairs them by index.
        const Expect expected[] = {
            {LoadState::Loaded, ""},
            {LoadState::Crashed, "库初始化失败"},
            {LoadState::Failed, "映像格式无效（与本机处理器架构不符）"},
            {LoadState::Failed, "找不到导出函数"},
            {LoadState::Failed, "文件损坏无法读取（解压/传输/磁盘问题）"},
            {LoadState::Missing, ""},
            {LoadState::Loaded, ""},
        };
        for (int i = 0; i < 7; ++i) {
            const QString what = QString::fromStdString(table[std::size_t(i)].name + ": " + results[std::size_t(i)].error);
            QVERIFY2(results[std::size_t(i)].state == expected[i].state, qPrintable(what));
            // The reason is compared only for entries that were tried and failed. Loaded and
            // missing ones have an empty reason in the table above, which is never looked at.
            if (results[std::size_t(i)].state != LoadState::Loaded && results[std::size_t(i)].state != LoadState::Missing)
                QCOMPARE(QString::fromStdString(selfcheck::failureReason(results[std::size_t(i)])),
                         QString::fromUtf8(expected[i].reason));
        }
        // Signal 6 is SIGABRT on Linux, raised when the constructor aborts.
        QVERIFY(results[1].error.find("信号 6") != std::string::npos);
        QCOMPARE(QString::fromStdString(results[0].path), inFolder(QStringLiteral("libvrbase.so.1")));
        QVERIFY(results[0].bundled);
        // The base library was loaded twice: once in the probe the abort ended,
        // once again in the probe that went on.
        QCOMPARE(marks(), (QStringList{QStringLiteral("base"), QStringLiteral("base")}));
    }

    void bundledDependenciesAreFoundOnlyWhenLoadedEarlier()
    {
        install(QStringLiteral("libvrbase.so.1"), QStringLiteral("libvrbase.so.1"));
        install(QStringLiteral("libvrneeds.so"), QStringLiteral("libvrneeds.so"));
        // The dependent comes first, when the base is not loaded yet. The base lying in the same
        // folder does not help, as no search path leads there.
        auto results = load({bundledOnly("libvrneeds.so"), bundledOnly("libvrbase.so.1")});
        QVERIFY(results[0].state == LoadState::Failed);
        QCOMPARE(QString::fromStdString(selfcheck::failureReason(results[0])), QStringLiteral("找不到它依赖的库"));
        QVERIFY(results[1].state == LoadState::Loaded);

        // The same two files in the other order both load, so the order alone made the difference.
        results = load({bundledOnly("libvrbase.so.1"), bundledOnly("libvrneeds.so")});
        QVERIFY(results[0].state == LoadState::Loaded);
        QVERIFY2(results[1].state == LoadState::Loaded, results[1].error.c_str());
    }

    // A bundled copy whose list entry failed is never loaded, and a listed
    // copy that is missing is not replaced by the system's.
    void listedDamageKeepsALibraryUnloaded()
    {
        install(QStringLiteral("libvrplain.so"), QStringLiteral("libvrplain.so"));
        // Both entries would load if the states were ignored: the plain library on disk is intact,
        // and libz.so.1 is named as a system library. The outcome therefore comes from the states
        // alone.
        const auto results = load({bundledOnly("libvrplain.so"), {"libz.so.1", "libz.so.1", ""}},
                                  {{"libvrplain.so", EntryState::Damaged}, {"libz.so.1", EntryState::Missing}});
        QVERIFY(results[0].state == LoadState::HeldBack);
        QVERIFY(results[1].state == LoadState::Missing);
        // No mark means that the constructor never ran, so the held-back library was not even
        // opened for a try.
        QVERIFY(marks().isEmpty());

        // The same file with a good state loads, which shows that nothing but the state held it
        // back before.
        const auto intact = load({bundledOnly("libvrplain.so")}, {{"libvrplain.so", EntryState::Good}});
        QVERIFY(intact[0].state == LoadState::Loaded);
        QCOMPARE(marks(), QStringList{QStringLiteral("plain")});
    }

    void systemCopiesAreUsedWhenNothingIsBundled()
    {
        // A folder with the name of a library, to show that existing under that name is not
        // enough.
        QDir().mkpath(inFolder(QStringLiteral("libvrfolder.so")));
        const auto results = load({{"libz.so.1", "libz.so.1", ""}, bundledOnly("libvrfolder.so")});
        // Needs zlib on the machine running the tests.
        QVERIFY2(results[0].state == LoadState::Loaded, results[0].error.c_str());
        QVERIFY(!results[0].bundled);
        // The library was asked for by its bare name, yet the result must name the real file it
        // was loaded from.
        QVERIFY(QFileInfo(QString::fromStdString(results[0].path)).isAbsolute());
        QVERIFY(QFileInfo::exists(QString::fromStdString(results[0].path)));
        // A folder where a library should be counts as missing; nothing is tried.
        QVERIFY(results[1].state == LoadState::Missing);
    }

    // A library kept beside another one on the system (a plugin beside its
    // core library) is looked for in the folder that one was loaded from.
    void besideEntriesFollowTheirAnchor()
    {
        install(QStringLiteral("libvrbase.so.1"), QStringLiteral("libvrbase.so.1"));
        // Placed only at the system-side path of its entry and not under platforms/, so the
        // bundled lookup finds nothing and the anchor has to be used.
        install(QStringLiteral("libvrplain.so"), QStringLiteral("plugins/here/libvrplain.so"));
        const auto results = load({
            bundledOnly("libvrbase.so.1"),
            {"platforms/libvrplain.so", "plugins/here/libvrplain.so", "libvrbase.so.1"},
            {"platforms/libvrgone.so", "plugins/here/libvrgone.so", "libvrbase.so.1"},
            {"platforms/libvrorphan.so", "plugins/libvrorphan.so", "libvrabsent.so"},
        });
        QVERIFY2(results[1].state == LoadState::Loaded, results[1].error.c_str());
        // The anchor was loaded from the installation folder, so plugins/here/libvrplain.so is
        // looked for below that folder.
        QCOMPARE(QString::fromStdString(results[1].path), inFolder(QStringLiteral("plugins/here/libvrplain.so")));
        // The anchor is loaded but the file beside it does not exist, which counts as missing.
        QVERIFY(results[2].state == LoadState::Missing);
        // The anchor is not in the table, so there is no folder to search from. That is a failure
        // and not a missing file.
        QVERIFY(results[3].state == LoadState::Failed);
    }

    void reportLinesAndSummary()
    {
        install(QStringLiteral("libvrbase.so.1"), QStringLiteral("libvrbase.so.1"));
        install(QStringLiteral("libvrunresolved.so"), QStringLiteral("libvrunresolved.so"));
        install(QStringLiteral("libvrabort.so"), QStringLiteral("libvrabort.so"));
        const std::vector<RuntimeLibrary> table = {
            bundledOnly("libvrbase.so.1"), bundledOnly("libvrunresolved.so"), bundledOnly("libvrabsent.so"),
            bundledOnly("libvrabort.so"), bundledOnly("libvrabsent2.so"),
        };
        const QString reportPath = m_dir->filePath(QStringLiteral("report.txt"));
        const selfcheck::ReportFile report(reportPath.toStdString());
        const auto check = selfcheck::checkLibraries(m_folder.toStdString(), table, {}, report);
        // Of five entries only the base loads. One unresolved, one crashed and two missing make
        // four failures.
        QCOMPARE(check.failureCount, 4);
        // The summary names just the first three failures in table order. The fourth,
        // libvrabsent2.so, is seen only in the count and in the report.
        QCOMPARE(QString::fromStdString(check.summary),
                 QStringLiteral("libvrunresolved.so（找不到导出函数）\nlibvrabsent.so（文件缺失）\n"
                                "libvrabort.so（库初始化失败）\n"));
        const QStringList lines = reportLines(selfcheckfixtures::readFile(reportPath));
        // One line for each entry, the good one included, in table order.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("[正常] libvrbase.so.1  %1（随包）").arg(inFolder(QStringLiteral("libvrbase.so.1"))));
        // The middle of the line holds the loader's own message, whose wording depends on the
        // system. So only the start, the symbol's name and the reason at the end are compared.
        QVERIFY2(lines[1].startsWith(QStringLiteral("[失败] libvrunresolved.so  错误 ")), qPrintable(lines[1]));
        QVERIFY(lines[1].contains(QStringLiteral("selfcheck_fixture_symbol_nobody_defines")));
        QVERIFY(lines[1].endsWith(QStringLiteral(" 找不到导出函数")));
        QCOMPARE(lines[2], QStringLiteral("[缺失] libvrabsent.so（随包和系统里都没有）"));
        QVERIFY2(lines[3].startsWith(QStringLiteral("[失败] libvrabort.so  错误 加载时检测进程被信号 6")), qPrintable(lines[3]));
        QCOMPARE(lines[4], QStringLiteral("[缺失] libvrabsent2.so（随包和系统里都没有）"));
    }

    // A library that never finishes loading costs its own entry, with the
    // time-out as its reason, whether the probing process's own alarm ends
    // it or (when the library ignores the alarm) the parent's watch does;
    // the libraries after it are still tried.
    void hangingLibraryTimesOutAndTheRunGoesOn_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("ended by its own alarm") << QStringLiteral("libvrhang.so");
        QTest::newRow("ignores the alarm") << QStringLiteral("libvrhangdeaf.so");
    }

    void hangingLibraryTimesOutAndTheRunGoesOn()
    {
        QFETCH(QString, fixture);
        install(QStringLiteral("libvrbase.so.1"), QStringLiteral("libvrbase.so.1"));
        // Both fixtures are installed under one name, so the same table serves both rows.
        install(fixture, QStringLiteral("libvrhang.so"));
        install(QStringLiteral("libvrplain.so"), QStringLiteral("libvrplain.so"));
        const std::vector<RuntimeLibrary> table = {bundledOnly("libvrbase.so.1"), bundledOnly("libvrhang.so"),
                                                   bundledOnly("libvrplain.so")};
        const auto results = load(table);
        QCOMPARE(results[0].state, LoadState::Loaded);
        // A timeout counts as Failed and not as Crashed, although the probing process is ended
        // from outside or by a signal.
        QCOMPARE(results[1].state, LoadState::Failed);
        QCOMPARE(QString::fromStdString(selfcheck::failureReason(results[1])), QStringLiteral("加载超时"));
        QCOMPARE(results[2].state, LoadState::Loaded);
        // The mark proves that the last library's constructor really ran after the hang, and not
        // merely that a result was filled in.
        QVERIFY(marks().contains(QStringLiteral("plain")));
    }

    // A constructor that forks leaves a process holding the results pipe:
    // the run still ends with every entry reported, and the forked process
    // does not outlive it.
    void forkingLibraryNeitherBlocksNorOutlivesTheRun()
    {
        install(QStringLiteral("libvrfork.so"), QStringLiteral("libvrfork.so"));
        install(QStringLiteral("libvrplain.so"), QStringLiteral("libvrplain.so"));
        const std::vector<RuntimeLibrary> table = {bundledOnly("libvrfork.so"), bundledOnly("libvrplain.so")};
        const auto results = load(table);
        QCOMPARE(results[0].state, LoadState::Loaded);
        QCOMPARE(results[1].state, LoadState::Loaded);
        const QStringList pids = marks().filter(QStringLiteral("pid "));
        // One pid line means that the constructor ran once, so its library was not loaded again in
        // a second probe.
        QCOMPARE(pids.size(), 1);
        // Skips the four characters of "pid ", so "pid 123" gives 123.
        const pid_t forked = pid_t(pids.first().mid(4).toInt());
        // toInt gives 0 for unreadable text, and kill with pid 0 would address the test's own
        // process group and succeed. Signal 0 below sends nothing; it only asks whether the
        // process exists.
        QVERIFY(forked > 0);
        // Killed with the probe's group; once its new parent reaps it, it is gone.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(forked, 0) != 0 || isZombie(forked), 10000);
    }
};

// As the test class is defined in this source file, its moc output has to be included here.
VR_TEST_MAIN(LibraryProbeTest)
#include "tst_libraryprobe.moc"
