/*
 * Checks the arithmetic that turns queue rows into progress figures: counts, byte sums, a share in
 * thousandths and the seconds left. Rows go one by one into a TransferFigures, which keeps only
 * sums and derives the share and the time from them when asked. That is why two sets of figures
 * can be added with the same result as adding their rows to one. A separate static rule decides
 * from a state change whether a file was found on disk, the flag that add() takes with each row.
 */
#include "net/DownloadQueue.h"
#include "net/TransferFigures.h"
#include "tests/support/TestMain.h"

#include <QtTest>

namespace {
using Row = DownloadQueue::TaskRow;
} // namespace

// The figures every progress display reads, from rows as a queue holds
// them: files found on disk count as files, never as bytes.
class TransferFiguresTest : public QObject {
    Q_OBJECT

private slots:
    void figuresOfRows_data()
    {
        // The rows travel as one flat list of ints, so a single column can hold any number of
        // files, including none.
        QTest::addColumn<QVector<int>>("rows");   // state, size, done, on disk; four at a time
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<int>("onDisk");
        QTest::addColumn<int>("waiting");
        QTest::addColumn<qint64>("bytesDone");
        QTest::addColumn<qint64>("bytesNeeded");
        QTest::addColumn<int>("permille");
        QTest::addColumn<qint64>("seconds");

        // 24 files on disk and one 541 KB library a quarter in: the quarter
        // is what every display shows, and the time left is for 403 KB.
        QVector<int> someOnDisk;
        for (int i = 0; i < 24; ++i)
            someOnDisk << Row::Done << 600000 << 600000 << 1;
        // Only this file counts in bytes: 138000 * 1000 / 541000 gives 255, and the 403000 bytes
        // left at a rate of 100000 give 4 seconds, both rounded down.
        someOnDisk << Row::Running << 541000 << 138000 << 0;
        QTest::newRow("files found on disk") << someOnDisk << qint64(100000) << 24 << 1 << qint64(138000)
                                             << qint64(541000) << 255 << qint64(4);
        // With no bytes needed the share is full instead of a division by zero. The time is still
        // -1, unknown, because the rate is 0; the next row has a rate and gets 0 seconds.
        QTest::newRow("all on disk") << QVector<int>{Row::Done, 300, 300, 1, Row::Done, 500, 500, 1} << qint64(0)
                                     << 2 << 0 << qint64(0) << qint64(0) << 1000 << qint64(-1);
        QTest::newRow("all on disk, with a rate") << QVector<int>{Row::Done, 300, 300, 1} << qint64(50) << 1 << 0
                                                  << qint64(0) << qint64(0) << 1000 << qint64(0);
        QTest::newRow("nothing on disk") << QVector<int>{Row::Done, 400, 400, 0, Row::Running, 600, 100, 0}
                                         << qint64(100) << 0 << 1 << qint64(500) << qint64(1000) << 500 << qint64(5);
        // An empty queue shows 0, not 1000: having no files is different from having them all on
        // disk.
        QTest::newRow("zero files") << QVector<int>{} << qint64(100) << 0 << 0 << qint64(0) << qint64(0) << 0
                                    << qint64(0);
        // Ten of 1000 bytes is 10 thousandths, but without a rate no time can be derived, hence
        // -1.
        QTest::newRow("rate zero") << QVector<int>{Row::Running, 1000, 10, 0} << qint64(0) << 0 << 1 << qint64(10)
                                   << qint64(1000) << 10 << qint64(-1);
        // Sizes unknown: by the files that arrived, and no time can be told.
        QTest::newRow("sizes unknown") << QVector<int>{Row::Done, 0, 700, 0, Row::Running, 0, 300, 0}
                                       << qint64(100) << 0 << 1 << qint64(1000) << qint64(700) << 500 << qint64(-1);
        // A failed file ends without arriving.
        QTest::newRow("failed") << QVector<int>{Row::Failed, 1000, 0, 0, Row::Done, 1000, 1000, 0}
                                << qint64(100) << 0 << 0 << qint64(1000) << qint64(2000) << 500 << qint64(10);
    }

