/*
 * Drives the download page, the bubble and the speed chart through chosen states, saving the first
 * two as pictures and checking the chart's pixels against counts. Each test starts from an emptied
 * download centre and task list, because both outlive a test and would leak rows and figures into
 * the next picture. Batches come from a local fixture server, whose throttled routes hold a state
 * long enough to be grabbed. A light run covers both themes: its last test launches the same
 * program again with --dark and takes over that run's verdict.
 */
#include "pages/DownloadBubble.h"
#include "pages/SpeedGraph.h"
#include "tests/pages/DownloadPageFixtures.h"
#include "tests/ui/UiTestMain.h"
#include "ui/Theme.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <limits>
#include <memory>

using namespace centretest;
using namespace pagetest;

// Pictures of the download page and the bubble in the states a player
// meets, in <build>/screenshots; the light run starts the dark one. The
// speed chart is also checked pixel by pixel.
class DownloadScreensTest : public QObject {
    Q_OBJECT

    Scratch m_s;

    // Becomes the suffix of each picture's file name, so the light run and the dark run it starts
    // do not overwrite each other's files.
    static QString theme() { return themeDark ? QStringLiteral("dark") : QStringLiteral("light"); }

    // The result of mkpath() is not checked here: a folder that could not be created shows up in
    // save(), which reports the path it failed to write.
    static QString folder()
    {
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
        QDir().mkpath(dir);
        return QDir(dir).absolutePath();
    }

    // Must be called on the test's own thread with the widget already laid out. A failed write
    // marks the test as failed but returns from save() alone, so the calling test goes on to its
    // next picture.
    static void save(QWidget* w, const QString& name)
    {
        // Delivers pending layout and repaint events first, so the wait that follows starts from
        // the new state.
        QCoreApplication::processEvents();
        QTest::qWait(400);   // tints and the card fade settle
        const QString path = folder() + QStringLiteral("/%1-%2.png").arg(name, theme());
        QVERIFY2(w->grab().save(path), qPrintable(path));
    }

