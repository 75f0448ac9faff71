// The vein section dialog over the real section model: coalesced slider
// moves, stale sections never shown, the slider's range, clicks turned into
// teleport commands at each zoom and dimension, and the legends.
#include "foundation/RiviviziConfig.h"
#include "tests/ui/UiTestMain.h"
#include "tools/seedmap/OreSectionDialog.h"
#include "ui/Card.h"
#include "ui/TesselComboBox.h"

#include <QClipboard>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

namespace {

// Three conditions together mean the dialog is at rest: the started sections are finished, no
// slider move still waits in renderTimer, and a picture exists. A move only arms the timer, so
// with the two counters alone the wait would end before the new section starts. Gives false after
// 120 seconds.
bool waitShown(OreSectionDialog* d)
{
    return QTest::qWaitFor(
        [d] {
            return d->sectionsDone == d->sectionsStarted && !d->renderTimer->isActive()
                   && d->shown.pixmapSize.width() > 0;
        },
        120000);
}

// sendEvent runs the handler before it returns, so a caller can check the clipboard on its next
// line.
void releaseOn(QWidget* w, QPoint at)
{
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

} // namespace

class OreSectionTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this after each test and each data row. The pool is drained before
    // processEvents, so that events posted by finishing workers are delivered here and not during
    // the next test.
    void cleanup()
    {
        QThreadPool::globalInstance()->waitForDone();
        QApplication::processEvents();
    }

