/*
 * Sorts dropped paths into kinds and brings the ones it can into the game folder. classify() gives
 * each distinct path a DropItem, and importItems() then sends mods, resource packs and shader
 * packs to copyInto and saves to importSave; the other kinds only get a line that tells the player
 * where to go. A zip opened while sorting travels in the item when the import needs it again. Both
 * import helpers report into one Tally, whose result importItems() returns, and one failed item
 * does not stop the next.
 */
#include "app/DropImport.h"
#include "foundation/GameFolderLayout.h"
#include "foundation/SafeRead.h"

#include "foundation/FreeSpace.h"
#include "foundation/SafePath.h"
#include "foundation/SafeWrite.h"
#include "foundation/Trace.h"
#include "foundation/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <functional>

namespace dropimport {

namespace {

constexpr qint64 kJsonProbeBytes = 8192;

// Some zip tools write "\" between folders; with one separator the prefix and last-component tests
// work on those names too.
QString unifiedName(QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name;
}

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole name. A folder entry such as
// "world/" gives an empty string.
QString lastComponent(const QString& name)
{
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

// Searches the raw bytes for a quoted key instead of parsing, because the first 8192 bytes of a
// longer file are rarely complete JSON. A key that first appears after them is not seen.
int classifyJson(const QString& path)
{
    QByteArray head;
    if (!util::readRegularFileHead(path, kJsonProbeBytes, &head))
        return DropKind::Unrecognised;
    for (const char* key : {"\"assetIndex\"", "\"mainClass\"", "\"minimumRiviviziVersion\""}) {
        if (head.contains(key))
            return DropKind::VersionFile;
    }
    return DropKind::Unrecognised;
}

// The first match wins, so the order of the tests ranks the kinds: a modpack that also carries a
// level.dat stays a modpack, and a zip with both "shaders/" and pack.mcmeta is a shader pack.
// Apart from level.dat, names are compared from the archive's root, so "pack/pack.mcmeta" does not
// count.
int classifyZip(const zip::Archive& archive, const QString& path)
{
    QStringList entries;
    for (const QString& entry : archive.entryNames())
        entries.append(unifiedName(entry));
    const auto any = [&entries](const std::function<bool(const QString&)>& test) {
        return std::any_of(entries.cbegin(), entries.cend(), test);
    };
    const auto named = [](const QString& entry, const char* name) {
        return entry.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    const auto startsWith = [](const QString& entry, const char* start) {
        return entry.startsWith(QLatin1String(start), Qt::CaseInsensitive);
    };

    if (any([&](const QString& e) { return named(e, "modrinth.index.json"); }))
        return DropKind::Modpack;
    // manifest.json is too common a name to decide alone; the "overrides/" folder has to be there
    // as well.
    if (any([&](const QString& e) { return named(e, "manifest.json"); })
        && any([&](const QString& e) { return startsWith(e, "overrides/"); }))
        return DropKind::Modpack;
    if (QFileInfo(path).fileName().toLower().contains(QLatin1String("modpack")))
        return DropKind::Modpack;
    if (any([&](const QString& e) { return startsWith(e, "level.dat") || named(lastComponent(e), "level.dat"); }))
        return DropKind::Save;
    if (any([&](const QString& e) { return startsWith(e, "shaders/"); }))
        return DropKind::ShaderPack;
    if (any([&](const QString& e) { return named(e, "pack.mcmeta"); }))
        return DropKind::ResourcePack;
    return DropKind::Unrecognised;
}

// Opens a zip archive once; `archive` keeps it when the import will need it.
int classifyPath(const QString& path, std::shared_ptr<zip::Archive>* archive)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        const QDir dir(path);
        const GameFolderLayout layout(dir.path());
        // Both folders are required; one with only "versions" goes on to the level.dat test.
        if (QFileInfo(layout.versionsDir()).isDir() && QFileInfo(layout.librariesDir()).isDir())
            return DropKind::GameFolder;
        if (QFileInfo::exists(dir.filePath(QStringLiteral("level.dat"))))
            return DropKind::Save;
        return DropKind::Unrecognised;
    }
    if (!info.isFile())
        return DropKind::Unrecognised;
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("jar"))
        return DropKind::Mod;
    if (suffix == QLatin1String("mrpack"))
        return DropKind::Modpack;
    if (suffix == QLatin1String("json"))
        return classifyJson(path);
    if (suffix == QLatin1String("zip")) {
        auto opened = std::make_shared<zip::Archive>(path);
        const int kind = classifyZip(*opened, path);
        // Kept for two readers: importSave unpacks a save from it, and importItems shows the
        // refusal of an archive that could not be read. In the other cases it is released on
        // return.
        if (kind == DropKind::Save || !opened->refusal().isEmpty())
            *archive = std::move(opened);
        return kind;
    }
    return DropKind::Unrecognised;
}

// A negative figure from bytesAvailable does not block the import; the copy or unpacking then has
// to report a full disk itself. A file exactly as large as the free space still fits.
bool fitsOnDisk(const QString& folder, qint64 bytes)
{
    const qint64 available = util::bytesAvailable(folder);
    return available < 0 || bytes <= available;
}

// Each call raises one counter and adds one line, so counters and lines stay in step for items
// that go through it.
struct Tally {
    DropImportResult result;
    void imported(const QString& line) { ++result.imported; result.lines.append(line); }
    void needConfirm(const QString& line) { ++result.needConfirm; result.lines.append(line); }
    void failed(const QString& line) { ++result.failed; result.lines.append(line); }
};

void copyInto(const DropItem& item, const QString& folder, Tally& tally)
{
    const QString name = QFileInfo(item.path).fileName();
    const QString sub = QFileInfo(folder).fileName();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        tally.failed(QStringLiteral("建不了 %1/，%2 没放进去").arg(sub, name));
        return;
    }
    const QString target = safepath::join(folder, name);
    // The name is checked as a single path segment as well as through the join, so a file cannot
    // land outside `folder`.
    if (target.isEmpty() || !safepath::isSegment(name)) {
        tally.failed(QStringLiteral("文件名不能用：%1").arg(name));
        return;
    }
    const QFileInfo targetInfo(target);
    // The player may drop a file that already lies in the target folder, directly or through a
    // link. Copying it onto itself is pointless, so it counts as imported.
    if (targetInfo.exists() && targetInfo.canonicalFilePath() == QFileInfo(item.path).canonicalFilePath()) {
        tally.imported(QStringLiteral("%1  ·  %2 已在 %3/，跳过").arg(item.kindName, name, sub));
        return;
    }
    if (!util::refuseSpecialDestination(target).isEmpty()) {
        tally.failed(QStringLiteral("%1 已存在且删不掉，跳过").arg(name));
        return;
    }
    if (!fitsOnDisk(folder, QFileInfo(item.path).size())) {
        tally.failed(QStringLiteral("空间不足，%1 没放进去").arg(name));
        return;
    }
    if (!util::copyFileAtomically(item.path, target)) {
        tally.failed(QStringLiteral("复制失败：%1").arg(name));
        return;
    }
    tally.imported(QStringLiteral("%1  ·  %2 → %3/").arg(item.kindName, name, sub));
}

