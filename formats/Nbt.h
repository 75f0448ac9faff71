#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>

// NBT, the game's tree of named, typed tags in big-endian byte order.
//
// The reader turns a whole document into Qt's generic values: every integer
// kind (and every element of the three array kinds) becomes a qlonglong,
// Float and Double become double, String a QString, List and the arrays a
// QVariantList, Compound a QVariantMap. It never fails loudly: truncated or
// malformed input gives partial values, and only an empty input, a root
// that is not a compound, or a document that spends the value or memory
// budget below gives an invalid QVariant.
//
// The writers only append bytes; matching compounds and list counts is the
// caller's business. Compression is not handled here.
namespace nbt {

enum TagType {
    TagEnd = 0,
    TagByte = 1,
    TagShort = 2,
    TagInt = 3,
    TagLong = 4,
    TagFloat = 5,
    TagDouble = 6,
    TagByteArray = 7,
    TagString = 8,
    TagList = 9,
    TagCompound = 10,
    TagIntArray = 11,
    TagLongArray = 12,
};

// Values below the root compound are read down to this depth (root = 0).
inline constexpr int kMaxDepth = 64;
// At most this many elements are read into one list or array.
inline constexpr quint32 kMaxElements = 0x800000;
// At most this many values are produced from one document, so that a few
// kilobytes of hostile input cannot expand into millions of values. It is far
// above what the largest schematic we accept holds.
inline constexpr qint64 kValueBudget = 50000000;
// At most about this many bytes of memory are taken by the values of one
// document. Each value is charged what Qt's containers really spend on it
// (a heap node of its own in a list or map, besides its payload), so a file
// of empty compounds, each costing one byte on disk and some forty in
// memory, runs out here long before the process runs out of memory.
inline constexpr qint64 kMemoryBudget = 256LL * 1024 * 1024;

// What a Long_Array becomes: like every array a QVariantList of qlonglong,
// or, for callers that read large packed arrays (schematic block states), one
// QVector<qint64>, which saves a heap node per element.
enum class LongArrays { AsList, AsVector };

// At most this many bytes of modified UTF-8 fit one string or name.
inline constexpr int kMaxStringBytes = 0xffff;

// One entry of the root compound, or of a compound directly in it, as the
// document stores it. Copying `bytes` back into a document keeps the tag's
// type and value whatever the reader made of them: a Long where an Int is
// usual, a string whose bytes are not valid text.
struct StoredTag {
    QString parent; // the root's compound that holds the entry; empty for the root's own
    QString name;   // as read
    int type = TagEnd;
    // The whole tag (type, name, payload) for a number or string read to its
    // end (hasValue); otherwise only its type and name, the header that
    // opens a list, an array or a compound.
    QByteArray bytes;
    bool hasValue = false;
};

// Read position within one input buffer. Every read is checked against end.
struct Cursor {
    const uchar* pos = nullptr;
    const uchar* end = nullptr;
    qint64 budget = kValueBudget; // values still allowed
    qint64 memory = kMemoryBudget; // bytes of values still allowed
    bool overBudget = false;       // reading stopped because a budget ran out
    LongArrays longArrays = LongArrays::AsList;
    QVector<StoredTag>* topTags = nullptr; // where read() notes the top entries
    QString topParent;                     // name of the root entry being read

    Cursor() = default;
    explicit Cursor(const QByteArray& bytes);
    qint64 left() const { return end - pos; }
};

// Reads one document whose root is a compound; the root's name is dropped.
// With topTags, also notes every entry of the root and of the compounds
// directly in it, in document order.
QVariant read(const QByteArray& bytes, LongArrays longArrays = LongArrays::AsList,
              QVector<StoredTag>* topTags = nullptr);
// Reads one payload of the given tag type at the cursor.
QVariant readTag(Cursor& cursor, int type, int depth);

void writeU8(QByteArray& out, int v);
void writeU16(QByteArray& out, int v);
void writeU32(QByteArray& out, int v);
void writeU64(QByteArray& out, quint64 v);
// The bytes Java's DataOutput.writeUTF makes of s ("modified UTF-8"): NUL as
// C0 80, every UTF-16 unit above U+07FF, surrogates included, as 3 bytes.
QByteArray modifiedUtf8(const QString& s);
// Whether s takes at most kMaxStringBytes in that form.
bool fitsString(const QString& s);
// Writes s as a length-prefixed modified UTF-8 string, the form the game reads.
// A string longer than the 16-bit length field allows (counted in those
// bytes) is refused: an empty string is written in its place (so
// the document stays well-formed) and the result is false.
bool writeUtf(QByteArray& out, const QString& s);
bool writeHeader(QByteArray& out, int type, const QString& name);
bool beginCompound(QByteArray& out, const QString& name);
void endCompound(QByteArray& out);
bool writeByte(QByteArray& out, const QString& name, int v);
bool writeInt(QByteArray& out, const QString& name, int v);
bool writeLong(QByteArray& out, const QString& name, quint64 v);
bool writeString(QByteArray& out, const QString& name, const QString& value);
bool beginList(QByteArray& out, const QString& name, int elementType, int count);
bool writeLongArray(QByteArray& out, const QString& name, const QVector<qint64>& values);

} // namespace nbt
