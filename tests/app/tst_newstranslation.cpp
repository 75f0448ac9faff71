#include "app/NewsTranslation.h"
#include "net/TranslationTransport.h"
#include "tests/support/FreeEngineStandIns.h"
#include "tests/support/TestMain.h"

#include <memory>

using Engines = FreeEngineStandIns;

namespace {

// The number in every title and body keeps the sources distinct, so a translation can be traced to
// its entry.
QVector<NewsItem> entries(int count)
{
    QVector<NewsItem> out;
    for (int i = 0; i < count; ++i) {
        NewsItem e;
        e.id = QString::number(i);
        e.title = QStringLiteral("Plain headline %1").arg(i);
        e.text = QStringLiteral("Plain body of entry %1, with enough words to be a summary.").arg(i);
        out << e;
    }
    return out;
}

// Runs batches as the panel chains them until none is left; returns
// "T20", "S14", ... in order.
QStringList runAllBatches(QVector<NewsItem>& items, int shown)
{
    QStringList log;
    // A planner that never returns an empty plan ends as a "never ends" entry in the log instead
    // of hanging the test. The longest run expected here takes ten batches.
    for (int guard = 0; guard < 50; ++guard) {
        // The empty last argument means that no entry has a single translation running.
        const news::BatchPlan plan = news::planBatch(items, shown, {});
        if (plan.indexes.isEmpty())
            return log;
        log << QStringLiteral("%1%2").arg(plan.mode == news::BatchMode::Titles ? 'T' : 'S').arg(plan.indexes.size());
        const QVector<NewsItem> done = news::translateBatch(items, 0, plan.indexes, plan.mode);
        // Without this merge the list would not change, and the next round would plan the same
        // batch again.
        news::mergeBatch(items, done, plan.indexes, plan.mode);
    }
    log << QStringLiteral("never ends");
    return log;
}

} // namespace

class NewsTranslationTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    // Held by pointer so that it can be built in initTestCase(), after the transport is installed.
    // Declared after m_env, it is also destroyed before the environment it was built with.
    std::unique_ptr<Engines> m_engines;

