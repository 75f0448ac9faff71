// The main window's environment hooks in the real program, with the debug
// setting off: the show lines, the quit, the download self-test against a
// loopback asset host, the install, cancel and reinstall lines against a
// loopback game host, the hit file in a folder of the run's own (also with a
// link planted under its name in the temporary folder) and a dialog's picture.
#include "tests/game/GameHost.h"
#include "tests/support/LauncherRun.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QProcessEnvironment hooks(const QList<QPair<QString, QString>>& variables)
{
    QProcessEnvironment extra;
    for (const auto& v : variables)
        extra.insert(v.first, v.second);
    return extra;
}

QStringList linesWith(const QString& text, const QString& tag)
{
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(tag))
            out.append(line);
    }
    return out;
}

// More than a handful of colours: a picture with something drawn on it.
bool hasContent(const QImage& image)
{
    if (image.isNull())
        return false;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    }
    return colours.size() > 16;
}

} // namespace

class WindowHookRunTest : public QObject {
    Q_OBJECT

    TestEnv* m_env = nullptr;
    TestEnv& env() const { return *m_env; }

    QString testModesFolder() const
    {
        return env().cacheHome() + QStringLiteral("/VelmarRivivizi/VelmarRivivizi/testmodes");
    }

private slots:
    void initTestCase()
    {
        m_env = new TestEnv();
        QVERIFY(m_env->isValid());
        QVERIFY(QFileInfo(QStringLiteral(VR_LAUNCHER_EXE)).isExecutable());
    }

    void cleanupTestCase() { delete m_env; }

    void init()
    {
        writeLauncherConfig(env(), QJsonObject{{QStringLiteral("splashAnim"), false},
                                               {QStringLiteral("debugMode"), false}});
        env().pointServices(QJsonObject());
    }

    // "[show]" once, then one "[page %d]" line per page in index order.
    void showLines()
    {
        const LauncherRun run = runLauncherProgram({}, 120000,
                                                   hooks({{"MARROW_SHOW_DEBUG", "1"}, {"MARROW_QUIT_TEST", "1"}}));
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
        const QStringList shows = linesWith(run.err, QStringLiteral("[show] "));
        QCOMPARE(shows.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^\\[show\\] windowAnim=system geo=-?\\d+,-?\\d+ \\d+x\\d+ minHint=\\d+x\\d+$"))
                     .match(shows.first())
                     .hasMatch(),
                 qPrintable(shows.first()));
        const QStringList pages = linesWith(run.err, QStringLiteral("[page "));
        QCOMPARE(pages.size(), 7);
        for (int i = 0; i < pages.size(); ++i) {
            QVERIFY2(QRegularExpression(QStringLiteral("^\\[page %1\\] min=-?\\d+x-?\\d+ hint=-?\\d+x-?\\d+$").arg(i))
                         .match(pages.at(i))
                         .hasMatch(),
                     qPrintable(pages.at(i)));
        }
        QVERIFY(run.err.indexOf(shows.first()) < run.err.indexOf(pages.first()));
    }

