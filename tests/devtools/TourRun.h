/*
 * Runs the launcher as a child process while the caller's event loop keeps going, and turns the
 * tour captions in a log into times and texts. The two functions meet only in the test, which can
 * pass the run's output to the parser.
 */
#pragma once

#include "tests/support/LauncherRun.h"
#include "tests/support/StderrCapture.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QVector>

#include <cstdio>
#include <unistd.h>

// The real launcher run while this thread's event loop keeps turning, so
// stand-ins living on it (the relay) answer; on the X server when the test
// has one, else offscreen.
inline LauncherRun runLauncherServed(const QStringList& arguments, int timeoutMs, const QProcessEnvironment& extra,
                                     qint64* elapsedMs = nullptr)
{
    QProcessEnvironment screen;
    screen.insert(QStringLiteral("QT_QPA_PLATFORM"),
                  qEnvironmentVariableIsSet("DISPLAY") ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    screen.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=0"));
    QProcessEnvironment environment = launcherEnvironment(screen);
    // The caller's values go in last, so they can replace the platform chosen above.
    for (const QString& key : extra.keys())
        environment.insert(key, extra.value(key));
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(VR_LAUNCHER_EXE), arguments);
    LauncherRun run;
    // A launcher that does not start gives a default run, and elapsedMs is left untouched.
    if (!process.waitForStarted(20000))
        return run;
    run.pid = process.processId();
    run.finished = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    // After a timeout finished stays false, but the output written so far is still collected.
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (elapsedMs)
        *elapsedMs = clock.elapsed();
    // A crashed or killed launcher has no exit code of its own, so -1 stands for it.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// One "[tour] <seconds>  <caption>" line.
struct TourCaptionLine {
    double seconds = 0;
    QString text;
};

inline QVector<TourCaptionLine> tourCaptionLines(const QString& log)
{
    // Two decimals and exactly two spaces are required: "[tour]  12.50  Open" gives 12.5 and
    // "Open", and other lines are skipped.
    static const QRegularExpression pattern(QStringLiteral("^\\[tour\\] +(\\d+\\.\\d\\d)  (.+)$"));
    QVector<TourCaptionLine> lines;
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = pattern.match(line);
        if (m.hasMatch())
            lines.append({m.captured(1).toDouble(), m.captured(2)});
    }
    return lines;
}

