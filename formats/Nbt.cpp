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

QString readString(Cursor& c)
{
    if (c.left() < 2)
        return QString();
    const quint16 len = takeBig<quint16>(c);
    if (c.left() < len) {
        c.pos = c.end;
        return QString();
    }
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(c.pos), len);
    c.pos += len;
    return s;
}

// The element count of a list or array: the stored count bounded by the bytes
// that could hold the elements, the per-list cap and the value budget.
// Returns -1 (nothing consumed) when the count itself does not fit.
qint64 readCount(Cursor& c, qint64 elementSize)
{
    if (c.left() < 4)
        return -1;
    qint64 n = takeBig<quint32>(c);
    if (elementSize <= 0)
        return 0;
    n = qMin(n, c.left() / elementSize);
    n = qMin(n, qint64(kMaxElements));
    return qMin(n, qMax<qint64>(c.budget, 0));
}

template <typename T>
QVariant readArray(Cursor& c)
{
    const qint64 n = readCount(c, sizeof(T));
    QVariantList list;
    if (n <= 0)
        return list;
    c.budget -= n;
    list.reserve(int(n));
    for (qint64 i = 0; i < n; ++i)
        list.append(qlonglong(takeBig<T>(c)));
    return list;
}

QVariant readLongVector(Cursor& c)
{
    const qint64 n = readCount(c, 8);
    QVector<qint64> values;
    if (n > 0) {
        c.budget -= n;
        values.resize(int(n));
        for (qint64& v : values)
            v = takeBig<qint64>(c);
    }
    return QVariant::fromValue(values);
}

QVariant readList(Cursor& c, int depth)
{
    const int elementType = c.left() > 0 ? *c.pos++ : 0;
    const qint64 n = readCount(c, smallestEncoding(elementType));
    QVariantList list;
    if (n <= 0)
        return list;
    list.reserve(int(n));
    for (qint64 i = 0; i < n && c.budget > 0; ++i)
        list.append(readTag(c, elementType, depth + 1));
    if (c.budget <= 0)
        c.pos = c.end; // the budget is spent: the document ends here
    return list;
}

QVariant readCompound(Cursor& c, int depth)
{
    QVariantMap map;
    while (c.left() > 0) {
        const int type = *c.pos++;
        if (type == TagEnd || c.left() == 0)
            break;
        const QString name = readString(c);
        map.insert(name, readTag(c, type, depth + 1));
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

QVariant read(const QByteArray& bytes, LongArrays longArrays)
{
    if (bytes.isEmpty() || uchar(bytes.at(0)) != TagCompound)
        return QVariant();
    Cursor c(bytes);
    c.longArrays = longArrays;
    ++c.pos;
    if (c.left() >= 2) {
        const quint16 len = takeBig<quint16>(c);
        c.pos = c.left() >= len ? c.pos + len : c.end;
    }
    return readTag(c, TagCompound, 0);
}

QVariant readTag(Cursor& c, int type, int depth)
{
    if (depth > kMaxDepth || type <= TagEnd || type > TagLongArray)
        return QVariant();
    if (c.budget <= 0) {
        c.pos = c.end;
        return QVariant();
    }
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

bool writeUtf(QByteArray& out, const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    if (utf8.size() > 0xffff) {
        writeU16(out, 0);
        return false;
    }
    writeU16(out, utf8.size());
    out.append(utf8);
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
