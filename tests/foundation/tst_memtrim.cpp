#include "foundation/MemTrim.h"
#include "tests/support/TestMain.h"

#include <QPointer>
#include <QWidget>

#include <cstdlib>
#include <vector>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// Fills ~200 MB of heap in blocks small enough to come from the heap proper
// (large blocks are mapped and unmapped on their own and need no trim) and
// frees all but every 16th, as a long-running process leaves its heap: the
// free memory is scattered, so only a trim can hand it back. Returns the
// blocks still held; free them after the trim.
std::vector<void*> fragmentHeap()
{
    std::vector<void*> blocks;
    std::vector<void*> held;
    const size_t block = 16 * 1024;
    const size_t count = static_cast<size_t>(200 * kMiB) / block;
    blocks.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        void* p = std::malloc(block);
        if (!p)
            break;
        // Volatile stores, so the compiler cannot drop writes to memory it
        // sees freed unread; every page becomes resident.
        volatile char* bytes = static_cast<volatile char*>(p);
        for (size_t at = 0; at < block; at += 1024)
            bytes[at] = static_cast<char>(i);
        blocks.push_back(p);
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i % 16 == 15)
            held.push_back(blocks[i]);
        else
            std::free(blocks[i]);
    }
    return held;
}

} // namespace

class MemTrimTest : public QObject {
    Q_OBJECT

private slots:
    void measurementsAreSane()
    {
        const qint64 rss = memtrim::workingSetBytes();
        QVERIFY(rss > 1 * kMiB);
        QVERIFY(rss < 64LL * 1024 * kMiB);
        const qint64 avail = memtrim::availablePhysical();
        QVERIFY(avail > 0);
    }

    void trimGivesFreedHeapBack()
    {
#if defined(__SANITIZE_THREAD__)
        QSKIP("ThreadSanitizer's allocator offers no way to give freed heap back");
#endif
        const std::vector<void*> held = fragmentHeap();
        const qint64 before = memtrim::workingSetBytes();
        const qint64 released = memtrim::trimWorkingSet();
        const qint64 after = memtrim::workingSetBytes();
        for (void* p : held)
            std::free(p);
        qInfo("[memtrim] before %lld MiB, released %lld MiB, after %lld MiB", before / kMiB, released / kMiB,
              after / kMiB);
        QVERIFY2(before - after > 100 * kMiB, "the resident set should fall by most of the freed heap");
        // The figure is what the trim saw itself; allow for pages touched
        // between the measurements.
        QVERIFY(released > 100 * kMiB);
        QVERIFY(qAbs(released - (before - after)) < 16 * kMiB);
    }

    void failedMeasurementReportsNothing()
    {
        int calls = 0;
        // First measurement works, the one after the trim fails.
        const qint64 released = memtrim::trimWorkingSet([&calls]() -> qint64 {
            return ++calls == 1 ? 500 * kMiB : -1;
        });
        QCOMPARE(calls, 2);
        QCOMPARE(released, qint64(0));

        // A set that grew reports 0, never a negative figure.
        calls = 0;
        QCOMPARE(memtrim::trimWorkingSet([&calls]() -> qint64 { return ++calls == 1 ? 10 * kMiB : 20 * kMiB; }),
                 qint64(0));
        // A failed first measurement counts as 0.
        QCOMPARE(memtrim::trimWorkingSet([]() -> qint64 { return -1; }), qint64(0));
    }

    void deepTrimDeletesPendingObjectsFirst()
    {
        QPointer<QWidget> widget = new QWidget;
        widget->deleteLater();
        QVERIFY(widget);
        const qint64 released = memtrim::deepTrim();
        QVERIFY(!widget);
        QVERIFY(released >= 0);
    }
};

VR_TEST_MAIN(MemTrimTest)
#include "tst_memtrim.moc"
