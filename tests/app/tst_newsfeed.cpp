/*
 * Exercises fetching and parsing of the news feeds against a local fixture server that stands in
 * for the content service. Most tests put two JSON bodies on the server, call
 * news::fetchNewsFeeds() to get one merged document, and pass that to news::parseNewsFeed() to
 * compare the resulting items. Other tests call the parser directly on raw bytes, which separates
 * its rules from those of the fetch: merging, sorting and dropping duplicates belong to the fetch,
 * while field fallbacks and the title requirement show in the parser. The server, its request log
 * and the process environment are shared by the tests, so init() resets the log and the override
 * variable before a test or data row runs.
 */
#include "app/NewsFeed.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Wraps the entries in a one-key object, the raw shape the services deliver. Passing "patchNotes"
// as the key gives the other shape the parser accepts.
QByteArray feed(const QJsonArray& entries, const char* key = "entries")
{
    return QJsonDocument(QJsonObject{{QLatin1String(key), entries}}).toJson(QJsonDocument::Compact);
}

// An empty id leaves the "id" key out altogether, so the entry has to be identified by its title.
// The title is written even when empty, which is how a test builds an entry with neither.
QJsonObject entry(const QString& id, const QString& title, const QString& date)
{
    QJsonObject o{{QStringLiteral("title"), title}, {QStringLiteral("date"), date}};
    if (!id.isEmpty())
        o.insert(QStringLiteral("id"), id);
    return o;
}

// Reduces the items to their titles in order, so one comparison checks count, order and content
// together.
QStringList titlesOf(const QVector<NewsItem>& items)
{
    QStringList out;
    for (const NewsItem& e : items)
        out << e.title;
    return out;
}

const QString kNews = QStringLiteral("/v2/news.json");
const QString kNotes = QStringLiteral("/v2/javaPatchNotes.json");

} // namespace

// The private slots run in declaration order on one instance, with initTestCase() first. The
// environment and the server therefore outlive a single test, and a test must set up the routes it
// relies on.
class NewsFeedTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    FixtureServer m_content{QStringLiteral("127.0.0.2")};

    // Each test serves both feeds; a test breaks one of them as it needs.
    void serve(const QByteArray& news, const QByteArray& notes)
    {
        // Routes from the previous test would otherwise stay in force, including ones that were
        // broken on purpose. The request log is not touched here; init() clears it.
        m_content.clearRoutes();
        m_content.route(kNews, FixtureRoute::json(news));
        m_content.route(kNotes, FixtureRoute::json(notes));
    }

