/*
 * Drives the HomeNews panel as a reader would, with clicks on widgets found by object name, and
 * checks what it shows, downloads, translates and opens. A case sets routes on m_content for the
 * feeds and pictures, then creates a panel, which fetches by itself, and polls until the result
 * shows. Translation requests go to the engines' server, so the two request counts stay apart, and
 * opened links end in UrlCatcher. Routes, logs, caught links and two settings outlive a panel, so
 * init() resets them, and cleanup() waits for pool workers.
 */
#include "app/HomeNews.h"
#include "app/NewsFeed.h"
#include "app/NewsImageCache.h"
#include "foundation/PrivateCacheDir.h"
#include "foundation/RiviviziConfig.h"
#include "net/TranslationTransport.h"
#include "tests/support/FreeEngineStandIns.h"
#include "tests/ui/UiTestMain.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDate>
#include <QDir>
#include <QThreadPool>
#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include <memory>

using Engines = FreeEngineStandIns;

// Takes the addresses the panel hands to the desktop, in place of a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // initTestCase() registers this by the name "open", so it has to stay a slot taking one QUrl,
    // or QDesktopServices can't invoke it.
    void open(const QUrl& url) { opened << url; }
};

namespace {

// The yellow stripe covers the left sixth, for example 106 of 640 columns. The result is encoded
// as PNG so that a route can serve it.
QByteArray png(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    for (int y = 0; y < h; ++y)   // a stripe, so crops show
        for (int x = 0; x < w / 6; ++x)
            image.setPixel(x, y, qRgb(250, 200, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds entry i of a feed. Ids and titles carry the stem, so feeds with different stems share no
// entry, which aReloadDropsTheRunningBatch() relies on. Entry 0 is dated 2024-06-30 and entry 99
// is dated 2024-03-23. The tag is "news" for 0, 3, 6 and so on, else empty.
QJsonObject item(int i, const QString& stem = QStringLiteral("Plain headline"))
{
    return QJsonObject{{QStringLiteral("id"), QStringLiteral("%1-%2").arg(stem).arg(i)},
                       {QStringLiteral("title"), QStringLiteral("%1 %2").arg(stem).arg(i)},
                       {QStringLiteral("text"), QStringLiteral("Plain body of entry %1. The update brings new blocks, "
                                                               "mobs and a reworked trading screen for villagers.")
                                                    .arg(i)},
                       // Newest first, one day apart, so the merged order is the feed's.
                       {QStringLiteral("date"), QDate(2024, 6, 30).addDays(-i).toString(Qt::ISODate)
                                                    + QStringLiteral("T09:00:00Z")},
                       {QStringLiteral("tag"), i % 3 == 0 ? QStringLiteral("news") : QString()}};
}

QByteArray feedOf(int count, const QString& stem = QStringLiteral("Plain headline"))
{
    QJsonArray entries;
    for (int i = 0; i < count; ++i)
        entries.append(item(i, stem));
    return QJsonDocument(QJsonObject{{QStringLiteral("entries"), entries}}).toJson(QJsonDocument::Compact);
}

// isHidden() looks at the card itself, so a card still counts when only a parent, such as a page
// of the stack, is hidden.
QList<QFrame*> cards(QWidget* panel)
{
    QList<QFrame*> out;
    for (QFrame* f : panel->findChildren<QFrame*>(QStringLiteral("newsCard")))
        if (!f->isHidden())
            out << f;
    return out;
}

// Returns the first widget of that name not hidden itself, or nullptr. Cases use the null both
// ways, to wait for a widget and to prove that it went away.
template <typename T>
T* shown(QWidget* panel, const QString& name)
{
    for (T* w : panel->findChildren<T*>(name))
        if (!w->isHidden())
            return w;
    return nullptr;
}

// Accepts null because polling callers pass cards(...).value(i), which yields nullptr while the
// list is too short. The empty title then fails the comparison and the QTRY macro tries again.
QString cardTitle(QFrame* card)
{
    if (!card)
        return QString();
    QLabel* label = card->findChild<QLabel*>(QStringLiteral("newsTitle"));
    return label ? label->text() : QString();
}

} // namespace

class HomeNewsTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    FixtureServer m_content{QStringLiteral("127.0.0.2")};
    // Empty until initTestCase() builds it, after the translation transport is installed.
    // pointAll() dereferences it and so can't run earlier.
    std::unique_ptr<Engines> m_engines;
    UrlCatcher m_urls;

    void pointAll()
    {
        m_env.pointServices(QJsonObject{{QStringLiteral("launcherContent"), m_content.origin()},
                                        {QStringLiteral("minecraftSite"), QStringLiteral("http://www.site.localhost")},
                                        {QStringLiteral("googleTranslate"), m_engines->server.origin()},
                                        {QStringLiteral("bingAuth"), m_engines->server.origin()},
                                        {QStringLiteral("bingTranslate"), m_engines->server.origin()},
                                        {QStringLiteral("myMemory"), m_engines->server.origin()},
                                        {QStringLiteral("youdao"), m_engines->server.origin()}});
    }

    // One fetch asks for both feeds. The notes default to an empty list, so card counts come from
    // the news alone. A second call while a panel lives changes what its next reload gets.
    void serve(const QByteArray& news, const QByteArray& notes = "{\"entries\":[]}")
    {
        m_content.route(QStringLiteral("/v2/news.json"), FixtureRoute::json(news));
        m_content.route(QStringLiteral("/v2/javaPatchNotes.json"), FixtureRoute::json(notes));
    }

    std::unique_ptr<HomeNews> panel()
    {
        auto p = std::make_unique<HomeNews>();
        p->resize(560, 720);
        p->show();
        return p;
    }

    // Waits until no engine request has arrived for 1.5 s and no batch runs.
    bool settle(QWidget* p)
    {
        auto* toggle = p->findChild<QPushButton*>(QStringLiteral("newsTranslate"));
        QElapsedTimer quiet;
        // The clock restarts whenever the request count moved or the toggle is disabled, as it is
        // while a batch runs, so a short gap between batches doesn't count as the end. The loop
        // gives up with false after 1200 rounds of 100 ms, about two minutes.
        quiet.start();
        int seen = m_engines->server.requestCount();
        for (int i = 0; i < 1200; ++i) {
            QTest::qWait(100);
            const int now = m_engines->server.requestCount();
            if (now != seen || !toggle->isEnabled()) {
                seen = now;
                quiet.restart();
            } else if (quiet.elapsed() >= 1500) {
                return true;
            }
        }
        return false;
    }

    static void clickCentre(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2)); }