    void figuresOfRows()
    {
        QFETCH(QVector<int>, rows);
        QFETCH(qint64, rate);
        QFETCH(int, onDisk);
        QFETCH(int, waiting);
        QFETCH(qint64, bytesDone);
        QFETCH(qint64, bytesNeeded);
        QFETCH(int, permille);
        QFETCH(qint64, seconds);
        TransferFigures figures;
        // The bound i + 3 admits complete groups of four only, so the reads below stay inside the
        // list.
        for (int i = 0; i + 3 < rows.size(); i += 4)
            figures.add(rows.at(i), rows.at(i + 1), rows.at(i + 2), rows.at(i + 3) != 0);
        QCOMPARE(figures.files, rows.size() / 4);
        QCOMPARE(figures.onDisk, onDisk);
        QCOMPARE(figures.waiting(), waiting);
        QCOMPARE(figures.bytesDone, bytesDone);
        QCOMPARE(figures.bytesNeeded, bytesNeeded);
        QCOMPARE(figures.permille(), permille);
        // Percent is the share in thousandths cut to whole tens, so 255 reads as 25 and is not
        // rounded up.
        QCOMPARE(figures.percent(), permille / 10);
        QCOMPARE(figures.secondsLeft(rate), seconds);
    }

    // Two queues of one install add up to the figures of their rows together.
    void sumsAreTheRowsTogether()
    {
        TransferFigures first;
        first.add(Row::Done, 300, 300, true);
        first.add(Row::Done, 700, 700, false);
        TransferFigures second;
        second.add(Row::Running, 1000, 300, false);
        // A pending row of unknown size makes the unsized count take part in the sum as well.
        second.add(Row::Pending, 0, 0, false);
        TransferFigures together = first;
        together += second;
        TransferFigures direct;
        direct.add(Row::Done, 300, 300, true);
        direct.add(Row::Done, 700, 700, false);
        direct.add(Row::Running, 1000, 300, false);
        direct.add(Row::Pending, 0, 0, false);
        QCOMPARE(together.files, direct.files);
        QCOMPARE(together.onDisk, direct.onDisk);
        QCOMPARE(together.fetched, direct.fetched);
        QCOMPARE(together.bytesDone, direct.bytesDone);
        QCOMPARE(together.bytesNeeded, direct.bytesNeeded);
        QCOMPARE(together.unsized, direct.unsized);
        // Shares cannot be added, so permille() has to follow from the summed fields; this holds
        // only if += carries over each field it uses.
        QCOMPARE(together.permille(), direct.permille());
    }

    // A file counts as found on disk only if it goes straight from pending to done with no bytes
    // reported. Having run, having reported even 5 bytes or ending in failure each rules it out.
    void foundOnDiskRule_data()
    {
        QTest::addColumn<int>("oldState");
        QTest::addColumn<qint64>("oldDone");
        QTest::addColumn<int>("newState");
        QTest::addColumn<bool>("onDisk");
        QTest::newRow("pending to done") << Row::Pending << qint64(0) << Row::Done << true;
        QTest::newRow("running to done") << Row::Running << qint64(0) << Row::Done << false;
        QTest::newRow("bytes reported, then done") << Row::Pending << qint64(5) << Row::Done << false;
        QTest::newRow("pending to failed") << Row::Pending << qint64(0) << Row::Failed << false;
    }

    void foundOnDiskRule()
    {
        QFETCH(int, oldState);
        QFETCH(qint64, oldDone);
        QFETCH(int, newState);
        QFETCH(bool, onDisk);
        QCOMPARE(TransferFigures::endsFoundOnDisk(oldState, oldDone, newState), onDisk);
    }
};

VR_TEST_MAIN(TransferFiguresTest)
#include "tst_transferfigures.moc"
