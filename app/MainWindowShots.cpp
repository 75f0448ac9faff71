// The window's pictures and its screen recording.
#include "app/MainWindow.h"

#include "app/HomePage.h"
#include "mods/ModsPage.h"
#include "pages/MorePage.h"
#include "pages/SettingsPage.h"
#include "app/ScreenRecorder.h"
#include "formats/Litematic.h"
#include "foundation/RiviviziConfig.h"
#include "lan/LanPage.h"
#include "tools/schematics/SchematicPage.h"
#include "tools/ToolHubPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace {

QString timeStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
}

// Lets the window paint and animate for a while: the event loop runs in
// slices, with a short sleep between them.
void settle(int ms, int sliceMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        // processEvents returns once nothing is pending, so the sleep keeps the loop from
        // spinning. Timers, input and slots run in here, so callers must not count on the window's
        // state staying as it was.
        QCoreApplication::processEvents(QEventLoop::AllEvents, sliceMs);
        QThread::msleep(10);
    }
}

// Builds an 8 x 6 x 8 sample with its lower three layers filled. Cells run along x first, then z,
// then y: x 1, y 2, z 3 lies at (2 * 8 + 3) * 8 + 1 = 153 and gets 1, since (1 + 3) % 5 is 4. The
// 0 cells above are left out of nonAir, which is 3 * 8 * 8 = 192.
litematic::Loaded sampleSchematic()
{
    litematic::Loaded m;
    m.name = QStringLiteral("示例投影");
    m.author = QStringLiteral("Velmar Rivivizi");
    m.sizeX = 8;
    m.sizeY = 6;
    m.sizeZ = 8;
    m.palette = {QStringLiteral("minecraft:stone"), QStringLiteral("minecraft:oak_planks")};
    m.blocks.fill(0, m.sizeX * m.sizeY * m.sizeZ);
    for (int y = 0; y < 3; ++y)
        for (int z = 0; z < m.sizeZ; ++z)
            for (int x = 0; x < m.sizeX; ++x)
                m.blocks[(y * m.sizeZ + z) * m.sizeX + x] = (x + z) % 5 == 0 ? 2 : 1;
    m.nonAir = 3 * m.sizeX * m.sizeZ;
    return m;
}

} // namespace

// Puts the folder beside the configuration file, with parents created as needed, and returns the
// path whether or not that worked.
QString configSubdir(const QString& name)
{
    const QString dir = QFileInfo(RiviviziConfig::configPath()).path() + QLatin1Char('/') + name;
    QDir().mkpath(dir);   // a failure shows when the file cannot be written
    return dir;
}

// grab() draws the window and its children into a picture, so other windows lying over it do not
// get in. The result is false when the file cannot be written.
bool MainWindow::savePicture(const QString& path)
{
    return grab().save(path, "PNG");
}

void MainWindow::takeScreenshot()
{
    const QString path = configSubdir(QStringLiteral("screenshots")) + QStringLiteral("/shot_") + timeStamp()
                         + QStringLiteral(".png");
    const QString name = QFileInfo(path).fileName();
    // The caption comes after the grab, so it cannot be in the picture it announces.
    if (savePicture(path))
        showTourCaption(QStringLiteral("已截图：") + name);
    else
        showTourCaption(QStringLiteral("截图未能保存：") + QDir::toNativeSeparators(path));
}

void MainWindow::exportAllPageShots()
{
    const QString dir = configSubdir(QStringLiteral("screenshots")) + QStringLiteral("/pages_") + timeStamp();
    if (!QDir().mkpath(dir)) {
        showTourCaption(QStringLiteral("无法创建截图文件夹：") + QDir::toNativeSeparators(dir));
        return;
    }
    // savePageShots ends on page 4, so the page in front is remembered here and restored
    // afterwards.
    const int current = m_pageStack->currentIndex();
    savePageShots(dir);
    switchPage(current);
    showTourCaption(QStringLiteral("已导出全部页面：") + QFileInfo(dir).fileName());
}

// Walks the pages, giving each time to load and animate before its picture, and returns how many
// files were written, at most 13. dir must exist, as it is not created here. With the settings
// scroll area present the waits alone add up to 38.2 s, during which the event loop keeps running.
int MainWindow::savePageShots(const QString& dir)
{
    int saved = 0;
    auto save = [&](const QString& file) { saved += savePicture(dir + QLatin1Char('/') + file) ? 1 : 0; };
    // Indexed by page number, so the order must follow that of the page stack.
    const char* const names[] = {"home", "versions", "mods", "download", "lan", "files", "settings"};
    for (int page = 0; page < 7; ++page) {
        // Set before the switch, so that page 4 comes up in mode 0 already.
        if (page == 4)
            m_lanPage->setMode(0, false);
        switchPage(page);
        settle(4200, 40);
        save(QLatin1String(names[page]) + QStringLiteral(".png"));
        if (page == 2) {
            m_modsPage->setCategory(5);
            settle(400, 40);
            save(QStringLiteral("mods_installed.png"));
        }
        if (page == 6) {
            if (auto* scroll = m_settingsPage->findChild<QScrollArea*>()) {
                QScrollBar* bar = scroll->verticalScrollBar();
                bar->setValue(bar->maximum());
                settle(600, 40);
                save(QStringLiteral("settings_bottom.png"));
                bar->setValue(0);
            }
        }
    }
    switchPage(6);
    m_morePage->showSeedMap();
    if (ToolHubPage* hub = m_morePage->toolHub())
        hub->setPage(0);
    settle(2200, 40);
    save(QStringLiteral("more_seed.png"));
    m_morePage->showTutorial();
    settle(2200, 40);
    save(QStringLiteral("more_tutorial.png"));
    m_morePage->showLucky();
    settle(2200, 40);
    save(QStringLiteral("more_lucky.png"));
    switchPage(4);
    m_lanPage->setMode(3, false);
    settle(1200, 40);
    save(QStringLiteral("lan_redstone.png"));
    return saved;
}

