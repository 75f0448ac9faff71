#include "foundation/BatchTranslate.h"
#include "foundation/FreeTranslate.h"
#include "foundation/TranslateCache.h"
#include "net/TranslationTransport.h"
#include "tests/support/FreeEngineStandIns.h"
#include "tests/support/TestMain.h"

#include <QSet>

#include <memory>
#include <mutex>
#include <thread>

using Engines = FreeEngineStandIns;

namespace {

// What the progress callback saw, from whichever worker called it.
struct ProgressLog {
    std::mutex mutex;
    int calls = 0;
    int highest = 0;
    int wrongTotals = 0;
    QSet<size_t> threads;

    // The returned function holds a pointer to this log, so the log must outlive the batch. The
    // optional extra function runs on the worker's thread after the lock is released, so several
    // workers may be in it at once.
    std::function<void(int, int)> callback(int expectedTotal, const std::function<void(int)>& also = {})
    {
        return [this, expectedTotal, also](int done, int total) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++calls;
                highest = qMax(highest, done);
                // Mismatches are counted here on the workers and compared later on the test's own
                // thread.
                wrongTotals += total != expectedTotal;
                threads.insert(std::hash<std::thread::id>()(std::this_thread::get_id()));
            }
            if (also)
                also(done);
        };
    }
};

QStringList numbered(const QString& stem, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("%1 %2").arg(stem).arg(i);
    return out;
}

} // namespace

class BatchTranslateTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    // Built from m_env and declared after it, so it is destroyed first.
    std::unique_ptr<Engines> m_engines;

    FixtureServer& server() { return m_engines->server; }

