#pragma once

#include "tests/support/GameStandIn.h"

#include <QFile>

// The service replies under tests/fixtures/loaders, written after the public formats.
namespace loaderfixtures {

inline QByteArray read(const QString& name)
{
    QFile file(gamestub::fixturesDir() + QStringLiteral("/loaders/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace loaderfixtures