void importSave(const DropItem& item, const QString& gameDir, Tally& tally)
{
    const QFileInfo info(item.path);
    const QString name = info.fileName();
    if (info.isDir()) {
        tally.needConfirm(QStringLiteral("存档目录 %1 请在「文件」页手动复制").arg(name));
        return;
    }
    // An item that was not built by classify() may come without an archive, so it is opened here.
    const std::shared_ptr<zip::Archive> archive =
        item.archive ? item.archive : std::make_shared<zip::Archive>(item.path);
    QString levelEntry;
    for (const QString& entry : archive->entryNames()) {
        const QString unified = unifiedName(entry);
        if (lastComponent(unified).compare(QLatin1String("level.dat"), Qt::CaseInsensitive) == 0) {
            levelEntry = unified;
            break;
        }
    }
    // Reached, for example, by a zip with only "level.dat_old" at its root: classifyZip accepts
    // that prefix as a save, but the exact name is needed here.
    if (levelEntry.isEmpty()) {
        tally.needConfirm(QStringLiteral("%1 里没找到 level.dat，没动它").arg(name));
        return;
    }
    // Only the folder that holds level.dat becomes the world, so other
    // folders of the archive never reach "saves" and a world packed two
    // folders deep still has level.dat directly in its folder.
    const QString prefix = levelEntry.left(levelEntry.lastIndexOf(QLatin1Char('/')) + 1);
    // For "Backup/My World/level.dat" the prefix is "Backup/My World/" and the holder "My World";
    // the trailing slash is cut first, or the last component would be empty. With level.dat at the
    // root the prefix is empty and the world takes the archive's name, "Castle.v2" for
    // "Castle.v2.zip".
    const QString holder = prefix.isEmpty() ? QString() : lastComponent(prefix.left(prefix.size() - 1));
    const QString world = worldName(prefix.isEmpty() ? info.completeBaseName() : holder);
    const QString saves = GameFolderLayout(gameDir).savesDir();
    const QString worldFolder = safepath::join(saves, world);
    if (worldFolder.isEmpty()) {
        tally.failed(QStringLiteral("文件名不能用：%1").arg(world));
        return;
    }
    // exists() follows links and is false for a dangling one, so a link is asked for separately;
    // it occupies the name too.
    if (QFileInfo(worldFolder).exists() || QFileInfo(worldFolder).isSymLink()) {
        tally.needConfirm(QStringLiteral("存档 %1 已经有同名目录，没覆盖").arg(world));
        return;
    }
    if (!QDir().mkpath(saves)) {
        tally.failed(QStringLiteral("建不了 %1/，%2 没放进去").arg(QStringLiteral("saves"), name));
        return;
    }
    // Counts only the entries under the prefix, as only they are unpacked. A size of zero or less
    // skips the check.
    const qint64 declared = archive->declaredSize(prefix);
    if (declared > 0 && !fitsOnDisk(saves, declared)) {
        tally.failed(QStringLiteral("空间不足，%1 没放进去").arg(name));
        return;
    }
    // Unpacked into a hidden private folder and moved into place only when
    // complete: a broken archive leaves nothing in "saves".
    QTemporaryDir staging(QDir(saves).filePath(QStringLiteral(".import-XXXXXX")));
    if (!staging.isValid()) {
        util::trace("[import] staging folder: %s\n", qUtf8Printable(staging.errorString()));
        tally.failed(QStringLiteral("解压失败：%1（无法建临时文件夹，磁盘可能已满或没有权限）").arg(name));
        return;
    }
    // The world gets its own subfolder: that is what moves away, while the staging folder stays
    // behind for QTemporaryDir to remove, together with a partial unpacking after a failure.
    const QString unpacked = staging.filePath(QStringLiteral("world"));
    QString error;
    if (!archive->extractAll(unpacked, false, &error, prefix)) {
        tally.failed(QStringLiteral("解压失败：%1（%2）").arg(name, error));
        return;
    }
    // Asked again, because another program may have made the folder while the archive was being
    // unpacked.
    if (QFileInfo(worldFolder).exists() || !QDir().rename(unpacked, worldFolder)) {
        tally.failed(QStringLiteral("解压失败：%1（%2）").arg(name, QStringLiteral("无法移入 saves/%1").arg(world)));
        return;
    }
    tally.imported(QStringLiteral("%1  ·  %2 → saves/").arg(item.kindName, name));
}

} // namespace

