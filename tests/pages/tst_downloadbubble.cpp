/*
 * Runs the download bubble against real queues fed by a local server and checks its rows, heading,
 * position, fade and the events that close it. Before each test init() empties the download centre
 * and builds a window with a host, an anchor button outside the host and another button inside it.
 * Most tests then call openAt(), which returns only once the fade has finished, so later checks
 * see a settled bubble. Afterwards the window is destroyed first and the centre is brought to rest
 * second, so no bubble is watching while the queues wind down.
 */
#include "pages/DownloadBubble.h"
#include "tests/pages/DownloadPageFixtures.h"
#include "tests/support/TestMain.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

using namespace centretest;
using namespace pagetest;

// The download bubble inside a host widget, over real queues of the
// download centre; opened, placed and closed the way the window does it.
class DownloadBubbleTest : public QObject {
    Q_OBJECT

    Scratch m_s;
    // Owns all the widgets below, directly or through m_host, so resetting it frees them and
    // leaves the raw pointers stale until makeWindow() runs again.
    std::unique_ptr<QWidget> m_window;
    QWidget* m_host = nullptr;
    QPushButton* m_anchor = nullptr;
    // Inside the host but outside the bubble: a press here counts as a press elsewhere.
    QWidget* m_elsewhere = nullptr;
    DownloadBubble* m_bubble = nullptr;

    // Looked up on every call and not kept, so a label the bubble has replaced is never used.
    QLabel* heading() const { return m_bubble->findChild<QLabel*>(QStringLiteral("bubbleHeading")); }
    QString speedText() const { return m_bubble->findChild<QLabel*>(QStringLiteral("bubbleSpeed"))->text(); }

    // showAt() takes screen coordinates, while the tests think in those of the host. Waiting for a
    // fade of 1.0 also lets the event loop run, so layout and size are final.
    void openAt(const QPoint& inHost)
    {
        m_bubble->showAt(m_host->mapToGlobal(inHost));
        QTRY_COMPARE_WITH_TIMEOUT(m_bubble->fade(), 1.0, 3000);
    }

    // The window leaves 20 pixels beside and below the host and 60 above it, where the anchor
    // button sits: a host of 900 by 600 gives a window of 940 by 680. A second call replaces the
    // whole earlier window.
    void makeWindow(const QSize& hostSize)
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(hostSize.width() + 40, hostSize.height() + 80);
        m_anchor = new QPushButton(QStringLiteral("下载"), m_window.get());
        m_anchor->setGeometry(10, 10, 60, 30);
        m_host = new QWidget(m_window.get());
        m_host->setGeometry(20, 60, hostSize.width(), hostSize.height());
        m_elsewhere = new QPushButton(QStringLiteral("别处"), m_host);
        m_elsewhere->setGeometry(0, hostSize.height() - 30, 60, 30);
        m_bubble = new DownloadBubble(m_host);
        // Without this the bubble could not tell the button that opens it from any other place
        // outside.
        m_bubble->anchorButton = m_anchor;
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

private slots:
    void init()
    {
        QVERIFY(freshCentre());
        makeWindow(QSize(900, 600));
    }

    void cleanup()
    {
        m_window.reset();
        QVERIFY(settle());
    }

    void emptyCentre()
    {
        QVERIFY(m_bubble->isHidden());
        QVERIFY(!m_bubble->isOpen());
        openAt(QPoint(450, 10));
        QVERIFY(m_bubble->isVisible());
        QCOMPARE(heading()->text(), QStringLiteral("暂无下载任务"));
        QVERIFY(m_bubble->rows().isEmpty());
        QCOMPARE(speedText(), QString());
        // The width is fixed; its half, 165, is the offset the placement checks use to centre the
        // bubble.
        QCOMPARE(m_bubble->width(), 330);
        // Header, heading and button only.
        QVERIFY2(m_bubble->height() < 130, qPrintable(QString::number(m_bubble->height())));
    }