    static QString shotFolder()
    {
        const QString folder = QStringLiteral(VR_BUILD_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        return folder;
    }
    // Saves a picture to look at; nothing compares it. The 150 ms let pending layout and painting
    // finish, and the theme in the name keeps light and dark runs from overwriting each other.
    static void shoot(QWidget* w, const QString& name)
    {
        QTest::qWait(150);
        w->grab().save(shotFolder() + QStringLiteral("/news-%1-%2.png").arg(name, themeDark ? "dark" : "light"));
    }

private slots:
    void initTestCase()
    {
        net::installTranslationTransport();
        m_engines = std::make_unique<Engines>(m_env);
        pointAll();
        // The panel is expected to refuse javascript and file links. Their schemes are caught too,
        // so one that got through would appear in opened instead of reaching the desktop.
        for (const char* scheme : {"http", "https", "javascript", "file"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_urls, "open");
        // The picture in detailOpensAndGainsItsPictureLater() is delayed by 1500, which has to
        // stay below this limit for it to arrive.
        NewsImageCache::instance().setTransferTimeout(2000);
    }

    void init()
    {
        m_engines->freshStart();
        m_content.clearRoutes();
        m_content.clearLog();
        m_urls.opened.clear();
        // The config is one shared instance and some cases leave this on. Without the reset the
        // next panel would start translating at once and add engine requests.
        RiviviziConfig::instance().newsTranslate = false;
        RiviviziConfig::instance().freeEngine = 0;
    }

    // Translation workers of a test that ended still run on the pool; the
    // next test's request counts start after them.
    void cleanup() { QThreadPool::globalInstance()->waitForDone(60000); }
    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(60000); }

    void cardsComeInPagesAndAReloadStartsOver()
    {
        // None of these entries has an image, so the content server sees feed requests only and
        // the count at the end can be exact.
        serve(feedOf(100));
        auto p = panel();
        QTRY_COMPARE_WITH_TIMEOUT(cards(p.get()).size(), 40, 20000);
        QCOMPARE(shown<QLabel>(p.get(), QStringLiteral("newsStatus"))->text(), QStringLiteral("来自 site.localhost · 100 条"));
        QPushButton* more = shown<QPushButton>(p.get(), QStringLiteral("newsMore"));
        QVERIFY(more);
        // 100 entries less the first page of 40 leave 60, and one click then brings all of them,
        // not another 40.
        QCOMPARE(more->text(), QStringLiteral("显示更多（还有 60 条）"));
        QCOMPARE(cardTitle(cards(p.get()).value(0)), QStringLiteral("Plain headline 0"));

        auto* scroller = p->findChild<QScrollArea*>();
        // The range stays 0 until the cards are laid out, so it is polled before scrolling down.
        QTRY_VERIFY(scroller->verticalScrollBar()->maximum() > 0);
        scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
        shoot(p.get(), QStringLiteral("more"));
        QTest::mouseClick(more, Qt::LeftButton);
        QTRY_COMPARE(cards(p.get()).size(), 100);
        // The list was rebuilt where the reader was.
        QTRY_VERIFY(scroller->verticalScrollBar()->value() > 0);
        QVERIFY(!shown<QPushButton>(p.get(), QStringLiteral("newsMore")));

        QPushButton* reload = p->findChild<QPushButton*>(QStringLiteral("newsReload"));
        QTest::mouseClick(reload, Qt::LeftButton);
        QVERIFY(!reload->isEnabled());   // a second click during the fetch does nothing
        QTRY_VERIFY_WITH_TIMEOUT(reload->isEnabled(), 20000);
        QTRY_COMPARE(cards(p.get()).size(), 40);
        // Two fetches, one at the start and one by the button, ask for two feeds each: 2 x 2 = 4.
        QCOMPARE(m_content.requestCount(), 4);
    }

    void cardsShowTagChipsAndPlaceholders()
    {
        // Three kinds of entry: a tag with a picture that loads, no tag with a picture that has no
        // route, and no picture at all.
        QJsonObject tagged = item(0);
        tagged.insert(QStringLiteral("image"), QStringLiteral("/img/thumb.png"));
        QJsonObject plain = item(1);
        plain.insert(QStringLiteral("image"), QStringLiteral("/img/missing.png"));
        QJsonObject bare = item(2);
        serve(QJsonDocument(QJsonObject{{QStringLiteral("entries"), QJsonArray{tagged, plain, bare}}}).toJson());
        m_content.route(QStringLiteral("/img/thumb.png"), FixtureRoute::bytes(png(640, 360, QColor("#3A7BD5")), "image/png"));
        auto p = panel();
        QTRY_COMPARE_WITH_TIMEOUT(cards(p.get()).size(), 3, 20000);
        const QList<QFrame*> list = cards(p.get());
        QCOMPARE(list.at(0)->findChild<QLabel*>(QStringLiteral("newsTag"))->text(), QStringLiteral("NEWS"));
        QVERIFY(!list.at(1)->findChild<QLabel*>(QStringLiteral("newsTag")));
        QLabel* thumb = list.at(0)->findChild<QLabel*>(QStringLiteral("newsThumb"));
        QTRY_VERIFY_WITH_TIMEOUT(!thumb->pixmap(Qt::ReturnByValue).isNull(), 20000);
        // Scaled to fit, the 640 by 360 source would come out about 104 by 58. The exact size
        // shows that the picture fills the whole slot.
        QCOMPARE(thumb->pixmap(Qt::ReturnByValue).size(), QSize(104, 66));
        QLabel* failed = list.at(1)->findChild<QLabel*>(QStringLiteral("newsThumb"));
        QVERIFY(failed->pixmap(Qt::ReturnByValue).isNull());   // empty, no placeholder
        QLabel* none = list.at(2)->findChild<QLabel*>(QStringLiteral("newsThumb"));
        QVERIFY(!none->pixmap(Qt::ReturnByValue).isNull());        // the gradient placeholder
        shoot(p.get(), QStringLiteral("cards"));
    }

    void noticesOfferARetry_data()
    {
        // The rows separate two reasons for an empty list: an answer that is no feed names the
        // host that can't be reached, while a valid feed whose one entry has no title reads as no
        // news.
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("message");
        QTest::newRow("both feeds down") << false << QStringLiteral("无法连接 site.localhost");
        QTest::newRow("no titled entry") << true << QStringLiteral("暂无新闻");
    }
    void noticesOfferARetry()
    {
        QFETCH(bool, reachable);
        QFETCH(QString, message);
        // In the failing row the news route returns HTML, which doesn't parse as JSON, and the
        // patch notes have no route because init() cleared it, so neither feed gives entries.
        if (reachable)
            serve("{\"entries\":[{\"id\":\"x\",\"text\":\"untitled\"}]}");
        else
            m_content.route(QStringLiteral("/v2/news.json"), FixtureRoute::bytes("<html>down</html>", "text/html"));
        auto p = panel();
        QTRY_VERIFY_WITH_TIMEOUT(shown<QLabel>(p.get(), QStringLiteral("newsNotice")), 30000);
        QCOMPARE(shown<QLabel>(p.get(), QStringLiteral("newsNotice"))->text(), message);
        QVERIFY(p->findChild<QLabel*>(QStringLiteral("newsStatus"))->isHidden());
        bool hint = false;
        for (QLabel* l : p->findChildren<QLabel*>())
            hint = hint || (!l->isHidden() && l->text() == QStringLiteral("检查网络或代理后重试"));
        QVERIFY(hint);
        if (!reachable)
            shoot(p.get(), QStringLiteral("notice"));

        serve(feedOf(3));
        QTest::mouseClick(shown<QPushButton>(p.get(), QStringLiteral("newsRetry")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(cards(p.get()).size(), 3, 20000);
        QVERIFY(!shown<QLabel>(p.get(), QStringLiteral("newsNotice")));
        QVERIFY(!p->findChild<QLabel*>(QStringLiteral("newsStatus"))->isHidden());
    }

    void detailOpensAndGainsItsPictureLater()
    {
        QJsonObject first = item(0);
        first.insert(QStringLiteral("image"), QStringLiteral("/img/hero.png"));
        // The blank lines in the middle hold spaces and a tab and must shrink to one empty line.
        // The angle brackets and the ampersand must come out as typed and not be read as markup.
        first.insert(QStringLiteral("text"), QStringLiteral("Line one.\n  \n\t\n\nLine <two> & more."));
        serve(QJsonDocument(QJsonObject{{QStringLiteral("entries"), QJsonArray{first, item(1)}}}).toJson());
        m_content.route(QStringLiteral("/img/hero.png"),
                        FixtureRoute::bytes(png(1600, 900, QColor("#2E8B57")), "image/png").delayHeaders(1500));
        auto p = panel();
        QTRY_COMPARE_WITH_TIMEOUT(cards(p.get()).size(), 2, 20000);
        auto* stack = p->findChild<QStackedWidget*>(QStringLiteral("newsStack"));
        auto* view = p->findChild<QTextBrowser*>(QStringLiteral("newsDetail"));
        // Wait for the thumbnail download to be under way, then open.
        clickCentre(cards(p.get()).first());
        QCOMPARE(stack->currentIndex(), 1);
        // The server holds the picture back, so the page has to open without it and take it in
        // later, with no second click.
        QVERIFY(!view->toHtml().contains(QStringLiteral("velmar-news-")));
        const QString text = view->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("Line one.\n\nLine <two> & more.")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("在 site.localhost 上查看原文")));

        QTRY_VERIFY_WITH_TIMEOUT(view->toHtml().contains(QStringLiteral("velmar-news-0-")), 20000);
        const QString folder = util::privateCacheDir(QStringLiteral("news"));
        const QStringList files = QDir(folder).entryList({QStringLiteral("velmar-news-0-*.jpg")});
        QCOMPARE(files.size(), 1);
        // The 1600 pixel wide source is stored reduced to 760. The panel is only 560 wide, so the
        // view has to scale it down further, which the scroll bar check covers.
        QCOMPARE(QImage(folder + QLatin1Char('/') + files.first()).width(), 760);
        // A relative file name in the page resolves against this URL. Without the trailing slash
        // it would resolve against the parent folder.
        QCOMPARE(view->document()->baseUrl(), QUrl::fromLocalFile(folder + QLatin1Char('/')));
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);   // the picture fits the view
        shoot(p.get(), QStringLiteral("detail"));

        QTest::mouseClick(p->findChild<QPushButton*>(QStringLiteral("newsBack")), Qt::LeftButton);
        QCOMPARE(stack->currentIndex(), 0);
    }