// Changes homeType in the shared configuration for each of the four pictures and puts it back at
// the end; a return added in between would leave the user's choice altered.
int MainWindow::saveHomeTypeShots(const QString& dir)
{
    QDir().mkpath(dir);
    switchPage(0);
    RiviviziConfig& config = RiviviziConfig::instance();
    const int before = config.homeType;
    int saved = 0;
    for (int type = 1; type <= 4; ++type) {
        config.homeType = type;   // in memory only
        m_homePage->reloadVersions();
        settle(500, 30);
        // repaint() does nothing while updates are off, so they are switched on first.
        if (!m_pageStack->updatesEnabled()) {
            m_pageStack->setUpdatesEnabled(true);
            m_pageStack->update();
        }
        m_homePage->repaint();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
        saved += savePicture(QStringLiteral("%1/home_type%2.png").arg(dir).arg(type)) ? 1 : 0;
    }
    config.homeType = before;
    m_homePage->reloadVersions();
    return saved;
}

int MainWindow::saveSchematicShot(const QString& dir, const QString& file)
{
    QDir().mkpath(dir);
    switchPage(6);
    m_morePage->showSchematic();
    ToolHubPage* hub = m_morePage->toolHub();
    SchematicPage* schematic = hub ? hub->schematicPage() : nullptr;
    if (schematic) {
        // Opening is queued for 120 ms later and so happens inside the settle() below; with
        // schematic as the context it is dropped if the page goes away. Without a file the sample
        // is put in at once.
        if (!file.isEmpty())
            QTimer::singleShot(120, schematic, [schematic, file] { schematic->openFile(file); });
        else
            schematic->applyLoaded(sampleSchematic(), QStringLiteral("示例投影"));
    }
    settle(1600, 30);
    if (schematic) {
        const QList<QAbstractButton*> buttons = schematic->findChildren<QAbstractButton*>();
        for (QAbstractButton* button : buttons) {
            // Found by its visible text, so a changed label would end the loop without a click and
            // leave the picture showing the page as it was.
            if (button->text() == QStringLiteral("投影编辑")) {
                button->click();
                break;
            }
        }
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 60);
    return savePicture(dir + QStringLiteral("/schematic_edit.png")) ? 1 : 0;
}

void MainWindow::onDebugRecord()
{
    startScreenRecording(30);
}

void MainWindow::startScreenRecording(int seconds)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (program.isEmpty()) {
        showTourCaption(QStringLiteral("未找到 ffmpeg：请把 ffmpeg 放进 PATH 后再录屏"));
        return;
    }
    const QString encoder = ScreenRecorder::probeEncoder(program);
    const QString output = configSubdir(QStringLiteral("recordings")) + QStringLiteral("/demo_") + timeStamp()
                           + QStringLiteral(".mp4");
    const QString failed = QStringLiteral("录制失败，请检查 ffmpeg 是否支持当前抓屏方式");
    // x11grab needs an X display; the window's frame is grabbed where it
    // lies on the screen.
    const QString display = qEnvironmentVariable("DISPLAY");
    const QScreen* shown = screen();
    // With no screen an empty rectangle is passed instead; an empty region ends in the failure
    // branch below.
    const QRect region = ScreenRecorder::captureRegion(frameGeometry(), shown ? shown->geometry() : QRect());
    if (QGuiApplication::platformName() != QLatin1String("xcb") || display.isEmpty() || region.isEmpty()) {
        showTourCaption(failed);
        emit recordingEnded(false, QString());
        return;
    }
    // One recorder at a time: the old one is stopped before its pointer is replaced, and
    // deleteLater() keeps the object alive until control is back in the event loop.
    if (m_recorder) {
        m_recorder->stopWhole();
        m_recorder->deleteLater();
    }
    m_recorder = new ScreenRecorder(this);
    // Both signals are connected before start(), so that a failure raised during that call is not
    // missed.
    connect(m_recorder, &ScreenRecorder::failedToStart, this, [this] {
        showTourCaption(QStringLiteral("无法启动 ffmpeg"));
        emit recordingEnded(false, QString());
    });
    // The failure text is captured by value because this can run after the function has returned.
    // The path is passed on only for a good recording.
    connect(m_recorder, &ScreenRecorder::finished, this, [this, failed](bool ok, const QString& path) {
        showTourCaption(ok ? QStringLiteral("录制完成：") + QFileInfo(path).fileName() : failed);
        emit recordingEnded(ok, ok ? path : QString());
    });
    showTourCaption(QStringLiteral("正在录制 %1 秒…").arg(seconds));
    // The arguments for ffmpeg name the partial path, while the recorder is also given the final
    // one.
    m_recorder->start(program,
                      ScreenRecorder::arguments(display, region, seconds, encoder, ScreenRecorder::partialPath(output)),
                      output);
}