private slots:
    void initTestCase()
    {
        net::installTranslationTransport();
        m_engines = std::make_unique<Engines>(m_env);
    }

    void init() { m_engines->freshStart(); }

    void titlesComeFirstThenTheShownSummaries()
    {
        QVector<NewsItem> items = entries(40);
        // Titles go in batches of up to 20 and summaries in batches of up to 14, so 40 entries
        // give 20 + 20 and then 14 + 14 + 12.
        QCOMPARE(runAllBatches(items, 40), (QStringList{"T20", "T20", "S14", "S14", "S12"}));
        for (const NewsItem& e : items) {
            QCOMPARE(e.translatedTitle, QStringLiteral("译") + e.title);
            QCOMPARE(e.translatedSummary, QStringLiteral("译") + news::shortened(e.text, 140));
            // A summary is made from the shortened text and counts separately from the full text,
            // so textTried stays false.
            QVERIFY(e.titleTried && e.summaryTried && !e.textTried);
            QCOMPARE(int(e.titleAttempts), 1);
            QCOMPARE(int(e.summaryAttempts), 1);
        }
        QCOMPARE(news::translationState(items).text, QString());
    }

    void onlyShownEntriesStartTitleBatches()
    {
        QVector<NewsItem> items = entries(100);
        for (int i = 0; i < 40; ++i)
            items[i].translatedTitle = QStringLiteral("中文标题 %1").arg(i);
        // The 60 entries beyond the shown 40 have no title yet, but they neither start a title
        // batch nor get a summary.
        QCOMPARE(runAllBatches(items, 40), (QStringList{"S14", "S14", "S12"}));
        for (int i = 40; i < 100; ++i)
            QVERIFY(items.at(i).translatedTitle.isEmpty() && !items.at(i).titleTried);
        // 40 of 100 translated titles is below the 80 % at which the status text disappears.
        const news::TranslationState state = news::translationState(items);
        QCOMPARE(state.text, QStringLiteral("部分条目未译出 · 点刷新重试"));
        QCOMPARE(state.tooltip, QStringLiteral("已译出 40 / 100 条"));
    }

    void titleBatchesReachBeyondTheShownEntries()
    {
        // One shown entry needs its title: the batch takes the first 20 of
        // the whole list that do.
        QVector<NewsItem> items = entries(60);
        for (int i = 1; i < 40; ++i)
            items[i].translatedTitle = QStringLiteral("已译");
        const news::BatchPlan plan = news::planBatch(items, 40, {});
        QVERIFY(plan.mode == news::BatchMode::Titles);
        // Entry 0 plus entries 40 to 58 make 1 + 19 = 20, so entry 59 is left for a later batch.
        QVector<int> expected{0};
        for (int i = 40; i < 59; ++i)
            expected << i;
        QCOMPARE(plan.indexes, expected);
    }

    void everyEngineDownEndsAfterTwoAttemptsPerField()
    {
        // An entry that failed once is first in line again, so each batch
        // repeats the one before it once.
        m_engines->failAll();
        QVector<NewsItem> items = entries(40);
        // The five batches of a working run each appear twice: entries 0 to 19 fail, are planned
        // again, fail for good, and only then does the planner move on to 20 to 39.
        QCOMPARE(runAllBatches(items, 40),
                 (QStringList{"T20", "T20", "T20", "T20", "S14", "S14", "S14", "S14", "S12", "S12"}));
        for (const NewsItem& e : items) {
            QVERIFY(e.translatedTitle.isEmpty() && e.translatedSummary.isEmpty());
            QCOMPARE(int(e.titleAttempts), 2);
            QCOMPARE(int(e.summaryAttempts), 2);
        }
        const news::TranslationState state = news::translationState(items);
        QCOMPARE(state.text, QStringLiteral("翻译暂不可用 · 显示原文，点刷新重试"));
        QCOMPARE(state.tooltip, QStringLiteral("已自动尝试全部免费引擎，稍后刷新即可重新探测"));
    }

    // With every engine down only glossary terms translate. Twelve plain
    // titles failing in a row end the batch before the glossary titles
    // behind them are reached; fewer plain titles leave them in reach.
    void aBatchGivesUpAfterTwelveFailuresInARow_data()
    {
        QTest::addColumn<int>("plain");
        QTest::addColumn<bool>("glossaryReached");
        // With three workers two more entries can be under way when the twelfth failure is
        // counted; 14 plain titles cover those as well.
        QTest::newRow("14 plain first") << 14 << false;
        QTest::newRow("10 plain first") << 10 << true;
    }
    void aBatchGivesUpAfterTwelveFailuresInARow()
    {
        QFETCH(int, plain);
        QFETCH(bool, glossaryReached);
        m_engines->failAll();
        QVector<NewsItem> items = entries(20);
        for (int i = 0; i < items.size(); ++i) {
            items[i].title = i < plain ? QStringLiteral("Plain words %1").arg(i) : QStringLiteral("Redstone %1").arg(i);
            items[i].titleAttempts = 1;   // a second try: three workers
        }
        const news::BatchPlan plan = news::planBatch(items, 40, {});
        QCOMPARE(plan.indexes.size(), 20);
        const QVector<NewsItem> done = news::translateBatch(items, 0, plan.indexes, plan.mode);
        int translated = 0;
        for (int i = 0; i < done.size(); ++i) {
            // All 20 entries are charged an attempt, even those behind the point where the batch
            // gave up. An entry that was never counted would be planned again and again.
            QCOMPARE(int(done.at(i).titleAttempts), 2);
            if (i < plain)
                QVERIFY(done.at(i).translatedTitle.isEmpty());
            translated += !done.at(i).translatedTitle.isEmpty();
        }
        // With 10 plain titles the run of failures stops short of twelve, so the 10 glossary
        // titles behind them are all translated.
        if (glossaryReached)
            QCOMPARE(translated, 20 - plain);
        else
            QCOMPARE(translated, 0);
    }

    void summariesSendShortenedSources()
    {
        QVector<NewsItem> items = entries(1);
        // With its title already translated, the only entry is ready for a summary batch.
        items[0].translatedTitle = QStringLiteral("标题");
        // Long enough to be cut however blanks are treated: even with each run reduced to one
        // space, 60 * 5 + 3 = 303 characters remain.
        items[0].text = QStringLiteral("word   ").repeated(60) + QStringLiteral("\n\nend");
        const news::BatchPlan plan = news::planBatch(items, 40, {});
        QVERIFY(plan.mode == news::BatchMode::Summaries);
        news::translateBatch(items, 0, plan.indexes, plan.mode);
        // One entry costs one request, so the first logged request is the one that carries the
        // summary source.
        QCOMPARE(m_engines->server.requestCount(), 1);
        const QString sent = Engines::sourceText(m_engines->server.requests().first());
        QCOMPARE(sent, news::shortened(items[0].text, 140));
        // 140 characters of text and the ellipsis.
        QCOMPARE(sent.size(), 141);
        QVERIFY(sent.endsWith(QStringLiteral("…")));
    }

    void summariesSkipEntriesWithASingleTranslationRunning()
    {
        QVector<NewsItem> items = entries(5);
        for (NewsItem& e : items)
            e.translatedTitle = QStringLiteral("题");
        items[2].text = QStringLiteral("   ");
        // Entries 1 and 3 are being translated singly and entry 2 has only blanks as text, which
        // leaves 0 and 4.
        const news::BatchPlan plan = news::planBatch(items, 40, {1, 3});
        QCOMPARE(plan.indexes, (QVector<int>{0, 4}));
    }

    void aBatchKeepsWhatASingleTranslationFinishedMeanwhile()
    {
        QVector<NewsItem> items = entries(4);
        const news::BatchPlan plan = news::planBatch(items, 40, {});
        // done is made from the list as it stands now, so its entry 2 knows nothing of the changes
        // made to items below.
        const QVector<NewsItem> done = news::translateBatch(items, 0, plan.indexes, plan.mode);
        // Meanwhile the detail of entry 2 was opened and translated alone.
        items[2].translatedTitle = QStringLiteral("单条标题");
        items[2].translatedText = QStringLiteral("单条正文");
        items[2].titleTried = items[2].textTried = true;
        // For entry 2 the batch holds a title too, but the one already in the list wins. The
        // attempt is still counted, while entry 0 takes the batch's title as usual.
        news::mergeBatch(items, done, plan.indexes, plan.mode);
        QCOMPARE(items[2].translatedTitle, QStringLiteral("单条标题"));
        QCOMPARE(items[2].translatedText, QStringLiteral("单条正文"));
        QVERIFY(items[2].textTried);
        QCOMPARE(int(items[2].titleAttempts), 1);
        QCOMPARE(items[0].translatedTitle, QStringLiteral("译Plain headline 0"));

        // A summary batch touches no title, even an empty one.
        const news::BatchPlan summaries = news::planBatch(items, 40, {});
        QVERIFY(summaries.mode == news::BatchMode::Summaries);
        QVector<NewsItem> stale = items;
        // The batch result now carries an empty title for entry 1. A merge that copied whole
        // entries would wipe the good title in items.
        stale[1].translatedTitle.clear();
        news::mergeBatch(items, news::translateBatch(stale, 0, summaries.indexes, summaries.mode), summaries.indexes,
                         summaries.mode);
        QCOMPARE(items[1].translatedTitle, QStringLiteral("译Plain headline 1"));
        QVERIFY(!items[1].translatedSummary.isEmpty());
    }

    void singleEntryTranslatesWhatIsWanted_data()
    {
        QTest::addColumn<bool>("title");
        QTest::addColumn<bool>("text");
        QTest::addColumn<bool>("enginesUp");
        QTest::newRow("both") << true << true << true;
        QTest::newRow("title only") << true << false << true;
        QTest::newRow("text only") << false << true << true;
        QTest::newRow("engines down") << true << true << false;
    }
    void singleEntryTranslatesWhatIsWanted()
    {
        QFETCH(bool, title);
        QFETCH(bool, text);
        QFETCH(bool, enginesUp);
        if (!enginesUp)
            m_engines->failAll();
        const NewsItem e = entries(1).first();
        const NewsItem out = news::translateItem(e, 0, title, text);
        // The condition reads as (title && enginesUp): a field stays empty if it was not wanted or
        // no engine answered.
        QCOMPARE(out.translatedTitle, title && enginesUp ? QStringLiteral("译") + e.title : QString());
        QCOMPARE(out.translatedText, text && enginesUp ? QStringLiteral("译") + e.text : QString());
        QCOMPARE(out.title, e.title);
    }

    void stateTextFollowsTheShareTranslated_data()
    {
        QTest::addColumn<int>("chinese");
        QTest::addColumn<int>("latin");
        QTest::addColumn<int>("plain");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tooltip");
        // The first three numbers add up to 10 in each row, so they read as tenths of the list.
        QTest::newRow("all") << 10 << 0 << 0 << QString() << QString();
        QTest::newRow("exactly 80 %") << 8 << 0 << 2 << QString() << QString();
        // The title translated to Latin text does not count as done, which gives 7 of 10 and not
        // 8.
        QTest::newRow("below 80 %") << 7 << 1 << 2 << QStringLiteral("部分条目未译出 · 点刷新重试") << QStringLiteral("已译出 7 / 10 条");
        // Titles were changed but none holds Chinese, which is told apart from no translation at
        // all.
        QTest::newRow("glossary only") << 0 << 3 << 7 << QStringLiteral("网络受限 · 仅术语替换，点刷新重试")
                                       << QStringLiteral("在线引擎均未响应，当前仅做本地术语替换");
        QTest::newRow("nothing") << 0 << 0 << 10 << QStringLiteral("翻译暂不可用 · 显示原文，点刷新重试")
                                 << QStringLiteral("已自动尝试全部免费引擎，稍后刷新即可重新探测");
    }
    void stateTextFollowsTheShareTranslated()
    {
        QFETCH(int, chinese);
        QFETCH(int, latin);
        QFETCH(int, plain);
        QFETCH(QString, text);
        QFETCH(QString, tooltip);
        QVector<NewsItem> items = entries(chinese + latin + plain);
        for (int i = 0; i < chinese; ++i)
            items[i].translatedTitle = QStringLiteral("新闻");
        for (int i = chinese; i < chinese + latin; ++i)
            items[i].translatedTitle = QStringLiteral("Latin only");
        NewsItem untitled;
        untitled.title = QStringLiteral("   ");   // not counted
        // If the blank title were counted, the row with 8 of 10 would become 8 of 11, about 73 %,
        // and show the partial text.
        items << untitled;
        const news::TranslationState state = news::translationState(items);
        QCOMPARE(state.text, text);
        QCOMPARE(state.tooltip, tooltip);
    }
};

VR_TEST_MAIN(NewsTranslationTest)
#include "tst_newstranslation.moc"
