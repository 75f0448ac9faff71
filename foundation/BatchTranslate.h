#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace xlate {

// Translates many texts with the free engines on up to 16 threads and blocks
// until every worker has ended. The result has one entry per text, in order;
// a text that failed, or was not reached, stays as it was. progress is called
// on the worker threads (possibly several at once) with (finished, total)
// after every text. Setting *cancel lets each worker finish the text in hand
// and take no new one; maxFails failed texts in a row stop the batch.
QStringList freeTranslateMany(const QStringList& texts, const QString& lang, int engine,
                              const std::function<void(int, int)>& progress, std::atomic<bool>* cancel, int threads,
                              int maxFails);

// How many workers a batch of textCount texts starts for the wanted count.
int batchWorkerCount(int textCount, int threads);

} // namespace xlate
