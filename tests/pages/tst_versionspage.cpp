/*
 * Drives the version list of VersionsPage through its widgets: paging, search, manifest failures,
 * installs, choosing the current version, and single and batch deletion. A test writes version
 * folders and perhaps a cached manifest into a fresh game directory, then builds the page, finds
 * widgets by object name and clicks them. Results are read from the rows, toasts, signals,
 * RiviviziConfig and the disk. Network services point at a failing loopback server unless a test
 * supplies a host. Those pointers and routes are set once for the whole run, so a test that
 * changes them puts them back at its end.
 */
#include "foundation/RiviviziConfig.h"
#include "game/VersionManager.h"
#include "pages/IntegrityDialog.h"
#include "pages/VersionsPage.h"
#include "tests/game/GameHost.h"
#include "tests/pages/PageProbe.h"
#include "tests/support/OtherUser.h"
#include "tests/support/ToastProbe.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/Badge.h"
#include "ui/LoadingBlock.h"
#include "ui/SmoothBar.h"
#include "ui/StateNotice.h"
#include "ui/Toast.h"
#include "ui/TesselButton.h"
#include "ui/TesselCheck.h"
#include "ui/TesselComboBox.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

using namespace pageprobe;

namespace {

// Version ids of the list rows on screen, in order.
QStringList rowIds(QWidget* page)
{
    // Only direct children count, so a frame of the same name nested inside a row would not add an
    // id. Hidden rows are left out because they can still be children of the list. The ids come
    // from the versionId property, not from the label text.
    QStringList out;
    QWidget* list = page->findChild<QWidget*>(QStringLiteral("versionsList"));
    const QList<QFrame*> frames = list->findChildren<QFrame*>(QStringLiteral("subcard"), Qt::FindDirectChildrenOnly);
    for (QFrame* f : frames)
        if (!f->isHidden())
            out << f->property("versionId").toString();
    return out;
}

QPushButton* loadMore(QWidget* page)
{
    // Null means that no button is on offer, which tests use as the sign that the whole list is
    // shown. Hidden buttons of that name are passed over, so the result must be fetched anew after
    // a list change instead of being kept.
    for (QPushButton* b : page->findChildren<QPushButton*>(QStringLiteral("versionsLoadMore")))
        if (!b->isHidden())
            return b;
    return nullptr;
}

} // namespace

class TestVersionsPage : public QObject {
    Q_OBJECT

    TestEnv m_env;
    FreshGameDir m_game;
    FixtureServer m_dead{QStringLiteral("127.0.0.5")};
    std::unique_ptr<QWidget> m_window;
    // Not an owner: the page is a child of m_window and is deleted with it.
    VersionsPage* m_page = nullptr;

    // Every service the page may ask, on the failing loopback server: nothing
    // of these tests may reach a real host (the server card asks at once).
    QJsonObject deadServices() const
    {
        // gameFileHosts takes an array while the other keys take a single origin, so it is added
        // outside the loop.
        QJsonObject entries;
        for (const char* name : {"versionManifest", "bmclapi", "paperApi", "fabricMeta", "quiltMeta",
                                 "legacyFabricMeta", "forgeMaven", "neoforgeMaven", "gameLibraries", "gameAssets"})
            entries.insert(QLatin1String(name), m_dead.origin());
        entries.insert(QStringLiteral("gameFileHosts"), QJsonArray{m_dead.origin()});
        return entries;
    }

    // A page in a shown window, built after the test laid out its folder.
    VersionsPage* makePage()
    {
        // Returns null when the window cannot be shown, so callers verify the result first. A
        // second call in one test would delete the earlier window together with its page.
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_page = new VersionsPage(m_window.get());
        layout->addWidget(m_page);
        if (!uitest::showWindow(m_window.get(), QSize(1100, 820)))
            return nullptr;
        settle();
        return m_page;
    }

    // A page listing the host's manifest, with the game services on the host.
    VersionsPage* makePageOver(const GameHost& host)
    {
        // Starts from the failing server and lets the host's entries replace those of the same
        // key, so a service the host does not name keeps failing locally. Both the services and
        // the cached manifest have to be in place before the page is built.
        QJsonObject entries = deadServices();
        const QJsonObject game = host.serviceEntries();
        for (auto it = game.begin(); it != game.end(); ++it)
            entries.insert(it.key(), it.value());
        m_env.pointServices(entries);
        // The manifest the page lists, cached as a fetch leaves it.
        writeFile(m_game.path(QStringLiteral("versions/version_manifest_v2.json")), QJsonDocument(host.manifest).toJson());
        return makePage();
    }

private slots:
    void initTestCase()
    {
        // The catch-all 500 and the service map are set here and not in init(). A test that adds
        // routes to m_dead or points the services elsewhere therefore restores both before it
        // ends, or the next test would inherit them.
        QVERIFY(m_dead.isListening());
        m_dead.routePrefix(QStringLiteral("/"), FixtureRoute::status(500, "down"));
        m_env.pointServices(deadServices());
    }

    // The configuration is a process-wide singleton, so a current version or loader chosen by one
    // test would otherwise show up in the next.
    void init()
    {
        QVERIFY(m_game.reset());
        RiviviziConfig::instance().lastVersion.clear();
        RiviviziConfig::instance().lastLoader.clear();
    }

    void cleanup()
    {
        // The pointer is cleared first, since resetting the window deletes the page it refers to.
        m_page = nullptr;
        m_window.reset();
        settle();
    }

