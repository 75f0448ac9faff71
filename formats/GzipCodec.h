#pragma once

#include <QByteArray>

// Gzip for schematic files, kept private to this library until a shared
// helper takes its place.
namespace gzipcodec {

// Inflated output beyond this many bytes is refused as a compression bomb.
inline constexpr qint64 kMaxInflated = 512ll * 1024 * 1024;

// Inflates one zlib or gzip stream (detected from its header). False when zlib
// reports an error, the input ends before the stream does, the output would
// exceed maxOut, or the stream holds no data. Bytes after the first stream
// are ignored.
bool inflate(const QByteArray& in, QByteArray* out, qint64 maxOut = kMaxInflated);

// Deflates data into a gzip stream at the default level.
bool compress(const QByteArray& data, QByteArray* out);

} // namespace gzipcodec
