/*
 * Tests a path from cheap to costly, stat before hash; an empty sha1 or a size below 1 skips that
 * test, and a directory counts as Other.
 */
#include "net/ExistingFile.h"

#include "foundation/Util.h"

#include <QFileInfo>

namespace net {

ExistingFile inspectDestination(const QString& dest, const QString& sha1, qint64 size)
{
    const QFileInfo info(dest);
    if (!info.exists())
        return ExistingFile::Missing;
    if (!info.isFile() || (size >= 1 && info.size() != size))
        return ExistingFile::Other;
    if (!sha1.isEmpty() && util::fileSha1(dest).compare(sha1, Qt::CaseInsensitive) != 0)
        return ExistingFile::Other;
    return ExistingFile::Valid;
}

} // namespace net
