/*
 * Provides the test modes with a private folder, named folders inside it and a cleanup of numbered
 * files. Failure is reported as an empty path, which testSubfolder passes on when the root itself
 * cannot be had. Callers therefore have to test the path before building file names on it.
 */
#include "devtools/TestFolder.h"

#include "foundation/PrivateCacheDir.h"
#include "foundation/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace devmode {

QString testFolder()
{
    // Covers the success line only; a failure is traced on every call.
    static bool printed = false;
    QString error;
    const QString folder = util::privateCacheDir(QStringLiteral("testmodes"), &error);
    if (folder.isEmpty()) {
        util::trace("[test] %s\n", error.toLocal8Bit().constData());
        return folder;
    }
    if (!printed) {
        printed = true;
        util::trace("[test] 目录: %s\n", folder.toLocal8Bit().constData());
    }
    return folder;
}

QString testSubfolder(const QString& name)
{
    const QString root = testFolder();
    if (root.isEmpty())
        return root;
    const QString folder = root + QLatin1Char('/') + name;
    const QFileInfo info(folder);
    // A link could lead the test files anywhere; only a real folder will do.
    if (info.isSymLink() || (info.exists() && !info.isDir()) || !QDir().mkpath(folder)) {
        util::trace("[test] 无法使用测试目录: %s\n", folder.toLocal8Bit().constData());
        return QString();
    }
    return folder;
}

void removeNumberedTestFiles(const QString& folder)
{
    // Anchored at both ends: "f12.bin" matches, "f.bin" and "f12.bin.tmp" do not.
    static const QRegularExpression name(QStringLiteral("^f[0-9]+\\.bin$"));
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        // The Files filter also lists links to files, so these are passed over here.
        if (!entry.isSymLink() && name.match(entry.fileName()).hasMatch())
            QFile::remove(entry.filePath());
    }
}

} // namespace devmode
