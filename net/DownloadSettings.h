#pragma once

#include <QString>

// The few settings the single-file download front reads on every call.
// Kept in one place so that the configuration record can feed them.
namespace net {

struct DownloadSettings {
    QString downloadEngine = QStringLiteral("brask");  // "sorvi": the Qt segment engine first
    bool useBmclapi = true;                           // game files through the public mirror
};

DownloadSettings downloadSettings();
void setDownloadSettings(const DownloadSettings& settings);

} // namespace net
