// What NBT values really take in memory beside what the reader's memory
// budget charges for them, per shape of document. The budget is sound when
// the real figure stays at or below the charged one (ratio <= 1.00).
#include "formats/Nbt.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <functional>
#include <malloc.h>

namespace {

// Adds the bytes in use inside malloc's arenas to those in blocks mapped on their own. Large
// allocations, such as the array behind a long list, may be served by mmap and would be missing
// from the first figure alone.
qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

struct Shape {
    const char* name;
    std::function<void(QByteArray&, int)> write;   // the root compound's entries for n values
};

} // namespace

int main()
{
    constexpr int n = 400000;
    const QList<Shape> shapes = {
        {"list of empty compounds",
         [](QByteArray& d, int count) {
             nbt::beginList(d, QStringLiteral("l"), nbt::TagCompound, count);
             // An empty compound's payload is just its end tag, so count end bytes make count
             // compounds.
             d += QByteArray(count, char(nbt::TagEnd));
         }},
        {"list of ints",
         [](QByteArray& d, int count) {
             nbt::beginList(d, QStringLiteral("l"), nbt::TagInt, count);
             d += QByteArray(4 * count, '\1');
         }},
        {"list of 8-letter strings",
         [](QByteArray& d, int count) {
             nbt::beginList(d, QStringLiteral("l"), nbt::TagString, count);
             for (int i = 0; i < count; ++i)
                 nbt::writeUtf(d, QStringLiteral("abcdefgh"));
         }},
        {"int array (as list)",
         [](QByteArray& d, int count) {
             nbt::writeHeader(d, nbt::TagIntArray, QStringLiteral("a"));
             nbt::writeU32(d, count);
             d += QByteArray(4 * count, '\2');
         }},
        {"compounds of one named byte",
         [](QByteArray& d, int count) {
             // Each value here costs two tags, so half as many are written: 200,000 compounds for
             // n = 400,000.
             nbt::beginList(d, QStringLiteral("l"), nbt::TagCompound, count / 2);
             for (int i = 0; i < count / 2; ++i) {
                 nbt::writeByte(d, QStringLiteral("b"), 1);
                 nbt::endCompound(d);
             }
         }},
    };
    double worst = 0;
    for (const Shape& shape : shapes) {
        QByteArray doc;
        nbt::beginCompound(doc, QString());
        shape.write(doc, n);
        nbt::endCompound(doc);

        nbt::Cursor cursor(doc);
        cursor.pos += 3;   // the root's type and empty name
        // Read after the document and cursor exist, so their bytes cancel out and the difference
        // covers only what reading adds.
        const qint64 before = heapInUse();
        // The value must still be alive at the second heap reading, so it is deleted only after
        // both figures are taken. The QVariant object itself counts as real memory too.
        QVariant* value = new QVariant(nbt::readTag(cursor, nbt::TagCompound, 0));
        const qint64 real = heapInUse() - before;
        // The cursor holds the budget that is left, so the charge is the full budget minus that.
        const qint64 charged = nbt::kMemoryBudget - cursor.memory;
        delete value;
        const double ratio = charged > 0 ? double(real) / double(charged) : 0;
        worst = qMax(worst, ratio);
        std::printf("%-30s real %9lld B  charged %9lld B  real/charged %.2f\n", shape.name,
                    static_cast<long long>(real), static_cast<long long>(charged), ratio);
    }
    std::printf("summary: worst real/charged %.2f (goal: at most 1.00)\n", worst);
    return 0;
}
