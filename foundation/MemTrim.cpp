#include "foundation/MemTrim.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPixmapCache>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the heap belongs to its allocator, which keeps freed
// blocks in a quarantine and ignores malloc_trim; this is its own way back.
extern "C" void __sanitizer_purge_allocator();
#endif

namespace memtrim {
namespace {

// Reads "Key:   12345 kB" from a /proc status-style file; -1 when absent.
qint64 procKiloBytes(const char* file, const QByteArray& key)
{
    QFile f(QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // These files are a few kilobytes; the cap guards against a strange /proc.
    const QByteArray text = f.read(64 * 1024);
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith(key))
            continue;
        const QList<QByteArray> parts = line.mid(key.size()).simplified().split(' ');
        bool ok = false;
        const qint64 kb = parts.value(0).toLongLong(&ok);
        if (!ok || kb < 0)
            return -1;
        return kb;
    }
    return -1;
}

// -1 when the measurement fails, unlike the public 0.
qint64 measureResident()
{
    const qint64 kb = procKiloBytes("/proc/self/status", "VmRSS:");
    return kb < 0 ? -1 : kb * 1024;
}

void releaseHeap()
{
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
#endif
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

qint64 trimFrom(qint64 before, const std::function<qint64()>& measure)
{
    releaseHeap();
    const qint64 after = measure();
    if (after < 0)
        return 0; // unknown is not "everything"
    return before > after ? before - after : 0;
}

} // namespace

qint64 workingSetBytes()
{
    const qint64 bytes = measureResident();
    return bytes < 0 ? 0 : bytes;
}

qint64 availablePhysical()
{
    const qint64 kb = procKiloBytes("/proc/meminfo", "MemAvailable:");
    return kb < 0 ? 0 : kb * 1024;
}

qint64 trimWorkingSet()
{
    return trimWorkingSet(measureResident);
}

qint64 trimWorkingSet(const std::function<qint64()>& measure)
{
    const qint64 before = measure();
    return trimFrom(before < 0 ? 0 : before, measure);
}

qint64 deepTrim()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const qint64 before = workingSetBytes();
    QPixmapCache::clear();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return trimFrom(before, measureResident);
}

void limitHeapArenas()
{
#if defined(__GLIBC__)
    // Four serve the window and the download workers without lock
    // contention that shows in a transfer.
    mallopt(M_ARENA_MAX, 4);
#endif
}

} // namespace memtrim
