#include "foundation/SafeWrite.h"

#include <QSaveFile>

namespace util {

WriteResult writeFileAtomically(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    WriteResult result;
    QSaveFile file(path);
    // Unbuffered, so a short write shows in write()'s count.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        result.error = file.errorString();
        return result;
    }
    result.opened = true;
    if (!file.setPermissions(permissions)) {
        result.error = file.errorString();
        file.cancelWriting();
        return result;
    }
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            result.error = file.errorString();
            file.cancelWriting(); // the temporary file goes with `file`
            return result;
        }
        done += n;
    }
    if (!file.commit()) {
        result.error = file.errorString();
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace util
