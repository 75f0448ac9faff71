// The mods page's frame against the mod platform stand-ins: the debounced
// search, stale answers, paging, totals, the platform switch, the filters
// that follow the launch version, failures, the warning bar and the tool
// buttons.
#include "foundation/RiviviziConfig.h"
#include "mods/ModGraphDialog.h"
#include "mods/ModManager.h"
#include "mods/ModTranslateDialog.h"
#include "mods/ModsPage.h"
#include "tests/mods/GraphJars.h"
#include "tests/mods/ModsPageKit.h"
#include "tests/pages/ModalAnswer.h"
#include "tests/support/DesktopOpenRecorder.h"
#include "tests/support/ToastProbe.h"
#include "tests/ui/UiTestMain.h"
#include "ui/LoadingBlock.h"
#include "ui/StateNotice.h"
#include "ui/Toast.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"
#include "ui/ToggleSwitch.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>

using namespace modspagekit;

// The tests read the page's own members and drive it with real key and mouse events. A search runs
// asynchronously, so a test waits for it with settled() before looking at results, and checks
// loading texts before that wait.
class ModsPageTest : public QObject {
    Q_OBJECT

    PageRig m_rig;
    // These references point into m_rig, which has to stay declared above them.
    ModPlatformStandIn& m_platforms = m_rig.platforms;
    SearchScript& m_script = m_rig.script;
    QWidget& m_window = m_rig.window;
    // A reference to the rig's pointer, not a copy, so it follows whenever the rig sets another
    // page.
    ModsPage*& m_page = m_rig.page;

    // Counts the searches logged since init cleared the logs, so the page's own first search is
    // not included.
    int searchCount() const { return searches(m_platforms).size(); }

    // Lists offsets in the order they were logged, which shows both how many pages were asked for
    // and in which sequence.
    QStringList offsetsAsked() const
    {
        QStringList out;
        for (const FixtureRequest& r : searches(m_platforms))
            out.append(queryValue(r, QStringLiteral("offset")));
        return out;
    }

    // Covers the rig's own page. Tests that build a second page poll that page's loading flag
    // instead.
    bool settled() { return PageRig::settled(m_page); }

private slots:
    void initTestCase() { QVERIFY(m_rig.start()); }

    void init()
    {
        QVERIFY(m_rig.startCase(QStringLiteral("1.20.1"), QStringLiteral("")));
        // The first page of 24 results is already in when a test starts.
        QCOMPARE(m_page->results.size(), 24);
        // Clearing comes after the first load, so that request counts in the tests start at 0.
        m_platforms.clearLogs();
    }

    void cleanup() { m_rig.endCase(); }

    void quickKeystrokesMakeOneSearch()
    {
        QTest::keyClicks(m_page->searchBox, QStringLiteral("jei"));
        QCOMPARE(searchCount(), 0);   // nothing before the pause
        QVERIFY(m_page->debounce->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(searchCount(), 1, 10000);
        QVERIFY(settled());
        // Waits on after the answer, because a second search from a leftover timer would only show
        // up late.
        QTest::qWait(600);
        QCOMPARE(searchCount(), 1);
        // The one search has to carry the full word, not just the first letter typed.
        QCOMPARE(queryValue(searches(m_platforms).first(), QStringLiteral("query")), QStringLiteral("jei"));
    }

    // Enter searches at once; the debounced search that follows wins, and
    // the earlier, slower answer is dropped when it arrives.
    void enterSearchesAtOnceAndItsLateAnswerIsDropped()
    {
        // Just one "ab" search is slowed. Enter and the debounce timer both ask for "ab", so the
        // first gets the slow answer and the second a quick one.
        m_script.set([](SearchScript& s) {
            s.slowQueries = QStringList{QStringLiteral("ab")};
            s.slowOnce = 1;
        });
        QSignalSpy answers(ModManager::instance(), &ModManager::searchFinishedEx);
        QTest::keyClicks(m_page->searchBox, QStringLiteral("ab"));
        // Enter does not cancel the running debounce timer, which is why two searches are expected
        // below.
        QTest::keyClick(m_page->searchBox, Qt::Key_Return);
        QCOMPARE(m_page->loading, true);
        // Remembers the id of the Enter search, since reqId moves on with the debounced one.
        const int enterId = m_page->reqId;
        QTRY_COMPARE_WITH_TIMEOUT(searchCount(), 2, 10000);
        // The page keeps the id of its newest search only. That is how it can tell an outdated
        // answer when one arrives.
        QVERIFY(m_page->reqId != enterId);
        // The spy listens to the manager, so it sees both answers, including the one that the page
        // drops.
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, 30000);
        QCOMPARE(answers.last().first().toInt(), enterId);   // the slow one came last
        QCOMPARE(cardTitles(m_page).first(), QStringLiteral("Mod 0"));
        // The script titles its slow answers "Stale", so a single such card would mean the old
        // answer was shown.
        QVERIFY(!cardTitles(m_page).join(QLatin1Char(',')).contains(QLatin1String("Stale")));
    }

