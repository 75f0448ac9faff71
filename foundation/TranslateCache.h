#pragma once

#include <QHash>
#include <mutex>
#include <QString>

// Process-wide memory of successful translations, shared by every thread.
namespace xlate {

struct TranslationCache {
    // Emptied completely when a store finds more than this many entries.
    static constexpr int kLimit = 2000;

    std::mutex mutex;
    QHash<QString, QString> entries;

    // MD5 (32 lowercase hex digits) of the UTF-8 of lang + "\n" + text.
    static QString key(const QString& lang, const QString& text);

    bool lookup(const QString& key, QString* translation);
    void store(const QString& key, const QString& translation);
    int size();
    void clear();
};

TranslationCache& translationCache();

} // namespace xlate
