#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// Translation of English texts (news, mod language files) into Chinese with
// free web services that need no account. Blocking; any thread may call it,
// and callers run it off the GUI thread.
//
// Engine numbers: 0 automatic, 1 Google, 2 Bing, 3 MyMemory, 4 Youdao.
namespace xlate {

// One text: from the cache, else engine by engine (the chosen one first),
// skipping for 60 s every engine that just failed. When every engine fails,
// the known game terms are replaced (empty result when there were none) and
// *error lists what each engine said. timeoutMs is used for Youdao only.
QString freeTranslate(const QString& text, const QString& lang, int engine, QString* error = nullptr,
                      int timeoutMs = 5000);

// One engine (1 Google, 2 Bing, 3 MyMemory, anything else Youdao) over the
// chunks; untranslated chunks stay in place. Empty result, with *error, when
// no chunk was translated.
QString translateChunks(int engine, const QStringList& chunks, const QString& lang, QString* error, int timeoutMs);

// Cuts a long text into chunks of at most 401 characters, after a sentence
// end or line feed between positions 201 and 400 when there is one.
QStringList splitIntoChunks(const QString& text);

// The engines freeTranslate tries, in order, for a chosen engine.
QVector<int> engineOrder(int chosen);

QStringList freeEngineNames();
QString freeEngineName(int index);

// Gives every engine a new chance at once.
void resetFailureMemory();

// Tries one engine on a short sample, bypassing cache and order; success
// lifts the engine's 60 s skip, failure sets it. Engine 0 tests Youdao.
bool probeEngine(int engine, QString* message = nullptr, int timeoutMs = 5000);
bool quickProbe(int engine, int timeoutMs = 5000);

// The quick test before a batch, for the engine the batch will be given: a
// chosen engine alone; automatic (0) tries each engine of its order until
// one answers, as the batch's texts will. Returns the engine that answered,
// or 0. *notes (may be null) gets "name：reason" for each engine that did
// not answer, joined with "；".
int quickProbeForBatch(int engine, QString* notes, int timeoutMs = 5000);

} // namespace xlate
