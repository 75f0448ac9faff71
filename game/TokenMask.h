#pragma once

#include <QString>
#include <QStringList>

// Keeps access tokens out of everything the player can see or copy: the run
// log, the crash details and the copyable report. The token itself must
// still reach the game's command line; only texts shown or stored are masked.
namespace tokenmask {

// What stands in for a hidden secret.
QString placeholder();

// `text` with every occurrence of the given secrets replaced (secrets shorter
// than 8 characters, such as the offline token "0", are left alone: they are
// no secrets and would mask ordinary text), and with the token part of the
// lines old game versions print ("(Session ID is token:TOKEN:UUID)",
// "--accessToken TOKEN") masked as well, whatever the token is.
QString mask(const QString& text, const QStringList& secrets = QStringList());

} // namespace tokenmask