    void sixGroupsWhileBusy()
    {
        FixtureServer server;
        server.routePrefix("/hang/", hanging(50000, 1));
        // Six groups of two files make the 12 in the heading. The group number in each path keeps
        // the files of different groups apart.
        for (int g = 0; g < 6; ++g)
            startQueue(m_s.jobsAt(server, paths(QStringLiteral("/hang/%1-").arg(g), 2), 50000),
                       QStringLiteral("组 %1").arg(g));
        // Opening waits until the server has seen all 12 requests, so every file is under way and
        // none has finished when the heading is read.
        QVERIFY(server.waitForRequests(12, 10000));
        openAt(QPoint(450, 10));
        // The rows stop at the limit of four, while the heading still counts all six groups.
        QCOMPARE(m_bubble->rows().size(), DownloadBubble::kMaxRows);
        const QString text = heading()->text();
        QVERIFY2(text.startsWith(QStringLiteral("正在下载 · 12 待下载 · ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral(" / ")) && text.endsWith(QStringLiteral(" …等 6 项")), qPrintable(text));
        QVERIFY(speedText().endsWith(QStringLiteral("/s")));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(m_bubble->rows().at(i).title->text(), QStringLiteral("组 %1").arg(i));
        // A group's name is shown as typed, so markup in it is not rendered.
        QCOMPARE(m_bubble->rows().at(0).title->textFormat(), Qt::PlainText);
        // Rows are made anew by every refresh.
        QLabel* before = m_bubble->rows().at(0).title;
        // Longer than one refresh. The old pointer is only compared, never followed, because its
        // label may be gone by now; code using rows() must not keep row widgets across the event
        // loop.
        QTest::qWait(450);
        QVERIFY(m_bubble->rows().at(0).title != before);
        QCOMPARE(m_bubble->rows().size(), 4);
        // The card is as tall as its content: the four rows all show.
        for (const DownloadBubble::Row& row : m_bubble->rows())
            QVERIFY(row.bar->isVisible() && row.bar->mapTo(m_bubble, QPoint(0, 6)).y() < m_bubble->height());
    }

    void groupPercentages()
    {
        FixtureServer server;
        dltest::serveGenerated(server);
        server.route("/gone", FixtureRoute::status(404));
        server.route("/hang", hanging(2000, 2));
        // done: one complete file; half: one of two files of equal size; failed: a 404.
        startQueue({dltest::generatedJob(server, m_s.freshDir(), 2000, 3)}, QStringLiteral("完成"));
        // One file that completes and one of the same size that hangs keep this group at about
        // half for as long as the test looks at it.
        QList<DownloadJob> half = {dltest::generatedJob(server, m_s.freshDir(), 2000, 4)};
        half += m_s.jobsAt(server, {QStringLiteral("/hang")}, 2000);
        startQueue(half, QStringLiteral("一半"));
        startQueue(m_s.jobsAt(server, {QStringLiteral("/gone")}, 2000), QStringLiteral("失败"));
        // Groups are listed in the order they were started, so 0 is the finished one, 1 the
        // half-done one and 2 the failed one. The bubble is opened only after all three have
        // reached these states.
        QTRY_VERIFY_WITH_TIMEOUT(dc()->groups().size() == 3
                                     && dc()->groups().at(0).state == DownloadQueue::TaskRow::Done
                                     && dc()->groups().at(2).state == DownloadQueue::TaskRow::Failed
                                     && dc()->groups().at(1).finished == 1,
                                 15000);
        openAt(QPoint(450, 10));
        QCOMPARE(m_bubble->rows().size(), 3);
        QCOMPARE(m_bubble->rows().at(0).bar->value(), 100);
        QCOMPARE(m_bubble->rows().at(0).percent->text(), QStringLiteral("100%"));
        // One of two equal files gives 50; the part of the hanging file that has arrived may add a
        // little, hence a range and not one value.
        const int halfValue = m_bubble->rows().at(1).bar->value();
        QVERIFY2(halfValue >= 50 && halfValue < 60, qPrintable(QString::number(halfValue)));
        // No events run between reading the bar and reading the text, so both come from the same
        // refresh.
        QCOMPARE(m_bubble->rows().at(1).percent->text(), QStringLiteral("%1%").arg(halfValue));
        QCOMPARE(m_bubble->rows().at(2).percent->text(), QStringLiteral("失败"));
        QVERIFY(m_bubble->rows().at(2).percent->styleSheet().contains(themePick("#F2685C", "#C5372C").name()));
    }

    void placement_data()
    {
        QTest::addColumn<QSize>("hostSize");
        QTest::addColumn<QPoint>("anchor");
        QTest::addColumn<int>("x");   // -1: centred under the anchor
        QTest::addColumn<int>("y");   // -1: 2 px above the anchor; -2: 8 px from the bottom
        QTest::newRow("centred") << QSize(900, 600) << QPoint(450, 40) << -1 << -1;
        // Centring would give 895 - 165 = 730 and run past the host; the bubble is held 8 pixels
        // from the right edge at 562.
        QTest::newRow("right edge") << QSize(900, 600) << QPoint(895, 40) << 900 - 330 - 8 << -1;
        QTest::newRow("left edge") << QSize(900, 600) << QPoint(3, 40) << 8 << -1;
        // 346 is 330 plus 8 on both sides, so 8 is the only x that keeps both margins.
        QTest::newRow("narrow host") << QSize(346, 600) << QPoint(300, 40) << 8 << -1;
        // Two pixels above the anchor would be -2, so the top margin of 8 applies.
        QTest::newRow("top edge") << QSize(900, 600) << QPoint(450, 0) << -1 << 8;
        QTest::newRow("bottom edge") << QSize(900, 600) << QPoint(450, 590) << -1 << -2;
        // The host is too low for the bubble and both margins; the top margin wins and the lower
        // end may be cut off.
        QTest::newRow("low host") << QSize(900, 100) << QPoint(450, 40) << -1 << 8;
    }

    void placement()
    {
        QFETCH(QSize, hostSize);
        QFETCH(QPoint, anchor);
        QFETCH(int, x);
        QFETCH(int, y);
        // Replaces the window from init() with one of the size this row needs.
        makeWindow(hostSize);
        openAt(anchor);
        const int wantX = x == -1 ? anchor.x() - 165 : x;
        // The bottom case uses the bubble's real height, which is known only after it has opened.
        // In the centred row the result is (285, 38).
        const int wantY = y == -1 ? anchor.y() - 2 : y == -2 ? hostSize.height() - m_bubble->height() - 8 : y;
        QCOMPARE(m_bubble->pos(), QPoint(wantX, wantY));
        QVERIFY(m_bubble->geometry().right() < m_host->width() || hostSize.width() <= 346);
        QVERIFY(!m_bubble->mask().isEmpty());
        // The corner is cut out of the mask and the middle is kept, so the window's shape is
        // neither empty nor a full rectangle.
        QVERIFY(!m_bubble->mask().contains(QPoint(0, 0)));
        QVERIFY(m_bubble->mask().contains(QPoint(165, m_bubble->height() / 2)));
    }

    void fadeRunsOnce()
    {
        m_bubble->showAt(m_host->mapToGlobal(QPoint(450, 40)));
        // No events have run since showAt(), so the fade has hardly begun.
        QVERIFY(m_bubble->fade() < 0.5);
        QTRY_COMPARE_WITH_TIMEOUT(m_bubble->fade(), 1.0, 3000);
        QCOMPARE(m_bubble->pos(), QPoint(450 - 165, 38));
        // Showing an open bubble again moves it without starting the fade anew. The short wait
        // below would catch a fade that began only with the next timer tick.
        m_bubble->showAt(m_host->mapToGlobal(QPoint(400, 40)));
        QCOMPARE(m_bubble->fade(), 1.0);
        QTest::qWait(50);
        QCOMPARE(m_bubble->fade(), 1.0);
        QCOMPARE(m_bubble->pos(), QPoint(400 - 165, 38));
    }

    void pressesThatKeepItOpen()
    {
        openAt(QPoint(450, 40));
        QTest::mousePress(heading(), Qt::LeftButton);
        QTest::mouseRelease(heading(), Qt::LeftButton);
        QVERIFY(m_bubble->isOpen());
        QTest::mousePress(m_bubble, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(m_bubble->isOpen());
        // The anchor lies outside the bubble and even outside the host, yet a press on it must not
        // close the bubble.
        QTest::mousePress(m_anchor, Qt::LeftButton);
        QTest::mouseRelease(m_anchor, Qt::LeftButton);
        QVERIFY(m_bubble->isOpen());
    }

    void closings_data()
    {
        QTest::addColumn<int>("how");
        // The numbers are the cases of the switch in closings(); 5 is handled by its default
        // branch.
        QTest::newRow("press elsewhere") << 0;
        QTest::newRow("host resized") << 1;
        QTest::newRow("host moved") << 2;
        QTest::newRow("host hidden") << 3;
        QTest::newRow("application deactivated") << 4;
        QTest::newRow("owner dismisses") << 5;
    }

    void closings()
    {
        QFETCH(int, how);
        openAt(QPoint(450, 40));
        QVERIFY(m_bubble->isOpen());
        switch (how) {
        case 0:
            QTest::mousePress(m_elsewhere, Qt::LeftButton);
            break;
        case 1:
            m_host->resize(m_host->width() - 10, m_host->height());
            break;
        case 2:
            m_host->move(m_host->x() + 5, m_host->y());
            break;
        case 3:
            m_host->hide();
            break;
        // The event is sent straight to the application object, so no real change of focus is
        // needed. The braces keep the local event out of the scope of the default label, which C++
        // would otherwise refuse to jump to.
        case 4: {
            QEvent deactivate(QEvent::ApplicationDeactivate);
            QCoreApplication::sendEvent(qApp, &deactivate);
            break;
        }
        default:
            m_bubble->dismiss();
            break;
        }
        QVERIFY(!m_bubble->isOpen());
        // isHidden() is true only for a widget hidden itself, not for one whose parent is hidden,
        // so even in the hidden-host case this proves that the bubble closed.
        QVERIFY(m_bubble->isHidden());
        // Closed, it sees no presses and needs no refresh.
        m_bubble->dismiss();
        QTest::mousePress(m_anchor, Qt::LeftButton);
        QVERIFY(m_bubble->isHidden());
    }

    void openButtonAsksForThePage()
    {
        openAt(QPoint(450, 40));
        QSignalSpy asked(m_bubble, &DownloadBubble::openDownloadPage);
        auto* open = m_bubble->findChild<QPushButton*>(QStringLiteral("bubbleOpenBtn"));
        QVERIFY(open);
        QCOMPARE(open->text(), QStringLiteral("打开下载管理"));
        QTest::mouseClick(open, Qt::LeftButton);
        // One click gives one request, and the bubble is already closed when the click returns,
        // with no fade to wait for.
        QCOMPARE(asked.count(), 1);
        QVERIFY(!m_bubble->isOpen());
        QVERIFY(m_bubble->isHidden());
    }

    void withoutHostStaysHidden()
    {
        // With no host there is nothing to be placed in, so showAt() must return without opening a
        // window of its own.
        DownloadBubble orphan(nullptr);
        orphan.showAt(QPoint(10, 10));
        QVERIFY(orphan.isHidden());
        QVERIFY(!orphan.isOpen());
    }
};

VR_TEST_MAIN(DownloadBubbleTest)
#include "tst_downloadbubble.moc"
