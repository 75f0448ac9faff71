// Screen recording through ffmpeg: the encoder probe and the command line
// against stand-in ffmpeg scripts on PATH, the region of a window partly off
// the screen, every failure caption, and real recordings of the launcher
// (Debian's ffmpeg with x11grab) that ffprobe reads back. Needs an X server
// for the recordings (Xvfb under ctest).
#include "app/MainWindow.h"
#include "devtools/DeveloperHarness.h"
#include "devtools/ScreenRecorder.h"
#include "devtools/TourModes.h"
#include "devtools/WindowRecording.h"
#include "foundation/RiviviziConfig.h"
#include "tests/support/LauncherRun.h"
#include "tests/ui/UiTestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace {

// A stand-in "ffmpeg": answers the encoder probe with `listing` (or sleeps
// when it is "sleep"), logs a recording's arguments one a line to `log`,
// and ends the recording the way `recording` says.
void writeFakeFfmpeg(const QString& folder, const QString& listing, const QString& recording, const QString& log,
                     const QString& interpreter = QStringLiteral("/bin/sh"))
{
    QFile script(folder + QStringLiteral("/ffmpeg"));
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QString text = QStringLiteral("#!%1\n").arg(interpreter);
    // The probe is recognised by its first two arguments, in this order. Any other command line
    // falls through to the recording part below, so a probe with changed arguments would be logged
    // and handled as a recording.
    text += QStringLiteral("if [ \"$1\" = -hide_banner ] && [ \"$2\" = -encoders ]; then\n");
    if (listing == QLatin1String("sleep"))
        text += QStringLiteral("  sleep 5\n");
    else
        text += QStringLiteral("  echo ' V..... %1  the listed encoder'\n").arg(listing);
    // The probe leaves before the log line, so the log holds a recording's arguments and not the
    // probe's.
    text += QStringLiteral("  exit 0\nfi\n");
    // The redirection truncates the log, so it shows the latest recording alone.
    text += QStringLiteral("for a in \"$@\"; do echo \"$a\"; done > '%1'\n").arg(log);
    // After the loop, out holds the last argument, which is where the recorder puts the output
    // path.
    text += QStringLiteral("for a in \"$@\"; do out=\"$a\"; done\n");
    // Each word pairs an exit status with what is left on disk: "write" gives a file and 0, "fail"
    // a file and 1, "nofile" no file and 0. The last branch also takes any unknown word. In
    // "stuck", exec replaces the shell, so the process the launcher started is the sleep itself
    // and killing it leaves no child behind.
    if (recording == QLatin1String("write"))
        text += QStringLiteral("printf 'video' > \"$out\"\nexit 0\n");
    else if (recording == QLatin1String("late"))   // starts its length seconds after it was started
        text += QStringLiteral("sleep 6\nprintf 'video' > \"$out\"\nexit 0\n");
    else if (recording == QLatin1String("stuck"))
        text += QStringLiteral("exec sleep 600\n");
    else if (recording == QLatin1String("fail"))
        text += QStringLiteral("printf 'half' > \"$out\"\nexit 1\n");
    else   // "nofile"
        text += QStringLiteral("exit 0\n");
    script.write(text.toUtf8());
    // Closed before anyone runs it: this flushes the text, and Linux can refuse to execute a file
    // that is still open for writing.
    script.close();
    // Without the execute bit a search of PATH would pass over the script and find another ffmpeg
    // or none.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The log ends in a newline, so the split leaves an empty last entry: "a\nb\n" gives "a", "b"
    // and "". Just that one is dropped; an empty argument in the middle stays.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The recordings folder of this test process, beside its config file. A launched program has its
// own; see programRecordings().
QString recordings()
{
    return QFileInfo(RiviviziConfig::configPath()).path() + QStringLiteral("/recordings");
}

// ffprobe's duration and size of the first video stream.
bool probeVideo(const QString& path, double* seconds, QSize* size)
{
    // On an early return the out parameters are untouched; after that they are written even when
    // the result is false.
    QProcess probe;
    // This output format gives plain lines such as "width=1100" and "height=720", without section
    // headers around them.
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                           QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                           QStringLiteral("stream=width,height:format=duration"), QStringLiteral("-of"),
                                           QStringLiteral("default=noprint_wrappers=1"), path});
    // False when ffprobe cannot be started or takes longer than 30 s, as well as when it rejects
    // the file.
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return false;
    QMap<QString, QString> values;
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const int eq = line.indexOf(QLatin1Char('='));
        // Blank lines and lines with no key are skipped.
        if (eq > 0)
            values.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    *seconds = values.value(QStringLiteral("duration")).toDouble();
    *size = QSize(values.value(QStringLiteral("width")).toInt(), values.value(QStringLiteral("height")).toInt());
    // A missing or non-numeric duration converts to 0 and fails here. QSize::isValid refuses just
    // negative sides, so the callers compare the exact size themselves.
    return *seconds > 0 && size->isValid();
}

