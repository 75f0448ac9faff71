#pragma once

#include "accounts/MsTypes.h"

#include <atomic>

// Signing a player in with a Microsoft account: the device-code grant or a
// renewal by refresh token, then the Xbox chain that turns the Microsoft
// token into the game's access token and profile. Every function blocks its
// thread until the exchange is over (thread-pool workers only, never the GUI
// thread), keeps nothing and writes nothing; failures come back as ok false
// with a Chinese text that never holds a token.
namespace ms {

// The client id the build was given (empty when none); the trimmed
// msClientId setting overrides it.
QString defaultClientId();

DeviceCode requestDeviceCode(const QString& clientId);

// Polls until the player approved, the code expired (at most 15 minutes) or
// `cancel` (may be null) was set, then runs the Xbox chain.
Profile pollDeviceCode(const QString& clientId, const DeviceCode& code, const std::atomic<bool>* cancel);

Profile renewWithRefreshToken(const QString& clientId, const QString& refreshToken);

// `refreshToken` is only carried into the result.
Profile loginWithXbox(const QString& msAccessToken, const QString& refreshToken);

} // namespace ms
