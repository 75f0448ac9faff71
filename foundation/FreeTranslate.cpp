/*
 * Translates a text by trying the engines in turn until one answers, with a cache in front and a
 * glossary behind. freeTranslate cuts the text into chunks, walks engineOrder and hands each
 * engine the whole list through translateChunks; the first non-blank result is cached and
 * returned. Engines that fail are noted in a shared table of atomics and passed over for a minute.
 * The probes go straight to translateChunks, so they test an engine even while it is skipped, and
 * update the same table.
 */
#include "foundation/FreeTranslate.h"

#include "foundation/FreeEngines.h"
#include "foundation/TranslateCache.h"
#include "foundation/TranslateGlossary.h"

#include <QDateTime>

#include <array>
#include <atomic>

namespace xlate {
namespace {

constexpr int kEngineCount = 5;
constexpr int kChunkLength = 400;
constexpr int kEarliestBreak = 201;
constexpr qint64 kSkipMs = 60000;

// Per engine, the time (ms since the epoch) until which it is skipped; 0 none.
std::array<std::atomic<qint64>, kEngineCount>& failureSlots()
{
    // Slots are independent of each other, so atomics do instead of a lock.
    static std::array<std::atomic<qint64>, kEngineCount> slots{};
    return slots;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Slot 0 is left alone because 0 means automatic, not an engine that could fail.
void markFailed(int engine)
{
    if (engine > 0 && engine < kEngineCount)
        failureSlots()[static_cast<size_t>(engine)].store(nowMs() + kSkipMs);
}

void markWorking(int engine)
{
    if (engine >= 0 && engine < kEngineCount)
        failureSlots()[static_cast<size_t>(engine)].store(0);
}

bool isBreak(QChar c)
{
    switch (c.unicode()) {
    case '\n':
    case '!':
    case '.':
    case ';':
    case '?':
    case 0x3002:
    case 0xFF01:
    case 0xFF1B:
    case 0xFF1F:
        return true;
    default:
        return false;
    }
}

QString request(int engine, const QString& chunk, const QString& lang, QString* error, int timeoutMs)
{
    switch (engine) {
    case 1:
        return googleTranslate(chunk, lang, error);
    case 2:
        return bingTranslate(chunk, lang, error);
    case 3:
        return myMemoryTranslate(chunk, lang, error);
    default:
        return youdaoTranslate(chunk, lang, error, timeoutMs);
    }
}

constexpr char kQuickSample[] = "Iron Block";

// message gets "可用：<translation>" on success, else the engine's reason.
bool runProbe(int engine, const QString& sample, QString* message, int timeoutMs, QString* reason = nullptr)
{
    // Automatic is probed as 4, the first engine that engineOrder(0) gives.
    const int e = engine == 0 ? 4 : engine;
    markWorking(e);
    QString error;
    const QString result = translateChunks(e, {sample}, QStringLiteral("zh-CN"), &error, timeoutMs);
    if (!result.trimmed().isEmpty()) {
        if (message)
            *message = QStringLiteral("可用：%1").arg(result);
        return true;
    }
    if (error.isEmpty())
        error = QStringLiteral("无响应");
    if (message)
        *message = error;
    if (reason)
        *reason = error;
    markFailed(e);
    return false;
}

} // namespace

// Looks back from index 400 to 201 for a break and cuts after it, so a break at 350 gives a chunk
// of 351 characters and one at 400 gives 401. Without a break the cut falls at 400: 1000 plain
// characters become 400, 400 and 200. Nothing is dropped or added, so joining the chunks restores
// the text.
QStringList splitIntoChunks(const QString& text)
{
    QStringList chunks;
    int pos = 0;
    while (text.size() - pos > kChunkLength) {
        int length = 0;
        for (int i = kChunkLength; i >= kEarliestBreak; --i) {
            if (isBreak(text.at(pos + i))) {
                length = i + 1;
                break;
            }
        }
        if (length == 0) {
            length = kChunkLength;
            // Never split a surrogate pair: each half alone would turn into
            // a replacement character on the wire.
            if (text.at(pos + length - 1).isHighSurrogate() && text.at(pos + length).isLowSurrogate())
                --length;
        }
        chunks << text.mid(pos, length);
        pos += length;
    }
    // The rest may be empty, so the list has at least one entry even for an empty text.
    chunks << text.mid(pos);
    return chunks;
}

// 0 gives 4, 3, 1, 2 and 3 gives 3, 4, 1, 2. Numbers out of range are clamped, so 9 acts as 4.
QVector<int> engineOrder(int chosen)
{
    const int first = qBound(0, chosen, kEngineCount - 1);
    QVector<int> order;
    if (first > 0)
        order << first;
    for (int e : {4, 3, 1, 2}) {
        if (e != first)
            order << e;
    }
    return order;
}

QStringList freeEngineNames()
{
    return {QStringLiteral("自动（推荐）"), QStringLiteral("谷歌（境外可用）"), QStringLiteral("必应（可能失效）"),
            QStringLiteral("MyMemory"), QStringLiteral("有道（国内直连·推荐）")};
}

QString freeEngineName(int index)
{
    return freeEngineNames().at(qBound(0, index, kEngineCount - 1));
}

void resetFailureMemory()
{
    for (auto& slot : failureSlots())
        slot.store(0);
}

// One translated chunk is enough for success: with the second of three failing, the result is
// translation, original, translation, and *error stays untouched. Only when no chunk succeeds does
// the first reason reported reach the caller.
QString translateChunks(int engine, const QStringList& chunks, const QString& lang, QString* error, int timeoutMs)
{
    QString joined;
    QString firstError;
    int translated = 0;
    for (const QString& chunk : chunks) {
        QString chunkError;
        const QString result = request(engine, chunk, lang, &chunkError, timeoutMs);
        if (!result.trimmed().isEmpty()) {
            joined += result;
            ++translated;
        } else {
            joined += chunk;
            if (firstError.isEmpty())
                firstError = chunkError;
        }
    }
    if (translated > 0)
        return joined;
    if (error)
        *error = firstError.isEmpty() ? QStringLiteral("没有译出任何段落") : firstError;
    return QString();
}

QString freeTranslate(const QString& text, const QString& lang, int engine, QString* error, int timeoutMs)
{
    if (text.trimmed().isEmpty())
        return text;
    TranslationCache& cache = translationCache();
    // The key is made from language and text but not the engine, so an answer found by one engine
    // also serves callers who chose another.
    const QString key = TranslationCache::key(lang, text);
    QString cached;
    if (cache.lookup(key, &cached))
        return cached;

    const QStringList chunks = splitIntoChunks(text);
    QStringList notes;
    for (int e : engineOrder(engine)) {
        std::atomic<qint64>& slot = failureSlots()[static_cast<size_t>(e)];
        const qint64 until = slot.load();
        if (until != 0) {
            if (nowMs() < until) {
                notes << QStringLiteral("%1：60 秒内连接失败过，本次跳过").arg(freeEngineName(e));
                continue;
            }
            slot.store(0);
        }
        QString engineError;
        const QString result = translateChunks(e, chunks, lang, &engineError, timeoutMs);
        if (!result.trimmed().isEmpty()) {
            markWorking(e);
            cache.store(key, result);
            return result;
        }
        markFailed(e);
        notes << QStringLiteral("%1：%2").arg(freeEngineName(e),
                                            engineError.isEmpty() ? QStringLiteral("无结果") : engineError);
    }

    // The glossary result is not cached, so the next call can try the engines again. *error is
    // filled even when this fallback yields text.
    const QString replaced = applyGlossary(text);
    if (error)
        *error = notes.join(QStringLiteral("；"));
    return replaced != text ? replaced : QString();
}

bool probeEngine(int engine, QString* message, int timeoutMs)
{
    return runProbe(engine, QStringLiteral("Minecraft Snapshot released today"), message, timeoutMs);
}

bool quickProbe(int engine, int timeoutMs)
{
    return runProbe(engine, QLatin1String(kQuickSample), nullptr, timeoutMs);
}

// With engine 0, if 4 fails and 3 answers, the result is 3 and *notes holds the line for 4. Each
// failed probe also starts that engine's skip, so freeTranslate calls that follow within the
// minute pass it over.
int quickProbeForBatch(int engine, QString* notes, int timeoutMs)
{
    const int chosen = qBound(0, engine, kEngineCount - 1);
    const QVector<int> candidates = chosen > 0 ? QVector<int>{chosen} : engineOrder(0);
    QStringList failures;
    for (int e : candidates) {
        QString reason;
        if (runProbe(e, QLatin1String(kQuickSample), nullptr, timeoutMs, &reason)) {
            if (notes)
                *notes = failures.join(QStringLiteral("；"));
            return e;
        }
        failures << QStringLiteral("%1：%2").arg(freeEngineName(e), reason);
    }
    if (notes)
        *notes = failures.join(QStringLiteral("；"));
    return 0;
}

} // namespace xlate
