#pragma once

#include "foundation/CheckedZip.h"
#include "foundation/Zip.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace zip {

// One zip archive, opened and checked once (CheckedZip), then asked as often
// as needed: its names, declared sizes, single entries and whole walks all
// come from that one read of the central directory. The free functions of
// foundation/Zip are this class used once; a caller with several questions
// about one archive keeps one Archive instead.
class Archive {
public:
    // Opens the file and checks its directory at once.
    explicit Archive(const QString& archivePath);
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    const QString& path() const { return m_path; }
    CheckedZip::Open state() const { return m_state; }
    bool isOpen() const { return m_state == CheckedZip::Open::Ok; }
    // Why the checked walk refused a file that is a zip archive (a broken
    // directory record, a damaged or disagreeing local header, entries that
    // share bytes), in the player's words; empty when it was not refused,
    // also for a file that is no zip archive at all.
    QString refusal() const;

    // Names of all file entries in directory order; empty when not open.
    QStringList entryNames() const;
    // The sum of the declared sizes of the file entries below `prefix`; -1
    // when not open.
    qint64 declaredSize(const QString& prefix = QString()) const;

    // As zip::extractAll, zip::readEntryWithin and zip::forEachEntryWithin.
    bool extractAll(const QString& targetFolder, bool flatten, QString* error = nullptr,
                    const QString& prefix = QString());
    EntryRead readEntryWithin(const QString& name, qint64 maxBytes, QByteArray* out, QString* error = nullptr);
    bool forEachEntryWithin(const std::function<qint64(const QString& name)>& allowance,
                            const std::function<bool(const QString& name, const QByteArray& data)>& take,
                            QString* error = nullptr);

private:
    // Empty when open, else what the caller reports: each caller words a
    // file it cannot open and one without a (whole) end record itself.
    QString openFailure(const QString& cannotOpen, const QString& noEndRecord, const QString& brokenEnd) const;

    QString m_path;
    CheckedZip m_zip;
    CheckedZip::Open m_state;
};

} // namespace zip
