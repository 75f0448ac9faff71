#pragma once

#include <QString>

// Where the game stand-in lives: a jar built from tests/fixtures/gamestub,
// main class "GameStub", and the Java that runs it.
namespace gamestub {

inline QString jarPath() { return QStringLiteral(VR_GAMESTUB_JAR); }
inline QString mainClass() { return QStringLiteral("GameStub"); }
inline QString javaExecutable() { return QStringLiteral(VR_JAVA_EXECUTABLE); }
inline QString fixturesDir() { return QStringLiteral(VR_FIXTURES_DIR); }

} // namespace gamestub
