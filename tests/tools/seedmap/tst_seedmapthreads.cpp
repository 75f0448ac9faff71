// Renders, searches and sections on eight threads at once give what one
// thread gives (run under ThreadSanitizer with -DVR_TSAN=ON).
#include "tests/support/TestMain.h"
#include "tools/seedmap/SeedMapRender.h"
#include "tools/seedmap/StructureSearch.h"
#include "tools/seedmap/VeinSection.h"

#include <QtConcurrent>
#include <QtTest>

namespace {

// Holds the results of one job: a map render, a structure search and a vein section for the same
// seed and dimension. doWork() derives its inputs from the job number alone, so a job can be
// repeated exactly. The test runs eight jobs in turn as the reference, then together on a pool,
// and compares field by field.
struct Work {
    QImage map;
    QList<StructureHit> mapHits;
    QList<StructureHit> found;
    QImage slice;
    QList<QPoint> starts;
};

Work doWork(int i)
{
    // Job 5 gets seed 1001 and dimension 1. Jobs 0 and 6 share seed 1000 and dimension -1 but look
    // at different places.
    const quint64 seed = 1000 + quint64(i % 2);
    const int dim = (i % 3) - 1;
    Work w;
    const SeedMap::MapResult map = SeedMap::render(seed, 28, dim, 300 * i, -200 * i, 320, 240, 8, 0, 0, true, 128, 96,
                                                   SeedMap::TileCallback(), nullptr);
    w.map = map.image;
    w.mapHits = map.structures;
    w.found = SeedMap::findStructures(seed, 28, dim, -1, 300 * i, -200 * i, 2500, 80);
    const SeedMap::SectionResult section = SeedMap::section(seed, 28, dim, -320 + i, 7, 320, 319, -64, 1, 1);
    w.slice = section.image;
    w.starts = section.veinStarts;
    return w;
}

} // namespace

class TestSeedMapThreads : public QObject {
    Q_OBJECT

private slots:
    void eightThreadsAgree();
};

void TestSeedMapThreads::eightThreadsAgree()
{
    const int jobs = 8;
    QVector<Work> alone;
    for (int i = 0; i < jobs; ++i)
        alone << doWork(i);

    // A pool of its own permits eight threads even on a machine with fewer cores.
    QThreadPool pool;
    pool.setMaxThreadCount(jobs);
    QList<QFuture<Work>> futures;
    for (int round = 0; round < 2; ++round) {
        futures.clear();
        for (int i = 0; i < jobs; ++i)
            futures << QtConcurrent::run(&pool, doWork, i);
        for (int i = 0; i < jobs; ++i) {
            // result() blocks until that job is done.
            const Work w = futures[i].result();
            QCOMPARE(w.map, alone[i].map);
            QCOMPARE(w.mapHits, alone[i].mapHits);
            QCOMPARE(w.found, alone[i].found);
            QCOMPARE(w.slice, alone[i].slice);
            QCOMPARE(w.starts, alone[i].starts);
        }
    }
    // Job 1 searches dimension 0; a hit there proves that the comparison was not merely between
    // empty lists.
    QVERIFY(!alone[1].found.isEmpty());
}

VR_TEST_MAIN(TestSeedMapThreads)
#include "tst_seedmapthreads.moc"
