#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// Small file helpers shared by the game tests.
namespace gamefixtures {

// Writes the bytes, making the folders on the way.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The start of an ELF shared object: magic, class (1: 32-bit, 2: 64-bit),
// byte order, version, type ET_DYN and the machine field, padded with zeros
// to `size` bytes (or cut to it).
inline QByteArray elfObject(quint8 elfClass, quint16 machine, int size = 4096, bool bigEndian = false)
{
    QByteArray b(qMax(size, 20), '\0');
    b.replace(0, 4, "\x7f" "ELF");
    b[4] = char(elfClass);
    b[5] = char(bigEndian ? 2 : 1);
    b[6] = 1;
    const int lo = bigEndian ? 1 : 0;
    b[16 + lo] = 3;
    b[18 + lo] = char(machine & 0xff);
    b[18 + (1 - lo)] = char(machine >> 8);
    return b.left(size);
}

} // namespace gamefixtures
