#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The central directory of one zip archive, read into memory at once and
// walked record by record. The three zip readers share it.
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
    // Starts the walk of next() again from the first record.
    void rewind();
    // Reads the entry's local header; false when it is missing or damaged.
    bool readLocalHeader(const Record& record, LocalHeader* header);
    // Positions the archive at the entry's data after checking its local
    // header; false when the header is missing or damaged.
    bool seekToData(const Record& record);

    QFile& file() { return m_file; }

private:
    QFile m_file;
    QByteArray m_directory;
    int m_pos = 0;
    int m_left = 0;
    int m_count = 0;
};
