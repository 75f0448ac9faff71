// The mod detail and install dialogs against the Modrinth stand-in: the
// meta line, project page addresses per platform and kind, icons, the
// preselected filters, the version requests per kind, the 30-row cap, stale
// answers and the placeholder rows.
#include "foundation/OutsideServices.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Util.h"
#include "mods/ModDetailDialog.h"
#include "mods/ModInstallDialog.h"
#include "mods/ModManager.h"
#include "tests/mods/ModIconSamples.h"
#include "tests/mods/ModsPageKit.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/LineIcon.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"

#include <QDesktopServices>
#include <QLabel>
#include <QSignalSpy>

using namespace modspagekit;
using Stand = ModPlatformStandIn;

namespace {

// Stands in as the browser for web addresses while it lives.
class WebOpenRecorder : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by slot name, so the string must stay in step with the open slot below,
    // which takes a QUrl.
    WebOpenRecorder()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    // URL handlers are process-wide, so they are taken back when the recorder goes out of scope
    // and do not reach into later tests.
    ~WebOpenRecorder() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QStringList opened;
public slots:
    // The fully encoded form keeps %20 and %2F visible, so an address can be compared letter by
    // letter with the expected one.
    void open(const QUrl& url) { opened.append(url.toString(QUrl::FullyEncoded)); }
};

// Fields not set here keep ModHit's defaults; tests that need an author, summary or icon add them
// afterwards.
ModHit hit(const QString& id, const QString& slug, const QString& title = QStringLiteral("Hit"))
{
    ModHit h;
    h.id = id;
    h.slug = slug;
    h.title = title;
    return h;
}

// Carries no "loaders" entry; the test about other loaders' files inserts one itself.
QJsonObject versionJson(const QString& id, const QString& number, const QStringList& games)
{
    return QJsonObject{{"id", id}, {"version_number", number}, {"name", "n"}, {"game_versions", QJsonArray::fromStringList(games)}};
}

} // namespace

class ModDialogsTest : public QObject {
    Q_OBJECT

    ModPlatformStandIn m_platforms;

    // Picks one project's version requests out of the whole log, in log order. The filters travel
    // in the query, so requests with different filters share this path.
    QList<FixtureRequest> versionRequests(const QString& id) const
    {
        QList<FixtureRequest> out;
        for (const FixtureRequest& r : m_platforms.modrinth.requests()) {
            if (r.path == QStringLiteral("/v2/project/%1/version").arg(id))
                out.append(r);
        }
        return out;
    }

    // A project answering `versions` for every filter.
    void serveVersions(const QString& id, const QJsonArray& versions)
    {
        // The route ignores the query, so a dialog that relied on the platform to filter would get
        // unsuitable versions too.
        m_platforms.modrinth.route(QStringLiteral("/v2/project/%1/version").arg(id),
                                   FixtureRoute::json(QJsonDocument(versions).toJson()));
    }

    // The install button is enabled once there is a version to install, which makes it the sign
    // that an answer has been listed. An empty answer never enables it, so tests of that case wait
    // for a text instead.
    static bool listed(ModInstallDialog& d)
    {
        return QTest::qWaitFor([&d] { return d.installButton->isEnabled(); }, 30000);
    }

private slots:
    void initTestCase()
    {
        TestEnv::outermost()->fenceServices();
        QJsonObject entries = m_platforms.serviceEntries();
        entries.insert(QStringLiteral("modrinthSite"), QStringLiteral("http://127.0.0.1:9/mr"));
        entries.insert(QStringLiteral("curseforgeSite"), QStringLiteral("http://127.0.0.1:9/cf"));
        TestEnv::outermost()->pointServices(entries);
        RiviviziConfig::instance().gameDir = TestEnv::outermost()->gameDir();   // the icon cache lives there
    }

    void init() { m_platforms.reset(); }

    void defaultSites()
    {
        // initTestCase writes these two keys as plain strings; if they changed, the site entries
        // there would no longer take effect.
        QCOMPARE(services::key(services::Service::CurseForgeSite), QStringLiteral("curseforgeSite"));
        QCOMPARE(services::key(services::Service::ModrinthSite), QStringLiteral("modrinthSite"));
    }

