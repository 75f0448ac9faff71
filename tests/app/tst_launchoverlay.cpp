/*
 * Drives a single LaunchOverlay through its life and reads back its texts, buttons, bar and
 * signals. begin() shows it and resets earlier state; setStage, setFiles and setJava then report
 * progress, and the overlay ends through fail(), which keeps it on screen, or fadeOut(), which
 * hides it and signals. init gives each test and data row a new page and overlay, so no state
 * passes between them. Texts that change on a timer are polled, while those that must change at
 * once are compared directly.
 */
#include "app/LaunchOverlay.h"
#include "tests/ui/UiTestMain.h"
#include "ui/SmoothBar.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QSignalSpy>

namespace {

// The separator the overlay puts between the parts of its lines: a middle dot between two
// ideographic spaces. Expected texts are built with it, so a different spacing fails the
// comparison.
const QString kSep = QStringLiteral("\u3000\u00B7\u3000");

} // namespace

class LaunchOverlayTest : public QObject {
    Q_OBJECT

    QWidget* m_page = nullptr;
    // A child of m_page, so deleting the page in cleanup deletes it too. The pointer is valid only
    // between init and cleanup.
    LaunchOverlay* m_overlay = nullptr;

private slots:
    void init()
    {
        m_page = new QWidget;
        m_page->resize(900, 640);
        m_overlay = new LaunchOverlay(m_page);
        m_overlay->setGeometry(m_page->rect());
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page));
        // Showing a parent also shows children that were not hidden explicitly, so this check
        // after show() proves that the overlay hides itself when constructed.
        QVERIFY(m_overlay->isHidden());
    }

    void cleanup()
    {
        delete m_page;
        m_page = nullptr;
    }

    void beginShowsTheLaunch_data()
    {
        QTest::addColumn<int>("memory");
        QTest::addColumn<int>("threads");
        QTest::addColumn<QString>("mode");
        // Memory arrives in MB and is shown in GB with one decimal, divided by 1024: 3000 / 1024 =
        // 2.93 gives 2.9, and 512 gives 0.5.
        QTest::newRow("4096 MB") << 4096 << 32 << QStringLiteral("1.20.1 原版") + kSep + "4.0 GB 内存" + kSep + "32 线程";
        QTest::newRow("3000 MB") << 3000 << 8 << QStringLiteral("1.20.1 原版") + kSep + "2.9 GB 内存" + kSep + "8 线程";
        QTest::newRow("512 MB") << 512 << 1 << QStringLiteral("1.20.1 原版") + kSep + "0.5 GB 内存" + kSep + "1 线程";
    }

    void beginShowsTheLaunch()
    {
        QFETCH(int, memory);
        QFETCH(int, threads);
        QFETCH(QString, mode);
        m_overlay->begin(QStringLiteral("1.20.1"), QStringLiteral("原版"), memory, threads);
        QVERIFY(m_overlay->isVisible());
        QCOMPARE(m_overlay->titleText(), QStringLiteral("正在启动游戏"));
        QCOMPARE(m_overlay->versionText(), QStringLiteral("1.20.1"));
        QCOMPARE(m_overlay->modeText(), mode);
        QCOMPARE(m_overlay->runtimeText(), QStringLiteral("正在选择 Java 运行时…"));
        QCOMPARE(m_overlay->activityText(), QStringLiteral("补全游戏文件."));
        // isHidden() tells whether the button itself was hidden, whatever the state of its
        // parents, so it tests the overlay's own choice of buttons.
        QVERIFY(!m_overlay->cancelButton()->isHidden());
        QVERIFY(m_overlay->backButton()->isHidden());
        QVERIFY(m_overlay->fileBox()->isHidden());
        // begin() fades the overlay in, so full opacity is reached only after some time and has to
        // be polled. The cast relies on the overlay's graphics effect being an opacity effect.
        QTRY_COMPARE(static_cast<QGraphicsOpacityEffect*>(m_overlay->graphicsEffect())->opacity(), 1.0);
    }

    void dotsCycle()
    {
        m_overlay->begin(QStringLiteral("1.20.1"), QStringLiteral("原版"), 4096, 4);
        // begin() has already put up one dot, so the list starts at two, goes on to three, drops
        // to none and returns to one. Each wait picks up where the previous one ended, which makes
        // the order part of the test.
        const QStringList cycle = {QStringLiteral("补全游戏文件.."), QStringLiteral("补全游戏文件..."),
                                   QStringLiteral("补全游戏文件"), QStringLiteral("补全游戏文件.")};
        for (const QString& text : cycle)
            QTRY_COMPARE_WITH_TIMEOUT(m_overlay->activityText(), text, 2000);
        // A new stage appears with its one dot straight away, without waiting for the next tick.
        m_overlay->setStage(QStringLiteral("正在启动 Java"));
        QCOMPARE(m_overlay->activityText(), QStringLiteral("正在启动 Java."));
    }

    // The bar stands where the text's percentage says, at once: both come
    // from the same figures.
    void fileProgress_data()
    {
        // The figures are given by position: files in total, already on disk, downloaded, failed,
        // then bytes done and bytes in total. Files still waiting are what remains: {10, 0, 6, 2,
        // …} leaves 10 - 0 - 6 - 2 = 2.
        QTest::addColumn<TransferFigures>("figures");
        QTest::addColumn<QString>("text");
        // The bar's place in thousandths. The text cuts the same value down to whole percent: 138
        // / 541 = 0.25508 puts the bar at 255 and the text at 25%, not 26%.
        QTest::addColumn<int>("target");
        const qint64 MB = 1024 * 1024;
        // Figures without any file get a sentence of their own with no percentage, and the bar
        // stays at 0.
        QTest::newRow("nothing to repair") << TransferFigures{} << QStringLiteral("文件齐全，无需补全") << 0;
        QTest::newRow("half, 1 MB") << TransferFigures{10, 0, 5, 0, MB, 2 * MB}
                                    << QStringLiteral("补全文件 5 待下载 · 5 已下载") + kSep + "1.0 MB / 2.0 MB" + kSep + "50%"
                                    << 500;
        // 1023 is the last value written in bytes. The total of 3069 / 1024 = 2.997 rounds to 3.0
        // KB, and 1023 / 3069 is exactly a third, hence 33% and 333.
        QTest::newRow("1023 B") << TransferFigures{3, 0, 1, 0, 1023, 3069}
                                << QStringLiteral("补全文件 2 待下载 · 1 已下载") + kSep + "1023 B / 3.0 KB" + kSep + "33%"
                                << 333;
        QTest::newRow("1024 B") << TransferFigures{3, 0, 0, 0, 1024, 10240}
                                << QStringLiteral("补全文件 3 待下载") + kSep + "1.0 KB / 10.0 KB" + kSep + "10%" << 100;
        // Large values lose their decimal: 900 MB here, against 10.0 KB in the row above.
        QTest::newRow("900 MB") << TransferFigures{10, 0, 9, 0, 900 * MB, 1000 * MB}
                                << QStringLiteral("补全文件 1 待下载 · 9 已下载") + kSep + "900 MB / 1000 MB" + kSep + "90%"
                                << 900;
        // One byte short of 1 GB. The unit is chosen before rounding, so 1023.999 is written as
        // 1024 MB and does not move up to 1.0 GB.
        QTest::newRow("just under 1 GB")
            << TransferFigures{1, 0, 1, 0, 1073741823, 1073741823}
            << QStringLiteral("补全文件 1 已下载") + kSep + "1024 MB / 1024 MB" + kSep + "100%" << 1000;
        // With a byte total of 0 there is nothing to divide by. Since the twelve files are
        // present, the result is 100%, unlike the row without files.
        QTest::newRow("all on disk") << TransferFigures{12, 12, 0, 0, 0, 0}
                                     << QStringLiteral("补全文件 12 已存在") + kSep + "0 B / 0 B" + kSep + "100%" << 1000;
        // A file that could not be fetched is counted as failed, never as done.
        QTest::newRow("all failed") << TransferFigures{25, 0, 0, 25, 0, 2500}
                                    << QStringLiteral("补全文件 25 个失败") + kSep + "0 B / 2.4 KB" + kSep + "0%" << 0;
        // The percentage follows bytes, not files: 4096 / 10240 is 40%, although eight of the ten
        // files are settled.
        QTest::newRow("some failed")
            << TransferFigures{10, 0, 6, 2, 4096, 10240}
            << QStringLiteral("补全文件 2 待下载 · 6 已下载 · 2 个失败") + kSep + "4.0 KB / 10.0 KB" + kSep + "40%" << 400;
        // Files found on disk add no bytes: 138 KB of 541 KB is a quarter.
        QTest::newRow("found on disk") << TransferFigures{25, 24, 0, 0, 138 * 1024, 541 * 1024}
                                       << QStringLiteral("补全文件 24 已存在 · 1 待下载") + kSep + "138 KB / 541 KB" + kSep
                                              + "25%"
                                       << 255;
    }

    void fileProgress()
    {
        QFETCH(TransferFigures, figures);
        QFETCH(QString, text);
        QFETCH(int, target);
        m_overlay->begin(QStringLiteral("1.20.1"), QStringLiteral("原版"), 4096, 4);
        m_overlay->setFiles(figures);
        QVERIFY(!m_overlay->fileBox()->isHidden());
        QCOMPARE(m_overlay->fileText(), text);
        QCOMPARE(m_overlay->bar()->maximum(), 1000);
        QCOMPARE(m_overlay->bar()->targetFraction(), target / 1000.0);
        QCOMPARE(m_overlay->bar()->shownFraction(), target / 1000.0);
    }

    void javaNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("major");
        QTest::addColumn<QString>("text");
        // The runtime is named after the folder that holds bin. This row's hyphenated name is
        // reworded with spaces and capitals, while the one in the next row stays as it is.
        QTest::newRow("temurin folder") << "/opt/java/Temurin-21-jre/bin/java" << 21
                                        << QStringLiteral("Java 21") + kSep + "Temurin 21 JRE";
        QTest::newRow("bin in any case") << "/usr/lib/jvm/java-17-openjdk/BIN/java" << 17
                                         << QStringLiteral("Java 17") + kSep + "java-17-openjdk";
        // A major version of 0 or below means unknown, so the "Java N" part and its separator are
        // left out.
        QTest::newRow("no major") << "/home/p/jre8/bin/java" << 0 << QStringLiteral("jre8");
        QTest::newRow("not under bin") << "/srv/runtime/java" << -1 << QStringLiteral("runtime");
        // There is no folder to name here, so the file's own name is used.
        QTest::newRow("at the root") << "/java" << 0 << QStringLiteral("java");
    }

    void javaNames()
    {
        QFETCH(QString, path);
        QFETCH(int, major);
        QFETCH(QString, text);
        m_overlay->begin(QStringLiteral("1.20.1"), QStringLiteral("原版"), 4096, 4);
        m_overlay->setJava(path, major);
        QCOMPARE(m_overlay->runtimeText(), text);
    }

    void failureIgnoresLaterReports()
    {
        QSignalSpy back(m_overlay, &LaunchOverlay::backRequested);
        QSignalSpy cancel(m_overlay, &LaunchOverlay::cancelRequested);
        QSignalSpy faded(m_overlay, &LaunchOverlay::fadeFinished);
        m_overlay->begin(QStringLiteral("1.20.1-fabric-0.15"), QStringLiteral("Fabric"), 4096, 4);
        m_overlay->fail(QStringLiteral("找不到 Java 运行时"));
        QCOMPARE(m_overlay->titleText(), QStringLiteral("启动失败"));
        QCOMPARE(m_overlay->activityText(), QStringLiteral("已停止"));
        QCOMPARE(m_overlay->errorText(), QStringLiteral("找不到 Java 运行时"));
        QVERIFY(m_overlay->cancelButton()->isHidden());
        QVERIFY(!m_overlay->backButton()->isHidden());

        // Reports can still come in after a failure. These three must change nothing: the stage
        // text stays stopped, the file box stays hidden and no fade begins.
        m_overlay->setStage(QStringLiteral("正在启动"));
        m_overlay->setFiles(TransferFigures{4, 0, 3, 0, 100, 200});
        m_overlay->fadeOut();
        QCOMPARE(m_overlay->activityText(), QStringLiteral("已停止"));
        QVERIFY(m_overlay->fileBox()->isHidden());
        QVERIFY(!m_overlay->isFadingOut());
        // The runtime line is the exception and is still updated after a failure.
        m_overlay->setJava(QStringLiteral("/j/jdk-21/bin/java"), 21);
        QCOMPARE(m_overlay->runtimeText(), QStringLiteral("Java 21") + kSep + "jdk-21");
        // Once the launch has failed there is nothing left to cancel, so Escape emits no cancel
        // request.
        QTest::keyClick(m_overlay, Qt::Key_Escape);
        QCOMPARE(cancel.count(), 0);
        // Leaves time for a dot tick or a fade that had wrongly been left running to show itself.
        QTest::qWait(500);
        QCOMPARE(m_overlay->activityText(), QStringLiteral("已停止")); // no dots after a failure
        QVERIFY(m_overlay->isVisible());
        QCOMPARE(faded.count(), 0);

        QTest::mouseClick(m_overlay->backButton(), Qt::LeftButton);
        QCOMPARE(back.count(), 1);

        // A new launch resets the failure.
        m_overlay->begin(QStringLiteral("1.20.1"), QStringLiteral("原版"), 4096, 4);
        QCOMPARE(m_overlay->titleText(), QStringLiteral("正在启动游戏"));
        QVERIFY(m_overlay->errorText().isEmpty() || m_overlay->isFailed() == false);
        QVERIFY(!m_overlay->isFailed());
    }

    void cancelByButtonAndEscape()
    {
        QSignalSpy cancel(m_overlay, &LaunchOverlay::cancelRequested);
        m_overlay->begin(QStringLiteral("1.20.1"), QStringLiteral("原版"), 4096, 4);
        QTest::keyClick(m_overlay, Qt::Key_A);
        QCOMPARE(cancel.count(), 0);
        QTest::keyClick(m_overlay, Qt::Key_Escape);
        QCOMPARE(cancel.count(), 1);
        QTest::mouseClick(m_overlay->cancelButton(), Qt::LeftButton);
        QCOMPARE(cancel.count(), 2);

        m_overlay->showCancelling();
        QCOMPARE(m_overlay->cancelButton()->text(), QStringLiteral("正在取消…"));
        QVERIFY(!m_overlay->cancelButton()->isEnabled());
        QCOMPARE(m_overlay->activityText(), QStringLiteral("正在结束进程"));
        // After showCancelling() the button is disabled and Escape is ignored too, so one
        // cancellation is not requested again and the count stays at 2.
        QTest::keyClick(m_overlay, Qt::Key_Escape);
        QCOMPARE(cancel.count(), 2);
        // The new text starts without a dot and gains its first one at the next tick, so the dots
        // go on while the process is being ended.
        QTRY_COMPARE_WITH_TIMEOUT(m_overlay->activityText(), QStringLiteral("正在结束进程."), 2000);
    }

    void fadeOutHidesAndReports()
    {
        QSignalSpy faded(m_overlay, &LaunchOverlay::fadeFinished);
        m_overlay->fadeOut(); // hidden: nothing
        QTest::qWait(300);
        QCOMPARE(faded.count(), 0);

        m_overlay->begin(QStringLiteral("1.20.1"), QStringLiteral("原版"), 4096, 4);
        // Lets the fade-in get under way, so that fadeOut() starts from a visible overlay.
        QTest::qWait(250);
        m_overlay->fadeOut();
        QVERIFY(m_overlay->isFadingOut());
        QTRY_COMPARE_WITH_TIMEOUT(faded.count(), 1, 3000);
        QVERIFY(m_overlay->isHidden());
        // The fade ends at 0.02 rather than at zero, and hiding the widget takes it off the
        // screen.
        QCOMPARE(static_cast<QGraphicsOpacityEffect*>(m_overlay->graphicsEffect())->opacity(), 0.02);
    }

    void paintsTheOpaqueBackground()
    {
        m_overlay->begin(QStringLiteral("1.20.1"), QStringLiteral("原版"), 4096, 4);
        // grab() renders through the opacity effect, so a picture taken during the fade-in would
        // have blended colours.
        QTest::qWait(300);
        const QImage shot = m_overlay->grab().toImage();
        QCOMPARE(shot.pixelColor(3, 3), windowBackgroundColor());
        QCOMPARE(shot.pixelColor(shot.width() - 3, shot.height() - 3), windowBackgroundColor());
    }
};

VR_UI_TEST_MAIN(LaunchOverlayTest)
#include "tst_launchoverlay.moc"
