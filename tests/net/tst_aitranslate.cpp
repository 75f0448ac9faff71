/*
 * Checks xlate::aiComplete() against a local fixture server, from both ends: the text or error it
 * hands back, and the request the server recorded. Each test starts its own server on a loopback
 * address, routes a canned answer to the path it expects, and makes the call there. A wrongly
 * built path therefore misses the route and fails the test. initTestCase() installs the
 * translation transport once, before the first call.
 */
#include "foundation/AiTranslate.h"
#include "net/TranslationTransport.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A chat-completions answer as OpenAI-compatible services send it.
QByteArray completion(const QString& content)
{
    // The text sits at choices[0].message.content, which is where the tests expect aiComplete() to
    // find it.
    const QJsonObject answer{
        {QStringLiteral("id"), QStringLiteral("chatcmpl-standin")},
        {QStringLiteral("object"), QStringLiteral("chat.completion")},
        {QStringLiteral("created"), 1700000000},
        {QStringLiteral("model"), QStringLiteral("gpt-4o-mini")},
        {QStringLiteral("choices"),
         QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                                {QStringLiteral("message"),
                                 QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                             {QStringLiteral("content"), content}}},
                                {QStringLiteral("finish_reason"), QStringLiteral("stop")}}}},
        {QStringLiteral("usage"), QJsonObject{{QStringLiteral("prompt_tokens"), 12}, {QStringLiteral("total_tokens"), 20}}},
    };
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

} // namespace

class AiTranslateTest : public QObject {
    Q_OBJECT

    TestEnv m_env;

    static QJsonObject requestOf(const FixtureServer& server)
    {
        // Needs at least one recorded request, since last() is not valid on an empty list. A body
        // that is not a JSON object gives an empty object, so the checks on its members then fail.
        return QJsonDocument::fromJson(server.requests().last().body).object();
    }

private slots:
    void initTestCase() { net::installTranslationTransport(); }

