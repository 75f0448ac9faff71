#include "foundation/JavaDetect.h"
#include "foundation/RiviviziConfig.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QStandardPaths>
#include <QtConcurrent>

#include <csignal>
#include <sys/types.h>

namespace {

// Writes an executable stand-in for `java` that prints the given texts the
// way a runtime answers "-version". With `hang` it records its pid in
// "<path>.pid" and then sleeps far past the probe's time-out.
QString writeJava(const QString& path, const QByteArray& err, const QByteArray& out = QByteArray(), bool hang = false)
{
    // The texts end up inside single quotes in the script, so they must not contain one
    // themselves; double quotes, as around a version, are fine.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    QByteArray script = "#!/bin/sh\n";
    if (!err.isEmpty())
        script += "printf '%s\\n' '" + err + "' >&2\n";
    if (!out.isEmpty())
        script += "printf '%s\\n' '" + out + "'\n";
    // `exec` replaces the shell by `sleep` under the same pid, so the recorded pid is that of the
    // process that hangs. Without it, killing the shell could leave `sleep` running.
    if (hang)
        script += "echo $$ > \"$0.pid\"\nexec sleep 60\n";
    f.write(script);
    // The file must be closed before it is run: Linux refuses to execute a file that is still open
    // for writing.
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QFileInfo(path).absoluteFilePath();
}

// Compares the path text alone. A link to the same program counts as a different path here.
bool hasPath(const QList<JavaInfo>& list, const QString& path)
{
    for (const JavaInfo& j : list) {
        if (j.path == path)
            return true;
    }
    return false;
}

int countPath(const QList<JavaInfo>& list, const QString& path)
{
    int n = 0;
    for (const JavaInfo& j : list)
        n += j.path == path ? 1 : 0;
    return n;
}

// What pickJava must answer for this list: the smallest qualifying major,
// first listed among equals.
JavaInfo expectedPick(const QList<JavaInfo>& list, int minMajor)
{
    // A major of 0 marks "nothing found yet" and is also the answer when no entry qualifies. The
    // strict comparison keeps the first of equals: for majors 21, 17, 11, 8 and a minimum of 12,
    // 21 is taken first and then replaced by 17.
    JavaInfo best;
    for (const JavaInfo& j : list) {
        if (j.major >= minMajor && (best.major == 0 || j.major < best.major))
            best = j;
    }
    return best;
}

} // namespace

class JavaDetectTest : public QObject {
    Q_OBJECT

    QString m_root;     // scratch folder of this test
    QString m_runtime;  // <game folder>/runtime
    // Folder that JAVA_HOME names. It holds no runtime until detectFindsEveryPlace writes one into
    // it.
    QString m_javaHome;

private slots:
    void initTestCase()
    {
        // HOME is the test's private temporary folder.
        m_root = QDir(QString::fromLocal8Bit(qgetenv("HOME"))).filePath(QStringLiteral("scratch"));
        QVERIFY(QDir().mkpath(m_root));

        RiviviziConfig& config = RiviviziConfig::instance();
        config.load();
        // With an empty game folder the runtime folder would become "/runtime" at the root of the
        // file system.
        QVERIFY(!config.gameDir.isEmpty());
        m_runtime = config.gameDir + QStringLiteral("/runtime");
        m_javaHome = m_root + QStringLiteral("/jhome");
        qputenv("JAVA_HOME", m_javaHome.toLocal8Bit());
    }

