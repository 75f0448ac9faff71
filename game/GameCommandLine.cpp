/*
 * Holds the building blocks of the game's command line: filling in "${name}" placeholders,
 * splitting typed arguments, assembling JVM flags and game arguments, and the class path with its
 * cache. placeholders() builds the table that expand() and legacyGameArguments() pass to
 * GameRivivizi::substitute for each argument. Arguments are kept as separate list items
 * throughout, so a value with blanks needs no quoting. The remaining functions word status lines
 * about mods and the renderer and set the fullscreen entry in the options file; failed file writes
 * are logged, not returned.
 */
#include "game/GameCommandLine.h"

#include "foundation/GameFolderLayout.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/SafeRead.h"
#include "foundation/SafeWrite.h"
#include "foundation/Util.h"
#include "game/GameRivivizi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Mode 0644, for files created here; an existing options file keeps its own permissions.
const QFileDevice::Permissions kPlainFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

QString launcherName()
{
    return QStringLiteral("Velmar Rivivizi");
}

QString launcherVersion()
{
    return QStringLiteral("1.0.0");
}

} // namespace

QString GameRivivizi::substitute(const QString& text, const QHash<QString, QString>& table)
{
    if (!text.contains(QLatin1String("${")))
        return text;
    // One pass from left to right: a value is inserted as it stands and never
    // scanned again, so a "${...}" inside a player name, version type or
    // folder cannot pull in another value (the access token, say).
    QString out;
    out.reserve(text.size());
    int from = 0;
    for (;;) {
        const int open = text.indexOf(QLatin1String("${"), from);
        const int close = open < 0 ? -1 : text.indexOf(QLatin1Char('}'), open + 2);
        // No placeholder is left, or one is never closed: the rest is copied as it is and the loop
        // ends here.
        if (close < 0) {
            out += text.midRef(from);
            return out;
        }
        const QString key = text.mid(open + 2, close - open - 2);
        const auto it = table.constFind(key);
        if (it == table.constEnd()) {
            // Unknown names stay; the scan goes on after the "${".
            out += text.midRef(from, open + 2 - from);
            from = open + 2;
            continue;
        }
        out += text.midRef(from, open - from);
        out += it.value();
        from = close + 1;
    }
}

// Splits at blanks outside quotes and drops the quotes: -Da="x y" -Db gives the two items "-Da=x
// y" and "-Db". A quote still open at the end of the text runs to that end.
QStringList GameRivivizi::splitArguments(const QString& text)
{
    QStringList result;
    QString item;
    // Tells an empty quoted argument from no argument: "" in the text gives an empty item, while
    // several blanks in a row give none.
    bool started = false;
    QChar quote; // null: outside quotes
    bool escape = false;
    for (const QChar c : text) {
        if (escape) {
            item += c;
            started = true;
            escape = false;
        } else if (!quote.isNull()) {
            // A backslash escapes only inside quotes; outside it is an ordinary character, so an
            // unquoted C:\java stays as typed.
            if (c == quote)
                quote = QChar();
            else if (c == QLatin1Char('\\'))
                escape = true;
            else
                item += c;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            started = true;
        } else if (c.isSpace()) {
            if (started)
                result << item;
            item.clear();
            started = false;
        } else {
            item += c;
            started = true;
        }
    }
    if (started)
        result << item;
    return result;
}

