/*
 * Puts a file in place by rename, which cannot cross file systems.
 */
#include "net/FileReplace.h"

#include <QFile>

namespace net {

bool replaceFile(const QString& from, const QString& dest)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(dest).constData()) == 0;
}

} // namespace net