// The pattern also matches names ending in ".part.mp4", so an unfinished file counts as a video
// here. A missing folder gives an empty list.
QStringList videosIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name);
}

// The environment of a recording launcher: its platform, and sanitizer
// settings that let a killed or crashing child end quietly. The launcher
// inherits this process's PATH, with or without the fake ffmpeg on it.
QProcessEnvironment recordingEnv(const QString& platform = QStringLiteral("xcb"))
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=0"));
    return env;
}

} // namespace

class ScreenRecordTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once per
    // row, with init() and cleanup() around each row.
    void recordSeconds_data();
    void recordSeconds();
    void captureRegion_data();
    void captureRegion();
    void encoderFollowsTheProbe_data();
    void encoderFollowsTheProbe();
    void windowHalfOffTheScreen();
    void failuresShowTheirCaption_data();
    void failuresShowTheirCaption();
    void realRecordingPlaysForItsLength();
    void closingMidRecordingLeavesAPlayableFile();
    void recordModeFailsWithoutAFile_data();
    void recordModeFailsWithoutAFile();
    void quitWaitsForALateRecording_data();
    void quitWaitsForALateRecording();
    void wordAsLengthRecordsThirtySeconds();
    void displayWithoutServer();

private:
    // Returns null when the window is not exposed in time, so callers check the pointer before
    // use.
    std::unique_ptr<MainWindow> newWindow(const QPoint& at, const QSize& size);
    // Runs a recording in the window with the stand-in and waits for its end.
    bool record(MainWindow& window, int seconds);
    // Where the launched program keeps its recordings.
    QString programRecordings() const
    {
        // Dereferences m_env, so it works once initTestCase() has run.
        return QFileInfo(launcherConfigPath(*m_env)).path() + QStringLiteral("/recordings");
    }
    // Created in initTestCase() and shared by the tests; it supplies the game folder and the
    // launched program's config path.
    std::unique_ptr<TestEnv> m_env;
    QByteArray m_path;
    QTemporaryDir m_bin;
};

void ScreenRecordTest::initTestCase()
{
    // Each in-process test destroys its window at the end. With Qt's default, losing the last
    // window would ask the application to quit while tests are still to run.
    QApplication::setQuitOnLastWindowClosed(false);
    m_env = std::make_unique<TestEnv>();
    m_env->fenceServices();
    m_path = qgetenv("PATH");
    QVERIFY(m_bin.isValid());
}

void ScreenRecordTest::init()
{
    // The whole config is replaced, so a setting changed by one test does not reach the next. This
    // affects windows in this process; the launched program reads what writeLauncherConfig()
    // wrote.
    RiviviziConfig fresh;
    fresh.gameDir = m_env->gameDir();
    fresh.animations = false;
    fresh.showNews = false;
    RiviviziConfig::instance() = fresh;
    // The tests count the files in these folders, so one left from an earlier row would break a
    // check for exactly one video or for none.
    QDir(recordings()).removeRecursively();
    QDir(programRecordings()).removeRecursively();
    QFile::remove(m_bin.filePath(QStringLiteral("ffmpeg")));
    qputenv("PATH", m_bin.path().toUtf8() + ':' + m_path);
}

