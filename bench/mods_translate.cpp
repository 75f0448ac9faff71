// The built-in glossary over 100,000 texts, and one translation run over 200
// jars with 50,000 keys against the loopback stand-in of the free engines.

#include "bench/LangJarsGenerator.h"
#include "mods/BuiltinGlossary.h"
#include "mods/ModLangEntry.h"
#include "mods/ModTranslateRun.h"
#include "mods/ModTranslateSettings.h"
#include "net/TranslationTransport.h"
#include "tests/support/FreeEngineStandIns.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

// Times three things in turn: the glossary over generated texts in memory, the scan of generated
// jars, and a full translation run on the scanned entries. The run reports through signals: log
// lines mark the ends of its phases, and finished stores the result and leaves the event loop.
// Jars, settings and signal connections are in place before the run starts, and the exit code
// follows its result.
int main(int argc, char** argv)
{
    TestEnv env;
    QCoreApplication app(argc, argv);

    QStringList texts;
    for (int i = 0; i < 100000; ++i)
        texts << langjars::sampleText(i);
    QElapsedTimer t;
    t.start();
    qint64 chars = 0;
    for (const QString& s : texts)
        chars += modlang::applyGlossary(s).size();
    const double glossarySeconds = t.nsecsElapsed() / 1e9;

    net::installTranslationTransport();
    FreeEngineStandIns engines(env);
    const QString modsDir = env.gameDir() + QStringLiteral("/mods");
    QDir().mkpath(modsDir);
    // 200 jars of 250 keys give the 50,000 that the last printf carries as fixed text, so the
    // numbers have to change together.
    if (!langjars::makeJars(modsDir, 200, 250)) {
        std::fprintf(stderr, "could not write the jars\n");
        return 1;
    }
    modlang::TranslateSettings settings;
    settings.gameDir = env.gameDir();
    modlang::setTranslateSettings(settings);

    ModTranslateReports reports;
    modlang::TranslateRun run;
    run.reports = &reports;
    t.restart();
    run.entries = modlang::scan(modsDir);
    const double scanSeconds = t.nsecsElapsed() / 1e9;
    // Selects every scanned entry, by its index into run.entries.
    for (int i = 0; i < run.entries.size(); ++i)
        run.rows << i;
    run.modsDir = modsDir;
    run.machine = true;
    run.freeEngines = true;
    run.packName = QStringLiteral("bench.zip");
    run.cancel = std::make_shared<std::atomic<bool>>(false);

    // Seconds since the restart just before startTranslation, not phase lengths: marks of 0.5 and
    // 2.0 print a collection of 1.5. A mark whose log line never comes stays 0 and distorts the
    // differences built on it.
    double probed = 0, collected = 0, translated = 0, written = 0;
    bool ok = false;
    QObject::connect(&reports, &ModTranslateReports::logLine, [&](const QString& line) {
        // The prefixes must match the wording of the run's log. If one occurs repeatedly, its last
        // line sets the mark.
        if (line.startsWith(QStringLiteral("链路")))
            probed = t.nsecsElapsed() / 1e9;
        else if (line.startsWith(QStringLiteral("待翻文本")))
            collected = t.nsecsElapsed() / 1e9;
        else if (line.startsWith(QStringLiteral("在线译文")))
            translated = t.nsecsElapsed() / 1e9;
    });
    QObject::connect(&reports, &ModTranslateReports::finished, [&](const modlang::PackResult& r) {
        written = t.nsecsElapsed() / 1e9;
        ok = r.ok;
        app.quit();
    });
    t.restart();
    modlang::startTranslation(run);
    // finished has to arrive inside this loop, since quit() before exec() has no effect.
    app.exec();

    std::printf("glossary: %d texts in %.3f s, %.0f texts/s (%lld chars out)\n", int(texts.size()), glossarySeconds,
                texts.size() / glossarySeconds, static_cast<long long>(chars));
    std::printf("scan of %d jars: %.3f s\n", int(run.entries.size()), scanSeconds);
    std::printf("run over 50000 keys (%s): probe %.3f s, collection %.3f s, translation %.3f s, pack writing %.3f s\n",
                ok ? "pack written" : "pack FAILED", probed, collected - probed, translated - collected,
                written - translated);
    return ok ? 0 : 1;
}
