/*
 * Adds up download rows into one tally, merges tallies field by field, and derives a fraction and
 * a time estimate from the sums, so the order of adding and merging does not matter.
 */
#include "net/TransferFigures.h"

#include "net/DownloadQueue.h"

#include <algorithm>

namespace {
using Row = DownloadQueue::TaskRow;
} // namespace

bool TransferFigures::endsFoundOnDisk(int oldState, qint64 oldDone, int newState)
{
    return newState == Row::Done && oldState == Row::Pending && oldDone == 0;
}

void TransferFigures::add(int state, qint64 size, qint64 done, bool foundOnDisk)
{
    ++files;
    if (foundOnDisk) {
        ++onDisk;
        return;
    }
    done = std::max<qint64>(done, 0);
    bytesDone += done;
    // The larger value counts: size 100 with 120 fetched adds 120 to both sums, so bytesDone does
    // not overtake bytesNeeded.
    if (size > 0)
        bytesNeeded += std::max(size, done);
    else if (state == Row::Pending || state == Row::Running)
        ++unsized;   // what it will take is known once it has ended
    else
        bytesNeeded += done;
    if (state == Row::Done)
        ++fetched;
    else if (state == Row::Failed)
        ++failed;
}

TransferFigures& TransferFigures::operator+=(const TransferFigures& other)
{
    files += other.files;
    onDisk += other.onDisk;
    fetched += other.fetched;
    failed += other.failed;
    bytesDone += other.bytesDone;
    bytesNeeded += other.bytesNeeded;
    unsized += other.unsized;
    return *this;
}

int TransferFigures::permille() const
{
    // Multiplied before dividing: 512 of 2048 bytes gives 250, where dividing first would truncate
    // to 0.
    if (unsized == 0 && bytesNeeded > 0)
        return static_cast<int>(std::min<qint64>(1000, bytesDone * 1000 / bytesNeeded));
    // One unsized file moves the whole figure to file counts: 3 fetched of 4 gives 750.
    if (toFetch() > 0)
        return std::min(1000, fetched * 1000 / toFetch());
    return files > 0 ? 1000 : 0;
}

qint64 TransferFigures::secondsLeft(qint64 bytesPerSecond) const
{
    if (bytesPerSecond <= 0)
        return -1;
    // Files of unknown size still to come: no byte count to divide.
    if (unsized > 0)
        return -1;
    return bytesLeft() / bytesPerSecond;
}
