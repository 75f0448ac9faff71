// The window's pictures: a single one, every page, the home layouts and the
// schematic editor.
#include "devtools/WindowShots.h"

#include "app/HomePage.h"
#include "app/MainWindow.h"
#include "devtools/HarnessFiles.h"
#include "devtools/TourActions.h"
#include "formats/Litematic.h"
#include "foundation/RiviviziConfig.h"
#include "lan/LanPage.h"
#include "mods/ModsPage.h"
#include "pages/MorePage.h"
#include "pages/SettingsPage.h"
#include "tools/schematics/SchematicPage.h"
#include "tools/ToolHubPage.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>

namespace devmode {

namespace {

// Lets the window paint and animate for a while: the event loop runs in
// slices, with a short sleep between them.
void settle(int ms, int sliceMs)
{
    // The time is checked between slices only, so the last slice can run a little past `ms`.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, sliceMs);
        // processEvents() returns as soon as nothing is pending; without the sleep this loop would
        // keep a core busy.
        QThread::msleep(10);
    }
}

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
    // Fills the lower three of six layers; the upper ones keep the 0 from fill(). x runs fastest,
    // then z, then y: the cell x=2, y=1, z=3 is at (1*8+3)*8+2 = 90 and gets 2, because 2+3
    // divides by 5.
    for (int y = 0; y < 3; ++y)
        for (int z = 0; z < m.sizeZ; ++z)
            for (int x = 0; x < m.sizeX; ++x)
                m.blocks[(y * m.sizeZ + z) * m.sizeX + x] = (x + z) % 5 == 0 ? 2 : 1;
    // Has to follow the loops above: 3 layers of 8 by 8 make 192 filled cells.
    m.nonAir = 3 * m.sizeX * m.sizeZ;
    return m;
}

} // namespace

WindowShots::WindowShots(MainWindow& window)
    : m_window(window)
{
}

// grab() renders the widget itself, so other windows lying over it do not show. save() creates no
// folders; the directory must exist.
bool WindowShots::savePicture(const QString& path)
{
    return m_window.grab().save(path, "PNG");
}

void WindowShots::takeScreenshot()
{
    const QString path = configSubdir(QStringLiteral("screenshots")) + QStringLiteral("/shot_") + fileTimeStamp()
                         + QStringLiteral(".png");
    const QString name = QFileInfo(path).fileName();
    if (savePicture(path))
        showTourCaption(m_window, QStringLiteral("已截图：") + name);
    else
        showTourCaption(m_window, QStringLiteral("截图未能保存：") + QDir::toNativeSeparators(path));
}

void WindowShots::exportAllPageShots()
{
    const QString dir = configSubdir(QStringLiteral("screenshots")) + QStringLiteral("/pages_") + fileTimeStamp();
    // Tested before any page is switched, so a failure leaves the window as it was.
    if (!QDir().mkpath(dir)) {
        showTourCaption(m_window, QStringLiteral("无法创建截图文件夹：") + QDir::toNativeSeparators(dir));
        return;
    }
    // Remembered here because the series ends on page 4.
    const int current = m_window.stack()->currentIndex();
    savePageShots(dir);
    m_window.switchPage(current);
    showTourCaption(m_window, QStringLiteral("已导出全部页面：") + QFileInfo(dir).fileName());
}

