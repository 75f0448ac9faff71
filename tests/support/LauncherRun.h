#pragma once

#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>

// The real launcher program (VR_LAUNCHER_EXE, defined for the app and
// devtools tests) run as a child inside the test's TestEnv (its
// HOME and XDG folders are inherited), with a configuration the test wrote.
struct LauncherRun {
    int exitCode = -1;
    bool finished = false;
    QString out;
    QString err;
    qint64 pid = 0;
};

// The run's exit, and the tails of its output, for a failing check's message.
inline QString describe(const LauncherRun& run)
{
    return QStringLiteral("exit=%1 finished=%2\n--- out\n%3\n--- err\n%4")
        .arg(run.exitCode)
        .arg(run.finished)
        .arg(run.out.right(4000), run.err.right(4000));
}

inline QString launcherConfigPath(const TestEnv& env)
{
    return env.configHome() + QStringLiteral("/VelmarRivivizi/VelmarRivivizi/config.json");
}

// Writes config.json; an "installId" is always present so that start-up
// itself never saves.
inline void writeLauncherConfig(const TestEnv& env, QJsonObject config)
{
    if (!config.contains(QStringLiteral("installId")))
        config.insert(QStringLiteral("installId"), QStringLiteral("00000000-0000-4000-8000-000000000001"));
    if (!config.contains(QStringLiteral("gameDir")))
        config.insert(QStringLiteral("gameDir"), env.gameDir());
    const QString path = launcherConfigPath(env);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(config).toJson());
}

// This process's environment on the offscreen platform, with `extra` on top.
inline QProcessEnvironment launcherEnvironment(const QProcessEnvironment& extra)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QString& key : extra.keys())
        environment.insert(key, extra.value(key));
    // A launcher whose test named no services still never reaches a real
    // host: its pages may ask any of them.
    if (!environment.contains(QStringLiteral("MARROW_SERVICES")) && TestEnv::outermost()) {
        const QString fence = TestEnv::writeFenceFile(TestEnv::outermost()->root());
        if (!fence.isEmpty())
            environment.insert(QStringLiteral("MARROW_SERVICES"), fence);
    }
    return environment;
}

inline LauncherRun runLauncherProgram(const QStringList& arguments, int timeoutMs = 60000,
                               const QProcessEnvironment& extra = QProcessEnvironment(),
                               const QString& workingDirectory = QString())
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.setProcessEnvironment(launcherEnvironment(extra));
    process.start(QStringLiteral(VR_LAUNCHER_EXE), arguments);
    LauncherRun run;
    if (!process.waitForStarted(20000))
        return run;
    run.pid = process.processId();
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    // A sanitizer report is longer than a failure message holds: the whole
    // of it goes to the test's own log.
    const int report = run.err.indexOf(QLatin1String("Sanitizer"));
    if (report >= 0)
        std::fprintf(stderr, "--- launcher sanitizer report\n%s\n",
                     run.err.mid(std::max(0, report - 200)).toUtf8().constData());
    return run;
}