private slots:
    void initTestCase()
    {
        // A fixed zone east of UTC, so that an evening instant in UTC is the
        // next day locally.
        qputenv("TZ", "Asia/Shanghai");
        // The two origins differ on purpose in what they prove: relative images must resolve
        // against the content server and relative links against the site, so a mix-up shows in the
        // compared strings.
        m_env.pointServices(QJsonObject{{QStringLiteral("launcherContent"), m_content.origin()},
                                        {QStringLiteral("minecraftSite"), QStringLiteral("http://www.site.localhost")}});
    }

    void init()
    {
        // Runs before each test and data row. The override tests set this variable and leave it
        // set, so without the reset a later fetch would read their file in place of the network.
        qunsetenv(news::kNewsFileEnv);
        m_content.clearLog();
    }

    void siteConstantsFollowTheServicesTable()
    {
        QCOMPARE(news::newsContentOrigin(), m_content.origin());
        QCOMPARE(news::newsSiteOrigin(), QStringLiteral("http://www.site.localhost"));
        QCOMPARE(news::newsSiteDomain(), QStringLiteral("site.localhost"));
        QCOMPARE(news::newsDefaultPage(), QStringLiteral("http://www.site.localhost/zh-hans/news"));
    }

    // Covers the whole merge in one pass: choice of array key, filtering, local dates,
    // newest-first order and removal of duplicates by id or, lacking one, by title.
    void bothFeedsAreMergedSortedAndDeduplicated()
    {
        QJsonObject older = entry(QStringLiteral("dup"), QStringLiteral("Older copy"), QStringLiteral("2024-05-01"));
        QJsonObject titled = entry(QString(), QStringLiteral("Keyed by title"), QStringLiteral("2024-04-01"));
        QJsonObject anonymous = entry(QString(), QString(), QStringLiteral("2024-07-01"));
        anonymous.insert(QStringLiteral("text"), QStringLiteral("dropped: no id, no title"));
        QJsonObject zoned = entry(QStringLiteral("z"), QStringLiteral("Zoned"), QStringLiteral("2024-05-20T20:30:00Z"));
        QJsonObject dayBefore = entry(QStringLiteral("d"), QStringLiteral("Day before"), QStringLiteral("2024-05-19"));
        QJsonObject newer = entry(QStringLiteral("dup"), QStringLiteral("Newer copy"), QStringLiteral("2024-06-01"));
        QJsonObject sameTitle = entry(QString(), QStringLiteral("Keyed by title"), QStringLiteral("2024-03-01"));
        // Game news uses "entries"; the patch notes an empty "entries" and a
        // filled "patchNotes"; stray non-objects are skipped.
        const QByteArray news = feed({older, titled, anonymous, 42, QStringLiteral("junk"), dayBefore});
        // toJson() without arguments writes indented text, so the check for a missing newline
        // below shows that the result was serialised anew and not copied through.
        const QByteArray notes = QJsonDocument(QJsonObject{{QStringLiteral("entries"), QJsonArray()},
                                                           {QStringLiteral("patchNotes"), QJsonArray{newer, zoned, sameTitle}}})
                                     .toJson();
        serve(news, notes);

        const QByteArray doc = news::fetchNewsFeeds();
        QVERIFY(!doc.isEmpty());
        QVERIFY2(!doc.contains('\n'), "compact JSON");
        const QVector<NewsItem> items = news::parseNewsFeed(doc);
        // Seven objects go in and four come out. The anonymous one has no key, the "dup" of
        // 2024-05-01 loses to that of 2024-06-01, and the titled copy of 2024-03-01 loses to that
        // of 2024-04-01. The older "dup" arrives in the first feed, so sorting has to come before
        // the duplicates are dropped.
        QCOMPARE(titlesOf(items), (QStringList{QStringLiteral("Newer copy"), QStringLiteral("Zoned"),
                                              QStringLiteral("Day before"), QStringLiteral("Keyed by title")}));
        QCOMPARE(items.at(3).date, QStringLiteral("2024-04-01"));   // the title's first copy in date order
        QCOMPARE(items.at(1).date, QStringLiteral("2024-05-21"));   // 20:30 UTC is the next morning here
        // One request per feed: a feed that succeeds is not fetched again. The count is valid
        // because init() emptied the log.
        QCOMPARE(m_content.requestCount(), 2);
        QCOMPARE(m_content.requests().at(0).path, kNews);
    }

    // Follows alternative field names through fetch and parse together, so a field the fetch fails
    // to carry over would show up here even if the parser could read it.
    void normalisedFieldsCarryLinksImagesAndTags()
    {
        QJsonObject a = entry(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("2024-05-03"));
        a.insert(QStringLiteral("body"), QStringLiteral("from body"));
        a.insert(QStringLiteral("type"), QStringLiteral("News"));
        a.insert(QStringLiteral("newsPage"), QStringLiteral("/en-us/article/a"));
        a.insert(QStringLiteral("image"), QJsonObject{{QStringLiteral("url"), QStringLiteral("/img/a.jpg")}});
        QJsonObject b = entry(QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("2024-05-02"));
        b.insert(QStringLiteral("shortText"), QStringLiteral("from short"));
        b.insert(QStringLiteral("readMoreLink"), QStringLiteral("https://elsewhere.localhost/b"));
        b.insert(QStringLiteral("image"), QStringLiteral("https://pics.localhost/b.png"));
        b.insert(QStringLiteral("newsPageImage"), QJsonObject{{QStringLiteral("url"), QStringLiteral("/wide/b.png")}});
        QJsonObject c = entry(QStringLiteral("c"), QStringLiteral("C"), QStringLiteral("2024-05-01"));
        c.insert(QStringLiteral("newsPage"), QStringLiteral(".evil.localhost/c"));   // never runs into the host
        // The empty second body contributes no entries, so the three items keep the descending
        // dates of a, b and c.
        serve(feed({a, b, c}), QByteArray());

        const QVector<NewsItem> items = news::parseNewsFeed(news::fetchNewsFeeds());
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(0).text, QStringLiteral("from body"));
        QCOMPARE(items.at(0).tag, QStringLiteral("News"));
        QCOMPARE(items.at(0).link, QStringLiteral("http://www.site.localhost/en-us/article/a"));
        QCOMPARE(items.at(0).image, m_content.origin() + QStringLiteral("/img/a.jpg"));
        QCOMPARE(items.at(1).text, QStringLiteral("from short"));
        QCOMPARE(items.at(1).link, QStringLiteral("https://elsewhere.localhost/b"));
        QCOMPARE(items.at(1).image, m_content.origin() + QStringLiteral("/wide/b.png"));   // the wide picture first
        // Joining the strings directly would extend the site's host name with ".evil.localhost"
        // and point to another host. The inserted slash keeps the value within the path.
        QCOMPARE(items.at(2).link, QStringLiteral("http://www.site.localhost/.evil.localhost/c"));
        QCOMPARE(items.at(2).image, QString());
        for (const NewsItem& e : items) {
            // Freshly parsed items must carry no translation and no record of an attempt at one.
            QVERIFY(e.translatedTitle.isEmpty() && e.translatedText.isEmpty() && e.translatedSummary.isEmpty());
            QVERIFY(!e.titleTried && !e.textTried && !e.summaryTried);
            QCOMPARE(int(e.titleAttempts) + int(e.summaryAttempts), 0);
        }
    }

    // One feed broken in each way the service can fail; the other still shows.
    void oneFeedFailingStillShowsTheOther_data()
    {
        QTest::addColumn<bool>("breakNews");
        QTest::addColumn<QString>("fault");
        // Two feeds times six faults make 12 rows; the stalled row below brings the total to 13.
        for (bool news : {true, false}) {
            const char* which = news ? "news" : "notes";
            for (const char* fault : {"404", "drop", "html", "empty", "invalid json", "oversized"})
                QTest::addRow("%s %s", which, fault) << news << QString::fromLatin1(fault);
        }
        QTest::newRow("notes stalled") << false << QStringLiteral("stall");
    }
    void oneFeedFailingStillShowsTheOther()
    {
        QFETCH(bool, breakNews);
        QFETCH(QString, fault);
        const QByteArray good = feed({entry(QStringLiteral("g"), QStringLiteral("Good"), QStringLiteral("2024-01-01"))});
        // Dated after the good entry, so if anything of the broken feed got through, it would sort
        // first and change the title list.
        const QByteArray bad = feed({entry(QStringLiteral("b"), QStringLiteral("Bad"), QStringLiteral("2025-01-01"))});
        // Several faults reuse this valid body, so what rejects them is the transfer or the size,
        // not the content. The dropped reply announces 100 bytes more than the body and stops
        // halfway; the oversized one adds kMaxFeedBytes spaces, which leave the JSON valid but put
        // it over the limit by the body's own length.
        FixtureRoute broken = FixtureRoute::json(bad);
        if (fault == QLatin1String("404"))
            broken = FixtureRoute::status(404, "not found");
        else if (fault == QLatin1String("drop"))
            broken = FixtureRoute::json(bad).announceLength(bad.size() + 100).dropAfter(bad.size() / 2);
        else if (fault == QLatin1String("html"))
            broken = FixtureRoute::bytes("<html><body>Service unavailable</body></html>", "text/html");
        else if (fault == QLatin1String("empty"))
            broken = FixtureRoute::bytes(QByteArray(), "application/json");
        else if (fault == QLatin1String("invalid json"))
            broken = FixtureRoute::json("{\"entries\":[{\"title\":\"Bad\"");
        else if (fault == QLatin1String("oversized"))
            broken = FixtureRoute::json(bad + QByteArray(news::kMaxFeedBytes, ' '));
        else if (fault == QLatin1String("stall"))
            broken = FixtureRoute::json(bad).stall(0, -1);   // two 8 s attempts
        m_content.clearRoutes();
        m_content.route(breakNews ? kNews : kNotes, broken);
        m_content.route(breakNews ? kNotes : kNews, FixtureRoute::json(good));

        const QVector<NewsItem> items = news::parseNewsFeed(news::fetchNewsFeeds());
        QCOMPARE(titlesOf(items), QStringList{QStringLiteral("Good")});
    }

    void bothFeedsFailingGivesNothing()
    {
        m_content.clearRoutes();
        // An error status is retried just as a missing route is, which gives two requests for each
        // of the two feeds.
        m_content.route(kNews, FixtureRoute::status(503, "busy"));
        // No route for the patch notes: 404.
        QVERIFY(news::fetchNewsFeeds().isEmpty());
        QCOMPARE(m_content.requestCount(), 4);   // two attempts per feed
    }

    // Both replies arrive intact and parse as JSON, yet hold no usable object. The result is an
    // empty byte array, the same as when both feeds fail, not a document with an empty list.
    void feedsWithoutEntriesGiveNothing()
    {
        serve(feed({}), "{\"patchNotes\":[17,\"x\"]}");
        QVERIFY(news::fetchNewsFeeds().isEmpty());
    }

    // The override file bypasses the merge. Its bytes come back unchanged, so the repeated id and
    // the ascending dates survive; merged from the network, the same entries would read "Later",
    // "First".
    void overrideFileKeepsOrderAndDuplicates()
    {
        const QByteArray raw = feed({entry(QStringLiteral("1"), QStringLiteral("First"), QStringLiteral("2020-01-01")),
                                     entry(QStringLiteral("1"), QStringLiteral("First"), QStringLiteral("2020-01-01")),
                                     entry(QStringLiteral("2"), QStringLiteral("Later"), QStringLiteral("2030-01-01"))},
                                    "patchNotes");
        const QString path = m_env.tempDir() + QStringLiteral("/news.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(raw);
        // Closing flushes the buffered bytes to disk before the fetch opens the path.
        file.close();
        qputenv(news::kNewsFileEnv, path.toUtf8());
        // A working network feed is in place, so a fetch that ignored the file would return
        // "Network" and also raise the request count.
        serve(feed({entry(QStringLiteral("n"), QStringLiteral("Network"), QStringLiteral("2024-01-01"))}), QByteArray());

        const QByteArray doc = news::fetchNewsFeeds();
        QCOMPARE(doc, raw);
        QCOMPARE(m_content.requestCount(), 0);
        QCOMPARE(titlesOf(news::parseNewsFeed(doc)),
                 (QStringList{QStringLiteral("First"), QStringLiteral("First"), QStringLiteral("Later")}));
    }

    void unusableOverrideFileFallsBackToTheNetwork_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << false;
        QTest::newRow("over 16 MiB") << true;
    }
    void unusableOverrideFileFallsBackToTheNetwork()
    {
        QFETCH(bool, exists);
        const QString path = m_env.tempDir() + QStringLiteral("/big-news.json");
        // Makes the "missing" row true even if an earlier run stopped at a failed check before its
        // own clean-up at the end.
        QFile::remove(path);
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(feed({entry(QStringLiteral("f"), QStringLiteral("File"), QStringLiteral("2020-01-01"))}));
            // Trailing spaces keep the JSON valid, so the "File" entry would be shown if the size
            // limit did not reject it. The file object closes at the end of this block, before the
            // fetch.
            file.write(QByteArray(news::kMaxFeedBytes, ' '));
        }
        qputenv(news::kNewsFileEnv, path.toUtf8());
        serve(feed({entry(QStringLiteral("n"), QStringLiteral("Network"), QStringLiteral("2024-01-01"))}), QByteArray());
        QCOMPARE(titlesOf(news::parseNewsFeed(news::fetchNewsFeeds())), QStringList{QStringLiteral("Network")});
        QFile::remove(path);
    }

    // The parser on its own, over both raw shapes and odd values.
    void parserReadsEveryField_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // Builds a feed with a single entry. The title "T" is there because untitled entries are
        // dropped, which would leave no item to inspect.
        auto one = [](const QJsonObject& extra) {
            QJsonObject o{{QStringLiteral("title"), QStringLiteral("T")}};
            for (auto it = extra.begin(); it != extra.end(); ++it)
                o.insert(it.key(), it.value());
            return feed({o});
        };
        QTest::newRow("iso date") << one({{"date", "2024-05-20T20:30:00.000Z"}}) << "date" << "2024-05-21";
        // 23:30 at two hours behind UTC is 01:30 UTC on the 21st, and 09:30 that day in the test's
        // zone.
        QTest::newRow("offset date") << one({{"date", "2024-05-20T23:30:00-02:00"}}) << "date" << "2024-05-21";
        QTest::newRow("plain date") << one({{"date", "2024-05-20"}}) << "date" << "2024-05-20";
        // Text that is not an ISO date passes through as it is, whereas a value that is not a
        // string at all reads as empty.
        QTest::newRow("month name stays") << one({{"date", "May 20"}}) << "date" << "May 20";
        QTest::newRow("number date reads empty") << one({{"date", 20240520}}) << "date" << "";
        QTest::newRow("number id reads empty") << one({{"id", 7}}) << "id" << "";
        QTest::newRow("text before body") << one({{"text", "t"}, {"body", "b"}}) << "text" << "t";
        // An empty string counts as absent, so the search moves on from "text" to "body".
        QTest::newRow("empty text, body") << one({{"text", ""}, {"body", "b"}}) << "text" << "b";
        QTest::newRow("short text last") << one({{"shortText", "s"}}) << "text" << "s";
        QTest::newRow("array text reads empty") << one({{"text", QJsonArray{"x"}}}) << "text" << "";
        QTest::newRow("tag") << one({{"tag", "Patch"}, {"category", "c"}}) << "tag" << "Patch";
        QTest::newRow("category") << one({{"category", "Insider"}}) << "tag" << "Insider";
        QTest::newRow("readMoreLink first") << one({{"readMoreLink", "https://a.localhost/x"}, {"link", "https://b.localhost/"}})
                                            << "link" << "https://a.localhost/x";
        QTest::newRow("normalised link") << one({{"link", "https://b.localhost/y"}}) << "link" << "https://b.localhost/y";
        QTest::newRow("news page") << one({{"newsPage", "/en-us/article/p"}}) << "link"
                                   << "http://www.site.localhost/en-us/article/p";
        // A missing link, or one that is not a string, yields the default news page, so the item
        // still has somewhere to lead. A missing image has no such substitute and stays empty.
        QTest::newRow("no link") << one({}) << "link" << "http://www.site.localhost/zh-hans/news";
        QTest::newRow("object link reads empty") << one({{"link", QJsonObject{}}}) << "link"
                                                 << "http://www.site.localhost/zh-hans/news";
        QTest::newRow("image string") << one({{"image", "https://p.localhost/i.png"}}) << "image" << "https://p.localhost/i.png";
        QTest::newRow("image object") << one({{"image", QJsonObject{{"url", "https://p.localhost/o.png"}}}}) << "image"
                                      << "https://p.localhost/o.png";
        // ORIGIN is a placeholder that the test body replaces with the fixture server's origin.
        // The row also shows that the play page picture wins over "image".
        QTest::newRow("play page image") << one({{"playPageImage", QJsonObject{{"url", "/play.png"}}}, {"image", "x"}})
                                         << "image" << "ORIGIN/play.png";
        QTest::newRow("image number") << one({{"image", 3}}) << "image" << "";
        // Typographic quotes, the apostrophe, the en dash and the no-break space become their
        // ASCII counterparts. The outer spaces are kept: the title is not trimmed.
        QTest::newRow("curly title") << feed({QJsonObject{{"title", QString::fromUtf8(" \u201CIt\u2019s\u201D \u2013 new\u00A0")}}})
                                     << "title" << " \"It's\" - new ";
        QTest::newRow("raw patch notes") << QByteArray("{\"entries\":[],\"patchNotes\":[{\"title\":\"P\",\"body\":\"pb\"}]}")
                                         << "text" << "pb";
    }
    void parserReadsEveryField()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        expected.replace(QLatin1String("ORIGIN"), m_content.origin());
        const QVector<NewsItem> items = news::parseNewsFeed(json);
        // Must come before first(), which requires a non-empty vector; a failed comparison returns
        // from the test here.
        QCOMPARE(items.size(), 1);
        const NewsItem& e = items.first();
        // Maps the field names used in the rows to values. A name not listed here reads as an
        // empty string, so a new row for another field needs an entry in this table.
        const QHash<QString, QString> fields{{"id", e.id},   {"title", e.title}, {"text", e.text}, {"date", e.date},
                                             {"tag", e.tag}, {"link", e.link},   {"image", e.image}};
        QCOMPARE(fields.value(field), expected);
    }

    void parserDropsUntitledAndSurvivesJunk_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("count");
        QTest::newRow("not json") << QByteArray("<html>") << 0;
        // The root must be an object; a bare array of entries yields nothing.
        QTest::newRow("top-level array") << QByteArray("[{\"title\":\"x\"}]") << 0;
        QTest::newRow("entries not an array") << QByteArray("{\"entries\":{\"title\":\"x\"}}") << 0;
        // Of the five elements only the last counts: the others are an object without a title, a
        // number, a null and an object with an empty title.
        QTest::newRow("untitled and non-objects") << QByteArray("{\"entries\":[{\"text\":\"t\"},3,null,{\"title\":\"\"},{\"title\":\"ok\"}]}") << 1;
        QTest::newRow("number title") << QByteArray("{\"entries\":[{\"title\":5}]}") << 0;
        // Removing duplicates is left to the fetch, which is why the override file can show
        // repeated entries.
        QTest::newRow("duplicate ids kept") << QByteArray("{\"entries\":[{\"id\":\"1\",\"title\":\"a\"},{\"id\":\"1\",\"title\":\"a\"}]}") << 2;
        QTest::newRow("empty") << QByteArray() << 0;
    }
    void parserDropsUntitledAndSurvivesJunk()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, count);
        QCOMPARE(news::parseNewsFeed(json).size(), count);
    }

    void fetchSurvivesWrongTypes()
    {
        // Titles and ids of other types, an object as date: nothing crashes,
        // an entry keyed by neither is dropped.
        serve(QByteArray("{\"entries\":[{\"id\":1,\"title\":2,\"date\":{}},{\"id\":[],\"title\":\"Kept\",\"date\":null},"
                         "{\"title\":\"Also\",\"image\":{\"url\":5},\"newsPageImage\":\"str\"}]}"),
              QByteArray("{\"entries\":\"nope\",\"patchNotes\":7}"));
        const QVector<NewsItem> items = news::parseNewsFeed(news::fetchNewsFeeds());
        // The first entry has a numeric id and title, so neither serves as a key. The second has
        // an unusable id but is kept by its title, and the third has a title alone. The second
        // feed adds nothing, as neither of its keys holds an array.
        QCOMPARE(items.size(), 2);
        // Neither survivor has a usable date, so the check is for presence and not for order.
        QVERIFY(titlesOf(items).contains(QStringLiteral("Kept")));
        QVERIFY(titlesOf(items).contains(QStringLiteral("Also")));
        for (const NewsItem& e : items)
            QVERIFY(e.image.isEmpty());
    }
};

// The class is defined in a source file, so the moc output has to be included after it; without
// that the meta-object code behind Q_OBJECT would not be linked.
VR_TEST_MAIN(NewsFeedTest)
#include "tst_newsfeed.moc"
