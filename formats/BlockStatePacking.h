#pragma once

#include <QVector>
#include <QtGlobal>

// Block states of a schematic region are palette indexes packed as bit
// fields into 64-bit words, entry 0 in the lowest bits of word 0.
//  - Tight: entries follow each other bit after bit; an entry may span two
//    words. This is what the mod writes and what we write.
//  - Padded: each word holds floor(64 / bits) whole entries and leaves its
//    top bits unused. Some writers produce this; it is only read.
namespace litematic {

enum class Packing { Tight, Padded };

// Bits per entry for a palette of paletteSize entries. The mod packs with at
// least 2 bits (modWidth); files without a version entry came from a writer
// that used 1 bit for palettes of up to 2 entries.
int bitsPerEntry(qint64 paletteSize, bool modWidth);

// Number of words that count entries of the given width occupy.
qint64 packedWords(qint64 count, int bits, Packing packing);

// Unpacks count entries, translating each palette index through map (of
// map.size() entries) into out. False, with out partly written, when the words
// run out or an index is not below map.size().
bool unpackStates(const QVector<qint64>& words, int bits, Packing packing, qint64 count,
                  const QVector<quint16>& map, quint16* out);

// Packs values tightly; a value not below limit is written as 0.
QVector<qint64> packStates(const QVector<quint16>& values, int bits, quint32 limit);

} // namespace litematic
