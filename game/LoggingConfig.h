#pragma once

#include <QJsonObject>
#include <QString>

// The game's own logging configuration ("logging" / "client" of a version
// description). Started with it, the game's logger runs with the settings
// the game ships for its logging library, which switch off message lookups
// even in library versions that ignore the launcher's
// "-Dlog4j2.formatMsgNoLookups=true" flag.
namespace loggingconfig {

// The description's "argument" with "${path}" replaced by the absolute path
// of its configuration file, or an empty text (and true) when it names
// none. The file is checked against its SHA-1 and size and fetched again
// when missing or damaged; false, with the text for the player, when it
// cannot be had.
bool jvmArgument(const QJsonObject& version, const QString& gameDir, QString* argument, QString* error);

} // namespace loggingconfig