    void scrollNearTheEndAsksTheNextPageOnce()
    {
        // Holding back the second page leaves time to look at the loading block.
        m_script.set([](SearchScript& s) { s.slowOffset = 24; });
        QScrollBar* bar = m_page->resultsScroll->verticalScrollBar();
        // The scroll range is 0 until the cards are laid out, and the positions below are computed
        // from it.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum() - 30);   // not yet within 24 px
        QCOMPARE(m_page->loadingMore, false);
        const QList<QWidget*> firstPage = cards(m_page);
        // Exactly 24 px from the end is enough, so the limit is inclusive. The flag is checked at
        // once, so the request must start within the scroll itself.
        bar->setValue(bar->maximum() - 24);
        QCOMPARE(m_page->loadingMore, true);
        QWidget* block = gridWidget(m_page, QStringLiteral("modLoadingMore"));
        QVERIFY(block);
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        m_page->resultsGrid->getItemPosition(m_page->resultsGrid->indexOf(block), &row, &column, &rowSpan, &columnSpan);
        // 24 cards in two columns fill rows 0 to 11. The block therefore sits in row 12 and spans
        // both columns.
        QCOMPARE(row, 12);
        QCOMPARE(column, 0);
        QCOMPARE(columnSpan, 2);
        // More scrolling while the page is on its way asks nothing more.
        bar->setValue(bar->maximum() - 1);
        bar->setValue(bar->maximum());
        QTRY_COMPARE_WITH_TIMEOUT(searchCount(), 1, 10000);
        QVERIFY(settled());
        QCOMPARE(m_page->results.size(), 48);
        // The first page's cards stay where they were, the new ones follow
        // in order, and the loading block is gone.
        QStringList titles;   // the page at offset 24 came slowly, under the slow answers' name
        for (int i = 0; i < 48; ++i)
            titles << QStringLiteral("%1 %2").arg(i < 24 ? "Mod" : "Stale").arg(i);
        QCOMPARE(cardTitles(m_page), titles);
        // Compares widget pointers, not titles: the next page must be appended to the existing
        // cards, not lead to a rebuild of the grid.
        QCOMPARE(cards(m_page).mid(0, 24), firstPage);
        QVERIFY(!gridWidget(m_page, QStringLiteral("modLoadingMore")));
        int lastRow = -1, lastColumn = -1, span = 0, spanColumns = 0;
        m_page->resultsGrid->getItemPosition(m_page->resultsGrid->indexOf(cards(m_page).last()), &lastRow, &lastColumn,
                                             &span, &spanColumns);
        // The last card has index 47, which in two columns is row 23, column 1.
        QCOMPARE(lastRow, 23);
        QCOMPARE(lastColumn, 1);
        QVERIFY(m_page->hasMore);

        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QVERIFY(settled());
        // 24 + 24 + 12 results reach the total of 60, so the third page is short and ends the
        // paging.
        QCOMPARE(m_page->results.size(), 60);
        QVERIFY(!m_page->hasMore);
        // Leaving the end and coming back fires the scroll handling again. With hasMore false, the
        // log must still show just the offsets 24 and 48.
        bar->setValue(0);
        bar->setValue(bar->maximum());
        QTest::qWait(300);
        QCOMPARE(offsetsAsked(), (QStringList{QStringLiteral("24"), QStringLiteral("48")}));
    }

