#pragma once

#include "formats/BlockStatePacking.h"
#include "formats/Nbt.h"

#include <QByteArray>
#include <QFile>
#include <QMetaType>
#include <QStringList>
#include <QVector>

// Builds schematic documents the way other writers may lay them out: any
// packing width, padded words, short word arrays, entries without names.
struct TestRegion {
    QString name = QStringLiteral("r");
    int pos[3] = {0, 0, 0};
    int size[3] = {1, 1, 1};
    QStringList palette;      // an entry "<noname>" is written without a Name
    QVector<quint32> indexes; // one per cell, x fastest, then z, then y
    int bits = 0;             // 0: the loader's own rule for the file
    bool padded = false;
    int dropWords = 0;        // words left off the end of the array
    int zeroWords = 0;        // with no indexes: this many zero words
};
Q_DECLARE_METATYPE(QVector<TestRegion>)

inline TestRegion testRegion(const QString& name, std::initializer_list<int> pos, std::initializer_list<int> size,
                             const QStringList& palette, const QVector<quint32>& indexes)
{
    TestRegion r;
    r.name = name;
    std::copy(pos.begin(), pos.end(), r.pos);
    std::copy(size.begin(), size.end(), r.size);
    r.palette = palette;
    r.indexes = indexes;
    return r;
}

inline QVector<qint64> packForTest(const QVector<quint32>& indexes, int bits, bool padded)
{
    const qint64 count = indexes.size();
    const qint64 perWord = 64 / bits;
    QVector<qint64> words(int(padded ? (count + perWord - 1) / perWord : (count * bits + 63) / 64), 0);
    quint64* w = reinterpret_cast<quint64*>(words.data());
    for (qint64 i = 0; i < count; ++i) {
        const quint64 v = indexes[int(i)];
        const qint64 bit = padded ? (i / perWord) * 64 + (i % perWord) * bits : i * bits;
        w[bit / 64] |= v << (bit % 64);
        if (bit % 64 + bits > 64)
            w[bit / 64 + 1] |= v >> (64 - bit % 64);
    }
    return words;
}

inline void writeXyz(QByteArray& doc, const QString& name, const int xyz[3])
{
    nbt::beginCompound(doc, name);
    nbt::writeInt(doc, QStringLiteral("x"), xyz[0]);
    nbt::writeInt(doc, QStringLiteral("y"), xyz[1]);
    nbt::writeInt(doc, QStringLiteral("z"), xyz[2]);
    nbt::endCompound(doc);
}

// An uncompressed schematic document; versioned adds the mod's root entries.
inline QByteArray buildSchematic(const QVector<TestRegion>& regions, bool versioned,
                                 const QString& name = QStringLiteral("built"))
{
    QByteArray doc;
    nbt::beginCompound(doc, QString());
    nbt::beginCompound(doc, QStringLiteral("Metadata"));
    nbt::writeString(doc, QStringLiteral("Name"), name);
    nbt::endCompound(doc);
    nbt::beginCompound(doc, QStringLiteral("Regions"));
    for (const TestRegion& r : regions) {
        nbt::beginCompound(doc, r.name);
        writeXyz(doc, QStringLiteral("Position"), r.pos);
        writeXyz(doc, QStringLiteral("Size"), r.size);
        nbt::beginList(doc, QStringLiteral("BlockStatePalette"), nbt::TagCompound, r.palette.size());
        for (const QString& p : r.palette) {
            if (p != QLatin1String("<noname>"))
                nbt::writeString(doc, QStringLiteral("Name"), p);
            nbt::endCompound(doc);
        }
        const int bits = r.bits > 0 ? r.bits : litematic::bitsPerEntry(r.palette.size(), versioned);
        QVector<qint64> words = r.indexes.isEmpty() ? QVector<qint64>(r.zeroWords, 0)
                                                    : packForTest(r.indexes, bits, r.padded);
        words.resize(qMax(0, words.size() - r.dropWords));
        nbt::writeLongArray(doc, QStringLiteral("BlockStates"), words);
        nbt::endCompound(doc);
    }
    nbt::endCompound(doc);
    if (versioned)
        nbt::writeInt(doc, QStringLiteral("Version"), 6);
    nbt::endCompound(doc);
    return doc;
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
