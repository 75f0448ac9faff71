// Pictures of the mods page and its dialogs for review, one run per theme
// on a real X server; blank pictures fail, and the dark run checks that its
// pictures differ from the light ones.
#include "foundation/RiviviziConfig.h"
#include "mods/ModDetailDialog.h"
#include "mods/ModInstallDialog.h"
#include "mods/ModManager.h"
#include "mods/ModsPage.h"
#include "tests/mods/ModIconSamples.h"
#include "tests/mods/ModsPageKit.h"
#include "tests/tools/ItemToolShots.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/SmoothBar.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>

using namespace modspagekit;

// One window serves the whole run, while each case that needs a page builds its own through
// makePage(). Qt Test runs the slots in the order they are declared, so the place of a case
// decides which pictures its leftovers could reach. A typical case adjusts the script or the
// settings, makes the page, waits for settled() and saves.
class ModsScreensTest : public QObject {
    Q_OBJECT

    ModPlatformStandIn m_platforms;
    // init() installs it anew after each m_platforms.reset(). Cases change its fields through
    // set(), on top of the defaults init() has put in.
    SearchScript m_script;
    QWidget m_window;
    ModsPage* m_page = nullptr;
    // Counts the init() calls, so that the cases use game-1, game-2 and so on, and the jars
    // written by one are not listed by the next.
    int m_round = 0;

    static void save(QWidget* w, const QString& state) { itemshots::save(w, QStringLiteral("mods-page-") + state); }

    // Runs the event loop until the page's loading flag drops, or gives false after 30 s. It
    // returns at once when nothing is loading, so call it only after the load has begun.
    bool settled() { return QTest::qWaitFor([this] { return !m_page->loading; }, 30000); }

    // Six hits with uneven data: the titles differ in length, the categories vary from one to
    // three, and the hit at index 4 has an empty author. The last number falls with the index
    // through integer division: 98765432 for the first, 49382716 for the second, 16460905 for the
    // sixth.
    QJsonArray sampleHits()
    {
        const char* titles[] = {"Sodium", "Just Enough Items (JEI)", "Xaero's Minimap", "Iris Shaders", "Lithium", "Mod Menu"};
        const char* summaries[] = {
            "现代化的渲染引擎，大幅提升帧率，修复大量图形问题。",
            "查看物品与配方的工具，支持搜索、书签与配方转移。",
            "在屏幕一角显示小地图，可标记路径点，支持洞穴模式。",
            "与 OptiFine 光影兼容的现代光影加载器，配合 Sodium 使用。",
            "不改变玩法的通用优化模组，让服务端和客户端都更快。",
            "在主菜单里列出所有已装模组，并打开它们的配置界面。",
        };
        const QStringList cats[] = {{"optimization", "fabric"}, {"utility", "forge", "fabric"}, {"neoforge"},
                                    {"fabric"}, {"optimization"}, {"fabric"}};
        // Still holds %1, which icon.arg(i) fills in for each hit. The path has to match the icon
        // routes that init() sets.
        const QString icon = m_platforms.cdn.url(QStringLiteral("/icons/%1.png"));
        QJsonArray hits;
        for (int i = 0; i < 6; ++i)
            hits.append(hitJson(QStringLiteral("p%1").arg(i), QString::fromUtf8(titles[i]), QString::fromUtf8(summaries[i]),
                                i == 4 ? QString() : QStringLiteral("author%1").arg(i), cats[i], icon.arg(i),
                                qint64(98765432) / (i + 1)));
        return hits;
    }

