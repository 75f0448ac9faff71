#pragma once

#include "mods/ModLangEntry.h"
#include "mods/ModTranslateReports.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

// One run that turns the English language files of the chosen mods into a
// Simplified Chinese resource pack in the game's "resourcepacks" folder.
namespace modlang {

// One text to translate.
struct PendingText {
    int entryIndex = 0;   // into TranslateRun::entries
    QString key;
    QString text;         // the English value as stored, untrimmed
};

// Everything a run needs, copied into it when it starts.
struct TranslateRun {
    QPointer<ModTranslateReports> reports;  // empty once the receiver is gone
    QList<ModLangEntry> entries;            // the chosen, usable mods, in list order
    QList<int> rows;                        // rows[j]: the list row of entries[j]
    QString modsDir;
    bool machine = false;       // machine translation switched on
    bool freeEngines = true;    // the free engines, not an AI service
    bool onlyMissing = false;   // skip keys the jar's own zh_cn file has
    QString packName;           // file name ending in ".zip"
    // A pack file of that name is replaced only when the player said so;
    // otherwise the new pack takes the next free name (freePackName).
    bool replaceExisting = false;
    std::shared_ptr<std::atomic<bool>> cancel;
};

// The folder packs are written to, for a game folder.
QString packFolder(const QString& gameDir);

// packName when no file in folder has it, else the first free one of
// "<name>-2.zip", "<name>-3.zip", ... (the suffix keeps its letter case).
QString freePackName(const QString& folder, const QString& packName);

// The instruction every AI batch is sent with.
QString aiSystemPrompt();

// Runs one whole run on the calling thread. The run stops, without writing,
// at a check (after the probe, after the free engines, before each AI batch)
// that finds the receiver gone or the cancel flag set.
void runTranslation(const TranslateRun& run);

// Runs it on a new detached thread.
void startTranslation(const TranslateRun& run);

} // namespace modlang
