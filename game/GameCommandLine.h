#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

class RiviviziConfig;

// The pieces of the game's command line and of the files a launch touches,
// kept apart from the launch itself so each can be checked on its own.
namespace launchcmd {

using Table = QHash<QString, QString>;
using RulesCheck = std::function<bool(const QJsonArray&)>;

// The placeholder values of one launch: account, folders, assets, class path.
Table placeholders(RiviviziConfig& config, const QJsonObject& description, const QString& versionId,
                   const QString& nativesDir, const QStringList& classPath);

// A description's argument array, strings and rule-guarded objects, every
// item substituted; `allow` decides an object's "rules".
void expand(const QJsonArray& arguments, const Table& table, const RulesCheck& allow, QStringList& out);

// True for a Java binary class name: identifiers joined by "." or "/"
// ("net.minecraft.client.main.Main"). Anything else, such as "-javaagent:…",
// would reach the JVM as an option.
bool isJavaClassName(const QString& name);

// The JVM flags every launch starts with: memory, encoding, the log4j
// lookup switch and the garbage collector.
QStringList fixedJvmFlags(int minMemoryMiB, int maxMemoryMiB);
// Appends a description's expanded JVM items without its class path and
// library path, which the launcher sets itself.
void appendDescriptionJvm(const QStringList& expanded, QStringList& jvm);
// "minecraftArguments" of old descriptions, split at spaces and substituted.
QStringList legacyGameArguments(const QString& minecraftArguments, const Table& table);
// "--width W --height H", unless the game list already sizes the window.
void appendWindowSize(QStringList& game, int width, int height);

// The cached class path, or empty when the cache is missing, empty,
// unreadable or older than any of the given description files.
QStringList readClassPathCache(const QString& cachePath, const QStringList& descriptionFiles);
// The client jar, then each library file once, in order.
QStringList buildClassPath(const QString& clientJar, const QStringList& libraryFiles);
// Saves the list atomically; a failure only costs the next launch a rebuild.
void writeClassPathCache(const QString& cachePath, const QStringList& classPath);

// "[启动器] 模组：…" with the enabled and disabled mods and the loader.
QString modsLine(const QString& modsDir, const QString& versionId);
// The note on the chosen renderer and VulkanMod; empty when there is none.
QString rendererLine(const QString& modsDir, const QString& renderer);
// Sets the "fullscreen:" line of options.txt, leaving every other line as it
// is. A file that exists but cannot be read is left alone; a missing one is
// created. The write is atomic.
void rewriteOptions(const QString& optionsPath, bool fullscreen);

} // namespace launchcmd