    // Walks the row limit through its steps of sixty: 60, 120, 180, then back to 60 whenever the
    // search text or the type filter changes. Two versions are installed, one that the manifest
    // also lists (1.3) and one that it does not (mine).
    void listShowsSixtyRowsAtATime()
    {
        writeManifestCache(m_game.dir(), syntheticManifest(700));
        installVersion(m_game.dir(), QStringLiteral("1.3"), QStringLiteral("1.3"));
        installVersion(m_game.dir(), QStringLiteral("mine"), QStringLiteral("mine"), QStringLiteral("fabric"));
        VersionsPage* page = makePage();
        QVERIFY(page);

        QStringList ids = rowIds(page);
        QCOMPARE(ids.size(), 60);
        // Installed first, in folder order; the installed manifest entry appears once.
        QCOMPARE(ids.mid(0, 3), QStringList({"1.3", "mine", "1.0"}));
        QCOMPARE(ids.count(QStringLiteral("1.3")), 1);
        QVERIFY(loadMore(page));
        // The total stays at 700 although "mine" is not in the manifest: it counts towards the
        // installed figure only.
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("tiny"))->text(), QStringLiteral("共 700 个版本 · 已安装 2 个"));

        auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("versionsScroll"));
        // The scroll bar clamps values to its range, so the range must have grown past 900 before
        // that position is set. Otherwise the later check that loading more keeps the position
        // would compare against a clamped value.
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 1000);
        scroll->verticalScrollBar()->setValue(900);
        QTest::mouseClick(loadMore(page), Qt::LeftButton);
        settle();
        QCOMPARE(rowIds(page).size(), 120);
        QTRY_COMPARE(scroll->verticalScrollBar()->value(), 900);
        QTest::mouseClick(loadMore(page), Qt::LeftButton);
        settle();
        QCOMPARE(rowIds(page).size(), 180);

        // Typing resets the limit (and the position).
        auto* search = page->findChild<QLineEdit*>(QStringLiteral("verSearch"));
        QTest::keyClicks(search, QStringLiteral("1"));
        settle();
        QCOMPARE(rowIds(page).size(), 60);
        // The limit is raised to 120 again before the text is cleared; without this, the 60 rows
        // expected afterwards would prove no reset.
        QTest::mouseClick(loadMore(page), Qt::LeftButton);
        settle();
        QCOMPARE(rowIds(page).size(), 120);
        search->clear();
        settle();
        QCOMPARE(rowIds(page).size(), 60);

        // So does the type filter; installed rows stay whatever the type.
        QTest::mouseClick(loadMore(page), Qt::LeftButton);
        settle();
        auto* filter = page->findChild<TesselComboBox*>(QStringLiteral("verTypeFilter"));
        // Index 2 leaves snapshots, of which s4 is the first. The 60 rows include the two
        // installed ones, which are neither filtered out nor moved from the top, while the total
        // of 140 is a fifth of the 700 entries.
        filter->setCurrentIndex(2);
        settle();
        ids = rowIds(page);
        QCOMPARE(ids.size(), 60);
        QCOMPARE(ids.mid(0, 3), QStringList({"1.3", "mine", "s4"}));
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("tiny"))->text(), QStringLiteral("共 140 个版本 · 已安装 2 个"));
    }

    // The filter column holds the combo box index: 0 for all types, 1 for releases, 2 for
    // snapshots. The text may match anywhere in an id, as "1.20" finds "old-1.20". That version is
    // installed, so it leads the list and passes filters 1 and 2 despite its old_beta type, but a
    // search text it does not contain, such as "1.19", still removes it.
    void searchMatches_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("prefix, all types") << "1.20" << 0 << QStringList({"old-1.20", "1.20", "1.20.1", "a1.20-pre"});
        QTest::newRow("letter case ignored") << "A1.20" << 0 << QStringList({"a1.20-pre"});
        QTest::newRow("installed rows ignore the type filter") << "1.20" << 2 << QStringList({"old-1.20", "a1.20-pre"});
        QTest::newRow("releases only") << "" << 1 << QStringList({"old-1.20", "1.20", "1.20.1", "1.19"});
        QTest::newRow("surrounding blanks trimmed") << "  1.19 " << 0 << QStringList({"1.19"});
    }

    void searchMatches()
    {
        QFETCH(QString, query);
        QFETCH(int, filter);
        QFETCH(QStringList, expected);
        writeManifestCache(m_game.dir(), {{"1.20", "release"}, {"1.20.1", "release"}, {"A1.20-PRE", "snapshot"},
                                          {"1.19", "release"}, {"old-1.20", "old_beta"}});
        // Installed with its own (beta) type.
        installVersion(m_game.dir(), QStringLiteral("old-1.20"), QStringLiteral("old-1.20"), QStringLiteral("old_beta"));
        VersionsPage* page = makePage();
        QVERIFY(page);
        // The filter is set before the text is typed, so both are in force when the rows are read.
        // An empty query types nothing and leaves the filter working alone.
        page->findChild<TesselComboBox*>(QStringLiteral("verTypeFilter"))->setCurrentIndex(filter);
        QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("verSearch")), query);
        settle();
        // The manifest spells one id A1.20-PRE while the expected lists use lower case. Only ids
        // starting with A1 are lowered, so the spelling of the others is still compared exactly.
        QStringList shown = rowIds(page);
        for (QString& id : shown)
            if (id.startsWith(QLatin1String("A1")))
                id = id.toLower();
        QCOMPARE(shown, expected);
        // Five entries are far below the limit of sixty, so nothing is left to load.
        QVERIFY(!loadMore(page));
    }

    // No manifest is cached here, so the page has to fetch one and the fetch fails. The installed
    // row must survive that, and overlapping asks must share one request instead of each ending in
    // a failure of its own.
    void manifestFailureKeepsInstalledRows()
    {
        installVersion(m_game.dir(), QStringLiteral("1.20.1"), QStringLiteral("1.20.1"));
        // A slow failure, so that the asks below come while the request is out.
        m_dead.route(QStringLiteral("/mc/game/version_manifest_v2.json"),
                     FixtureRoute::status(500, "down").delayHeaders(1500));
        // Each fetch ends in exactly one failure signal.
        QSignalSpy failed(VersionManager::instance(), &VersionManager::manifestFailed);
        VersionsPage* page = makePage();
        QVERIFY(page);
        ToastRecorder toasts(m_window.get());
        // Further asks while the first request is out start nothing new.
        page->ensureManifest();
        page->refresh();
        page->ensureManifest();
        QTRY_VERIFY_WITH_TIMEOUT(toasts.sawStarting(QStringLiteral("版本清单获取失败：")), 30000);
        settle();
        QCOMPARE(rowIds(page), QStringList{"1.20.1"});
        // Waits as long again as the delayed answer takes, so that a second request started by the
        // asks above would have failed by now and raised the count.
        QTest::qWait(1500);
        QCOMPARE(failed.count(), 1);
        // After the failure a later refresh asks again.
        page->refresh();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, 30000);
        // Removes the slow manifest route and puts back the catch-all that clearRoutes() drops
        // with it; init() does not do this.
        m_dead.clearRoutes();
        m_dead.routePrefix(QStringLiteral("/"), FixtureRoute::status(500, "down"));
    }

    // A manifest that could not be fetched leaves a failure state with the
    // Chinese reason and 重试 on the page (not only a toast); 重试 shows the
    // page working and then the list.
    void manifestFailureStaysWithRetry_data()
    {
        QTest::addColumn<bool>("switchedOff");
        QTest::addColumn<QString>("reason");
        // The reason has to name the cause in each case. The first row gets an HTTP status from
        // the failing server, the second gets no connection at all, and the two texts differ in
        // host and wording.
        QTest::newRow("server error") << false << QStringLiteral("服务器返回 500：127.0.0.5 内部出错，请稍后重试");
        QTest::newRow("service switched off") << true << QStringLiteral("无法连接 127.0.0.1：连接被拒绝");
    }
    void manifestFailureStaysWithRetry()
    {
        QFETCH(bool, switchedOff);
        QFETCH(QString, reason);
        if (switchedOff) {
            QJsonObject entries = deadServices();
            // Both manifest sources are pointed at a loopback port that is expected to refuse
            // connections. Leaving bmclapi on m_dead would give a second server whose 500 could be
            // reported instead.
            entries.insert(QStringLiteral("versionManifest"), QStringLiteral("http://127.0.0.1:9"));
            entries.insert(QStringLiteral("bmclapi"), QStringLiteral("http://127.0.0.1:9"));
            m_env.pointServices(entries);
        }
        VersionsPage* page = makePage();
        QVERIFY(page);
        // Looks the notice up afresh at each call, because its appearance and disappearance are
        // what is being tested. Hidden notices count as absent. The cast gives both return
        // statements the same type, which the deduced return type of the lambda requires.
        auto notice = [page] {
            for (StateNotice* n : page->findChildren<StateNotice*>(QStringLiteral("versionsFailed")))
                if (!n->isHidden())
                    return n;
            return static_cast<StateNotice*>(nullptr);
        };
        QTRY_VERIFY_WITH_TIMEOUT(notice(), 30000);
        QCOMPARE(notice()->text(), QStringLiteral("版本清单获取失败：") + reason);
        // Stays at its default if no toast starts with the expected words, and the text comparison
        // below then fails. If several do, the last one is compared.
        ShownToast toast;
        for (const ShownToast& t : shownToasts(m_window.get()))
            if (t.text.startsWith(QStringLiteral("版本清单")))
                toast = t;
        QCOMPARE(toast.text, QStringLiteral("版本清单获取失败：") + reason);
        QCOMPARE(toast.kind, int(ToastError));
        QVERIFY(rowIds(page).isEmpty());

        // 重试 against a service that answers now.
        QJsonArray versions;
        for (const ManifestEntry& e : syntheticManifest(3))
            versions.append(QJsonObject{{QStringLiteral("id"), e.id}, {QStringLiteral("type"), e.type},
                                        {QStringLiteral("url"), m_dead.url(QStringLiteral("/v/") + e.id + ".json")},
                                        {QStringLiteral("releaseTime"), QStringLiteral("2022-02-28T10:42:45+00:00")}});
        // The delay of 300 ms keeps the request open long enough for the loading block to be seen
        // between the click and the list.
        m_dead.route(QStringLiteral("/mc/game/version_manifest_v2.json"),
                     FixtureRoute::json(QJsonDocument(QJsonObject{{QStringLiteral("versions"), versions}}).toJson())
                         .delayHeaders(300));
        // For the switched-off row this leads the services back to m_dead. It has to happen before
        // the click, since the retry must reach the route just added.
        m_env.pointServices(deadServices());
        QTest::mouseClick(notice()->button(), Qt::LeftButton);
        settle();
        QVERIFY(!notice());
        QVERIFY(page->findChild<LoadingBlock*>(QStringLiteral("versionsLoading")));
        QTRY_COMPARE_WITH_TIMEOUT(rowIds(page), (QStringList{"1.0", "1.1", "1.2"}), 30000);
        QVERIFY(!notice());
        m_dead.clearRoutes();
        m_dead.routePrefix(QStringLiteral("/"), FixtureRoute::status(500, "down"));
    }

    // Follows one install from the click to the finished row. The button must change to the queued
    // text and be disabled as soon as the click returns, before any event loop turn; the later
    // states arrive through VersionManager's signals.
    void installFromARowFollowsTheStages()
    {
        GameHost host(20, QStringLiteral("127.0.0.6"), QStringLiteral("1.20.4-fixture"));
        VersionsPage* page = makePageOver(host);
        QVERIFY(page);
        ToastRecorder toasts(m_window.get());
        QSignalSpy finished(VersionManager::instance(), &VersionManager::installFinished);
        QSignalSpy changed(page, &VersionsPage::versionChanged);
        auto* install = page->findChild<TesselButton*>(QStringLiteral("installVer_1.20.4-fixture"));
        QVERIFY(install);
        // What the row's button says as each progress report reaches the page.
        QStringList buttonTexts;
        // The list may replace its rows while the install runs. QPointer turns null when the
        // button is deleted, so the handler below skips the reading instead of touching a dead
        // widget.
        QPointer<TesselButton> watched = install;
        // Reports without a finished file or a received byte are ignored, because the queued text
        // is still right then. Slots run in the order of connection, so handlers that the page
        // connected while it was built have already updated the button when this one reads it.
        connect(VersionManager::instance(), &VersionManager::installProgress, page,
                [&buttonTexts, watched](const TransferFigures& figures) {
                    if (watched && (figures.ended() > 0 || figures.bytesDone > 0))
                        buttonTexts << watched->text();
                });
        QTest::mouseClick(install, Qt::LeftButton);
        QCOMPARE(install->text(), QStringLiteral("排队中"));
        QVERIFY(!install->isEnabled());
        auto* bar = page->findChild<SmoothBar*>(QStringLiteral("versionsProgress"));
        // A fast install can end between two polls, so a finish signal is accepted in place of a
        // visible bar.
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible() || finished.count() > 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        const QList<QVariant> args = finished.first();
        QVERIFY2(args.at(0).toBool(), qPrintable(args.at(2).toString()));
        const QString message = args.at(2).toString();
        // The closing toast shows the message from the signal, or the version id when that message
        // is empty.
        QTRY_VERIFY(toasts.saw(message.isEmpty() ? args.at(1).toString() : message));
        QVERIFY(toasts.seen().size() >= 2); // the stages before the end
        QVERIFY(!bar->isVisible());
        // Once files moved the row said so, and never "排队中" again.
        QVERIFY(!buttonTexts.isEmpty());
        // Many reports give the same text. After duplicates are removed a single entry must
        // remain; a return to the queued text at any point would leave a second one.
        buttonTexts.removeDuplicates();
        QCOMPARE(buttonTexts, QStringList{QStringLiteral("下载中")});
        QTRY_VERIFY(changed.count() >= 1);
        settle();
        // The set-current button stands for an installed version, so its presence shows that the
        // row was rebuilt after the install.
        QVERIFY(page->findChild<TesselButton*>(QStringLiteral("verSetCurrent_1.20.4-fixture")));
        m_env.pointServices(deadServices());
    }

    // An install whose files did not all arrive leaves a listed folder that
    // the row, the count and the current version do not take for installed;
    // "补全" fetches what is missing.
    void unfinishedInstallIsNotInstalled_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("missing");
        // jar, four libraries (two of them natives) and the asset index
        QTest::newRow("file host certificate untrusted") << "tls" << 6;
        QTest::newRow("a library fails its SHA-1") << "sha1" << 1;
    }

    void unfinishedInstallIsNotInstalled()
    {
        // Two faults lead to the same state by different routes. With "tls" no file can be
        // fetched, which leaves 1 jar + 4 libraries + 1 asset index = 6 missing; with "sha1" a
        // single library arrives with the wrong content and 1 is missing.
        QFETCH(QString, fault);
        QFETCH(int, missing);
        const QString id = QStringLiteral("1.20.4-fixture");
        GameHost host(3, QStringLiteral("127.0.0.6"), id);
        FixtureServer files(QStringLiteral("127.0.0.7"), FixtureServer::Scheme::Https);
        const QString alphaUrl = QStringLiteral("/lib/com/example/alpha/1.0/alpha-1.0.jar");
        if (fault == QLatin1String("tls")) {
            // The files on a host whose certificate nothing here trusts.
            for (const GameHost::File& f : qAsConst(host.files))
                files.route(f.urlPath, FixtureRoute::bytes(f.bytes));
            const QByteArray moved = QJsonDocument(host.description).toJson().replace(
                host.server.origin().toUtf8(), files.origin().toUtf8());
            host.server.route(host.descriptionPath(), FixtureRoute::json(moved));
        } else {
            // Replaces the library by other bytes under the same path. The download succeeds as a
            // transfer, but its SHA-1 no longer matches the one in the description.
            host.server.route(alphaUrl, FixtureRoute::bytes(GameHost::filler(QStringLiteral("other"), 2048)));
        }
        VersionsPage* page = makePageOver(host);
        QVERIFY(page);
        ToastRecorder toasts(m_window.get());
        QSignalSpy finished(VersionManager::instance(), &VersionManager::installFinished);
        QTest::mouseClick(page->findChild<TesselButton*>(QStringLiteral("installVer_") + id), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        settle();

        auto* state = page->findChild<Badge*>(QStringLiteral("verIncomplete_") + id);
        QVERIFY(state);
        QCOMPARE(state->text(), QStringLiteral("未完成 · 缺 %1 个文件").arg(missing));
        // Looks at every badge on the page, because the unfinished badge alone would not rule out
        // an installed badge next to it.
        for (Badge* b : page->findChildren<Badge*>())
            QVERIFY(b->text() != QLatin1String("已安装"));
        // The label may be missing or merely hidden; both mean that the row is not shown as
        // current.
        auto* pill = page->findChild<QLabel*>(QStringLiteral("verCurrent_") + id);
        QVERIFY(!pill || !pill->isVisible());
        QVERIFY(!page->findChild<TesselButton*>(QStringLiteral("verSetCurrent_") + id));
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("tiny"))->text(), QStringLiteral("共 1 个版本 · 已安装 0 个"));
        // init() emptied this value, so a version id here would mean that the unfinished install
        // had been made the current version.
        QVERIFY(RiviviziConfig::instance().lastVersion.isEmpty());
        QCOMPARE(VersionManager::localVersions().size(), 1);   // still listed

        // Only this fault can be cured within the test: the host serves the right library again,
        // whereas the certificate of the other server stays unaccepted. Completing must turn the
        // same row into an installed one and raise the count from 0 to 1.
        if (fault == QLatin1String("sha1")) {
            host.serveAll();   // the right library again
            auto* complete = page->findChild<TesselButton*>(QStringLiteral("verComplete_") + id);
            QVERIFY(complete);
            QTest::mouseClick(complete, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(toasts.saw(id + QStringLiteral(" 已补全，可以启动了")), 60000);
            settle();
            QVERIFY(!page->findChild<Badge*>(QStringLiteral("verIncomplete_") + id));
            QVERIFY(page->findChild<TesselButton*>(QStringLiteral("verSetCurrent_") + id));
            QCOMPARE(page->findChild<QLabel*>(QStringLiteral("tiny"))->text(), QStringLiteral("共 1 个版本 · 已安装 1 个"));
        }
        m_env.pointServices(deadServices());
    }

    // Either the id or the type can reveal the loader: "1.20.1-fabric-0.16.9" does so with type
    // release, and "modded" through its type fabric. legacyfabric is stored as fabric. Types are
    // compared with letter case, so "Forge" on the id "x" gives an empty loader, as does an
    // unknown type such as modpack.
    void setCurrentStoresTheLoader_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("loader");
        QTest::newRow("fabric by id") << "1.20.1-fabric-0.16.9" << "release" << "fabric";
        QTest::newRow("fabric by type") << "modded" << "fabric" << "fabric";
        QTest::newRow("legacy fabric type") << "old-modded" << "legacyfabric" << "fabric";
        QTest::newRow("quilt by id") << "1.20.1-quilt-0.26" << "release" << "quilt";
        QTest::newRow("quilt by type") << "q" << "quilt" << "quilt";
        QTest::newRow("forge") << "1.20.1-forge-47.2.0" << "forge" << "forge";
        QTest::newRow("neoforge") << "1.21.1-neoforge" << "neoforge" << "neoforge";
        QTest::newRow("optifine") << "1.20.1-OptiFine_HD_U_I6" << "optifine" << "optifine";
        QTest::newRow("liteloader") << "1.12.2-LiteLoader" << "liteloader" << "liteloader";
        QTest::newRow("vanilla") << "1.20.1" << "release" << "";
        QTest::newRow("type letter case counts") << "x" << "Forge" << "";
        QTest::newRow("other type") << "1.20.1-custom" << "modpack" << "";
    }

    void setCurrentStoresTheLoader()
    {
        QFETCH(QString, id);
        QFETCH(QString, type);
        QFETCH(QString, loader);
        installVersion(m_game.dir(), id, id, type);
        // A second installed version starts as the current one, so the test can watch the mark
        // move from one row to the other. The loader starts as "stale" to prove that an empty
        // result overwrites the old value too.
        installVersion(m_game.dir(), QStringLiteral("zz-other"), QStringLiteral("zz-other"));
        RiviviziConfig::instance().lastVersion = QStringLiteral("zz-other");
        RiviviziConfig::instance().lastLoader = QStringLiteral("stale");
        VersionsPage* page = makePage();
        QVERIFY(page);
        ToastRecorder toasts(m_window.get());
        QSignalSpy changed(page, &VersionsPage::versionChanged);
        auto* button = page->findChild<TesselButton*>(QStringLiteral("verSetCurrent_") + id);
        QVERIFY(button && button->isVisible());
        QVERIFY(page->findChild<QLabel*>(QStringLiteral("verCurrent_zz-other"))->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(RiviviziConfig::instance().lastVersion, id);
        QCOMPARE(RiviviziConfig::instance().lastLoader, loader);
        QVERIFY(toasts.saw(QStringLiteral("当前版本已切换为 ") + id));
        QCOMPARE(changed.count(), 1);
        // Each installed row has both a button and a current label, and exactly one of the two is
        // visible. The button pointer is still used after the click, so the switch must update the
        // rows in place and not rebuild them at once.
        QVERIFY(!button->isVisible());
        QVERIFY(page->findChild<QLabel*>(QStringLiteral("verCurrent_") + id)->isVisible());
        QVERIFY(!page->findChild<QLabel*>(QStringLiteral("verCurrent_zz-other"))->isVisible());
        QVERIFY(page->findChild<TesselButton*>(QStringLiteral("verSetCurrent_zz-other"))->isVisible());

        // Saved to the file.
        QFile file(RiviviziConfig::configPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(saved.value(QStringLiteral("lastVersion")).toString(), id);
        QCOMPARE(saved.value(QStringLiteral("lastLoader")).toString(), loader);
    }

    void integrityButtonChecksTheCurrentVersion()
    {
        installVersion(m_game.dir(), QStringLiteral("1.20.1"), QStringLiteral("1.20.1"));
        RiviviziConfig::instance().lastVersion = QStringLiteral("1.20.1");
        VersionsPage* page = makePage();
        QVERIFY(page);
        auto* button = page->findChild<QPushButton*>(QStringLiteral("versionsIntegrity"));
        QVERIFY(button && button->isVisible());
        // The handler must be registered before the click, because a modal dialog runs its own
        // event loop and the click does not return until the dialog closes. What it sees is copied
        // into locals, as the dialog may be gone by the time they are compared.
        QString opened;
        QString parentName;
        whenModal([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<IntegrityDialog*>(modal)) {
                opened = dialog->initialVersion;
                parentName = dialog->parentWidget() ? dialog->parentWidget()->metaObject()->className() : QString();
            }
            // Applies to whichever modal appears, so an unexpected one ends the wait too and fails
            // the comparisons instead of blocking the run. The queued call lets the handler finish
            // before the dialog closes.
            QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(opened, QStringLiteral("1.20.1"));
        QCOMPARE(parentName, QStringLiteral("VersionsPage"));
    }

    // Two folders carry the same id, so both rows show "1.20.1" and their delete buttons share one
    // object name. Deletion has to go by the row's folder: going by id could remove 1.20.1 instead
    // of copy.
    void singleDeleteRemovesOnlyTheRowsFolder()
    {
        const QString versions = m_game.path(QStringLiteral("versions"));
        installVersion(m_game.dir(), QStringLiteral("1.20.1"), QStringLiteral("1.20.1"));
        // A copy whose description claims the id of the other version.
        installVersion(m_game.dir(), QStringLiteral("copy"), QStringLiteral("1.20.1"));
        RiviviziConfig::instance().lastVersion = QStringLiteral("1.20.1");
        VersionsPage* page = makePage();
        QVERIFY(page);
        ToastRecorder toasts(m_window.get());
        QCOMPARE(rowIds(page), QStringList({"1.20.1", "1.20.1"}));
        QList<QPushButton*> deletes = page->findChildren<QPushButton*>(QStringLiteral("verDelete_1.20.1"));
        QCOMPARE(deletes.size(), 2);
        // Rows follow folder order, 1.20.1 before copy, so index 1 is the button of the copy.
        QPushButton* copyRow = deletes.at(1);

        // Enter picks the cancel button: nothing is removed.
        QString text;
        QString detail;
        // The first pass only reads the texts and presses Enter. The folder must still exist
        // afterwards, which shows that the default button of the box is not the deleting one.
        whenModal([&](QWidget* box) {
            text = labelText(box, "msgText");
            detail = labelText(box, "msgDetail");
            QTest::keyClick(box, Qt::Key_Return);
        });
        QTest::mouseClick(copyRow, Qt::LeftButton);
        QCOMPARE(text, QStringLiteral("确定删除版本 1.20.1 吗？"));
        QCOMPARE(detail, QStringLiteral("版本目录会被整个删掉，存档和配置不受影响。"));
        QVERIFY(QFileInfo::exists(versions + QStringLiteral("/copy/copy.json")));

        QSignalSpy changed(page, &VersionsPage::versionChanged);
        // The button is found by its caption, since pressing Enter would choose cancel again.
        whenModal([](QWidget* box) { QTest::mouseClick(buttonNamed(box, QStringLiteral("删除")), Qt::LeftButton); });
        QTest::mouseClick(copyRow, Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!QFileInfo::exists(versions + QStringLiteral("/copy")));
        // Both files of the other version are checked, because it shares its id with the deleted
        // copy.
        QVERIFY(QFileInfo::exists(versions + QStringLiteral("/1.20.1/1.20.1.json")));
        QVERIFY(QFileInfo::exists(versions + QStringLiteral("/1.20.1/1.20.1.jar")));
        // The current version stays as it was; the list follows on the next turn.
        QCOMPARE(RiviviziConfig::instance().lastVersion, QStringLiteral("1.20.1"));
        settle();
        QCOMPARE(rowIds(page), QStringList{"1.20.1"});
        QVERIFY(!toasts.sawStarting(QStringLiteral("删除失败")));
    }

    void deletingALinkedFolderKeepsItsTarget()
    {
        const QString versions = m_game.path(QStringLiteral("versions"));
        const QString outside = m_game.root() + QStringLiteral("/elsewhere/linked");
        // The version is first created under a separate root, since installVersion() writes into a
        // versions folder, and then moved to a place outside the game directory. The parent of the
        // target is created beforehand because rename() does not make missing folders.
        installVersion(m_game.root() + QStringLiteral("/shadow"), QStringLiteral("linked"), QStringLiteral("linked"));
        QDir().mkpath(QFileInfo(outside).absolutePath());
        QVERIFY(QDir().rename(m_game.root() + QStringLiteral("/shadow/versions/linked"), outside));
        QDir().mkpath(versions);
        QVERIFY(QFile::link(outside, versions + QStringLiteral("/linked")));
        VersionsPage* page = makePage();
        QVERIFY(page);
        QCOMPARE(rowIds(page), QStringList{"linked"});
        whenModal([](QWidget* box) { QTest::mouseClick(buttonNamed(box, QStringLiteral("删除")), Qt::LeftButton); });
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("verDelete_linked")), Qt::LeftButton);
        // Both checks are needed. exists() follows a link and is false for one whose target is
        // gone, so it alone could not tell a removed link from a dangling one.
        QVERIFY(!QFileInfo(versions + QStringLiteral("/linked")).isSymLink());
        QVERIFY(!QFileInfo::exists(versions + QStringLiteral("/linked")));
        // Deletion must take away the link itself and not descend through it, so the files behind
        // it are still there.
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/linked.json")));
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/linked.jar")));
    }

    void undeletableFolderIsReported()
    {
        const QString versions = m_game.path(QStringLiteral("versions"));
        installVersion(m_game.dir(), QStringLiteral("locked"), QStringLiteral("locked"));
        VersionsPage* page = makePage();
        QVERIFY(page);
        ToastRecorder toasts(m_window.get());
        // Removing an entry needs write permission on the folder that holds it. With both folders
        // read-only, neither the files in locked nor locked itself can be removed.
        const QFile::Permissions before = QFile::permissions(versions);
        const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::ExeOther;
        QFile::setPermissions(versions, readOnly);
        QFile::setPermissions(versions + QStringLiteral("/locked"), readOnly);
        otheruser::openWayTo(versions + QStringLiteral("/locked/x"));
        whenModal([](QWidget* box) { QTest::mouseClick(buttonNamed(box, QStringLiteral("删除")), Qt::LeftButton); });
        {
            // Permission bits do not hold root back, so the click is made under another user id.
            // The inner scope limits that switch to the click, and the permissions are set back
            // after it.
            otheruser::AsOtherUser as;
            QVERIFY(as.ok());
            QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("verDelete_locked")), Qt::LeftButton);
        }
        // Comes before the checks below, because a failing QVERIFY returns from the function at
        // once and would leave the folders read-only.
        QFile::setPermissions(versions + QStringLiteral("/locked"), before);
        QFile::setPermissions(versions, before);
        QVERIFY(toasts.saw(QStringLiteral("删除失败：locked 的目录没能删掉")));
        QVERIFY(QFileInfo::exists(versions + QStringLiteral("/locked/locked.json")));
    }

    void batchSelectionAndDetail_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("detailTail");
        // The box names at most eight versions and sums up the others: 11 - 8 = 3 for the last
        // line. With exactly eight there is no such line.
        QTest::newRow("eleven: eight names and the rest") << 11 << "v08\n… 还有 3 个";
        QTest::newRow("eight: all names") << 8 << "v07\nv08";
    }

    void batchSelectionAndDetail()
    {
        QFETCH(int, count);
        QFETCH(QString, detailTail);
        // The folders are made from the highest number down, so the ascending order expected later
        // cannot come from the order of creation. Numbers are padded to two digits, 3 becoming
        // v03, so that order by name equals order by number.
        for (int i = count; i >= 1; --i) {
            const QString id = QStringLiteral("v%1").arg(i, 2, 10, QLatin1Char('0'));
            installVersion(m_game.dir(), id, id);
        }
        VersionsPage* page = makePage();
        QVERIFY(page);
        QTest::mouseClick(page->findChild<TesselButton*>(QStringLiteral("versionsBatch")), Qt::LeftButton);
        settle();
        auto* bar = page->findChild<QWidget*>(QStringLiteral("versionsBatchBar"));
        QVERIFY(bar->isVisible());
        auto* label = bar->findChild<QLabel*>();
        auto* remove = page->findChild<TesselButton*>(QStringLiteral("versionsDeleteSelected"));
        QCOMPARE(label->text(), QStringLiteral("勾选要删除的实例"));
        QVERIFY(!remove->isEnabled());
        // Rows carry check boxes and no current-version controls.
        QVERIFY(page->findChild<TesselCheck*>(QStringLiteral("verCheck_v01")));
        QVERIFY(!page->findChild<TesselButton*>(QStringLiteral("verSetCurrent_v01"))->isVisible());

        // The button toggles: the first click ticks all rows, the second clears them and the third
        // ticks them again for the deletion below. The label and the delete button must follow
        // each time.
        auto* all = page->findChild<TesselButton*>(QStringLiteral("versionsSelectAll"));
        QTest::mouseClick(all, Qt::LeftButton);
        settle();
        QCOMPARE(label->text(), QStringLiteral("已选 %1 个实例").arg(count));
        QVERIFY(page->findChild<TesselCheck*>(QStringLiteral("verCheck_v02"))->isChecked());
        QTest::mouseClick(all, Qt::LeftButton);
        settle();
        QCOMPARE(label->text(), QStringLiteral("勾选要删除的实例"));
        QTest::mouseClick(all, Qt::LeftButton);
        settle();
        QVERIFY(remove->isEnabled());

        // The heading is taken from the toolTitle label if the box has one, else from the window
        // title. Escape then declines the deletion.
        QString title;
        QString detail;
        whenModal([&](QWidget* box) {
            title = box->windowTitle();
            if (QLabel* t = box->findChild<QLabel*>(QStringLiteral("toolTitle")))
                title = t->text();
            detail = labelText(box, "msgDetail");
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QTest::mouseClick(remove, Qt::LeftButton);
        QVERIFY2(title.contains(QStringLiteral("删除 %1 个实例").arg(count)), qPrintable(title));
        QVERIFY(detail.startsWith(QStringLiteral("v01\nv02\n")));
        QVERIFY2(detail.endsWith(detailTail), qPrintable(detail));
        // Eleven versions give eight names plus the summary, which is nine lines and 8 line
        // breaks. Eight versions give eight lines and 7 breaks.
        QCOMPARE(detail.count(QLatin1Char('\n')), count > 8 ? 8 : 7);
        // Refused: everything stays.
        QCOMPARE(VersionManager::localVersions().size(), count);
    }

    // The current version changes only if it was among the deleted ones. Deleting b and c with b
    // current leaves a, the first remaining; deleting all three leaves an empty value; deleting a
    // with c current changes nothing.
    void batchDeleteMovesTheCurrentVersion_data()
    {
        QTest::addColumn<QStringList>("tick");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("currentAfter");
        QTest::addColumn<QString>("toast");
        QTest::newRow("current deleted, first remaining") << QStringList({"b", "c"}) << "b" << "a" << "已删除 2 个实例";
        QTest::newRow("current deleted, none left") << QStringList({"a", "b", "c"}) << "c" << "" << "已删除 3 个实例";
        QTest::newRow("current kept") << QStringList({"a"}) << "c" << "c" << "已删除 1 个实例";
    }

    void batchDeleteMovesTheCurrentVersion()
    {
        QFETCH(QStringList, tick);
        QFETCH(QString, current);
        QFETCH(QString, currentAfter);
        QFETCH(QString, toast);
        for (const char* id : {"a", "b", "c"})
            installVersion(m_game.dir(), QLatin1String(id), QLatin1String(id));
        RiviviziConfig::instance().lastVersion = current;
        RiviviziConfig::instance().lastLoader = QStringLiteral("forge");
        VersionsPage* page = makePage();
        QVERIFY(page);
        ToastRecorder toasts(m_window.get());
        QTest::mouseClick(page->findChild<TesselButton*>(QStringLiteral("versionsBatch")), Qt::LeftButton);
        settle();
        // The rows are ticked one by one, so the selection is built from the user's clicks and not
        // from the select-all button.
        for (const QString& id : tick)
            QTest::mouseClick(page->findChild<TesselCheck*>(QStringLiteral("verCheck_") + id), Qt::LeftButton);
        QSignalSpy changed(page, &VersionsPage::versionChanged);
        whenModal([](QWidget* box) { QTest::mouseClick(buttonNamed(box, QStringLiteral("全部删除")), Qt::LeftButton); });
        QTest::mouseClick(page->findChild<TesselButton*>(QStringLiteral("versionsDeleteSelected")), Qt::LeftButton);
        // One signal for the whole batch, however many folders were removed.
        QCOMPARE(changed.count(), 1);
        QVERIFY(toasts.saw(toast));
        QCOMPARE(RiviviziConfig::instance().lastVersion, currentAfter);
        // Unlike a click on set-current, moving the current version during a batch leaves
        // lastLoader alone: "forge" stays in all three rows.
        QCOMPARE(RiviviziConfig::instance().lastLoader, QStringLiteral("forge"));
        for (const QString& id : tick)
            QVERIFY(!QFileInfo::exists(m_game.path(QStringLiteral("versions/") + id)));
        settle();
        // Batch mode stays, with an empty selection.
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("versionsBatchBar"))->isVisible());
        // The page remains in batch mode but forgets the deleted ids, so the label returns to its
        // prompt and no old tick reaches the next deletion.
        QCOMPARE(page->findChild<QWidget*>(QStringLiteral("versionsBatchBar"))->findChild<QLabel*>()->text(),
                 QStringLiteral("勾选要删除的实例"));
        QCOMPARE(rowIds(page).size(), 3 - tick.size());
    }

    // One of two selected versions cannot be removed. The batch must carry on past the failure,
    // delete the other one and report both numbers in a single toast.
    void batchDeleteCountsFailures()
    {
        const QString versions = m_game.path(QStringLiteral("versions"));
        installVersion(m_game.dir(), QStringLiteral("free"), QStringLiteral("free"));
        installVersion(m_game.dir(), QStringLiteral("locked"), QStringLiteral("locked"));
        VersionsPage* page = makePage();
        QVERIFY(page);
        ToastRecorder toasts(m_window.get());
        QTest::mouseClick(page->findChild<TesselButton*>(QStringLiteral("versionsBatch")), Qt::LeftButton);
        settle();
        QTest::mouseClick(page->findChild<TesselButton*>(QStringLiteral("versionsSelectAll")), Qt::LeftButton);
        settle();
        // The other user owns everything but the locked folder's contents.
        const QStringList owned{versions, versions + QStringLiteral("/free"), versions + QStringLiteral("/free/free.json"),
                                versions + QStringLiteral("/free/free.jar")};
        // As root, the files are handed to the other user so that it can delete "free" but not the
        // contents of "locked". Without root chown() may fail, which is accepted: the read-only
        // bits then hold back the process itself.
        for (const QString& p : owned)
            QVERIFY(::chown(QFile::encodeName(p).constData(), otheruser::kId, otheruser::kId) == 0 ||
                    !otheruser::runningAsRoot());
        const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::ExeOther;
        QFile::setPermissions(versions + QStringLiteral("/locked"), readOnly);
        otheruser::openWayTo(versions + QStringLiteral("/x"));
        whenModal([](QWidget* box) { QTest::mouseClick(buttonNamed(box, QStringLiteral("全部删除")), Qt::LeftButton); });
        {
            otheruser::AsOtherUser as;
            QVERIFY(as.ok());
            QTest::mouseClick(page->findChild<TesselButton*>(QStringLiteral("versionsDeleteSelected")), Qt::LeftButton);
        }
        // Makes the folder writable again by copying the mode of its parent, ahead of the checks,
        // which return early when they fail.
        QFile::setPermissions(versions + QStringLiteral("/locked"), QFile::permissions(versions));
        QVERIFY2(toasts.saw(QStringLiteral("已删除 1 个（1 个失败）")), qPrintable(toasts.seen().join('|')));
        QVERIFY(!QFileInfo::exists(versions + QStringLiteral("/free")));
        QVERIFY(QFileInfo::exists(versions + QStringLiteral("/locked/locked.json")));
    }

    // Sends VersionManager's signals by hand, so the texts can be checked with exact figures and
    // without a download. The same token goes with each signal, tying them together as one install
    // from the first stage to its end.
    void installProgressTexts()
    {
        VersionsPage* page = makePage();
        QVERIFY(page);
        ToastRecorder toasts(m_window.get());
        VersionManager* vm = VersionManager::instance();
        const int token = 777001;
        emit vm->stageChanged(QStringLiteral("准备中"), token);
        auto* bar = page->findChild<SmoothBar*>(QStringLiteral("versionsProgress"));
        QVERIFY(bar->isVisible());
        QVERIFY(toasts.saw(QStringLiteral("准备中")));
        // Empty figures must not cause a division by zero: the text shows 0 files and 0%.
        emit vm->installProgress(TransferFigures{}, token);
        QCOMPARE(bar->maximum(), 1000);
        QTRY_VERIFY(toasts.saw(QStringLiteral("多线程下载中 0 个文件　0%")));
        // Of 10 files 2 exist and 3 are done, which leaves 5 to fetch. 1536 bytes are 1.5 KB of
        // 4.0 MB, under 0.04 percent: less than one of the bar's 1000 steps, so both the bar and
        // the percentage stay at 0.
        emit vm->installProgress(TransferFigures{10, 2, 3, 0, 1536, 4 * 1024 * 1024}, token);
        QCOMPARE(bar->targetFraction(), 0.0);
        QTRY_VERIFY(toasts.saw(QStringLiteral("多线程下载中 2 已存在 · 5 待下载 · 3 已下载　1.5 KB / 4.0 MB　0%")));
        // An empty message ends the toast with the version id.
        emit vm->installFinished(false, QStringLiteral("9.9.9"), QString(), token);
        QVERIFY(!bar->isVisible());
        QTRY_VERIFY(toasts.saw(QStringLiteral("9.9.9")));
    }

};

VR_UI_TEST_MAIN(TestVersionsPage)
#include "tst_versionspage.moc"
