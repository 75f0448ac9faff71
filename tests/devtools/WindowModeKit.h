#pragma once

// What the tests of the window-bound test modes share: the launcher's own
// per-user test folder, a launcher that keeps running until the test is done
// with it, and a readable account of a run.
#include "tests/support/LauncherRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace windowmodes {

// The launcher's private test folder in this environment.
inline QString testModesFolder(const TestEnv& env)
{
    return env.cacheHome() + QStringLiteral("/VelmarRivivizi/VelmarRivivizi/testmodes");
}

// False when the launcher refused the test's services override (it would
// then have used the real hosts).
inline bool servicesTaken(const LauncherRun& run)
{
    return !run.err.contains(QStringLiteral("[services] "));
}

// "NAME=value" pairs as a child's extra environment.
inline QProcessEnvironment withVariables(const QStringList& pairs)
{
    QProcessEnvironment extra;
    for (const QString& pair : pairs)
        extra.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    return extra;
}

// The lines of an output that begin with the tag, in order.
inline QStringList linesWith(const QString& text, const QString& tag)
{
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(tag))
            out << line;
    }
    return out;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A launcher for the modes that never quit by themselves: started on the
// offscreen platform (with the test's services, else the fence), watched
// until `done` holds or the time runs out, then ended. The run reports
// whether it was still running when it was ended.
class RunningLauncher {
public:
    RunningLauncher(const QStringList& arguments, const QProcessEnvironment& extra = QProcessEnvironment())
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const QString& key : extra.keys())
            environment.insert(key, extra.value(key));
        if (!environment.contains(QStringLiteral("MARROW_SERVICES")) && TestEnv::outermost())
            environment.insert(QStringLiteral("MARROW_SERVICES"), TestEnv::writeFenceFile(TestEnv::outermost()->root()));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(VR_LAUNCHER_EXE), arguments);
        m_process.waitForStarted(20000);
    }

    ~RunningLauncher() { stop(); }

    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // Waits (serving this thread's events) until the condition holds or the
    // launcher ended by itself; true when the condition holds.
    template <typename Condition>
    bool waitFor(Condition done, int timeoutMs)
    {
        return QTest::qWaitFor([&] { return done() || !isRunning(); }, timeoutMs) && done();
    }

    // Ends the launcher and collects its output.
    LauncherRun stop()
    {
        if (m_stopped)
            return m_run;
        m_stopped = true;
        m_run.finished = !isRunning();
        if (isRunning()) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
        m_run.exitCode = m_process.exitCode();
        m_run.out = QString::fromUtf8(m_process.readAllStandardOutput());
        m_run.err = QString::fromUtf8(m_process.readAllStandardError());
        return m_run;
    }

private:
    QProcess m_process;
    LauncherRun m_run;
    bool m_stopped = false;
};

} // namespace windowmodes
