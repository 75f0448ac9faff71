#include "devtools/TestFolder.h"

#include "foundation/PrivateCacheDir.h"

#include <cstdio>

namespace devmode {

QString testFolder()
{
    static bool printed = false;
    QString error;
    const QString folder = util::privateCacheDir(QStringLiteral("testmodes"), &error);
    if (folder.isEmpty()) {
        std::fprintf(stderr, "[test] %s\n", error.toLocal8Bit().constData());
        return folder;
    }
    if (!printed) {
        printed = true;
        std::fprintf(stderr, "[test] 目录: %s\n", folder.toLocal8Bit().constData());
    }
    return folder;
}

} // namespace devmode
