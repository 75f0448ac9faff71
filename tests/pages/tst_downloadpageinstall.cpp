#include "foundation/RiviviziConfig.h"
#include "foundation/TaskCenter.h"
#include "game/VersionCompleteness.h"
#include "game/VersionManager.h"
#include "tests/game/FreshGameDir.h"
#include "tests/game/GameHost.h"
#include "tests/pages/DownloadPageFixtures.h"
#include "tests/support/TestMain.h"
#include "ui/Card.h"

#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>

#include <memory>

using namespace pagetest;

// A version install paused and resumed from the download page, against a
// loopback file host whose client jar arrives slowly.
class DownloadPageInstallTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    FreshGameDir m_game;
    std::unique_ptr<DownloadPage> m_page;

    DownloadPage* page() { return shownPage(m_page); }

    // State and summary of the task card with this title, as the card shows them.
    QString cardText(const QString& title, const char* part)
    {
        for (const DownloadPage::TaskCard& card : page()->taskCards()) {
            if (card.name->text() == title && !card.root->isHidden())
                return QString::fromLatin1(part) == QLatin1String("state") ? card.state->text() : card.summary->text();
        }
        return QStringLiteral("<no card %1>").arg(title);
    }

private slots:
    void init()
    {
        QVERIFY(m_game.reset());
        QVERIFY(freshCentre());
        emptyTasks();
    }

    void cleanup()
    {
        QVERIFY(centretest::settle());
        emptyTasks();
        m_page.reset();
    }

    void pauseThenResumeFinishesTheInstall()
    {
        const QString id = QStringLiteral("1.20.4-fixture");
        GameHost host(20, QStringLiteral("127.0.0.8"), id);
        const GameHost::File jar = host.files.value(host.jarDisk());
        host.server.route(jar.urlPath, FixtureRoute::bytes(jar.bytes).throttle(32 * 1024));
        m_env.pointServices(host.serviceEntries());
        GameHost::writeFile(m_game.path(QStringLiteral("versions/version_manifest_v2.json")),
                            QJsonDocument(host.manifest).toJson());
        DownloadPage* p = page();
        QSignalSpy finished(VersionManager::instance(), &VersionManager::installFinished);
        VersionManager::instance()->installVanilla(id);
        const QString task = QStringLiteral("下载 %1").arg(id);

        // Paused while the jar is still arriving, with the other files done.
        QTRY_VERIFY_WITH_TIMEOUT(dc()->isBusy() && dc()->finishedCount() >= 3, 30000);
        QCOMPARE(button(p, "pauseDownload")->text(), QStringLiteral("暂停下载"));
        click(p, "pauseDownload");
        QTRY_COMPARE(text(p, "downloadHeadline"), QStringLiteral("已暂停"));
        QCOMPARE(button(p, "pauseDownload")->text(), QStringLiteral("恢复下载"));
        QTRY_COMPARE(cardText(task, "state"), QStringLiteral("已暂停"));
        QTRY_VERIFY(cardText(task, "summary").endsWith(QStringLiteral("已暂停")));
        // The install waits: it neither fails nor leaves a version that looks installed.
        QTest::qWait(1500);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(text(p, "downloadHeadline"), QStringLiteral("已暂停"));
        QCOMPARE(cardText(task, "state"), QStringLiteral("已暂停"));
        QVERIFY(!versioncompleteness::check(id).complete());

        host.serveAll();   // the jar at full speed
        click(p, "pauseDownload");
        QTRY_VERIFY(text(p, "downloadHeadline") != QLatin1String("已暂停"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
        // The assets came too, and the install wrote its marker.
        for (const QString& asset : host.assetDisks())
            QVERIFY2(QFileInfo::exists(m_game.path(asset)), qPrintable(asset));
        QVERIFY(QFileInfo::exists(m_game.path(QStringLiteral("versions/%1/tessel_installed.json").arg(id))));
        QVERIFY(versioncompleteness::check(id).complete());
        QTRY_COMPARE(cardText(task, "state"), QStringLiteral("已完成"));
        QTRY_COMPARE_WITH_TIMEOUT(text(p, "downloadHeadline"), QStringLiteral("已完成"), 10000);
    }
};

VR_TEST_MAIN(DownloadPageInstallTest)
#include "tst_downloadpageinstall.moc"