    // Each tab names its own kind of content in the status line and the
    // empty state.
    void totalsInTheStatusLine_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("status");
        // The kind's word is used for the loading and the empty text, while the status column
        // holds the finished line.
        QTest::addColumn<QString>("word");
        QTest::newRow("9999 mods") << 0 << 9999 << "找到 9999 个模组" << "模组";
        // The exact number is shown up to 9999. From 10000 on the line reads 10000+, also for
        // 250000.
        QTest::newRow("10000 mods") << 0 << 10000 << "找到 10000+ 个模组" << "模组";
        QTest::newRow("more data packs") << 2 << 250000 << "找到 10000+ 个数据包" << "数据包";
        QTest::newRow("modpacks") << 1 << 3 << "找到 3 个整合包" << "整合包";
        QTest::newRow("resource packs") << 3 << 5 << "找到 5 个资源包" << "资源包";
        QTest::newRow("shaders") << 4 << 7 << "找到 7 个光影" << "光影";
        QTest::newRow("none") << 0 << 0 << "找到 0 个模组" << "模组";
        QTest::newRow("no modpacks") << 1 << 0 << "找到 0 个整合包" << "整合包";
    }

    // The tab row holds still while the categories change: every tab and
    // the folder button keep their place and width.
    void tabRowHoldsStill()
    {
        m_page->setCategory(0);
        // Gives the layout a moment to settle before positions are read. The same pause follows
        // each category change.
        QTest::qWait(50);
        QList<QRect> first;
        for (TesselButton* tab : qAsConst(m_page->tabs))
            first << tab->geometry();
        const QRect folder = m_page->folderButton->geometry();
        // Runs up to 5, the installed tab, so the switch to the other view is covered too. The
        // searches this starts are not awaited, since only geometry is compared.
        for (int category = 1; category <= 5; ++category) {
            m_page->setCategory(category);
            QTest::qWait(50);
            for (int i = 0; i < m_page->tabs.size(); ++i)
                QCOMPARE(m_page->tabs.at(i)->geometry(), first.at(i));
            QCOMPARE(m_page->folderButton->geometry(), folder);
        }
        m_page->setCategory(0);
    }

    void totalsInTheStatusLine()
    {
        QFETCH(int, category);
        QFETCH(int, total);
        QFETCH(QString, status);
        QFETCH(QString, word);
        // Set before the category changes, because that change can already start a search.
        m_script.set([total](SearchScript& s) { s.total = total; });
        m_page->setCategory(category);
        // Starts a search in every row, including those that stay on category 0.
        QTest::keyClick(m_page->searchBox, Qt::Key_Return);
        // Checked before waiting, as the answer replaces this text.
        QCOMPARE(m_page->statusLabel->text(), QStringLiteral("正在加载%1…").arg(word));
        QVERIFY(settled());
        QCOMPARE(m_page->statusLabel->text(), status);
        // One page holds 24, so totals of 3, 5 or 7 leave nothing to load while 9999 does.
        QCOMPARE(m_page->hasMore, total > 24);
        if (total == 0) {
            QWidget* empty = gridWidget(m_page, QStringLiteral("modEmpty"));
            QVERIFY(empty);
            QCOMPARE(static_cast<QLabel*>(empty)->text(), QStringLiteral("没有找到匹配的%1，换个关键词试试").arg(word));
        }
    }

    void loadingViewNamesPlatformAndKind()
    {
        // The search box is untouched, so slowing the search without text keeps the loading block
        // on screen long enough to inspect.
        m_script.set([](SearchScript& s) { s.slowQueries = QStringList{QString()}; });
        m_page->setCategory(4);
        auto* block = qobject_cast<LoadingBlock*>(gridWidget(m_page, QStringLiteral("modLoading")));
        QVERIFY(block);
        QCOMPARE(block->label()->text(), QStringLiteral("正在从 Modrinth 拉取光影…"));
        QCOMPARE(m_page->statusLabel->text(), QStringLiteral("正在加载光影…"));
        // Lets the slowed search finish, so its answer does not arrive in a later test.
        QVERIFY(settled());
    }

    void curseForgeShutsTheModpackTab()
    {
        QTest::mouseClick(m_page->tabs[1], Qt::LeftButton);
        QVERIFY(settled());
        QCOMPARE(m_page->category, QStringLiteral("modpack"));
        // Index 1 is CurseForge. Modpacks are not offered there, so a page standing on that tab
        // has to move to mods before the tab is disabled.
        m_page->sourceCombo->setCurrentIndex(1);
        QCOMPARE(m_page->source, QStringLiteral("curseforge"));
        QCOMPARE(m_page->category, QStringLiteral("mod"));
        QCOMPARE(m_page->tabs[0]->kind(), int(TesselButton::SegOn));
        QVERIFY(!m_page->tabs[1]->isEnabled());
        QCOMPARE(m_page->tabs[1]->toolTip(), QStringLiteral("CurseForge 整合包暂未接入，请切回 Modrinth"));
        QVERIFY(settled());
        // Shows that the switch reached the other server and did not just change the combo box.
        QVERIFY(m_platforms.curseforge.requestCount() > 0);
        m_page->sourceCombo->setCurrentIndex(0);
        QCOMPARE(m_page->source, QStringLiteral("modrinth"));
        QVERIFY(m_page->tabs[1]->isEnabled());
        QVERIFY(m_page->tabs[1]->toolTip().isEmpty());
        QVERIFY(settled());
    }

    void sourceFromTheEnvironment_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("source");
        QTest::newRow("curseforge") << "curseforge" << "curseforge";
        // The variable is matched with its exact case, so "CurseForge" falls back to Modrinth. The
        // source in a ModFilter is more lenient about case.
        QTest::newRow("CurseForge") << "CurseForge" << "modrinth";
        QTest::newRow("modrinth") << "modrinth" << "modrinth";
    }

    void sourceFromTheEnvironment()
    {
        QFETCH(QString, value);
        QFETCH(QString, source);
        // The variable is read while the page is built. It is set just before and removed right
        // after, so that pages made later do not pick it up.
        qputenv("MARROW_MOD_SOURCE", value.toUtf8());
        ModsPage* page = m_rig.makePage();
        qunsetenv("MARROW_MOD_SOURCE");
        QCOMPARE(page->source, source);
        QCOMPARE(page->sourceCombo->currentData().toString(), source);
        // The new page starts a search of its own, which is allowed to end before the page is
        // deleted.
        QVERIFY(QTest::qWaitFor([page] { return !page->loading; }, 30000));
        delete page;
    }

    void filtersFollowTheLaunchVersion()
    {
        // The version filter is the leading "1.20.1" of the launch version's name, and the loader
        // comes from its own setting. Neither reaches the page until refresh() is called.
        RiviviziConfig::instance().lastVersion = QStringLiteral("1.20.1-fabric-0.15.11");
        RiviviziConfig::instance().lastLoader = QStringLiteral("fabric");
        m_page->refresh();
        QCOMPARE(m_page->filterSummary->text(), QStringLiteral("筛选：1.20.1 · FABRIC"));
        QCOMPARE(m_page->gameVerCombo->currentData().toString(), QStringLiteral("1.20.1"));
        QCOMPARE(m_page->loaderCombo->currentData().toString(), QStringLiteral("fabric"));
        QVERIFY(settled());
        // Version and loader both change, yet the refresh sends one search, not one per combo box.
        QCOMPARE(searchCount(), 1);
        const QString facets = queryValue(searches(m_platforms).first(), QStringLiteral("facets"));
        QVERIFY2(facets.contains(QLatin1String("versions:1.20.1")) && facets.contains(QLatin1String("categories:fabric")),
                 qPrintable(facets));

        // The same launch version again: nothing to search.
        const int id = m_page->reqId;
        m_page->refresh();
        QVERIFY(!m_page->loading);
        // An unchanged id proves that no search was started, even one that had already finished.
        QCOMPARE(m_page->reqId, id);

        // A launch version no filter offers: both fall back to "all".
        RiviviziConfig::instance().lastVersion = QStringLiteral("b1.7.3");
        // The loader is matched by exact case: "Fabric" is not the combo box's "fabric", so this
        // filter falls back as well.
        RiviviziConfig::instance().lastLoader = QStringLiteral("Fabric");
        m_page->refresh();
        QCOMPARE(m_page->filterSummary->text(), QStringLiteral("筛选：全部版本 · 全部加载器"));
        QVERIFY(settled());
    }

    // A failed search ends its status line, tells the reason in Chinese on
    // the page (not only in a toast) and offers 重试, which searches again.
    void failedSearchIsShownAndSearchedAgain_data()
    {
        QTest::addColumn<bool>("switchedOff");
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("mods, server busy") << false << 0 << QStringLiteral("模组加载失败")
                                           << QStringLiteral("服务器返回 503：127.0.0.5 暂时不可用，请稍后重试");
        QTest::newRow("modpacks, server busy") << false << 1 << QStringLiteral("整合包加载失败")
                                               << QStringLiteral("服务器返回 503：127.0.0.5 暂时不可用，请稍后重试");
        QTest::newRow("mods, service switched off") << true << 0 << QStringLiteral("模组加载失败")
                                                    << QStringLiteral("无法连接 127.0.0.1：连接被拒绝");
    }
    void failedSearchIsShownAndSearchedAgain()
    {
        QFETCH(bool, switchedOff);
        QFETCH(int, category);
        QFETCH(QString, status);
        QFETCH(QString, reason);
        m_page->setCategory(category);
        // The category's own search must be over first, so that the failing one is the search
        // started by Enter.
        QVERIFY(settled());
        if (switchedOff) {
            QJsonObject entries = m_platforms.serviceEntries();
            entries.insert(QStringLiteral("modrinthApi"), QStringLiteral("http://127.0.0.1:9"));
            TestEnv::outermost()->pointServices(entries);
        } else {
            m_script.set([](SearchScript& s) { s.status = 503; });
        }
        QTest::keyClick(m_page->searchBox, Qt::Key_Return);
        QVERIFY(settled());
        if (switchedOff)
            TestEnv::outermost()->pointServices(m_platforms.serviceEntries());
        QCOMPARE(m_page->statusLabel->text(), status);
        const ShownToast toast = lastToast(&m_window);
        QCOMPARE(toast.text, QStringLiteral("搜索失败：") + reason);
        QCOMPARE(toast.kind, int(ToastError));
        auto* failed = qobject_cast<StateNotice*>(gridWidget(m_page, QStringLiteral("modFailed")));
        QVERIFY(failed);
        // Cuts the four characters 加载失败 off the status, which leaves 模组 or 整合包 as the word for the
        // notice.
        const QString word = status.left(status.size() - 4);
        QCOMPARE(failed->text(), QStringLiteral("没拉取到%1列表：%2").arg(word, reason));
        QCOMPARE(m_page->results.size(), 24);   // kept, though not shown
        QVERIFY(cards(m_page).isEmpty());

        // The notice stays after the toast; 重试 searches again.
        m_script.set([](SearchScript& s) { s.status = 200; s.total = 3; });
        const int id = m_page->reqId;
        QTest::mouseClick(failed->button(), Qt::LeftButton);
        // The id changes within the click itself, so the retry does not go through the debounce
        // timer.
        QVERIFY(m_page->reqId != id);
        QVERIFY(settled());
        // The 3 new results take the place of the 24 kept ones and are not added to them.
        QCOMPARE(cards(m_page).size(), 3);
        QVERIFY(!gridWidget(m_page, QStringLiteral("modFailed")));
        QVERIFY(!m_page->statusLabel->text().contains(QStringLiteral("正在加载")));
    }

    // A page whose first search failed searches again on refresh, though
    // the launch version is the same.
    void refreshAfterAFailedFirstSearch()
    {
        // The script must be in place before the page is built, because building it starts the
        // first search.
        m_script.set([](SearchScript& s) { s.status = 503; });
        ModsPage* page = m_rig.makePage();
        QVERIFY(QTest::qWaitFor([page] { return !page->loading; }, 30000));
        QVERIFY(gridWidget(page, QStringLiteral("modFailed")));
        m_script.set([](SearchScript& s) { s.status = 200; s.total = 3; });
        const int id = page->reqId;
        // A refresh with the same launch version normally searches nothing. A failed first search
        // is the exception, or the page would stay on its error notice.
        page->refresh();
        QVERIFY(page->reqId != id);
        QVERIFY(QTest::qWaitFor([page] { return !page->loading; }, 30000));
        QCOMPARE(cards(page).size(), 3);
        delete page;
    }

    void filterCarriesLoaderOnlyForMods_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<bool>("loaderSent");
        QTest::addColumn<bool>("loaderShown");
        QTest::newRow("mod") << 0 << true << true;
        // For modpacks the loader box is visible although its value is not sent. Being shown and
        // being sent are two separate rules.
        QTest::newRow("modpack") << 1 << false << true;
        QTest::newRow("datapack") << 2 << false << false;
        QTest::newRow("resourcepack") << 3 << false << false;
        QTest::newRow("shader") << 4 << false << false;
    }

    void filterCarriesLoaderOnlyForMods()
    {
        QFETCH(int, category);
        QFETCH(bool, loaderSent);
        QFETCH(bool, loaderShown);
        m_page->setCategory(category);
        QVERIFY(settled());
        QCOMPARE(m_page->loaderCombo->isVisible(), loaderShown);
        // Works on the hidden box too: changing the index in code still emits its signal, so a new
        // search is made in each row.
        m_page->loaderCombo->setCurrentIndex(1);   // Fabric: searches again
        QVERIFY(settled());
        QCOMPARE(m_page->currentFilter().loader.isEmpty(), !loaderSent);
        // Takes the last search, as changing the category may have logged earlier ones without the
        // loader.
        const QString facets = queryValue(searches(m_platforms).last(), QStringLiteral("facets"));
        QCOMPARE(facets.contains(QLatin1String("categories:fabric")), loaderSent);
    }

    void installedTabKeepsTheSearch()
    {
        m_page->setCategory(4);
        QVERIFY(settled());
        const int id = m_page->reqId;
        // Written before the tab is opened, so the installed list finds one jar when it is shown.
        QVERIFY(writeFile(modsFolder() + QStringLiteral("/a.jar")));
        QTest::mouseClick(m_page->tabs[5], Qt::LeftButton);
        QCOMPARE(m_page->viewStack->currentIndex(), 1);
        // Opening the installed tab leaves the category alone, so the folder button still belongs
        // to shaders.
        QCOMPARE(m_page->folderButton->text(), QStringLiteral("打开 shaderpacks"));
        QCOMPARE(m_page->statusLabel->text(), QStringLiteral("已安装 1 个模组"));
        QCOMPARE(m_page->category, QStringLiteral("shader"));
        QTest::mouseClick(m_page->tabs[4], Qt::LeftButton);
        QCOMPARE(m_page->viewStack->currentIndex(), 0);
        // Going back reuses the results already held. As no search runs, the status line keeps the
        // text from the installed tab.
        QCOMPARE(m_page->reqId, id);
        QVERIFY(!m_page->loading);
        QCOMPARE(m_page->statusLabel->text(), QStringLiteral("已安装 1 个模组"));
        QCOMPARE(cardTitles(m_page).size(), 24);
    }

    void warningBar_data()
    {
        QTest::addColumn<QString>("lastVersion");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("count");   // -1: no bar
        QTest::newRow("lone disabled jar") << "1.20.1" << QStringList{"sodium.jar.disabled"} << 1;
        // Counts a.jar and b.jar.disabled but not notes.txt, which makes 2. A disabled jar still
        // counts as a mod.
        QTest::newRow("two jars") << "1.21" << QStringList{"a.jar", "b.jar.disabled", "notes.txt"} << 2;
        // The name shows a version with a loader, so mods would load and there is nothing to warn
        // about.
        QTest::newRow("loader version") << "1.20.1-fabric-0.15.11" << QStringList{"a.jar"} << -1;
        QTest::newRow("no mods") << "1.20.1" << QStringList{"readme.txt"} << -1;
        QTest::newRow("no launch version") << "" << QStringList{"a.jar"} << 1;
    }

    void warningBar()
    {
        QFETCH(QString, lastVersion);
        QFETCH(QStringList, files);
        QFETCH(int, count);
        // The files have to exist before refresh(), which decides about the bar.
        for (const QString& f : files)
            QVERIFY(writeFile(modsFolder() + QLatin1Char('/') + f));
        RiviviziConfig::instance().lastVersion = lastVersion;
        m_page->refresh();
        QCOMPARE(m_page->warnBar->isVisible(), count > 0);
        if (count > 0) {
            QCOMPARE(m_page->warnLabel->text(),
                     QStringLiteral("当前启动版本 %1 是原版，mods 里的 %2 个模组不会加载").arg(lastVersion).arg(count));
            QCOMPARE(m_page->warnLabel->toolTip(), QStringLiteral("点右侧安装 Fabric 后，启动版本会自动切到带加载器的版本"));
        }
        QVERIFY(settled());
    }

    void graphAndTranslateOpenBesideThePage_data()
    {
        QTest::addColumn<bool>("graph");
        QTest::newRow("graph") << true;
        QTest::newRow("translate") << false;
    }

    void graphAndTranslateOpenBesideThePage()
    {
        QFETCH(bool, graph);
        // This may be null when no window is active, and the centring check is then skipped.
        QWidget* host = QApplication::activeWindow();
        QTest::mouseClick(graph ? m_page->graphButton : m_page->translateButton, Qt::LeftButton);
        // The two dialogs have different types, so both are cast to QWidget to fit one expression.
        // The QPointer turns null once the dialog is deleted.
        QPointer<QWidget> dialog = graph ? static_cast<QWidget*>(m_page->graphDialog.data())
                                         : static_cast<QWidget*>(m_page->translateDialog.data());
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->isWindow());
        // Without a parent the dialog is a window of its own. Nothing else owns it, so
        // WA_DeleteOnClose is what frees it.
        QVERIFY(!dialog->parent());
        QVERIFY(!dialog->isModal());
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        // Centred once its rise into place has ended.
        if (host)
            QTRY_VERIFY((dialog->frameGeometry().center() - host->frameGeometry().center()).manhattanLength() <= 2);
        // The page still answers while the dialog is up.
        QTest::keyClick(m_page->searchBox, Qt::Key_Return);
        // The search finishing shows that the open dialog does not block the page's input.
        QVERIFY(settled());
        dialog->close();
        // Closing schedules the deletion through the event loop, hence the wait for the pointer to
        // clear.
        QTRY_VERIFY(dialog.isNull());
    }

    void graphNodeClickSearchesItsId()
    {
        QString error;
        QVERIFY(QDir().mkpath(modsFolder()));
        // The jar must be in the folder before the dialog opens, as its graph has to contain a
        // node with the id "sodium".
        QVERIFY2(graphjars::write(modsFolder(), {QStringLiteral("sodium=Sodium")}, &error), qPrintable(error));
        // Starts on data packs, so the move to the mods tab after the click can be seen.
        m_page->setCategory(2);
        QVERIFY(settled());
        QTest::mouseClick(m_page->graphButton, Qt::LeftButton);
        QPointer<ModGraphDialog> dialog = m_page->graphDialog;
        QVERIFY(dialog);
        dialog->resize(940, 640);
        QTest::qWait(100);
        int node = -1;
        for (int i = 0; i < dialog->nodes().size(); ++i)
            if (dialog->nodes().at(i).id == QStringLiteral("sodium"))
                node = i;
        QVERIFY(node >= 0);
        // Turns graph coordinates into canvas pixels: scale by the zoom, then shift by the pan. A
        // centre at (100, 50) with zoom 2 and pan (10, 10) is clicked at (210, 110).
        const QPoint at = (dialog->nodeRect(node).center() * dialog->zoom() + dialog->pan()).toPoint();
        QTest::mouseClick(dialog->canvas(), Qt::LeftButton, Qt::NoModifier, at);
        // The node click is meant to close the dialog, which then deletes itself.
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(m_page->category, QStringLiteral("mod"));
        QCOMPARE(m_page->searchBox->text(), QStringLiteral("sodium"));
        QVERIFY(settled());
        QStringList queries;
        for (const FixtureRequest& r : searches(m_platforms))
            queries.append(queryValue(r, QStringLiteral("query")));
        // Changing the tab and the text may cause more than one search, so it is enough that one
        // of them asks for the id.
        QVERIFY2(queries.contains(QStringLiteral("sodium")), qPrintable(queries.join(QLatin1Char('|'))));
        // Filling the box by code must not leave the timer running, or the same search would be
        // sent again later.
        QVERIFY(!m_page->debounce->isActive());
    }

    void folderButtonOpensTheKindsFolder_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folder");
        QTest::newRow("mod") << 0 << "打开 mods" << "mods";
        QTest::newRow("modpack") << 1 << "打开 modpacks" << "modpacks";
        QTest::newRow("datapack") << 2 << "打开 datapacks" << "datapacks";
        QTest::newRow("resourcepack") << 3 << "打开 resourcepacks" << "resourcepacks";
        QTest::newRow("shader") << 4 << "打开 shaderpacks" << "shaderpacks";
    }

    void folderButtonOpensTheKindsFolder()
    {
        QFETCH(int, category);
        QFETCH(QString, text);
        QFETCH(QString, folder);
        // Has to exist before the click, so that the open request is recorded for the checks
        // below.
        DesktopOpenRecorder recorder;
        m_page->setCategory(category);
        QVERIFY(settled());
        QCOMPARE(m_page->folderButton->text(), text);
        QTest::mouseClick(m_page->folderButton, Qt::LeftButton);
        const QString path = RiviviziConfig::instance().gameDir + QLatin1Char('/') + folder;
        QCOMPARE(recorder.opened, QStringList{path});
        // The folder must exist after the click, although this test does not create it.
        QVERIFY(QFileInfo(path).isDir());
    }

    // A file named "mods" where the folder belongs: nothing opens, the
    // player is told, and the page lists nothing and offers no switch.
    void modsThatIsAFile()
    {
        // Puts a plain file at the path where the folder is expected, so no folder of that name
        // can be made.
        QVERIFY(writeFile(modsFolder(), "not a folder"));
        DesktopOpenRecorder recorder;
        QTest::mouseClick(m_page->folderButton, Qt::LeftButton);
        QVERIFY(recorder.opened.isEmpty());
        const QStringList toasts = toastTexts(&m_window);
        // Only the start of the message is compared, so the rest of its wording is left open.
        QVERIFY2(!toasts.isEmpty() && toasts.last().startsWith(QStringLiteral("无法打开")), qPrintable(toasts.join('|')));
        m_page->setCategory(5);
        QCOMPARE(m_page->statusLabel->text(), QStringLiteral("已安装 0 个模组"));
        QVERIFY(!m_page->enableAllSwitch->isEnabled());
        QVERIFY(!m_page->warnBar->isVisible());
        // The player's file must survive: the page may not remove it to make room for a folder.
        QVERIFY(QFileInfo(modsFolder()).isFile());
    }

    void integrityButtonAsksTheWindow()
    {
        // The page's part ends with this signal, so no check has to run and one emission per click
        // is all that is tested.
        QSignalSpy asked(m_page, &ModsPage::integrityRequested);
        QTest::mouseClick(m_page->integrityButton, Qt::LeftButton);
        QCOMPARE(asked.count(), 1);
    }
};

VR_UI_TEST_MAIN(ModsPageTest)
#include "tst_modspage.moc"