void ScreenRecordTest::cleanup()
{
    // Runs after failed and skipped tests too, so the row that replaces PATH with an empty folder
    // does not affect later ones. The tests with real recordings also call it directly.
    qputenv("PATH", m_path);
}

std::unique_ptr<MainWindow> ScreenRecordTest::newWindow(const QPoint& at, const QSize& size)
{
    auto window = std::make_unique<MainWindow>();
    devmode::DeveloperHarness::install(*window);
    // The empty hooks keep a closing window from acting on the test process, which has to outlive
    // it.
    window->startCloseWatchdog = [] {};
    window->quitApplication = [] {};
    // resize() does not go below a widget's minimum size, so the minimum is lowered first to let
    // the exact sizes of the tests through.
    window->setMinimumSize(200, 200);
    window->resize(size);
    window->move(at);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    // Runs the event loop a little longer, so that late geometry events from the X server arrive
    // before the caller records.
    QTest::qWait(200);
    return window;
}

// True means that the recording ended within 30 s, not that it succeeded; callers check the
// recorder or the files for that.
bool ScreenRecordTest::record(MainWindow& window, int seconds)
{
    bool ended = false;
    // Connected before the start, so an end reported from within startScreenRecording() is not
    // missed.
    QMetaObject::Connection c = QObject::connect(&devmode::DeveloperHarness::of(window)->recording(),
                                                 &devmode::WindowRecording::recordingEnded, [&] { ended = true; });
    window.startScreenRecording(seconds);
    const bool ok = QTest::qWaitFor([&] { return ended; }, 30000);
    // The lambda refers to a local variable, so a signal arriving after this function returned
    // would write to a dead stack frame.
    QObject::disconnect(c);
    return ok;
}

// Lengths from 1 to 600 are taken as given, and everything else becomes 30. The value is not
// clamped: 601 gives 30, not 600.
void ScreenRecordTest::recordSeconds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("seconds");
    const QString r = QStringLiteral("--record");
    QTest::newRow("five") << QStringList{QStringLiteral("app"), r, QStringLiteral("5")} << 5;
    QTest::newRow("one") << QStringList{QStringLiteral("app"), r, QStringLiteral("1")} << 1;
    QTest::newRow("600") << QStringList{QStringLiteral("app"), r, QStringLiteral("600")} << 600;
    QTest::newRow("601") << QStringList{QStringLiteral("app"), r, QStringLiteral("601")} << 30;
    QTest::newRow("zero") << QStringList{QStringLiteral("app"), r, QStringLiteral("0")} << 30;
    QTest::newRow("negative") << QStringList{QStringLiteral("app"), r, QStringLiteral("-3")} << 30;
    QTest::newRow("word") << QStringList{QStringLiteral("app"), r, QStringLiteral("abc")} << 30;
    QTest::newRow("absent") << QStringList{QStringLiteral("app"), r} << 30;
}

void ScreenRecordTest::recordSeconds()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, seconds);
    QCOMPARE(devmode::recordSeconds(arguments), seconds);
}

// The frame is clipped to the screen, then each side is rounded down to an even number, because
// yuv420p video stores colour at half the width and height. For "left half off", -301 + 1000
// leaves 699 visible columns, which become 698.
void ScreenRecordTest::captureRegion_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("region");
    const QRect screen(0, 0, 1600, 1200);
    QTest::newRow("inside, even") << QRect(100, 50, 1200, 780) << QRect(100, 50, 1200, 780);
    QTest::newRow("inside, odd") << QRect(100, 50, 1101, 721) << QRect(100, 50, 1100, 720);
    QTest::newRow("left half off") << QRect(-301, 40, 1000, 700) << QRect(0, 40, 698, 700);
    QTest::newRow("past the bottom") << QRect(900, 1000, 900, 500) << QRect(900, 1000, 700, 200);
    QTest::newRow("wholly off") << QRect(-2000, 0, 800, 600) << QRect();
    // -799 + 800 leaves one column, which rounds down to 0, so the result is an empty region just
    // as for a window wholly off the screen.
    QTest::newRow("one pixel on") << QRect(-799, 0, 800, 600) << QRect();
    Q_UNUSED(screen)
}

