#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The "MTEXPACK" container: an 8-byte magic, 4 bytes the reader ignores
// (the writer puts a format number there), an unsigned 32-bit entry count,
// then the table, each entry a 16-bit name length, the UTF-8 name and the
// 32-bit offset and length of its data. All integers little-endian.
namespace assetpack {

struct Entry {
    quint32 offset = 0;
    quint32 length = 0;
};

// What reading the table found. A pack is outside input: every offset and
// length is checked in 64 bits against the file size, so an entry whose data
// runs past the end (or wraps in 32 bits) is skipped while later entries are
// kept, and the walk stops at the first entry that does not fit.
struct Table {
    QStringList names;           // in table order, repeated names repeated
    QHash<QString, Entry> index; // a later entry of a name replaces the earlier
};

// False when the bytes are shorter than the header or lack the magic.
bool readTable(const QByteArray& pack, Table* table);

// A pack holding the entries in the given order, their data back to back
// after the table. False (and nothing in `out`) when a name is longer than
// 65,535 bytes or the pack would pass 4 GiB.
bool write(const QList<QPair<QString, QByteArray>>& entries, QByteArray* out);

} // namespace assetpack
