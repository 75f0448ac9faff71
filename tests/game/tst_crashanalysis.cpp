/*
 * Checks how a finished game run is turned into a crash record: which report file belongs to the
 * run, how title, summary and advice are chosen, and how the record becomes text. Most tests put a
 * report into the game folder or pass output lines, call CrashAnalysis::analyze and compare whole
 * fields, so wording and order both count. Config and launch time are shared members that init
 * sets up afresh before each test function and each data row. Report times are given relative to
 * that launch time, so writeReport depends on init having run.
 */
#include "foundation/RiviviziConfig.h"
#include "game/CrashAnalysis.h"
#include "tests/support/GameStandIn.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// The spaces around the dot are full-width ones; ordinary spaces would make every summary
// comparison fail.
const QString kSep = QStringLiteral("　·　");

// This and the next text are the fallback pair: the rows below expect them, in this order, where
// no rule has more specific advice.
const QString kGeneric1 = QStringLiteral("查看报告里第一段 Caused by 的堆栈，通常是出错的那一行模组/库");
const QString kGeneric2 = QStringLiteral("如果刚装过模组或光影，先禁用它们再启动一次");
const QString kMods = QStringLiteral("模组与当前游戏版本不匹配：禁用最近安装的模组，逐个排查");
const QString kMemory = QStringLiteral("内存不足：把「最大内存」调到 4096–8192 MB，并检查是否有内存泄漏的模组");
const QString kLwjglTitle = QStringLiteral("图形库（LWJGL）加载失败");

// Kept as a list because the rows append it to the advice of another rule. The order matters,
// since whole lists are compared.
QStringList lwjglAdvice()
{
    return {QStringLiteral("natives 本机库损坏或不完整：删除游戏目录下 versions/<版本>/natives 整个文件夹，再启动一次（启动器会重新解压）"),
            QStringLiteral("如果重装后仍然报错，说明 libraries 里的运行库没下全：删除 libraries 目录后重新安装该版本"),
            QStringLiteral("可能是 Java 版本太新导致本机库路径失效：在设置里换一个 Java 21 运行时再试"),
            QStringLiteral("检查安全软件是否隔离了 liblwjgl.so / libjemalloc.so 等文件")};
}

