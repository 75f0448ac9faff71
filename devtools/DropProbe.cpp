/*
 * Runs a drop import end to end without a user: sample files are written, classified, imported
 * into a scratch game folder, and the results are looked up on disk. Data goes one way, from the
 * path list through the classified items to the import result, and the counters are printed for
 * reading. The exit code rests on four expected paths, and the function leaves through endNow
 * rather than returning.
 */
#include "devtools/DropProbe.h"

#include "app/DropImport.h"
#include "devtools/ModeOutcome.h"
#include "devtools/TestFolder.h"
#include "foundation/Trace.h"
#include "foundation/Zip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace devmode {

namespace {

// The explicit length is what lets a sample hold NUL bytes; the QByteArray goes to disk as given.
void writePlain(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))   // a file that cannot be opened is skipped
        file.write(bytes);
}

QStringList writeSamples(const QString& folder)
{
    const QDir dir(folder);
    writePlain(dir.filePath(QStringLiteral("FakeMod.jar")), QByteArray("PK\x03\x04 fake jar", 13));
    const struct {
        const char* file;
        const char* entry;
        const char* content;
    } archives[] = {
        {"mypack.zip", "pack.mcmeta", "{}"},
        {"shader.zip", "shaders/final.fsh", "void main(){}"},
        {"world.zip", "level.dat", "NBT"},
        {"modpack.mrpack", "modrinth.index.json", "{}"},
    };
    for (const auto& a : archives)
        zip::writeStored(dir.filePath(QString::fromLatin1(a.file)),
                         {{QString::fromLatin1(a.entry), QByteArray(a.content)}});
    writePlain(dir.filePath(QStringLiteral("1.21.json")),
               "{\"id\":\"1.21\",\"assetIndex\":{},\"mainClass\":\"net.minecraft.client.main.Main\"}");
    // The length must be passed: the first byte is NUL, so a QByteArray built from the bare
    // literal would be empty.
    writePlain(dir.filePath(QStringLiteral("random.bin")), QByteArray("\x00\x01\x02", 3));
    QStringList paths;
    for (const char* name : {"FakeMod.jar", "mypack.zip", "shader.zip", "world.zip", "modpack.mrpack", "1.21.json",
                             "random.bin"})
        paths << dir.filePath(QString::fromLatin1(name));
    return paths;
}

// _exit runs no destructors and no exit handlers, and does not flush stdio, so both streams are
// flushed by hand or buffered lines would be lost.
[[noreturn]] void endNow(int code)
{
    std::fflush(stderr);
    std::fflush(stdout);
    ::_exit(code);
}

} // namespace

WindowModeOutcome runDropProbe()
{
    const QString samples = testSubfolder(QStringLiteral("tolvin_drop_test"));
    const QString gameDir = testSubfolder(QStringLiteral("tolvin_drop_game"));
    if (samples.isEmpty() || gameDir.isEmpty())
        endNow(1);

    const QVector<DropItem> items = dropimport::classify(writeSamples(samples));
    for (const DropItem& item : items)
        util::trace("[drop] %-20s -> %s\n", QFileInfo(item.path).fileName().toUtf8().constData(),
                     item.kindName.toUtf8().constData());

    const DropImportResult result = dropimport::importItems(items, gameDir);
    util::trace("[drop] installed=%d manual=%d failed=%d\n", result.imported, result.needConfirm,
                 result.failed);
    for (const QString& line : result.lines)
        util::trace("[drop]   %s\n", line.toUtf8().constData());

    // The jar and the two packs keep their file names, while world.zip must arrive unpacked, with
    // its level.dat under saves/world. The modpack, the version JSON and random.bin are classified
    // and imported too, but have no part in the exit code.
    bool allThere = true;
    for (const char* path : {"mods/FakeMod.jar", "resourcepacks/mypack.zip", "shaderpacks/shader.zip",
                             "saves/world/level.dat"}) {
        const bool there = QFileInfo::exists(QDir(gameDir).filePath(QString::fromLatin1(path)));
        allThere = allThere && there;
        util::trace("[drop] check %-30s %s\n", path, there ? "OK" : "MISSING");
    }
    endNow(allThere ? 0 : 1);
}

} // namespace devmode