QString kindName(int kind)
{
    switch (kind) {
    case DropKind::Mod: return QStringLiteral("模组");
    case DropKind::ResourcePack: return QStringLiteral("资源包");
    case DropKind::ShaderPack: return QStringLiteral("光影");
    case DropKind::Save: return QStringLiteral("存档");
    case DropKind::Modpack: return QStringLiteral("整合包");
    case DropKind::VersionFile: return QStringLiteral("版本文件");
    case DropKind::GameFolder: return QStringLiteral("游戏目录");
    default: return QStringLiteral("未识别");
    }
}

// Paths are made absolute and cleaned before the duplicate test, so "a/../b.jar" and "b.jar"
// become one item. Links are not resolved: a link and its target are two items. The order of first
// appearance is kept.
QVector<DropItem> classify(const QStringList& paths)
{
    QVector<DropItem> items;
    QSet<QString> seen;
    for (const QString& raw : paths) {
        if (raw.isEmpty())
            continue;
        const QString path = QDir::cleanPath(QFileInfo(raw).absoluteFilePath());
        if (path.isEmpty() || seen.contains(path))
            continue;
        seen.insert(path);
        DropItem item;
        item.path = path;
        item.kind = classifyPath(path, &item.archive);
        item.kindName = kindName(item.kind);
        items.append(item);
    }
    return items;
}