    void firstSection()
    {
        OreSectionDialog d(114514, 28, 0, 100, 5000);
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("toolTitle"))->text(), QStringLiteral("矿石 / 矿脉剖面 · 主世界"));
        // The requested Z of 5000 lies past the slider's end. The slider clamps to 4000, but the
        // section is still cut at 5000.
        QCOMPARE(d.zSlider->value(), 4000);
        QCOMPARE(d.renderedZ, 5000);
        QCOMPARE(d.sectionsStarted, 1);
        // Both waiting texts have to be read before waitShown runs the event loop, because the
        // finished section replaces them.
        QCOMPARE(d.infoLabel->text(), QStringLiteral("种子 114514（主世界）· 正在算 Z=5000 这一刀…"));
        QCOMPARE(d.imageLabel->text(), QStringLiteral("正在生成这片地下剖面…"));
        QCOMPARE(d.zoomCombo->currentText(), QStringLiteral("2×"));
        QVERIFY(waitShown(&d));
        QCOMPARE(d.shown.z, 5000);
        // 640 columns centred on X 100 begin at 100 - 320 = -220. The 420 in the info text is -220
        // + 640, one past the last column.
        QCOMPARE(d.shown.firstX, -220);
        QCOMPARE(d.shown.imageSize.width(), 640);
        QCOMPARE(d.shown.pixmapSize, d.shown.imageSize * 2);
        QVERIFY(d.infoLabel->text().startsWith(
            QStringLiteral("种子 114514（主世界）· 这一刀切在 Z=5000，横向从 X -220 到 420，每像素 1 格，共 ")));
        // The next move takes the slider's value.
        d.zSlider->setValue(3999);
        QVERIFY(waitShown(&d));
        QCOMPARE(d.shown.z, 3999);
        QCOMPARE(d.size(), QSize(900, 720)); // the configured window is wider than 900
    }

    // The five moves happen without a return to the event loop, so the timer cannot fire between
    // them. One section starts, for the last value, 50.
    void sliderMovesCoalesce()
    {
        OreSectionDialog d(114514, 28, 0, 0, 0);
        QVERIFY(waitShown(&d));
        const int before = d.sectionsStarted;
        for (int z : {10, 20, 30, 40, 50})
            d.zSlider->setValue(z);
        QVERIFY(waitShown(&d));
        QCOMPARE(d.sectionsStarted, before + 1);
        QCOMPARE(d.shown.z, 50);
    }

    void moveDuringSectionStartsOneMore()
    {
        OreSectionDialog d(114514, 28, 0, 0, 0);
        QVERIFY(waitShown(&d));
        const int before = d.sectionsStarted;
        QList<int> shownZ;
        // Connected after the constructor's own slots, which Qt calls first, so d.shown.z is what
        // the dialog shows once it has handled the finished section.
        connect(d.watcher, &QFutureWatcherBase::finished, &d, [&] { shownZ.append(d.shown.z); });
        bool moved = false;
        // Right after the coalesced section starts, while it runs, two more moves.
        connect(d.renderTimer, &QTimer::timeout, &d, [&] {
            // Without the moved flag, the timeout for 900 would set 700 and 900 again and start
            // further sections.
            if (moved || !d.watcher->isRunning())
                return;
            moved = true;
            d.zSlider->setValue(700);
            d.zSlider->setValue(900);
        });
        d.zSlider->setValue(500);
        QTRY_VERIFY_WITH_TIMEOUT(moved, 10000);
        QVERIFY(waitShown(&d));
        QCOMPARE(d.shown.z, 900);
        // One section for 500 and one for 900; 700 was overtaken before the timer fired again.
        QCOMPARE(d.sectionsStarted, before + 2);
        QVERIFY2(!shownZ.contains(500), "the stale section was shown");
    }

    // A pixel maps to a block by whole division by the zoom: (41, 21) at 2x gives column 20, row
    // 10. X 639 at 1x is the last column of a 640 wide image.
    void clickCopiesTeleport_data()
    {
        QTest::addColumn<int>("dim");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QPoint>("block"); // column, row
        QTest::addColumn<QString>("form");
        QTest::newRow("overworld 3x") << 0 << 3 << QPoint(30, 0) << QPoint(10, 0) << QStringLiteral("/tp @s %1 %2 %3");
        QTest::newRow("overworld 1x") << 0 << 1 << QPoint(639, 50) << QPoint(639, 50)
                                      << QStringLiteral("/tp @s %1 %2 %3");
        QTest::newRow("nether 2x") << -1 << 2 << QPoint(41, 21) << QPoint(20, 10)
                                   << QStringLiteral("/execute in minecraft:the_nether run tp @s %1 %2 %3");
        QTest::newRow("end 4x") << 1 << 4 << QPoint(8, 4) << QPoint(2, 1)
                                << QStringLiteral("/execute in minecraft:the_end run tp @s %1 %2 %3");
    }

    void clickCopiesTeleport()
    {
        QFETCH(int, dim);
        QFETCH(int, zoom);
        QFETCH(QPoint, at);
        QFETCH(QPoint, block);
        QFETCH(QString, form);
        OreSectionDialog d(114514, 28, dim, 0, 77);
        QVERIFY(waitShown(&d));
        d.zoomCombo->setCurrentIndex(zoom - 1);
        QVERIFY(waitShown(&d));
        QCOMPARE(d.shown.pixmapSize, d.shown.imageSize * zoom);
        releaseOn(d.imageLabel, at);
        // Rows count downwards from topY while Y grows upwards, hence the minus. Centred on X 0
        // the image begins at -320, so the 3x row with column 10 gives X -310.
        const QString command = form.arg(d.shown.firstX + block.x()).arg(d.shown.topY - block.y()).arg(77);
        QCOMPARE(QApplication::clipboard()->text(), command);
        QCOMPARE(d.infoLabel->text(),
                 QStringLiteral("已复制传送指令：%1\n粘到游戏里回车就能过去；这一刀固定在 Z=77，点别的格子换坐标。").arg(command));
    }

    void noCopyBeforeFirstPicture()
    {
        QApplication::clipboard()->setText(QStringLiteral("untouched"));
        OreSectionDialog d(114514, 28, 0, 0, 0);
        // No event loop has run since the constructor, so there cannot be a picture on the label
        // yet.
        releaseOn(d.imageLabel, QPoint(10, 10));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("untouched"));
        QVERIFY(waitShown(&d));
    }

    void wheelSteps()
    {
        OreSectionDialog d(114514, 28, 0, 0, 0);
        QVERIFY(waitShown(&d));
        auto wheel = [&d](int angle) {
            QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(&d, &event);
        };
        // An angle of 120 is one wheel notch. The dialog opens at 2x, so three notches up give 3,
        // 4 and again 4; the steps stop at the ends and do not wrap round.
        for (int expected : {3, 4, 4}) {
            wheel(120);
            QCOMPARE(d.zoomCombo->currentData().toInt(), expected);
        }
        for (int expected : {3, 2, 1, 1}) {
            wheel(-120);
            QCOMPARE(d.zoomCombo->currentData().toInt(), expected);
        }
        QVERIFY(waitShown(&d));
        QCOMPARE(d.shown.pixmapSize, d.shown.imageSize);
    }

    void legends_data()
    {
        QTest::addColumn<int>("dim");
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("first");
        QTest::newRow("overworld") << 0 << 10 << QStringLiteral("煤炭");
        QTest::newRow("nether") << -1 << 5 << QStringLiteral("远古残骸");
        QTest::newRow("end") << 1 << 1 << QStringLiteral("末地石");
    }

    void legends()
    {
        QFETCH(int, dim);
        QFETCH(int, items);
        QFETCH(QString, first);
        OreSectionDialog d(114514, 28, dim, 0, 0);
        QStringList names;
        for (QLabel* l : d.legendCard->findChildren<QLabel*>(QStringLiteral("tiny")))
            names.append(l->text());
        // The size is compared first because a failed QCOMPARE leaves the function, which keeps
        // first() from being called on an empty list.
        QCOMPARE(names.size(), items);
        QCOMPARE(names.first(), first);
        QVERIFY(waitShown(&d));
    }
};

VR_UI_TEST_MAIN(OreSectionTest)
#include "tst_oresection.moc"
