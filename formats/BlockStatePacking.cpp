/*
 * Converts block-state indexes to and from 64-bit words. The width from bitsPerEntry is handed to
 * the other functions; packedWords sizes the buffer of packStates and bounds the reads of
 * unpackStates. Writing is tight only.
 */
#include "formats/BlockStatePacking.h"

namespace litematic {

int bitsPerEntry(qint64 paletteSize, bool modWidth)
{
    // Finds the smallest width whose 2^bits reaches paletteSize: 16 entries need 4 bits, 17 need
    // 5.
    int bits = 1;
    while (bits < 63 && (qint64(1) << bits) < paletteSize)
        ++bits;
    return modWidth ? qMax(bits, 2) : bits;
}

// 100 entries of 5 bits are 500 bits, so 8 tight words; padded, at 12 entries a word, they take 9.
qint64 packedWords(qint64 count, int bits, Packing packing)
{
    if (packing == Packing::Tight)
        return (count * bits + 63) / 64;
    const qint64 perWord = 64 / bits;
    return (count + perWord - 1) / perWord;
}

bool unpackStates(const QVector<qint64>& words, int bits, Packing packing, qint64 count,
                  const QVector<quint16>& map, quint16* out)
{
    // The width test must come first, since packedWords divides by bits.
    if (bits < 1 || bits > 63 || words.size() < packedWords(count, bits, packing))
        return false;
    const quint64* w = reinterpret_cast<const quint64*>(words.constData());
    const quint64 mask = (quint64(1) << bits) - 1;
    const quint64 limit = quint64(map.size());
    const quint16* toGrid = map.constData();
    if (packing == Packing::Padded) {
        const qint64 perWord = 64 / bits;
        for (qint64 i = 0; i < count; ++i) {
            const quint64 v = (w[i / perWord] >> ((i % perWord) * bits)) & mask;
            if (v >= limit)
                return false;
            out[i] = toGrid[v];
        }
        return true;
    }
    quint64 bit = 0;
    for (qint64 i = 0; i < count; ++i, bit += bits) {
        const quint64 word = bit >> 6;
        const int shift = int(bit & 63);
        quint64 v = w[word] >> shift;
        // At 5 bits, entry 12 starts at bit 60: four bits come from this word, the fifth from the
        // next.
        if (shift + bits > 64)
            v |= w[word + 1] << (64 - shift);
        v &= mask;
        if (v >= limit)
            return false;
        out[i] = toGrid[v];
    }
    return true;
}

QVector<qint64> packStates(const QVector<quint16>& values, int bits, quint32 limit)
{
    const qint64 count = values.size();
    QVector<qint64> words(int(packedWords(count, bits, Packing::Tight)), 0);
    quint64* w = reinterpret_cast<quint64*>(words.data());
    quint64 bit = 0;
    for (qint64 i = 0; i < count; ++i, bit += bits) {
        const quint64 v = values[int(i)];
        // Words start zeroed, so skipping leaves 0. Nothing masks v, so limit must not exceed
        // 2^bits.
        if (v == 0 || v >= limit)
            continue;
        const quint64 word = bit >> 6;
        const int shift = int(bit & 63);
        w[word] |= v << shift;
        if (shift + bits > 64 && qint64(word + 1) < words.size())
            w[word + 1] |= v >> (64 - shift);
    }
    return words;
}

} // namespace litematic
