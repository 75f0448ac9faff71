#pragma once

#include <QMetaType>
#include <QtGlobal>

// The figures every progress display shows for one piece of download work
// (a queue, an install, the download centre's batch): how many files, how
// many of them were found already valid on disk, and the bytes of the files
// that really have to be fetched. Files found on disk add no bytes, neither
// to the bytes done nor to the bytes needed, so the bar, the percentage and
// the time left all read the same fraction.
struct TransferFigures {
    int files = 0;           // every file of the work
    int onDisk = 0;          // found valid on disk, nothing fetched
    int fetched = 0;         // arrived by download
    int failed = 0;          // ended without the file
    qint64 bytesDone = 0;    // fetched so far, of the files that need fetching
    qint64 bytesNeeded = 0;  // of the files that need fetching
    int unsized = 0;         // still to come, size unknown (not in bytesNeeded)

    // One file: its row state (a DownloadQueue::TaskRow state), declared
    // size, bytes fetched, and whether it was found on disk.
    void add(int state, qint64 size, qint64 done, bool foundOnDisk);
    TransferFigures& operator+=(const TransferFigures& other);

    // A row that ends done straight from pending, without a byte reported,
    // was found valid on disk.
    static bool endsFoundOnDisk(int oldState, qint64 oldDone, int newState);

    int toFetch() const { return qMax(0, files - onDisk); }
    // Files that need nothing more: found on disk, arrived or failed.
    int ended() const { return onDisk + fetched + failed; }
    // Files still waiting for their download (or not yet looked at).
    int waiting() const { return qMax(0, toFetch() - fetched - failed); }
    qint64 bytesLeft() const { return qMax<qint64>(0, bytesNeeded - bytesDone); }

    // 0..1000. By bytes when every size is known, else by the files that
    // arrived; work where every file was on disk is complete, no work is 0.
    int permille() const;
    // Always permille() / 10, so a bar at permille() and this text agree.
    int percent() const { return permille() / 10; }
    // Seconds until the bytes left have arrived at that rate: -1 when it
    // cannot be told (no rate, or files of unknown size to come), 0 when
    // nothing is left.
    qint64 secondsLeft(qint64 bytesPerSecond) const;
};

Q_DECLARE_METATYPE(TransferFigures)
