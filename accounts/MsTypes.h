#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace ms {

// The device authorisation endpoint's answer.
struct DeviceCode {
    bool ok = false;
    QString error;            // for the player, when ok is false
    QString userCode;         // typed by the player on the verification page
    QString deviceCode;       // polled with
    QString verificationUri;
    int interval = 5;         // seconds between polls, never below 5
    int expiresIn = 900;      // seconds the code stays valid
};

// A signed-in player. A record with ok false may still carry some fields;
// callers look at ok and error only.
struct Profile {
    bool ok = false;
    QString error;            // "已取消" when the sign-in was cancelled
    QString name;
    QString id;               // UUID without dashes
    QString accessToken;      // the game services' bearer token
    QString refreshToken;     // the Microsoft refresh token for the next renewal
    QString xuid;
    qint64 expiresAt = 0;     // ms since the epoch; the token counts as expired after it
};

// One HTTP exchange.
struct Response {
    int status = 0;           // 0: no HTTP answer
    QByteArray body;          // also delivered with an error status
    QString error;            // empty on success
};

} // namespace ms

Q_DECLARE_METATYPE(ms::DeviceCode)
Q_DECLARE_METATYPE(ms::Profile)
