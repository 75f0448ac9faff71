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

// Where to cut a long piece of raw output (UTF-8 bytes) that has no line
// feed yet: at most `limit` bytes in, never inside a character, and never
// inside an occurrence of a secret, so no piece holds a
// secret's start or end and each piece can be masked on its own. Enough
// bytes are held back to cover the longest secret, whose rest may not have
// arrived yet. Returns a count in 1..buffer.size().
int safeCut(const QByteArray& buffer, int limit, const QStringList& secrets);

} // namespace tokenmask
