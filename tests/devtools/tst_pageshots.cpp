// The window's pictures: "--shot" of the real launcher, the page series, the
// home layouts, the schematic sample and the single picture, on a real X
// server when the test has one.
#include "app/HomePage.h"
#include "app/MainWindow.h"
#include "mods/ModsPage.h"
#include "pages/MorePage.h"
#include "pages/SettingsPage.h"
#include "devtools/DeveloperHarness.h"
#include "devtools/HarnessFiles.h"
#include "devtools/TourModes.h"
#include "foundation/RiviviziConfig.h"
#include "tests/devtools/ShotCheck.h"
#include "tests/support/LauncherRun.h"
#include "tests/ui/UiTestMain.h"
#include "tools/schematics/IsoCanvas.h"
#include "tools/schematics/SchematicPage.h"
#include "tools/ToolHubPage.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QStackedWidget>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

#ifndef VR_BUILD_DIR
// Has to be a string literal, as it is joined to neighbouring literals inside QStringLiteral. With
// the fallback, picture copies go below the working directory.
#define VR_BUILD_DIR "."
#endif

namespace {

// The series in its order; the settings' bottom only with a scroll area.
const QStringList kSeries = {
    QStringLiteral("home.png"),         QStringLiteral("versions.png"),        QStringLiteral("mods.png"),
    QStringLiteral("mods_installed.png"), QStringLiteral("download.png"),      QStringLiteral("lan.png"),
    QStringLiteral("files.png"),        QStringLiteral("settings.png"),        QStringLiteral("settings_bottom.png"),
    QStringLiteral("more_seed.png"),    QStringLiteral("more_tutorial.png"),   QStringLiteral("more_lucky.png"),
    QStringLiteral("lan_redstone.png")};

// Part of the names of the copied pictures, so a dark run and a light run don't overwrite each
// other.
QString theme()
{
    return themeDark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Holds just these entries, not a copy of this process's environment. Callers may add to the
// returned value, as the series test does with its shorter delay.
QProcessEnvironment launcherEnvironment()
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               qEnvironmentVariableIsSet("DISPLAY") ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    // The series test compares every picture with this size, so the two must change together.
    env.insert(QStringLiteral("MARROW_WIN_SIZE"), QStringLiteral("1100x720"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=0"));
    return env;
}

} // namespace

// Two tests run the real launcher with "--shot" and look at its exit code, error output and files.
// The others call the picture functions on a window in this process, where they can also check
// that the home layout, the current page and the caption end up right. Only the environment is
// shared: init resets the settings before each test, and a test that needs a window makes its own
// with newWindow.
class PageShotsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void shotDelay_data();
    void shotDelay();
    void realProgramWritesTheSeries();
    void shotFolderThatIsAFileFails();
    void homeTypesRestoreTheLayout();
    void schematicShowsTheSample();
    void singlePictureLandsInScreenshots();
    void singlePictureIntoAFileReportsIt();
    void exportAllReturnsToThePage();

private:
    std::unique_ptr<MainWindow> newWindow();
    std::unique_ptr<TestEnv> m_env;
};

void PageShotsTest::initTestCase()
{
    // Each window test closes its window on return; without this, closing the last one would ask
    // the application to quit while further tests are waiting.
    QApplication::setQuitOnLastWindowClosed(false);
    m_env = std::make_unique<TestEnv>();
    m_env->fenceServices();   // the window's pages may ask any service
}

// QtTest calls this before each test function and data row. The whole settings object is replaced,
// so a change such as homeType = 2 in one test can't reach the next.
void PageShotsTest::init()
{
    RiviviziConfig fresh;
    fresh.gameDir = m_env->gameDir();
    fresh.animations = false;
    fresh.showNews = false;
    fresh.darkTheme = themeDark;
    RiviviziConfig::instance() = fresh;
}

// Returns null when the window doesn't appear in time. QVERIFY can't be used here, because it
// leaves the function with a plain return; callers check the pointer instead.
std::unique_ptr<MainWindow> PageShotsTest::newWindow()
{
    auto window = std::make_unique<MainWindow>();
    devmode::DeveloperHarness::install(*window);
    window->startCloseWatchdog = [] {};
    window->quitApplication = [] {};
    window->resize(1100, 720);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

// A null value stands for an unset variable. Zero, negative numbers and words fall back to 2600
// ms, while 1 is the smallest value in the table that is taken as given.
void PageShotsTest::shotDelay_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("ms");
    QTest::newRow("unset") << QByteArray() << 2600;
    QTest::newRow("zero") << QByteArray("0") << 2600;
    QTest::newRow("negative") << QByteArray("-1") << 2600;
    QTest::newRow("word") << QByteArray("soon") << 2600;
    QTest::newRow("one") << QByteArray("1") << 1;
    QTest::newRow("given") << QByteArray("450") << 450;
}

void PageShotsTest::shotDelay()
{
    QFETCH(QByteArray, value);
    QFETCH(int, ms);
    // isNull, not isEmpty: the "unset" row has to remove the variable rather than set it to an
    // empty text.
    if (value.isNull())
        qunsetenv("MARROW_SHOT_DELAY");
    else
        qputenv("MARROW_SHOT_DELAY", value);
    QCOMPARE(devmode::pageShotDelayMs(), ms);
    // The variable belongs to the whole process, so it is cleared before other tests take
    // pictures.
    qunsetenv("MARROW_SHOT_DELAY");
}

// Runs the program once, then checks the set of files, each picture by itself, and finally the
// pictures against one another. Three missing folder levels are left for the mode to create.
void PageShotsTest::realProgramWritesTheSeries()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString folder = out.filePath(QStringLiteral("made/by/mode"));
    writeLauncherConfig(*m_env, QJsonObject{{"debugMode", true}, {"splashAnim", false}, {"showNews", false},
                                            {"darkTheme", themeDark}, {"homeType", 3}});
    QProcessEnvironment env = launcherEnvironment();
    // Replaces the 2600 ms fallback to keep the run short.
    env.insert(QStringLiteral("MARROW_SHOT_DELAY"), QStringLiteral("400"));
    const LauncherRun run = runLauncherProgram({QStringLiteral("--shot"), folder}, 240000, env);
    QVERIFY2(run.finished, qPrintable(run.err));
    QCOMPARE(run.exitCode, 0);

