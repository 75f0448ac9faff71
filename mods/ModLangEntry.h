#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// One jar of the mods folder as the translation sees it: where its English
// language file is and what it holds.
struct ModLangEntry {
    QString jarName;    // the file name in the mods folder
    QString langPath;   // "assets/<id>/lang/en_us.json" inside the jar; empty when none
    QString modId;      // the <id> of langPath: the asset namespace
    qint32 keyCount = 0;
    QString error;      // empty when usable, else the text shown for the jar
    QJsonObject strings;  // the English language object

    bool usable() const { return error.isEmpty(); }
};

namespace modlang {

// A language file larger than this is left out (with a trace line): the
// largest real ones are a few hundred kilobytes.
constexpr qint64 kMaxLangFileBytes = 8LL * 1024 * 1024;

// Reads a language file of a jar within kMaxLangFileBytes; a larger one
// fails with its reason in error and a trace line.
bool readLangFile(const QString& jarPath, const QString& entry, QByteArray* bytes, QString* error = nullptr);

// Every plain "*.jar" file of modsDir (letter case of the suffix ignored,
// sorted by name), with its first English language file whose namespace is
// one plain folder name. Reads every jar; never writes.
QList<ModLangEntry> scan(const QString& modsDir);

} // namespace modlang
