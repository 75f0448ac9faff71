#include "formats/Nbt.h"

#include <QtEndian>

#include <cstring>

namespace nbt {

namespace {

// The fewest bytes one payload of the type can occupy in a well-formed
// document; 0 for End and unknown types, whose elements carry no bytes.
qint64 smallestEncoding(int type)
{
    switch (type) {
    case TagByte: return 1;
    case TagShort: return 2;
    case TagInt: return 4;
    case TagLong: return 8;
    case TagFloat: return 4;
    case TagDouble: return 8;
    case TagByteArray: return 4;
    case TagString: return 2;
    case TagList: return 5;
    case TagCompound: return 1;
    case TagIntArray: return 4;
    case TagLongArray: return 4;
    default: return 0;
    }
}

// What one value costs in memory beyond its payload: a QVariant node of its
// own on the heap in a list (or a map node with its key), with the
// allocator's rounding.
constexpr qint64 kValueMemory = 64;
// One element of an array read as a QVariantList: a pointer slot and a
// 16-byte QVariant on the heap, rounded up to the allocator's 32, with room.
constexpr qint64 kListElementMemory = 48;
// A string's shared header and its allocator overhead, beside two bytes a
// character; a compound's map header, paid once it holds anything.
constexpr qint64 kStringMemory = 48;
constexpr qint64 kMapMemory = 64;

// Takes `bytes` from the memory budget; false (the cursor at the end, the
// document marked as over budget) when they are not there.
bool charge(Cursor& c, qint64 bytes)
{
    if (bytes > c.memory) {
        c.memory = 0;
        c.overBudget = true;
        c.pos = c.end;
        return false;
    }
    c.memory -= bytes;
    return true;
}

template <typename T>
T takeBig(Cursor& c)
{
    T v;
    std::memcpy(&v, c.pos, sizeof(T));
    c.pos += sizeof(T);
    return qFromBigEndian(v);
}

// A number of sizeof(T) bytes, or 0 without consuming when it does not fit.
template <typename T>
T readNumber(Cursor& c)
{
    if (c.left() < qint64(sizeof(T)))
        return T(0);
    return takeBig<T>(c);
}

// Java's DataInput.readUTF form, which the game uses for every string: NUL
// as C0 80 and characters above U+FFFF as two 3-byte surrogates. Standard
// 4-byte sequences from other tools are accepted too; a malformed sequence
// becomes U+FFFD and reading goes on after its first byte.
QString decodeModifiedUtf8(const uchar* p, int len)
{
    QString out;
    out.reserve(len);
    const auto continuation = [&](int i) { return i < len && (p[i] & 0xc0) == 0x80; };
    int i = 0;
    while (i < len) {
        const uchar b = p[i];
        if (b < 0x80) {
            out.append(QChar(b));
            ++i;
        } else if ((b & 0xe0) == 0xc0 && continuation(i + 1)) {
            out.append(QChar(ushort(((b & 0x1f) << 6) | (p[i + 1] & 0x3f))));
            i += 2;
        } else if ((b & 0xf0) == 0xe0 && continuation(i + 1) && continuation(i + 2)) {
            out.append(QChar(ushort(((b & 0x0f) << 12) | ((p[i + 1] & 0x3f) << 6) | (p[i + 2] & 0x3f))));
            i += 3;
        } else if ((b & 0xf8) == 0xf0 && continuation(i + 1) && continuation(i + 2)
                   && continuation(i + 3)) {
            const uint code = (uint(b & 0x07) << 18) | (uint(p[i + 1] & 0x3f) << 12)
                              | (uint(p[i + 2] & 0x3f) << 6) | uint(p[i + 3] & 0x3f);
            if (code >= 0x10000 && code <= 0x10ffff) {
                out.append(QChar(QChar::highSurrogate(code)));
                out.append(QChar(QChar::lowSurrogate(code)));
            } else {
                out.append(QChar(QChar::ReplacementCharacter));
            }
            i += 4;
        } else {
            out.append(QChar(QChar::ReplacementCharacter));
            ++i;
        }
    }
    return out;
}

QString readString(Cursor& c)
{
    if (c.left() < 2)
        return QString();
    const quint16 len = takeBig<quint16>(c);
    if (c.left() < len) {
        c.pos = c.end;
        return QString();
    }
    if (len > 0 && !charge(c, kStringMemory + 2 * qint64(len)))
        return QString();
    const QString s = decodeModifiedUtf8(c.pos, len);
    c.pos += len;
    return s;
}

// The element count of a list or array: the stored count bounded by the bytes
// that could hold the elements, the per-list cap and the value budget.
// Elements that would not fit the memory budget (`elementMemory` each) mark
// the document as over budget. Returns -1 (nothing consumed) when the count
// itself does not fit.
qint64 readCount(Cursor& c, qint64 elementSize, qint64 elementMemory)
{
    if (c.left() < 4)
        return -1;
    qint64 n = takeBig<quint32>(c);
    if (elementSize <= 0)
        return 0;
    n = qMin(n, c.left() / elementSize);
    n = qMin(n, qint64(kMaxElements));
    n = qMin(n, qMax<qint64>(c.budget, 0));
    if (n > 0 && n > c.memory / elementMemory) {
        c.overBudget = true;
        c.memory = 0;
        c.pos = c.end;
        return 0;
    }
    return n;
}

template <typename T>
QVariant readArray(Cursor& c)
{
    const qint64 n = readCount(c, sizeof(T), kListElementMemory);
    QVariantList list;
    if (n <= 0)
        return list;
    c.budget -= n;
    c.memory -= n * kListElementMemory;
    list.reserve(int(n));
    for (qint64 i = 0; i < n; ++i)
        list.append(qlonglong(takeBig<T>(c)));
    return list;
}

QVariant readLongVector(Cursor& c)
{
    const qint64 n = readCount(c, 8, 8);
    QVector<qint64> values;
    if (n > 0) {
        c.budget -= n;
        c.memory -= n * 8;
        values.resize(int(n));
        for (qint64& v : values)
            v = takeBig<qint64>(c);
    }
    return QVariant::fromValue(values);
}

QVariant readList(Cursor& c, int depth)
{
    const int elementType = c.left() > 0 ? *c.pos++ : 0;
    // Every element is charged when it is read; the count is checked
    // against the budget first, since the list's slots are reserved at once.
    const qint64 n = readCount(c, smallestEncoding(elementType), kValueMemory);
    QVariantList list;
    if (n <= 0)
        return list;
    list.reserve(int(n));
    for (qint64 i = 0; i < n && c.budget > 0 && !c.overBudget; ++i)
        list.append(readTag(c, elementType, depth + 1));
    if (c.budget <= 0)
        c.pos = c.end; // the budget is spent: the document ends here
    return list;
}

// Notes an entry of a top compound that was read from `begin` (its type
// byte) with its payload from `payload` to the cursor.
void keepTopTag(Cursor& c, const QString& parent, const QString& name, int type, const uchar* begin,
                const uchar* payload)
{
    if (payload - begin < 3 || payload - begin != 3 + ((qint64(begin[1]) << 8) | begin[2]))
        return; // the name was cut short
    qint64 size = -1; // what a number or string payload takes when read whole
    if (type >= TagByte && type <= TagDouble)
        size = smallestEncoding(type);
    else if (type == TagString && c.pos - payload >= 2)
        size = 2 + ((qint64(payload[0]) << 8) | payload[1]);
    StoredTag t;
    t.parent = parent;
    t.name = name;
    t.type = type;
    t.hasValue = size >= 0 && c.pos - payload == size;
    const uchar* end = t.hasValue ? c.pos : payload;
    if (!charge(c, kValueMemory + (end - begin)))
        return;
    t.bytes = QByteArray(reinterpret_cast<const char*>(begin), int(end - begin));
    c.topTags->append(t);
}

QVariant readCompound(Cursor& c, int depth)
{
    QVariantMap map;
    const bool keep = c.topTags && depth <= 1;
    const QString parent = depth == 1 ? c.topParent : QString();
    while (c.left() > 0) {
        const uchar* begin = c.pos;
        const int type = *c.pos++;
        if (type == TagEnd || c.left() == 0)
            break;
        if (map.isEmpty() && !charge(c, kMapMemory))
            break;
        const QString name = readString(c);
        if (c.overBudget)
            break;
        const uchar* payload = c.pos;
        if (keep && depth == 0)
            c.topParent = name;
        map.insert(name, readTag(c, type, depth + 1));
        if (keep && !c.overBudget)
            keepTopTag(c, parent, name, type, begin, payload);
    }
    return map;
}

float floatFromBits(quint32 bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double doubleFromBits(quint64 bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

} // namespace

Cursor::Cursor(const QByteArray& bytes)
    : pos(reinterpret_cast<const uchar*>(bytes.constData()))
    , end(pos + bytes.size())
{
}

QVariant read(const QByteArray& bytes, LongArrays longArrays, QVector<StoredTag>* topTags)
{
    if (topTags)
        topTags->clear();
    if (bytes.isEmpty() || uchar(bytes.at(0)) != TagCompound)
        return QVariant();
    Cursor c(bytes);
    c.longArrays = longArrays;
    c.topTags = topTags;
    ++c.pos;
    if (c.left() >= 2) {
        const quint16 len = takeBig<quint16>(c);
        c.pos = c.left() >= len ? c.pos + len : c.end;
    }
    QVariant root = readTag(c, TagCompound, 0);
    if (c.overBudget) {
        if (topTags)
            topTags->clear();
        return QVariant();   // refused whole rather than handed on cut short
    }
    return root;
}

QVariant readTag(Cursor& c, int type, int depth)
{
    if (depth > kMaxDepth || type <= TagEnd || type > TagLongArray)
        return QVariant();
    if (c.budget <= 0) {
        c.pos = c.end;
        c.overBudget = true;
        return QVariant();
    }
    if (!charge(c, kValueMemory))
        return QVariant();
    --c.budget;
    switch (type) {
    case TagByte: return qlonglong(readNumber<qint8>(c));
    case TagShort: return qlonglong(readNumber<qint16>(c));
    case TagInt: return qlonglong(readNumber<qint32>(c));
    case TagLong: return qlonglong(readNumber<qint64>(c));
    case TagFloat: return double(floatFromBits(readNumber<quint32>(c)));
    case TagDouble: return doubleFromBits(readNumber<quint64>(c));
    case TagByteArray: return readArray<qint8>(c);
    case TagString: return readString(c);
    case TagList: return readList(c, depth);
    case TagCompound: return readCompound(c, depth);
    case TagIntArray: return readArray<qint32>(c);
    case TagLongArray: return c.longArrays == LongArrays::AsVector ? readLongVector(c) : readArray<qint64>(c);
    }
    return QVariant();
}

void writeU8(QByteArray& out, int v)
{
    out.append(char(v & 0xff));
}

void writeU16(QByteArray& out, int v)
{
    const quint16 be = qToBigEndian(quint16(v));
    out.append(reinterpret_cast<const char*>(&be), sizeof be);
}

void writeU32(QByteArray& out, int v)
{
    const quint32 be = qToBigEndian(quint32(v));
    out.append(reinterpret_cast<const char*>(&be), sizeof be);
}

void writeU64(QByteArray& out, quint64 v)
{
    const quint64 be = qToBigEndian(v);
    out.append(reinterpret_cast<const char*>(&be), sizeof be);
}

QByteArray modifiedUtf8(const QString& s)
{
    QByteArray bytes;
    bytes.reserve(s.size());
    for (const QChar ch : s) {
        const ushort u = ch.unicode();
        if (u >= 0x01 && u <= 0x7f) {
            bytes.append(char(u));
        } else if (u <= 0x7ff) { // NUL lands here too, as C0 80
            bytes.append(char(0xc0 | (u >> 6)));
            bytes.append(char(0x80 | (u & 0x3f)));
        } else { // surrogates one by one, paired or not, as Java does
            bytes.append(char(0xe0 | (u >> 12)));
            bytes.append(char(0x80 | ((u >> 6) & 0x3f)));
            bytes.append(char(0x80 | (u & 0x3f)));
        }
    }
    return bytes;
}

bool fitsString(const QString& s)
{
    // No UTF-16 unit takes more than 3 bytes.
    return s.size() <= kMaxStringBytes / 3 || modifiedUtf8(s).size() <= kMaxStringBytes;
}

bool writeUtf(QByteArray& out, const QString& s)
{
    const QByteArray bytes = modifiedUtf8(s);
    if (bytes.size() > kMaxStringBytes) {
        writeU16(out, 0);
        return false;
    }
    writeU16(out, bytes.size());
    out.append(bytes);
    return true;
}

bool writeHeader(QByteArray& out, int type, const QString& name)
{
    writeU8(out, type);
    return writeUtf(out, name);
}

bool beginCompound(QByteArray& out, const QString& name)
{
    return writeHeader(out, TagCompound, name);
}

void endCompound(QByteArray& out)
{
    writeU8(out, TagEnd);
}

bool writeByte(QByteArray& out, const QString& name, int v)
{
    const bool ok = writeHeader(out, TagByte, name);
    writeU8(out, v);
    return ok;
}

bool writeInt(QByteArray& out, const QString& name, int v)
{
    const bool ok = writeHeader(out, TagInt, name);
    writeU32(out, v);
    return ok;
}

bool writeLong(QByteArray& out, const QString& name, quint64 v)
{
    const bool ok = writeHeader(out, TagLong, name);
    writeU64(out, v);
    return ok;
}

bool writeString(QByteArray& out, const QString& name, const QString& value)
{
    const bool ok = writeHeader(out, TagString, name);
    return writeUtf(out, value) && ok;
}

bool beginList(QByteArray& out, const QString& name, int elementType, int count)
{
    const bool ok = writeHeader(out, TagList, name);
    writeU8(out, elementType);
    writeU32(out, count);
    return ok;
}

bool writeLongArray(QByteArray& out, const QString& name, const QVector<qint64>& values)
{
    const bool ok = writeHeader(out, TagLongArray, name);
    writeU32(out, values.size());
    const int start = out.size();
    out.resize(start + values.size() * 8);
    uchar* dst = reinterpret_cast<uchar*>(out.data()) + start;
    for (const qint64 v : values) {
        qToBigEndian(quint64(v), dst);
        dst += 8;
    }
    return ok;
}

} // namespace nbt