DropImportResult importItems(const QVector<DropItem>& items, const QString& gameDir)
{
    Tally tally;
    // Without a game folder every item counts as failed, but one line is enough, so here the
    // counter and the lines differ on purpose.
    if (gameDir.isEmpty()) {
        tally.result.failed = items.size();
        tally.result.lines = QStringList{QStringLiteral("游戏目录还没设置，先到设置页选一个。")};
        return tally.result;
    }
    for (const DropItem& item : items) {
        const QString name = QFileInfo(item.path).fileName();
        switch (item.kind) {
        case DropKind::Mod:
            copyInto(item, GameFolderLayout(gameDir).modsDir(), tally);
            break;
        case DropKind::ResourcePack:
            copyInto(item, GameFolderLayout(gameDir).resourcePacksDir(), tally);
            break;
        case DropKind::ShaderPack:
            copyInto(item, GameFolderLayout(gameDir).shaderPacksDir(), tally);
            break;
        case DropKind::Save:
            importSave(item, gameDir, tally);
            break;
        case DropKind::Modpack:
            tally.needConfirm(QStringLiteral("整合包 %1 请到「版本」页走导入流程").arg(name));
            break;
        case DropKind::VersionFile:
            tally.needConfirm(QStringLiteral("版本文件 %1 需要配套的 jar 与依赖库，请走版本安装").arg(name));
            break;
        case DropKind::GameFolder:
            tally.needConfirm(QStringLiteral("游戏目录 %1 请在「文件 → 导入游戏与资源」里切换").arg(name));
            break;
        default:
            // A zip that could not be read ends up here without a kind; the reason it was refused
            // tells the player more than the list of supported types.
            if (item.archive && !item.archive->refusal().isEmpty()) {
                tally.failed(QStringLiteral("解压失败：%1（%2）").arg(name, item.archive->refusal()));
                break;
            }
            tally.needConfirm(QStringLiteral("没认出 %1，支持 jar / zip 资源包 / 光影 / 存档 / mrpack").arg(name));
            break;
        }
    }
    return tally.result;
}

// Replaces each character that is not a letter, digit, space, "-", "." or "_" by "_", one for one:
// "My:World?" becomes "My_World_". Slashes go the same way, so the result is a single folder name.
// Letters of other scripts are kept.
QString worldName(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // isalnum is defined only for values that fit an unsigned char, so the range test has to
        // come first.
        const bool asciiKeep = c.unicode() < 128 && (std::isalnum(c.unicode()) != 0);
        const bool otherKeep = c.unicode() >= 128 && c.isLetterOrNumber();
        const bool mark = c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('_');
        out.append(asciiKeep || otherKeep || mark ? c : QLatin1Char('_'));
    }
    out = out.trimmed();
    // Names made only of dots, such as "." and "..", mean folders of their own to the file system,
    // so they get the fallback name just like an empty one.
    if (out.isEmpty() || out.count(QLatin1Char('.')) == out.size())
        return QStringLiteral("world");
    return out;
}

} // namespace dropimport
