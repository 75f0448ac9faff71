/*
 * Feeds fixed inputs to the translation helpers and compares exact results: splitting long texts,
 * engine order, language codes, glossary, cache, AI endpoints and presets, and batches. Many
 * checks are tables, where a slot ending in _data fills rows and the slot of the same name runs
 * once per row, fetching the columns by name. The cache and the failure memory are shared by the
 * whole process, so init clears both first. The remaining tests use blank, empty, refused or
 * cancelled input, for which the functions return without needing an engine.
 */
#include "foundation/AiTranslate.h"
#include "foundation/BatchTranslate.h"
#include "foundation/FreeEngines.h"
#include "foundation/FreeTranslate.h"
#include "foundation/TranslateCache.h"
#include "foundation/TranslateGlossary.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>

#include <atomic>
#include <mutex>

// The text handling of machine translation that needs no service. No
// transport is installed in this process, so an engine that is asked fails
// at once without any traffic.
class TranslateTextTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before every data row. Without it,
    // entries stored by one test could change the cache sizes that another one checks.
    void init()
    {
        xlate::resetFailureMemory();
        xlate::translationCache().clear();
    }

    // A chunk ends just after the last sentence end or line break found at index 201 to 400, and
    // the break stays with the chunk. If there is none, the cut falls at 400 characters.
    void longTextsAreCutAfterSentenceEnds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("lengths");

        const QString plain(1000, QLatin1Char('a'));
        QTest::newRow("no break: 400, 400, 200") << plain << QList<int>{400, 400, 200};

        QString dot = plain;
        dot[350] = QLatin1Char('.');
        // Index 350 is the 351st character, so the first chunk is 351 long. The remaining 649 have
        // no break and split into 400 and 249.
        QTest::newRow("full stop at 350") << dot << QList<int>{351, 400, 249};

        QString twoBreaks = plain;
        twoBreaks[250] = QLatin1Char('\n');
        // The ideographic full stop. Both breaks are in range, and the later one at 300 gives 301;
        // the other 699 become 400 and 299.
        twoBreaks[300] = QChar(0x3002);
        QTest::newRow("last break wins") << twoBreaks << QList<int>{301, 400, 299};

        QString atLimit = plain;
        // Index 400 is still searched, so a chunk may reach 401 characters, one more than a cut
        // without a break allows.
        atLimit[400] = QLatin1Char('?');
        QTest::newRow("break at 400 gives 401") << atLimit << QList<int>{401, 400, 199};

        QString tooEarly = plain;
        // Index 200 is just outside the range, so the text splits as if it had no break. This
        // keeps chunks from getting very short.
        tooEarly[200] = QLatin1Char('!');
        QTest::newRow("break before 201 ignored") << tooEarly << QList<int>{400, 400, 200};

        QTest::newRow("exactly 400") << QString(400, QLatin1Char('b')) << QList<int>{400};
        QTest::newRow("401") << QString(401, QLatin1Char('b')) << QList<int>{400, 1};

        // One character on screen, but two UTF-16 units in a QString, and lengths are counted in
        // units.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        // The emoji takes indexes 399 and 400, so a cut at 400 would separate its halves. The cut
        // moves back to 399, leaving 2 + 100 = 102 units.
        QTest::newRow("surrogate pair kept whole")
            << QString(399, QLatin1Char('c')) + emoji + QString(100, QLatin1Char('d')) << QList<int>{399, 102};
    }
    void longTextsAreCutAfterSentenceEnds()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, lengths);
        const QStringList chunks = xlate::splitIntoChunks(text);
        QList<int> got;
        for (const QString& c : chunks)
            got << c.size();
        QCOMPARE(got, lengths);
        // Nothing may be trimmed or lost: the chunks joined together must give back the exact
        // text.
        QCOMPARE(chunks.join(QString()), text);
    }

    // The chosen engine moves to the front, and the others keep the automatic order 4, 3, 1, 2.
    // Out-of-range choices are clamped: negative ones act as 0 and ones above 4 as 4.
    void engineOrderPutsTheChosenOneFirst_data()
    {
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QVector<int>>("order");
        QTest::newRow("automatic") << 0 << QVector<int>{4, 3, 1, 2};
        // Taking 1 out of 4, 3, 1, 2 and putting it first leaves 1, 4, 3, 2.
        QTest::newRow("google") << 1 << QVector<int>{1, 4, 3, 2};
        QTest::newRow("bing") << 2 << QVector<int>{2, 4, 3, 1};
        QTest::newRow("mymemory") << 3 << QVector<int>{3, 4, 1, 2};
        QTest::newRow("youdao") << 4 << QVector<int>{4, 3, 1, 2};
        QTest::newRow("7 is youdao") << 7 << QVector<int>{4, 3, 1, 2};
        QTest::newRow("negative is automatic") << -2 << QVector<int>{4, 3, 1, 2};
    }
    void engineOrderPutsTheChosenOneFirst()
    {
        QFETCH(int, chosen);
        QFETCH(QVector<int>, order);
        QCOMPARE(xlate::engineOrder(chosen), order);
    }

    // Indexes run from 0 to 4: -1 gives the first name and 9 the last, so a bad stored setting
    // still shows a name.
    void engineNamesAreClamped()
    {
        QCOMPARE(xlate::freeEngineNames().size(), 5);
        QCOMPARE(xlate::freeEngineName(-1), QStringLiteral("自动（推荐）"));
        QCOMPARE(xlate::freeEngineName(2), QStringLiteral("必应（可能失效）"));
        QCOMPARE(xlate::freeEngineName(9), QStringLiteral("有道（国内直连·推荐）"));
    }

    void languageCodesAreMappedPerService_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("bing");
        QTest::addColumn<QString>("myMemory");
        QTest::addColumn<QString>("youdao");
        // Qt Test turns these plain literals into QString for the columns.
        QTest::newRow("zh-CN") << "zh-CN" << "zh-Hans" << "zh-CN" << "zh-CHS";
        QTest::newRow("ZH-cn") << "ZH-cn" << "zh-Hans" << "ZH-cn" << "zh-CHS";
        QTest::newRow("zh") << "zh" << "zh-Hans" << "zh-CN" << "zh-CHS";
        // Case handling differs by service. Bing matches "zh-CN" in any case but "zh" only in
        // lower case, while the other two accept "zh" in any case.
        QTest::newRow("ZH") << "ZH" << "ZH" << "zh-CN" << "zh-CHS";
        QTest::newRow("zh_cn") << "zh_cn" << "zh-Hans" << "zh_cn" << "zh-CHS";
        // The underscore form is matched only in lower case; in capitals it passes through
        // unchanged for all three services.
        QTest::newRow("ZH_CN") << "ZH_CN" << "ZH_CN" << "ZH_CN" << "ZH_CN";
        QTest::newRow("zh-tw") << "zh-tw" << "zh-Hant" << "zh-tw" << "zh-CHT";
        QTest::newRow("zh_tw") << "zh_tw" << "zh-Hant" << "zh_tw" << "zh-CHT";
        QTest::newRow("zh-chs") << "zh-chs" << "zh-chs" << "zh-chs" << "zh-CHS";
        // Codes without a mapping are handed on as they are.
        QTest::newRow("ja") << "ja" << "ja" << "ja" << "ja";
    }
    void languageCodesAreMappedPerService()
    {
        QFETCH(QString, code);
        QFETCH(QString, bing);
        QFETCH(QString, myMemory);
        QFETCH(QString, youdao);
        QCOMPARE(xlate::bingLanguage(code), bing);
        QCOMPARE(xlate::myMemoryLanguage(code), myMemory);
        QCOMPARE(xlate::youdaoLanguage(code), youdao);
    }

    void myMemoryContactIsStableAndAnonymous()
    {
        const QString contact = xlate::myMemoryContact();
        QCOMPARE(xlate::myMemoryContact(), contact);
        QVERIFY2(QRegularExpression(QStringLiteral("^vr[0-9a-f]{12}@example\\.com$")).match(contact).hasMatch(),
                 qPrintable(contact));
        const QByteArray machine = QSysInfo::machineUniqueId();
        // Builds the first 12 hex digits of the machine id's MD5, the same shape as the contact's
        // digits. Finding them there would mean that the contact can be traced to this machine.
        const QString fromMachine = QString::fromLatin1(
            QCryptographicHash::hash(machine, QCryptographicHash::Md5).toHex().left(12));
        QVERIFY(!contact.contains(fromMachine));
    }

    void glossaryReplacesWholeTermsIgnoringCase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two terms") << "Redstone changes" << "红石 改动";
        // Terms match in any letter case, and the words between them, such as "and", are left
        // alone.
        QTest::newRow("letter case") << "BUG FIXES and known issues" << "问题修复 and 已知问题";
        QTest::newRow("longer term first") << "Minecraft Snapshot 24w14a" << "Minecraft 快照 24w14a";
        // "patch" inside "dispatch" has letters in front of it and is left alone; the separate
        // word is replaced.
        QTest::newRow("inside a word untouched") << "dispatch the patch" << "dispatch the 补丁";
        // Chinese characters next to a term do not count as part of its word. A Unicode-aware word
        // boundary would treat them as letters and miss this one.
        QTest::newRow("beside chinese") << "新的Redstone机制" << "新的红石机制";
        QTest::newRow("ampersand term") << "Caves & Cliffs update" << "洞穴与山崖 更新";
        QTest::newRow("nothing known") << "Hello world" << "Hello world";
    }
    void glossaryReplacesWholeTermsIgnoringCase()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(xlate::applyGlossary(text), expected);
    }

    void glossaryHoldsItsTerms()
    {
        const auto& terms = xlate::glossary();
        QCOMPARE(terms.size(), 26);
        for (const auto& t : terms) {
            if (t.first == QLatin1String("Minecraft Realms"))
                QCOMPARE(t.second, QStringLiteral("Minecraft Realms  realms（租赁服）"));
        }
    }

    void cacheKeyIsMd5OfLanguageAndText()
    {
        // The key hashes the UTF-8 bytes of language, newline and text, and is written as
        // lower-case hex. Changing the separator or the encoding would make every key different.
        const QByteArray expected =
            QCryptographicHash::hash(QByteArray("zh-CN\nHello 世界"), QCryptographicHash::Md5).toHex();
        QCOMPARE(xlate::TranslationCache::key(QStringLiteral("zh-CN"), QStringLiteral("Hello 世界")),
                 QString::fromLatin1(expected));
    }

    void cacheEmptiesItselfPastItsLimit()
    {
        auto& cache = xlate::translationCache();
        for (int i = 0; i < xlate::TranslationCache::kLimit; ++i)
            cache.store(QString::number(i), QStringLiteral("x"));
        // store checks the size before it adds. At 2000 entries the limit is not yet exceeded, so
        // this one is added and makes 2001. The next store finds 2001, empties the whole cache and
        // then adds its own entry, leaving 1.
        cache.store(QStringLiteral("one more"), QStringLiteral("x"));
        QCOMPARE(cache.size(), 2001);
        cache.store(QStringLiteral("the next"), QStringLiteral("y"));
        QCOMPARE(cache.size(), 1);
        QString got;
        QVERIFY(cache.lookup(QStringLiteral("the next"), &got));
        QCOMPARE(got, QStringLiteral("y"));
    }

    void blankTextsNeverReachAnEngine()
    {
        // A marker text shows that the error is not written at all, not even cleared. The blank
        // text comes back with its whitespace intact, and nothing is cached.
        QString error = QStringLiteral("untouched");
        QCOMPARE(xlate::freeTranslate(QStringLiteral(" \n\t "), QStringLiteral("zh-CN"), 0, &error),
                 QStringLiteral(" \n\t "));
        QCOMPARE(error, QStringLiteral("untouched"));
        QCOMPARE(xlate::translationCache().size(), 0);
    }

    void translateChunksWithoutChunksSaysSo()
    {
        QString error;
        // With no chunks the result is empty, and the error says so, which lets a caller tell this
        // from a successful translation.
        QVERIFY(xlate::translateChunks(4, {}, QStringLiteral("zh-CN"), &error, 1000).isEmpty());
        QCOMPARE(error, QStringLiteral("没有译出任何段落"));
    }

    // The address is trimmed, trailing slashes are removed, and the completions path is added
    // unless the address already contains it.
    void aiEndpointsAreNormalised_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("url");
        QTest::newRow("base with /v1") << " https://api.example.org/v1 " << "https://api.example.org/v1/chat/completions";
        QTest::newRow("full with slash") << "https://api.example.org/v1/chat/completions/"
                                         << "https://api.example.org/v1/chat/completions";
        QTest::newRow("many slashes") << "https://api.example.org/v1///" << "https://api.example.org/v1/chat/completions";
        // The path is searched for anywhere in the address, so one with a query behind it is kept
        // whole.
        QTest::newRow("suffix anywhere") << "https://h.example/chat/completions?x=1" << "https://h.example/chat/completions?x=1";
        // The search respects letter case, so this spelling is not recognised and the path is
        // added a second time.
        QTest::newRow("case matters") << "https://h.example/Chat/Completions" << "https://h.example/Chat/Completions/chat/completions";
        QTest::newRow("blanks") << "   " << "";
        // Nothing is left after trimming, and the result stays empty instead of becoming a bare
        // path.
        QTest::newRow("only slashes") << " /// " << "";
    }
    void aiEndpointsAreNormalised()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, url);
        QCOMPARE(xlate::aiRequestUrl(endpoint), url);
    }

    void aiCompleteRefusesBeforeAnyRequest_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("error");
        QTest::newRow("blank endpoint") << "  " << "" << "未填写接口地址";
        // The endpoint is checked before the key: with slashes only, the error is about the
        // missing address although a key is given.
        QTest::newRow("slashes only") << "//" << "sk-1" << "未填写接口地址";
        QTest::newRow("key over plain http")
            << "http://192.0.2.7:8080/v1" << "sk-secret"
            << "为保护 API Key，只能发往 https 地址或本机地址，请把接口地址改为 https 开头";
        // An address without a scheme is not assumed to be https, so the key is refused here too.
        QTest::newRow("key without scheme")
            << "api.example.org/v1" << "sk-secret"
            << "为保护 API Key，只能发往 https 地址或本机地址，请把接口地址改为 https 开头";
    }
    void aiCompleteRefusesBeforeAnyRequest()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, key);
        QFETCH(QString, error);
        QString got;
        QVERIFY(xlate::aiComplete(endpoint, QString(), key, QString(), QStringLiteral("hi"), &got, 1000).isEmpty());
        QCOMPARE(got, error);
    }

    void presetTableHasSixteenRows()
    {
        const BuiltInServices builtIn;
        QCOMPARE(xlate::aiPresetCount(), 16);
        // Compares addresses, not contents: an index outside 0 to 15 yields a reference to the
        // nearest row of the table itself.
        QCOMPARE(&xlate::aiPreset(-3), &xlate::aiPreset(0));
        QCOMPARE(&xlate::aiPreset(99), &xlate::aiPreset(15));
        QCOMPARE(xlate::aiPreset(0).displayName(), QStringLiteral("自带免费翻译（无需 Key）"));
        QCOMPARE(xlate::aiPreset(15).displayName(), QStringLiteral("自定义 OpenAI 兼容接口"));
        // The first and last rows carry no endpoint, model or key page, so users of the table must
        // cope with empty values there.
        for (int row : {0, 15}) {
            QVERIFY(xlate::aiPreset(row).endpoint().isEmpty());
            QVERIFY(xlate::aiPreset(row).defaultModel().isEmpty());
            QVERIFY(xlate::aiPreset(row).keyPageUrl().isEmpty());
        }
        for (int row = 1; row <= 14; ++row) {
            const auto& p = xlate::aiPreset(row);
            QVERIFY2(p.endpoint().endsWith(QLatin1String("/chat/completions")), qPrintable(p.displayName()));
            // Row 14 is the local service and the only one on plain http. The others must use
            // https, as aiComplete refuses to send a key over plain http to a remote host.
            QVERIFY2(p.endpoint().startsWith(QLatin1String(row == 14 ? "http://127.0.0.1:11434/" : "https://")),
                     qPrintable(p.endpoint()));
            QVERIFY2(!p.defaultModel().isEmpty(), qPrintable(p.displayName()));
            QVERIFY2(p.keyPageUrl().startsWith(QLatin1String("https://")), qPrintable(p.displayName()));
        }
        QCOMPARE(xlate::aiPreset(1).endpoint(), QStringLiteral("https://api.openai.com/v1/chat/completions"));
        QCOMPARE(xlate::aiPreset(2).endpoint(),
                 QStringLiteral("https://generativelanguage.googleapis.com/v1beta/openai/chat/completions"));
        QCOMPARE(xlate::aiPreset(7).defaultModel(), QStringLiteral("Qwen/Qwen2.5-7B-Instruct"));
        QCOMPARE(xlate::aiPreset(14).displayName(), QStringLiteral("Ollama（本地·无需 Key）"));
    }

    // The thread wish is limited to 1 to 16 and then to the number of texts: 8 threads for 3 texts
    // give 3, and 64 for 100 texts give 16.
    void batchWorkerCountIsBounded_data()
    {
        QTest::addColumn<int>("texts");
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("workers");
        QTest::newRow("fewer texts") << 3 << 8 << 3;
        QTest::newRow("zero threads") << 5 << 0 << 1;
        QTest::newRow("negative threads") << 5 << -4 << 1;
        QTest::newRow("capped at 16") << 100 << 64 << 16;
        QTest::newRow("as wanted") << 100 << 10 << 10;
    }
    void batchWorkerCountIsBounded()
    {
        QFETCH(int, texts);
        QFETCH(int, threads);
        QFETCH(int, workers);
        QCOMPARE(xlate::batchWorkerCount(texts, threads), workers);
    }

    void batchOfBlankTextsComesBackWithFullProgress()
    {
        const QStringList texts{QStringLiteral(" "), QString(), QStringLiteral("\n\t")};
        // Progress may be reported from several workers at once, so the counters share a lock.
        std::mutex mutex;
        int last = 0;
        int calls = 0;
        int wrongTotals = 0;
        const QStringList out = xlate::freeTranslateMany(
            texts, QStringLiteral("zh-CN"), 0,
            [&](int done, int total) {
                std::lock_guard<std::mutex> lock(mutex);
                wrongTotals += total != 3;
                // Reports may arrive out of order, 3 before 2 for instance, so the highest value
                // is kept rather than the latest.
                last = qMax(last, done);
                ++calls;
            },
            nullptr, 8, 1);
        QCOMPARE(out, texts);
        QCOMPARE(wrongTotals, 0);
        QCOMPARE(last, 3);
        // Blank texts are reported too, once each, so a progress bar still reaches 3 of 3.
        QCOMPARE(calls, 3);
    }

    void batchCancelledBeforeItStartsDoesNothing()
    {
        // Set before the call, so no text is started: the input comes back unchanged and no
        // progress is reported.
        std::atomic<bool> cancel{true};
        std::atomic<int> calls{0};
        const QStringList texts{QStringLiteral("Redstone"), QStringLiteral("Nether")};
        QCOMPARE(xlate::freeTranslateMany(texts, QStringLiteral("zh-CN"), 0, [&](int, int) { ++calls; }, &cancel, 4, 5),
                 texts);
        QCOMPARE(calls.load(), 0);
        // An empty list gives an empty result, even with no progress callback and no cancel flag.
        QVERIFY(xlate::freeTranslateMany({}, QStringLiteral("zh-CN"), 0, {}, nullptr, 4, 5).isEmpty());
    }
};

VR_TEST_MAIN(TranslateTextTest)
#include "tst_translatetext.moc"