    void probeReadsVersion_data()
    {
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<int>("major");
        QTest::addColumn<QString>("version");
        // A leading 1 followed by a second piece means the old scheme, so "1.8.0_381" is major 8;
        // otherwise the first piece is the major, as in "17.0.8".
        QTest::newRow("old numbering") << QByteArray("java version \"1.8.0_381\"") << QByteArray() << 8
                                       << QStringLiteral("1.8.0_381");
        QTest::newRow("new numbering") << QByteArray("openjdk version \"17.0.8\" 2023-07-18") << QByteArray() << 17
                                       << QStringLiteral("17.0.8");
        QTest::newRow("bare feature") << QByteArray("openjdk version \"21\" 2023-09-19") << QByteArray() << 21
                                      << QStringLiteral("21");
        // The first piece is "21-ea", which is not a plain number, so the result is major 0 with
        // no version text.
        QTest::newRow("early access is not usable") << QByteArray("openjdk version \"21-ea\" 2023-09-19")
                                                    << QByteArray() << 0 << QString();
        // Without the word "version" the quoted token still gives the major, but the reported
        // version is shortened from "11.0.2" to "11".
        QTest::newRow("no word version") << QByteArray("runtime \"11.0.2\" build") << QByteArray() << 11
                                         << QStringLiteral("11");
        QTest::newRow("single piece 1") << QByteArray("version \"1\"") << QByteArray() << 1 << QStringLiteral("1");
        QTest::newRow("major zero") << QByteArray("version \"0.9\"") << QByteArray() << 0 << QString();
        // The leading 1 sends the reading to the second piece, and "_8" is no number. It does not
        // fall back to major 1.
        QTest::newRow("old numbering, bad second piece") << QByteArray("version \"1._8\"") << QByteArray() << 0
                                                         << QString();
        QTest::newRow("no quoted token") << QByteArray("Error: no runtime here") << QByteArray() << 0 << QString();
        QTest::newRow("standard output only") << QByteArray() << QByteArray("openjdk version \"11.0.21\"") << 11
                                              << QStringLiteral("11.0.21");
        QTest::newRow("standard error comes first") << QByteArray("openjdk version \"17.0.1\"")
                                                    << QByteArray("openjdk version \"11.0.21\"") << 17
                                                    << QStringLiteral("17.0.1");
    }
    void probeReadsVersion()
    {
        QFETCH(QByteArray, err);
        QFETCH(QByteArray, out);
        QFETCH(int, major);
        QFETCH(QString, version);
        // The row's name becomes part of the path, which gives each row its own script and also
        // tries paths with spaces and commas.
        const QString path = writeJava(m_root + QStringLiteral("/probe/") + QTest::currentDataTag()
                                           + QStringLiteral("/bin/java"),
                                       err, out);
        QVERIFY(!path.isEmpty());
        const JavaInfo info = util::probeJava(path);
        QCOMPARE(info.major, major);
        QCOMPARE(info.version, version);
        // A path is returned just for a usable runtime, so an empty path and major 0 go together.
        QCOMPARE(info.path, major > 0 ? path : QString());
    }

    void probeRefusesWhatIsNoProgram()
    {
        QCOMPARE(util::probeJava(QString()).major, 0);
        QCOMPARE(util::probeJava(m_root + QStringLiteral("/nothing/bin/java")).major, 0);
        // A folder, even one called java, is not run.
        QDir().mkpath(m_root + QStringLiteral("/folder/java"));
        QCOMPARE(util::probeJava(m_root + QStringLiteral("/folder/java")).path, QString());
        // A file that cannot be started.
        const QString plain = m_root + QStringLiteral("/plain/java");
        QDir().mkpath(QFileInfo(plain).absolutePath());
        QFile f(plain);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("version \"17\"\n");
        f.close();
        // The file holds a valid version text but has no execute permission. The version must come
        // from running the program, not from reading the file.
        QCOMPARE(util::probeJava(plain).major, 0);
    }