void ScreenRecordTest::captureRegion()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, region);
    // The rows' clipped numbers hold for this 1600x1200 screen, so the two must change together.
    QCOMPARE(devmode::ScreenRecorder::captureRegion(frame, QRect(0, 0, 1600, 1200)), region);
}

// The order of preference is libx264, libopenh264, then mpeg4.
void ScreenRecordTest::encoderFollowsTheProbe_data()
{
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QString>("encoder");
    QTest::newRow("x264 and openh264") << QStringLiteral("libx264 libopenh264") << QStringLiteral("libx264");
    QTest::newRow("only openh264") << QStringLiteral("libopenh264") << QStringLiteral("libopenh264");
    QTest::newRow("neither") << QStringLiteral("libvpx") << QStringLiteral("mpeg4");
    QTest::newRow("probe too slow") << QStringLiteral("sleep") << QStringLiteral("libx264");
}

void ScreenRecordTest::encoderFollowsTheProbe()
{
    // x11grab reads from an X display, so there is nothing to record under another platform
    // plugin.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("recording needs an X server");
    QFETCH(QString, listing);
    QFETCH(QString, encoder);
    const QString log = m_bin.filePath(QStringLiteral("args.txt"));
    // Otherwise a row whose recording did not start could pass on the arguments logged by the row
    // before.
    QFile::remove(log);
    writeFakeFfmpeg(m_bin.path(), listing, QStringLiteral("write"), log);
    auto window = newWindow(QPoint(100, 50), QSize(1101, 721));
    QVERIFY(window);
    QVERIFY(record(*window, 7));
    QVERIFY(devmode::DeveloperHarness::of(*window)->recording().recorder()->succeeded());
    const QStringList videos = videosIn(recordings());
    QCOMPARE(videos.size(), 1);
    // The anchors also rule out a file still under its partial name.
    QVERIFY(QRegularExpression(QStringLiteral("^demo_\\d{8}_\\d{6}\\.mp4$")).match(videos.first()).hasMatch());
    QCOMPARE(window->tourCaptionLabel()->text(), QStringLiteral("录制完成：") + videos.first());
    const QString display = qEnvironmentVariable("DISPLAY");
    // The whole list is compared in order, so any added, dropped or moved argument fails the test.
    // The odd 1101x721 window is asked for as 1100x720. The last argument is the partial path,
    // although the video was found under its final name: ffmpeg writes to the one and the finished
    // file ends up under the other.
    const QStringList expected = {
        QStringLiteral("-f"), QStringLiteral("x11grab"), QStringLiteral("-draw_mouse"), QStringLiteral("1"),
        QStringLiteral("-framerate"), QStringLiteral("30"), QStringLiteral("-video_size"), QStringLiteral("1100x720"),
        QStringLiteral("-i"), display + QStringLiteral("+100,50"), QStringLiteral("-t"), QStringLiteral("7"),
        QStringLiteral("-c:v"), encoder, QStringLiteral("-b:v"), QStringLiteral("4M"), QStringLiteral("-pix_fmt"),
        QStringLiteral("yuv420p"), QStringLiteral("-movflags"), QStringLiteral("+faststart"), QStringLiteral("-y"),
        devmode::ScreenRecorder::partialPath(recordings() + QLatin1Char('/') + videos.first())};
    QCOMPARE(readLines(log), expected);
}

