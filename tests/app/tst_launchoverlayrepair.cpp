/*
 * Runs one real repair against a local host and compares four readings of its progress: the
 * overlay's text and bar, the download page, the download bubble and DownloadCenter's own figures.
 * The services must point at the host and the stalled library must be laid out before
 * repairVersion() starts. The stall holds the percentage still long enough for the readings to be
 * compared, after which the repair runs to its end.
 */
#include "app/HomePage.h"
#include "app/LaunchOverlay.h"
#include "game/VersionManager.h"
#include "net/DownloadCenter.h"
#include "pages/DownloadBubble.h"
#include "pages/DownloadPage.h"
#include "tests/app/HostedHomePage.h"
#include "tests/game/StalledLibrary.h"
#include "tests/ui/UiTestMain.h"
#include "ui/SmoothBar.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>

namespace {

QString labelText(QWidget* root, const char* name)
{
    auto* label = root->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QString();
}

int percentOf(const QString& text)
{
    // Takes the number before a closing percent sign. Text without one, or a label that was not
    // found, gives -1, which can never equal the positive percentage agree() asks for.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+)%$")).match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

// The repair before a launch, with the library it fetches stalled midway:
// the launch overlay's bar stands at its text's percentage, and the download
// page and bubble show the same one.
class LaunchOverlayRepairTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    FreshGameDir m_game;

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        m_env.fenceServices();
    }

    void init() { QVERIFY(m_game.reset()); }

    void overlayPageAndBubbleAgree()
    {
        GameHost host;
        m_env.pointServices(host.serviceEntries());
        QVERIFY(layOutWithStalledLibrary(host, m_game) > 0);

        HostedPage h;
        auto* downloads = new DownloadPage(h.window.get());
        downloads->setGeometry(0, 0, 900, 400);
        auto* bubble = new DownloadBubble(h.window.get());
        LaunchOverlay* overlay = h.page->overlay();
        overlay->begin(host.id(), QStringLiteral("原版"), 2048, 8);
        QSignalSpy repaired(VersionManager::instance(), &VersionManager::repairFinished);
        VersionManager::instance()->repairVersion(host.id());

        const auto agree = [&] {
            // Reopens the bubble on a later poll if it has closed in the meantime, since its
            // heading is one of the readings.
            if (!bubble->isVisible())
                bubble->showAt(h.window->mapToGlobal(QPoint(500, 40)));
            const int shown = percentOf(overlay->fileText());
            // Integer division cuts to whole percent as the text does: a fraction of 0.255 becomes
            // 255, then 25.
            const int bar = qRound(overlay->bar()->shownFraction() * 1000) / 10;
            return shown > 0 && shown < 100 && bar == shown && percentOf(labelText(downloads, "downloadBytes")) == shown
                   && percentOf(labelText(bubble, "bubbleHeading")) == shown
                   && DownloadCenter::instance()->figures().percent() == shown;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(agree(),
                                  qPrintable(overlay->fileText() + " | " + labelText(downloads, "downloadBytes") + " | "
                                             + labelText(bubble, "bubbleHeading")),
                                  15000);
        QVERIFY2(overlay->fileText().startsWith(QStringLiteral("补全文件 1 待下载")), qPrintable(overlay->fileText()));

        // The spy was created before repairVersion(), so a finish that comes while the readings
        // are still being compared is counted as well.
        QTRY_COMPARE_WITH_TIMEOUT(repaired.count(), 1, 60000);
        QVERIFY(repaired.first().at(0).toBool());
        // The last figures may reach the overlay slightly after the finish signal, so 100% is
        // polled.
        QTRY_VERIFY_WITH_TIMEOUT(percentOf(overlay->fileText()) == 100, 5000);
        QVERIFY2(overlay->fileText().startsWith(QStringLiteral("补全文件 1 已下载")), qPrintable(overlay->fileText()));
        QCOMPARE(overlay->bar()->shownFraction(), 1.0);
        bubble->dismiss();
    }
};

VR_UI_TEST_MAIN(LaunchOverlayRepairTest)
#include "tst_launchoverlayrepair.moc"
