#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

// Helpers shared by the self-check tests: fixture libraries built from the C
// sources in tests/fixtures/selfcheck with the system compiler, and folders
// laid out like an installation with a list made by sha256sum.
namespace selfcheckfixtures {

inline QString fixtureSource(const QString& name)
{
    return QStringLiteral(VR_FIXTURES_DIR "/selfcheck/") + name;
}

// Builds a shared library; `extra` holds further compiler arguments.
inline bool buildLibrary(const QString& source, const QString& output, const QStringList& extra,
                         QString* error)
{
    QDir().mkpath(QFileInfo(output).absolutePath());
    QProcess cc;
    cc.setProcessChannelMode(QProcess::MergedChannels);
    cc.start(QStringLiteral("cc"), QStringList{QStringLiteral("-shared"), QStringLiteral("-fPIC"),
                                               QStringLiteral("-o"), output, fixtureSource(source)}
                 + extra);
    if (!cc.waitForFinished(60000) || cc.exitStatus() != QProcess::NormalExit || cc.exitCode() != 0) {
        *error = source + QStringLiteral(": ") + QString::fromLocal8Bit(cc.readAll()) + cc.errorString();
        return false;
    }
    return true;
}

// The marking library with a given mark and soname.
inline bool buildMarking(const QString& output, const QString& mark, const QString& soname, QString* error)
{
    return buildLibrary(QStringLiteral("marking.c"), output,
                        {QStringLiteral("-DFIXTURE_MARK=\"%1\"").arg(mark),
                         QStringLiteral("-Wl,-soname,") + soname},
                        error);
}

// A copy of a library that claims to be for another processor (AArch64, or
// x86-64 when the host is AArch64): only the ELF machine field differs.
inline bool makeForeignCopy(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = in.readAll();
    if (bytes.size() < 20)
        return false;
    const bool hostIsArm = quint8(bytes[18]) == 183;
    bytes[18] = char(hostIsArm ? 62 : 183);
    bytes[19] = 0;
    QFile out(to);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

inline QString programPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/VelmarRivivizi-Setup");
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes "SHA256SUMS.txt" the way a packager would: sha256sum over every
// file below the folder by relative path, the list itself excluded.
inline bool writeChecksumList(const QString& folder, QString* error)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    const QDir root(folder);
    while (it.hasNext()) {
        const QString name = root.relativeFilePath(it.next());
        if (name != QLatin1String("SHA256SUMS.txt"))
            names << name;
    }
    names.sort();
    QProcess sum;
    sum.setWorkingDirectory(folder);
    sum.setStandardOutputFile(root.filePath(QStringLiteral("SHA256SUMS.txt")));
    sum.start(QStringLiteral("sha256sum"), QStringList{QStringLiteral("--")} + names);
    if (!sum.waitForFinished(60000) || sum.exitCode() != 0) {
        *error = QStringLiteral("sha256sum: ") + QString::fromLocal8Bit(sum.readAllStandardError());
        return false;
    }
    return true;
}

// The report's lines without the byte-order mark and the CR LF ends.
inline QStringList reportLines(const QByteArray& report)
{
    QByteArray body = report;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QStringList lines = QString::fromUtf8(body).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

}  // namespace selfcheckfixtures
