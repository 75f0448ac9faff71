#include "net/TransferFigures.h"
#include "tests/support/TestMain.h"

#include <QtTest>

// The figures every progress display reads, from rows as a queue holds
// them: files found on disk count as files, never as bytes.
class TransferFiguresTest : public QObject {
    Q_OBJECT

private slots:
    void figuresOfRows_data()
    {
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
            someOnDisk << 2 << 600000 << 600000 << 1;
        someOnDisk << 1 << 541000 << 138000 << 0;
        QTest::newRow("files found on disk") << someOnDisk << qint64(100000) << 24 << 1 << qint64(138000)
                                             << qint64(541000) << 255 << qint64(4);
        QTest::newRow("all on disk") << QVector<int>{2, 300, 300, 1, 2, 500, 500, 1} << qint64(0) << 2 << 0
                                     << qint64(0) << qint64(0) << 1000 << qint64(-1);
        QTest::newRow("all on disk, with a rate") << QVector<int>{2, 300, 300, 1} << qint64(50) << 1 << 0 << qint64(0)
                                                  << qint64(0) << 1000 << qint64(0);
        QTest::newRow("nothing on disk") << QVector<int>{2, 400, 400, 0, 1, 600, 100, 0} << qint64(100) << 0 << 1
                                         << qint64(500) << qint64(1000) << 500 << qint64(5);
        QTest::newRow("zero files") << QVector<int>{} << qint64(100) << 0 << 0 << qint64(0) << qint64(0) << 0
                                    << qint64(0);
        QTest::newRow("rate zero") << QVector<int>{1, 1000, 10, 0} << qint64(0) << 0 << 1 << qint64(10)
                                   << qint64(1000) << 10 << qint64(-1);
        // Sizes unknown: by the files that arrived, and no time can be told.
        QTest::newRow("sizes unknown") << QVector<int>{2, 0, 700, 0, 1, 0, 300, 0} << qint64(100) << 0 << 1
                                       << qint64(1000) << qint64(700) << 500 << qint64(-1);
        // A failed file ends without arriving.
        QTest::newRow("failed") << QVector<int>{3, 1000, 0, 0, 2, 1000, 1000, 0} << qint64(100) << 0 << 0
                                << qint64(1000) << qint64(2000) << 500 << qint64(10);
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
        for (int i = 0; i + 3 < rows.size(); i += 4)
            figures.add(rows.at(i), rows.at(i + 1), rows.at(i + 2), rows.at(i + 3) != 0);
        QCOMPARE(figures.files, rows.size() / 4);
        QCOMPARE(figures.onDisk, onDisk);
        QCOMPARE(figures.waiting(), waiting);
        QCOMPARE(figures.bytesDone, bytesDone);
        QCOMPARE(figures.bytesNeeded, bytesNeeded);
        QCOMPARE(figures.permille(), permille);
        QCOMPARE(figures.percent(), permille / 10);
        QCOMPARE(figures.secondsLeft(rate), seconds);
    }

    // Two queues of one install add up to the figures of their rows together.
    void sumsAreTheRowsTogether()
    {
        TransferFigures first;
        first.add(2, 300, 300, true);
        first.add(2, 700, 700, false);
        TransferFigures second;
        second.add(1, 1000, 300, false);
        second.add(0, 0, 0, false);
        TransferFigures together = first;
        together += second;
        TransferFigures direct;
        direct.add(2, 300, 300, true);
        direct.add(2, 700, 700, false);
        direct.add(1, 1000, 300, false);
        direct.add(0, 0, 0, false);
        QCOMPARE(together.files, direct.files);
        QCOMPARE(together.onDisk, direct.onDisk);
        QCOMPARE(together.fetched, direct.fetched);
        QCOMPARE(together.bytesDone, direct.bytesDone);
        QCOMPARE(together.bytesNeeded, direct.bytesNeeded);
        QCOMPARE(together.unsized, direct.unsized);
        QCOMPARE(together.permille(), direct.permille());
    }

    void foundOnDiskRule_data()
    {
        QTest::addColumn<int>("oldState");
        QTest::addColumn<qint64>("oldDone");
        QTest::addColumn<int>("newState");
        QTest::addColumn<bool>("onDisk");
        QTest::newRow("pending to done") << 0 << qint64(0) << 2 << true;
        QTest::newRow("running to done") << 1 << qint64(0) << 2 << false;
        QTest::newRow("bytes reported, then done") << 0 << qint64(5) << 2 << false;
        QTest::newRow("pending to failed") << 0 << qint64(0) << 3 << false;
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
