// How late the quick tour's captions come against their offsets, in the
// real launcher (the path of the VelmarRivivizi program is the argument).
// Run on an X server: xvfb-run -a bench/bench_devtools_tour_captions bin/VelmarRivivizi
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Exit code 2 marks a missing argument; the later failures return 1.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <VelmarRivivizi>\n", argv[0]);
        return 2;
    }
    TestEnv env;
    const QString configDir = env.configHome() + QStringLiteral("/VelmarRivivizi/VelmarRivivizi");
    // QFile does not create parent folders, so the path has to exist before the configuration is
    // opened.
    QDir().mkpath(configDir);
    QFile config(configDir + QStringLiteral("/config.json"));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    config.write(QJsonDocument(QJsonObject{{"debugMode", true},
                                           {"splashAnim", false},
                                           {"showNews", false},
                                           {"gameDir", env.gameDir()},
                                           {"installId", "00000000-0000-4000-8000-000000000001"}})
                     .toJson());
    // The configuration must be flushed and closed before the launcher starts and reads it.
    config.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without a display the launcher still runs, on Qt's offscreen platform.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       qEnvironmentVariableIsSet("DISPLAY") ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("MARROW_SERVICES"), TestEnv::writeFenceFile(env.root()));   // loopback only
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.start(QString::fromLocal8Bit(argv[1]), {QStringLiteral("--tour=quick")});
    // The last caption is due after 65.2 s, so 240 s leaves ample room. The wait also returns
    // false when the program cannot be started. QProcess collects the error output meanwhile, for
    // reading afterwards.
    if (!launcher.waitForFinished(240000))
        return 1;

    // Expected caption times in milliseconds, in order of appearance; their number must match the
    // 12 used in the summary and the exit code.
    const int offsets[] = {800, 4200, 8000, 14000, 18000, 22000, 30500, 34800, 47500, 54000, 58600, 65200};
    // Captures the seconds with exactly two decimals and, after two spaces, the caption text.
    static const QRegularExpression pattern(QStringLiteral("^\\[tour\\] +(\\d+\\.\\d\\d)  (.+)$"));
    int index = 0;
    double largest = 0;
    for (const QString& line : QString::fromUtf8(launcher.readAllStandardError()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = pattern.match(line);
        // Captions are paired with offsets by position, not by text: one missing line shifts every
        // later pair. Matches beyond the table are skipped.
        if (!m.hasMatch() || index >= int(std::size(offsets)))
            continue;
        // A second caption stamped 4.31 gives 4310 - 4200 = 110 ms. The stamps have two decimals,
        // so delays resolve to 10 ms.
        const double delayMs = m.captured(1).toDouble() * 1000 - offsets[index];
        // The maximum starts at 0, so captions that come early, with a negative delay, never show
        // in it.
        largest = std::max(largest, delayMs);
        std::printf("caption %2d  offset %6d ms  delay %5.0f ms  %s\n", index + 1, offsets[index], delayMs,
                    m.captured(2).toUtf8().constData());
        ++index;
    }
    std::printf("captions %d of 12, largest delay %.0f ms (aim: under 250 ms)\n", index, largest);
    // The exit code checks only that 12 captions came; the delay is reported but does not fail the
    // run.
    return index == 12 ? 0 : 1;
}
