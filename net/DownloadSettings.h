#pragma once

#include <QString>

class RiviviziConfig;

// The few settings the single-file download front reads on every call, from
// any thread. Workers never read the live configuration record (it has no
// lock); the GUI thread publishes a copy of these fields whenever it loads
// or changes them.
namespace net {

struct DownloadSettings {
    QString downloadEngine = QStringLiteral("brask");  // "sorvi": the Qt segment engine first
    bool useBmclapi = true;                           // game files through the public mirror
    int threads = 64;                                 // files a queue fetches at once

    bool isSorviEngine() const;
};

DownloadSettings downloadSettings();
void setDownloadSettings(const DownloadSettings& settings);
// GUI thread: after the configuration was loaded or a download setting changed.
void publishDownloadSettings(const RiviviziConfig& config);

} // namespace net