    void requestCarriesModelPromptAndKey()
    {
        FixtureServer server(QStringLiteral("127.0.0.2"));
        // The endpoint passed below is "/v1/", so "chat/completions" has to be added without
        // doubling the slash. The spaces and newline around the content show that the answer comes
        // back untrimmed.
        server.route(QStringLiteral("/v1/chat/completions"), FixtureRoute::json(completion(QStringLiteral("  你好，世界\n"))));
        QString error;
        const QString answer = xlate::aiComplete(server.url(QStringLiteral("/v1/")), QStringLiteral("deepseek-chat"),
                                                 QStringLiteral("sk-test-123"), QStringLiteral("把英文翻译成中文"),
                                                 QStringLiteral("Hello, world"), &error, 5000);
        QCOMPARE(answer, QStringLiteral("  你好，世界\n"));
        QVERIFY(error.isEmpty());

        // With exactly one request, first() here and last() in requestOf() mean the same one.
        QCOMPARE(server.requestCount(), 1);
        const FixtureRequest r = server.requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QStringLiteral("/v1/chat/completions"));
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer sk-test-123"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = requestOf(server);
        QCOMPARE(body.value(QStringLiteral("model")).toString(), QStringLiteral("deepseek-chat"));
        QCOMPARE(body.value(QStringLiteral("temperature")).toDouble(), 0.2);
        // toBool() also gives false for a missing member, so the type check is what proves that
        // "stream" was sent.
        QVERIFY(body.value(QStringLiteral("stream")).isBool());
        QCOMPARE(body.value(QStringLiteral("stream")).toBool(), false);
        const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
        QCOMPARE(messages.size(), 2);
        // The order matters: the prompt goes first as the system message, then the text to
        // translate as the user message.
        QCOMPARE(messages.at(0).toObject().value(QStringLiteral("role")).toString(), QStringLiteral("system"));
        QCOMPARE(messages.at(0).toObject().value(QStringLiteral("content")).toString(), QStringLiteral("把英文翻译成中文"));
        QCOMPARE(messages.at(1).toObject().value(QStringLiteral("role")).toString(), QStringLiteral("user"));
        QCOMPARE(messages.at(1).toObject().value(QStringLiteral("content")).toString(), QStringLiteral("Hello, world"));
    }

    void defaultsWithoutPromptModelOrKey()
    {
        FixtureServer server(QStringLiteral("127.0.0.2"));
        // The endpoint below already ends in the full path plus a slash. This route catches a
        // request that keeps the slash, and its "wrong" text then fails the comparison. The route
        // after it is the one that should be hit.
        server.route(QStringLiteral("/api/v3/chat/completions/"), FixtureRoute::json(completion(QStringLiteral("wrong"))));
        server.route(QStringLiteral("/api/v3/chat/completions"), FixtureRoute::json(completion(QStringLiteral("好"))));
        QString error;
        QCOMPARE(xlate::aiComplete(server.url(QStringLiteral("/api/v3/chat/completions/")), QString(), QString(),
                                   QString(), QStringLiteral("Good"), &error, 5000),
                 QStringLiteral("好"));
        const FixtureRequest r = server.requests().first();
        // An empty key leaves the header out altogether, instead of sending "Bearer" with nothing
        // after it.
        QVERIFY(!r.hasHeader("Authorization"));
        const QJsonObject body = requestOf(server);
        QCOMPARE(body.value(QStringLiteral("model")).toString(), QStringLiteral("gpt-4o-mini"));
        const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
        // An empty prompt adds no system message, so the text is the single message sent.
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).toObject().value(QStringLiteral("role")).toString(), QStringLiteral("user"));
    }

    void presetEndpointsComeFromTheServicesTable()
    {
        FixtureServer server(QStringLiteral("127.0.0.2"));
        server.route(QStringLiteral("/v1beta/openai/chat/completions"), FixtureRoute::json(completion(QStringLiteral("行"))));
        // Set before the preset's endpoint is read. The check below expects the server's origin
        // followed by the preset's own path, so the table entry replaces just the origin.
        m_env.pointServices(QJsonObject{{QStringLiteral("aiGemini"), server.origin()}});
        // Presets are picked by position, so reordering them so that another one sits at index 2
        // breaks this test.
        const xlate::AiPreset& gemini = xlate::aiPreset(2);
        QCOMPARE(gemini.endpoint(), server.url(QStringLiteral("/v1beta/openai/chat/completions")));
        QString error;
        QCOMPARE(xlate::aiComplete(gemini.endpoint(), gemini.defaultModel(), QStringLiteral("AIza-test"), QString(),
                                   QStringLiteral("OK"), &error, 5000),
                 QStringLiteral("行"));
        QCOMPARE(requestOf(server).value(QStringLiteral("model")).toString(), QStringLiteral("gemini-2.0-flash"));
    }

    void keyTravelsOverHttps()
    {
        // The CA file has to be in place before the call, as the server's certificate is checked
        // against it during the transfer.
        m_env.pointServices(QJsonObject{}, TestCa::caFile());
        FixtureServer server(QStringLiteral("127.0.0.3"), FixtureServer::Scheme::Https);
        server.route(QStringLiteral("/v1/chat/completions"), FixtureRoute::json(completion(QStringLiteral("安全"))));
        QString error;
        // "/v1" without a closing slash must lead to the same path as "/v1/" does in
        // requestCarriesModelPromptAndKey().
        QCOMPARE(xlate::aiComplete(server.url(QStringLiteral("/v1")), QStringLiteral("m"), QStringLiteral("sk-tls"),
                                   QString(), QStringLiteral("Safe"), &error, 5000),
                 QStringLiteral("安全"));
        QCOMPARE(server.requests().first().header("Authorization"), QByteArray("Bearer sk-tls"));
    }

    void keyMayGoToThisMachineByName()
    {
        FixtureServer server(QStringLiteral("127.0.0.1"));
        server.route(QStringLiteral("/v1/chat/completions"), FixtureRoute::json(completion(QStringLiteral("本机"))));
        const QString endpoint = QStringLiteral("http://localhost:%1/v1").arg(server.port());
        QString error;
        // A key is passed along with a plain HTTP address here. Getting the answer back shows that
        // the call is not refused for a host given by name; the header itself is not checked.
        QCOMPARE(xlate::aiComplete(endpoint, QStringLiteral("qwen2.5"), QStringLiteral("local-key"), QString(),
                                   QStringLiteral("Local"), &error, 5000),
                 QStringLiteral("本机"));
    }

    // Each row gives the HTTP status and body to serve and the exact error text expected. The rows
    // with status 200 show how the body alone decides the error.
    void replyShapesGiveTheirTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("error object")
            << 200 << QByteArray("{\"error\":{\"message\":\"Incorrect API key provided\",\"type\":\"invalid_request_error\"}}")
            << "Incorrect API key provided";
        QTest::newRow("error string") << 200 << QByteArray("{\"error\":\"quota exceeded\"}") << "quota exceeded";
        // With neither a message nor a plain string to show, a general text is used; the numeric
        // code inside the body does not appear in it.
        QTest::newRow("error without text") << 200 << QByteArray("{\"error\":{\"code\":429}}") << "服务返回错误";
        // A null "error" still counts as an error, and it wins over the empty "choices", which
        // alone would give the text of the next row.
        QTest::newRow("error null") << 200 << QByteArray("{\"error\":null,\"choices\":[]}") << "服务返回错误";
        QTest::newRow("no choices") << 200 << QByteArray("{\"id\":\"x\",\"choices\":[]}") << "服务没有返回内容";
        QTest::newRow("choices missing") << 200 << QByteArray("{\"id\":\"x\"}") << "服务没有返回内容";
        // A body that is not JSON is reported like an answer without choices.
        QTest::newRow("html page") << 200 << QByteArray("<html>login</html>") << "服务没有返回内容";
        // An empty body has a text of its own, which names the HTTP status even though that status
        // is 200.
        QTest::newRow("empty body") << 200 << QByteArray() << "请求失败（HTTP 200）";
        // For a failing status the text comes from the status code, and the message in the body is
        // not shown.
        QTest::newRow("quota status") << 429
                                      << QByteArray("{\"error\":{\"message\":\"You exceeded your current quota\"}}")
                                      << "服务器返回 429：请求过于频繁，请稍后重试";
        QTest::newRow("unauthorised") << 401 << QByteArray("{\"error\":{\"message\":\"bad key\"}}") << "服务器返回 401：需要登录或密钥无效";
    }
    void replyShapesGiveTheirTexts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        FixtureServer server(QStringLiteral("127.0.0.2"));
        // origin() has no path, so the request goes to "/chat/completions" at the server's root.
        server.route(QStringLiteral("/chat/completions"), FixtureRoute::status(status, body, "application/json"));
        QString got;
        QVERIFY(xlate::aiComplete(server.origin(), QStringLiteral("m"), QStringLiteral("k"), QString(),
                                  QStringLiteral("x"), &got, 5000)
                    .isEmpty());
        QCOMPARE(got, error);
    }

    void answerWithoutContentIsEmptyWithoutError()
    {
        FixtureServer server(QStringLiteral("127.0.0.2"));
        server.route(QStringLiteral("/v1/chat/completions"),
                     FixtureRoute::json("{\"choices\":[{\"index\":0,\"message\":{\"role\":\"assistant\"}}]}"));
        // The starting text shows that error is neither set nor cleared here. A caller that must
        // tell this empty answer from a failure has to pass in an empty string.
        QString error = QStringLiteral("untouched");
        QVERIFY(xlate::aiComplete(server.url(QStringLiteral("/v1")), QString(), QString(), QString(),
                                  QStringLiteral("x"), &error, 5000)
                    .isEmpty());
        QCOMPARE(error, QStringLiteral("untouched"));
    }
};

VR_TEST_MAIN(AiTranslateTest)
#include "tst_aitranslate.moc"
