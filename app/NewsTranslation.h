#pragma once

#include "app/NewsItem.h"

#include <QSet>
#include <QString>
#include <QVector>

// Chinese titles, card summaries and full texts of the news entries, from the
// free engines. The two translate functions are blocking and work on copies
// (run them on the pool); the rest are plain computations for the panel.
namespace news {

constexpr int kBatchTitles = 20;
constexpr int kBatchSummaries = 14;
constexpr int kBatchMaxFails = 12;      // failures in a row before a batch gives up
constexpr int kSingleTimeoutMs = 6000;
constexpr int kSummarySourceChars = 140;
constexpr int kCardSummaryChars = 88;
constexpr int kMaxBatchAttempts = 2;    // batches per field and entry

enum class BatchMode { Titles, Summaries };

struct BatchPlan {
    QVector<int> indexes;   // entries of the list, in order; empty: nothing left
    BatchMode mode = BatchMode::Titles;
};

// The next batch: the titles of the list while a shown entry still needs
// one, else the summaries of the shown entries (those with a single-entry
// translation running excepted).
BatchPlan planBatch(const QVector<NewsItem>& items, int shownCount, const QSet<int>& pendingSingle);

// The entry with its title and/or full text translated (an empty result
// stays empty).
NewsItem translateItem(NewsItem item, int engine, bool wantTitle, bool wantText);

// The list with the planned entries' titles or summaries translated and
// their tried flags and attempt counters raised.
QVector<NewsItem> translateBatch(QVector<NewsItem> items, int engine, const QVector<int>& indexes, BatchMode mode);

// Takes a batch's own fields of its own entries into the live list, so a
// single-entry translation that finished meanwhile is kept.
void mergeBatch(QVector<NewsItem>& items, const QVector<NewsItem>& result, const QVector<int>& indexes,
                BatchMode mode);

// The state text beside the panel title with the toggle on, and its tooltip.
struct TranslationState {
    QString text;
    QString tooltip;
};
TranslationState translationState(const QVector<NewsItem>& items);

// White space simplified, cut to limit characters with "…" when longer.
QString shortened(const QString& text, int limit);

// Holds at least one CJK unified ideograph.
bool hasChinese(const QString& text);

} // namespace news
