/*
 * Hashes a regular file block by block, so memory use stays at one 256 KiB buffer whatever the
 * file's size.
 */
#include "foundation/FileHash.h"

#include "foundation/ErrorText.h"
#include "foundation/SafeRead.h"

#include <QFile>

namespace util {

QString fileDigest(const QString& path, QCryptographicHash::Algorithm algorithm, QString* error)
{
    QFile file;
    if (!openRegularFile(path, &file, error))
        return {};
    QCryptographicHash hash(algorithm);
    QByteArray block(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(block.data(), block.size());
        // A read error halfway discards the digest so far; a partial hash would look like a valid
        // one.
        if (n < 0) {
            setError(error, QStringLiteral("无法读取 %1").arg(path));
            return {};
        }
        if (n == 0)
            break;
        hash.addData(block.constData(), static_cast<int>(n));
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace util
