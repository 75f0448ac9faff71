#pragma once

#include "tests/support/GameStandIn.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

// The installer stand-in (tests/fixtures/installerstub/InstallerStub.java),
// compiled and packed into an executable jar in a folder of the test's own.
// Its behaviour is chosen through INSTALLERSTUB_* variables, read from the
// environment the child inherits.
namespace installerstub {

inline QString jdkTool(const QString& name)
{
    const QString beside = QFileInfo(gamestub::javaExecutable()).absolutePath() + QLatin1Char('/') + name;
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStandardPaths::findExecutable(name);
}

inline bool runTool(const QString& tool, const QStringList& args, QString* error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(jdkTool(tool), args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = tool + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAll()) + process.errorString();
        return false;
    }
    return true;
}

// Builds <workDir>/installerstub.jar; returns its path, or empty with *error.
inline QString build(const QString& workDir, QString* error)
{
    const QString classes = workDir + QStringLiteral("/installerstub-classes");
    const QString jar = workDir + QStringLiteral("/installerstub.jar");
    QDir().mkpath(classes);
    const QString source = gamestub::fixturesDir() + QStringLiteral("/installerstub/InstallerStub.java");
    if (!runTool(QStringLiteral("javac"),
                 {QStringLiteral("-encoding"), QStringLiteral("UTF-8"), QStringLiteral("-d"), classes, source}, error))
        return {};
    if (!runTool(QStringLiteral("jar"),
                 {QStringLiteral("--create"), QStringLiteral("--file"), jar, QStringLiteral("--main-class"),
                  QStringLiteral("InstallerStub"), QStringLiteral("-C"), classes, QStringLiteral(".")},
                 error))
        return {};
    return jar;
}

// Every INSTALLERSTUB_* variable back to unset.
inline void reset()
{
    for (const char* name : {"INSTALLERSTUB_RECORD", "INSTALLERSTUB_PRINT_CHARS", "INSTALLERSTUB_SLEEP_MS",
                             "INSTALLERSTUB_VERSION_ID", "INSTALLERSTUB_INHERITS", "INSTALLERSTUB_EXIT"})
        qunsetenv(name);
}

} // namespace installerstub
