/*
 * Runs the mod translation from jars on disk to the finished resource pack and checks what the
 * receiver is told and what the zip holds. A test writes jars into a temporary mods folder,
 * makeRun() scans them into a TranslateRun, and the run goes either through startTranslation() on
 * its own thread or through runTranslation() directly. Loopback servers answer for the free
 * engines and the AI service, the Recorder collects the signals, and the pack is read back with
 * Python and unzip. Settings are process-wide, so init() publishes them afresh along with new
 * servers, folders and reports.
 */
#include "foundation/AiTranslate.h"
#include "mods/ModLangEntry.h"
#include "mods/ModTranslateRun.h"
#include "mods/ModTranslateSettings.h"
#include "net/TranslationTransport.h"
#include "tests/mods/ChatStandIn.h"
#include "tests/mods/PythonJars.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FreeEngineStandIns.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <memory>

using Engines = FreeEngineStandIns;
using modlang::PackResult;

namespace {

// Two minutes, as an upper bound on waiting for a run or a request. The waits poll and return as
// soon as their condition holds, so the full time is spent only when something has gone wrong.
constexpr int kWaitMs = 120000;
// A distinctive value, so that aiBatchesInKeyOrder() can look for it in the log lines and be sure
// a match is the key itself and not ordinary text.
const char* kKey = "sk-stand-in-secret-7f3a";

// Everything a receiver was told, in order of arrival.
struct Recorder {
    QStringList logs;
    QList<QList<int>> progress;  // done, total, percent
    QList<int> aiProgress;
    QStringList packed;          // "row/count/jar"
    int nothing = 0;
    int stopped = 0;
    QList<PackResult> finished;

    // The lambdas have no context object, so Qt calls them directly in the emitting thread, and
    // they stay connected until r is destroyed. They hold a pointer to this Recorder, which
    // therefore has to keep its address and outlive r. Tests reset it by assigning a new Recorder
    // into the same member.
    void attach(ModTranslateReports* r)
    {
        QObject::connect(r, &ModTranslateReports::logLine, [this](const QString& l) { logs << l; });
        QObject::connect(r, &ModTranslateReports::progress,
                         [this](int d, int t, int p) { progress.append({d, t, p}); });
        QObject::connect(r, &ModTranslateReports::aiProgress, [this](int p) { aiProgress << p; });
        QObject::connect(r, &ModTranslateReports::modPacked, [this](int row, int count, const QString& jar) {
            packed << QStringLiteral("%1/%2/%3").arg(row).arg(count).arg(jar);
        });
        QObject::connect(r, &ModTranslateReports::nothingToTranslate, [this] { ++nothing; });
        QObject::connect(r, &ModTranslateReports::stopped, [this] { ++stopped; });
        QObject::connect(r, &ModTranslateReports::finished, [this](const PackResult& p) { finished << p; });
    }
    // A run ends in one of three ways: nothing to translate, stopped, or finished with a result,
    // which may itself be a failure. Waiting for this sum to leave 0 covers them all without
    // knowing which one will come.
    int ends() const { return nothing + stopped + int(finished.size()); }
    // Counts reports of every kind, so a test can take the number before the receiver is destroyed
    // and show that not one more arrived afterwards.
    int total() const
    {
        return int(logs.size() + progress.size() + aiProgress.size() + packed.size()) + ends();
    }
};

// Keys are padded to three digits so that QJsonObject's sorted key order is also the numeric
// order: i = 7 gives "t007" with "Text 7", and it comes before "t010". Up to 1000 texts, a text's
// number is thus also its position in the file.
QJsonObject numberedTexts(int count, const QString& stem = QStringLiteral("Text"))
{
    QJsonObject o;
    for (int i = 0; i < count; ++i)
        o.insert(QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("%1 %2").arg(stem).arg(i));
    return o;
}

// The pack as Python's zipfile and json read it: names in order, each
// entry parsed, and each entry's raw text.
QJsonObject readPack(const QString& path)
{
    // The entry names travel as an array because a JSON object would lose their order. The raw
    // text is kept beside the parsed value because parsing hides indentation and escapes. A bad
    // checksum or an entry that is not JSON ends the script before it prints, and output that does
    // not parse gives an empty object here, on which the callers' comparisons fail.
    const QByteArray out = pyjars::run(QStringLiteral("import json, sys, zipfile\n"
                                                      "z = zipfile.ZipFile(sys.argv[1])\n"
                                                      "assert z.testzip() is None\n"
                                                      "out = {'names': z.namelist(), 'files': {}, 'raw': {}}\n"
                                                      "for n in z.namelist():\n"
                                                      "    b = z.read(n)\n"
                                                      "    out['raw'][n] = b.decode('utf-8')\n"
                                                      "    out['files'][n] = json.loads(b)\n"
                                                      "print(json.dumps(out))\n"),
                                       {path});
    return QJsonDocument::fromJson(out).object();
}

// A second reader, independent of Python, that returns the names in the archive's own order. A
// failed start, a timeout and a non-zero exit code all give an empty list, which matches none of
// the expected listings.
QStringList unzipListing(const QString& path)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-l"), path});
    if (!unzip.waitForFinished(60000) || unzip.exitCode() != 0)
        return {};
    // "  length  date  time  name" lines between the dashed rules.
    const QRegularExpression row(QStringLiteral("^\\s*\\d+\\s+\\d{2,4}-\\d\\d-\\d{2,4}\\s+\\d\\d:\\d\\d\\s+(.+)$"));
    QStringList names;
    for (const QString& line : QString::fromUtf8(unzip.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // Only entry lines have a size, a date and a time before the name. The header, the dashed
        // rules and the closing total, which has a size but no date, do not match and drop out.
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch())
            names << m.captured(1);
    }
    return names;
}