void ScreenRecordTest::windowHalfOffTheScreen()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("recording needs an X server");
    const QString log = m_bin.filePath(QStringLiteral("args.txt"));
    QFile::remove(log);
    writeFakeFfmpeg(m_bin.path(), QStringLiteral("libx264"), QStringLiteral("write"), log);
    auto window = newWindow(QPoint(0, 60), QSize(1001, 700));
    QVERIFY(window);
    window->move(-401, 60);   // dragged half off the left edge
    // The X server applies a move asynchronously, so the test waits for the new position;
    // recording earlier could capture the old one.
    QTRY_COMPARE(window->frameGeometry().topLeft(), QPoint(-401, 60));
    QVERIFY(record(*window, 3));
    const QStringList args = readLines(log);
    // Of 1001 columns, 401 lie left of the screen, which leaves 600, already even. If the option
    // were missing, indexOf() would give -1 and the value read would be the first argument, which
    // fails the comparison.
    QCOMPARE(args.value(args.indexOf(QStringLiteral("-video_size")) + 1), QStringLiteral("600x700"));
    // The grab starts at the clipped corner, column 0, and not at the window's own -401.
    QCOMPARE(args.value(args.indexOf(QStringLiteral("-i")) + 1), qEnvironmentVariable("DISPLAY") + QStringLiteral("+0,60"));
}

void ScreenRecordTest::failuresShowTheirCaption_data()
{
    QTest::addColumn<QString>("ffmpeg");
    QTest::addColumn<QString>("caption");
    QTest::newRow("none on PATH") << QString() << QStringLiteral("未找到 ffmpeg：请把 ffmpeg 放进 PATH 后再录屏");
    QTest::newRow("cannot start") << QStringLiteral("badinterpreter") << QStringLiteral("无法启动 ffmpeg");
    QTest::newRow("exits with 1") << QStringLiteral("fail") << QStringLiteral("录制失败，请检查 ffmpeg 是否支持当前抓屏方式");
    // Exit status 0 is not enough for success: without a file the caption is the same as for a
    // failed ffmpeg.
    QTest::newRow("no file") << QStringLiteral("nofile") << QStringLiteral("录制失败，请检查 ffmpeg 是否支持当前抓屏方式");
}

void ScreenRecordTest::failuresShowTheirCaption()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("recording needs an X server");
    QFETCH(QString, ffmpeg);
    QFETCH(QString, caption);
    const QString log = m_bin.filePath(QStringLiteral("args.txt"));
    if (ffmpeg.isEmpty()) {
        // The folder is deleted at the end of this block, and PATH then names a folder that does
        // not exist, which offers no ffmpeg either.
        QTemporaryDir empty;
        qputenv("PATH", empty.path().toUtf8());
    } else if (ffmpeg == QLatin1String("badinterpreter")) {
        // The script exists and is executable, so the search finds it, but the system cannot run
        // it because its interpreter is missing. That separates "cannot start" from "not found".
        writeFakeFfmpeg(m_bin.path(), QStringLiteral("libx264"), QStringLiteral("write"), log,
                        m_bin.filePath(QStringLiteral("no-such-shell")));
    } else {
        writeFakeFfmpeg(m_bin.path(), QStringLiteral("libx264"), ffmpeg, log);
    }
    auto window = newWindow(QPoint(40, 40), QSize(1000, 700));
    QVERIFY(window);
    // Waits for the caption instead of using record(), so the rows do not depend on recordingEnded
    // for a recording that did not get started.
    window->startScreenRecording(2);
    QTRY_COMPARE_WITH_TIMEOUT(window->tourCaptionLabel()->text(), caption, 30000);
    // Nothing under a final name, and no half file left.
    QVERIFY(QDir(recordings()).entryList(QDir::Files).isEmpty());
}

