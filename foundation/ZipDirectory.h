#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The central directory of one zip archive, read into memory at once and
// walked record by record, and the local headers it points at. CheckedZip
// builds the checked view every zip reader uses on it.
class ZipDirectory {
public:
    enum class Open {
        Ok,
        CannotOpen,
        NoEndRecord,    // also for files too small to hold one
        ShortEndRecord,
        Broken,         // directory offset outside the file, or unreadable
    };
    enum class Step { Record, End, Broken };

    struct Record {
        QByteArray rawName;
        quint16 method = 0;
        quint32 compressedSize = 0;
        quint32 size = 0;
        quint32 localHeaderOffset = 0;
    };

    // What an entry's local header says, read without moving on.
    struct LocalHeader {
        quint16 flags = 0;
        quint16 method = 0;
        quint32 compressedSize = 0;
        quint32 size = 0;
        QByteArray rawName;
        qint64 dataOffset = 0;   // where the entry's data starts
    };

    explicit ZipDirectory(const QString& archivePath);

    Open open();
    // The next record. The walk ends after the announced count, or earlier
    // when it reaches the end record exactly (archives whose count is too
    // high); anything else that is not a record breaks it.
    Step next(Record* record);
    // Reads the entry's local header; false when it is missing or damaged.
    // Headers are taken from a window of the file read ahead, so a walk
    // over thousands of small entries costs a read per 16 KiB, not per entry.
    bool readLocalHeader(const Record& record, LocalHeader* header);

    QFile& file() { return m_file; }

private:
    QFile m_file;
    QByteArray m_directory;
    int m_pos = 0;
    int m_left = 0;
    QByteArray m_window;
    qint64 m_windowStart = -1;
};
