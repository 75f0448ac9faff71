/*
 * Imitates several translation web services on a single loopback server for tests. Construction
 * hands the server's origin to the test environment and installs routes that succeed; a test then
 * swaps individual routes to make an engine fail or run out of quota, and reads the request log to
 * see what was asked. All engines share one origin, so the path alone tells them apart, both when
 * routing and when reading the log. Handlers build their answers from the request alone, on server
 * threads.
 */
#pragma once

#include "foundation/FreeTranslate.h"
#include "foundation/TranslateCache.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

// The four free translation services played by one loopback server, each
// answering in its own wire format. A served engine "translates" a text q
// into "译" + q, so a test can see which chunk went where.
class FreeEngineStandIns {
public:
    // Unscoped, so the values convert to the int parameters below. Any other number is treated as
    // Youdao by path() and answering().
    enum Engine { Google = 1, Bing = 2, MyMemory = 3, Youdao = 4 };

    // The complete plain-text answer at authPath(); a test can compare it with what a client sends
    // afterwards.
    static constexpr const char* kToken = "eyJhbGciOiJIUzI1NiJ9.stand-in.token";

    explicit FreeEngineStandIns(TestEnv& env)
        : server(QStringLiteral("127.0.0.2"))
    {
        // The server member is already constructed here, so origin() can supply the address for
        // the table. env is used during this call and not kept.
        point(env);
        serveAll();
    }

    // Points the five translation entries of the services table here.
    void point(TestEnv& env)
    {
        env.pointServices(QJsonObject{{QStringLiteral("googleTranslate"), server.origin()},
                                      {QStringLiteral("bingAuth"), server.origin()},
                                      {QStringLiteral("bingTranslate"), server.origin()},
                                      {QStringLiteral("myMemory"), server.origin()},
                                      {QStringLiteral("youdao"), server.origin()}});
    }

    static QString path(int engine)
    {
        switch (engine) {
        case Google:
            return QStringLiteral("/translate_a/single");
        case Bing:
            return QStringLiteral("/translate");
        case MyMemory:
            return QStringLiteral("/get");
        default:
            return QStringLiteral("/trans");
        }
    }
    // Starts with Bing's "/translate", yet the two do not collide because route() matches whole
    // paths.
    static QString authPath() { return QStringLiteral("/translate/auth"); }

    // A query value decoded the way web servers do ("+" is a blank).
    static QString queryValue(const QString& query, const QString& name)
    {
        for (const QString& pair : query.split(QLatin1Char('&'))) {
            const int eq = pair.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            // Plus signs must be replaced before percent-decoding, or an encoded plus would turn
            // into a blank too: "a+b%2Bc" has to become "a b+c".
            QByteArray key = pair.left(eq).toLatin1().replace('+', ' ');
            if (QUrl::fromPercentEncoding(key) != name)
                continue;
            return QUrl::fromPercentEncoding(pair.mid(eq + 1).toLatin1().replace('+', ' '));
        }
        // An absent name and an empty value look the same to the caller; with repeated names the
        // first one wins.
        return QString();
    }

    // The text an engine request carried.
    static QString sourceText(const FixtureRequest& r)
    {
        // Bing's text travels in the JSON body, the others' in the query. Only the first array
        // element is read, and a body of another shape yields an empty string.
        if (r.path == path(Bing))
            return QJsonDocument::fromJson(r.body).array().first().toObject().value(QStringLiteral("Text")).toString();
        return queryValue(r.query, QStringLiteral("q"));
    }

    // QJsonDocument holds an array or an object at its root, so the value is unpacked first. A
    // plain string or number would come out as "{}".
    static QByteArray compact(const QJsonValue& v)
    {
        return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    }