// Gives a null string when the file cannot be read, so a caller has to check for empty before
// relying on the text.
QString fixture(const QString& name)
{
    QFile f(gamestub::fixturesDir() + QStringLiteral("/crash/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

} // namespace

class CrashAnalysisTest : public QObject {
    Q_OBJECT

private:
    RiviviziConfig m_config;
    QDateTime m_launch;

    QString reportsDir() const { return m_config.gameDir + QStringLiteral("/crash-reports"); }

    // A report written `secondsAfterLaunch` from the launch time (negative: before it).
    QString writeReport(const QString& name, const QByteArray& body, int secondsAfterLaunch)
    {
        // The folder is made here and not in init, so a test can also look at a game folder that
        // has no crash-reports.
        QDir().mkpath(reportsDir());
        const QString path = reportsDir() + QLatin1Char('/') + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        f.write(body);
        f.flush(); // the time set below must be the last change
        // The offset becomes the file's modification time: -14 means fourteen seconds before the
        // launch, whatever the clock says now.
        f.setFileTime(m_launch.addSecs(secondsAfterLaunch), QFileDevice::FileModificationTime);
        f.close();
        return QFileInfo(path).absoluteFilePath();
    }

private slots:
    void init()
    {
        // The test object lives through all tests, so an account or path set by one of them would
        // otherwise still be there in the next.
        m_config = RiviviziConfig();
        m_config.gameDir = QDir::homePath() + QStringLiteral("/.minecraft");
        QDir(reportsDir()).removeRecursively();
        // Whole seconds: file systems keep modification times at that grain or finer.
        m_launch = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600);
    }

    void findReportUsesThisRunsReport()
    {
        // A missing folder has to give an empty path, just as a folder without a matching report
        // does.
        QVERIFY(CrashAnalysis::findReport(m_config.gameDir, m_launch).isEmpty()); // no folder

        // Together with the next report this fixes the tolerance: 16 seconds before the launch is
        // too old, 14 seconds before still counts as this run.
        writeReport(QStringLiteral("old.txt"), "old", -16);
        QVERIFY(CrashAnalysis::findReport(m_config.gameDir, m_launch).isEmpty());

        const QString recent = writeReport(QStringLiteral("recent.txt"), "recent", -14);
        writeReport(QStringLiteral("later.txt"), "later", 30);
        writeReport(QStringLiteral("notes.log"), "not a report", 0);
        // Of the two reports that qualify, at -14 and +30 seconds, the earlier one is expected,
        // not the newest.
        QCOMPARE(CrashAnalysis::findReport(m_config.gameDir, m_launch), recent);

        // Without a launch time the oldest report is taken.
        QCOMPARE(CrashAnalysis::findReport(m_config.gameDir, QDateTime()),
                 QFileInfo(reportsDir() + QStringLiteral("/old.txt")).absoluteFilePath());
    }

    void reportValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // The tab before the key and the two spaces after the value must both disappear.
        QTest::newRow("indented") << "Details:\n\tJava Version: 17.0.2  \n" << "Java Version" << "17.0.2";
        QTest::newRow("first wins") << "A: one\nA: two" << "A" << "one";
        // The key has to be matched as plain text. Read as a pattern, x.y (z)? would fit the
        // second line and give "no".
        QTest::newRow("special characters") << "x.y (z)?: yes\nxay z: no" << "x.y (z)?" << "yes";
        // The key must be followed directly by its colon; a mere prefix match would stop at the ID
        // line and return 1.
        QTest::newRow("longer key is not the key") << "Minecraft Version ID: 1\nMinecraft Version: 2"
                                                   << "Minecraft Version" << "2";
        // Expects a null string and not just an empty one; the test checks that separately.
        QTest::newRow("missing") << "nothing here" << "Description" << QString();
    }

    void reportValue()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QString value = CrashAnalysis::reportValue(text, key);
        QCOMPARE(value, expected);
        // QCOMPARE treats a null and an empty QString as equal, so the difference between a
        // missing key and an empty value needs its own check.
        QCOMPARE(value.isNull(), expected.isNull());
    }

    void reportFixtures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("advice");

        // The title loses the package of the exception class and is cut after 72 characters: 18
        // for the class with colon and space, 54 of the message, then the ellipsis.
        QTest::newRow("mixin conflict")
            << "mixin-conflict.txt" << 1
            << QStringLiteral("RuntimeException: Mixin transformation of net.minecraft.client.main.Main…")
            << QStringLiteral("版本：1.20.1") + kSep + QStringLiteral("Java：17.0.13, Eclipse Adoptium") + kSep
                   + QStringLiteral("系统：Linux (amd64) version 6.1.0-27-amd64") + kSep + QStringLiteral("退出码：1")
                   + kSep + QStringLiteral("报告：crash-mixin-conflict.txt")
            << QStringList{kMods};
        // lwjgl frames in an ordinary stack trace say nothing about natives.
        QTest::newRow("lwjgl frames only")
            << "lwjgl-stack.txt" << 255 << QStringLiteral("IllegalArgumentException: Invalid page index: -1")
            << QStringLiteral("版本：1.19.4") + kSep + QStringLiteral("Java：17.0.13, Eclipse Adoptium") + kSep
                   + QStringLiteral("系统：Linux (amd64) version 6.1.0-27-amd64") + kSep
                   + QStringLiteral("退出码：255") + kSep + QStringLiteral("报告：crash-lwjgl-stack.txt")
            << QStringList{kGeneric1, kGeneric2};
        // Exit code 0 is still a crash here, because a report of this run is enough. Advice from
        // two rules adds up, memory first, while the title comes from the native library rule.
        QTest::newRow("native library") << "unsatisfied-link.txt" << 0 << kLwjglTitle
                                        << QStringLiteral("版本：1.18.2") + kSep
                                               + QStringLiteral("Java：17.0.13, Eclipse Adoptium") + kSep
                                               + QStringLiteral("系统：Linux (amd64) version 6.1.0-27-amd64") + kSep
                                               + QStringLiteral("退出码：0") + kSep
                                               + QStringLiteral("报告：crash-unsatisfied-link.txt")
                                        << (QStringList{kMemory} + lwjglAdvice());
        // With no message to show, the title is the bare class name without a trailing colon.
        QTest::newRow("exception without message")
            << "legacy-session.txt" << 1 << QStringLiteral("NullPointerException")
            << QStringLiteral("版本：1.8.9") + kSep + QStringLiteral("Java：1.8.0_402, Temurin") + kSep
                   + QStringLiteral("系统：Linux (amd64) version 6.1.0-27-amd64") + kSep + QStringLiteral("退出码：1")
                   + kSep + QStringLiteral("报告：crash-legacy-session.txt")
            << QStringList{kGeneric1, kGeneric2};
    }

    void reportFixtures()
    {
        QFETCH(QString, file);
        QFETCH(int, exitCode);
        QFETCH(QString, title);
        QFETCH(QString, summary);
        QFETCH(QStringList, advice);

        const QString body = fixture(file);
        // Stops at an unreadable fixture; otherwise the test would go on with an empty report and
        // fail somewhere less clear.
        QVERIFY(!body.isEmpty());
        const QString path = writeReport(QStringLiteral("crash-") + file, body.toUtf8(), 5);
        // The version id and Java path passed here differ from the summaries in the table, so
        // those values must come from the report. The arguments may only fill in when there is
        // none.
        const CrashAnalysis a = CrashAnalysis::analyze(m_config, QStringLiteral("my-version"), m_launch, exitCode,
                                                       QStringLiteral("/usr/lib/jvm/java-17/bin/java"),
                                                       {QStringLiteral("some output")});
        QVERIFY(a.crashed);
        QCOMPARE(a.reportPath, path);
        QCOMPARE(a.title, title);
        QCOMPARE(a.summary, summary);
        QCOMPARE(a.advice, advice);
        // The details hold the report and not the output line passed above.
        QVERIFY(a.details.startsWith(QStringLiteral("---- Minecraft Crash Report ----")));
    }

    void cleanExitIsNoCrash()
    {
        // Exit code 0, no report and harmless output. The Java path is passed all the same, to
        // show that no summary is built for a run that did not crash.
        const CrashAnalysis a = CrashAnalysis::analyze(m_config, QStringLiteral("1.20.1"), m_launch, 0,
                                                       QStringLiteral("/j/bin/java"),
                                                       {QStringLiteral("[Render thread/INFO]: Stopping!")});
        QVERIFY(!a.crashed);
        QVERIFY(a.title.isEmpty() && a.summary.isEmpty() && a.details.isEmpty() && a.reportPath.isEmpty());
        QVERIFY(a.advice.isEmpty());
    }

    void failedExitWithoutReport()
    {
        QStringList lines;
        // Makes more lines than the details keep, so that the cut can be seen.
        for (int i = 1; i <= 120; ++i)
            lines << QStringLiteral("line %1").arg(i);
        lines << QString(); // an empty last line is kept
        // The empty Java path must leave the Java part out of the summary altogether, separator
        // included.
        const CrashAnalysis a = CrashAnalysis::analyze(m_config, QStringLiteral("1.20.1"), m_launch, 1,
                                                       QString(), lines);
        QVERIFY(a.crashed);
        QCOMPARE(a.title, QStringLiteral("游戏进程异常退出（代码 1）"));
        QCOMPARE(a.summary, QStringLiteral("版本：1.20.1") + kSep + QStringLiteral("退出码：1"));
        QCOMPARE(a.details, lines.mid(lines.size() - 90).join(QLatin1Char('\n')));
        QCOMPARE(a.advice, (QStringList{kGeneric1, kGeneric2}));
    }

    void outputRules_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("advice");

        const QString heap = QStringLiteral("「最小内存」不能大于「最大内存」，把最小内存调小，或检查附加 JVM 参数里的 -Xmx");
        // A marker in the output makes a crash even with exit code 0. The title then names no
        // code, unlike the fallback for a failed exit.
        QTest::newRow("marker with exit 0")
            << QStringList{QStringLiteral("Exception in thread \"main\" java.lang.IllegalStateException: boom")} << 0
            << true << QStringLiteral("游戏异常退出") << QStringList{kGeneric1, kGeneric2};
        // Both lines could match a rule. The narrower heap rule must win and the general VM rule
        // must add no advice of its own.
        QTest::newRow("heap conflict, not the VM rule")
            << QStringList{QStringLiteral("Error occurred during initialization of VM"),
                           QStringLiteral("Initial heap size set to a larger value than the maximum heap size")}
            << 1 << true << QStringLiteral("JVM 参数冲突：-Xms 大于 -Xmx") << QStringList{heap};
        QTest::newRow("vm init")
            << QStringList{QStringLiteral("Error occurred during initialization of VM"),
                           QStringLiteral("Could not reserve enough space for object heap")}
            << 1 << true << QStringLiteral("Java 虚拟机初始化失败")
            << QStringList{QStringLiteral("检查附加 JVM 参数里是否有不被支持的 -XX 选项，以及内存是否超过机器可用内存")};
        // Here both rules apply: the advice is kept in rule order, but the later rule replaces the
        // title.
        QTest::newRow("heap conflict then natives: natives title wins")
            << QStringList{QStringLiteral("Initial heap size set to a larger value than the maximum heap size"),
                           QStringLiteral("java.lang.UnsatisfiedLinkError: no lwjgl in java.library.path")}
            << 1 << true << kLwjglTitle << (QStringList{heap} + lwjglAdvice());
        // The description stands first in the output, yet the exception is the better title. The
        // advice comes from the AccessDenied text.
        QTest::newRow("caused by beats description")
            << QStringList{QStringLiteral("Description: Ticking entity"),
                           QStringLiteral("Caused by: java.io.IOException: AccessDenied on options.txt")}
            << 1 << true << QStringLiteral("IOException: AccessDenied on options.txt")
            << QStringList{QStringLiteral("文件被占用或没有写权限：关闭杀毒软件的实时扫描，或换一个游戏目录")};
        // Runs of spaces inside the description shrink to one, and leading ones are dropped.
        QTest::newRow("description without exception")
            << QStringList{QStringLiteral("Description:    Watchdog   found a stall")} << 1 << true
            << QStringLiteral("Watchdog found a stall")
            << QStringList{QStringLiteral("游戏主线程卡死：通常是某个模组死循环，移除最近添加的模组")};
        // Three lines lead to the same advice, which may appear only once. Error names standing
        // alone do not become a title, so the one with the exit code is used.
        QTest::newRow("one text per advice")
            << QStringList{QStringLiteral("NoSuchMethodError"), QStringLiteral("NoClassDefFoundError"),
                           QStringLiteral("Mixin apply failed")}
            << 1 << true << QStringLiteral("游戏进程异常退出（代码 1）") << QStringList{kMods};
        // The class name with colon and space has 23 characters, so 57 more make 80. The title
        // keeps 72 of them, 23 + 49, and adds the ellipsis as the 73rd.
        QTest::newRow("long title cut")
            << QStringList{QStringLiteral("java.lang.IllegalStateException: ") + QString(57, QLatin1Char('x'))}
            << 1 << true << QStringLiteral("IllegalStateException: ") + QString(49, QLatin1Char('x')) + QStringLiteral("…")
            << QStringList{kGeneric1, kGeneric2};
    }

    void outputRules()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, exitCode);
        QFETCH(bool, crashed);
        QFETCH(QString, title);
        QFETCH(QStringList, advice);
        const CrashAnalysis a = CrashAnalysis::analyze(m_config, QStringLiteral("1.20.1"), m_launch, exitCode,
                                                       QString(), lines);
        // Every row expects a crash; the opposite case is covered by cleanExitIsNoCrash.
        QCOMPARE(a.crashed, crashed);
        QCOMPARE(a.title, title);
        QCOMPARE(a.advice, advice);
    }

    void javaFact_data()
    {
        QTest::addColumn<QString>("javaPath");
        QTest::addColumn<QString>("fact");
        QTest::newRow("temurin") << "/g/runtime/temurin-21-jre/bin/java" << "Temurin 21 JRE";
        // The folder name is matched without regard to case, and the fact is written in one fixed
        // spelling.
        QTest::newRow("temurin in capitals") << "/g/runtime/TEMURIN-17-JDK/bin/java" << "Temurin 17 JDK";
        // Any folder name that does not fit falls back to the directory holding the executable,
        // hence "bin" and not the name of the Java folder.
        QTest::newRow("other folder") << "/usr/lib/jvm/java-17-openjdk-amd64/bin/java" << "bin";
    }

    void javaFact()
    {
        QFETCH(QString, javaPath);
        QFETCH(QString, fact);
        // The exit code must not be 0: without report or output a clean exit leaves the summary
        // empty, and there would be no Java fact to compare.
        const CrashAnalysis a = CrashAnalysis::analyze(m_config, QStringLiteral("1.20.1"), m_launch, 3, javaPath, {});
        QCOMPARE(a.summary, QStringLiteral("版本：1.20.1") + kSep + QStringLiteral("Java：") + fact + kSep
                                + QStringLiteral("退出码：3"));
    }

    void tokensNeverShown()
    {
        // An online account whose token is known to the config. The token in the output below
        // belongs to no account, so it can only be recognised by the form of its line.
        Account online;
        online.name = QStringLiteral("Alex");
        online.offline = false;
        online.accessToken = QStringLiteral("eyJraWQiOiJhYmMiLCJhbGciOiJSUzI1NiJ9.secretpayload");
        m_config.accounts = {online};
        writeReport(QStringLiteral("crash.txt"), fixture(QStringLiteral("legacy-session.txt")).toUtf8(), 2);
        const QStringList output{QStringLiteral("Setting user: Alex"),
                                 QStringLiteral("(Session ID is token:someOtherToken123:0f1e2d3c)"),
                                 QStringLiteral("Exception in thread \"main\" java.lang.Error")};

        // A report is present, so the details come from it, and these checks say nothing yet about
        // the output lines.
        const CrashAnalysis fromReport =
            CrashAnalysis::analyze(m_config, QStringLiteral("1.8.9"), m_launch, 1, QString(), output);
        QVERIFY(!fromReport.details.contains(QLatin1String("secretpayload")));
        // Only the token is replaced. The id after it has to survive, as does the --version
        // argument after the masked access token in the next check.
        QVERIFY(fromReport.details.contains(QLatin1String("(Session ID is token:********:0f1e2d3c4b5a69788796a5b4c3d2e1f0)")));
        QVERIFY(fromReport.details.contains(QLatin1String("--accessToken ******** --version")));

        // Without a report the same call falls back to the output lines, which need masking of
        // their own.
        QDir(reportsDir()).removeRecursively();
        const CrashAnalysis fromOutput =
            CrashAnalysis::analyze(m_config, QStringLiteral("1.8.9"), m_launch, 1, QString(), output);
        QVERIFY(!fromOutput.details.contains(QLatin1String("someOtherToken123")));

        // A record that reached the dialog some other way is masked when copied.
        CrashAnalysis raw;
        // Set directly, without analyze, so toText has to do the masking itself.
        raw.details = QStringLiteral("(Session ID is token:plainToken99:abc)");
        QVERIFY(!CrashAnalysis::toText(raw).contains(QLatin1String("plainToken99")));
    }

    void plainText()
    {
        CrashAnalysis a;
        a.crashed = true;
        a.title = QStringLiteral("NullPointerException");
        a.summary = QStringLiteral("版本：1.8.9") + kSep + QStringLiteral("退出码：1");
        a.advice = QStringList{kGeneric1, kGeneric2};
        a.details = QStringLiteral("\n  report body\n\n");
        const QStringList lines = CrashAnalysis::toText(a).split(QLatin1Char('\n'));
        // Five head lines, a blank, the advice heading with two entries, a blank, the details
        // heading, the body, and the empty piece that split gives after the final line break: 13.
        QCOMPARE(lines.size(), 13);
        QCOMPARE(lines.at(0), QStringLiteral("Velmar Rivivizi 崩溃分析"));
        QCOMPARE(lines.at(1), QStringLiteral("===================="));
        // The label is three characters long, so mid(3) leaves the time itself. It is taken from
        // the clock, so only its format can be checked.
        QVERIFY(QDateTime::fromString(lines.at(2).mid(3), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
        QVERIFY(lines.at(2).startsWith(QStringLiteral("时间：")));
        QCOMPARE(lines.at(3), QStringLiteral("原因：NullPointerException"));
        QCOMPARE(lines.at(4), a.summary);
        // The details went in with line breaks and spaces around them and must come out trimmed to
        // one line.
        QCOMPARE(lines.mid(5), (QStringList{QString(), QStringLiteral("处理建议"), QStringLiteral("  - ") + kGeneric1,
                                            QStringLiteral("  - ") + kGeneric2, QString(),
                                            QStringLiteral("---- 详细信息 ----"), QStringLiteral("report body"),
                                            QString()}));

        // Only the title is set. The text shrinks from 13 pieces to 6, so empty fields must not
        // leave their full sections behind.
        CrashAnalysis bare;
        bare.title = QStringLiteral("t");
        QCOMPARE(CrashAnalysis::toText(bare).split(QLatin1Char('\n')).size(), 6);
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included after it, at the
// end of the file. Without that include the class's meta-object code would be missing when
// linking.
VR_TEST_MAIN(CrashAnalysisTest)
#include "tst_crashanalysis.moc"
