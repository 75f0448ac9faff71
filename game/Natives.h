#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The natives folder of a version: the shared libraries the game loads
// through LWJGL, unpacked flat from the version's natives archives before
// every start, and checked as ELF objects for this machine.
namespace natives {

// Which ELF objects this machine can load: the file class (1: 32-bit,
// 2: 64-bit) and the machine field (62 x86-64, 3 x86, 183 AArch64, 40 ARM).
// A machine of 0 accepts any processor of the class.
struct ElfTarget {
    quint8 elfClass = 0;
    quint16 machine = 0;
};

// The target of the processor the launcher runs on.
ElfTarget thisMachine();

// One natives archive of a version: its path below the libraries folder and
// the size the description declares (0 or less: not given).
struct Archive {
    QString path;
    qint64 size = -1;
};

// A folder is usable when every ".so" in it is a well-formed ELF object and
// at least one of them is built for `target`. Objects for another class or
// processor are passed over: old versions ship 32- and 64-bit copies side by
// side. The first damaged file, or (when none fits the target) the first
// foreign one, is appended to `bad`.
bool valid(const QString& folder, QStringList* bad, const ElfTarget& target = thisMachine());

// Deletes an unusable folder, unpacks every archive into it (flat, later
// archives winning) and checks it again. Empty on success, else the message
// for the player: missing archives, then failed extractions, then a folder
// without a usable library.
QString prepare(const QString& folder, const QString& libraryRoot, const QList<Archive>& archives,
                const ElfTarget& target = thisMachine());

} // namespace natives
