#pragma once

#include "net/DownloadOptions.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>

// The one entry point that fetches a single file: skips a file that is
// already valid, picks mirror sources and their order, plans the connection
// count from size and host, runs an engine, and moves the verified
// dest + ".tdl-part" into place. Blocks its thread.
namespace net {

// acceptFinalAddress, when set, judges the last address of every transfer
// (after redirects); a refused one fails the download and keeps nothing.
// publicAddressesOnly, for a file named by outside data, lets every
// connection go only where such a file may come from
// (net::mayConnectForOutsideFile); nothing is sent anywhere else.
bool download(const QUrl& url, const QString& dest, const QString& sha1, qint64 size,
              const std::function<void(qint64 done, qint64 total)>& progress, QString* error, bool allowMirror,
              std::atomic<bool>* cancel, const std::function<bool(const QUrl&)>& acceptFinalAddress = {},
              bool publicAddressesOnly = false);

// download() for a destination the caller has just looked at and found
// missing or not valid: fetches without looking again.
bool downloadAgain(const QUrl& url, const QString& dest, const QString& sha1, qint64 size,
                   const std::function<void(qint64 done, qint64 total)>& progress, QString* error, bool allowMirror,
                   std::atomic<bool>* cancel, const std::function<bool(const QUrl&)>& acceptFinalAddress = {},
                   bool publicAddressesOnly = false);

// The parts of the plan, each decided from plain inputs.
struct HostClass {
    bool modCdn = false;   // mod platforms' file hosts: many connections early
    bool mirror = false;   // public mirrors and proxies: few connections
};
HostClass classifyHost(const QUrl& url);

// Connections by size alone.
int baseConnections(qint64 size, bool modCdn);

// Speed and mirror tuning of a count of 2 or more on a host that is not a
// mod CDN; speed < 0 when none is cached.
int tunedConnections(int count, qint64 size, bool mirror, qint64 speed);

// The official address, preceded by its public-mirror copy when allowed.
QList<QUrl> downloadSources(const QUrl& url, bool allowMirror, bool useBmclapi);

tesselhttp::Options downloadOptions(int threads, qint64 size, bool modCdn, const QString& sha1);

// An absolute path without "." or ".." segments, doubled or trailing "/".
bool isConfinedDestination(const QString& dest);

// Big-download slots taken right now (of 10).
int bigDownloadSlotsInUse();

} // namespace net