    void probeKillsARuntimeThatHangs()
    {
        // The script prints a valid version before it hangs, so the test also shows that output
        // alone is not enough: a runtime that does not exit in time is unusable.
        const QString path = writeJava(m_root + QStringLiteral("/hang/bin/java"), "java version \"17.0.8\"",
                                       QByteArray(), true);
        const JavaInfo info = util::probeJava(path);
        QCOMPARE(info.major, 0);
        QFile pidFile(path + QStringLiteral(".pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pidFile.readAll().trimmed().toInt();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid, 0), -1); // killed and reaped when the probe returned
    }

    // The stand-ins and the machine's own runtimes, found in their places.
    void detectFindsEveryPlace()
    {
        util::clearJavaCache();
        // The runtime folder is searched to a limited depth: "java-8-jre" and "pack/jdk-21" are
        // found, while "a/b/c", one level further down, is not. Hidden folders are skipped.
        const QString j8 = writeJava(m_runtime + QStringLiteral("/java-8-jre/bin/java"), "java version \"1.8.0_381\"");
        const QString j21 = writeJava(m_runtime + QStringLiteral("/pack/jdk-21/bin/java"), "openjdk version \"21\"");
        const QString ea = writeJava(m_runtime + QStringLiteral("/ea/bin/java"), "openjdk version \"21-ea\"");
        const QString hang = writeJava(m_runtime + QStringLiteral("/stuck/bin/java"), "openjdk version \"17\"",
                                       QByteArray(), true);
        const QString hidden = writeJava(m_runtime + QStringLiteral("/.hidden/bin/java"), "openjdk version \"19\"");
        const QString deep = writeJava(m_runtime + QStringLiteral("/a/b/c/bin/java"), "openjdk version \"20\"");
        const QString j11 = writeJava(m_javaHome + QStringLiteral("/bin/java"), "openjdk version \"11.0.21\"");

        const QList<JavaInfo> found = util::detectJavas();
        QVERIFY(hasPath(found, j8));
        QVERIFY(hasPath(found, j21));
        QVERIFY(hasPath(found, j11));
        QVERIFY(!hasPath(found, ea));
        QVERIFY(!hasPath(found, hang));
        QVERIFY(!hasPath(found, hidden));
        QVERIFY(!hasPath(found, deep));
        // The list runs from the highest major to the lowest, and equal majors may stand side by
        // side.
        for (int i = 1; i < found.size(); ++i)
            QVERIFY(found.at(i - 1).major >= found.at(i).major);

        // The machine's own runtime, by the program search path or by its
        // folder: one entry, whichever way it was reached first.
        const auto resolvedCount = [&found](const QString& path) {
            // Resolving links on both sides makes a launcher such as "/usr/bin/java" and the
            // program it points to count as one file, which a comparison of path texts would miss.
            const QString target = QFileInfo(path).canonicalFilePath();
            int n = 0;
            for (const JavaInfo& j : found)
                n += QFileInfo(j.path).canonicalFilePath() == target ? 1 : 0;
            return n;
        };
        const QString systemJava = QStandardPaths::findExecutable(QStringLiteral("java"));
        if (!systemJava.isEmpty()) {
            QCOMPARE(resolvedCount(systemJava), 1);
            const JavaInfo sys = util::probeJava(systemJava);
            QVERIFY(sys.major >= 8);
        }
        if (QFileInfo::exists(QStringLiteral("/usr/lib/jvm/java-17-openjdk-amd64/bin/java")))
            QCOMPARE(resolvedCount(QStringLiteral("/usr/lib/jvm/java-17-openjdk-amd64/bin/java")), 1);
        QFile::remove(hang);
    }

    void pickTakesTheLowestQualifyingMajor()
    {
        util::clearJavaCache();
        const QList<JavaInfo> found = util::detectJavas();
        for (int min : {1, 8, 9, 12, 17, 18, 21, 22}) {
            const JavaInfo want = expectedPick(found, min);
            const JavaInfo got = util::pickJava(min);
            QCOMPARE(got.path, want.path);
            QCOMPARE(got.major, want.major);
        }
        QCOMPARE(util::pickJava(8).path, m_runtime + QStringLiteral("/java-8-jre/bin/java"));
        QCOMPARE(util::pickJava(9).path, m_javaHome + QStringLiteral("/bin/java"));
        // Just the major is compared, because a Java 21 installed on the machine could equally be
        // the one chosen.
        QCOMPARE(util::pickJava(18).major, 21);
        QCOMPARE(util::pickJava(1000).path, QString());
        QCOMPARE(util::pickJava(1000).major, 0);
    }

    // Reached through JAVA_HOME and the configured path with the same text:
    // once. Reached through a link (another text, the same file): once too.
    void detectListsEachPathOnce()
    {
        RiviviziConfig& config = RiviviziConfig::instance();
        config.javaPath = m_javaHome + QStringLiteral("/bin/java");
        // The link makes "linked/bin/java" a second path to the JAVA_HOME program. The sum below
        // must be 1, whichever of the two texts the list keeps.
        QVERIFY(QFile::link(m_javaHome, m_runtime + QStringLiteral("/linked")));
        util::clearJavaCache();
        const QList<JavaInfo> found = util::detectJavas();
        QCOMPARE(countPath(found, m_javaHome + QStringLiteral("/bin/java")) + countPath(found, m_runtime + QStringLiteral("/linked/bin/java")),
                 1);

        // A configured folder rather than a program yields nothing for it.
        config.javaPath = m_javaHome;
        util::clearJavaCache();
        QVERIFY(!hasPath(util::detectJavas(), m_javaHome));
        // The configuration outlives this test, so the path is cleared again. Removing the link
        // leaves the folder it points to untouched.
        config.javaPath.clear();
        QFile::remove(m_runtime + QStringLiteral("/linked"));
    }

    void cacheServesSixtySeconds()
    {
        util::clearJavaCache();
        const QList<JavaInfo> first = util::detectJavas();
        QVERIFY(!first.isEmpty());
        // Written after the first scan, so its presence in a later list proves a new scan and its
        // absence proves that the cache answered.
        const QString late = writeJava(m_runtime + QStringLiteral("/late/bin/java"), "openjdk version \"16.0.2\"");

        QVERIFY(!hasPath(util::detectJavas(), late));
        // Moves the cache's clock instead of waiting. The two steps add up: 59 s is still served
        // from the cache, and one more second reaches 60 s, where the entry has expired.
        util::advanceJavaCacheClockForTesting(59 * 1000);
        QVERIFY(!hasPath(util::detectJavas(), late));
        util::advanceJavaCacheClockForTesting(1000);
        QVERIFY(hasPath(util::detectJavas(), late)); // 60 s old: scanned again

        QFile::remove(late);
        // The deleted program is still listed, since cached entries are not checked against the
        // disk. Clearing the cache is what makes the removal visible.
        QVERIFY(hasPath(util::detectJavas(), late)); // fresh cache again
        util::clearJavaCache();
        QVERIFY(!hasPath(util::detectJavas(), late));
    }

    // A worker gets the settings from the application's thread, which keeps
    // serving events meanwhile.
    void detectRunsOnAWorker()
    {
        RiviviziConfig::instance().javaPath = m_javaHome + QStringLiteral("/bin/java");
        // An empty cache forces the worker to do a real scan rather than return a stored list.
        util::clearJavaCache();
        QFutureWatcher<QList<JavaInfo>> watcher;
        QEventLoop loop;
        // Connected before the future is set, so that the finish cannot be missed. Running the
        // event loop keeps this thread responsive while the worker scans; calling result()
        // straight away would block it.
        connect(&watcher, &QFutureWatcher<QList<JavaInfo>>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(QtConcurrent::run([] { return util::detectJavas(); }));
        if (!watcher.isFinished())
            loop.exec();
        const QList<JavaInfo> found = watcher.result();
        QVERIFY(hasPath(found, m_javaHome + QStringLiteral("/bin/java")));
        QVERIFY(hasPath(found, m_runtime + QStringLiteral("/pack/jdk-21/bin/java")));
        RiviviziConfig::instance().javaPath.clear();
    }

    void scanFolderFindsRuntimes()
    {
        const QString dir = m_root + QStringLiteral("/chosen");
        const QString a = writeJava(dir + QStringLiteral("/jdk17/bin/java"), "openjdk version \"17.0.2\"");
        const QString b = writeJava(dir + QStringLiteral("/win/bin/java.exe"), "java version \"1.8.0_202\"");
        const QString c = writeJava(dir + QStringLiteral("/win/bin/JAVAW.EXE"), "java version \"1.8.0_202\"");
        const QString d = writeJava(dir + QStringLiteral("/x/y/z/w/bin/java"), "openjdk version \"21.0.1\"");
        writeJava(dir + QStringLiteral("/other/bin/javac"), "javac \"17\"");
        writeJava(dir + QStringLiteral("/.hidden/bin/java"), "openjdk version \"19\"");

        // Old text shows that a successful scan clears the error.
        QString error = QStringLiteral("stale");
        const QList<JavaInfo> found = util::scanJavaFolder(dir, 4000, &error);
        QCOMPARE(error, QString());
        QCOMPARE(found.size(), 4);
        // The order is 21, 17, 8, 8. The two Java 8 entries are equal in major, so they are looked
        // up by path without relying on their order.
        QCOMPARE(found.first().path, d);
        QCOMPARE(found.at(1).path, a);
        QVERIFY(hasPath(found, b));
        QVERIFY(hasPath(found, c));
        QCOMPARE(found.last().major, 8);

        QCOMPARE(util::scanJavaFolder(dir + QStringLiteral("/missing"), 4000, &error).size(), 0);
        QCOMPARE(error, QStringLiteral("目录不存在"));
        // The error pointer is optional, also when the scan fails.
        QCOMPARE(util::scanJavaFolder(dir + QStringLiteral("/missing"), 4000, nullptr).size(), 0);
    }

    void scanFolderStopsAtItsBudget()
    {
        const QString dir = m_root + QStringLiteral("/crowded");
        const QString java = writeJava(dir + QStringLiteral("/java"), "openjdk version \"17.0.2\"");
        QDir().mkpath(dir + QStringLiteral("/many"));
        // With 600 files the folder exceeds the raised limit of 500 but stays well below 4000, so
        // the same tree serves both the stopped and the complete scan.
        for (int i = 0; i < 600; ++i) {
            QFile f(dir + QStringLiteral("/many/f%1").arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QString error;
        // A limit below 500 is raised to 500.
        QList<JavaInfo> found = util::scanJavaFolder(dir, 100, &error);
        QCOMPARE(error, QStringLiteral("文件夹内文件过多（>500），请选择更精确的 Java 安装目录"));
        // Reaching the limit is reported but does not discard results: the runtime at the top of
        // the folder is still returned along with the error.
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().path, java);

        found = util::scanJavaFolder(dir, 100, nullptr);
        QCOMPARE(found.size(), 1);

        found = util::scanJavaFolder(dir, 4000, &error);
        QCOMPARE(error, QString());
        QCOMPARE(found.size(), 1);
    }
};

VR_TEST_MAIN(JavaDetectTest)
#include "tst_javadetect.moc"
