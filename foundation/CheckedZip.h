#pragma once

#include "foundation/ZipDirectory.h"

#include <QString>
#include <QVector>

// One zip archive whose directory is read and checked as a whole before any
// entry is read, so every reader refuses the same archives:
// - every record's local header must agree with it (method, name, and the
//   sizes unless they follow the data), and a stored entry's two sizes must
//   be equal;
// - no two entries may share bytes: a directory whose records all point at
//   one stream would otherwise hand that stream out once per record.
// What the entries are then read with stops at their declared sizes.
class CheckedZip {
public:
    enum class Open {
        Ok,
        CannotOpen,
        NoEndRecord,     // not an archive (also files too small to hold one)
        BrokenEnd,       // an end record cut short, or a directory outside the file
        BrokenRecord,    // a directory record that is not one
        BadLocalHeader,  // a local header missing or damaged
        Disagrees,       // a local header says something else than its record
        Overlaps,        // two entries share bytes
    };

    struct Entry {
        QString name;            // decodeName of the raw name
        bool rawNameHasNul = false;
        quint16 method = 0;
        quint32 compressedSize = 0;
        quint32 size = 0;        // the declared uncompressed size
        qint64 dataOffset = 0;
        // Neither a folder nor nameless.
        bool isFile() const { return !name.isEmpty() && !name.endsWith(QLatin1Char('/')); }
    };

    explicit CheckedZip(const QString& archivePath);

    Open open();
    // The entries in directory order, once open() gave Ok.
    const QVector<Entry>& entries() const { return m_entries; }
    // The entry a local header fault was found at.
    const QString& faultyEntry() const { return m_faulty; }
    // The file positioned at the entry's data; null when the seek fails.
    QFile* dataOf(const Entry& entry);

private:
    Open checkLayout();

    ZipDirectory m_dir;
    QVector<Entry> m_entries;
    QString m_faulty;
};
