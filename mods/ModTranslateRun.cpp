/*
 * Carries one translation run from the chosen mods to a written resource pack. Texts are gathered
 * into a flat list whose index ties each source text to its result, entry and key. The free
 * engines or an AI service fill the results, the glossary takes the texts they left as they were,
 * and the outcomes are regrouped by mod id into language files. Reports go through post to the GUI
 * thread, and a run sends at most one closing report: stopped, nothingToTranslate or finished.
 * Engine settings and the game folder are read where they are needed, so a change can take effect
 * midway.
 */
#include "mods/ModTranslateRun.h"

#include "foundation/AiTranslate.h"
#include "foundation/BatchTranslate.h"
#include "foundation/FreeTranslate.h"
#include "foundation/GameFolderLayout.h"
#include "foundation/SafePath.h"
#include "foundation/Zip.h"
#include "mods/BuiltinGlossary.h"
#include "mods/ModTranslateSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <functional>
#include <thread>

namespace modlang {
namespace {

// The log line after a successful probe spells out this number in its text, so both have to change
// together.
constexpr int kFreeLanes = 8;
constexpr int kMaxFailsInRow = 12;
constexpr int kProbeTimeoutMs = 3500;
// The progress formula of the AI branch has this size times 100 written out as 4000; change them
// together.
constexpr int kAiBatch = 40;
constexpr int kAiTimeoutMs = 60000;
constexpr int kFreeTextTimeoutMs = 6000;

using Receiver = QPointer<ModTranslateReports>;

// Queues call to the GUI thread through the application object, which
// outlives every receiver; the receiver is looked at again when it runs.
void post(const Receiver& receiver, const std::function<void(ModTranslateReports*)>& call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!receiver || !app)
        return;
    // Both captures are by value: the worker may have left post, or ended, before the GUI thread
    // gets to this call.
    QMetaObject::invokeMethod(
        app,
        [receiver, call] {
            if (receiver)
                call(receiver.data());
        },
        Qt::QueuedConnection);
}

void postLog(const Receiver& receiver, const QString& line)
{
    post(receiver, [line](ModTranslateReports* r) { emit r->logLine(line); });
}

void postStopped(const Receiver& receiver)
{
    post(receiver, [](ModTranslateReports* r) { emit r->stopped(); });
}

int clampedBackend(int backend)
{
    // Limits the top end only: with 5 presets, 9 becomes 4. Zero and negative values pass through,
    // and askBatch takes them to mean the free engines.
    return qMin(backend, xlate::aiPresetCount() - 1);
}

// The reply with a surrounding code fence (and its language tag) removed.
QString unfence(QString reply)
{
    // Trimming first lets the fence be found after leading blank lines. A reply of "```json", a
    // line {"0":"x"} and a closing "```" comes out as {"0":"x"}; a reply without a fence is only
    // trimmed.
    reply = reply.trimmed();
    if (reply.startsWith(QLatin1String("```"))) {
        const int lineEnd = reply.indexOf(QLatin1Char('\n'));
        if (lineEnd >= 0)
            reply = reply.mid(lineEnd + 1);
        if (reply.endsWith(QLatin1String("```")))
            reply.chop(3);
        reply = reply.trimmed();
    }
    return reply;
}

// One AI batch: the reply's object, or an empty one when none came back.
QJsonObject askBatch(const QJsonObject& batch)
{
    // Read once per batch, so a changed engine, model or key applies from the next batch on, while
    // one batch keeps to a single set of values.
    const TranslateSettings settings = translateSettings();
    const int backend = clampedBackend(settings.aiBackend);
    if (backend <= 0) {
        // The setting was switched to the free engines during the run.
        QJsonObject reply;
        // Texts go out one after another here, unlike the parallel lanes of a run that began with
        // the free engines. A text without an answer is left out of the reply, so the caller keeps
        // its English.
        for (auto it = batch.constBegin(); it != batch.constEnd(); ++it) {
            const QString out = xlate::freeTranslate(it.value().toString(), QStringLiteral("zh-CN"),
                                                     settings.freeEngine, nullptr, kFreeTextTimeoutMs);
            if (!out.isEmpty())
                reply.insert(it.key(), out);
        }
        return reply;
    }
    const xlate::AiPreset& preset = xlate::aiPreset(backend);
    QString endpoint = settings.aiEndpoint.trimmed();
    if (endpoint.isEmpty())
        endpoint = preset.endpoint();
    QString model = settings.aiModel.trimmed();
    if (model.isEmpty())
        model = preset.defaultModel();
    // With neither a typed address nor a preset one there is nothing to ask; the empty object
    // leaves the whole batch in English for the glossary.
    if (endpoint.isEmpty())
        return QJsonObject();
    QString error;  // not shown: the count line says how many texts kept a translation
    const QString reply = xlate::aiComplete(endpoint, model, settings.aiKey, aiSystemPrompt(),
                                            QString::fromUtf8(QJsonDocument(batch).toJson(QJsonDocument::Compact)),
                                            &error, kAiTimeoutMs);
    // A failed request, plain prose or a JSON array all end as an empty object here, because
    // object() of a document that holds no object is empty. The caller therefore needs no separate
    // error path.
    return QJsonDocument::fromJson(unfence(reply).toUtf8()).object();
}

QByteArray indented(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QSet<QString> existingKeys(const QString& modsDir, const ModLangEntry& entry)
{
    // Stays empty when the jar has no readable Chinese file or that file is not a JSON object;
    // every text of the mod then counts as missing.
    QSet<QString> keys;
    // The Chinese file is looked for beside the English one: "assets/foo/lang/en_us.json" leads to
    // "assets/foo/lang/zh_cn.json".
    QString zhName = entry.langPath;
    zhName.replace(QStringLiteral("/en_us.json"), QStringLiteral("/zh_cn.json"));
    const QString jar = safepath::join(modsDir, entry.jarName);
    QByteArray bytes;
    if (jar.isEmpty() || !readLangFile(jar, zhName, &bytes))
        return keys;
    const QJsonObject zh = QJsonDocument::fromJson(bytes).object();
    // Only the key matters: a key whose Chinese value is blank counts as present too.
    for (auto it = zh.constBegin(); it != zh.constEnd(); ++it)
        keys.insert(it.key());
    return keys;
}

bool nameTaken(const QString& folder, const QString& name)
{
    const QFileInfo info(safepath::join(folder, name));
    // exists() follows links and is false for one whose target is gone, so the link test is needed
    // to count that name as taken.
    return info.exists() || info.isSymLink();
}

PackResult writePack(const QString& packName, bool replaceExisting, const QList<QPair<QString, QByteArray>>& archive,
                     int modCount)
{
    PackResult result;
    result.modCount = modCount;
    // Read at writing time, so the pack goes to the game folder set now, not the one set when the
    // run began.
    const QString gameDir = translateSettings().gameDir;
    if (gameDir.trimmed().isEmpty()) {
        // Never a "resourcepacks" folder at the file-system root.
        result.error = QStringLiteral("未设置游戏目录，无法写入资源包");
        return result;
    }
    const QString folder = packFolder(gameDir);
    QDir().mkpath(folder);
    // A pack that appeared since the player was asked is kept as well.
    result.path = safepath::join(folder, replaceExisting ? packName : freePackName(folder, packName));
    // The writer goes through a temporary file that replaces the old pack
    // only once every byte is written, so a failed write leaves it intact.
    result.ok = zip::writeStored(result.path, archive, &result.error);
    // Keeps the rule of PackResult that error is empty on success, whatever the writer left in it.
    if (result.ok)
        result.error.clear();
    return result;
}

} // namespace

QString packFolder(const QString& gameDir)
{
    return GameFolderLayout(gameDir).resourcePacksDir();
}

QString freePackName(const QString& folder, const QString& packName)
{
    if (!nameTaken(folder, packName))
        return packName;
    // The suffix is cut off and put back as typed: if "Pack.ZIP" is taken, the stem is "Pack" and
    // the next name tried is "Pack-2.ZIP". A name without the suffix gets the number at its end.
    const bool zip = packName.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
    const QString stem = zip ? packName.chopped(4) : packName;
    const QString suffix = zip ? packName.right(4) : QString();
    for (int n = 2;; ++n) {
        const QString name = stem + QLatin1Char('-') + QString::number(n) + suffix;
        if (!nameTaken(folder, name))
            return name;
    }
}

QString aiSystemPrompt()
{
    // runTranslation looks translations up by the keys it sent, so the demand for identical keys
    // must stay in this text. unfence handles replies that use a code block all the same.
    return QStringLiteral("你是 Minecraft 模组本地化译者。把用户给的 JSON 对象的每个值翻译成简体中文，保留专有名词"
                          "（模组名、物品 ID）与占位符（%s、%d、{0}）。只输出一个 JSON 对象，键与输入完全一致，"
                          "不要 markdown 代码块。");
}

void runTranslation(const TranslateRun& run)
{
    const Receiver& receiver = run.reports;
    // True means carry on. A run without a cancel flag can still be ended by its receiver going
    // away.
    const auto check = [&run]() { return run.reports && !(run.cancel && run.cancel->load()); };
    const auto finish = [&receiver](const PackResult& result) {
        post(receiver, [result](ModTranslateReports* r) { emit r->finished(result); });
    };

    // Tested before any probe or jar is touched. A bad name ends the run through finished with ok
    // false, not through stopped, so the player gets the reason.
    if (!safepath::isSegment(run.packName) || !run.packName.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
        PackResult bad;
        bad.error = QStringLiteral("资源包名无效：") + run.packName;
        finish(bad);
        return;
    }

    // 1. Probe the free engines the texts will go to: the chosen one, or
    // for the automatic choice each in turn until one answers.
    bool machine = run.machine;
    // Holds the first reason found: the probe's notes go in here, and the later check after step 4
    // fills it only while it is empty.
    QString engineProblem;
    // Only the free engines are probed; an AI service shows whether it works with its first batch.
    if (machine && run.freeEngines) {
        postLog(receiver, QStringLiteral("正在探测翻译链路…"));
        QString notes;
        const int answered = xlate::quickProbeForBatch(translateSettings().freeEngine, &notes, kProbeTimeoutMs);
        machine = answered > 0;
        if (!check()) {
            postStopped(receiver);
            return;
        }
        if (machine && !notes.isEmpty())
            postLog(receiver, QStringLiteral("不可用的引擎：%1").arg(notes));
        postLog(receiver, machine
                              ? QStringLiteral("链路可用（%1），8 路并行翻译").arg(xlate::freeEngineName(answered))
                              : QStringLiteral("链路不可用，本次改用内置术语表（可在设置里换引擎）"));
        // The run goes on without an engine: step 3 is skipped, the results stay equal to the
        // texts, and step 4 hands every text to the glossary.
        if (!machine) {
            postLog(receiver, QStringLiteral("引擎回应：%1").arg(notes));
            engineProblem = notes;
        }
    }

    // 2. Collect the texts, in entry order and then key order.
    QList<PendingText> pending;
    // Runs parallel to run.entries. A set stays empty for a skipped entry or when onlyMissing is
    // off, so the lookups below and in step 5 need no extra case.
    QVector<QSet<QString>> existingByEntry(run.entries.size());
    for (int j = 0; j < run.entries.size(); ++j) {
        const ModLangEntry& entry = run.entries.at(j);
        // The id becomes a folder name inside the pack, so it has to be a single path segment. A
        // skipped entry gets no outputs, and step 5 passes over it.
        if (!safepath::isSegment(entry.modId))
            continue;
        if (run.onlyMissing)
            existingByEntry[j] = existingKeys(run.modsDir, entry);
        const QSet<QString>& existing = existingByEntry.at(j);
        for (auto it = entry.strings.constBegin(); it != entry.strings.constEnd(); ++it) {
            // toString() gives an empty string for a value that is not text, so numbers and
            // objects drop out here together with blank texts.
            const QString text = it.value().toString();
            if (!text.trimmed().isEmpty() && !existing.contains(it.key()))
                pending.append({j, it.key(), text});
        }
    }
    if (pending.isEmpty()) {
        post(receiver, [](ModTranslateReports* r) { emit r->nothingToTranslate(); });
        return;
    }
    postLog(receiver, QStringLiteral("待翻文本 %1 条，来自 %2 个模组").arg(pending.size()).arg(run.entries.size()));
    QStringList texts;
    texts.reserve(pending.size());
    for (const PendingText& p : pending)
        texts.append(p.text);
    // Starting as a copy sets the rule step 4 relies on: results[i] equal to texts[i] means that
    // text has no machine translation. Both lists must keep the length and order of pending.
    QStringList results = texts;

    // 3. Machine translation.
    if (machine && run.freeEngines) {
        // Shared, so copies of the callback compare against one value. Starting at -1 lets the
        // first report through even at 0 percent.
        auto lastPercent = std::make_shared<std::atomic<int>>(-1);
        const auto reportProgress = [receiver, lastPercent](int done, int total) {
            const int percent = total > 0 ? int(qint64(done) * 100 / total) : 0;
            // Posts only when the whole percent changes, which spares the GUI queue: with 1000
            // texts, counts 10 to 19 are all 1 percent and, arriving in order, give one report.
            // The last count goes through regardless.
            if (lastPercent->exchange(percent) == percent && done != total)
                return;
            post(receiver, [done, total, percent](ModTranslateReports* r) { emit r->progress(done, total, percent); });
        };
        // The raw flag pointer stays valid during the call because run holds its shared owner. A
        // vanished receiver alone is noticed only at the check after it.
        results = xlate::freeTranslateMany(texts, QStringLiteral("zh-CN"), translateSettings().freeEngine,
                                           reportProgress, run.cancel.get(), kFreeLanes, kMaxFailsInRow);
        if (!check()) {
            postStopped(receiver);
            return;
        }
    } else if (machine) {
        const int n = texts.size();
        QStringList keys;
        keys.reserve(n);
        for (int i = 0; i < n; ++i)
            keys.append(QString::number(i));
        // For 12 texts the order is "0", "1", "10", "11", "2" and so on, so a position k is not a
        // text index. At k = 2 the key is "10", and toInt() leads back to texts[10] and
        // results[10].
        std::sort(keys.begin(), keys.end());  // as text: "10" before "2"
        int batchesDone = 0;
        for (int start = 0; start < n; start += kAiBatch) {
            // A request under way is not interrupted; a stop takes effect before the next batch
            // and discards the batches already answered, since no pack is written.
            if (!check()) {
                postStopped(receiver);
                return;
            }
            QJsonObject batch;
            const int end = qMin(start + kAiBatch, n);
            for (int k = start; k < end; ++k)
                batch.insert(keys.at(k), texts.at(keys.at(k).toInt()));
            const QJsonObject reply = askBatch(batch);
            for (int k = start; k < end; ++k) {
                // A key that is missing, or whose value is empty or not text, gives an empty
                // string and keeps the English. Keys the service made up are never looked at.
                const QString out = reply.value(keys.at(k)).toString();
                if (!out.isEmpty())
                    results[keys.at(k).toInt()] = out;
            }
            ++batchesDone;
            // Each batch counts as 40 full texts, so the last, shorter one can overshoot: for 100
            // texts the values are 40, 80 and then 120, cut to 100. The 64-bit product avoids
            // overflow.
            const int percent = int(qMin<qint64>(qint64(4000) * batchesDone / n, 100));
            post(receiver, [percent](ModTranslateReports* r) { emit r->aiProgress(percent); });
        }
    }

    // 4. Final texts: a machine translation that changed the text, else the glossary.
    // Each text is counted by how it came out, per entry and in all.
    struct Tally {
        // The three counts of an entry add up to its number of pending texts, as each text raises
        // exactly one of them.
        int machine = 0;
        int glossary = 0;
        int unchanged = 0;
    };
    QVector<QHash<QString, QString>> outputs(run.entries.size());
    QVector<Tally> tallies(run.entries.size());
    Tally all;
    for (int i = 0; i < pending.size(); ++i) {
        QString final;
        Tally& tally = tallies[pending.at(i).entryIndex];
        // An engine that returns the English unchanged counts as no translation, so the glossary
        // still gets its turn.
        if (results.at(i) != texts.at(i)) {
            final = results.at(i);
            ++tally.machine;
            ++all.machine;
        } else {
            final = applyGlossary(texts.at(i));
            if (final != texts.at(i)) {
                ++tally.glossary;
                ++all.glossary;
            } else {
                ++tally.unchanged;
                ++all.unchanged;
            }
        }
        // Unchanged texts are stored as well, so an entry's outputs are empty only if it had no
        // pending text.
        outputs[pending.at(i).entryIndex].insert(pending.at(i).key, final);
    }
    const int machineCount = all.machine;
    postLog(receiver, QStringLiteral("在线译文 %1 条，其余 %2 条用内置术语表兜底")
                          .arg(machineCount)
                          .arg(pending.size() - machineCount));
    // Tests run.machine, what the player asked for, since the local flag may have been cleared by
    // the probe. Notes from the probe are more exact and are not overwritten.
    if (run.machine && machineCount == 0 && engineProblem.isEmpty())
        engineProblem = run.freeEngines ? QStringLiteral("%1 没有返回译文").arg(xlate::freeEngineName(translateSettings().freeEngine))
                                        : QStringLiteral("AI 服务没有返回译文");

    // 5. One language file per namespace: jars sharing a mod id share it, the
    // later jar's text winning for a key both have.
    QStringList namespaces;
    // A hash has no dependable order, so the list beside it keeps the ids in the order they first
    // appear, and the archive follows that.
    QHash<QString, QJsonObject> files;
    int packed = 0;
    for (int j = 0; j < run.entries.size(); ++j) {
        const QHash<QString, QString>& out = outputs.at(j);
        if (out.isEmpty())
            continue;
        const ModLangEntry& entry = run.entries.at(j);
        if (!files.contains(entry.modId))
            namespaces.append(entry.modId);
        QJsonObject& file = files[entry.modId];
        // Walks the jar's own strings rather than the outputs, so keys that were never pending get
        // decided too. With a = "Stone", b = "" and c already in the Chinese file of an
        // onlyMissing run, a gets its final text, b is copied blank and c is left out.
        for (auto it = entry.strings.constBegin(); it != entry.strings.constEnd(); ++it) {
            const auto done = out.constFind(it.key());
            if (done != out.constEnd())
                file.insert(it.key(), done.value());
            else if (!existingByEntry.at(j).contains(it.key()))
                file.insert(it.key(), it.value());  // blank or not text: kept as the jar has it
            // A key the jar's own zh_cn file has stays out, so that text stays in force.
        }
        // -1 stands for an entry without a known list row.
        const int row = j < run.rows.size() ? run.rows.at(j) : -1;
        const QString jarName = entry.jarName;
        const Tally tally = tallies.at(j);
        // Only texts that came out changed count as translated.
        const int count = tally.machine + tally.glossary;
        // Captured by value, since the loop has moved on by the time this runs. One queued call
        // sends both signals, so modPacked comes directly before modCounted for the same jar.
        post(receiver, [row, count, jarName, tally](ModTranslateReports* r) {
            emit r->modPacked(row, count, jarName);
            emit r->modCounted(row, tally.machine, tally.glossary, tally.unchanged, jarName);
        });
        const QString translated = QString::number(count);
        const QString english = QString::number(tally.unchanged);
        if (count == 0)
            postLog(receiver, QStringLiteral("未翻译 %1（%2 条仍是英文）").arg(jarName, english));
        else if (tally.unchanged > 0)
            postLog(receiver, QStringLiteral("已翻译 %1（%2 条，%3 条仍是英文）").arg(jarName, translated, english));
        else
            postLog(receiver, QStringLiteral("已翻译 %1（%2 条）").arg(jarName, translated));
        // Counts jars, not language files: two jars with the same mod id add 2 here but share one
        // file.
        ++packed;
    }

    QList<QPair<QString, QByteArray>> archive;
    archive.append({QStringLiteral("pack.mcmeta"),
                    indented(QJsonObject{{QStringLiteral("pack"),
                                          QJsonObject{{QStringLiteral("pack_format"), 15},
                                                      {QStringLiteral("description"),
                                                       QStringLiteral("Velmar Rivivizi 模组汉化")}}}})});
    // These ids come from entries with outputs, so each has passed the segment test of step 2 and
    // adds exactly one folder level to the path.
    for (const QString& id : namespaces)
        archive.append({QStringLiteral("assets/%1/lang/zh_cn.json").arg(id), indented(files.value(id))});

    // 6. Past the last check: the pack is written even if the receiver is gone.
    PackResult result = writePack(run.packName, run.replaceExisting, archive, packed);
    // writePack fills in only the outcome, path and mod count; the tallies are added here and
    // reach the receiver even when writing failed.
    result.machineCount = all.machine;
    result.glossaryCount = all.glossary;
    result.unchangedCount = all.unchanged;
    result.engineProblem = engineProblem;
    finish(result);
}

void startTranslation(const TranslateRun& run)
{
    // The thread owns a copy of run, so the caller's may go at once. Nothing joins a detached
    // thread; the shared cancel flag is the caller's way to end it early.
    std::thread([run] { runTranslation(run); }).detach();
}

} // namespace modlang