    void makePage()
    {
        // A child of the window, so that a picture of the window includes it. The window is
        // already visible by now, and Qt does not show a child added later without its own show().
        m_page = new ModsPage(&m_window);
        m_page->setGeometry(0, 0, 1100, 720);
        m_page->show();
    }

private slots:
    void initTestCase()
    {
        TestEnv::outermost()->fenceServices();
        TestEnv::outermost()->pointServices(m_platforms.serviceEntries());
        m_window.resize(1100, 720);
        m_window.setObjectName(QStringLiteral("pageHost"));
        // With the fill on, the window paints the theme's background colour wherever the page
        // leaves it uncovered.
        m_window.setAutoFillBackground(true);
        QPalette pal = m_window.palette();
        pal.setColor(QPalette::Window, windowBackgroundColor());
        m_window.setPalette(pal);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void init()
    {
        m_platforms.reset();
        m_script.install(m_platforms);
        const QRgb colours[] = {0xff2f80ed, 0xffeb5757, 0xff27ae60, 0xff9b51e0, 0xfff2994a, 0xff56ccf2};
        // Serves /icons/0.png to /icons/5.png, the paths used by sampleHits(). Each has its own
        // colour, so a picture shows which icon landed on which hit.
        for (int i = 0; i < 6; ++i)
            m_platforms.cdn.route(QStringLiteral("/icons/%1.png").arg(i),
                                  FixtureRoute::bytes(iconsamples::encoded(96, 96, "PNG", colours[i]), "image/png"));
        RiviviziConfig& config = RiviviziConfig::instance();
        config.gameDir = TestEnv::outermost()->root() + QStringLiteral("/game-%1").arg(++m_round);
        QDir().mkpath(config.gameDir);
        // A Fabric version is the default here; warning() replaces it with a vanilla one to bring
        // up the warning bar.
        config.lastVersion = QStringLiteral("1.20.1-fabric-0.15.11");
        config.lastLoader = QStringLiteral("fabric");
        m_script.set([this](SearchScript& s) {
            s.hits = sampleHits();
            s.total = 12873;
        });
    }

    void cleanup()
    {
        // Cases that only open a dialog leave m_page null, and deleting null does nothing. The
        // short wait afterwards lets posted events and deferred deletions run before the next case
        // starts.
        delete m_page;
        m_page = nullptr;
        QTest::qWait(1);
    }

    void results()
    {
        makePage();
        QVERIFY(settled());
        QTest::qWait(800);   // icons
        save(&m_window, QStringLiteral("results"));
    }

    void loading()
    {
        m_script.set([](SearchScript& s) {
            // The empty string is the query of a page just opened, with nothing typed. Holding its
            // answer for 4 s leaves time to take the picture while loading is still true; the
            // closing settled() keeps the late answer from reaching the next case.
            s.slowQueries = QStringList{QString()};
            s.delayMs = 4000;
        });
        makePage();
        QVERIFY(m_page->loading);
        save(&m_window, QStringLiteral("loading"));
        QVERIFY(settled());
    }

    void empty()
    {
        m_script.set([](SearchScript& s) {
            s.hits = QJsonArray();
            s.total = 0;
        });
        // The opening query is finished before anything is typed, so that the second settled()
        // waits for the search started by Return and not for the first load.
        makePage();
        QVERIFY(settled());
        m_page->searchBox->setText(QStringLiteral("zzzz-nothing"));
        QTest::keyClick(m_page->searchBox, Qt::Key_Return);
        QVERIFY(settled());
        save(&m_window, QStringLiteral("empty"));
    }

    void installed()
    {
        const QString mods = RiviviziConfig::instance().gameDir + QStringLiteral("/mods/");
        // The files must exist before the page is made. One name ends in .disabled, so the list
        // shows both states. The contents are 180000 times the letter j and no real archive, so
        // only names and sizes can be read from them.
        for (const char* f : {"sodium-fabric-0.5.11+mc1.20.1.jar", "jei-1.20.1-fabric-15.3.0.4.jar.disabled",
                              "lithium-fabric-mc1.20.1-0.11.2.jar", "modmenu-7.2.2.jar", "iris-mc1.20.1-1.7.2.jar"})
            QVERIFY(writeFile(mods + QString::fromLatin1(f), QByteArray(180000, 'j')));
        makePage();
        QVERIFY(settled());
        // The update is entered by hand under the jar's file name, so no update check has to run.
        // It goes in before the click that opens the tab.
        m_page->updates.insert(QStringLiteral("sodium-fabric-0.5.11+mc1.20.1.jar"), QStringLiteral("0.5.13"));
        QTest::mouseClick(m_page->tabs[5], Qt::LeftButton);
        m_page->applyUpdatesButton->show();
        save(&m_window, QStringLiteral("installed"));
    }

    void warning()
    {
        // A plain version with an empty loader, together with jars in the mods folder, is what
        // makes the warning bar visible below.
        RiviviziConfig::instance().lastVersion = QStringLiteral("1.20.1");
        RiviviziConfig::instance().lastLoader.clear();
        QVERIFY(writeFile(RiviviziConfig::instance().gameDir + QStringLiteral("/mods/sodium.jar")));
        QVERIFY(writeFile(RiviviziConfig::instance().gameDir + QStringLiteral("/mods/jei.jar.disabled")));
        makePage();
        QVERIFY(settled());
        QVERIFY(m_page->warnBar->isVisible());
        QTest::qWait(800);
        save(&m_window, QStringLiteral("warning"));
    }

    void detail()
    {
        ModHit hit;
        hit.id = QStringLiteral("p1");
        hit.slug = QStringLiteral("jei");
        hit.title = QStringLiteral("Just Enough Items (JEI)");
        hit.author = QStringLiteral("mezz");
        hit.downloads = 312456789;
        hit.categories = QStringList{QStringLiteral("utility"), QStringLiteral("forge")};
        hit.summary = QStringLiteral("查看物品与配方的工具。支持按名称、模组、标签搜索，收藏常用物品，"
                                     "并可一键把配方转移到工作台里。适合所有整合包。");
        hit.iconUrl = m_platforms.cdn.url(QStringLiteral("/icons/1.png"));
        ModDetailDialog dialog(nullptr, hit, QStringLiteral("modrinth"), QStringLiteral("mod"));
        QVERIFY(uitest::showWindow(&dialog, dialog.size()));
        QTest::qWait(800);
        save(&dialog, QStringLiteral("detail"));
    }

    void install()
    {
        QJsonArray versions;
        // The numbers run from 0.5.13 down to 0.5.2, since 13 - i goes from 13 to 2. The first
        // entry names nine game versions and the others two, so the pictures show a long row
        // beside short ones.
        for (int i = 0; i < 12; ++i)
            versions.append(QJsonObject{{"id", QStringLiteral("v%1").arg(i)},
                                        {"version_number", QStringLiteral("mc1.20.1-0.5.%1").arg(13 - i)},
                                        {"game_versions", i == 0 ? QJsonArray{"1.20", "1.20.1", "1.20.2", "1.20.3", "1.20.4",
                                                                               "1.20.5", "1.20.6", "1.21", "1.21.1"}
                                                                 : QJsonArray{"1.20", "1.20.1"}}});
        m_platforms.modrinth.route(QStringLiteral("/v2/project/AANobbMI/version"),
                                   FixtureRoute::json(QJsonDocument(versions).toJson()));
        ModInstallDialog dialog(nullptr, QStringLiteral("AANobbMI"), QStringLiteral("Sodium"), QStringLiteral("mod"),
                                QStringLiteral("1.20.1-fabric-0.15.11"), QStringLiteral("fabric"), QStringLiteral("modrinth"));
        QVERIFY(uitest::showWindow(&dialog, dialog.size()));
        // The button becoming enabled is taken as the sign that the version list has arrived.
        QVERIFY(QTest::qWaitFor([&] { return dialog.installButton->isEnabled(); }, 30000));
        save(&dialog, QStringLiteral("install"));
        // The open version list, its first row under the pointer.
        dialog.versionCombo->showPopup();
        TesselComboBox::Panel* panel = dialog.versionCombo->panel();
        QVERIFY(panel && panel->isVisible());
        // Aims 5 pixels below the panel's top edge plus half a row; with rows of 30 pixels that is
        // y = 20, the middle of the first row.
        QTest::mouseMove(panel, QPoint(panel->width() / 2, 5 + panel->rowHeight() / 2));
        save(&dialog, QStringLiteral("install-versions"));
        dialog.versionCombo->hidePopup();
        dialog.loaderCombo->showPopup();
        save(&dialog, QStringLiteral("install-loaders"));
        dialog.loaderCombo->hidePopup();
    }

    void installShader()
    {
        m_platforms.modrinth.route(QStringLiteral("/v2/project/shader1/version"),
                                   FixtureRoute::json(QJsonDocument(QJsonArray{QJsonObject{
                                       {"id", "s1"}, {"version_number", "1.7.1"}, {"game_versions", QJsonArray{"1.20.1"}}}})
                                                          .toJson()));
        // A shader is opened with an empty loader, and its single version comes from the route
        // above, whose path must carry the same project id.
        ModInstallDialog dialog(nullptr, QStringLiteral("shader1"), QStringLiteral("Complementary"), QStringLiteral("shader"),
                                QStringLiteral("1.20.1"), QString(), QStringLiteral("modrinth"));
        QVERIFY(uitest::showWindow(&dialog, dialog.size()));
        QVERIFY(QTest::qWaitFor([&] { return dialog.installButton->isEnabled(); }, 30000));
        save(&dialog, QStringLiteral("install-shader"));
    }

    // An install on its way: the sticky toast holds its whole text, and the
    // bar that says an install runs lies within the toast's card.
    void installing()
    {
        makePage();
        QVERIFY(settled());
        // No install runs: the signals are emitted by hand. The number 4242 is the same here and
        // in installFinished below, so both speak of one install.
        emit ModManager::instance()->installStage(QStringLiteral("正在解析版本…"), 4242);
        QTest::qWait(600);
        auto* label = m_window.findChild<QLabel*>(QStringLiteral("toastText"));
        QVERIFY(label);
        QWidget* card = label->parentWidget();
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(QStringLiteral("正在解析版本…")));
        QVERIFY(label->sizeHint().width() <= label->width());
        // Card and page bar have different parents, so both are mapped to window coordinates
        // before they are compared.
        const QRect cardRect(card->mapTo(&m_window, QPoint(0, 0)), card->size());
        QVERIFY(m_window.rect().contains(cardRect));
        // The card covers the status row's bar; its own bar lies within it.
        const QRect pageBar(m_page->progressBar->mapTo(&m_window, QPoint(0, 0)), m_page->progressBar->size());
        // A hidden page bar passes as it is; only a visible one has to lie inside the card.
        QVERIFY(!m_page->progressBar->isVisible() || cardRect.contains(pageBar));
        auto* bar = card->findChild<QWidget*>(QStringLiteral("toastProgress"));
        QVERIFY(bar && bar->isVisible());
        QVERIFY(QRect(QPoint(0, 0), card->size()).contains(QRect(bar->mapTo(card, QPoint(0, 0)), bar->size())));
        QVERIFY(label->width() >= 300);
        save(&m_window, QStringLiteral("installing"));
        // Ends the pretended install, so that its sticky toast does not wait on for a result while
        // the next case runs.
        emit ModManager::instance()->installFinished(1, 0, QStringLiteral("Sodium"), 4242);
    }

    // Last: its error toast would sit on the other pictures.
    void failed()
    {
        // Changes only the status; the hits set by init() stay in the script.
        m_script.set([](SearchScript& s) { s.status = 503; });
        makePage();
        QVERIFY(settled());
        save(&m_window, QStringLiteral("failed"));
    }
};

VR_UI_TEST_MAIN(ModsScreensTest)
#include "tst_modsscreens.moc"
