#pragma once

#include "foundation/RiviviziConfig.h"
#include "mods/ModsPage.h"
#include "tests/support/ModPlatformStandIn.h"
#include "tests/support/TestEnv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QThread>
#include <QUrlQuery>
#include <QWidget>

#include <functional>
#include <memory>

// What the mods page tests share: a scripted search answer on the Modrinth
// stand-in, a host window, and files in the game folder.
namespace modspagekit {

// The query value of a logged request, decoded.
inline QString queryValue(const FixtureRequest& r, const QString& key)
{
    return QUrlQuery(r.query).queryItemValue(key, QUrl::FullyDecoded);
}

// One hit in Modrinth's search shape; empty fields are left out.
inline QJsonObject hitJson(const QString& id, const QString& title, const QString& summary = QString(),
                           const QString& author = QString(), const QStringList& categories = {},
                           const QString& iconUrl = QString(), qint64 downloads = 1234)
{
    QJsonObject o{{QStringLiteral("project_id"), id}, {QStringLiteral("slug"), id}, {QStringLiteral("downloads"), downloads}};
    if (!title.isEmpty())
        o.insert(QStringLiteral("title"), title);
    if (!summary.isEmpty())
        o.insert(QStringLiteral("description"), summary);
    if (!author.isEmpty())
        o.insert(QStringLiteral("author"), author);
    if (!iconUrl.isEmpty())
        o.insert(QStringLiteral("icon_url"), iconUrl);
    o.insert(QStringLiteral("display_categories"), QJsonArray::fromStringList(categories));
    return o;
}

// The Modrinth search route, answered from a script the test changes at
// any time: `total` matches, of which the page at offset/limit is made of
// generated hits "<prefix> <n>" unless `hits` is given; `status` other
// than 200 fails the request; a request whose query is in `slowQueries`
// or whose offset is `slowOffset` waits `delayMs` first.
class SearchScript {
public:
    // Puts the route on the stand-in (again after its reset) with the
    // script back at its defaults.
    void install(ModPlatformStandIn& platforms)
    {
        {
            QMutexLocker lock(&m_lock);
            total = 60;
            status = 200;
            prefix = QStringLiteral("Mod");
            hits = QJsonArray();
            slowQueries.clear();
            slowOffset = -1;
            slowOnce = 0;
            delayMs = 1500;
            slowPrefix = QStringLiteral("Stale");
            m_slowGiven = 0;
        }
        platforms.modrinth.route(QStringLiteral("/v2/search"), FixtureRoute::handler([this](const FixtureRequest& r) {
            return answer(r);
        }));
    }

    void set(const std::function<void(SearchScript&)>& change)
    {
        QMutexLocker lock(&m_lock);
        change(*this);
    }

    int total = 60;
    int status = 200;
    QString prefix = QStringLiteral("Mod");
    QJsonArray hits;            // when not empty: the answer's hits, whatever the offset
    QStringList slowQueries;
    int slowOffset = -1;
    int slowOnce = 0;           // when > 0: only this many slow answers, the first ones
    int delayMs = 1500;
    QString slowPrefix = QStringLiteral("Stale");   // the titles of slow answers

private:
    FixtureResponse answer(const FixtureRequest& r)
    {
        int wait = 0;
        QJsonArray out;
        int tot = 0;
        {
            QMutexLocker lock(&m_lock);
            if (status != 200)
                return FixtureResponse::json("{\"error\":\"busy\"}", status);
            const int offset = queryValue(r, QStringLiteral("offset")).toInt();
            const int limit = queryValue(r, QStringLiteral("limit")).toInt();
            const bool slow = slowQueries.contains(queryValue(r, QStringLiteral("query"))) || offset == slowOffset;
            if (slow && (slowOnce == 0 || m_slowGiven < slowOnce)) {
                ++m_slowGiven;
                wait = delayMs;
            }
            tot = total;
            if (!hits.isEmpty()) {
                out = hits;
            } else {
                const QString word = wait > 0 ? slowPrefix : prefix;
                for (int i = offset; i < qMin(total, offset + limit) && i < offset + 24; ++i)
                    out.append(hitJson(QStringLiteral("p%1").arg(i), QStringLiteral("%1 %2").arg(word).arg(i),
                                       QStringLiteral("Summary of %1").arg(i), QStringLiteral("author%1").arg(i)));
            }
        }
        if (wait > 0)
            QThread::msleep(wait);
        return FixtureResponse::json(
            QJsonDocument(QJsonObject{{QStringLiteral("hits"), out}, {QStringLiteral("total_hits"), tot}}).toJson());
    }