int WindowShots::savePageShots(const QString& dir)
{
    int saved = 0;
    // A picture that fails is left out of the count, and the series goes on.
    auto save = [&](const QString& file) { saved += savePicture(dir + QLatin1Char('/') + file) ? 1 : 0; };
    // The order must match the page indexes of the window's stack, and the loop below must cover
    // exactly these seven.
    const char* const names[] = {"home", "versions", "mods", "download", "lan", "files", "settings"};
    for (int page = 0; page < 7; ++page) {
        // A previous series leaves mode 3 behind at its end, so mode 0 is set again before this
        // page is pictured.
        if (page == 4)
            m_window.lan()->setMode(0, false);
        m_window.switchPage(page);
        // The seven waits here take 29.4 s; with the shorter ones below, the series needs at least
        // 38.2 s when the settings page has a scroll area.
        settle(4200, 40);
        save(QLatin1String(names[page]) + QStringLiteral(".png"));
        if (page == 2) {
            m_window.mods()->setCategory(5);
            settle(400, 40);
            save(QStringLiteral("mods_installed.png"));
        }
        if (page == 6) {
            // Without a scroll area this picture is skipped, and the full count is 12 instead of
            // 13.
            if (auto* scroll = m_window.settings()->findChild<QScrollArea*>()) {
                QScrollBar* bar = scroll->verticalScrollBar();
                bar->setValue(bar->maximum());
                settle(600, 40);
                save(QStringLiteral("settings_bottom.png"));
                bar->setValue(0);
            }
        }
    }
    m_window.switchPage(6);
    m_window.more()->showSeedMap();
    // The hub can be null; the picture is then taken without choosing a tool page.
    if (ToolHubPage* hub = m_window.more()->toolHub())
        hub->setPage(0);
    settle(2200, 40);
    save(QStringLiteral("more_seed.png"));
    m_window.more()->showTutorial();
    settle(2200, 40);
    save(QStringLiteral("more_tutorial.png"));
    m_window.more()->showLucky();
    settle(2200, 40);
    save(QStringLiteral("more_lucky.png"));
    m_window.switchPage(4);
    m_window.lan()->setMode(3, false);
    settle(1200, 40);
    save(QStringLiteral("lan_redstone.png"));
    return saved;
}

int WindowShots::saveHomeTypeShots(const QString& dir)
{
    QDir().mkpath(dir);
    m_window.switchPage(0);
    RiviviziConfig& config = RiviviziConfig::instance();
    // The configuration object is shared by the whole program, and code run by settle() sees the
    // temporary type, so the old one is kept for the end.
    const int before = config.homeType;
    int saved = 0;
    for (int type = 1; type <= 4; ++type) {
        config.homeType = type;   // in memory only
        m_window.home()->reloadVersions();
        settle(500, 30);
        // A widget with updates disabled gets no paint events, and the picture could show the
        // previous layout.
        if (!m_window.stack()->updatesEnabled()) {
            m_window.stack()->setUpdatesEnabled(true);
            m_window.stack()->update();
        }
        m_window.home()->repaint();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
        saved += savePicture(QStringLiteral("%1/home_type%2.png").arg(dir).arg(type)) ? 1 : 0;
    }
    config.homeType = before;
    // Restoring the value alone would leave the page showing type 4.
    m_window.home()->reloadVersions();
    return saved;
}

int WindowShots::saveSchematicShot(const QString& dir, const QString& file)
{
    QDir().mkpath(dir);
    m_window.switchPage(6);
    m_window.more()->showSchematic();
    ToolHubPage* hub = m_window.more()->toolHub();
    SchematicPage* schematic = hub ? hub->schematicPage() : nullptr;
    if (schematic) {
        // The timer fires inside the settle() below, which leaves the file about 1.5 s to load and
        // paint. With `schematic` as context, the call is dropped if the page is destroyed first.
        if (!file.isEmpty())
            QTimer::singleShot(120, schematic, [schematic, file] { schematic->openFile(file); });
        else
            schematic->applyLoaded(sampleSchematic(), QStringLiteral("示例投影"));
    }
    settle(1600, 30);
    if (schematic) {
        const QList<QAbstractButton*> buttons = schematic->findChildren<QAbstractButton*>();
        for (QAbstractButton* button : buttons) {
            // The button is found by its visible label, so a changed label means a picture without
            // the edit view and no error. The search stops at the click, which may change the
            // page's widgets.
            if (button->text() == QStringLiteral("投影编辑")) {
                button->click();
                break;
            }
        }
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 60);
    return savePicture(dir + QStringLiteral("/schematic_edit.png")) ? 1 : 0;
}

} // namespace devmode
