#include "foundation/FreeEngines.h"
#include "foundation/FreeTranslate.h"
#include "foundation/TranslateCache.h"
#include "net/TranslationTransport.h"
#include "tests/support/FreeEngineStandIns.h"
#include "tests/support/TestMain.h"

#include <QTcpServer>

#include <memory>

using Engines = FreeEngineStandIns;

class FreeTranslateTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    // Created in initTestCase(), after the transport is installed. It is declared after m_env and
    // so is destroyed before it.
    std::unique_ptr<Engines> m_engines;

    // Valid from initTestCase() on; before that m_engines is null.
    FixtureServer& server() { return m_engines->server; }

    static QString zh() { return QStringLiteral("zh-CN"); }

private slots:
    void initTestCase()
    {
        net::installTranslationTransport();
        m_engines = std::make_unique<Engines>(m_env);
        QVERIFY(server().isListening());
    }

    // Qt Test calls this before each test and each data row. The tests count requests from zero,
    // so the log has to be empty afterwards.
    void init() { m_engines->freshStart(); }

    // Runs first: until a token was fetched, none is held.
    void bingRefusesAnHtmlPageAsToken()
    {
        // A retired address often answers 200 with a web page, so the status alone does not prove
        // that the body is a token.
        server().route(Engines::authPath(),
                       FixtureRoute::bytes("<!DOCTYPE html><html><body>Service moved</body></html>", "text/html"));
        QString error;
        QVERIFY(xlate::bingTranslate(QStringLiteral("Hello"), zh(), &error).isEmpty());
        QCOMPARE(error, QStringLiteral("无法获取必应翻译令牌（接口可能已下线）"));
        // One request in all: with no usable token, the translation address is not contacted.
        QCOMPARE(m_engines->paths(), QStringList{Engines::authPath()});

        // A line break would smuggle a second header into the translation request.
        server().route(Engines::authPath(), FixtureRoute::bytes("abc\r\nX-Injected: 1", "text/plain"));
        QVERIFY(xlate::bingTranslate(QStringLiteral("Hello"), zh(), &error).isEmpty());
        QCOMPARE(error, QStringLiteral("无法获取必应翻译令牌（接口可能已下线）"));
        // The last request is still the one for a token, so the rejected value was not sent
        // anywhere.
        QCOMPARE(server().requests().last().path, Engines::authPath());

        server().route(Engines::authPath(), FixtureRoute::status(404, "gone"));
        QVERIFY(xlate::bingTranslate(QStringLiteral("Hello"), zh(), &error).isEmpty());
        // When the token request has an HTTP status that explains the failure, its sentence takes
        // the place of the general token message.
        QCOMPARE(error, QStringLiteral("服务器返回 404：找不到 127.0.0.2"));
    }

    void bingTokenIsFetchedOnceAndSentAsBearer()
    {
        QString error;
        QCOMPARE(xlate::bingTranslate(QStringLiteral("One"), zh(), &error), QStringLiteral("译One"));
        QCOMPARE(xlate::bingTranslate(QStringLiteral("Two"), zh(), &error), QStringLiteral("译Two"));
        // Three requests for two translations: the token is fetched once and used again for the
        // second text.
        QCOMPARE(m_engines->paths(),
                 (QStringList{Engines::authPath(), Engines::path(Engines::Bing), Engines::path(Engines::Bing)}));
        const QList<FixtureRequest> log = server().requests();
        // The token request itself carries no credentials; the two translation requests after it
        // do.
        QVERIFY(!log.at(0).hasHeader("Authorization"));
        for (int i : {1, 2}) {
            const FixtureRequest& post = log.at(i);
            QCOMPARE(post.method, QByteArray("POST"));
            QCOMPARE(post.header("Authorization"), QByteArray("Bearer ") + Engines::kToken);
            QCOMPARE(post.header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(Engines::queryValue(post.query, QStringLiteral("api-version")), QStringLiteral("3.0"));
            // The caller's zh-CN is sent under Bing's own name for simplified Chinese.
            QCOMPARE(Engines::queryValue(post.query, QStringLiteral("to")), QStringLiteral("zh-Hans"));
        }
        QCOMPARE(log.at(1).body, QByteArray("[{\"Text\":\"One\"}]"));
    }

    void eachEngineSpeaksItsWireFormat_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("query");   // name=value pairs the request must carry
        // Google takes the language code as it stands. In the rows below, MyMemory gets a plain zh
        // widened to zh-CN inside a language pair, and Youdao gets its own code zh-CHS.
        QTest::newRow("google") << int(Engines::Google) << "zh-CN"
                                << QStringList{"client=gtx", "sl=auto", "tl=zh-CN", "dt=t"};
        QTest::newRow("mymemory") << int(Engines::MyMemory) << "zh" << QStringList{"langpair=en|zh-CN"};
        QTest::newRow("youdao") << int(Engines::Youdao) << "zh-CN" << QStringList{"from=Auto", "to=zh-CHS"};
    }
    void eachEngineSpeaksItsWireFormat()
    {
        QFETCH(int, engine);
        QFETCH(QString, lang);
        QFETCH(QStringList, query);
        // Characters that mean something inside a query string arrive intact.
        const QString text = QStringLiteral("Fish & Chips + C++ = 100% | done? #1");
        QString error;
        // translateChunks() asks just the given engine and has no fallback, so exactly one request
        // is expected.
        QCOMPARE(xlate::translateChunks(engine, {text}, lang, &error, 3000), QStringLiteral("译") + text);
        QCOMPARE(server().requestCount(), 1);
        const FixtureRequest r = server().requests().first();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.path, Engines::path(engine));
        QVERIFY(!r.hasHeader("Authorization"));
        // A raw & or # would end the value early, and a raw + could be read back as a space, so
        // equality here proves correct escaping.
        QCOMPARE(Engines::queryValue(r.query, QStringLiteral("q")), text);
        for (const QString& pair : query) {
            const QString name = pair.section(QLatin1Char('='), 0, 0);
            // The value is everything after the first equals sign, so a value that contains one
            // would stay whole.
            QCOMPARE(Engines::queryValue(r.query, name), pair.section(QLatin1Char('='), 1));
        }
        if (engine == Engines::MyMemory)
            QCOMPARE(Engines::queryValue(r.query, QStringLiteral("de")), xlate::myMemoryContact());
    }

    void aThousandCharactersGoOutInThreeChunks()
    {
        QString text(1000, QLatin1Char('a'));
        // The one sentence end in the text. The first chunk stops just behind it, at 351
        // characters and not at the limit of 400. The 649 left have no such place and are cut at
        // 400, which leaves 249.
        text[350] = QLatin1Char('.');
        QString error;
        const QString result = xlate::freeTranslate(text, zh(), Engines::Youdao, &error, 3000);
        QStringList sent;
        for (const FixtureRequest& r : server().requests())
            sent << Engines::sourceText(r);
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent.at(0).size(), 351);
        QCOMPARE(sent.at(1).size(), 400);
        QCOMPARE(sent.at(2).size(), 249);
        // Joined again, the chunks give the original text: no character is lost or doubled at a
        // cut.
        QCOMPARE(sent.join(QString()), text);
        QCOMPARE(result, QStringLiteral("译") + sent.at(0) + QStringLiteral("译") + sent.at(1) + QStringLiteral("译") + sent.at(2));

        // Asked again, the cache answers.
        QCOMPARE(xlate::freeTranslate(text, zh(), Engines::Youdao, &error, 3000), result);
        QCOMPARE(server().requestCount(), 3);
    }

    void aChunkNoEngineTranslatedStaysEnglish()
    {
        const QString as(400, QLatin1Char('a'));
        const QString bs(400, QLatin1Char('b'));
        // Translates the chunk of a's and refuses the chunk of b's. The 800 characters split at
        // 400, exactly where the letters change.
        server().route(Engines::path(Engines::Youdao), FixtureRoute::handler([](const FixtureRequest& r) {
            const QString q = Engines::sourceText(r);
            if (q.startsWith(QLatin1Char('b')))
                return FixtureResponse::json("{\"errorCode\":\"202\"}");
            return FixtureResponse::json(Engines::compact(QJsonObject{
                {QStringLiteral("translation"), QJsonArray{QStringLiteral("译") + q}},
                {QStringLiteral("errorCode"), QStringLiteral("0")}}));
        }));
        QString error;
        // One translated chunk is enough for a result. The refused chunk keeps its source text, no
        // error is reported, and no other engine is asked, as the two requests show.
        QCOMPARE(xlate::freeTranslate(as + bs, zh(), Engines::Youdao, &error, 3000), QStringLiteral("译") + as + bs);
        QVERIFY(error.isEmpty());
        QCOMPARE(server().requestCount(), 2);
    }

    void failedEnginesAreSkippedForAMinute()
    {
        m_engines->fail(Engines::Bing);
        m_engines->fail(Engines::Youdao);
        // A value set beforehand shows that success through a later engine leaves the caller's
        // error text alone.
        QString error = QStringLiteral("kept");
        QCOMPARE(xlate::freeTranslate(QStringLiteral("First text"), zh(), Engines::Bing, &error, 3000),
                 QStringLiteral("译First text"));
        QCOMPARE(error, QStringLiteral("kept"));
        // Bing (chosen) first, then Youdao, then MyMemory, which answered.
        QStringList paths = m_engines->paths();
        // Whether Bing needs a new token depends on the tests that ran earlier, so the token
        // request is left out of the comparison.
        paths.removeAll(Engines::authPath());
        QCOMPARE(paths, (QStringList{Engines::path(Engines::Bing), Engines::path(Engines::Youdao),
                                     Engines::path(Engines::MyMemory)}));

        // Within the minute the two failed engines are not contacted at all.
        server().clearLog();
        QCOMPARE(xlate::freeTranslate(QStringLiteral("Second text"), zh(), Engines::Bing, &error, 3000),
                 QStringLiteral("译Second text"));
        QCOMPARE(m_engines->paths(), QStringList{Engines::path(Engines::MyMemory)});

        // With the rest failing too, the notes say who was skipped and why.
        m_engines->fail(Engines::MyMemory);
        m_engines->fail(Engines::Google, 500);
        server().clearLog();
        QVERIFY(xlate::freeTranslate(QStringLiteral("Third text"), zh(), Engines::Bing, &error, 3000).isEmpty());
        // The notes follow the order in which the engines were considered. A skipped engine gets a
        // note of its own and is not left out.
        QCOMPARE(error, QStringLiteral("必应（可能失效）：60 秒内连接失败过，本次跳过；"
                                       "有道（国内直连·推荐）：60 秒内连接失败过，本次跳过；"
                                       "MyMemory：服务器返回 503：127.0.0.2 暂时不可用，请稍后重试；"
                                       "谷歌（境外可用）：服务器返回 500：127.0.0.2 内部出错，请稍后重试"));
        QCOMPARE(m_engines->paths(),
                 (QStringList{Engines::path(Engines::MyMemory), Engines::path(Engines::Google)}));

        // A reset gives every engine its chance at once.
        xlate::resetFailureMemory();
        m_engines->serve(Engines::Bing);
        server().clearLog();
        QCOMPARE(xlate::freeTranslate(QStringLiteral("Fourth text"), zh(), Engines::Bing, &error, 3000),
                 QStringLiteral("译Fourth text"));
        // Only the last path is compared, since a token request may come first. The other engines
        // still fail here, but Bing answers before they are reached.
        QCOMPARE(m_engines->paths().last(), Engines::path(Engines::Bing));
    }

    void whenEveryEngineFailsTheGlossaryAnswers()
    {
        // Engine 0 names no particular engine; the order then begins with Youdao, as the start of
        // the error text shows.
        m_engines->failAll();
        QString error;
        QCOMPARE(xlate::freeTranslate(QStringLiteral("Redstone changes"), zh(), 0, &error, 3000),
                 QStringLiteral("红石 改动"));
        // A glossary result still comes with the error text, one note for each of the four
        // engines, so the caller can tell it from a real translation.
        QCOMPARE(error.split(QStringLiteral("；")).size(), 4);
        QVERIFY2(error.startsWith(QStringLiteral("有道（国内直连·推荐）：服务器返回 503：127.0.0.2 暂时不可用")), qPrintable(error));
        // The glossary's answer is not cached. If it were, the same text would not reach the
        // engines again after they recover.
        QCOMPARE(xlate::translationCache().size(), 0);

        // Without the reset the second text would meet skip notes and not fresh attempts. None of
        // its words is in the glossary, so the result is empty.
        xlate::resetFailureMemory();
        error.clear();
        QVERIFY(xlate::freeTranslate(QStringLiteral("Nothing known here"), zh(), 0, &error, 3000).isEmpty());
        QCOMPARE(error.split(QStringLiteral("；")).size(), 4);
    }

    void unreachableEngineReportsTheNetworkError()
    {
        // A port nobody listens on: the connection is refused at once.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress(QStringLiteral("127.0.0.3"))));
        const QString origin = QStringLiteral("http://127.0.0.3:%1").arg(probe.serverPort());
        probe.close();
        m_env.pointServices(QJsonObject{{QStringLiteral("youdao"), origin}});
        QString error;
        QVERIFY(xlate::youdaoTranslate(QStringLiteral("Hello"), zh(), &error, 3000).isEmpty());
        m_engines->point(m_env);
        // No answer arrived, so there is no status to report and the text has to describe the
        // connection.
        QVERIFY2(!error.isEmpty() && !error.startsWith(QLatin1String("HTTP")), qPrintable(error));
    }

    void engineErrorShapesGiveTheirTexts_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        const int g = Engines::Google, b = Engines::Bing, m = Engines::MyMemory, y = Engines::Youdao;
        // A spent allowance, however MyMemory says it, is told in Chinese as such.
        const QString quota = QStringLiteral("免费额度已用完，暂时拒绝请求，请稍后再试或换用其它引擎");
        QTest::newRow("google not json") << g << 200 << QByteArray("<html>captcha</html>") << "谷歌翻译返回格式异常";
        QTest::newRow("google empty array") << g << 200 << QByteArray("[]") << "谷歌翻译返回为空";
        QTest::newRow("google no segments") << g << 200 << QByteArray("[null,null,\"en\"]") << "谷歌翻译返回为空";
        // One segment with an empty text and one with no fields at all. Segments exist but add up
        // to nothing, which gets a different text from the row above, where there are none.
        QTest::newRow("google blank segments") << g << 200 << QByteArray("[[[\"\",\"x\"],[]],null,\"en\"]")
                                               << "谷歌翻译结果为空";
        QTest::newRow("google empty body") << g << 200 << QByteArray() << "谷歌翻译无法连接";
        QTest::newRow("google 429") << g << 429 << QByteArray("slow down") << "服务器返回 429：请求过于频繁，请稍后重试";
        QTest::newRow("bing empty array") << b << 200 << QByteArray("[]") << "必应翻译返回为空";
        QTest::newRow("bing no translations") << b << 200 << QByteArray("[{\"translations\":[]}]")
                                              << "必应翻译没有给出译文";
        QTest::newRow("bing empty body") << b << 200 << QByteArray() << "必应翻译请求失败（HTTP 200）";
        QTest::newRow("bing 401") << b << 401 << QByteArray("{\"error\":{\"code\":401000}}") << "服务器返回 401：需要登录或密钥无效";
        // MyMemory answers HTTP 200 and puts the refusal into the body, where the warning stands
        // in the place of the translation. Without a look at responseStatus it would be shown as
        // translated text.
        QTest::newRow("mymemory quota")
            << m << 200
            << QByteArray("{\"responseData\":{\"translatedText\":\"MYMEMORY WARNING: YOU USED ALL AVAILABLE FREE "
                          "TRANSLATIONS FOR TODAY. NEXT AVAILABLE IN  10 HOURS\"},\"quotaFinished\":true,"
                          "\"responseDetails\":\"MYMEMORY WARNING: YOU USED ALL AVAILABLE FREE TRANSLATIONS FOR "
                          "TODAY\",\"responseStatus\":429}")
            << quota;
        QTest::newRow("mymemory quota without details")
            << m << 200 << QByteArray("{\"responseData\":{\"translatedText\":\"mymemory warning\"},\"responseStatus\":429}")
            << quota;
        // The status can also come as a string, so "429" has to count like the number 429.
        QTest::newRow("mymemory quota as a text status")
            << m << 200 << QByteArray("{\"responseData\":{\"translatedText\":\"\"},\"responseStatus\":\"429\"}") << quota;
        QTest::newRow("mymemory http 429") << m << 429 << QByteArray("{\"responseStatus\":429}") << quota;
        // Any other refusal passes on the service's own details, since a text that is too long is
        // not a spent allowance.
        QTest::newRow("mymemory length limit")
            << m << 200
            << QByteArray("{\"responseData\":{\"translatedText\":\"Query length limit exceeded. MAX ALLOWED QUERY : "
                          "500 CHARS\"},\"responseDetails\":\"QUERY LENGTH LIMIT EXCEEDED\",\"responseStatus\":403}")
            << "QUERY LENGTH LIMIT EXCEEDED";
        QTest::newRow("mymemory empty text") << m << 200 << QByteArray("{\"responseData\":{\"translatedText\":\"\"}}")
                                             << "MyMemory 返回空或已达配额";
        QTest::newRow("mymemory empty body") << m << 200 << QByteArray() << "MyMemory 无法连接";
        QTest::newRow("youdao error code") << y << 200 << QByteArray("{\"errorCode\":\"40\",\"translation\":[]}")
                                           << "有道返回异常（错误码 40）";
        // Two blanks are no translation. The reply has no errorCode, so the text reports 0.
        QTest::newRow("youdao blank translation") << y << 200 << QByteArray("{\"translation\":[\"  \"]}")
                                                  << "有道返回异常（错误码 0）";
        QTest::newRow("youdao empty body") << y << 200 << QByteArray() << "有道翻译无法连接";
        QTest::newRow("youdao 502") << y << 502 << QByteArray("bad gateway") << "服务器返回 502：127.0.0.2 暂时不可用，请稍后重试";
    }
    void engineErrorShapesGiveTheirTexts()
    {
        QFETCH(int, engine);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        // Replaces the translation address alone, so Bing can still fetch its token. The type says
        // JSON even for the HTML row, which leaves the body as the sole sign of trouble.
        server().route(Engines::path(engine), FixtureRoute::status(status, body, "application/json"));
        QString got;
        // With a single engine the error text stands by itself, without the engine name that
        // freeTranslate() puts before its notes.
        QVERIFY(xlate::translateChunks(engine, {QStringLiteral("Hello")}, zh(), &got, 3000).isEmpty());
        QCOMPARE(got, error);
    }

    void probesTestOneEngineAndSetItsSkip()
    {
        QString message;
        // Engine 0 is probed as Youdao, the first in the default order.
        QVERIFY(xlate::probeEngine(0, &message, 3000));
        QCOMPARE(message, QStringLiteral("可用：译Minecraft Snapshot released today"));
        QCOMPARE(m_engines->paths(), QStringList{Engines::path(Engines::Youdao)});

        m_engines->fail(Engines::MyMemory);
        // A failed probe marks the engine just as a failed translation does. The next call chooses
        // MyMemory, yet goes to Youdao, which now fails too, and then to Google.
        QVERIFY(!xlate::probeEngine(Engines::MyMemory, &message, 3000));
        QCOMPARE(message, QStringLiteral("服务器返回 503：127.0.0.2 暂时不可用，请稍后重试"));
        server().clearLog();
        QString error;
        m_engines->fail(Engines::Youdao);
        QCOMPARE(xlate::freeTranslate(QStringLiteral("Skip check"), zh(), Engines::MyMemory, &error, 3000),
                 QStringLiteral("译Skip check"));
        QCOMPARE(m_engines->paths(),
                 (QStringList{Engines::path(Engines::Youdao), Engines::path(Engines::Google)}));

        // A quick probe that succeeds lifts the skip.
        m_engines->serve(Engines::MyMemory);
        server().clearLog();
        QVERIFY(xlate::quickProbe(Engines::MyMemory, 3000));
        // The quick probe sends a short fixed text of its own, different from the sentence of the
        // full probe.
        QCOMPARE(Engines::sourceText(server().requests().first()), QStringLiteral("Iron Block"));
        server().clearLog();
        QCOMPARE(xlate::freeTranslate(QStringLiteral("After probe"), zh(), Engines::MyMemory, &error, 3000),
                 QStringLiteral("译After probe"));
        QCOMPARE(m_engines->paths(), QStringList{Engines::path(Engines::MyMemory)});
    }

    void cacheEmptiesPastItsLimitBeforeStoring()
    {
        auto& cache = xlate::translationCache();
        // The loop includes kLimit, so one entry more than the limit goes in: 2001 with a limit of
        // 2000. Plain numbers serve as keys and do not clash with the one looked up below.
        for (int i = 0; i <= xlate::TranslationCache::kLimit; ++i)
            cache.store(QString::number(i), QStringLiteral("x"));
        QCOMPARE(cache.size(), 2001);
        QString error;
        QCOMPARE(xlate::freeTranslate(QStringLiteral("New entry"), zh(), 0, &error, 3000), QStringLiteral("译New entry"));
        // The overfull cache was emptied as a whole before the new entry went in. Emptying it
        // afterwards would have lost the new translation as well.
        QCOMPARE(cache.size(), 1);
        QString got;
        QVERIFY(cache.lookup(xlate::TranslationCache::key(zh(), QStringLiteral("New entry")), &got));
        QCOMPARE(got, QStringLiteral("译New entry"));
    }
};

VR_TEST_MAIN(FreeTranslateTest)
#include "tst_freetranslate.moc"