    QMutex m_lock;
    int m_slowGiven = 0;
};

// The search requests logged by the Modrinth stand-in.
inline QList<FixtureRequest> searches(const ModPlatformStandIn& platforms)
{
    QList<FixtureRequest> out;
    for (const FixtureRequest& r : platforms.modrinth.requests()) {
        if (r.path == QLatin1String("/v2/search"))
            out.append(r);
    }
    return out;
}

inline bool writeFile(const QString& path, const QByteArray& bytes = QByteArray(100, 'j'))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QString modsFolder()
{
    return RiviviziConfig::instance().gameDir + QStringLiteral("/mods");
}

// The cards now in the results grid (cleared ones have left it), in grid
// order.
inline QList<QWidget*> cards(ModsPage* page)
{
    QList<QWidget*> out;
    QGridLayout* grid = page->resultsGrid;
    for (int i = 0; i < grid->count(); ++i) {
        QWidget* w = grid->itemAt(i)->widget();
        if (w && w->objectName() == QLatin1String("card"))
            out.append(w);
    }
    return out;
}

inline QStringList cardTitles(ModsPage* page)
{
    QStringList out;
    for (QWidget* card : cards(page)) {
        if (auto* title = card->findChild<QAbstractButton*>(QStringLiteral("modTitleLink")))
            out.append(title->text());
    }
    return out;
}

// The one live widget of that object name in the grid, or null.
inline QWidget* gridWidget(ModsPage* page, const QString& name)
{
    QGridLayout* grid = page->resultsGrid;
    for (int i = 0; i < grid->count(); ++i) {
        QWidget* w = grid->itemAt(i)->widget();
        if (w && w->objectName() == name)
            return w;
    }
    return nullptr;
}

// The rig of a page test: the platform stand-ins with the scripted
// search, a host window, and a fresh game folder and page per case.
struct PageRig {
    ModPlatformStandIn platforms;
    SearchScript script;
    QWidget window;
    ModsPage* page = nullptr;
    int round = 0;

    // Once per test process: every service fenced but the platforms.
    bool start()
    {
        TestEnv::outermost()->fenceServices();
        TestEnv::outermost()->pointServices(platforms.serviceEntries());
        window.resize(1100, 720);
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowExposed(&window);
    }

    // Per case: the stand-ins back at their catalogue, a new game folder
    // with this launch version, and a page on it whose first search ended.
    bool startCase(const QString& lastVersion, const QString& lastLoader)
    {
        platforms.reset();
        script.install(platforms);
        RiviviziConfig& config = RiviviziConfig::instance();
        config.gameDir = TestEnv::outermost()->root() + QStringLiteral("/game-%1").arg(++round);
        QDir().mkpath(config.gameDir);
        config.lastVersion = lastVersion;
        config.lastLoader = lastLoader;
        page = makePage();
        return settled(page);
    }

    void endCase()
    {
        delete page;
        page = nullptr;
        QTest::qWait(1);
    }

    ModsPage* makePage()
    {
        auto* p = new ModsPage(&window);
        p->setGeometry(0, 0, 1100, 720);
        p->show();
        return p;
    }

    static bool settled(ModsPage* p) { return QTest::qWaitFor([p] { return !p->loading; }, 30000); }
};

} // namespace modspagekit
