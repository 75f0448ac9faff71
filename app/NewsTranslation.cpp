/*
 * Plans batches of title or summary translations, runs them through the engines and folds the
 * results into a live list. The path is planBatch() for the indexes and mode, translateBatch() on
 * a copy of the list, then mergeBatch() with the same indexes and mode. Entries are matched by
 * position alone, so the order of the live list must not change between these steps. An entry
 * drops out of the plan once it is translated or has used up its attempts, which lets repeated
 * planning come to an end.
 */
#include "app/NewsTranslation.h"

#include "foundation/BatchTranslate.h"
#include "foundation/FreeTranslate.h"

namespace news {
namespace {

const QString kLang = QStringLiteral("zh-CN");

bool blank(const QString& s)
{
    return s.trimmed().isEmpty();
}

// Blank titles and those out of attempts don't count, otherwise they would hold planBatch() in
// title mode for good.
bool needsTitle(const NewsItem& e)
{
    return e.translatedTitle.isEmpty() && e.titleAttempts < kMaxBatchAttempts && !blank(e.title);
}

} // namespace

QString shortened(const QString& text, int limit)
{
    // White space is simplified before measuring, so runs of blanks don't use up the limit. The
    // "…" comes on top: a cut text has limit + 1 characters.
    const QString simple = text.simplified();
    return simple.size() > limit ? simple.left(limit) + QStringLiteral("…") : simple;
}

bool hasChinese(const QString& text)
{
    for (const QChar c : text) {
        // One character in this range is enough, so Japanese text with kanji passes too; kana
        // alone doesn't.
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

BatchPlan planBatch(const QVector<NewsItem>& items, int shownCount, const QSet<int>& pendingSingle)
{
    BatchPlan plan;
    const int n = qMin(shownCount, items.size());
    bool shownNeedsTitle = false;
    for (int i = 0; i < n && !shownNeedsTitle; ++i)
        shownNeedsTitle = needsTitle(items.at(i));

    if (shownNeedsTitle) {
        plan.mode = BatchMode::Titles;
        // The shown entries decide the mode, but the batch is filled from the whole list. With 30
        // entries of which 6 are shown, one shown title still missing brings in up to 20 titles
        // from all 30.
        for (int i = 0; i < items.size() && plan.indexes.size() < kBatchTitles; ++i) {
            if (needsTitle(items.at(i)))
                plan.indexes.append(i);
        }
        return plan;
    }
    plan.mode = BatchMode::Summaries;
    for (int i = 0; i < n && plan.indexes.size() < kBatchSummaries; ++i) {
        const NewsItem& e = items.at(i);
        if (e.translatedSummary.isEmpty() && e.summaryAttempts < kMaxBatchAttempts && !blank(e.text)
            && !pendingSingle.contains(i))
            plan.indexes.append(i);
    }
    return plan;
}

// Works on its own copy and leaves the tried flags and attempt counters as they were.
NewsItem translateItem(NewsItem item, int engine, bool wantTitle, bool wantText)
{
    QString error;
    if (wantTitle)
        item.translatedTitle = xlate::freeTranslate(item.title, kLang, engine, &error, kSingleTimeoutMs);
    if (wantText)
        item.translatedText = xlate::freeTranslate(item.text, kLang, engine, &error, kSingleTimeoutMs);
    return item;
}

QVector<NewsItem> translateBatch(QVector<NewsItem> items, int engine, const QVector<int>& indexes, BatchMode mode)
{
    const bool titles = mode == BatchMode::Titles;
    QStringList sources;
    QVector<int> valid;
    // Indexes outside the list are dropped. valid and sources grow together, so sources[i] is the
    // text of entry valid[i].
    for (int k : indexes) {
        if (k < 0 || k >= items.size())
            continue;
        valid.append(k);
        sources << (titles ? items.at(k).title : shortened(items.at(k).text, kSummarySourceChars));
    }
    if (valid.isEmpty())
        return items;

    const NewsItem& first = items.at(valid.first());
    // The first entry speaks for the whole batch: 8 threads for titles on a first attempt, 4 for
    // summaries, and 3 for either on a retry.
    const int threads = titles ? (first.titleAttempts == 0 ? 8 : 3) : (first.summaryAttempts == 0 ? 4 : 3);
    const QStringList out = xlate::freeTranslateMany(sources, kLang, engine, {}, nullptr, threads, kBatchMaxFails);

    for (int i = 0; i < valid.size(); ++i) {
        NewsItem& e = items[valid.at(i)];
        // The result may be shorter than the sources; a missing answer counts as empty but still
        // uses up an attempt.
        const QString r = i < out.size() ? out.at(i) : QString();
        // An answer equal to its source is no translation, so the entry stays open for another
        // batch.
        const bool fresh = !r.isEmpty() && r != sources.at(i);
        if (titles) {
            e.titleTried = true;
            // The cap keeps the 8-bit counter from wrapping from 255 to 0, which would open the
            // entry for batches again.
            e.titleAttempts = quint8(qMin(255, e.titleAttempts + 1));
            if (fresh)
                e.translatedTitle = r;
        } else {
            e.summaryTried = true;
            e.summaryAttempts = quint8(qMin(255, e.summaryAttempts + 1));
            // Summaries need Chinese in the answer. Titles are taken without it, and
            // translationState() counts those separately.
            if (fresh && hasChinese(r))
                e.translatedSummary = r;
        }
    }
    return items;
}

void mergeBatch(QVector<NewsItem>& items, const QVector<NewsItem>& result, const QVector<int>& indexes,
                BatchMode mode)
{
    for (int k : indexes) {
        // Both lists are checked, since the live one may have a different length by now.
        if (k < 0 || k >= items.size() || k >= result.size())
            continue;
        NewsItem& live = items[k];
        const NewsItem& done = result.at(k);
        if (mode == BatchMode::Titles) {
            live.titleTried = live.titleTried || done.titleTried;
            // The higher counter wins, so merging an older result can't give attempts back.
            live.titleAttempts = qMax(live.titleAttempts, done.titleAttempts);
            // A title already in the live list is kept over the batch's.
            if (live.translatedTitle.isEmpty())
                live.translatedTitle = done.translatedTitle;
        } else {
            live.summaryTried = live.summaryTried || done.summaryTried;
            live.summaryAttempts = qMax(live.summaryAttempts, done.summaryAttempts);
            if (live.translatedSummary.isEmpty())
                live.translatedSummary = done.translatedSummary;
        }
    }
}

TranslationState translationState(const QVector<NewsItem>& items)
{
    int titled = 0;
    int chinese = 0;
    int other = 0;
    for (const NewsItem& e : items) {
        if (blank(e.title))
            continue;
        ++titled;
        if (hasChinese(e.translatedTitle))
            ++chinese;
        else if (!e.translatedTitle.isEmpty())
            ++other;
    }
    if (chinese > 0) {
        // Whole-number form of "below 80 percent": 7 of 10 gives 70 < 80 and the partial notice, 8
        // of 10 gives 80 and no text. Blank titles aren't in the total.
        if (10 * chinese < 8 * titled)
            return {QStringLiteral("部分条目未译出 · 点刷新重试"), QStringLiteral("已译出 %1 / %2 条").arg(chinese).arg(titled)};
        return {};
    }
    if (other > 0)
        return {QStringLiteral("网络受限 · 仅术语替换，点刷新重试"), QStringLiteral("在线引擎均未响应，当前仅做本地术语替换")};
    // A list without any titles ends here too.
    return {QStringLiteral("翻译暂不可用 · 显示原文，点刷新重试"), QStringLiteral("已自动尝试全部免费引擎，稍后刷新即可重新探测")};
}

} // namespace news
