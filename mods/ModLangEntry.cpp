/*
 * Finds the English language file in each jar of a mods folder and loads its strings for
 * translation. scan lists the jars and hands them one by one to readJar, which looks for the
 * entry's path, reads it through the size-capped readLangFile and parses it. A jar that fails at
 * one of these steps stays in the result with its error text set, so one bad jar does not end the
 * scan.
 */
#include "mods/ModLangEntry.h"

#include "foundation/SafePath.h"
#include "foundation/Zip.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>

namespace modlang {
namespace {

// The first "assets/<id>/.../lang/en_us.json" entry whose <id> cannot lead
// out of the assets folder of the pack written later.
QString findLangPath(const QStringList& names)
{
    const QString prefix = QStringLiteral("assets/");
    const QString suffix = QStringLiteral("/lang/en_us.json");
    for (const QString& name : names) {
        // In "assets/jei/lang/en_us.json" section 1 is "jei", the folder name that gets checked
        // here and later becomes the modId.
        if (name.startsWith(prefix) && name.endsWith(suffix)
            && safepath::isSegment(name.section(QLatin1Char('/'), 1, 1)))
            return name;
    }
    return QString();
}

ModLangEntry readJar(const QString& path, const QString& jarName)
{
    ModLangEntry entry;
    entry.jarName = jarName;
    entry.langPath = findLangPath(zip::listEntries(path));
    if (entry.langPath.isEmpty()) {
        entry.error = QStringLiteral("没有 en_us.json");
        return entry;
    }
    QByteArray bytes;
    QString error;
    if (!readLangFile(path, entry.langPath, &bytes, &error)) {
        entry.error = error.isEmpty() ? QStringLiteral("读取失败") : error;
        return entry;
    }
    entry.strings = QJsonDocument::fromJson(bytes).object();
    entry.modId = entry.langPath.section(QLatin1Char('/'), 1, 1);
    entry.keyCount = entry.strings.size();
    // Bytes that are not a JSON object also parse to an empty object, so a malformed file ends up
    // with this error too.
    if (entry.keyCount == 0)
        entry.error = QStringLiteral("语言文件为空");
    return entry;
}

} // namespace

bool readLangFile(const QString& jarPath, const QString& entry, QByteArray* bytes, QString* error)
{
    QString why;
    const zip::EntryRead read = zip::readEntryWithin(jarPath, entry, kMaxLangFileBytes, bytes, &why);
    if (read == zip::EntryRead::TooLarge)
        qWarning("[模组汉化] %s：%s", qUtf8Printable(QFileInfo(jarPath).fileName()), qUtf8Printable(why));
    if (read != zip::EntryRead::Ok && error)
        *error = why;
    return read == zip::EntryRead::Ok;
}

QList<ModLangEntry> scan(const QString& modsDir)
{
    QList<ModLangEntry> out;
    if (modsDir.isEmpty())
        return out;
    const QDir dir(modsDir);
    QStringList jars = dir.entryList({QStringLiteral("*.jar")}, QDir::Files, QDir::NoSort);
    // Plain QString comparison goes by character code, so "Zoo.jar" comes before "apple.jar".
    std::sort(jars.begin(), jars.end());
    for (const QString& jarName : jars)
        out.append(readJar(dir.filePath(jarName), jarName));
    return out;
}

} // namespace modlang
