#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace util {

struct WriteResult {
    bool ok = false;
    bool opened = false; // false: the temporary file could not even be made
    QString error;
};

// A file written under a temporary name beside its destination and moved
// over it only when every byte reached the disk. The move replaces the
// destination path itself: a symbolic link there is replaced by the new
// regular file (never written through), and a destination that is a folder,
// device, FIFO or socket is refused before anything is written. QSaveFile is
// not used: it follows links, and its buffered write reports a short write
// (a full disk, a size limit) as success.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile(); // an uncommitted temporary file is removed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool open(const QString& path, QFileDevice::Permissions permissions);
    // All bytes or false; a failed write makes commit() fail too.
    bool write(const QByteArray& bytes);
    bool write(const char* data, qint64 size);
    bool commit();
    void cancel();
    QString errorString() const { return m_error; }

private:
    QString m_path;
    QString m_temporary;
    int m_fd = -1;
    bool m_failed = false;
    QString m_error;
};

// Writes bytes through an AtomicFile with the given permissions.
WriteResult writeFileAtomically(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions);

// Copies `source` to `destination` through an AtomicFile, keeping the
// source's permission bits: the old destination stays whole until the copy
// is complete. `error` gets the reason on failure.
bool copyFileAtomically(const QString& source, const QString& destination, QString* error = nullptr);

// The Chinese refusal for a destination that exists and is neither a regular
// file nor a link; empty when the path may be replaced.
QString refuseSpecialDestination(const QString& path);

} // namespace util
