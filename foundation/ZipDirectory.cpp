/*
 * Finds the end record in the tail of a zip file, loads the directory in front of it into memory
 * and hands out its records one at a time. open() must succeed before next(), which moves m_pos
 * and m_left forward through the loaded bytes. readLocalHeader() goes back to the file for the
 * header a record points at and keeps a window of bytes for the headers after it. It shares m_file
 * with whoever uses file(), so a file position does not survive a call to it.
 */
#include "foundation/ZipDirectory.h"
#include "foundation/SafeRead.h"

#include "foundation/Zip.h"

namespace {

constexpr int kEndRecordSize = 22;
// The end record may be followed by a comment of up to 65535 bytes, so it starts at most 22 +
// 65535 = 65557 bytes before the file's end, inside this window.
constexpr int kTailWindow = 66000;
constexpr int kDirectoryRecordSize = 46;
constexpr int kLocalHeaderSize = 30;
constexpr qint64 kMaxDirectory = 256LL * 1024 * 1024;
constexpr int kHeaderWindow = 16384;

} // namespace

ZipDirectory::ZipDirectory(const QString& archivePath)
    : m_file(archivePath)
{
}

ZipDirectory::Open ZipDirectory::open()
{
    // Streamed, never read whole; a FIFO or device named like an archive
    // fails here instead of blocking.
    if (!util::openRegularFile(m_file.fileName(), &m_file))
        return Open::CannotOpen;
    const qint64 fileSize = m_file.size();
    const qint64 window = qMin<qint64>(fileSize, kTailWindow);
    if (!m_file.seek(fileSize - window))
        return Open::NoEndRecord;
    const QByteArray tail = m_file.read(window);
    const int end = zip::findEndRecord(tail);
    if (end < 0)
        return Open::NoEndRecord;
    if (end + kEndRecordSize > tail.size())
        return Open::ShortEndRecord;

    m_left = zip::readU16(tail, end + 10);
    const qint64 offset = zip::readU32(tail, end + 16);
    // Turns the position within the tail into one within the file: with 100000 bytes, a tail of
    // 66000 and end at 65978, the record starts at 99978.
    const qint64 endAt = fileSize - tail.size() + end;
    // The directory is taken as all bytes from its offset up to the end record, so the offset must
    // not lie behind that record, and the limit bounds the memory used.
    if (offset > endAt || endAt - offset > kMaxDirectory || !m_file.seek(offset))
        return Open::Broken;
    m_directory = m_file.read(endAt - offset);
    if (m_directory.size() != endAt - offset)
        return Open::Broken;
    return Open::Ok;
}

ZipDirectory::Step ZipDirectory::next(Record* record)
{
    if (m_left <= 0)
        return Step::End;
    if (m_pos == m_directory.size())
        return Step::End;
    if (m_pos + kDirectoryRecordSize > m_directory.size()
        || zip::readU32(m_directory, m_pos) != 0x02014b50)
        return Step::Broken;

    const int nameLength = zip::readU16(m_directory, m_pos + 28);
    const int extraLength = zip::readU16(m_directory, m_pos + 30);
    const int commentLength = zip::readU16(m_directory, m_pos + 32);
    const int nameAt = m_pos + kDirectoryRecordSize;
    // Three 16-bit lengths on top of a position within 256 MiB cannot overflow an int.
    const int nextAt = nameAt + nameLength + extraLength + commentLength;
    if (nextAt > m_directory.size())
        return Step::Broken;

    record->method = zip::readU16(m_directory, m_pos + 10);
    record->compressedSize = zip::readU32(m_directory, m_pos + 20);
    record->size = zip::readU32(m_directory, m_pos + 24);
    record->localHeaderOffset = zip::readU32(m_directory, m_pos + 42);
    record->rawName = m_directory.mid(nameAt, nameLength);
    m_pos = nextAt;
    --m_left;
    return Step::Record;
}

bool ZipDirectory::readLocalHeader(const Record& record, LocalHeader* header)
{
    const qint64 at = record.localHeaderOffset;
    const auto inWindow = [this, at](qint64 length) {
        return m_windowStart >= 0 && at >= m_windowStart && at + length <= m_windowStart + m_window.size();
    };
    if (!inWindow(kLocalHeaderSize)) {
        // Read ahead only where the next headers may follow soon: past a
        // large entry the window would hold its data alone.
        const qint64 length = record.compressedSize < kHeaderWindow ? kHeaderWindow
                                                                     : kLocalHeaderSize + record.rawName.size();
        if (!m_file.seek(at))
            return false;
        m_window = m_file.read(length);
        m_windowStart = at;
    }
    if (!inWindow(kLocalHeaderSize))
        return false;
    int local = int(at - m_windowStart);
    if (zip::readU32(m_window, local) != 0x04034b50)
        return false;
    const int nameLength = zip::readU16(m_window, local + 26);
    // Until here only the fixed 30 bytes are known to be in the window; the name needs its own
    // test before it is copied.
    if (!inWindow(kLocalHeaderSize + nameLength)) {   // a long name past the window's end
        if (!m_file.seek(at))
            return false;
        m_window = m_file.read(kLocalHeaderSize + nameLength);
        m_windowStart = at;
        local = 0;
        if (!inWindow(kLocalHeaderSize + nameLength))
            return false;
    }
    header->flags = zip::readU16(m_window, local + 6);
    header->method = zip::readU16(m_window, local + 8);
    header->compressedSize = zip::readU32(m_window, local + 18);
    header->size = zip::readU32(m_window, local + 22);
    header->rawName = m_window.mid(local + kLocalHeaderSize, nameLength);
    // The data position comes from the name and extra lengths of the local header itself, because
    // the extra field here may differ in length from the directory's.
    header->dataOffset = at + kLocalHeaderSize + nameLength + zip::readU16(m_window, local + 28);
    return true;
}