void ScreenRecordTest::realRecordingPlaysForItsLength()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("recording needs an X server");
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QSKIP("ffmpeg is not installed");
    cleanup();   // the real ffmpeg
    // The launcher is a separate process and does not see RiviviziConfig::instance(), so its
    // settings go through its config file.
    writeLauncherConfig(*m_env, QJsonObject{{"debugMode", true}, {"splashAnim", false}, {"showNews", false}});
    QProcessEnvironment env = recordingEnv();
    // Odd on both sides, so the 1100x720 expected below also checks the rounding on a real video.
    env.insert(QStringLiteral("MARROW_WIN_SIZE"), QStringLiteral("1101x721"));
    const LauncherRun run = runLauncherProgram({QStringLiteral("--record"), QStringLiteral("5")}, 120000, env);
    QVERIFY2(run.finished, qPrintable(run.err));
    QCOMPARE(run.exitCode, 0);
    const QStringList videos = videosIn(programRecordings());
    QCOMPARE(videos.size(), 1);
    double seconds = 0;
    QSize size;
    QVERIFY(probeVideo(programRecordings() + QLatin1Char('/') + videos.first(), &seconds, &size));
    // The margin around the 5 s asked for allows for a slow start and end of the grab.
    QVERIFY2(seconds > 4.0 && seconds < 6.5, qPrintable(QString::number(seconds)));
    QCOMPARE(size, QSize(1100, 720));
}

void ScreenRecordTest::closingMidRecordingLeavesAPlayableFile()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("recording needs an X server");
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QSKIP("ffmpeg is not installed");
    cleanup();
    writeLauncherConfig(*m_env, QJsonObject{{"debugMode", true}, {"splashAnim", false}, {"showNews", false}});
    QProcessEnvironment env = recordingEnv();
    env.insert(QStringLiteral("MARROW_WIN_SIZE"), QStringLiteral("1000x700"));
    // The window closes after 12 s: well inside the 60 s asked for, and late
    // enough for an ffmpeg that a busy machine starts slowly to be recording.
    env.insert(QStringLiteral("MARROW_QUIT_TEST"), QStringLiteral("12"));
    const LauncherRun run = runLauncherProgram({QStringLiteral("--record"), QStringLiteral("60")}, 120000, env);
    QVERIFY2(run.finished, qPrintable(run.err));
    QCOMPARE(run.exitCode, 0);
    const QStringList videos = videosIn(programRecordings());
    QCOMPARE(videos.size(), 1);
    // videosIn() would accept a partial file as the one video, so the name is checked as well.
    QVERIFY(!videos.first().contains(QStringLiteral(".part")));
    double seconds = 0;
    QSize size;
    // An MP4 file cut off before its index is written cannot be read by ffprobe, so a duration
    // here shows that ffmpeg was allowed to finish the file.
    QVERIFY(probeVideo(programRecordings() + QLatin1Char('/') + videos.first(), &seconds, &size));
    // Below 30 s shows that the close ended the recording and not the 60 s length; above 1 s shows
    // that something was recorded.
    QVERIFY2(seconds > 1.0 && seconds < 30.0, qPrintable(QString::number(seconds)));
    QCOMPARE(size, QSize(1000, 700));
}

void ScreenRecordTest::recordModeFailsWithoutAFile_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("ffmpeg");
    QTest::newRow("ffmpeg leaves no file") << QStringLiteral("xcb") << QStringLiteral("nofile");
    QTest::newRow("ffmpeg fails") << QStringLiteral("xcb") << QStringLiteral("fail");
    QTest::newRow("no X display") << QStringLiteral("offscreen") << QStringLiteral("write");
}

void ScreenRecordTest::recordModeFailsWithoutAFile()
{
    // This looks at the platform of the test process; the launched program gets the one from the
    // row.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("recording needs an X server");
    QFETCH(QString, platform);
    QFETCH(QString, ffmpeg);
    writeFakeFfmpeg(m_bin.path(), QStringLiteral("libx264"), ffmpeg, m_bin.filePath(QStringLiteral("args.txt")));
    writeLauncherConfig(*m_env, QJsonObject{{"debugMode", true}, {"splashAnim", false}, {"showNews", false}});
    QProcessEnvironment env = recordingEnv(platform);
    const LauncherRun run = runLauncherProgram({QStringLiteral("--record"), QStringLiteral("1")}, 120000, env);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("[record] 录制没有留下视频文件")), qPrintable(run.err));
    QVERIFY(videosIn(programRecordings()).isEmpty());
}

