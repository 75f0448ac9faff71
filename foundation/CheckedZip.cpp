/*
 * Reads the whole zip directory, compares each record with its local header and then checks the
 * byte ranges of all entries against each other. Entries are collected during that pass and kept
 * only when every check succeeds, so open() has to come before entries() and dataOf(). Data is
 * later read through the one file object that the directory reader holds.
 */
#include "foundation/CheckedZip.h"

#include "foundation/Zip.h"

#include <algorithm>

CheckedZip::CheckedZip(const QString& archivePath)
    : m_dir(archivePath)
{
}

CheckedZip::Open CheckedZip::open()
{
    switch (m_dir.open()) {
    case ZipDirectory::Open::Ok:
        break;
    case ZipDirectory::Open::CannotOpen:
        return Open::CannotOpen;
    case ZipDirectory::Open::NoEndRecord:
        return Open::NoEndRecord;
    case ZipDirectory::Open::ShortEndRecord:
    case ZipDirectory::Open::Broken:
        return Open::BrokenEnd;
    }
    const Open checked = checkLayout();
    // A failed check can leave entries from the records before it; dropping them keeps a refused
    // archive empty.
    if (checked != Open::Ok)
        m_entries.clear();
    return checked;
}

CheckedZip::Open CheckedZip::checkLayout()
{
    struct Span {
        qint64 from;
        qint64 to;
    };
    QVector<Span> spans;
    ZipDirectory::Record record;
    ZipDirectory::LocalHeader header;
    for (;;) {
        const ZipDirectory::Step step = m_dir.next(&record);
        if (step == ZipDirectory::Step::End)
            break;
        if (step == ZipDirectory::Step::Broken)
            return Open::BrokenRecord;
        Entry entry;
        entry.name = zip::decodeName(record.rawName);
        entry.rawNameHasNul = record.rawName.contains('\0');
        entry.method = record.method;
        entry.compressedSize = record.compressedSize;
        entry.size = record.size;
        if (!m_dir.readLocalHeader(record, &header)) {
            m_faulty = entry.name;
            return Open::BadLocalHeader;
        }
        // With this flag the local sizes are not compared; the record's sizes are used.
        const bool sizesLater = header.flags & 0x0008;   // sizes follow the data
        const bool agrees = header.method == record.method && header.rawName == record.rawName
            && (sizesLater || (header.compressedSize == record.compressedSize && header.size == record.size))
            && (record.method != 0 || record.compressedSize == record.size);
        if (!agrees) {
            m_faulty = entry.name;
            return Open::Disagrees;
        }
        entry.dataOffset = header.dataOffset;
        // The range starts at the local header, so sharing header bytes counts as overlap too.
        spans.append({qint64(record.localHeaderOffset), header.dataOffset + record.compressedSize});
        m_entries.append(entry);
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    qint64 reached = 0;
    for (const Span& span : spans) {
        // After sorting, one pass is enough: 0-100 then 100-150 passes, 0-100 then 90-150 is
        // refused.
        if (span.from < reached)
            return Open::Overlaps;
        reached = qMax(reached, span.to);
    }
    return Open::Ok;
}

QFile* CheckedZip::dataOf(const Entry& entry)
{
    // All entries share this file and its position, so finish reading one before asking for the
    // next.
    return m_dir.file().seek(entry.dataOffset) ? &m_dir.file() : nullptr;
}