    void articleOpensOnlyWebLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("opened");
        // A link the panel won't open is replaced by the site's news page, so the button still
        // leads somewhere.
        const QString page = QStringLiteral("http://www.site.localhost/zh-hans/news");
        QTest::newRow("https") << "https://news.localhost/article/1" << "https://news.localhost/article/1";
        QTest::newRow("http") << "http://news.localhost/a?b=c" << "http://news.localhost/a?b=c";
        QTest::newRow("javascript") << "javascript:alert(1)" << page;
        QTest::newRow("file") << "file:///etc/passwd" << page;
        // Put raw into an href attribute, the quote would end it and the rest would turn into bold
        // text on the page, which the check for "injected" looks for.
        QTest::newRow("double quote breaks out") << "https://news.localhost/x\"><b>injected</b><a href=\"y" << page;
        // The bracket of the IPv6 host isn't closed, so QUrl rejects the link as a whole; the next
        // row has a web scheme but no host.
        QTest::newRow("unparsable") << "https://[::1" << page;
        QTest::newRow("no host") << "https:///path" << page;
    }
    void articleOpensOnlyWebLinks()
    {
        QFETCH(QString, link);
        QFETCH(QString, opened);
        QJsonObject e = item(0);
        e.insert(QStringLiteral("readMoreLink"), link);
        serve(QJsonDocument(QJsonObject{{QStringLiteral("entries"), QJsonArray{e}}}).toJson());
        auto p = panel();
        QTRY_COMPARE_WITH_TIMEOUT(cards(p.get()).size(), 1, 20000);
        clickCentre(cards(p.get()).first());
        auto* view = p->findChild<QTextBrowser*>(QStringLiteral("newsDetail"));
        QVERIFY(!view->toPlainText().contains(QStringLiteral("injected")));
        // The one link of the page is the entry's link, whole.
        QStringList anchors;
        // One link can span several text fragments, so duplicates are dropped before the targets
        // are compared with the single expected one.
        for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor())
                    anchors << it.fragment().charFormat().anchorHref();
        anchors.removeDuplicates();
        QCOMPARE(anchors, QStringList{link});

        QTest::mouseClick(p->findChild<QPushButton*>(QStringLiteral("newsArticle")), Qt::LeftButton);
        QCOMPARE(m_urls.opened.size(), 1);
        QCOMPARE(m_urls.opened.first().toString(), opened);
        // The page's own link follows the same rule and the view stays put.
        emit view->anchorClicked(QUrl(anchors.first()));
        // In the unparsable row the QUrl handed over is invalid, and the news page still opens.
        QCOMPARE(m_urls.opened.size(), 2);
        QCOMPARE(m_urls.opened.last().toString(), opened);
        QCOMPARE(p->findChild<QStackedWidget*>(QStringLiteral("newsStack"))->currentIndex(), 1);
    }

    void anInactivePanelNeverFetches()
    {
        serve(feedOf(2));
        auto p = std::make_unique<HomeNews>();
        // Set before the event loop runs, so that the panel's 700 ms timer can't fetch first. The
        // wait below is more than twice as long.
        p->setActive(false);
        QTest::qWait(1500);
        QVERIFY(p->isHidden());
        QCOMPARE(m_content.requestCount(), 0);
        p->setActive(true);
        QVERIFY(!p->isHidden());
        QVERIFY(m_content.waitForRequests(1, 20000));
        QTRY_COMPARE_WITH_TIMEOUT(cards(p.get()).size(), 2, 20000);
        QTest::qWait(900);   // the 700 ms timer finds a fetch done, not a second one due
        // One fetch makes two requests, news and patch notes; a second fetch would make it four.
        QCOMPARE(m_content.requestCount(), 2);
    }

    void aPanelGoneMidTaskIsSafe()
    {
        // A fetch, then a batch and a single translation, each still running
        // when the panel is destroyed.
        m_content.route(QStringLiteral("/v2/news.json"), FixtureRoute::json(feedOf(5)).delayHeaders(400));
        auto p = panel();
        p->refresh();
        QVERIFY(m_content.waitForRequests(1, 20000));
        p.reset();
        // Lets the worker finish with the panel gone, so that a callback into the deleted object
        // would happen inside this case.
        QThreadPool::globalInstance()->waitForDone(30000);

        // All four engines are delayed, so translations are still open at the reset whichever
        // engine is asked.
        for (int e : {Engines::Google, Engines::Bing, Engines::MyMemory, Engines::Youdao})
            m_engines->server.route(Engines::path(e), Engines::answering(e).delayHeaders(400));
        serve(feedOf(5));
        p = panel();
        QTRY_COMPARE_WITH_TIMEOUT(cards(p.get()).size(), 5, 20000);
        // Opening the card starts a single translation and the toggle adds a batch. The wait for a
        // request proves that work is under way before the panel goes.
        clickCentre(cards(p.get()).at(2));
        QTest::mouseClick(p->findChild<QPushButton*>(QStringLiteral("newsTranslate")), Qt::LeftButton);
        QVERIFY(m_engines->server.waitForRequests(1, 20000));
        p.reset();
        QThreadPool::globalInstance()->waitForDone(60000);
        QTest::qWait(200);   // queued results find no panel
    }

    void translationFillsTitlesThenSummaries()
    {
        serve(feedOf(40));
        auto p = panel();
        QTRY_COMPARE_WITH_TIMEOUT(cards(p.get()).size(), 40, 20000);
        auto* toggle = p->findChild<QPushButton*>(QStringLiteral("newsTranslate"));
        auto* state = p->findChild<QLabel*>(QStringLiteral("newsTranslateStatus"));
        m_engines->server.route(Engines::path(Engines::Youdao), Engines::answering(Engines::Youdao).delayHeaders(150));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(RiviviziConfig::instance().newsTranslate);
        QCOMPARE(state->text(), QStringLiteral("翻译中…"));
        QVERIFY(!toggle->isEnabled());
        shoot(p.get(), QStringLiteral("translating"));
        // Card 39 is the last one, so its title and its summary both starting with the engines'
        // mark show that the batches got through the list.
        QTRY_VERIFY_WITH_TIMEOUT(toggle->isEnabled() && cardTitle(cards(p.get()).value(39)).startsWith(QStringLiteral("译"))
                                     && cards(p.get()).value(39)->findChild<QLabel*>(QStringLiteral("newsSummary"))->text().startsWith(QStringLiteral("译")),
                                 60000);
        QTest::qWait(300);
        QCOMPARE(state->text(), QString());
        QCOMPARE(cardTitle(cards(p.get()).value(0)), QStringLiteral("译Plain headline 0"));

        // Off shows the feed's own texts again, without a request.
        const int requests = m_engines->server.requestCount();
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_COMPARE(cardTitle(cards(p.get()).value(0)), QStringLiteral("Plain headline 0"));
        QCOMPARE(m_engines->server.requestCount(), requests);
        QVERIFY(!RiviviziConfig::instance().newsTranslate);
    }

    void everyEngineDownEndsInThePlainState()
    {
        m_engines->failAll();
        serve(feedOf(40));
        // Set before the panel is built, so that it starts with the toggle checked and translates
        // without a click.
        RiviviziConfig::instance().newsTranslate = true;
        auto p = panel();
        auto* toggle = p->findChild<QPushButton*>(QStringLiteral("newsTranslate"));
        auto* state = p->findChild<QLabel*>(QStringLiteral("newsTranslateStatus"));
        QVERIFY(toggle->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(cards(p.get()).size(), 40, 20000);
        QVERIFY(m_engines->server.waitForRequests(1, 20000));
        QVERIFY(settle(p.get()));   // the batches gave up and stopped
        QCOMPARE(state->text(), QStringLiteral("翻译暂不可用 · 显示原文，点刷新重试"));
        QCOMPARE(state->toolTip(), QStringLiteral("已自动尝试全部免费引擎，稍后刷新即可重新探测"));
        QCOMPARE(cardTitle(cards(p.get()).value(0)), QStringLiteral("Plain headline 0"));
    }

    void aReloadDropsTheRunningBatch()
    {
        // Slow answers keep the first batch open past the reload, so its results come when the
        // list already holds other entries.
        for (int e : {Engines::Google, Engines::Bing, Engines::MyMemory, Engines::Youdao})
            m_engines->server.route(Engines::path(e), Engines::answering(e).delayHeaders(800));
        serve(feedOf(40));
        RiviviziConfig::instance().newsTranslate = true;
        auto p = panel();
        auto* state = p->findChild<QLabel*>(QStringLiteral("newsTranslateStatus"));
        QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("翻译中…"), 20000);
        serve(feedOf(40, QStringLiteral("Second headline")));
        QTest::mouseClick(p->findChild<QPushButton*>(QStringLiteral("newsReload")), Qt::LeftButton);
        // The new entry may already be translated when it is first seen, so the mark is removed
        // for this check. The next one waits for the translation, and the loop then makes sure
        // that no card took a title from the old batch.
        QTRY_COMPARE_WITH_TIMEOUT(cardTitle(cards(p.get()).value(0)).remove(QStringLiteral("译")),
                                  QStringLiteral("Second headline 0"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(cardTitle(cards(p.get()).value(0)), QStringLiteral("译Second headline 0"), 60000);
        for (QFrame* card : cards(p.get()))
            QVERIFY2(!cardTitle(card).contains(QStringLiteral("Plain")), qPrintable(cardTitle(card)));
    }

    void openingADetailTranslatesItEvenWithTheToggleOff()
    {
        serve(feedOf(3));
        auto p = panel();
        QTRY_COMPARE_WITH_TIMEOUT(cards(p.get()).size(), 3, 20000);
        clickCentre(cards(p.get()).at(1));
        QTRY_COMPARE_WITH_TIMEOUT(m_engines->server.requestCount(), 2, 20000);   // title and text
        auto* view = p->findChild<QTextBrowser*>(QStringLiteral("newsDetail"));
        // The translation is fetched but must not show while the toggle is off. The 300 ms give a
        // finished result time to reach the view.
        QTest::qWait(300);
        QVERIFY(!view->toPlainText().contains(QStringLiteral("译")));   // the toggle is off
        QTest::mouseClick(p->findChild<QPushButton*>(QStringLiteral("newsBack")), Qt::LeftButton);

        // On: the detail's translation shows at once; the rest goes in batches.
        QTest::mouseClick(p->findChild<QPushButton*>(QStringLiteral("newsTranslate")), Qt::LeftButton);
        QCOMPARE(cardTitle(cards(p.get()).at(1)).isEmpty(), false);
        clickCentre(cards(p.get()).at(1));
        QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().contains(QStringLiteral("译Plain headline 1")), 20000);
        QVERIFY(view->toPlainText().contains(QStringLiteral("原文")));
        QTRY_VERIFY_WITH_TIMEOUT(p->findChild<QPushButton*>(QStringLiteral("newsTranslate"))->isEnabled(), 30000);
        shoot(p.get(), QStringLiteral("detail-translated"));
        QTest::mouseClick(p->findChild<QPushButton*>(QStringLiteral("newsBack")), Qt::LeftButton);
        shoot(p.get(), QStringLiteral("cards-translated"));
    }
};

// UrlCatcher and HomeNewsTest declare Q_OBJECT in a .cpp, so their moc code has to be included
// here, after both classes.
VR_UI_TEST_MAIN(HomeNewsTest)
#include "tst_homenews.moc"
