#pragma once

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

// Test data shared by the download tests (header-only: each test program is
// built from its one source file).
namespace downloadtest {

// size pseudo-random bytes, the same for the same seed.
inline QByteArray blob(qint64 size, quint32 seed)
{
    QByteArray data(static_cast<int>(size), Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32*>(data.data()), static_cast<qsizetype>(size / 4));
    for (qint64 i = size / 4 * 4; i < size; ++i)
        data[static_cast<int>(i)] = static_cast<char>(gen.generate());
    return data;
}

inline QString sha1(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Temporary download files left in dir.
inline QStringList leftovers(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("*.tdl-part"), QStringLiteral("*.part"), QStringLiteral("*.seg*")},
                               QDir::Files);
}

} // namespace downloadtest