namespace launchcmd {

// Accepts names with dots or slashes, such as "net.minecraft.client.main.Main". Each part must be
// nonempty and must not begin with a digit, so "a..b", "-cp" and names with blanks fail. An empty
// name splits into one empty part and fails as well.
bool isJavaClassName(const QString& name)
{
    const QVector<QStringRef> parts = name.splitRef(QRegularExpression(QStringLiteral("[./]")));
    for (const QStringRef& part : parts) {
        if (part.isEmpty())
            return false;
        for (int i = 0; i < part.size(); ++i) {
            const QChar c = part.at(i);
            const bool start = c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('$');
            if (!(start || (i > 0 && c.isDigit())))
                return false;
        }
    }
    return !parts.isEmpty();
}

// Gives each known placeholder name its value. The table holds the account's access token when
// online, so text filled from it must be treated as a secret.
Table placeholders(RiviviziConfig& config, const QJsonObject& description, const QString& versionId,
                   const QString& nativesDir, const QStringList& classPath)
{
    const Account& account = config.currentAccount();
    // An account that is not marked offline but has no token is treated as offline too, so that
    // token, xuid and user type agree with each other.
    const bool online = !account.offline && !account.accessToken.isEmpty();
    const QString token = online ? account.accessToken : QStringLiteral("0");
    const QString& gameDir = config.gameDir;
    QString assetIndex = description.value(QStringLiteral("assetIndex")).toObject().value(QStringLiteral("id")).toString();
    // Prefers the id in the assetIndex object and falls back to the plain "assets" string.
    if (assetIndex.isEmpty())
        assetIndex = description.value(QStringLiteral("assets")).toString();
    const QString separator = util::pathListSeparator();

    Table t;
    t.insert(QStringLiteral("auth_player_name"), account.name);
    t.insert(QStringLiteral("auth_uuid"), config.currentUuid());
    t.insert(QStringLiteral("auth_access_token"), token);
    t.insert(QStringLiteral("auth_session"), token);
    t.insert(QStringLiteral("clientid"), QStringLiteral("vorivizovirevo"));
    t.insert(QStringLiteral("auth_xuid"), online && !account.xuid.isEmpty() ? account.xuid : QStringLiteral("0"));
    t.insert(QStringLiteral("user_type"), online ? QStringLiteral("msa") : QStringLiteral("legacy"));
    t.insert(QStringLiteral("user_properties"), QStringLiteral("{}"));
    t.insert(QStringLiteral("version_name"), versionId);
    t.insert(QStringLiteral("version_type"), description.value(QStringLiteral("type")).toString(QStringLiteral("release")));
    t.insert(QStringLiteral("game_directory"), gameDir);
    t.insert(QStringLiteral("game_assets"), GameFolderLayout(gameDir).legacyAssetsDir());
    t.insert(QStringLiteral("assets_root"), GameFolderLayout(gameDir).assetsDir());
    t.insert(QStringLiteral("assets_index_name"), assetIndex);
    t.insert(QStringLiteral("natives_directory"), nativesDir);
    // Real descriptions name the launcher with the common keys.
    for (const char* key : {"rivivizi_name", "launcher_name"})
        t.insert(QLatin1String(key), launcherName());
    for (const char* key : {"rivivizi_version", "launcher_version"})
        t.insert(QLatin1String(key), launcherVersion());
    // Uses the same separator that "classpath_separator" hands out, so arguments that add to the
    // class path fit together with it.
    t.insert(QStringLiteral("classpath"), classPath.join(separator));
    t.insert(QStringLiteral("classpath_separator"), separator);
    t.insert(QStringLiteral("library_directory"), GameFolderLayout(gameDir).librariesDir());
    t.insert(QStringLiteral("resolution_width"), QStringLiteral("1280"));
    t.insert(QStringLiteral("resolution_height"), QStringLiteral("720"));
    return t;
}

// Appends to out in the order of the array. Plain strings are taken directly; an object counts
// when it has no rules or allow() accepts them, and its value may be one string or a list. Each
// string becomes exactly one argument, even if its filled-in value contains blanks. Elements of
// other types are skipped.
void expand(const QJsonArray& arguments, const Table& table, const RulesCheck& allow, QStringList& out)
{
    for (const QJsonValue& item : arguments) {
        if (item.isString()) {
            out << GameRivivizi::substitute(item.toString(), table);
            continue;
        }
        const QJsonObject object = item.toObject();
        if (object.isEmpty())
            continue;
        if (object.contains(QStringLiteral("rules")) && !allow(object.value(QStringLiteral("rules")).toArray()))
            continue;
        const QJsonValue value = object.value(QStringLiteral("value"));
        if (value.isString()) {
            out << GameRivivizi::substitute(value.toString(), table);
        } else if (value.isArray()) {
            for (const QJsonValue& part : value.toArray())
                out << GameRivivizi::substitute(part.toString(), table);
        }
    }
}

// The minimum must not exceed the maximum, or the JVM refuses to start; the values are not
// compared here. With 512 and 4096 the list begins with -Xms512M and -Xmx4096M.
QStringList fixedJvmFlags(int minMemoryMiB, int maxMemoryMiB)
{
    // The last flag keeps full stack traces for exceptions thrown over and over, which the JVM
    // would otherwise drop and which are needed to find a crash's cause. The log4j2 option turns
    // off lookups in log messages.
    return {QStringLiteral("-Xms%1M").arg(minMemoryMiB),
            QStringLiteral("-Xmx%1M").arg(maxMemoryMiB),
            QStringLiteral("-Dfile.encoding=UTF-8"),
            QStringLiteral("-Dlog4j2.formatMsgNoLookups=true"),
            QStringLiteral("-XX:+UseG1GC"),
            QStringLiteral("-XX:MaxGCPauseMillis=50"),
            QStringLiteral("-XX:+ParallelRefProcEnabled"),
            QStringLiteral("-XX:-OmitStackTraceInFastThrow")};
}

// Keeps the description's class path and native library path out of jvm: "-cp", "a.jar", "-Dx=1"
// adds just "-Dx=1". Items must already be expanded, with the flag and its value as neighbours.
void appendDescriptionJvm(const QStringList& expanded, QStringList& jvm)
{
    for (int i = 0; i < expanded.size(); ++i) {
        const QString& item = expanded.at(i);
        if (item == QLatin1String("-cp") || item == QLatin1String("-classpath")) {
            ++i; // and its value
            continue;
        }
        if (item.startsWith(QLatin1String("-Djava.library.path")))
            continue;
        jvm << item;
    }
}

// Splits before substituting, so a player name or folder with blanks stays one argument; the other
// way round it would fall apart.
QStringList legacyGameArguments(const QString& minecraftArguments, const Table& table)
{
    QStringList out;
    for (const QString& part : minecraftArguments.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out << GameRivivizi::substitute(part, table);
    return out;
}

// Call this after the other game arguments are in place, since it leaves a size or fullscreen
// choice already in the list alone. Both dimensions must be positive, or neither is added.
void appendWindowSize(QStringList& game, int width, int height)
{
    if (width <= 0 || height <= 0 || game.contains(QStringLiteral("--width"))
        || game.contains(QStringLiteral("--fullscreen")))
        return;
    game << QStringLiteral("--width") << QString::number(width) << QStringLiteral("--height")
         << QString::number(height);
}

// An empty result means the class path has to be built anew. The cache is used only if each
// description file exists and none is newer than it; equal times count as fresh. No description
// files at all also gives an empty result, because then nothing vouches for the cache's age.
QStringList readClassPathCache(const QString& cachePath, const QStringList& descriptionFiles)
{
    const QFileInfo cache(cachePath);
    if (!cache.isFile() || descriptionFiles.isEmpty())
        return {};
    const QDateTime cachedAt = cache.lastModified();
    for (const QString& file : descriptionFiles) {
        const QFileInfo description(file);
        if (!description.isFile() || description.lastModified() > cachedAt)
            return {};
    }
    QByteArray bytes;
    if (!util::readRegularFile(cachePath, util::kMaxSmallFileBytes * 16, &bytes))
        return {};
    return QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The client jar comes first because Java takes a class from the first entry that has it. Repeated
// libraries keep their first position, so the order of libraryFiles matters too.
QStringList buildClassPath(const QString& clientJar, const QStringList& libraryFiles)
{
    QStringList list{clientJar};
    for (const QString& file : libraryFiles) {
        if (!list.contains(file))
            list << file;
    }
    return list;
}

// One path per line, the form readClassPathCache() splits again. A failed write is only logged, as
// the cache merely saves building the list.
void writeClassPathCache(const QString& cachePath, const QStringList& classPath)
{
    const util::WriteResult r =
        util::writeFileAtomically(cachePath, classPath.join(QLatin1Char('\n')).toUtf8(), kPlainFile);
    if (!r.ok)
        qWarning("[启动器] classpath cache not written: %s", qPrintable(r.error));
}

QString modsLine(const QString& modsDir, const QString& versionId)
{
    const QDir mods(modsDir);
    // The pattern must match the whole name, so "a.jar.disabled" is not counted as enabled.
    const int enabled = mods.entryList({QStringLiteral("*.jar")}, QDir::Files).size();
    const int disabled = mods.entryList({QStringLiteral("*.jar.disabled")}, QDir::Files).size();
    const QString loader = util::loaderNameOf(versionId);
    return QStringLiteral("[启动器] 模组：%1 个启用%2　·　加载器：%3")
        .arg(enabled)
        .arg(disabled > 0 ? QStringLiteral("，%1 个已禁用").arg(disabled) : QString())
        .arg(loader.isEmpty() ? QStringLiteral("无（原版不读取 mods）") : loader);
}

// Compares the chosen renderer with the mods present, found by "vulkanmod" in a jar's name in any
// case. Returns a null string when there is nothing to report, that is without the mod and without
// a Vulkan choice.
QString rendererLine(const QString& modsDir, const QString& renderer)
{
    bool vulkanMod = false;
    for (const QString& name : QDir(modsDir).entryList({QStringLiteral("*.jar")}, QDir::Files)) {
        if (name.toLower().contains(QLatin1String("vulkanmod")))
            vulkanMod = true;
    }
    if (RiviviziConfig::isVulkanRenderer(renderer))
        return vulkanMod ? QStringLiteral("[启动器] 检测到 VulkanMod，游戏将使用 Vulkan 渲染")
                         : QStringLiteral("[启动器] 已选择 Vulkan 后端，但 mods 里没有 VulkanMod —— 游戏仍会使用 OpenGL");
    if (!vulkanMod)
        return QString();
    if (RiviviziConfig::isOpenGlRenderer(renderer))
        return QStringLiteral("[启动器] 检测到 VulkanMod，如需 OpenGL 请禁用该模组");
    return QStringLiteral("[启动器] 检测到 VulkanMod，自动使用 Vulkan 渲染");
}

// Changes just the fullscreen entry and writes the other lines back as they were read; a missing
// file is created with that one line.
void rewriteOptions(const QString& optionsPath, bool fullscreen)
{
    QStringList lines;
    QFileDevice::Permissions permissions = kPlainFile;
    const QFileInfo existing(optionsPath);
    // exists() follows links and is false for a dangling one. The second test sends such a link to
    // the read, which fails and returns, so it is not taken for a missing file and replaced.
    if (existing.exists() || existing.isSymLink()) {
        // Rewriting a file we could not read would throw every setting away.
        QByteArray bytes;
        QString error;
        if (!util::readRegularFile(optionsPath, util::kMaxSmallFileBytes * 16, &bytes, &error)) {
            qWarning("[启动器] options.txt not read: %s", qPrintable(error));
            return;
        }
        lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
        permissions = QFile::permissions(optionsPath);
    }
    const QString line = QStringLiteral("fullscreen:%1").arg(fullscreen ? QStringLiteral("true") : QStringLiteral("false"));
    bool replaced = false;
    // Goes through all lines without stopping at the first hit, so repeated entries end up with
    // the same value.
    for (QString& l : lines) {
        if (l.startsWith(QLatin1String("fullscreen:"))) {
            l = line;
            replaced = true;
        }
    }
    if (!replaced)
        lines << line;
    const util::WriteResult r = util::writeFileAtomically(optionsPath, lines.join(QLatin1Char('\n')).toUtf8(), permissions);
    if (!r.ok)
        qWarning("[启动器] options.txt not written: %s", qPrintable(r.error));
}

} // namespace launchcmd