    // A window-coloured backdrop, as the main window gives the page.
    static std::unique_ptr<QWidget> backdrop(const QSize& size)
    {
        // Handed back hidden and owned by the caller; widgets later parented to it are deleted
        // with it.
        auto w = std::make_unique<QWidget>();
        w->setAutoFillBackground(true);
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, windowBackgroundColor());
        w->setPalette(pal);
        w->resize(size);
        return w;
    }

    // Pixels within tolerance of c on each channel; row -1 counts all rows.
    static int pixelsNear(const QImage& img, const QColor& c, int tolerance, int row = -1)
    {
        // The tolerance applies to red, green and blue separately: near black with tolerance 6, a
        // pixel of (6, 6, 6) counts and one of (7, 0, 0) does not.
        int n = 0;
        for (int y = 0; y < img.height(); ++y) {
            if (row >= 0 && y != row)
                continue;
            for (int x = 0; x < img.width(); ++x) {
                const QColor p = img.pixelColor(x, y);
                if (std::abs(p.red() - c.red()) <= tolerance && std::abs(p.green() - c.green()) <= tolerance
                    && std::abs(p.blue() - c.blue()) <= tolerance)
                    ++n;
            }
        }
        return n;
    }

    // Painted pixels of one row of a chart drawn on black.
    static int inkOnRow(const QImage& img, int row)
    {
        // Everything that is not nearly black counts as ink, whatever its colour, so this also
        // sees the midline, which the line colour would miss.
        return img.width() - pixelsNear(img, Qt::black, 6, row);
    }

    // Renders the samples on a black 190 by 34 widget that is never shown; grab() paints it all
    // the same. The samples are put straight into the chart, so no download has to run. The pixel
    // limits in speedGraphPixels() depend on this size and on the black background.
    static QImage graphImage(const QList<qint64>& samples)
    {
        QWidget back;
        back.setAutoFillBackground(true);
        QPalette pal = back.palette();
        pal.setColor(QPalette::Window, Qt::black);
        back.setPalette(pal);
        back.resize(190, 34);
        auto* graph = new SpeedGraph(&back);
        graph->setGeometry(0, 0, 190, 34);
        graph->samples = samples;
        return back.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

private slots:
    // Runs before each test, and again before each row of the chart table. If the centre cannot be
    // reset, the test itself is not run.
    void init()
    {
        QVERIFY(freshCentre());
        emptyTasks();
    }

    // Settles the centre before the next test, since the throttled batches may still be unfinished
    // when a test ends.
    void cleanup()
    {
        QVERIFY(settle());
        emptyTasks();
    }

    void speedGraphPixels_data()
    {
        QTest::addColumn<QList<qint64>>("samples");
        QTest::addColumn<bool>("drawsLine");
        QTest::newRow("none") << QList<qint64>{} << false;
        QTest::newRow("zeros") << QList<qint64>{0, 0, 0, 0} << false;
        QTest::newRow("one sample") << QList<qint64>{5000} << false;
        // Zero, a peak and a fall in one series, so the line has to reach both the bottom and the
        // top of its range.
        QTest::newRow("ramp") << QList<qint64>{0, 1000, 4000, 2000, 8000} << true;
        // Half of the largest qint64 next to 1 and 0: multiplying such a sample by 3 or more in
        // 64-bit integers would overflow, so the scaling has to cope with it.
        QTest::newRow("huge") << QList<qint64>{0, std::numeric_limits<qint64>::max() / 2, 1, 0} << true;
        QList<qint64> many;
        // Nine sawteeth from 0 to 900000, to check a long series against the same edges as the
        // short ones.
        for (int i = 0; i < 90; ++i)
            many.append((i % 10) * 100000);
        QTest::newRow("ninety") << many << true;
    }

    void speedGraphPixels()
    {
        QFETCH(QList<qint64>, samples);
        QFETCH(bool, drawsLine);
        const QImage img = graphImage(samples);
        const QColor line = themePick("#7EA8FF", "#167cd6");
        // The midline lies on y = 17, between the rows 16 and 17.
        const int midInk = std::max(inkOnRow(img, 16), inkOnRow(img, 17));
        // An empty list, all zeros and a lone sample leave nothing to join up, so no pixel may
        // come near the line colour and ink is allowed on the two midline rows alone.
        if (!drawsLine) {
            QCOMPARE(pixelsNear(img, line, 40), 0);
            for (int y = 0; y < img.height(); ++y) {
                if (y != 16 && y != 17)
                    QVERIFY2(inkOnRow(img, y) == 0, qPrintable(QString::number(y)));
            }
            // A lone positive sample draws the solid midline, zeros a dashed one.
            if (samples.size() == 1)
                QVERIFY2(midInk >= 185, qPrintable(QString::number(midInk)));
            else
                QVERIFY2(midInk > 40 && midInk < 150, qPrintable(QString::number(midInk)));
            return;
        }
        // 185 of the 190 columns leaves room for five unpainted pixels, such as at the ends.
        QVERIFY2(midInk >= 185, qPrintable(QString::number(midInk)));
        QVERIFY2(pixelsNear(img, line, 40) > 20, qPrintable(QString::number(pixelsNear(img, line, 40))));
        // The top sample touches y = 2; nothing is drawn above it nor below
        // the zero line.
        QVERIFY(pixelsNear(img, line, 60, 1) + pixelsNear(img, line, 60, 2) > 0);
        // Rows 0 and 33 are the first and last of the 34, so a stroke spilling over either edge is
        // caught.
        QCOMPARE(inkOnRow(img, 0), 0);
        QCOMPARE(inkOnRow(img, 33), 0);
        // The chart spans the whole width.
        QVERIFY(inkOnRow(img, 17) >= 185);
    }

    void pageStates()
    {
        // The layout reparents the page to the backdrop, which therefore deletes it at the end of
        // the test.
        auto back = backdrop(QSize(980, 700));
        auto* layout = new QVBoxLayout(back.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* page = new DownloadPage;
        layout->addWidget(page);
        back->show();
        QVERIFY(QTest::qWaitForWindowExposed(back.get()));
        save(back.get(), QStringLiteral("download-page-idle"));

        TaskCenter& tc = TaskCenter::instance();
        // Three tasks give the cards different looks: one at 42 percent with a detail text, one
        // just begun, and one finished successfully.
        const int install = tc.begin(QStringLiteral("安装 1.20.1"), {QStringLiteral("下载资源"), QStringLiteral("安装")}, true);
        tc.step(install, QStringLiteral("下载资源"));
        tc.stepPercent(install, 42);
        tc.stepDetail(install, QStringLiteral("12/30"));
        const int java = tc.begin(QStringLiteral("Java 17"), {QStringLiteral("下载"), QStringLiteral("解压")}, false);
        tc.step(java, QStringLiteral("下载"));
        const int done = tc.begin(QStringLiteral("Fabric 0.15.7"), {QStringLiteral("a"), QStringLiteral("b")}, false);
        tc.step(done, QStringLiteral("a"));
        tc.step(done, QStringLiteral("b"));
        tc.finish(done, true, QString());

        FixtureServer server;
        // Large files behind a tight throttle keep the batch running while the chart gathers its
        // samples.
        const qint64 size = 6 * 1024 * 1024;
        server.routePrefix("/slow/", FixtureRoute::bytes(downloadtest::blob(size, 2)).throttle(24 * 1024));
        startQueue(m_s.jobsAt(server, paths("/slow/", 3), size), QStringLiteral("游戏资源 1.20.1"));
        // Twelve samples give the chart a visible curve, and a last sample above zero means the
        // picture shows a transfer that is moving.
        QTRY_VERIFY_WITH_TIMEOUT(page->speedGraph()->samples.size() >= 12 && page->speedGraph()->samples.last() > 0,
                                 20000);
        page->refreshStats();
        save(back.get(), QStringLiteral("download-page-running"));

        click(page, "pauseDownload");
        QTRY_VERIFY_WITH_TIMEOUT(!dc()->isBusy(), 5000);
        page->refreshStats();
        save(back.get(), QStringLiteral("download-page-paused"));

        // The paused batch is cleared away before the next one, and the spy below is created after
        // that, so its count of 1 belongs to the batch with the failures.
        QVERIFY(settle());
        tc.finish(install, false, QStringLiteral("文件校验失败：client.jar"));
        tc.finish(java, true, QString());
        server.routePrefix("/gone/", FixtureRoute::status(404));
        dltest::serveGenerated(server);
        QSignalSpy finished(dc(), &DownloadCenter::batchFinished);
        // Three files that answer 404 share a batch with one generated file, so the picture mixes
        // failures with a file that is served.
        startQueue(m_s.jobsAt(server, paths("/gone/", 3), 4000)
                       + QList<DownloadJob>{dltest::generatedJob(server, m_s.freshDir(), 4000, 5)},
                   QStringLiteral("资源文件"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        page->refreshStats();
        save(back.get(), QStringLiteral("download-page-failures"));
    }

    void bubble()
    {
        auto back = backdrop(QSize(700, 420));
        auto* bubble = new DownloadBubble(back.get());
        back->show();
        QVERIFY(QTest::qWaitForWindowExposed(back.get()));
        bubble->showAt(back->mapToGlobal(QPoint(520, 20)));
        save(back.get(), QStringLiteral("download-bubble-empty"));
        bubble->dismiss();

        FixtureServer server;
        const qint64 size = 2 * 1024 * 1024;
        server.routePrefix("/slow/", FixtureRoute::bytes(downloadtest::blob(size, 3)).throttle(200 * 1024));
        server.route("/gone", FixtureRoute::status(404));
        // The failing file is queued first, as a batch of its own, and five slow batches follow.
        startQueue(m_s.jobsAt(server, {QStringLiteral("/gone")}, 4000), QStringLiteral("光影包"));
        const QStringList titles = {QStringLiteral("游戏资源 1.20.1"), QStringLiteral("Java 17"),
                                    QStringLiteral("模组：钠"), QStringLiteral("资源包"), QStringLiteral("数据包")};
        for (int i = 0; i < titles.size(); ++i)
            startQueue(m_s.jobsAt(server, paths(QStringLiteral("/slow/%1-").arg(i), 1), size), titles.at(i));
        // Waits for both conditions at once: a measured speed and the single 404 recorded as
        // failed.
        QTRY_VERIFY_WITH_TIMEOUT(dc()->speed() > 0 && dc()->failedCount() == 1, 20000);
        QTest::qWait(1500);
        bubble->showAt(back->mapToGlobal(QPoint(520, 20)));
        // Six batches were queued, yet the bubble is expected to list four rows.
        QCOMPARE(bubble->rows().size(), 4);
        save(back.get(), QStringLiteral("download-bubble"));
    }

    void darkTheme()
    {
        // The dark run executes this test too; without the skip it would start another copy of
        // itself, and so on without end.
        if (themeDark)
            QSKIP("this is the dark run");
        QProcess dark;
        // Both output channels end up in one text, which becomes the failure message if the dark
        // run fails.
        dark.setProcessChannelMode(QProcess::MergedChannels);
        dark.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--dark")});
        // Waits up to five minutes, and also fails if the program could not be started.
        QVERIFY(dark.waitForFinished(300000));
        const QByteArray out = dark.readAll();
        QVERIFY2(dark.exitStatus() == QProcess::NormalExit && dark.exitCode() == 0, out.constData());
    }
};

VR_UI_TEST_MAIN(DownloadScreensTest)
#include "tst_downloadscreens.moc"