// A file that cannot be opened reads as empty. The callers compare with content known not to be
// empty, so a pack that disappeared shows up as a difference.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test calls init() before each test function and again before each row of its _data function,
// so no row sees the jars, packs, settings or reports of the one before. The members are shared by
// the slots and the helpers, which is why the helpers take so few arguments.
class ModTranslateRunTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    std::unique_ptr<Engines> m_engines;
    std::unique_ptr<ChatStandIn> m_chat;
    // A second chat server on another loopback address, so that settingsReachTheNextBatch() can
    // tell by the receiving server which settings a batch was sent with.
    std::unique_ptr<ChatStandIn> m_chat2;
    std::unique_ptr<ModTranslateReports> m_reports;
    Recorder m_rec;

    QString modsDir() const { return m_env.gameDir() + QStringLiteral("/mods"); }
    QString packDir() const { return m_env.gameDir() + QStringLiteral("/resourcepacks"); }
    QString packPath(const QString& name = QStringLiteral("汉化-test.zip")) const
    {
        return packDir() + QLatin1Char('/') + name;
    }

    // Replaces the whole settings object, not single fields. A negative backend picks the last AI
    // preset, index aiPresetCount() - 1, the one whose endpoint is typed in by hand, so the
    // request goes to the endpoint passed here. freeEngine 0 is the automatic engine choice.
    void publish(const QString& endpoint, const QString& model = QStringLiteral("model-a"), int backend = -1)
    {
        modlang::TranslateSettings s;
        s.freeEngine = 0;
        s.aiBackend = backend < 0 ? xlate::aiPresetCount() - 1 : backend;
        s.aiEndpoint = endpoint;
        s.aiModel = model;
        s.aiKey = QString::fromLatin1(kKey);
        s.gameDir = m_env.gameDir();
        modlang::setTranslateSettings(s);
    }

    // The id in fabric.mod.json is the same in every jar, so the namespace seen in the pack can
    // only come from the assets path. Without Chinese texts no zh_cn.json is written at all, which
    // is different from an empty one. Failure is returned, not verified here, because QVERIFY
    // expands to a plain return that a bool function cannot use; callers wrap the call in QVERIFY.
    bool jar(const QString& name, const QString& modId, const QJsonObject& en, const QJsonObject& zh = {})
    {
        QList<pyjars::Entry> entries{{QStringLiteral("fabric.mod.json"), "{\"id\":\"x\"}"},
                                     {QStringLiteral("assets/%1/lang/en_us.json").arg(modId),
                                      QJsonDocument(en).toJson()}};
        if (!zh.isEmpty())
            entries.append({QStringLiteral("assets/%1/lang/zh_cn.json").arg(modId), QJsonDocument(zh).toJson()});
        QString error;
        const bool ok = pyjars::write(modsDir() + QLatin1Char('/') + name, entries, &error);
        if (!ok)
            qWarning("%s", qPrintable(error));
        return ok;
    }

    // A run over every usable jar of the mods folder, rows 0, 1, ...
    modlang::TranslateRun makeRun(bool machine, bool freeEngines, bool onlyMissing = false)
    {
        modlang::TranslateRun run;
        run.reports = m_reports.get();
        int row = 0;
        for (const ModLangEntry& e : modlang::scan(modsDir())) {
            if (e.usable()) {
                run.entries << e;
                run.rows << row;
            }
            // Counts unusable entries too, so a row is a position in the scanned list and not in
            // run.entries. With a usable, an unusable and a usable jar, entries has two items and
            // rows is {0, 2}.
            ++row;
        }
        run.modsDir = modsDir();
        run.machine = machine;
        run.freeEngines = freeEngines;
        run.onlyMissing = onlyMissing;
        run.packName = QStringLiteral("汉化-test.zip");
        // A new flag for each run. Besides asking the run to stop, it tells when the run is over:
        // the worker's copy of the run shares ownership, so the tests watch the owner count
        // through a weak_ptr.
        run.cancel = std::make_shared<std::atomic<bool>>(false);
        return run;
    }

    // Starts the run on its own thread and waits until it has ended and
    // let go of the cancel flag, and until its reports have arrived.
    bool runToEnd(const modlang::TranslateRun& run, bool expectReport = true)
    {
        std::weak_ptr<std::atomic<bool>> flag = run.cancel;
        modlang::startTranslation(run);
        QElapsedTimer t;
        t.start();
        // The caller's run still owns the flag, so a count of 1 means the worker's copy is gone.
        // The second condition is needed because reports can arrive after the worker has let go.
        // With expectReport false it is left out, since without a receiver ends() would stay at 0
        // until the timeout.
        while (flag.use_count() > 1 || (expectReport && m_reports && m_rec.ends() == 0)) {
            if (t.elapsed() > kWaitMs)
                return false;
            // qWait() runs the event loop while it waits. A plain sleep would hold back queued
            // reports, and ends() would never change.
            QTest::qWait(10);
        }
        QTest::qWait(20);  // reports queued last
        return true;
    }

    // One entry per request, repeats included, and the probe's own text is among them. Callers
    // that count translated texts have to allow for that.
    QStringList engineSources() const
    {
        QStringList out;
        for (const FixtureRequest& r : m_engines->server.requests())
            out << Engines::sourceText(r);
        return out;
    }