    const QStringList written = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    // The count catches extra files and the loop below catches missing names; together they demand
    // exactly the series.
    QCOMPARE(written.size(), kSeries.size());   // the settings page scrolls
    QList<QImage> pictures;
    for (int i = 0; i < kSeries.size(); ++i) {
        const QImage image(QDir(folder).filePath(kSeries.at(i)));
        QVERIFY2(!image.isNull(), qPrintable(kSeries.at(i)));
        QCOMPARE(image.size(), QSize(1100, 720));
        QVERIFY2(showsSomething(image), qPrintable(kSeries.at(i)));
        pictures << image;
        // Numbers start at 1, so home.png in a light run becomes tours-shot-1-light.png and the
        // copies follow the order of the series.
        const QString copy = QStringLiteral(VR_BUILD_DIR "/screenshots/tours-shot-%1-%2.png").arg(i + 1).arg(theme());
        QDir().mkpath(QFileInfo(copy).path());
        // QFile::copy refuses to overwrite, so a copy from an earlier run would make the next line
        // fail.
        QFile::remove(copy);
        QVERIFY(QFile::copy(QDir(folder).filePath(kSeries.at(i)), copy));
    }
    // Each of the seven pages, the scrolled settings and the tool hub look
    // different from one another.
    const QList<int> distinct = {0, 1, 2, 4, 5, 6, 7, 8, 9};
    // The numbers are positions in kSeries. With a < b each pair is compared once and no picture
    // with itself: nine positions give 36 pairs. Positions 3, 10 and 11 (installed mods, tutorial,
    // lucky) are left out, so those may look like another picture without failing.
    for (int a : distinct)
        for (int b : distinct)
            if (a < b)
                QVERIFY2(!samePicture(pictures.at(a), pictures.at(b)),
                         qPrintable(kSeries.at(a) + QStringLiteral(" = ") + kSeries.at(b)));
    QVERIFY(!samePicture(pictures.at(5), pictures.at(12)));   // mode 0 and the Redstone panel
}