private slots:
    void initTestCase()
    {
        net::installTranslationTransport();
        m_engines = std::make_unique<Engines>(m_env);
    }

    void init() { m_engines->freshStart(); }

    void sixteenWorkersTranslateEveryTextInOrder()
    {
        // A little latency so that the workers overlap.
        server().route(Engines::path(Engines::Youdao), Engines::answering(Engines::Youdao).delayHeaders(20));
        QStringList texts = numbered(QStringLiteral("Line"), 100);
        // A blank text comes back unchanged and is counted as progress, but sends no request:
        // hence 100 progress calls and 99 requests below.
        texts[7] = QStringLiteral("   ");
        ProgressLog progress;
        const QStringList out = xlate::freeTranslateMany(texts, QStringLiteral("zh-CN"), 0, progress.callback(100),
                                                         nullptr, 64, 3);
        QCOMPARE(out.size(), 100);
        for (int i = 0; i < 100; ++i)
            QCOMPARE(out.at(i), i == 7 ? texts.at(i) : QStringLiteral("译") + texts.at(i));
        QCOMPARE(progress.calls, 100);
        QCOMPARE(progress.highest, 100);
        QCOMPARE(progress.wrongTotals, 0);
        // The call asks for 64 workers, but no more than 16 threads may show up. More than one
        // shows that the work was really shared.
        QVERIFY2(progress.threads.size() > 1 && progress.threads.size() <= 16,
                 qPrintable(QString::number(progress.threads.size())));
        QCOMPARE(server().requestCount(), 99);
    }

    // The only test here that uses Bing: no token is held before it.
    void concurrentBingCallersShareOneTokenFetch()
    {
        // The slow token answer keeps the token missing while the 16 workers start, so they all
        // need it at about the same time.
        server().route(Engines::authPath(), FixtureRoute::bytes(Engines::kToken, "text/plain").delayHeaders(100));
        const QStringList texts = numbered(QStringLiteral("Bing line"), 32);
        const QStringList out =
            xlate::freeTranslateMany(texts, QStringLiteral("zh-CN"), Engines::Bing, {}, nullptr, 16, 3);
        for (int i = 0; i < texts.size(); ++i)
            QCOMPARE(out.at(i), QStringLiteral("译") + texts.at(i));
        QCOMPARE(m_engines->paths().count(Engines::authPath()), 1);
        QCOMPARE(m_engines->paths().count(Engines::path(Engines::Bing)), 32);
    }

    void failuresInARowStopTheBatch()
    {
        m_engines->failAll();
        const QStringList texts = numbered(QStringLiteral("Unknown words"), 300);
        ProgressLog progress;
        const QStringList out = xlate::freeTranslateMany(texts, QStringLiteral("zh-CN"), 0, progress.callback(300),
                                                         nullptr, 16, 5);
        // Texts that failed or were never reached keep their source wording, at their own
        // positions.
        QCOMPARE(out, texts);
        // The fifth failure stops it; the other fifteen workers finish the
        // text they hold at most.
        QVERIFY2(progress.calls >= 5 && progress.calls <= 20, qPrintable(QString::number(progress.calls)));
    }

    void maxFailsOfZeroOrOneStopsAtTheFirstFailure_data()
    {
        QTest::addColumn<int>("maxFails");
        QTest::newRow("0") << 0;
        QTest::newRow("1") << 1;
    }
    void maxFailsOfZeroOrOneStopsAtTheFirstFailure()
    {
        QFETCH(int, maxFails);
        m_engines->failAll();
        const QStringList texts = numbered(QStringLiteral("Plain"), 10);
        ProgressLog progress;
        QCOMPARE(xlate::freeTranslateMany(texts, QStringLiteral("zh-CN"), 0, progress.callback(10), nullptr, 1,
                                          maxFails),
                 texts);
        // The failed text itself is still reported, so one call is expected for both limits; 0
        // acts like 1.
        QCOMPARE(progress.calls, 1);
    }

    void glossaryHitsResetTheFailureCount()
    {
        m_engines->failAll();
        QStringList texts;
        // Even positions fail at the engine, while odd ones are answered by the glossary even
        // though the engines are down.
        for (int i = 0; i < 6; ++i)
            texts << QStringLiteral("Plain words %1").arg(i) << QStringLiteral("Redstone %1").arg(i);
        ProgressLog progress;
        // One worker keeps the order fixed. With a limit of 2, the count goes 1, 0, 1, 0 and the
        // batch runs to the end. Without the reset, the second plain text would stop it after
        // three calls.
        const QStringList out =
            xlate::freeTranslateMany(texts, QStringLiteral("zh-CN"), 0, progress.callback(12), nullptr, 1, 2);
        QCOMPARE(progress.calls, 12);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(out.at(2 * i), texts.at(2 * i));
            QCOMPARE(out.at(2 * i + 1), QStringLiteral("红石 %1").arg(i));
        }
    }

    void cancelLetsWorkersFinishTheTextInHand()
    {
        server().route(Engines::path(Engines::Youdao), Engines::answering(Engines::Youdao).delayHeaders(30));
        const QStringList texts = numbered(QStringLiteral("Cancel me"), 400);
        std::atomic<bool> cancel{false};
        ProgressLog progress;
        const QStringList out = xlate::freeTranslateMany(
            texts, QStringLiteral("zh-CN"), 0, progress.callback(400, [&](int done) {
                // Runs on the workers, so the flag is atomic; setting it more than once does no
                // harm.
                if (done >= 10)
                    cancel.store(true);
            }),
            &cancel, 16, 3);
        QCOMPARE(out.size(), 400);
        int translated = 0;
        for (int i = 0; i < 400; ++i) {
            if (out.at(i) != texts.at(i)) {
                QCOMPARE(out.at(i), QStringLiteral("译") + texts.at(i));
                ++translated;
            }
        }
        // Every text reported as done was translated, and no translated text went unreported.
        QCOMPARE(translated, progress.calls);
        // When the tenth text sets the flag, the other 15 workers may each hold one more, which
        // gives 25 calls at most.
        QVERIFY2(progress.calls >= 10 && progress.calls < 10 + 16, qPrintable(QString::number(progress.calls)));
        // No request is sent for a text that is then dropped.
        QCOMPARE(server().requestCount(), progress.calls);
    }
};

VR_TEST_MAIN(BatchTranslateTest)
#include "tst_batchtranslate.moc"
