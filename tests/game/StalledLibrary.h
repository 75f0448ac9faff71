#pragma once

#include "tests/game/FreshGameDir.h"
#include "tests/game/GameHost.h"

#include <QFile>

// An installed version with one library missing, whose download comes at a
// walking pace and pauses a third of the way in for four seconds: long
// enough to read every progress display while nothing moves. Returns the
// library's size, or -1 when the host has no such library.
inline qint64 layOutWithStalledLibrary(GameHost& host, const FreshGameDir& game)
{
    host.layOut(game.dir());
    const QString missing = QStringLiteral("libraries/com/example/beta/2.1/beta-2.1.jar");
    if (!host.files.contains(missing))
        return -1;
    QFile::remove(game.path(missing));
    const GameHost::File& file = host.files[missing];
    host.server.route(file.urlPath,
                      FixtureRoute::bytes(file.bytes).throttle(100 * 1024).stall(file.bytes.size() / 3, 4000));
    return file.bytes.size();
}
