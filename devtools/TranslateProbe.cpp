/*
 * Sends each sample through every engine in turn and writes one line per call, blocking until all
 * are done. A failed translation shows only in its err=[...] field; the outcome stays 0, so the
 * lines have to be read.
 */
#include "devtools/TranslateProbe.h"

#include "devtools/ModeOutcome.h"
#include "foundation/FreeTranslate.h"
#include "foundation/Trace.h"

#include <cstdio>

namespace devmode {

WindowModeOutcome runTranslateProbe()
{
    const QStringList samples{QStringLiteral("The Caves & Cliffs Update Part II is now available!"),
                              QStringLiteral("Minecraft Java Edition 1.21 added new trial chambers.")};
    const int engines = xlate::freeEngineNames().size();
    for (int engine = 0; engine < engines; ++engine) {
        for (const QString& text : samples) {
            // Declared inside the loop so that one call's message cannot show up in the next
            // call's line.
            QString error;
            const QString out = xlate::freeTranslate(text, QStringLiteral("zh-CN"), engine, &error, 6000);
            util::trace("[xlate] engine=%d(%s) out=[%s] err=[%s]\n", engine,
                         xlate::freeEngineName(engine).toUtf8().constData(), out.toUtf8().constData(),
                         error.toUtf8().constData());
        }
    }
    // Pushes out buffered lines before the process ends.
    std::fflush(stderr);
    return modeEnded(0);
}

} // namespace devmode
