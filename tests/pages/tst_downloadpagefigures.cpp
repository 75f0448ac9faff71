#include "foundation/TaskCenter.h"
#include "game/VersionManager.h"
#include "net/DownloadCenter.h"
#include "pages/DownloadBubble.h"
#include "pages/DownloadPage.h"
#include "pages/VersionsPage.h"
#include "tests/game/StalledLibrary.h"
#include "tests/support/ToastProbe.h"
#include "tests/ui/UiTestMain.h"
#include "ui/SmoothBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>

namespace {

QString labelText(QWidget* root, const char* name)
{
    auto* label = root->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QString();
}

// "24 已存在" and "40%" out of a display's text, empty when missing.
QString onDiskPart(const QString& text)
{
    return QRegularExpression(QStringLiteral("\\d+ 已存在")).match(text).captured(0);
}

QString percentPart(const QString& text)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+)%$")).match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString installToast(QWidget* window)
{
    for (const ShownToast& t : shownToasts(window)) {
        if (t.text.startsWith(QStringLiteral("多线程下载中")))
            return t.text;
    }
    return QString();
}

} // namespace

// A re-install of a version with one library missing, as a player watches
// it: the download page, the bubble and the install toast show the same
// files found on disk and the same percentage, counted from the bytes of
// the one file that is fetched.
class DownloadPageFiguresTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    FreshGameDir m_game;

private slots:
    void init() { QVERIFY(m_game.reset()); }

    void everySurfaceShowsTheSameFigures()
    {
        GameHost host;
        m_env.pointServices(host.serviceEntries());
        const qint64 librarySize = layOutWithStalledLibrary(host, m_game);
        QVERIFY(librarySize > 0);

        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* versions = new VersionsPage(&window);
        auto* downloads = new DownloadPage(&window);
        layout->addWidget(versions);
        layout->addWidget(downloads);
        window.resize(1500, 820);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* bubble = new DownloadBubble(&window);
        bubble->showAt(window.mapToGlobal(QPoint(750, 40)));

        QSignalSpy finished(VersionManager::instance(), &VersionManager::installFinished);
        VersionManager::instance()->installVanilla(host.id());

        // While the library stalls, every display settles on the same figures.
        const auto agree = [&] {
            // The player opens the bubble again whenever it has closed.
            if (!bubble->isVisible())
                bubble->showAt(window.mapToGlobal(QPoint(750, 40)));
            const TransferFigures figures = DownloadCenter::instance()->figures();
            const QString subtitle = labelText(downloads, "downloadSubtitle");
            const QString bytes = labelText(downloads, "downloadBytes");
            const QString heading = labelText(bubble, "bubbleHeading");
            const QString toast = installToast(&window);
            const QString onDisk = QStringLiteral("%1 已存在").arg(figures.onDisk);
            const QString percent = QString::number(figures.percent());
            return figures.onDisk > 0 && figures.bytesDone > 0 && figures.percent() > 0 && figures.percent() < 100
                   && onDiskPart(subtitle) == onDisk && onDiskPart(heading) == onDisk && onDiskPart(toast) == onDisk
                   && percentPart(bytes) == percent && percentPart(heading) == percent
                   && percentPart(toast) == percent
                   && qRound(downloads->findChild<SmoothBar*>("downloadBar")->targetFraction() * 1000) / 10 == figures.percent();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(agree(),
                                  qPrintable(labelText(downloads, "downloadSubtitle") + " | "
                                             + labelText(downloads, "downloadBytes") + " | "
                                             + labelText(bubble, "bubbleHeading") + " | " + installToast(&window)),
                                  15000);
        const TransferFigures midway = DownloadCenter::instance()->figures();
        // Only the missing library's bytes count: up to a third of it is up
        // to a third.
        QCOMPARE(midway.bytesNeeded, librarySize);
        QCOMPARE(midway.toFetch(), 1);
        QVERIFY2(midway.percent() <= 34, qPrintable(QString::number(midway.percent())));
        QVERIFY2(labelText(downloads, "downloadSubtitle").endsWith(QStringLiteral(" 已存在 · 1 待下载")),
                 qPrintable(labelText(downloads, "downloadSubtitle")));

        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        QVERIFY(finished.first().at(0).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(labelText(downloads, "downloadBytes").endsWith(QStringLiteral(" · 100%")), 5000);
        QVERIFY2(labelText(downloads, "downloadSubtitle").endsWith(QStringLiteral(" 已存在 · 1 已下载")),
                 qPrintable(labelText(downloads, "downloadSubtitle")));
        bubble->dismiss();
    }
};

VR_UI_TEST_MAIN(DownloadPageFiguresTest)
#include "tst_downloadpagefigures.moc"
