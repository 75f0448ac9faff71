#pragma once

// The few configuration values the download queues and the download centre
// need, read in one place so that workers get a plain copy.
namespace net {

struct DownloadSettings {
    int threads = 64;   // download concurrency handed to queues, 1..256
};

DownloadSettings downloadSettings();

} // namespace net
