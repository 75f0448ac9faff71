/*
 * Tests the finished self-check program from outside: each test lays out an installation in a
 * temporary folder, starts the program there and judges its exit code, output streams and report
 * file. prepare() writes the files, makeList() records their digests, and run() starts the program
 * and collects the results in a Run. The order decides what is tested: a file added before
 * makeList() is intact to the program, and one changed after it is damaged. Two small libraries
 * built once at the start stand in for bundled ones.
 */
#include "selfcheck/LibraryCheck.h"
#include "selfcheck/SystemInfo.h"
#include "tests/selfcheck/SelfcheckFixtures.h"
#include "tests/support/TestMain.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <sys/utsname.h>

using namespace selfcheckfixtures;

// Runs the built program from a folder laid out like an installation.
class ProgramTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_built;
    // Made anew for each test, while m_built lasts as long as the test object and keeps the
    // compiled libraries.
    QTemporaryDir* m_dir = nullptr;
    QString m_folder;

    // What one run left behind. If the program crashes or takes more than 60 seconds, exitCode
    // stays -1 and the other fields stay empty, so a test comparing the code with 0 or 1 fails.
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
        QStringList report;
        QByteArray reportBytes;
    };

    QString inFolder(const QString& name) const { return m_folder + QLatin1Char('/') + name; }
    // The program writes its report into the installation folder itself. The list is made before
    // the run, so the report is not one of the entries.
    QString reportPath() const { return inFolder(QStringLiteral("启动诊断.txt")); }

    // An installation: the program, a data file of a few pieces, a subfolder.
    void prepare(const QString& folderName = QStringLiteral("install"))
    {
        m_folder = m_dir->filePath(folderName);
        QDir().mkpath(m_folder);
        QVERIFY(QFile::copy(programPath(), inFolder(QStringLiteral("VelmarRivivizi-Setup"))));
        // The owner needs the execute right, or run() could not start the copy.
        QFile::setPermissions(inFolder(QStringLiteral("VelmarRivivizi-Setup")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // 200000 bytes is a little over three times 65536. The i / 251 term keeps the pattern from
        // repeating every 256 bytes: byte 0 is 0, and byte 256 is 1792 + 1, whose low eight bits
        // give 1.
        QByteArray data(200000, Qt::Uninitialized);
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 7 + i / 251);
        QVERIFY(writeFile(inFolder(QStringLiteral("data/assets.pak")), data));
        QVERIFY(writeFile(inFolder(QStringLiteral("readme.txt")), "hello\n"));
        QVERIFY(writeFile(inFolder(QStringLiteral("lib/sub/empty.bin")), QByteArray()));
    }
    // Call this after all files are in place and before any are damaged. A test that skips it gets
    // an installation without a list.
    void makeList()
    {
        QString error;
        QVERIFY2(writeChecksumList(m_folder, &error), qPrintable(error));
    }

    // Starts the program with no arguments, waits for it to end and then reads its report. The
    // environment is a copy, so changes for one run do not reach the test process.
    Run run(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        QProcessEnvironment quiet = env;
        // Without a display the program has no desktop to show a window on, so tests do not open
        // one. A test that wants the window sets VR_KEEP_DISPLAY to any text that is not empty.
        if (env.value(QStringLiteral("VR_KEEP_DISPLAY")).isEmpty()) {
            quiet.remove(QStringLiteral("DISPLAY"));
            quiet.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        QProcess p;
        p.setProcessEnvironment(quiet);
        // The program starts one level above its own folder, yet the tests expect the report and
        // the folder line to name m_folder, so it must not rely on the working directory.
        p.setWorkingDirectory(m_dir->path());
        p.start(inFolder(QStringLiteral("VelmarRivivizi-Setup")), QStringList());
        Run r;
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        r.reportBytes = selfcheckfixtures::readFile(reportPath());
        r.report = reportLines(r.reportBytes);
        return r;
    }

    // Counts the report lines that begin with the prefix; the tests use it to count results by
    // their state mark.
    static int count(const QStringList& lines, const QString& prefix)
    {
        int n = 0;
        for (const QString& line : lines)
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

    // Changes one byte and keeps the length. XOR with 0x20 always gives a different value: the h
    // of readme.txt, 0x68, becomes 0x48. The offset must lie inside the file.
    void flipByte(const QString& name, int at)
    {
        QByteArray bytes = selfcheckfixtures::readFile(inFolder(name));
        bytes[at] = char(bytes[at] ^ 0x20);
        QVERIFY(writeFile(inFolder(name), bytes));
    }

private slots:
    // Compiling is done once for all tests. Each test that needs a library copies it into its own
    // folder under the name of one the program tries to load.
    void initTestCase()
    {
        QVERIFY2(QFileInfo(programPath()).isExecutable(), qPrintable(programPath()));
        QString error;
        QVERIFY2(buildLibrary(QStringLiteral("abort_in_constructor.c"), m_built.filePath(QStringLiteral("abort.so")),
                              {}, &error), qPrintable(error));
        QVERIFY2(buildMarking(m_built.filePath(QStringLiteral("marking.so")), QStringLiteral("bundled"),
                              QStringLiteral("libz.so.1"), &error), qPrintable(error));
    }
    void init() { m_dir = new QTemporaryDir; }
    void cleanup()
    {
        delete m_dir;
        m_dir = nullptr;
    }

    void intactFolderPasses()
    {
        prepare();
        makeList();
        const Run r = run();
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.reportBytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(!r.reportBytes.contains("\xEF\xBB\xBF" + QByteArray("\xEF\xBB\xBF")));
        QVERIFY(r.reportBytes.endsWith("\r\n"));
        // prepare() puts no libraries in the folder, so this test passes only on a machine where
        // every one of them can be found elsewhere.
        const std::size_t libraries = selfcheck::launcherLibraries().size();
        // Four lines come first, for system, mode, folder and manifest, and then one line for each
        // library.
        QCOMPARE(r.report.size(), 4 + int(libraries));

        struct utsname names;
        // The expected system line is built from uname() at run time, so the test is not tied to
        // one kernel or processor.
        QCOMPARE(uname(&names), 0);
        QVERIFY2(r.report[0].startsWith(QStringLiteral("系统: ")), qPrintable(r.report[0]));
        QVERIFY(r.report[0].contains(QString::fromUtf8(names.release)));
        QVERIFY(r.report[0].endsWith(QStringLiteral("，处理器架构 ")
                                     + QString::fromStdString(selfcheck::architectureName(names.machine))));
        QCOMPARE(r.report[1], QStringLiteral("模式: 目录自检（VelmarCheck）"));
        QCOMPARE(r.report[2], QStringLiteral("目录: ") + m_folder);
        QCOMPARE(r.report[3], QStringLiteral("清单校验：全部文件与 SHA256 一致"));
        QCOMPARE(count(r.report, QStringLiteral("[正常] ")), int(libraries));
        QVERIFY(r.report.last().startsWith(QStringLiteral("[正常] platforms/libqxcb.so  /")));

        QCOMPARE(r.out, QStringLiteral("自检通过：%1 个运行库全部加载正常。\n\n如果程序仍然打不开，说明问题不在依赖文件上，\n"
                                       "请把下面这个文件发给我：\n%2\n").arg(libraries).arg(reportPath()));
    }

    void flippedByteIsDamaged()
    {
        prepare();
        makeList();
        // 131072 is 2 * 65536, so the damage lies well inside the file and not in its first or
        // last 64 KiB.
        flipByte(QStringLiteral("data/assets.pak"), 131072);
        const Run r = run();
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.report.contains(QStringLiteral("[损坏] data/assets.pak（SHA256 不符，文件被截断或篡改）")));
        QVERIFY(r.report.contains(QStringLiteral("—— 清单校验：4 个文件中 1 个损坏/缺失，包在解压或传输环节被破坏 ——")));
        QVERIFY2(r.err.startsWith(QStringLiteral("目录里的文件被损坏了（1 个与包内清单不符），这就是打不开的原因。\n\n"
                                                 "损坏的文件（前几个）：\ndata/assets.pak（损坏）\n\n这不是程序 bug")),
                 qPrintable(r.err));
        // A failing verdict goes to standard error and leaves standard output empty; a passing one
        // is printed on standard output.
        QVERIFY(r.out.isEmpty());
    }

    void deletedFileIsMissing()
    {
        prepare();
        makeList();
        // The deleted file had no content, so this also shows that a missing file is told apart
        // from an empty one.
        QVERIFY(QFile::remove(inFolder(QStringLiteral("lib/sub/empty.bin"))));
        const Run r = run();
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.report.contains(QStringLiteral("[缺失] lib/sub/empty.bin（包内清单里有，但磁盘上没有）")));
        QVERIFY(r.err.contains(QStringLiteral("lib/sub/empty.bin（缺失）\n")));
    }

    // A library that kills its process while loading is one failure among the
    // results; the libraries after it are still tried.
    void crashingLibraryIsOneFailure()
    {
        prepare();
        // Copied before makeList(), so its digest matches and the manifest check passes. The
        // failure can then come only from loading it.
        QVERIFY(QFile::copy(m_built.filePath(QStringLiteral("abort.so")), inFolder(QStringLiteral("libcurl.so.4"))));
        makeList();
        const Run r = run();
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(count(r.report, QStringLiteral("[失败] libcurl.so.4  错误 加载时检测进程被信号 6")), 1);
        // All libraries but one still load, and the last line is still platforms/libqxcb.so, so
        // the list was worked through to its end. Signal 6 in the line above is SIGABRT.
        QCOMPARE(count(r.report, QStringLiteral("[正常] ")), int(selfcheck::launcherLibraries().size()) - 1);
        QVERIFY(r.report.last().startsWith(QStringLiteral("[正常] platforms/libqxcb.so")));
        QCOMPARE(r.err, QStringLiteral("发现 1 个运行库加载失败：\n\nlibcurl.so.4（库初始化失败）\n\n完整结果在：\n%1\n")
                            .arg(reportPath()));
    }

    // With damaged files and a failing library the damage is the verdict, but
    // the library lines are in the report all the same.
    void damageIsTheVerdictBeforeLibraries()
    {
        prepare();
        QVERIFY(QFile::copy(m_built.filePath(QStringLiteral("abort.so")), inFolder(QStringLiteral("libssl.so.3"))));
        makeList();
        // Only readme.txt is damaged. libssl.so.3 still matches the list, so it is loaded and its
        // failure reported, though the message on standard error speaks of the damage.
        flipByte(QStringLiteral("readme.txt"), 0);
        const Run r = run();
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.startsWith(QStringLiteral("目录里的文件被损坏了（1 个与包内清单不符）")));
        QCOMPARE(count(r.report, QStringLiteral("[失败] libssl.so.3")), 1);
    }

    void damagedBundledLibraryIsNotLoaded()
    {
        prepare();
        QVERIFY(QFile::copy(m_built.filePath(QStringLiteral("marking.so")), inFolder(QStringLiteral("libz.so.1"))));
        makeList();
        flipByte(QStringLiteral("libz.so.1"), 100);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString marks = m_dir->filePath(QStringLiteral("marks.txt"));
        env.insert(QStringLiteral("SELFCHECK_MARK"), marks);
        const Run r = run(env);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.report.contains(QStringLiteral("[损坏] libz.so.1（SHA256 不符，文件被截断或篡改）")));
        QVERIFY(r.report.contains(QStringLiteral("[未加载] libz.so.1（清单校验未通过，损坏的文件不加载）")));
        // The run was given this path in SELFCHECK_MARK, and a file there would show that the
        // damaged library had been loaded.
        QVERIFY(!QFile::exists(marks));
    }

    void missingListLeavesTheVerdictToTheLibraries()
    {
        prepare();
        const Run r = run();
        // A missing list is not a failure in itself: the report says so in its fourth line, and
        // the exit code follows the libraries.
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.report[3], QStringLiteral("清单校验：目录里没有 SHA256SUMS.txt，未做文件校验"));
        QVERIFY(r.out.startsWith(QStringLiteral("自检通过：")));
    }

    void reportOfTheLastRunOnly()
    {
        prepare();
        makeList();
        // The old report is written after makeList(), so it is not a listed file. Its text must be
        // gone after the run, not pushed down by new lines.
        QVERIFY(writeFile(reportPath(), "\xEF\xBB\xBFold run\r\n"));
        const Run r = run();
        QVERIFY(!r.report.contains(QStringLiteral("old run")));
        QVERIFY(r.report[0].startsWith(QStringLiteral("系统: ")));
    }

    // Without a terminal but with a desktop the verdict is also shown by a
    // message program, which gets the text as one argument: a folder name
    // full of shell syntax reaches it unchanged and runs nothing.
    void messageWindowGetsAnArgumentList()
    {
        prepare(QStringLiteral("it's \"$(touch pwned)\" `touch pwned2`; x"));
        makeList();
        const QString bin = m_dir->filePath(QStringLiteral("bin"));
        const QString argsFile = m_dir->filePath(QStringLiteral("zenity-args"));
        QVERIFY(writeFile(bin + QStringLiteral("/zenity"), "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$VR_FAKE_ZENITY_OUT\"\n"));
        // A script needs the read right as well as the execute right, because the shell has to
        // read it.
        QFile::setPermissions(bin + QStringLiteral("/zenity"), QFile::ReadOwner | QFile::ExeOwner);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VR_KEEP_DISPLAY"), QStringLiteral("1"));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
        env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("VR_FAKE_ZENITY_OUT"), argsFile);
        const Run r = run(env);
        QCOMPARE(r.exitCode, 0);

        const QList<QByteArray> args = selfcheckfixtures::readFile(argsFile).split('\0');
        QCOMPARE(args.size(), 5);   // four arguments and what follows the last NUL
        QCOMPARE(args[0], QByteArray("--info"));
        QCOMPARE(args[1], QByteArray("--no-markup"));
        QCOMPARE(QString::fromUtf8(args[2]), QStringLiteral("--title=Velmar Rivivizi 自检"));
        // The window shows the same text as standard output, without the final newline that
        // chopped(1) removes here.
        QCOMPARE(QString::fromUtf8(args[3]), QStringLiteral("--text=") + r.out.chopped(1));
        QVERIFY(QString::fromUtf8(args[3]).endsWith(reportPath()));
        // A command run from the folder name would create its file in the working directory, which
        // is m_dir here, or in the installation, so both are searched.
        QVERIFY(QDir(m_dir->path()).entryList(QStringList{QStringLiteral("pwned*")}).isEmpty());
        QVERIFY(QDir(m_folder).entryList(QStringList{QStringLiteral("pwned*")}).isEmpty());
    }
};

VR_TEST_MAIN(ProgramTest)
#include "tst_program.moc"