    void metaLine_data()
    {
        QTest::addColumn<QString>("author");
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<QString>("text");
        // The count is formatted by the same helper the expected line needs, so the rows test how
        // the parts are joined and not the number format.
        const QString count = util::formatCount(12345);
        // "fabric" is among the categories but missing from the expected text: loader names are
        // left out of the line.
        QTest::newRow("all") << "me" << QStringList{"storage", "fabric"} << "下载 " + count + "  ·  作者 me  ·  storage";
        QTest::newRow("no author") << "" << QStringList{"storage"} << "下载 " + count + "  ·  storage";
        QTest::newRow("no categories") << "me" << QStringList{} << "下载 " + count + "  ·  作者 me";
        // Missing parts take their separator with them, so no dot is left at the end.
        QTest::newRow("bare") << "" << QStringList{} << "下载 " + count;
    }

    void metaLine()
    {
        QFETCH(QString, author);
        QFETCH(QStringList, categories);
        QFETCH(QString, text);
        ModHit h = hit("p", "p");
        h.downloads = 12345;
        h.author = author;
        h.categories = categories;
        ModDetailDialog dialog(nullptr, h, QStringLiteral("modrinth"));
        QCOMPARE(dialog.metaLabel->text(), text);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Hit"));
    }

    void projectPage_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("url");
        QTest::newRow("modrinth mod") << "modrinth" << "mod" << "P1" << "jei" << "http://127.0.0.1:9/mr/mod/jei";
        QTest::newRow("modrinth space") << "modrinth" << "mod" << "P1" << "my mod" << "http://127.0.0.1:9/mr/mod/my%20mod";
        // The slashes become %2F, which keeps the slug a single path segment; left as they were,
        // the ".." would lead to another page.
        QTest::newRow("modrinth slash") << "modrinth" << "shader" << "P1" << "a/../b" << "http://127.0.0.1:9/mr/shader/a%2F..%2Fb";
        // Without a slug the project id takes its place in the address.
        QTest::newRow("modrinth no slug") << "modrinth" << "mod" << "AANobbMI" << "" << "http://127.0.0.1:9/mr/mod/AANobbMI";
        QTest::newRow("modrinth pack") << "modrinth" << "modpack" << "P1" << "fo" << "http://127.0.0.1:9/mr/modpack/fo";
        QTest::newRow("modrinth datapack") << "modrinth" << "datapack" << "P1" << "t" << "http://127.0.0.1:9/mr/datapack/t";
        QTest::newRow("modrinth resource") << "modrinth" << "resourcepack" << "P1" << "f" << "http://127.0.0.1:9/mr/resourcepack/f";
        // CurseForge names its sections differently from the kinds used here, such as mc-mods for
        // "mod" and texture-packs for "resourcepack". The address uses the slug, not the numeric
        // id.
        QTest::newRow("curseforge jei") << "curseforge" << "mod" << "238222" << "jei" << "http://127.0.0.1:9/cf/minecraft/mc-mods/jei";
        // The source is compared without regard to case.
        QTest::newRow("CurseForge case") << "CurseForge" << "mod" << "238222" << "jei" << "http://127.0.0.1:9/cf/minecraft/mc-mods/jei";
        QTest::newRow("curseforge pack") << "curseforge" << "modpack" << "1" << "p" << "http://127.0.0.1:9/cf/minecraft/modpacks/p";
        QTest::newRow("curseforge datapack") << "curseforge" << "datapack" << "1" << "d" << "http://127.0.0.1:9/cf/minecraft/data-packs/d";
        QTest::newRow("curseforge textures") << "curseforge" << "resourcepack" << "1" << "r" << "http://127.0.0.1:9/cf/minecraft/texture-packs/r";
        QTest::newRow("curseforge shader") << "curseforge" << "shader" << "1" << "s" << "http://127.0.0.1:9/cf/minecraft/shaders/s";
    }

    void projectPage()
    {
        QFETCH(QString, source);
        QFETCH(QString, category);
        QFETCH(QString, id);
        QFETCH(QString, slug);
        QFETCH(QString, url);
        ModDetailDialog dialog(nullptr, hit(id, slug), source, category);
        QCOMPARE(dialog.pageUrl, url);
        // The recorder must exist before the click, or the address would go to the desktop's real
        // browser.
        WebOpenRecorder browser;
        QVERIFY(uitest::showWindow(&dialog, dialog.size()));
        QTest::mouseClick(dialog.openButton, Qt::LeftButton);
        QCOMPARE(browser.opened, QStringList{url});
        QVERIFY(dialog.isVisible());   // it stays open
    }

    void summaryTexts()
    {
        ModHit none = hit("a", "a");
        ModDetailDialog empty(nullptr, none, QStringLiteral("modrinth"));
        // A hit without a summary shows this hint instead of an empty label.
        QCOMPARE(empty.summaryLabel->text(), QStringLiteral("（搜索结果里没有简介，点下面的按钮去原站看完整介绍。）"));
        ModHit loud = hit("b", "b", QStringLiteral("<h1>Big</h1>"));
        loud.summary = QString(10000, QLatin1Char('x'));
        ModDetailDialog huge(nullptr, loud, QStringLiteral("modrinth"));
        QCOMPARE(huge.titleLabel->text(), QStringLiteral("<h1>Big</h1>"));
        // Titles and summaries come from the platform, so they are shown as plain text; with
        // automatic format detection the h1 tags would be read as markup.
        QCOMPARE(huge.titleLabel->textFormat(), Qt::PlainText);
        QCOMPARE(huge.summaryLabel->textFormat(), Qt::PlainText);
        // The 10000 characters must be cut to fewer than 1000, so that the window stays at its
        // minimum size and the button below the text remains inside it.
        QVERIFY(huge.summaryLabel->text().size() < 1000);
        QVERIFY(uitest::showWindow(&huge, huge.size()));
        QCOMPARE(huge.size(), huge.minimumSize());
        QVERIFY(huge.openButton->geometry().bottom() < huge.height());
    }

    // The icon of the dialog's own address is shown; a report for another
    // address changes nothing.
    void iconOfItsOwnAddressOnly()
    {
        m_platforms.cdn.route(QStringLiteral("/i/red.png"), FixtureRoute::bytes(iconsamples::encoded(96, 96, "PNG", 0xffd02020), "image/png"));
        // The delay of 3000 ms lets the red icon arrive while the green one is still on its way.
        m_platforms.cdn.route(QStringLiteral("/i/slow.png"),
                              FixtureRoute::bytes(iconsamples::encoded(96, 96, "PNG", 0xff20d020), "image/png").delayHeaders(3000));
        ModHit red = hit("r", "r");
        red.iconUrl = m_platforms.cdn.url(QStringLiteral("/i/red.png"));
        ModHit slow = hit("s", "s");
        slow.iconUrl = m_platforms.cdn.url(QStringLiteral("/i/slow.png"));
        QSignalSpy ready(ModManager::instance(), &ModManager::iconReady);
        // Both dialogs exist before the first icon is reported, so the waiting one also hears the
        // report for the red address and has to ignore it.
        ModDetailDialog waiting(nullptr, slow, QStringLiteral("modrinth"));
        ModDetailDialog shown(nullptr, red, QStringLiteral("modrinth"));
        const QImage placeholder = placeholderIcon(72).toImage();
        auto iconOf = [](ModDetailDialog& d) { return d.iconLabel->pixmap(Qt::ReturnByValue).toImage(); };
        // Images of different formats can compare as unequal even when they look alike, so the
        // icon is converted first and a difference then means different pixels.
        QTRY_VERIFY_WITH_TIMEOUT(iconOf(shown).convertToFormat(placeholder.format()) != placeholder, 30000);
        // Pixel 36, 36 is the middle of a 72 pixel icon and has the sample's fill colour. The
        // transparent pixel at 0, 0 shows that the corners are cut away.
        QCOMPARE(QColor(iconOf(shown).pixel(36, 36)), QColor(0xd0, 0x20, 0x20));
        QCOMPARE(qAlpha(iconOf(shown).pixel(0, 0)), 0);
        QVERIFY(ready.count() >= 1);
        // The red icon's report has been handled by now, and the dialog waiting for the green one
        // must still show its placeholder.
        QCOMPARE(iconOf(waiting).convertToFormat(placeholder.format()), placeholder);
        QTRY_VERIFY_WITH_TIMEOUT(iconOf(waiting).convertToFormat(placeholder.format()) != placeholder, 30000);
        QCOMPARE(QColor(iconOf(waiting).pixel(36, 36)), QColor(0x20, 0xd0, 0x20));
    }

    void preselection_data()
    {
        QTest::addColumn<QString>("gameVersion");
        QTest::addColumn<QString>("loader");
        QTest::addColumn<QString>("game");
        QTest::addColumn<int>("gameIndex");
        QTest::addColumn<QString>("loaderId");
        // The base version is taken out of the profile name: "1.20.1-fabric-0.15.11" gives 1.20.1.
        // Row 0 stands for all versions, so index 17 is entry 16 of the popular list.
        QTest::newRow("fabric profile") << "1.20.1-fabric-0.15.11" << "fabric" << "1.20.1" << 17 << "fabric";
        // 1.20.2 is not in the popular list, so it gets a row of its own at index 1, right after
        // the one for all versions.
        QTest::newRow("unlisted base") << "1.20.2" << "quilt" << "1.20.2" << 1 << "quilt";
        QTest::newRow("nothing") << "" << "" << "" << 0 << "";
        // The loader must match an entry's id exactly. "Fabric" with a capital finds none, so the
        // choice stays at any loader, as it does for "paper".
        QTest::newRow("loader case") << "1.21" << "Fabric" << "1.21" << 14 << "";
        QTest::newRow("plugin loader") << "1.21" << "paper" << "1.21" << 14 << "";
    }

    void preselection()
    {
        QFETCH(QString, gameVersion);
        QFETCH(QString, loader);
        QFETCH(QString, game);
        QFETCH(int, gameIndex);
        QFETCH(QString, loaderId);
        // A project of its own per row: a late request of the previous row's
        // dialog must not pass for this row's first.
        const QString project = QStringLiteral("P%1").arg(qHash(QString::fromLatin1(QTest::currentDataTag())));
        serveVersions(project, {});
        ModInstallDialog dialog(nullptr, project, "Title", "mod", gameVersion, loader, "modrinth");
        QCOMPARE(dialog.windowTitle(), QStringLiteral("安装 Title"));
        QCOMPARE(dialog.gameVerCombo->itemText(0), QStringLiteral("全部版本"));
        QCOMPARE(dialog.gameVerCombo->currentIndex(), gameIndex);
        QCOMPARE(dialog.gameVerCombo->currentData().toString(), game);
        QCOMPARE(dialog.loaderCombo->currentData().toString(), loaderId);
        // The list holds the popular versions plus the row for all of them, and one more when an
        // unlisted version was inserted, which the data marks with index 1.
        QCOMPARE(dialog.gameVerCombo->count(), util::popularGameVersions().size() + (gameIndex == 1 ? 2 : 1));
        QCOMPARE(dialog.filter().gameVersion, game);
        QCOMPARE(dialog.filter().loader, loaderId);
        QCOMPARE(dialog.filter().source, QStringLiteral("modrinth"));
        QVERIFY(QTest::qWaitFor([&] { return versionRequests(project).size() >= 1; }, 30000));
        const FixtureRequest first = versionRequests(project).first();
        // A filter is sent as a JSON array with one string, such as ["1.20.1"]. With no choice
        // made the value reads as empty.
        QCOMPARE(queryValue(first, "game_versions"), game.isEmpty() ? QString() : QStringLiteral("[\"%1\"]").arg(game));
        QCOMPARE(queryValue(first, "loaders"), loaderId.isEmpty() ? QString() : QStringLiteral("[\"%1\"]").arg(loaderId));
    }

    void requestsPerKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("loaderRow");
        QTest::addColumn<QString>("games");
        QTest::addColumn<QString>("loaders");
        QTest::newRow("mod") << "mod" << true << "[\"1.20.1\"]" << "[\"fabric\"]";
        // A shader is asked for without any filter and its loader row is hidden, although both a
        // game version and a loader were passed in.
        QTest::newRow("shader") << "shader" << false << "" << "";
        // The loader row stays visible for resource packs and modpacks, but the loader is not
        // sent.
        QTest::newRow("resourcepack") << "resourcepack" << true << "[\"1.20.1\"]" << "";
        QTest::newRow("modpack") << "modpack" << true << "[\"1.20.1\"]" << "";
    }

    void requestsPerKind()
    {
        QFETCH(QString, kind);
        QFETCH(bool, loaderRow);
        QFETCH(QString, games);
        QFETCH(QString, loaders);
        serveVersions("K", {versionJson("k1", "1.0", {"1.20.1"})});
        ModInstallDialog dialog(nullptr, "K", "Kind", kind, "1.20.1", "fabric", "modrinth");
        QVERIFY(uitest::showWindow(&dialog, dialog.size()));
        QCOMPARE(dialog.loaderRow->isVisible(), loaderRow);
        // The combo box keeps fabric for all four kinds, so whether the loader is used is decided
        // when the filter is built and not by what is selected.
        QCOMPARE(dialog.loaderCombo->currentData().toString(), QStringLiteral("fabric"));
        QVERIFY(listed(dialog));
        const FixtureRequest first = versionRequests("K").first();
        QCOMPARE(queryValue(first, "game_versions"), games);
        QCOMPARE(queryValue(first, "loaders"), loaders);
        // Of the kinds in this table, "mod" alone puts the loader into the filter.
        QCOMPARE(dialog.filter().loader.isEmpty(), kind != QLatin1String("mod"));
    }

    void listsAtMostThirty()
    {
        QJsonArray many;
        for (int i = 0; i < 45; ++i)
            many.append(versionJson(QStringLiteral("v%1").arg(i), QStringLiteral("1.%1").arg(i), {"1.20.1", "1.20.2"}));
        many.append(QJsonObject{{"version_number", "no id"}});
        serveVersions("M", many);
        ModInstallDialog dialog(nullptr, "M", "Many", "mod", "", "", "modrinth");
        // No event loop has run since the constructor, so the answer cannot have been handled yet.
        // This is the loading state: a placeholder row, no version id and a disabled button.
        QCOMPARE(dialog.versionCombo->itemText(0), QStringLiteral("加载版本中…"));
        QVERIFY(dialog.selectedVersionId().isEmpty());
        QVERIFY(!dialog.installButton->isEnabled());
        QVERIFY(uitest::showWindow(&dialog, dialog.size()));
        QVERIFY(listed(dialog));
        QCOMPARE(dialog.versionCombo->count(), 30);
        // versionIds runs parallel to the rows of the combo box, so both must be capped alike or a
        // row would lead to another version's id.
        QCOMPARE(dialog.versionIds.size(), 30);
        QCOMPARE(dialog.versionCombo->itemText(0), QStringLiteral("1.0　·　1.20.1 1.20.2"));
        // The status counts the 30 rows listed, not the 45 numbered versions served.
        QCOMPARE(dialog.statusLabel->text(), QStringLiteral("共 30 个版本，已默认选第一个"));
        QCOMPARE(dialog.selectedVersionId(), QStringLiteral("v0"));
        // Index 29 is the last row the cap allows, and it still leads to its own id, v29.
        dialog.versionCombo->setCurrentIndex(29);
        QCOMPARE(dialog.selectedVersionId(), QStringLiteral("v29"));
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QTest::mouseClick(dialog.installButton, Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
    }

    // A version row too long for the open list keeps its cut text in the
    // row and shows the whole of it as a tool tip while pointed at; a row
    // that fits has none.
    void cutVersionRowShowsItsWholeText()
    {
        // Twelve game versions make the first row too long for the panel; the second has one and
        // fits.
        QJsonArray versions{versionJson("long", "mc1.20.1-0.5.11",
                                        {"1.20", "1.20.1", "1.20.2", "1.20.3", "1.20.4", "1.20.5", "1.20.6", "1.21",
                                         "1.21.1", "1.21.2", "1.21.3", "1.21.4"}),
                            versionJson("short", "0.5.10", {"1.20.1"})};
        serveVersions("T", versions);
        ModInstallDialog dialog(nullptr, "T", "Tip", "mod", "", "", "modrinth");
        QVERIFY(uitest::showWindow(&dialog, dialog.size()));
        QVERIFY(listed(dialog));
        dialog.versionCombo->showPopup();
        TesselComboBox::Panel* panel = dialog.versionCombo->panel();
        QVERIFY(panel && panel->isVisible());
        const QString whole = dialog.versionCombo->itemText(0);
        QVERIFY(whole.startsWith(QStringLiteral("mc1.20.1-0.5.11　·　1.20 ")));
        QCOMPARE(dialog.versionCombo->toolTip(), whole);   // the closed box, cut as well
        const int rowH = panel->rowHeight();
        // The rows start 5 pixels below the panel's top edge. With a row height of 30 the middle
        // of row 1 is at 5 + 30 + 15 = 50, and that of row 0 at 5 + 15 = 20.
        QTest::mouseMove(panel, QPoint(panel->width() / 2, 5 + rowH + rowH / 2));
        QTRY_COMPARE(panel->hoverRow(), 1);
        // The row that fits is visited before the long one, so this sees a panel that has not yet
        // been given the long row's tip by the pointer.
        QCOMPARE(panel->toolTip(), QString());
        QTest::mouseMove(panel, QPoint(panel->width() / 2, 5 + rowH / 2));
        QTRY_COMPARE(panel->hoverRow(), 0);
        QCOMPARE(panel->toolTip(), whole);
        dialog.versionCombo->hidePopup();
        dialog.versionCombo->setCurrentIndex(1);
        // The closed box carries the chosen row's text as its tip, even for the row that needed
        // none in the open panel.
        QCOMPARE(dialog.versionCombo->toolTip(), dialog.versionCombo->itemText(1));
    }

    void rowWithoutGameVersions()
    {
        // With no game versions the row is the bare version number, without the separator, and its
        // markup stays literal.
        serveVersions("G", {QJsonObject{{"id", "g1"}, {"version_number", "<b>2.0</b>"}}});
        ModInstallDialog dialog(nullptr, "G", "G", "mod", "", "", "modrinth");
        QVERIFY(listed(dialog));
        QCOMPARE(dialog.versionCombo->itemText(0), QStringLiteral("<b>2.0</b>"));
        QCOMPARE(dialog.selectedVersionId(), QStringLiteral("g1"));
    }

    void emptyAnswer()
    {
        serveVersions("E", {});
        ModInstallDialog dialog(nullptr, "E", "E", "mod", "1.20.1", "", "modrinth");
        // The button never becomes enabled here, so the wait is for the placeholder row's text.
        QTRY_COMPARE_WITH_TIMEOUT(dialog.versionCombo->itemText(0), QStringLiteral("无可用版本（当前筛选）"), 30000);
        QCOMPARE(dialog.statusLabel->text(), QStringLiteral("当前游戏版本 / 加载器下没有可装的版本，换个筛选试试"));
        QVERIFY(!dialog.installButton->isEnabled());
        QVERIFY(dialog.selectedVersionId().isEmpty());
        QVERIFY(dialog.versionIds.isEmpty());
    }

    // Files for another loader are never offered: a Fabric-only mod with
    // Forge chosen shows the empty state (the platform's answer without the
    // loader filter notwithstanding), and a mixed list keeps the chosen
    // loader's files.
    void otherLoadersFilesAreNotOffered_data()
    {
        QTest::addColumn<QString>("loader");
        QTest::addColumn<QStringList>("served");   // "id:loader" per version
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("firstItem");
        QTest::addColumn<QString>("status");
        // The empty state names the chosen loader, unlike the general text shown when the platform
        // itself sends no versions.
        QTest::newRow("fabric-only mod, forge chosen")
            << "forge" << QStringList{"f1:fabric", "f2:fabric"} << QStringList() << QStringLiteral("没有适用于 Forge 的版本")
            << QStringLiteral("没有适用于 Forge 的版本，换个加载器试试");
        QTest::newRow("fabric-only mod, fabric chosen")
            << "fabric" << QStringList{"f1:fabric", "f2:fabric"} << QStringList{"f1", "f2"} << QStringLiteral("1.0　·　1.20.1")
            << QStringLiteral("共 2 个版本，已默认选第一个");
        // Of three versions g1 alone is left, and the status counts what remains after filtering.
        QTest::newRow("mixed, forge chosen") << "forge" << QStringList{"f1:fabric", "g1:forge", "q1:quilt"}
                                             << QStringList{"g1"} << QStringLiteral("1.0　·　1.20.1")
                                             << QStringLiteral("共 1 个版本，已默认选第一个");
        QTest::newRow("mixed, any loader") << "" << QStringList{"f1:fabric", "g1:forge"} << QStringList{"f1", "g1"}
                                           << QStringLiteral("1.0　·　1.20.1") << QStringLiteral("共 2 个版本，已默认选第一个");
    }
    void otherLoadersFilesAreNotOffered()
    {
        QFETCH(QString, loader);
        QFETCH(QStringList, served);
        QFETCH(QStringList, listed);
        QFETCH(QString, firstItem);
        QFETCH(QString, status);
        QJsonArray versions;
        for (const QString& s : served) {
            // "f1:fabric" is split at the colon: f1 becomes the version id and fabric its single
            // loader.
            QJsonObject v = versionJson(s.section(':', 0, 0), QStringLiteral("1.0"), {"1.20.1"});
            v.insert(QStringLiteral("loaders"), QJsonArray{s.section(':', 1)});
            versions.append(v);
        }
        serveVersions("F", versions);
        ModInstallDialog dialog(nullptr, "F", "F", "mod", "1.20.1", loader, "modrinth");
        QVERIFY(uitest::showWindow(&dialog, dialog.size()));
        // The status text is set for filled and empty results alike, so one wait serves all the
        // rows.
        QTRY_COMPARE_WITH_TIMEOUT(dialog.statusLabel->text(), status, 30000);
        QCOMPARE(dialog.versionIds, listed);
        QCOMPARE(dialog.versionCombo->itemText(0), firstItem);
        QCOMPARE(dialog.installButton->isEnabled(), !listed.isEmpty());
    }

    // Two loader changes in a row: the slower, older answer is dropped.
    void newestAnswerWins()
    {
        m_platforms.modrinth.route(QStringLiteral("/v2/project/L/version"), FixtureRoute::handler([](const FixtureRequest& r) {
            const QString loaders = queryValue(r, QStringLiteral("loaders"));
            // "neoforge" contains "forge", so it is excluded by name and the delay applies to
            // forge alone.
            if (loaders.contains(QLatin1String("forge")) && !loaders.contains(QLatin1String("neo")))
                QThread::msleep(1500);
            // Strips the bracket and quote at each end: ["quilt"] has 9 characters, and 5 of them
            // from position 2 give quilt. The version id then becomes l-quilt, which tells which
            // request filled the list.
            const QString number = loaders.isEmpty() ? QStringLiteral("any") : loaders.mid(2, loaders.size() - 4);
            return FixtureResponse::json(QJsonDocument(QJsonArray{versionJson("l-" + number, number, {"1.20.1"})}).toJson());
        }));
        ModInstallDialog dialog(nullptr, "L", "L", "mod", "", "", "modrinth");
        QVERIFY(listed(dialog));
        // The spy is created after the first listing has finished, so it counts just the answers
        // to the two changes below.
        QSignalSpy answers(ModManager::instance(), &ModManager::versionsReady);
        dialog.loaderCombo->setCurrentIndex(dialog.loaderCombo->findData(QStringLiteral("forge")));
        // A new choice disables the button at once, so a version from the old filter cannot be
        // installed while the new answer is awaited.
        QVERIFY(!dialog.installButton->isEnabled());
        dialog.loaderCombo->setCurrentIndex(dialog.loaderCombo->findData(QStringLiteral("quilt")));
        // Both answers must be in before the list is checked; after the first alone, the test
        // would pass without the late one ever being dropped.
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, 30000);
        // The third signal argument is the request number, which goes up by one per request.
        // Quilt's request is the current one, so forge's is one lower.
        QCOMPARE(answers.last().at(2).toInt(), dialog.requestId - 1);   // forge's came last
        QCOMPARE(dialog.versionIds, QStringList{"l-quilt"});
        QCOMPARE(dialog.selectedVersionId(), QStringLiteral("l-quilt"));
        // The late answer must leave the button alone too, not just the list.
        QVERIFY(dialog.installButton->isEnabled());
    }
};

VR_UI_TEST_MAIN(ModDialogsTest)
#include "tst_moddialogs.moc"
