#pragma once

#include "formats/GameDataPath.h"
#include "foundation/RiviviziConfig.h"
#include "tests/formats/PythonFixture.h"

#include <QDir>
#include <QTest>
#include <QThreadPool>

// The item tools' game data ("mcassets.pak" and "recipes.json" of
// make_item_tools.py) written into this process's data folder. No game
// folder is configured, so the data builder the first load starts finds
// nothing to build from.
namespace itemtooldata {

inline void write()
{
    RiviviziConfig::instance().gameDir.clear();
    const QString folder = gamedata::userDataFolder();
    QVERIFY(QDir().mkpath(folder));
    const pythonfixture::Run made = pythonfixture::run(QStringLiteral("make_item_tools.py"), {folder});
    QVERIFY2(made.exitCode == 0, qPrintable(made.output));
}

// Lets a data builder started by a load finish before the test ends.
inline void settle()
{
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace itemtooldata