// A path below a regular file can't become a folder whatever rights the user has, which makes the
// failure dependable where a write-protected folder would not stop an administrator.
void PageShotsTest::shotFolderThatIsAFileFails()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString blocker = out.filePath(QStringLiteral("taken"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("a file, not a folder");
    file.close();
    writeLauncherConfig(*m_env, QJsonObject{{"debugMode", true}, {"splashAnim", false}, {"showNews", false}});
    const LauncherRun run = runLauncherProgram({QStringLiteral("--shot"), blocker + QStringLiteral("/inside")}, 120000,
                                               launcherEnvironment());
    QVERIFY(run.finished);
    // The failure must reach the caller as exit code 1 and a message on the error output, and the
    // file in the way must survive.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("无法创建截图文件夹")), qPrintable(run.err));
    QVERIFY(QFileInfo(blocker).isFile());
}

void PageShotsTest::homeTypesRestoreTheLayout()
{
    // Set before the window is built, and to a value in the middle: had the function left the last
    // type in place, the check at the end would find 4 instead of 2.
    RiviviziConfig::instance().homeType = 2;
    auto window = newWindow();
    QVERIFY(window);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString folder = out.filePath(QStringLiteral("home"));
    QCOMPARE(window->saveHomeTypeShots(folder), 4);
    QList<QImage> pictures;
    // Types count from 1 but the list from 0, so type 1 is at position 0 and type 2 at position 1
    // in the comparison after the loop.
    for (int type = 1; type <= 4; ++type) {
        const QImage image(QStringLiteral("%1/home_type%2.png").arg(folder).arg(type));
        QVERIFY(showsSomething(image));
        QCOMPARE(image.size(), window->size());
        pictures << image;
        // Copies for looking at by eye. The old one goes first, because QFile::copy doesn't
        // replace a file.
        QFile::remove(QStringLiteral(VR_BUILD_DIR "/screenshots/tours-home-type%1-%2.png").arg(type).arg(theme()));
        QFile::copy(QStringLiteral("%1/home_type%2.png").arg(folder).arg(type),
                    QStringLiteral(VR_BUILD_DIR "/screenshots/tours-home-type%1-%2.png").arg(type).arg(theme()));
    }
    QVERIFY(!samePicture(pictures.at(0), pictures.at(1)));   // news beside the card, and the plain layout
    QCOMPARE(RiviviziConfig::instance().homeType, 2);
    QCOMPARE(window->stack()->currentIndex(), 0);
}

void PageShotsTest::schematicShowsTheSample()
{
    auto window = newWindow();
    QVERIFY(window);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    // The result is the number of pictures saved. The page stays open afterwards, which lets the
    // checks below read the model it shows.
    QCOMPARE(window->saveSchematicShot(out.path(), QString()), 1);
    SchematicPage* page = window->more()->toolHub()->schematicPage();
    QVERIFY(page->isVisible());
    QCOMPARE(page->currentPath(), QStringLiteral("示例投影"));
    const litematic::Loaded& shown = page->canvas()->model();
    QCOMPARE(shown.name, QStringLiteral("示例投影"));
    // Three full layers of 8 x 8 give the 192 solid blocks; the upper three of the six layers are
    // air.
    QCOMPARE(QVector<int>({shown.sizeX, shown.sizeY, shown.sizeZ}), QVector<int>({8, 6, 8}));
    QCOMPARE(shown.nonAir, qint64(192));
    QCOMPARE(shown.palette, (QVector<QString>{QStringLiteral("minecraft:stone"), QStringLiteral("minecraft:oak_planks")}));
    // Planks where x + z is a multiple of 5, stone elsewhere, three layers high.
    auto at = [&](int x, int y, int z) { return shown.blocks.at((y * 8 + z) * 8 + x); };
    // Cells are stored by layer y, then row z, then x. A stored 0 is air and other values are
    // palette positions plus one, so 1 is stone and 2 is planks. For (2, 1, 3) the index is (1 * 8
    // + 3) * 8 + 2 = 90 and x + z = 5, hence planks; (1, 2, 0) has the sum 1, hence stone.
    QCOMPARE(at(0, 0, 0), quint16(2));
    QCOMPARE(at(2, 1, 3), quint16(2));
    QCOMPARE(at(1, 2, 0), quint16(1));
    // The last solid cell: index (2 * 8 + 7) * 8 + 7 = 191, and 7 + 7 = 14 is no multiple of 5.
    // The next check reads index 192, the first cell of air above it.
    QCOMPARE(at(7, 2, 7), quint16(1));
    QCOMPARE(at(0, 3, 0), quint16(0));
    QVERIFY(page->editBar()->isVisible());   // "投影编辑" was clicked
    const QImage image(out.filePath(QStringLiteral("schematic_edit.png")));
    QVERIFY(showsSomething(image));
    QFile::remove(QStringLiteral(VR_BUILD_DIR "/screenshots/tours-schematic-%1.png").arg(theme()));
    QFile::copy(out.filePath(QStringLiteral("schematic_edit.png")),
                QStringLiteral(VR_BUILD_DIR "/screenshots/tours-schematic-%1.png").arg(theme()));
}

void PageShotsTest::singlePictureLandsInScreenshots()
{
    auto window = newWindow();
    QVERIFY(window);
    const QString folder = devmode::configSubdir(QStringLiteral("screenshots"));
    QCOMPARE(folder, QFileInfo(RiviviziConfig::configPath()).path() + QStringLiteral("/screenshots"));
    // Emptied so that exactly one picture can be expected after the click.
    QDir(folder).removeRecursively();
    // The settings page's developer button asks for it.
    auto* button = window->settings()->findChild<QAbstractButton*>(QStringLiteral("debugShot"));
    QVERIFY(button);
    // The folder is listed straight after the click with no event loop turn, so the picture has to
    // be saved within the click itself.
    button->click();
    const QStringList shots = QDir(folder).entryList({QStringLiteral("shot_*.png")}, QDir::Files);
    QCOMPARE(shots.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^shot_\\d{8}_\\d{6}\\.png$")).match(shots.first()).hasMatch());
    QCOMPARE(QImage(QDir(folder).filePath(shots.first())).size(), window->size());
    QLabel* caption = window->tourCaptionLabel();
    QVERIFY(caption->isVisible());
    QCOMPARE(caption->text(), QStringLiteral("已截图：") + shots.first());
    // At the bottom centre, 28 px above the edge.
    QCOMPARE(caption->x(), (window->width() - caption->width()) / 2);
    // For a caption 40 px high in the 720 px window this gives y = 720 - 40 - 28 = 652.
    QCOMPARE(caption->y(), window->height() - caption->height() - 28);
}

// Puts a file where the screenshots folder belongs and tries both ways of saving. Each has its own
// caption text, so the two failures can be told apart.
void PageShotsTest::singlePictureIntoAFileReportsIt()
{
    auto window = newWindow();
    QVERIFY(window);
    const QString folder = QFileInfo(RiviviziConfig::configPath()).path() + QStringLiteral("/screenshots");
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    // Opening for writing creates the empty file; nothing needs to be written.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    window->takeScreenshot();
    // The failed picture must not delete or replace what stands in its way, and the export below
    // relies on the file still being there.
    QVERIFY(QFileInfo(folder).isFile());
    QVERIFY2(window->tourCaptionLabel()->text().startsWith(QStringLiteral("截图未能保存：")),
             qPrintable(window->tourCaptionLabel()->text()));
    window->exportAllPageShots();   // no folder can be made under the file
    QVERIFY2(window->tourCaptionLabel()->text().startsWith(QStringLiteral("无法创建截图文件夹：")),
             qPrintable(window->tourCaptionLabel()->text()));
    // Frees the name again, because the next test needs a real folder there.
    QFile::remove(folder);
}

void PageShotsTest::exportAllReturnsToThePage()
{
    auto window = newWindow();
    QVERIFY(window);
    // A page other than 0, so that a window left on the first page would fail the check at the
    // end.
    window->switchPage(5);
    const QString screenshots = devmode::configSubdir(QStringLiteral("screenshots"));
    // Listed beforehand because earlier exports may have left folders; the new one is found as the
    // name missing from this list.
    const QStringList before = QDir(screenshots).entryList({QStringLiteral("pages_*")}, QDir::Dirs);
    window->exportAllPageShots();
    const QStringList after = QDir(screenshots).entryList({QStringLiteral("pages_*")}, QDir::Dirs);
    QCOMPARE(after.size(), before.size() + 1);
    QString made;
    for (const QString& name : after)
        if (!before.contains(name))
            made = name;
    QCOMPARE(QDir(screenshots + QLatin1Char('/') + made).entryList({QStringLiteral("*.png")}, QDir::Files).size(),
             kSeries.size());
    // The export visits the other pages to picture them, so the page open before must be shown
    // again when it returns.
    QCOMPARE(window->stack()->currentIndex(), 5);
    QCOMPARE(window->tourCaptionLabel()->text(), QStringLiteral("已导出全部页面：") + made);
}

// The moc output is included below because the Q_OBJECT class is defined in this source and not in
// a header.
VR_UI_TEST_MAIN(PageShotsTest)
#include "tst_pageshots.moc"
