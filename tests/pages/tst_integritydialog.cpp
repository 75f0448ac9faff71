// The integrity dialog on a real game folder served by a loopback game
// host: finding damaged files, repairing them, checking again, and closing
// while work is still running.
#include "foundation/Zip.h"
#include "net/DownloadCenter.h"
#include "net/DownloadQueue.h"
#include "pages/DownloadPage.h"
#include "pages/IntegrityDialog.h"
#include "tests/game/FreshGameDir.h"
#include "tests/game/GameHost.h"
#include "tests/pages/PageShots.h"
#include "tests/ui/UiTestMain.h"
#include "ui/SmoothBar.h"
#include "ui/Spinner.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

namespace {

// Takes the row texts from top to bottom, so a whole report can be compared at once.
QStringList lines(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->text());
    return out;
}

// A file that cannot be opened reads as empty, so it cannot pass for a game file when bytes or
// hashes are compared.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Waits for the dialog to come to rest. Work moves between a scan, a job search and a download
// queue, so one empty pointer proves little: all three must be gone, rows listed and the scan
// button usable again. Gives false after two minutes, so the result has to be checked. An old
// report can meet these conditions as well, so wait for new work to begin first where that
// matters.
bool reportShown(IntegrityDialog& dialog)
{
    return QTest::qWaitFor([&] { return !dialog.scanWatcher && !dialog.queue && !dialog.jobsWatcher
                                        && dialog.issueList->count() > 0 && dialog.scanButton->isEnabled(); },
                           120000);
}

} // namespace

// Each test lays a game out in the folder from a local host, damages it if needed, points the
// services at that host and only then creates the dialog, which fills its version list while being
// constructed. The tests read the dialog's watchers and queue directly to know which stage it is
// in.
class IntegrityDialogTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    // Shared by the tests and emptied by init(), so damage done in one does not turn up in the
    // next report.
    FreshGameDir m_folder;