    static FixtureRoute answering(int engine)
    {
        // engine is captured by value because the handler outlives this call. It touches no shared
        // mutable state, so several server threads can run it at once without a lock.
        return FixtureRoute::handler([engine](const FixtureRequest& r) {
            const QString out = QStringLiteral("译") + sourceText(r);
            switch (engine) {
            case Google:
                // Translation and source text sit side by side in the nested part; the language is
                // the third top-level element.
                return FixtureResponse::json(compact(QJsonArray{
                    QJsonArray{QJsonArray{out, sourceText(r), QJsonValue(), QJsonValue(), 10}}, QJsonValue(),
                    QStringLiteral("en")}));
            case Bing:
                // "to" echoes the request's own query value: text "Hi" with "to=de" is answered
                // with "译Hi" and "de".
                return FixtureResponse::json(compact(QJsonArray{QJsonObject{
                    {QStringLiteral("detectedLanguage"),
                     QJsonObject{{QStringLiteral("language"), QStringLiteral("en")}, {QStringLiteral("score"), 1.0}}},
                    {QStringLiteral("translations"),
                     QJsonArray{QJsonObject{{QStringLiteral("text"), out},
                                            {QStringLiteral("to"), queryValue(r.query, QStringLiteral("to"))}}}}}}));
            case MyMemory:
                return FixtureResponse::json(compact(QJsonObject{
                    {QStringLiteral("responseData"),
                     QJsonObject{{QStringLiteral("translatedText"), out}, {QStringLiteral("match"), 0.85}}},
                    {QStringLiteral("quotaFinished"), false},
                    {QStringLiteral("responseDetails"), QString()},
                    {QStringLiteral("responseStatus"), 200}}));
            default:
                // errorCode is the string "0", not a number, and the translation is wrapped in an
                // array.
                return FixtureResponse::json(compact(QJsonObject{
                    {QStringLiteral("translation"), QJsonArray{out}},
                    {QStringLiteral("errorCode"), QStringLiteral("0")},
                    {QStringLiteral("query"), sourceText(r)},
                    {QStringLiteral("l"), QStringLiteral("en2zh-CHS")}}));
            }
        });
    }

    // MyMemory once the day's free allowance is spent: its warning in place
    // of the translation, with status 429 in the body (the service's usual
    // way) or also as the HTTP status.
    static FixtureRoute quotaSpent(bool httpStatus)
    {
        const QString notice = QStringLiteral("MYMEMORY WARNING: YOU USED ALL AVAILABLE FREE TRANSLATIONS FOR TODAY. "
                                              "NEXT AVAILABLE IN  10 HOURS 20 MINUTES 34 SECONDS");
        // The notice stands where a translation normally would, so only quotaFinished,
        // responseStatus or the wording itself tells the two apart.
        const QByteArray body = compact(QJsonObject{
            {QStringLiteral("responseData"),
             QJsonObject{{QStringLiteral("translatedText"), notice}, {QStringLiteral("match"), 0}}},
            {QStringLiteral("quotaFinished"), true},
            {QStringLiteral("responseDetails"), notice},
            {QStringLiteral("responseStatus"), 429}});
        // The body is identical either way. With false the HTTP status is 200, and a client has to
        // look inside the JSON to notice. The caller still has to install the route on
        // path(MyMemory).
        return httpStatus ? FixtureRoute::status(429, body, "application/json") : FixtureRoute::bytes(body, "application/json");
    }

    // serve() and fail() set the same path, so the later call replaces the earlier one, including
    // a quotaSpent() route put there.
    void serve(int engine) { server.route(path(engine), answering(engine)); }
    void fail(int engine, int status = 503) { server.route(path(engine), FixtureRoute::status(status, "busy")); }

    void serveAll()
    {
        server.route(authPath(), FixtureRoute::bytes(kToken, "text/plain"));
        for (int e : {Google, Bing, MyMemory, Youdao})
            serve(e);
    }
    void failAll()
    {
        // The token route is left alone, so Bing's authorization still succeeds and its failure
        // shows at the translation request.
        for (int e : {Google, Bing, MyMemory, Youdao})
            fail(e);
    }

    // Every engine served, nothing remembered: no skips, no cached results,
    // an empty request log.
    void freshStart()
    {
        // The failure memory and the cache live outside this object, so a new instance alone would
        // not reset them; a remembered result could answer a test without any request being made.
        xlate::resetFailureMemory();
        xlate::translationCache().clear();
        serveAll();
        server.clearLog();
    }

    // The paths asked for, in order of arrival.
    QStringList paths() const
    {
        QStringList out;
        // requests() returns a list by value, so this is a snapshot. Token fetches at authPath()
        // appear in it next to the translation requests.
        for (const FixtureRequest& r : server.requests())
            out << r.path;
        return out;
    }

    // Public so that tests can add routes and wait for requests directly. It stops with this
    // object, after which the origins given to env no longer answer.
    FixtureServer server;
};