private slots:
    void initTestCase()
    {
        net::installTranslationTransport();
        m_engines = std::make_unique<Engines>(m_env);
        m_chat = std::make_unique<ChatStandIn>(QStringLiteral("127.0.0.3"));
        m_chat2 = std::make_unique<ChatStandIn>(QStringLiteral("127.0.0.4"));
    }

    void init()
    {
        m_engines->freshStart();
        m_chat = std::make_unique<ChatStandIn>(QStringLiteral("127.0.0.3"));
        m_chat2 = std::make_unique<ChatStandIn>(QStringLiteral("127.0.0.4"));
        // The endpoint belongs to the server made just above, so publishing has to come after it.
        // This also undoes whatever settings the previous test published.
        publish(m_chat->endpoint());
        QDir(modsDir()).removeRecursively();
        QDir(packDir()).removeRecursively();
        // packReplacedAndFailuresKeepTheOld() leaves a plain file where the resourcepacks folder
        // belongs, and removeRecursively() does not delete that. The folder is not created again
        // here, so tests can check that a stopped or refused run did not make it.
        QFile::remove(packDir());
        QVERIFY(QDir().mkpath(modsDir()));
        m_rec = Recorder();
        m_reports = std::make_unique<ModTranslateReports>();
        // Attached last, because the assignment above replaces the Recorder's contents and the
        // connections belong to the new reports object.
        m_rec.attach(m_reports.get());
    }

    // Machine translation off: no service is asked, the glossary renders
    // everything, and the pack holds one file per namespace.
    void glossaryOnlyPack()
    {
        // Six keys, of which only the sword and the tip count as texts. The blank string, the
        // number, the list and the object are not translated but still have to reach the pack
        // unchanged.
        QVERIFY(jar(QStringLiteral("alpha.jar"), QStringLiteral("alpha"),
                    {{QStringLiteral("item.alpha.sword"), QStringLiteral("Iron Sword")},
                     {QStringLiteral("item.alpha.blank"), QStringLiteral("   ")},
                     {QStringLiteral("item.alpha.number"), 5},
                     {QStringLiteral("item.alpha.list"), QJsonArray{1, 2}},
                     {QStringLiteral("item.alpha.object"), QJsonObject{{QStringLiteral("a"), 1}}},
                     {QStringLiteral("tip.alpha"), QStringLiteral("Turn on")}}));
        QVERIFY(jar(QStringLiteral("beta-1.jar"), QStringLiteral("beta"),
                    {{QStringLiteral("k.shared"), QStringLiteral("Diamond")},
                     {QStringLiteral("k.one"), QStringLiteral("Apple")}}));
        QVERIFY(jar(QStringLiteral("beta-2.jar"), QStringLiteral("beta"),
                    {{QStringLiteral("k.shared"), QStringLiteral("Gold")},
                     {QStringLiteral("k.two"), QStringLiteral("Bread")}}));
        modlang::TranslateRun run = makeRun(false, true);
        // Deliberately not 0, 1, 2, so the check on modPacked shows that the run passes on the
        // rows it was given and not its own entry index.
        run.rows = {4, 7, 9};
        QVERIFY(runToEnd(run));

        QCOMPARE(m_engines->server.requestCount(), 0);
        QCOMPARE(m_chat->seen().size(), 0);
        // The total is 2 texts from alpha and 2 from each beta jar, 6 in all. k.shared is counted
        // once for each jar, although the two end up as one key in the pack.
        QCOMPARE(m_rec.logs, (QStringList{QStringLiteral("待翻文本 6 条，来自 3 个模组"),
                                          QStringLiteral("在线译文 0 条，其余 6 条用内置术语表兜底"),
                                          QStringLiteral("已翻译 alpha.jar（2 条）"),
                                          QStringLiteral("已翻译 beta-1.jar（2 条）"),
                                          QStringLiteral("已翻译 beta-2.jar（2 条）")}));
        QCOMPARE(m_rec.packed, (QStringList{QStringLiteral("4/2/alpha.jar"), QStringLiteral("7/2/beta-1.jar"),
                                            QStringLiteral("9/2/beta-2.jar")}));
        QCOMPARE(m_rec.finished.size(), 1);
        const PackResult result = m_rec.finished.first();
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.error, QString());
        QCOMPARE(result.path, packPath());
        QCOMPARE(result.modCount, 3);

        const QStringList names{QStringLiteral("pack.mcmeta"), QStringLiteral("assets/alpha/lang/zh_cn.json"),
                                QStringLiteral("assets/beta/lang/zh_cn.json")};
        QCOMPARE(unzipListing(packPath()), names);
        const QJsonObject pack = readPack(packPath());
        QCOMPARE(pack.value(QStringLiteral("names")).toArray().toVariantList(), QVariant(names).toList());
        const QJsonObject files = pack.value(QStringLiteral("files")).toObject();
        QCOMPARE(files.value(QStringLiteral("pack.mcmeta")).toObject(),
                 (QJsonObject{{QStringLiteral("pack"),
                               QJsonObject{{QStringLiteral("pack_format"), 15},
                                           {QStringLiteral("description"), QStringLiteral("Velmar Rivivizi 模组汉化")}}}}));
        // The glossary works word by word and keeps the spaces, so "Iron Sword" becomes "铁 剑". A
        // word it does not know stays: "Turn on" becomes "Turn 开" and still counts as translated,
        // because the text changed.
        QCOMPARE(files.value(names.at(1)).toObject(),
                 (QJsonObject{{QStringLiteral("item.alpha.sword"), QStringLiteral("铁 剑")},
                              {QStringLiteral("item.alpha.blank"), QStringLiteral("   ")},
                              {QStringLiteral("item.alpha.number"), 5},
                              {QStringLiteral("item.alpha.list"), QJsonArray{1, 2}},
                              {QStringLiteral("item.alpha.object"), QJsonObject{{QStringLiteral("a"), 1}}},
                              {QStringLiteral("tip.alpha"), QStringLiteral("Turn 开")}}));
        // Both jars of one namespace in one file; the later jar wins a shared key.
        QCOMPARE(files.value(names.at(2)).toObject(),
                 (QJsonObject{{QStringLiteral("k.shared"), QStringLiteral("金")},
                              {QStringLiteral("k.one"), QStringLiteral("苹果")},
                              {QStringLiteral("k.two"), QStringLiteral("面包")}}));
        const QString raw = pack.value(QStringLiteral("raw")).toObject().value(names.at(1)).toString();
        QVERIFY2(raw.contains(QStringLiteral("\n    \"item.alpha.sword\": \"铁 剑\"")), qPrintable(raw));
        QVERIFY(!raw.contains(QLatin1String("\\u")));
    }

    void freeEngines()
    {
        QVERIFY(jar(QStringLiteral("m.jar"), QStringLiteral("m"), numberedTexts(30)));
        QVERIFY(runToEnd(makeRun(true, true)));
        QCOMPARE(m_rec.logs.mid(0, 3), (QStringList{QStringLiteral("正在探测翻译链路…"),
                                                    QStringLiteral("链路可用（有道（国内直连·推荐）），8 路并行翻译"),
                                                    QStringLiteral("待翻文本 30 条，来自 1 个模组")}));
        QVERIFY(m_rec.logs.contains(QStringLiteral("在线译文 30 条，其余 0 条用内置术语表兜底")));
        QVERIFY(!m_rec.progress.isEmpty());
        // Looks for the final report anywhere in the list, not at its end, so the test does not
        // depend on the order in which eight parallel translations report.
        QVERIFY(m_rec.progress.contains(QList<int>{30, 30, 100}));
        QVERIFY(m_rec.progress.size() <= 31);
        for (const QList<int>& p : m_rec.progress) {
            QCOMPARE(p.at(1), 30);
            // The percentage is rounded down: 7 of 30 gives 700 / 30 = 23. Only 30 of 30 can
            // therefore show 100.
            QCOMPARE(p.at(2), p.at(0) * 100 / 30);
        }
        QCOMPARE(m_rec.finished.size(), 1);
        QVERIFY(m_rec.finished.first().ok);
        const QJsonObject zh = readPack(packPath())
                                   .value(QStringLiteral("files")).toObject()
                                   .value(QStringLiteral("assets/m/lang/zh_cn.json")).toObject();
        QCOMPARE(zh.value(QStringLiteral("t007")).toString(), QStringLiteral("译Text 7"));
        QCOMPARE(zh.size(), 30);
    }

    void failingProbeFallsBackToGlossary()
    {
        m_engines->failAll();
        QVERIFY(jar(QStringLiteral("m.jar"), QStringLiteral("m"),
                    {{QStringLiteral("a"), QStringLiteral("Iron Sword")}}));
        QVERIFY(runToEnd(makeRun(true, true)));
        QCOMPARE(m_rec.logs.mid(0, 2), (QStringList{QStringLiteral("正在探测翻译链路…"),
                                                    QStringLiteral("链路不可用，本次改用内置术语表（可在设置里换引擎）")}));
        // Only the probe went out, to each engine of the automatic order in turn.
        QStringList probed;
        for (const FixtureRequest& r : m_engines->server.requests()) {
            // Requests for authorization are not attempts to translate, so they are left out of
            // the engine order compared below.
            if (r.path == Engines::authPath())
                continue;
            probed << r.path;
            QCOMPARE(Engines::sourceText(r), QStringLiteral("Iron Block"));
        }
        QCOMPARE(probed, (QStringList{Engines::path(Engines::Youdao), Engines::path(Engines::MyMemory),
                                      Engines::path(Engines::Google), Engines::path(Engines::Bing)}));
        // The problem text holds one note per engine, joined with "；", so four engines that failed
        // give four parts.
        QCOMPARE(m_rec.finished.first().engineProblem.split(QStringLiteral("；")).size(), 4);
        QVERIFY(m_rec.logs.contains(QStringLiteral("引擎回应：") + m_rec.finished.first().engineProblem));
        QVERIFY(m_rec.progress.isEmpty());
        QVERIFY(m_rec.logs.contains(QStringLiteral("在线译文 0 条，其余 1 条用内置术语表兜底")));
        QCOMPARE(m_rec.finished.size(), 1);
        // Engines that do not answer are no failure of the run: the glossary takes over and the
        // pack is still written, with the reason kept in engineProblem.
        QVERIFY(m_rec.finished.first().ok);
    }

    // The probe passes, then every text fails: after 12 in a row no more are sent.
    void twelveFailuresStopSending()
    {
        m_engines->failAll();
        // Set after failAll() so that it replaces the failing route of this one engine. Only the
        // probe's text is answered; without that the run would switch to the glossary before
        // sending a single text.
        m_engines->server.route(Engines::path(Engines::Youdao), FixtureRoute::handler([](const FixtureRequest& r) {
            if (Engines::sourceText(r) == QLatin1String("Iron Block"))
                return FixtureResponse::json("{\"translation\":[\"铁块\"],\"errorCode\":\"0\"}");
            return FixtureResponse::text(503, "busy");
        }));
        QVERIFY(jar(QStringLiteral("m.jar"), QStringLiteral("m"), numberedTexts(80, QStringLiteral("Qwx"))));
        QVERIFY(runToEnd(makeRun(true, true)));
        QVERIFY(m_rec.logs.contains(QStringLiteral("链路可用（有道（国内直连·推荐）），8 路并行翻译")));
        QVERIFY(!m_rec.progress.isEmpty());
        int highest = 0;
        for (const QList<int>& p : m_rec.progress)
            highest = qMax(highest, p.at(0));
        // When the twelfth failure is counted, up to 8 parallel requests may already be under way,
        // so at most 12 + 8 = 20 texts are done. With 80 texts waiting, a run that kept sending
        // would go far past that.
        QVERIFY2(highest <= 12 + 8, qPrintable(QString::number(highest)));
        QVERIFY(m_rec.logs.contains(QStringLiteral("在线译文 0 条，其余 80 条用内置术语表兜底")));
        QSet<QString> sent;
        for (const QString& s : engineSources())
            sent.insert(s);
        // A set, so that a text sent more than once counts once. The extra 1 is the probe's own
        // text, which the server saw as well.
        QVERIFY2(sent.size() <= 12 + 8 + 1, qPrintable(QString::number(sent.size())));
        QCOMPARE(m_rec.finished.size(), 1);
        QVERIFY(m_rec.finished.first().ok);
    }

    // Automatic engine choice: the probe goes down the engines' order, and
    // the run translates with the first that answers and names it.
    void automaticProbeFindsAnAnsweringEngine_data()
    {
        QTest::addColumn<QList<int>>("down");
        QTest::addColumn<int>("answering");
        QTest::newRow("youdao down") << QList<int>{Engines::Youdao} << int(Engines::MyMemory);
        QTest::newRow("youdao and mymemory down") << QList<int>{Engines::Youdao, Engines::MyMemory} << int(Engines::Google);
        QTest::newRow("only bing up") << QList<int>{Engines::Youdao, Engines::MyMemory, Engines::Google}
                                      << int(Engines::Bing);
    }
    void automaticProbeFindsAnAnsweringEngine()
    {
        QFETCH(QList<int>, down);
        QFETCH(int, answering);
        for (int e : down)
            m_engines->fail(e);
        QVERIFY(jar(QStringLiteral("m.jar"), QStringLiteral("m"), numberedTexts(6)));
        QVERIFY(runToEnd(makeRun(true, true)));
        // The notes are expected in the order of the row's list, which is also the order in which
        // the probe tries the engines.
        QStringList notes;
        for (int e : down)
            notes << QStringLiteral("%1：服务器返回 503：127.0.0.2 暂时不可用，请稍后重试").arg(xlate::freeEngineName(e));
        QCOMPARE(m_rec.logs.mid(0, 3),
                 (QStringList{QStringLiteral("正在探测翻译链路…"),
                              QStringLiteral("不可用的引擎：") + notes.join(QStringLiteral("；")),
                              QStringLiteral("链路可用（%1），8 路并行翻译").arg(xlate::freeEngineName(answering))}));
        QVERIFY(m_rec.logs.contains(QStringLiteral("在线译文 6 条，其余 0 条用内置术语表兜底")));
        QCOMPARE(m_rec.finished.size(), 1);
        QVERIFY(m_rec.finished.first().ok);
        // An engine answered in the end, so the outcome carries no problem. Those that were down
        // appear only in the log.
        QCOMPARE(m_rec.finished.first().engineProblem, QString());
        // Every text went to the engine that answered.
        QSet<QString> there;
        // The probe's text also went to this engine and is filtered out, which leaves exactly the
        // six texts of the jar.
        for (const FixtureRequest& r : m_engines->server.requests())
            if (r.path == Engines::path(answering) && Engines::sourceText(r) != QLatin1String("Iron Block"))
                there.insert(Engines::sourceText(r));
        QCOMPARE(there.size(), 6);
        const QJsonObject zh = readPack(packPath())
                                   .value(QStringLiteral("files")).toObject()
                                   .value(QStringLiteral("assets/m/lang/zh_cn.json")).toObject();
        QCOMPARE(zh.value(QStringLiteral("t003")).toString(), QStringLiteral("译Text 3"));
    }

    // A spent free allowance is told as such, in the log and in the outcome,
    // never as an engine that did not answer nor in the service's English.
    void quotaRefusalIsTold_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<bool>("httpStatus");
        QTest::newRow("mymemory chosen, 429 in the body") << int(Engines::MyMemory) << false;
        QTest::newRow("mymemory chosen, http 429") << int(Engines::MyMemory) << true;
        // Engine 0 is the automatic choice. The other rows name MyMemory outright and differ in
        // whether the refusal comes as an HTTP status or inside the reply's body.
        QTest::newRow("automatic, the others down") << 0 << false;
    }
    void quotaRefusalIsTold()
    {
        QFETCH(int, engine);
        QFETCH(bool, httpStatus);
        if (engine == 0)
            m_engines->failAll();
        // Comes after failAll(), which would otherwise leave this engine with the general failure
        // and not the quota refusal.
        m_engines->server.route(Engines::path(Engines::MyMemory), Engines::quotaSpent(httpStatus));
        // Reads the published settings and changes one field, so that the game folder set by
        // init() is kept and the pack still has a place to go.
        modlang::TranslateSettings settings = modlang::translateSettings();
        settings.freeEngine = engine;
        modlang::setTranslateSettings(settings);
        QVERIFY(jar(QStringLiteral("m.jar"), QStringLiteral("m"), numberedTexts(3)));
        QVERIFY(runToEnd(makeRun(true, true)));
        QCOMPARE(m_rec.finished.size(), 1);
        const QString problem = m_rec.finished.first().engineProblem;
        const QString told = QStringLiteral("MyMemory：免费额度已用完，暂时拒绝请求，请稍后再试或换用其它引擎");
        // With the automatic choice the problem lists the other engines too, so the quota note is
        // only one of its parts. With a chosen engine it has to be the whole text.
        if (engine == 0)
            QVERIFY2(problem.split(QStringLiteral("；")).contains(told), qPrintable(problem));
        else
            QCOMPARE(problem, told);
        QVERIFY(m_rec.logs.contains(QStringLiteral("引擎回应：") + problem));
        QVERIFY2(!problem.contains(QLatin1String("MYMEMORY")), qPrintable(problem));
    }

    // Texts the engine gave back unchanged are no translations: a mod's
    // count holds only texts that came out changed.
    void onlyChangedTextsCount()
    {
        // Only the probe's text and "Qwx 0" come back changed; every other text is echoed. The
        // probe has to get a real change, so that the run uses the engine and does not go straight
        // to the glossary.
        m_engines->server.route(Engines::path(Engines::Youdao), FixtureRoute::handler([](const FixtureRequest& r) {
            const QString source = Engines::sourceText(r);
            const bool translates = source == QLatin1String("Iron Block") || source == QLatin1String("Qwx 0");
            return FixtureResponse::json(
                QJsonDocument(QJsonObject{{QStringLiteral("translation"),
                                           QJsonArray{translates ? QStringLiteral("译") + source : source}},
                                          {QStringLiteral("errorCode"), QStringLiteral("0")}})
                    .toJson(QJsonDocument::Compact));
        }));
        QVERIFY(jar(QStringLiteral("m.jar"), QStringLiteral("m"), numberedTexts(5, QStringLiteral("Qwx"))));
        QVERIFY(jar(QStringLiteral("n.jar"), QStringLiteral("n"), numberedTexts(3, QStringLiteral("Vlorp"))));
        QVERIFY(runToEnd(makeRun(true, true)));
        // Of the 5 + 3 = 8 texts one came back changed. The made-up words are unknown to the
        // glossary too, so the other 7 stay English: 4 in m.jar, which reports 1, and 3 in n.jar,
        // which is still reported, with a count of 0.
        QVERIFY(m_rec.logs.contains(QStringLiteral("在线译文 1 条，其余 7 条用内置术语表兜底")));
        QVERIFY2(m_rec.logs.contains(QStringLiteral("已翻译 m.jar（1 条，4 条仍是英文）")), qPrintable(m_rec.logs.join('\n')));
        QVERIFY(m_rec.logs.contains(QStringLiteral("未翻译 n.jar（3 条仍是英文）")));
        QCOMPARE(m_rec.packed, (QStringList{QStringLiteral("0/1/m.jar"), QStringLiteral("1/0/n.jar")}));
    }

    // Not told to replace: a pack already there keeps its bytes, and the new
    // one takes the next free name.
    void existingPackIsKept_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("written");
        QTest::newRow("one there") << QStringList{QStringLiteral("汉化-test.zip")} << QStringLiteral("汉化-test-2.zip");
        QTest::newRow("two there") << QStringList{QStringLiteral("汉化-test.zip"), QStringLiteral("汉化-test-2.zip")}
                                   << QStringLiteral("汉化-test-3.zip");
        QTest::newRow("a link there")
            << QStringList{QStringLiteral("link:汉化-test.zip")} << QStringLiteral("汉化-test-2.zip");
    }
    void existingPackIsKept()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, written);
        QVERIFY(jar(QStringLiteral("m.jar"), QStringLiteral("m"), {{QStringLiteral("a"), QStringLiteral("Apple")}}));
        QVERIFY(QDir().mkpath(packDir()));
        QHash<QString, QByteArray> before;
        for (QString name : present) {
            if (name.startsWith(QLatin1String("link:"))) {
                name = name.mid(5);
                // The link's target does not exist, and QFile::exists() follows links, so a plain
                // existence test would call this name free. The name has to count as taken because
                // the link itself is there.
                QVERIFY(QFile::link(m_env.gameDir() + QStringLiteral("/nowhere.zip"), packPath(name)));
                continue;
            }
            QFile old(packPath(name));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an earlier pack: " + name.toUtf8());
            old.close();
            before.insert(name, fileBytes(packPath(name)));
        }
        // Asked before the run, while the folder is in its prepared state. The run then has to
        // arrive at the same name by itself.
        QCOMPARE(modlang::freePackName(packDir(), QStringLiteral("汉化-test.zip")), written);
        QVERIFY(runToEnd(makeRun(false, true)));
        QCOMPARE(m_rec.finished.size(), 1);
        QVERIFY2(m_rec.finished.first().ok, qPrintable(m_rec.finished.first().error));
        QCOMPARE(m_rec.finished.first().path, packPath(written));
        QCOMPARE(unzipListing(packPath(written)),
                 (QStringList{QStringLiteral("pack.mcmeta"), QStringLiteral("assets/m/lang/zh_cn.json")}));
        for (auto it = before.constBegin(); it != before.constEnd(); ++it)
            QCOMPARE(fileBytes(packPath(it.key())), it.value());
        // The link has to remain a link and an ordinary pack must not have become one. Looking at
        // the first name is enough, as the link row has no other.
        QVERIFY(QFileInfo(packPath(QStringLiteral("汉化-test.zip"))).isSymLink() == present.first().startsWith(QLatin1String("link:")));
    }

    void aiBatchesInKeyOrder()
    {
        QVERIFY(jar(QStringLiteral("m.jar"), QStringLiteral("m"), numberedTexts(120)));
        QVERIFY(runToEnd(makeRun(true, false)));
        const QList<ChatStandIn::Seen> seen = m_chat->seen();
        QCOMPARE(seen.size(), 3);
        // Batch keys are text numbers written as strings, so they sort as strings: 0, 1, 10, 100
        // to 109, 11, 110 to 119, 12 and so on. The first 40 in that order add up as 3 + 10 + 1 +
        // 10 + 8 + 1 + 7, which ends at 26.
        QStringList first{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("10")};
        for (int i = 100; i <= 109; ++i)
            first << QString::number(i);
        first << QStringLiteral("11");
        for (int i = 110; i <= 119; ++i)
            first << QString::number(i);
        for (int i = 12; i <= 19; ++i)
            first << QString::number(i);
        first << QStringLiteral("2");
        for (int i = 20; i <= 26; ++i)
            first << QString::number(i);
        QCOMPARE(first.size(), 40);
        QCOMPARE(seen.first().batch.keys(), first);
        QCOMPARE(seen.first().batch.value(QStringLiteral("107")).toString(), QStringLiteral("Text 107"));
        QCOMPARE(seen.at(1).batch.size(), 40);
        QCOMPARE(seen.at(2).batch.size(), 40);
        QCOMPARE(seen.first().system, modlang::aiSystemPrompt());
        QCOMPARE(seen.first().model, QStringLiteral("model-a"));
        QCOMPARE(seen.first().authorization, QByteArray("Bearer ") + kKey);
        // One report per batch, rounded down: 40 of 120 is 33, 80 of 120 is 66, and the last is
        // 100.
        QCOMPARE(m_rec.aiProgress, (QList<int>{33, 66, 100}));
        QVERIFY(m_rec.logs.contains(QStringLiteral("在线译文 120 条，其余 0 条用内置术语表兜底")));
        for (const QString& line : m_rec.logs)
            QVERIFY(!line.contains(QLatin1String(kKey)));
        const QJsonObject zh = readPack(packPath())
                                   .value(QStringLiteral("files")).toObject()
                                   .value(QStringLiteral("assets/m/lang/zh_cn.json")).toObject();
        QCOMPARE(zh.value(QStringLiteral("t119")).toString(), QStringLiteral("AIText 119"));
    }

    // Settings published while batch 1 is held reach batch 2, not batch 1.
    void settingsReachTheNextBatch()
    {
        QVERIFY(jar(QStringLiteral("m.jar"), QStringLiteral("m"), numberedTexts(50)));
        m_chat->hold();
        std::weak_ptr<std::atomic<bool>> flag;
        modlang::TranslateRun run = makeRun(true, false);
        // Only a weak reference is kept, and the local run is emptied after the start. From then
        // on the worker's copy is the flag's only owner, so expired() means the run has ended.
        flag = run.cancel;
        modlang::startTranslation(run);
        run = modlang::TranslateRun();
        // The first request has to have arrived before new settings are published. Otherwise batch
        // 1 could already pick them up and the test would prove nothing.
        QVERIFY(m_chat->server.waitForRequests(1, kWaitMs));
        publish(m_chat2->endpoint(), QStringLiteral("model-b"));
        m_chat->release();
        QTRY_VERIFY_WITH_TIMEOUT(flag.expired() && m_rec.ends() == 1, kWaitMs);
        QTest::qWait(20);
        QCOMPARE(m_chat->seen().size(), 1);
        QCOMPARE(m_chat->seen().first().model, QStringLiteral("model-a"));
        QCOMPARE(m_chat->seen().first().batch.size(), 40);
        QCOMPARE(m_chat2->seen().size(), 1);
        QCOMPARE(m_chat2->seen().first().model, QStringLiteral("model-b"));
        QCOMPARE(m_chat2->seen().first().batch.size(), 10);
        // 50 texts make batches of 40 and 10, so the first report is 40 * 100 / 50 = 80.
        QCOMPARE(m_rec.aiProgress, (QList<int>{80, 100}));
        QCOMPARE(m_rec.finished.size(), 1);
    }

    void aiReplies_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("sword");
        QTest::addColumn<QString>("pickaxe");
        QTest::addColumn<int>("machine");
        const QString glossSword = QStringLiteral("铁 剑");
        const QString glossPick = QStringLiteral("钻石 镐");
        QTest::newRow("plain") << "plain" << "AIIron Sword" << "AIDiamond Pickaxe" << 2;
        QTest::newRow("fenced with language tag") << "fenced" << "AIIron Sword" << "AIDiamond Pickaxe" << 2;
        QTest::newRow("not json") << "prose" << glossSword << glossPick << 0;
        QTest::newRow("missing key") << "missing" << "AIIron Sword" << glossPick << 1;
        QTest::newRow("failing endpoint") << "fail" << glossSword << glossPick << 0;
        QTest::newRow("reply equals source") << "echo" << glossSword << glossPick << 0;
        QTest::newRow("value not text") << "number" << glossSword << glossPick << 0;
        QTest::newRow("no endpoint") << "noendpoint" << glossSword << glossPick << 0;
    }

    void aiReplies()
    {
        QFETCH(QString, mode);
        // The sword's key sorts first, so it is text 0 and the pickaxe text 1. Removing "1" in the
        // missing row therefore sends only the pickaxe to the glossary. The fail row falls through
        // to the good JSON at the end, so nothing but the status 500 can make the run reject it.
        m_chat->setAnswer([mode](const QJsonObject& batch, int* status) {
            QJsonObject out;
            for (auto it = batch.constBegin(); it != batch.constEnd(); ++it)
                out.insert(it.key(), QStringLiteral("AI") + it.value().toString());
            const QString json = QString::fromUtf8(QJsonDocument(out).toJson());
            if (mode == QLatin1String("fenced"))
                return QStringLiteral("```json\n") + json + QStringLiteral("\n```\n");
            if (mode == QLatin1String("prose"))
                return QStringLiteral("Sure! Here is the translation: ") + json;
            if (mode == QLatin1String("missing")) {
                out.remove(QStringLiteral("1"));
                return QString::fromUtf8(QJsonDocument(out).toJson());
            }
            if (mode == QLatin1String("fail"))
                *status = 500;
            if (mode == QLatin1String("echo"))
                return QString::fromUtf8(QJsonDocument(batch).toJson());
            if (mode == QLatin1String("number"))
                return QStringLiteral("{\"0\": 1, \"1\": [\"x\"]}");
            return json;
        });
        if (mode == QLatin1String("noendpoint"))
            publish(QString());  // the typed-endpoint row has none of its own
        QVERIFY(jar(QStringLiteral("m.jar"), QStringLiteral("m"),
                    {{QStringLiteral("a.sword"), QStringLiteral("Iron Sword")},
                     {QStringLiteral("b.pickaxe"), QStringLiteral("Diamond Pickaxe")}}));
        QVERIFY(runToEnd(makeRun(true, false)));
        // One request even when the reply is unusable: a batch that failed is not sent again.
        // Without an endpoint nothing is sent at all.
        QCOMPARE(m_chat->seen().size(), mode == QLatin1String("noendpoint") ? 0 : 1);
        QFETCH(int, machine);
        QVERIFY(m_rec.logs.contains(
            QStringLiteral("在线译文 %1 条，其余 %2 条用内置术语表兜底").arg(machine).arg(2 - machine)));
        // Progress counts batches dealt with, not batches that succeeded, so even a failing or
        // missing endpoint reaches 100.
        QCOMPARE(m_rec.aiProgress, QList<int>{100});
        const QJsonObject zh = readPack(packPath())
                                   .value(QStringLiteral("files")).toObject()
                                   .value(QStringLiteral("assets/m/lang/zh_cn.json")).toObject();
        QTEST(zh.value(QStringLiteral("a.sword")).toString(), "sword");
        QTEST(zh.value(QStringLiteral("b.pickaxe")).toString(), "pickaxe");
    }

    void onlyMissingKeys()
    {
        // Every text already in the jar's own Chinese file: nothing to do.
        QVERIFY(jar(QStringLiteral("full.jar"), QStringLiteral("full"),
                    {{QStringLiteral("a"), QStringLiteral("Iron")}, {QStringLiteral("blank"), QStringLiteral(" ")}},
                    {{QStringLiteral("a"), QStringLiteral("铁块")}, {QStringLiteral("extra"), 1}}));
        // The blank text has no Chinese counterpart, but a blank alone is no reason for a pack.
        // The run ends with nothingToTranslate before it logs a line or writes a file.
        QVERIFY(runToEnd(makeRun(false, true, true)));
        QCOMPARE(m_rec.nothing, 1);
        QCOMPARE(m_rec.finished.size(), 0);
        QVERIFY(m_rec.logs.isEmpty());
        QVERIFY(!QFile::exists(packPath()));

        // Some keys present: those stay out of the pack, so the jar's text stays.
        m_rec = Recorder();
        m_reports = std::make_unique<ModTranslateReports>();
        m_rec.attach(m_reports.get());
        // Key a has Chinese text and stays out, b is translated, and c is empty but missing from
        // the Chinese file, so it is copied as it is. d is empty in English yet has Chinese text,
        // which the pack must not cover with an empty one.
        QVERIFY(jar(QStringLiteral("part.jar"), QStringLiteral("part"),
                    {{QStringLiteral("a"), QStringLiteral("Iron")},
                     {QStringLiteral("b"), QStringLiteral("Gold")},
                     {QStringLiteral("c"), QStringLiteral("")},
                     {QStringLiteral("d"), QStringLiteral("")}},
                    {{QStringLiteral("a"), QStringLiteral("铁块")}, {QStringLiteral("d"), QStringLiteral("已有")}}));
        QVERIFY(runToEnd(makeRun(false, true, true)));
        QCOMPARE(m_rec.finished.size(), 1);
        // full.jar is still in the folder and is scanned again, but adds nothing, so only part.jar
        // counts and gets a file.
        QCOMPARE(m_rec.finished.first().modCount, 1);
        const QJsonObject files = readPack(packPath()).value(QStringLiteral("files")).toObject();
        QVERIFY(!files.contains(QStringLiteral("assets/full/lang/zh_cn.json")));
        QCOMPARE(files.value(QStringLiteral("assets/part/lang/zh_cn.json")).toObject(),
                 (QJsonObject{{QStringLiteral("b"), QStringLiteral("金")}, {QStringLiteral("c"), QString()}}));
    }

    void cancelAtEachCheck_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("chatRequests");
        QTest::newRow("after the probe") << "probe" << 0;
        QTest::newRow("after the free engines") << "free" << 0;
        QTest::newRow("before the first batch") << "ai-first" << 0;
        QTest::newRow("before the second batch") << "ai-second" << 1;
    }

    void cancelAtEachCheck()
    {
        QFETCH(QString, where);
        const bool ai = where.startsWith(QLatin1String("ai"));
        QVERIFY(jar(QStringLiteral("m.jar"), QStringLiteral("m"), numberedTexts(60)));
        modlang::TranslateRun run = makeRun(true, !ai);
        std::weak_ptr<std::atomic<bool>> weak = run.cancel;
        if (where == QLatin1String("probe") || where == QLatin1String("ai-first")) {
            // Raised before the start in both rows. Which check meets it depends on the kind of
            // run: the one after the probe with free engines, the one before the first batch with
            // the AI.
            run.cancel->store(true);
        } else if (where == QLatin1String("free")) {
            // The flag goes up while the texts are being translated.
            m_engines->server.route(Engines::path(Engines::Youdao), FixtureRoute::handler([weak](const FixtureRequest& r) {
                // The probe's text is skipped, or the run would already stop at the earlier check.
                // The handler holds only a weak reference, because the server keeps the handler
                // and a shared one would stop the flag from ever expiring.
                if (Engines::sourceText(r) != QLatin1String("Iron Block"))
                    if (auto flag = weak.lock())
                        flag->store(true);
                return FixtureResponse::json(
                    QJsonDocument(QJsonObject{{QStringLiteral("translation"),
                                               QJsonArray{QStringLiteral("译") + Engines::sourceText(r)}},
                                              {QStringLiteral("errorCode"), QStringLiteral("0")}})
                        .toJson(QJsonDocument::Compact));
            }));
        } else {
            m_chat->hold();
        }
        modlang::startTranslation(run);
        if (where == QLatin1String("ai-second")) {
            // Batch 1 is held at the server while the flag goes up, so the run first meets it at
            // the check before batch 2. That is why exactly one request is expected.
            QVERIFY(m_chat->server.waitForRequests(1, kWaitMs));
            run.cancel->store(true);
            m_chat->release();
        }
        // Drops this test's own share of the flag, which has to wait until the branch above has
        // used run.cancel. expired() below then depends on the worker alone.
        run = modlang::TranslateRun();
        QTRY_VERIFY_WITH_TIMEOUT(weak.expired() && m_rec.ends() == 1, kWaitMs);
        QTest::qWait(20);
        QCOMPARE(m_rec.stopped, 1);
        QCOMPARE(m_rec.finished.size(), 0);
        QTEST(int(m_chat->seen().size()), "chatRequests");
        QVERIFY(!QFile::exists(packPath()));
        QVERIFY(!QDir(packDir()).exists());
        if (where == QLatin1String("free")) {
            QVERIFY(!m_rec.progress.isEmpty());
            // The engines stop taking new texts once the flag is up, so the last progress stays
            // short of the full 60.
            QVERIFY(m_rec.progress.last().at(0) < 60);
        }
    }

    // The receiver goes away while batch 1 is in flight: with a second
    // batch the run stops at its check; with one batch it is past its last
    // check and still writes the pack.
    void receiverGoneMidRun_data()
    {
        QTest::addColumn<int>("texts");
        QTest::addColumn<bool>("packWritten");
        // With batches of 40, 60 texts make two batches and 30 make one. Only the first case still
        // has a check ahead when the receiver goes.
        QTest::newRow("a check follows") << 60 << false;
        QTest::newRow("past the last check") << 30 << true;
    }

    void receiverGoneMidRun()
    {
        QFETCH(int, texts);
        QVERIFY(jar(QStringLiteral("m.jar"), QStringLiteral("m"), numberedTexts(texts)));
        m_chat->hold();
        modlang::TranslateRun run = makeRun(true, false);
        std::weak_ptr<std::atomic<bool>> flag = run.cancel;
        modlang::startTranslation(run);
        run = modlang::TranslateRun();
        QVERIFY(m_chat->server.waitForRequests(1, kWaitMs));
        // Lets reports that are already queued arrive before they are counted, so any rise after
        // this point would come from the time after the receiver was destroyed.
        QTest::qWait(50);
        const int before = m_rec.total();
        m_reports.reset();
        m_chat->release();
        QTRY_VERIFY_WITH_TIMEOUT(flag.expired(), kWaitMs);
        QTest::qWait(100);  // anything queued is delivered now, or dropped
        QCOMPARE(m_rec.total(), before);
        QCOMPARE(m_chat->seen().size(), 1);
        QFETCH(bool, packWritten);
        QCOMPARE(QFile::exists(packPath()), packWritten);
        if (packWritten)
            QCOMPARE(readPack(packPath()).value(QStringLiteral("files")).toObject()
                         .value(QStringLiteral("assets/m/lang/zh_cn.json")).toObject().size(),
                     texts);
    }

    // A run without machine translation has no check at all.
    void receiverGoneBeforeGlossaryRun()
    {
        QVERIFY(jar(QStringLiteral("m.jar"), QStringLiteral("m"), {{QStringLiteral("a"), QStringLiteral("Apple")}}));
        modlang::TranslateRun run = makeRun(false, true);
        // The run was built while the reports object existed and starts after it has gone, so it
        // has to notice the loss by itself and still write the pack.
        m_reports.reset();
        QVERIFY(runToEnd(run, false));
        QCOMPARE(m_rec.total(), 0);
        QVERIFY(QFile::exists(packPath()));
    }

    // Told to replace: the pack of that name is replaced, and a failed
    // write leaves the old one as it was.
    void packReplacedAndFailuresKeepTheOld()
    {
        const auto replacing = [this] {
            modlang::TranslateRun run = makeRun(false, true);
            run.replaceExisting = true;
            return run;
        };
        QVERIFY(jar(QStringLiteral("m.jar"), QStringLiteral("m"), {{QStringLiteral("a"), QStringLiteral("Apple")}}));
        QVERIFY(QDir().mkpath(packDir()));
        {
            QFile old(packPath());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older pack of the same name");
        }
        QVERIFY(runToEnd(replacing()));
        QCOMPARE(m_rec.finished.size(), 1);
        QVERIFY(m_rec.finished.first().ok);
        QCOMPARE(unzipListing(packPath()),
                 (QStringList{QStringLiteral("pack.mcmeta"), QStringLiteral("assets/m/lang/zh_cn.json")}));
        const QByteArray good = fileBytes(packPath());

        // A write cut short by a full disk leaves the old pack as it was.
        QJsonObject big;
        // 200 values of 100 words make 120,000 characters of source text, more than seven times
        // the 16 * 1024 = 16384 bytes allowed below.
        for (int i = 0; i < 200; ++i)
            big.insert(QStringLiteral("k%1").arg(i), QStringLiteral("Apple ").repeated(100));
        QVERIFY(jar(QStringLiteral("m.jar"), QStringLiteral("m"), big));
        m_rec.finished.clear();
        {
            // The limit lasts for this block only, and the jar was written before it.
            // runTranslation() is called directly so that the write happens inside the block;
            // startTranslation() would return while the run was still going.
            testsupport::FileSizeLimit limit(16 * 1024);
            modlang::runTranslation(replacing());
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_rec.finished.size(), 1, kWaitMs);
        QVERIFY(!m_rec.finished.first().ok);
        QCOMPARE(m_rec.finished.first().error, QStringLiteral("无法写入: ") + packPath());
        QCOMPARE(fileBytes(packPath()), good);
        // Hidden files are listed as well, so a half-written temporary file left beside the pack
        // would be found, whatever its name.
        QCOMPARE(QDir(packDir()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(packPath()).fileName()});

        // "resourcepacks" is a file.
        QVERIFY(QDir(packDir()).removeRecursively());
        {
            // Opening for writing creates an empty file under the folder's name, so the folder
            // cannot be made and the write fails before there is any pack.
            QFile blocker(packDir());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        m_rec.finished.clear();
        modlang::runTranslation(replacing());
        QTRY_COMPARE_WITH_TIMEOUT(m_rec.finished.size(), 1, kWaitMs);
        QVERIFY(!m_rec.finished.first().ok);
        QCOMPARE(m_rec.finished.first().error, QStringLiteral("无法写入: ") + packPath());
        QCOMPARE(m_rec.finished.first().path, packPath());
    }

    void noGameFolder()
    {
        QVERIFY(jar(QStringLiteral("m.jar"), QStringLiteral("m"), {{QStringLiteral("a"), QStringLiteral("Apple")}}));
        modlang::TranslateSettings s = modlang::translateSettings();
        // Only the settings lose the folder. The jars are still found, because the run carries its
        // own modsDir, so the failure comes from having nowhere to write.
        s.gameDir.clear();
        modlang::setTranslateSettings(s);
        modlang::runTranslation(makeRun(false, true));
        QTRY_COMPARE_WITH_TIMEOUT(m_rec.finished.size(), 1, kWaitMs);
        QVERIFY(!m_rec.finished.first().ok);
        QCOMPARE(m_rec.finished.first().error, QStringLiteral("未设置游戏目录，无法写入资源包"));
        // An empty game folder joined with the usual subfolder would point at the root of the file
        // system, so this makes sure nothing was written there.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/resourcepacks/汉化-test.zip")));
    }

    void packNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::newRow("plain") << "pack.zip" << true;
        QTest::newRow("upper-case suffix") << "Pack.ZIP" << true;
        QTest::newRow("parent folder") << "../escape.zip" << false;
        QTest::newRow("sub folder") << "sub/pack.zip" << false;
        QTest::newRow("no suffix") << "pack" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot dot") << ".." << false;
    }

    void packNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QVERIFY(jar(QStringLiteral("m.jar"), QStringLiteral("m"), {{QStringLiteral("a"), QStringLiteral("Apple")}}));
        modlang::TranslateRun run = makeRun(false, true);
        run.packName = name;
        modlang::runTranslation(run);
        QTRY_COMPARE_WITH_TIMEOUT(m_rec.finished.size(), 1, kWaitMs);
        QCOMPARE(m_rec.finished.first().ok, ok);
        if (ok) {
            QCOMPARE(m_rec.finished.first().path, packPath(name));
            QVERIFY(QFile::exists(packPath(name)));
        } else {
            // A bad name is refused before anything else happens: no log line and no pack folder.
            // "../escape.zip" would land in the game folder itself, which is where the last check
            // looks.
            QCOMPARE(m_rec.finished.first().error, QStringLiteral("资源包名无效：") + name);
            QVERIFY(m_rec.logs.isEmpty());
            QVERIFY(!QDir(packDir()).exists());
            QVERIFY(!QFile::exists(m_env.gameDir() + QStringLiteral("/escape.zip")));
        }
    }

    // Members are destroyed in reverse order, which would take m_rec away before m_reports, whose
    // connections point into it. Releasing the reports here avoids relying on that order.
    void cleanupTestCase()
    {
        m_reports.reset();
        m_chat.reset();
        m_chat2.reset();
    }
};

VR_TEST_MAIN(ModTranslateRunTest)
#include "tst_modtranslaterun.moc"
