#pragma once

// STAND-IN: a provisional single-connection form of the single-file download
// front. The real front (mirrors, ranking, connection plan, ranged engines)
// replaces this file and its .cpp; only the declaration below is relied on.

#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>

namespace net {

// Fetches url into dest + ".tdl-part", checks size (when >= 1) and SHA-1
// (when given), then moves it to dest. An already valid dest is accepted
// without a transfer. cancel, when set, stops the transfer.
bool download(QUrl const& url, QString const& dest, QString const& sha1, qint64 size,
              std::function<void(qint64 done, qint64 total)> const& progress, QString* error,
              bool allowMirror, std::atomic<bool>* cancel);

} // namespace net