    // A positive number closes the window that many seconds after the show
    // (the program then ends with 0); anything else leaves it open until
    // the start-up hook ends it with its own code.
    void quitAfterSeconds_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("three") << QStringLiteral("3") << 0;
        QTest::newRow("zero") << QStringLiteral("0") << 7;
        QTest::newRow("a word") << QStringLiteral("abc") << 7;
    }

    void quitAfterSeconds()
    {
        QFETCH(QString, value);
        QFETCH(int, exitCode);
        QElapsedTimer clock;
        clock.start();
        const LauncherRun run = runLauncherProgram(
            {}, 120000,
            hooks({{"MARROW_QUIT_TEST", value}, {"MARROW_QUIT_AFTER_MS", "6000"}, {"MARROW_QUIT_CODE", "7"}}));
        QVERIFY2(run.finished, qPrintable(describe(run)));
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY(clock.elapsed() >= 3000);
    }

    // The self-test downloads the listed objects from the asset host of the
    // services table into the private test folder, prints its start line
    // with the queue's real mode and its result, and ends with 1 when a file
    // failed.
    void downloadSelfTest_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("sizes given and not, empty lines") << QByteArray("ab/cd 100\n\n   \nef/gh\n") << 2 << 0
                                                          << QStringList{"ab_cd", "ef_gh"};
        QTest::newRow("an object the host lacks") << QByteArray("ab/cd 100\nzz/zz 4\n") << 2 << 1
                                                  << QStringList{"ab_cd"};
        QTest::newRow("only empty lines") << QByteArray("\n\n  \n") << 0 << 0 << QStringList{};
        QTest::newRow("a name that leaves the folder") << QByteArray("ab/cd 100\n.. 5\n") << 2 << 1
                                                       << QStringList{"ab_cd"};
    }

    void downloadSelfTest()
    {
        QFETCH(QByteArray, list);
        QFETCH(int, files);
        QFETCH(int, failed);
        QFETCH(QStringList, written);
        FixtureServer assets;
        assets.route(QStringLiteral("/ab/cd"), FixtureRoute::bytes(QByteArray(100, 'a')));
        assets.route(QStringLiteral("/ef/gh"), FixtureRoute::bytes(QByteArray("seven!!")));
        assets.route(QStringLiteral("/.."), FixtureRoute::bytes(QByteArray("5byte")));
        env().pointServices(QJsonObject{{QStringLiteral("gameAssets"), assets.origin()}});
        const QString folder = testModesFolder() + QStringLiteral("/dltest");
        QDir(folder).removeRecursively();
        const QString listPath = env().tempDir() + QStringLiteral("/objects.txt");
        QVERIFY(writeAll(listPath, list));

        const LauncherRun run = runLauncherProgram({}, 120000, hooks({{"MARROW_DL_TEST", listPath}}));
        QVERIFY2(run.finished, qPrintable(describe(run)));
        QCOMPARE(run.exitCode, failed > 0 ? 1 : 0);
        const QStringList lines = linesWith(run.err, QStringLiteral("[dltest] "));
        QRegularExpression start(QStringLiteral("^\\[dltest\\] 开始：%1 个文件，batch=[01]$").arg(files));
        QRegularExpression result(
            QStringLiteral("^\\[dltest\\] %1 个文件 / 失败 %2 / \\d+\\.\\d 秒 / \\d+\\.\\d 文件每秒$").arg(files).arg(failed));
        int startAt = -1;
        int resultAt = -1;
        for (int i = 0; i < lines.size(); ++i) {
            if (start.match(lines[i]).hasMatch())
                startAt = i;
            if (result.match(lines[i]).hasMatch())
                resultAt = i;
        }
        QVERIFY2(startAt >= 0 && resultAt > startAt, qPrintable(describe(run)));
        QStringList names = QDir(folder).entryList(QDir::Files);
        names.sort();
        QCOMPARE(names, written);
        if (written.contains(QStringLiteral("ab_cd")))
            QCOMPARE(readAll(folder + QStringLiteral("/ab_cd")), QByteArray(100, 'a'));
        for (const FixtureRequest& r : assets.requests())
            QVERIFY2(r.path != QLatin1String("/.."), "the refused line was fetched");
        QVERIFY(!QFileInfo::exists(testModesFolder() + QStringLiteral("/5byte")));
    }

    // An unreadable list is reported and the program keeps running.
    void downloadSelfTestWithoutList()
    {
        const QString missing = env().tempDir() + QStringLiteral("/no-such-list.txt");
        const LauncherRun run = runLauncherProgram(
            {}, 120000,
            hooks({{"MARROW_DL_TEST", missing}, {"MARROW_QUIT_AFTER_MS", "5000"}, {"MARROW_QUIT_CODE", "7"}}));
        QVERIFY2(run.finished, qPrintable(describe(run)));
        QCOMPARE(run.exitCode, 7);
        QVERIFY2(run.err.contains(QStringLiteral("[dltest] 打不开清单 ") + missing), qPrintable(describe(run)));
    }

    // The install is printed with every later result too: the double
    // install adds two more of the same version. The quit leaves the install
    // time to end on a loaded machine; a quit before it ends cancels it.
    void installAndDoubleInstall()
    {
        GameHost host(3);
        env().pointServices(host.serviceEntries());
        const LauncherRun run = runLauncherProgram(
            {}, 120000,
            hooks({{"MARROW_INSTALL_TEST", host.id()}, {"MARROW_DOUBLE_INSTALL", "1"}, {"MARROW_QUIT_TEST", "30"}}));
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
        const QStringList results = linesWith(run.err, QStringLiteral("[insttest] "));
        QCOMPARE(results.size(), 3);
        for (const QString& line : results)
            QVERIFY2(line.contains(QStringLiteral(" id=") + host.id() + QStringLiteral(" msg=")), qPrintable(line));
        QVERIFY2(results.contains(QStringLiteral("[insttest] ok=1 id=%1 msg=安装完成").arg(host.id())),
                 qPrintable(describe(run)));
        QCOMPARE(linesWith(run.err, QStringLiteral("[test] double install")).size(), 1);
        QVERIFY(QFileInfo::exists(env().gameDir() + QLatin1Char('/') + host.jarDisk()));
    }

    // The first task (the newest sample task) is cancelled and the version
    // installed again six seconds later.
    void cancelAndReinstall()
    {
        GameHost host(3, QStringLiteral("127.0.0.2"), QStringLiteral("1.20.4-reinstalled"));
        env().pointServices(host.serviceEntries());
        const LauncherRun run = runLauncherProgram({}, 120000,
                                                   hooks({{"MARROW_FAKE_TASKS", "1"},
                                                          {"MARROW_CANCEL_TEST", "1"},
                                                          {"MARROW_REINSTALL", host.id()},
                                                          {"MARROW_QUIT_TEST", "20"}}));
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
        const QStringList cancels = linesWith(run.err, QStringLiteral("[test] cancel task "));
        QCOMPARE(cancels.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^\\[test\\] cancel task id=\\d+ title=下载 26\\.4 snapshot-10$"))
                     .match(cancels.first())
                     .hasMatch(),
                 qPrintable(cancels.first()));
        QCOMPARE(linesWith(run.err, QStringLiteral("[test] reinstall ")), QStringList{QStringLiteral("[test] reinstall ") + host.id()});
        QVERIFY2(run.err.indexOf(cancels.first()) < run.err.indexOf(QStringLiteral("[test] reinstall ")),
                 qPrintable(describe(run)));
        QVERIFY2(QFileInfo::exists(env().gameDir() + QLatin1Char('/') + host.jarDisk()), qPrintable(describe(run)));
    }

    // The hit file in a folder of the run's own inside the program's
    // temporary folder, named by its "[hits]" line: the navigation with its
    // labels and the probe. A link or another user's file planted under the
    // fixed name in the temporary folder itself is never touched.
    void hitFile_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("nothing") << QString();
        QTest::newRow("a link") << QStringLiteral("link");
        QTest::newRow("another user's file") << QStringLiteral("other");
    }

    void hitFile()
    {
        QFETCH(QString, planted);
        const QString tmp = env().tempDir() + QStringLiteral("/hits-") + QString::number(QDateTime::currentMSecsSinceEpoch());
        QVERIFY(QDir().mkpath(tmp));
        const QString fixed = tmp + QStringLiteral("/marrow_hits.txt");
        const QString victim = tmp + QStringLiteral("/victim.txt");
        QVERIFY(writeAll(victim, "precious"));
        if (planted == QLatin1String("link")) {
            QVERIFY(QFile::link(victim, fixed));
        } else if (planted == QLatin1String("other")) {
            if (!otheruser::runningAsRoot())
                QSKIP("giving a file to another user needs root");
            QVERIFY(writeAll(fixed, "theirs"));
            QVERIFY(otheruser::giveToOther(fixed));
        }
        const LauncherRun run = runLauncherProgram(
            {}, 120000,
            hooks({{"TMPDIR", tmp}, {"MARROW_DUMP_HITS", "1"}, {"MARROW_HIT_TEST", "a,b"}, {"MARROW_QUIT_TEST", "3"}}));
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
        QCOMPARE(readAll(victim), QByteArray("precious"));
        if (planted == QLatin1String("link"))
            QVERIFY(QFileInfo(fixed).isSymLink());
        else if (planted == QLatin1String("other"))
            QCOMPARE(readAll(fixed), QByteArray("theirs"));
        else
            QVERIFY(!QFileInfo::exists(fixed));
        QVERIFY2(!run.err.contains(QStringLiteral("[hits] 跳过 ")), qPrintable(describe(run)));

        const QStringList named = linesWith(run.err, QStringLiteral("[hits] 文件: "));
        QCOMPARE(named.size(), 1);
        const QString path = named.first().mid(QStringLiteral("[hits] 文件: ").size());
        const QFileInfo folder(QFileInfo(path).path());
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("marrow_hits.txt"));
        QCOMPARE(QFileInfo(folder.path()).canonicalFilePath(), QFileInfo(tmp).canonicalFilePath());
        QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                         | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
        const QStringList lines = QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty(), qPrintable(describe(run)));
        QVERIFY2(lines.first().startsWith(QStringLiteral("PROBE|")), qPrintable(lines.first()));
        const QStringList labels{QStringLiteral("启动"), QStringLiteral("版本"), QStringLiteral("模组"),
                                 QStringLiteral("下载"), QStringLiteral("联机"), QStringLiteral("文件"),
                                 QStringLiteral("更多")};
        for (int i = 0; i < labels.size(); ++i) {
            const QString prefix = labels.at(i) + QStringLiteral("|tab%1|NavButton|").arg(i);
            bool found = false;
            for (const QString& line : lines)
                found = found || line.startsWith(prefix);
            QVERIFY2(found, qPrintable(prefix));
        }
    }

    // A dialog opened by name is photographed to the given path.
    void dialogPicture()
    {
        const QString base = env().tempDir() + QStringLiteral("/craft-shot");
        QFile::remove(base + QStringLiteral(".png"));
        const LauncherRun run = runLauncherProgram(
            {}, 120000,
            hooks({{"MARROW_OPEN_DIALOG", "craft"}, {"MARROW_DLG_SHOT", base}, {"MARROW_QUIT_TEST", "6"}}));
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
        QVERIFY2(hasContent(QImage(base + QStringLiteral(".png"))), qPrintable(describe(run)));
    }
};

VR_TEST_MAIN(WindowHookRunTest)
#include "tst_windowhookrun.moc"