private slots:
    // Runs before each data row too, which the two rows of the unfinished repair rely on.
    void init() { QVERIFY(m_folder.reset()); }

    // A preselected version that is not installed must fall back to the entry for all versions.
    // The list has two entries, that one and the single installed version, and the first is
    // current.
    void cleanFolderAndUnknownLastVersion()
    {
        GameHost host(3);
        host.layOut(m_folder.dir());
        m_env.pointServices(host.serviceEntries());
        IntegrityDialog dialog(nullptr, QStringLiteral("no-longer-installed"));
        QCOMPARE(dialog.versionCombo->count(), 2);
        QCOMPARE(dialog.versionCombo->itemText(0), QStringLiteral("全部已安装版本（1）"));
        QCOMPARE(dialog.versionCombo->currentIndex(), 0);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("资源完整性检测"));
        dialog.show();
        QVERIFY(reportShown(dialog));
        QCOMPARE(lines(dialog.issueList), QStringList{"✓ 没问题，查过的文件都好好的"});
        QCOMPARE(dialog.statusLabel->text(),
                 QStringLiteral("已核对 1 个游戏版本 · 0 个本地资源包，发现 0 项问题，资源完整"));
        // With no problem found there is nothing to repair, so the button stays off.
        QVERIFY(!dialog.repairButton->isEnabled());
        QVERIFY(dialog.spinner->isHidden());
        QVERIFY(dialog.progressBar->isHidden());
        QTest::qWait(400);   // the status tint settles
        QVERIFY(saveShot(&dialog, QStringLiteral("integrity-clean")));
    }

    // A missing library and a jar with a bad SHA-1 are listed in red and
    // fetched again, one request per file; a broken mod stays amber; the
    // check afterwards is clean apart from the mod.
    void repairsFromTheHostAndChecksAgain()
    {
        GameHost host(3);
        host.layOut(m_folder.dir());
        m_env.pointServices(host.serviceEntries());
        const QString library = host.libraryDisks().at(0);
        // The two kinds of damage lead to two different messages: a removed library is reported as
        // missing, a flipped jar as failing its SHA-1.
        FreshGameDir::damage(m_folder.path(library), QStringLiteral("remove"));
        FreshGameDir::damage(m_folder.path(host.jarDisk()), QStringLiteral("flip"));
        // The mod is counted as a problem but cannot be fetched again, which is why the status
        // speaks of three problems and only two that can be repaired.
        GameHost::writeFile(m_folder.path(QStringLiteral("mods/broken.jar")), "not a zip at all");

        IntegrityDialog dialog(nullptr, host.id());
        QCOMPARE(dialog.versionCombo->currentData().toString(), host.id());
        // Elsewhere show() alone leads to a report. Calling the scan directly lets the next lines
        // see the running state before any event is handled.
        dialog.startScan();   // at once, for the picture of a running check
        QVERIFY(!dialog.scanButton->isEnabled());
        QVERIFY(!dialog.spinner->isHidden());
        // Only the first nine characters, up to and including the ellipsis, are compared; what
        // follows them is left open.
        QCOMPARE(dialog.statusLabel->text().left(9), QStringLiteral("正在逐个核对文件…"));
        QVERIFY(saveShot(&dialog, QStringLiteral("integrity-scanning")));
        dialog.show();
        QVERIFY(reportShown(dialog));

        const QStringList report = lines(dialog.issueList);
        QCOMPARE(report.size(), 3);
        // The two game file rows may come in either order, so they are searched for; the mod is
        // expected last.
        QVERIFY2(report.contains(QStringLiteral("[游戏文件 · %1] 客户端 — 校验失败，SHA1 不匹配").arg(host.id())),
                 qPrintable(report.join('\n')));
        QVERIFY2(report.contains(QStringLiteral("[游戏文件 · %1] com.example:alpha:1.0 — 文件缺失").arg(host.id())),
                 qPrintable(report.join('\n')));
        QVERIFY2(report.last().startsWith(QStringLiteral("[模组] broken.jar — ")), qPrintable(report.last()));
        // Row 2 is the mod, which makes row 0 a game file in either order of the first two.
        QCOMPARE(dialog.issueList->item(2)->foreground().color(), themePick("#E0A93B", "#9A6400"));
        QCOMPARE(dialog.issueList->item(0)->foreground().color(), themePick("#F2685C", "#C5372C"));
        QCOMPARE(dialog.statusLabel->text(),
                 QStringLiteral("已核对 1 个游戏版本 · 1 个本地资源包，发现 3 项问题（其中 2 项可自动补全）"));
        QCOMPARE(dialog.repairVersions, QStringList{host.id()});
        QVERIFY(dialog.repairButton->isEnabled());
        QTest::qWait(400);
        QVERIFY(saveShot(&dialog, QStringLiteral("integrity-report")));

        QTest::mouseClick(dialog.repairButton, Qt::LeftButton);
        // The old report still has its rows at this point. Seeing the queue first makes sure the
        // next wait is for the end of this repair and cannot be met by the state before it.
        QVERIFY(QTest::qWaitFor([&] { return dialog.queue != nullptr; }, 60000));
        QCOMPARE(dialog.queue->title, QStringLiteral("补全游戏文件（%1）").arg(host.id()));
        QVERIFY(!dialog.scanButton->isEnabled());
        // Nobody clicks between the repair and this report: the dialog checks again by itself once
        // the queue is done, and the list shrinks from three rows to one.
        QVERIFY(reportShown(dialog));
        QCOMPARE(lines(dialog.issueList).size(), 1);
        QVERIFY(lines(dialog.issueList).first().startsWith(QStringLiteral("[模组] broken.jar — ")));
        QVERIFY(!dialog.repairButton->isEnabled());
        // Compares with the hash the host knows for the file, so the repair is judged by what is
        // on disk and not by the dialog's own report.
        QCOMPARE(GameHost::sha1Of(readBytes(m_folder.path(library))), host.files[library].sha1);
        QCOMPARE(GameHost::sha1Of(readBytes(m_folder.path(host.jarDisk()))),
                 host.files[host.jarDisk()].sha1);
        // Exactly one request: the repair neither asks twice for a file nor fetches again during
        // the check that follows.
        QCOMPARE(host.requestsTo(host.files[library].urlPath), 1);
        QCOMPARE(host.requestsTo(host.files[host.jarDisk()].urlPath), 1);

        // Once the mod is gone the check is clean.
        QFile::remove(m_folder.path(QStringLiteral("mods/broken.jar")));
        QTest::mouseClick(dialog.scanButton, Qt::LeftButton);
        QVERIFY(reportShown(dialog));
        QCOMPARE(lines(dialog.issueList), QStringList{"✓ 没问题，查过的文件都好好的"});
    }

    // The report is out of date by the time the repair starts. The repair has to look at the disk
    // again instead of trusting the listed rows.
    void repairWithNothingLeftToFetch()
    {
        GameHost host(3);
        host.layOut(m_folder.dir());
        m_env.pointServices(host.serviceEntries());
        const QString library = m_folder.path(host.libraryDisks().at(1));
        // Kept before the file is removed, so it can be put back unchanged behind the dialog's
        // back.
        const QByteArray good = readBytes(library);
        QFile::remove(library);
        IntegrityDialog dialog(nullptr, QString());
        dialog.show();
        QVERIFY(reportShown(dialog));
        QVERIFY(dialog.repairButton->isEnabled());
        GameHost::writeFile(library, good);   // mended elsewhere meanwhile
        dialog.startRepair();
        // No download is expected, so the end of the job search is the end of the repair; waiting
        // for a queue would time out.
        QVERIFY(QTest::qWaitFor([&] { return !dialog.jobsWatcher; }, 60000));
        QCOMPARE(dialog.statusLabel->text(), QStringLiteral("没有需要补全的文件，资源完整"));
        QVERIFY(dialog.scanButton->isEnabled());
        QVERIFY(!dialog.repairButton->isEnabled());
        QVERIFY(!dialog.queue);
    }

    // Escape accepts the dialog during a long check; the check's late
    // progress and result reach nothing.
    // A damaged file is replaced only once its replacement has arrived: a
    // repair closed while the new copy is on its way, or one whose fetch
    // fails, leaves the damaged file in place (never a gap), and the
    // download page tells a closed repair as cancelled, not finished.
    void unfinishedRepairKeepsTheDamagedFile_data()
    {
        QTest::addColumn<bool>("closeMidway");
        QTest::addColumn<QString>("headline");
        QTest::newRow("dialog closed while fetching") << true << QStringLiteral("已取消");
        QTest::newRow("replacement not found") << false << QStringLiteral("1 个文件下载失败");
    }
    void unfinishedRepairKeepsTheDamagedFile()
    {
        QFETCH(bool, closeMidway);
        QFETCH(QString, headline);
        GameHost host(3);
        host.layOut(m_folder.dir());
        m_env.pointServices(host.serviceEntries());
        const QString jar = m_folder.path(host.jarDisk());
        FreshGameDir::damage(jar, QStringLiteral("flip"));
        // Read after the damage, since these are the bytes that must still be there at the end.
        const QByteArray damaged = readBytes(jar);
        const GameHost::File& file = host.files[host.jarDisk()];
        // The stalled reply keeps the download open until Escape is pressed; the 404 lets it run
        // to its end and fail.
        if (closeMidway)
            host.server.route(file.urlPath, FixtureRoute::bytes(file.bytes).stall(0, -1));
        else
            host.server.route(file.urlPath, FixtureRoute::status(404, "gone"));
        DownloadPage page;
        page.resize(900, 600);
        page.show();

        // Created on the heap so that it can be closed in the middle of the test, watched while
        // its work winds down and deleted at a chosen moment.
        auto* dialog = new IntegrityDialog(nullptr, host.id());
        dialog->show();
        QVERIFY(reportShown(*dialog));
        QVERIFY(dialog->repairButton->isEnabled());
        QTest::mouseClick(dialog->repairButton, Qt::LeftButton);
        if (closeMidway) {
            // Once the host has seen the request the fetch is truly under way; an earlier Escape
            // would test closing before the download instead.
            QTRY_VERIFY_WITH_TIMEOUT(host.requestsTo(file.urlPath) >= 1, 30000);
            QTest::keyClick(dialog, Qt::Key_Escape);
            QVERIFY(dialog->isHidden());
        } else {
            // A failed fetch still leads to a new check, and that check must list the jar again
            // because it was not replaced.
            QVERIFY(QTest::qWaitFor([&] { return dialog->queue != nullptr; }, 60000));
            QVERIFY(reportShown(*dialog));
            QVERIFY2(lines(dialog->issueList).join('\n').contains(QStringLiteral("客户端 — 校验失败")),
                     qPrintable(lines(dialog->issueList).join('\n')));
        }
        // Both waits come before looking at the disk: until the download centre is idle and the
        // dialog has let go of its queue, the file could still be touched.
        QTRY_VERIFY_WITH_TIMEOUT(!DownloadCenter::instance()->isBusy(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->queue, 60000);
        QCOMPARE(readBytes(jar), damaged);
        // The partial download must be gone as well, whether it was cancelled or refused.
        QVERIFY(!QFileInfo::exists(jar + QStringLiteral(".tdl-part")));
        // Called by hand so that the headline below shows the ended queue.
        page.refreshStats();
        const QString shown = page.findChild<QLabel*>(QStringLiteral("downloadHeadline"))->text();
        QCOMPARE(shown, headline);
        delete dialog;
        QTest::qWait(50);
        // The download centre is a singleton. Without this the next row would start with the queue
        // of this one, and its headline could count both.
        DownloadCenter::instance()->clear();
    }

    // The order matters: close while a check is running, let the worker finish, deliver its
    // events, and only then look for traces. Checking right after closing would prove nothing
    // about late results.
    void closingDropsLateResults()
    {
        GameHost host(400);
        host.layOut(m_folder.dir());
        m_env.pointServices(host.serviceEntries());
        auto* dialog = new IntegrityDialog(nullptr, QString());
        dialog->show();
        // Escape must hit a running check, so wait until there is one.
        QVERIFY(QTest::qWaitFor([&] { return dialog->scanWatcher != nullptr; }, 20000));
        QTest::keyClick(dialog, Qt::Key_Escape);
        // A plain QDialog answers Escape with Rejected; this dialog must give Accepted.
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        // The dialog drops its watcher at once, although the worker may still be busy in the
        // thread pool.
        QVERIFY(!dialog->scanWatcher);
        QVERIFY(dialog->isHidden());
        const QString statusBefore = dialog->statusLabel->text();
        // First the pool finishes, then the wait below handles the events it queued; after both, a
        // result that was going to arrive has done so.
        QThreadPool::globalInstance()->waitForDone(120000);
        QTest::qWait(100);
        QCOMPARE(dialog->issueList->count(), 0);
        QCOMPARE(dialog->statusLabel->text(), statusBefore);
        delete dialog;
        QTest::qWait(50);   // queued progress for the deleted dialog is dropped
    }
};

VR_UI_TEST_MAIN(IntegrityDialogTest)
#include "tst_integritydialog.moc"
