#pragma once

#include <QByteArray>
#include <QString>

namespace util {

// Inflates a gzip (or zlib) stream held in memory into `output`, refusing
// more than 512 MiB of output. Input that does not start with the gzip magic
// bytes is not compressed and is copied unchanged. Only the first gzip member
// is read.
bool gunzip(const QByteArray& input, QByteArray& output, QString* error);

// Deflates data into a gzip stream at zlib's default level.
bool gzip(const QByteArray& data, QByteArray* out);

} // namespace util
