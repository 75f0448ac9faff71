#pragma once

#include <QString>

// One headless run of a loader installer jar: "java -jar <jar>
// --installClient <gameDir>", output merged, killed when it runs too long.
struct InstallerProcessResult {
    bool ok = false; // started, exited normally with code 0
    QString message; // the player's text when not ok
    QString output;  // everything it printed (UTF-8)
};

namespace installer {

InstallerProcessResult runHeadless(const QString& java, const QString& jar, const QString& gameDir,
                                   const QString& loaderName, int startTimeoutMs, int runTimeoutMs);

} // namespace installer
