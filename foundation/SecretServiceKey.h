#pragma once

#include <QByteArray>
#include <QString>

// Keeps one binary key in the desktop's Secret Service (the keyring behind
// org.freedesktop.secrets on the session bus), spoken to directly over
// D-Bus. It is only tried when a session bus is announced
// (DBUS_SESSION_BUS_ADDRESS), every call has a short time-out, and it never
// follows an unlock prompt: a locked keyring simply answers Locked.
namespace secretservice {

enum class Outcome {
    Found,      // the key was read
    Missing,    // the keyring answers but holds no key of ours
    Locked,     // the key exists but the keyring is locked in this login
    Unavailable // no session bus, no service, or an error
};

// Whether a session bus is announced at all (cheap, no D-Bus traffic).
bool announced();

Outcome fetchKey(const QString& label, QByteArray* key, QString* error = nullptr);
// Stores (or replaces) the key in the default collection. False when the
// collection is locked, would need a prompt, or the service fails.
bool storeKey(const QString& label, const QByteArray& key, QString* error = nullptr);

} // namespace secretservice
