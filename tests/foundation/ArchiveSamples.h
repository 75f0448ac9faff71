#pragma once

// Helpers shared by the archive tests: a sample folder tree, reading a tree
// back, running the system archive tools, and a stand-in for a full disk.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStringList>

#include "tests/support/FileSizeLimit.h"

namespace samples {

using testsupport::FileSizeLimit;

// Deterministic bytes that do not compress.
inline QByteArray noise(int size, quint32 seed = 1)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = char(seed >> 24);
    }
    return out;
}

// Files of the sample tree, relative path to content: nested and non-ASCII
// names, an empty file, and two files larger than one 256 KiB chunk.
inline QMap<QString, QByteArray> tree()
{
    QMap<QString, QByteArray> files;
    files.insert(QStringLiteral("readme.txt"), "hello\n");
    files.insert(QStringLiteral("中文目录/说明 文件.txt"), QStringLiteral("你好，世界\n").toUtf8());
    files.insert(QStringLiteral("natives/libglfw.so"), QByteArray("glfw native library ").repeated(16000));
    files.insert(QStringLiteral("bin/data.bin"), noise(300000));
    files.insert(QStringLiteral("empty.txt"), QByteArray());
    files.insert(QStringLiteral("deep/a/b/c/d.json"), "{\"ok\":true}");
    return files;
}

inline bool writeTree(const QString& root, const QMap<QString, QByteArray>& files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = root + QLatin1Char('/') + it.key();
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(it.value()) != it.value().size())
            return false;
    }
    return true;
}

// Regular files below `root` (links not followed), relative path to content.
inline QMap<QString, QByteArray> readTree(const QString& root)
{
    QMap<QString, QByteArray> files;
    const QDir base(root);
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).isSymLink())
            continue;
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        files.insert(base.relativeFilePath(path), f.readAll());
    }
    return files;
}

// Runs a system tool; returns its exit code (-1 when it did not run).
inline int run(const QString& program, const QStringList& args, const QString& workDir,
               QByteArray* output = nullptr)
{
    QProcess p;
    p.setWorkingDirectory(workDir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = p.readAll();
    return p.exitCode();
}

} // namespace samples
