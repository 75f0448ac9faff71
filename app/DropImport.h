#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

namespace zip {
class Archive;
}

// What a path dropped onto the window is, decided by its suffix and, for
// archives and JSON files, by what they hold.
namespace DropKind {
enum : int {
    Mod = 0,
    ResourcePack = 1,
    ShaderPack = 2,
    Save = 3,
    Modpack = 4,
    VersionFile = 5,
    GameFolder = 6,
    Unrecognised = 7,
};
} // namespace DropKind

struct DropItem {
    QString path;       // absolute and clean
    int kind = DropKind::Unrecognised;
    QString kindName;
    // The archive as classification opened it, kept for a save archive (the
    // import reads it without opening it again) and for an archive the zip
    // reader refused (its reason goes on the item's line); null otherwise.
    std::shared_ptr<zip::Archive> archive;
};

struct DropImportResult {
    int imported = 0;     // now in place (copied, extracted or already there)
    int needConfirm = 0;  // left alone with a hint
    int failed = 0;
    QStringList lines;    // one per item, in item order
};

// Stateless helpers behind the window's drop target. They run on the
// caller's thread and do their file work there.
namespace dropimport {

QString kindName(int kind);

// One item per distinct dropped path, in the order of first appearance.
QVector<DropItem> classify(const QStringList& paths);

// Copies mods and packs into the game folder and unpacks save archives into
// its "saves"; everything else gets a hint line. Nothing already there is
// lost: copies replace their target only when complete, and an existing
// world folder is never written into.
DropImportResult importItems(const QVector<DropItem>& items, const QString& gameDir);

// A world folder name from `text`: characters other than letters, digits,
// space, "-", "." and "_" become "_"; "world" when nothing but dots remains.
QString worldName(const QString& text);

} // namespace dropimport