void ScreenRecordTest::quitWaitsForALateRecording_data()
{
    QTest::addColumn<QString>("ffmpeg");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("videos");
    QTest::newRow("ends after the quit time") << QStringLiteral("late") << 0 << 1;
    QTest::newRow("never ends") << QStringLiteral("stuck") << 1 << 0;
}

// "--record 1" quits 5 s after the start; a recording still running then
// ends on its own, and one that never does is ended whole 10 s later.
void ScreenRecordTest::quitWaitsForALateRecording()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("recording needs an X server");
    QFETCH(QString, ffmpeg);
    QFETCH(int, exitCode);
    QFETCH(int, videos);
    writeFakeFfmpeg(m_bin.path(), QStringLiteral("libx264"), ffmpeg, m_bin.filePath(QStringLiteral("args.txt")));
    writeLauncherConfig(*m_env, QJsonObject{{"debugMode", true}, {"splashAnim", false}, {"showNews", false}});
    QProcessEnvironment env = recordingEnv();
    // The limit lies far above the 5 s and 10 s the launcher takes by itself, so a run that does
    // not finish points to a launcher that hangs.
    const LauncherRun run = runLauncherProgram({QStringLiteral("--record"), QStringLiteral("1")}, 120000, env);
    QVERIFY2(run.finished, qPrintable(run.err));
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(videosIn(programRecordings()).size(), videos);
    // Counted separately because the one video expected in the "late" row could otherwise be a
    // leftover partial file.
    QCOMPARE(QDir(programRecordings()).entryList({QStringLiteral("*.part.mp4")}, QDir::Files).size(), 0);
}

// Carries the "word" row of recordSeconds() through the whole program: the fallback of 30 has to
// arrive at ffmpeg as the value of -t.
void ScreenRecordTest::wordAsLengthRecordsThirtySeconds()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("recording needs an X server");
    const QString log = m_bin.filePath(QStringLiteral("args.txt"));
    QFile::remove(log);
    writeFakeFfmpeg(m_bin.path(), QStringLiteral("libx264"), QStringLiteral("write"), log);
    writeLauncherConfig(*m_env, QJsonObject{{"debugMode", true}, {"splashAnim", false}, {"showNews", false}});
    QProcessEnvironment env = recordingEnv();
    const LauncherRun run = runLauncherProgram({QStringLiteral("--record"), QStringLiteral("abc")}, 120000, env);
    QVERIFY2(run.finished, qPrintable(run.err));
    QCOMPARE(run.exitCode, 0);
    const QStringList args = readLines(log);
    QCOMPARE(args.value(args.indexOf(QStringLiteral("-t")) + 1), QStringLiteral("30"));
    QCOMPARE(videosIn(programRecordings()).size(), 1);
}

// Needs no X server and so has no skip: the launcher is given a display of its own that nothing
// serves.
void ScreenRecordTest::displayWithoutServer()
{
    writeLauncherConfig(*m_env, QJsonObject{{"debugMode", true}, {"splashAnim", false}});
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":489"));   // no server there (none of the tests starts one)
    const LauncherRun run = runLauncherProgram({QStringLiteral("--record"), QStringLiteral("3")}, 60000, env);
    QVERIFY(run.finished);
    // Qt by itself aborts a program whose xcb display cannot be opened. Exit code 1 together with
    // the launcher's own message is what tells an orderly refusal from that.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("未找到可用的图形显示")), qPrintable(run.err));
    QVERIFY(videosIn(programRecordings()).isEmpty());
}

// A class with Q_OBJECT defined in a .cpp file needs its moc output included after the definition,
// hence the .moc line that follows.
VR_UI_TEST_MAIN(ScreenRecordTest)
#include "tst_screenrecord.moc"
