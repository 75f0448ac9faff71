/*
 * Exercises the install bookkeeping of the VersionManager singleton, then its paths and JSON
 * files. beginInstall() and endInstall() move a busy count that starts and stops a watchdog, while
 * failures and time-outs arrive as installFinished signals collected in m_finished. Workers report
 * from pool threads, so the tests must let this thread's event loop run before they look at
 * reports or at a stopped timer. Since the manager outlives each test, cleanup() brings the count
 * and the interval back.
 */
#include "foundation/TaskCenter.h"
#include "game/VersionManager.h"
#include "tests/game/GameFolder.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QSignalSpy>
#include <QtConcurrent>

namespace {

// One installFinished report, with the fields in the order of the signal's arguments.
struct Finished {
    bool ok;
    QString versionId;
    QString message;
    int token;
};

// 25 minutes. It must match the manager's own default, because busyCountDrivesTheWatchdog() run by
// itself compares the two before any cleanup() has set the interval.
constexpr int kDefaultWatchdogMs = 1500000;

} // namespace

class VersionManagerTest : public QObject {
    Q_OBJECT

    QList<Finished> m_finished;

private slots:
    // Connects once for the whole run; doing so in init() would record each report several times
    // in later tests.
    void initTestCase()
    {
        // Connected with this object as context: reports from workers arrive
        // queued on this thread, in order.
        connect(VersionManager::instance(), &VersionManager::installFinished, this,
                [this](bool ok, const QString& id, const QString& message, int token) {
                    m_finished.append(Finished{ok, id, message, token});
                });
    }

    void init() { m_finished.clear(); }

    // Ends installs a failed test may have left open, then delivers the queued stops and reports,
    // so that they land before the next init() clears the list.
    void cleanup()
    {
        VersionManager* vm = VersionManager::instance();
        while (vm->busyCount() > 0)
            vm->endInstall();
        QCoreApplication::processEvents();
        vm->setWatchdogInterval(kDefaultWatchdogMs);
    }

    // The values are pinned, so a hash with a seed per process would not do. They fit multiplying
    // by 31 and adding the next UTF-16 unit: "1.20.1" goes 49, 1565, 48565, 1505563, 46672499,
    // 1446847518.
    void requestTokenIsStable_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("token");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("one letter") << "a" << 97;
        QTest::newRow("release") << "1.20.1" << 1446847518;
        QTest::newRow("snapshot") << "24w14a" << 1483074569;
        // Both overflow into the top bit, which is cleared.
        QTest::newRow("fabric") << "fabric-loader-0.15.11-1.20.1" << 1164402673;
        QTest::newRow("forge") << "1.12.2-forge-14.23.5.2860" << 1225468140;
        // UTF-16 units, a surrogate pair among them.
        QTest::newRow("chinese and emoji") << QString::fromUtf8("我的整合包 1.20.1 😀") << 1091442691;
    }
    void requestTokenIsStable()
    {
        QFETCH(QString, id);
        QFETCH(int, token);
        QCOMPARE(VersionManager::requestToken(id), token);
        // A pool thread must get the same number, since workers set their token from the id there.
        QCOMPARE(QtConcurrent::run([id] { return VersionManager::requestToken(id); }).result(), token);
    }

    void tokensBelongToTheirThread()
    {
        VersionManager* vm = VersionManager::instance();
        QCOMPARE(VersionManager::currentToken(), 0);
        const QStringList ids{QStringLiteral("1.20.1"), QStringLiteral("fabric-loader-0.15.11-1.20.1")};
        QList<int> tasks;
        for (const QString& id : ids) {
            tasks << TaskCenter::instance().begin(QStringLiteral("安装 ") + id, {QStringLiteral("下载")}, true);
            vm->beginInstall();
        }
        QCOMPARE(vm->busyCount(), 2);

        QList<QFuture<int>> workers;
        for (int i = 0; i < ids.size(); ++i) {
            const QString id = ids.at(i);
            const int task = tasks.at(i);
            workers << QtConcurrent::run([vm, id, task] {
                // failInstall() takes no token, so the worker sets its own first; the report then
                // carries the token of the thread that failed.
                VersionManager::setCurrentToken(VersionManager::requestToken(id));
                vm->failInstall(id, task, QStringLiteral("下载失败：") + id);
                return VersionManager::currentToken();
            });
        }
        // Waits by running the event loop, which the queued reports need; blocking on the futures
        // would not deliver them.
        QTRY_COMPARE(m_finished.size(), 2);
        for (QFuture<int>& w : workers)
            w.waitForFinished();
        // The workers may finish in either order, so each report is checked against its own id
        // instead of a position.
        for (const Finished& f : m_finished) {
            QVERIFY(!f.ok);
            QCOMPARE(f.message, QStringLiteral("下载失败：") + f.versionId);
            QCOMPARE(f.token, VersionManager::requestToken(f.versionId));
        }
        QCOMPARE(VersionManager::currentToken(), 0); // the workers' tokens never reached this thread
        // No endInstall() was called here: failInstall() gives back the busy count itself.
        QCOMPARE(vm->busyCount(), 0);
        QTRY_VERIFY(!vm->watchdog().isActive());

        // The task center is shared and may hold tasks of other tests, hence the filter by id.
        for (const TaskInfo& t : TaskCenter::instance().tasks()) {
            if (tasks.contains(t.id)) {
                QCOMPARE(t.state, TaskInfo::Failed);
                QVERIFY(t.message.startsWith(QStringLiteral("下载失败：")));
            }
        }
    }

    void busyCountDrivesTheWatchdog()
    {
        VersionManager* vm = VersionManager::instance();
        QCOMPARE(vm->watchdog().interval(), kDefaultWatchdogMs);
        QVERIFY(vm->watchdog().isSingleShot());
        QVERIFY(!vm->watchdog().isActive());

        vm->setWatchdogInterval(3000);
        vm->beginInstall();
        QTest::qWait(800); // well beyond a coarse timer's 5 % slack
        // About 2200 of 3000 ms are left here. A restart brings the value back to about 3000,
        // while a timer that just ran on could not show more than before.
        const int afterFirst = vm->watchdog().remainingTime();
        vm->beginInstall();
        QCOMPARE(vm->busyCount(), 2);
        // Restarted: it counts from the second start.
        QVERIFY2(vm->watchdog().remainingTime() > afterFirst, qPrintable(QString::number(afterFirst)));

        vm->endInstall();
        QCOMPARE(vm->busyCount(), 1);
        QVERIFY(vm->watchdog().isActive());
        // The count drops at once even from another thread, but the timer belongs to the manager's
        // thread, so its stop arrives there later.
        QtConcurrent::run([vm] { vm->endInstall(); }).waitForFinished();
        QCOMPARE(vm->busyCount(), 0);
        QTRY_VERIFY(!vm->watchdog().isActive()); // stopped on the manager's thread

        // One end too many leaves the count at 0 instead of making it negative, and endInstall()
        // sends no report.
        vm->endInstall();
        QCOMPARE(vm->busyCount(), 0);
        QVERIFY(m_finished.isEmpty());
    }

    void lateStopSparesANewInstall()
    {
        VersionManager* vm = VersionManager::instance();
        vm->setWatchdogInterval(20000);
        vm->beginInstall();
        // A worker ends the only install; its stop is queued to this thread...
        QtConcurrent::run([vm] { vm->endInstall(); }).waitForFinished();
        // ...and a new install starts before the stop is carried out.
        vm->beginInstall();
        // Carries out the queued stop. It has to look at the count again: acting on the old 0
        // would leave the new install without a watchdog.
        QCoreApplication::processEvents();
        QVERIFY(vm->watchdog().isActive());
        QCOMPARE(vm->busyCount(), 1);
    }

    void watchdogUnlocksAndLateWorkersStillReport()
    {
        VersionManager* vm = VersionManager::instance();
        vm->setWatchdogInterval(150);
        const int task = TaskCenter::instance().begin(QStringLiteral("安装 1.8.9"), {QStringLiteral("下载")}, true);
        vm->beginInstall();
        vm->beginInstall();
        // Two installs are open but one report comes: the time-out clears the whole count and
        // belongs to no single install, hence the empty id and token 0.
        QTRY_COMPARE(m_finished.size(), 1);
        QCOMPARE(m_finished.first().ok, false);
        QCOMPARE(m_finished.first().versionId, QString());
        QCOMPARE(m_finished.first().message, QStringLiteral("安装超时，已解锁，请重试"));
        QCOMPARE(m_finished.first().token, 0);
        QCOMPARE(vm->busyCount(), 0);

        // The timed-out workers go on; when they end the count stays at 0.
        QtConcurrent::run([vm] { vm->endInstall(); }).waitForFinished();
        QCOMPARE(vm->busyCount(), 0);
        // A late failure is still reported under its own id and token, though its install no
        // longer counts.
        auto late = QtConcurrent::run([vm, task] {
            VersionManager::setCurrentToken(VersionManager::requestToken(QStringLiteral("1.8.9")));
            vm->failInstall(QStringLiteral("1.8.9"), task, QStringLiteral("已取消"));
        });
        QTRY_COMPARE(m_finished.size(), 2);
        late.waitForFinished();
        QCOMPARE(m_finished.last().versionId, QStringLiteral("1.8.9"));
        QCOMPARE(m_finished.last().token, VersionManager::requestToken(QStringLiteral("1.8.9")));
        QCOMPARE(vm->busyCount(), 0);

        // A new install counts from 1 again and gets its own time-out.
        vm->beginInstall();
        // Checked before the event loop runs again, so the 150 ms time-out cannot have reset the
        // count yet.
        QCOMPARE(vm->busyCount(), 1);
        QTRY_COMPARE(m_finished.size(), 3);
        QCOMPARE(vm->busyCount(), 0);
    }

    void folders()
    {
        GameFolder game;
        QCOMPARE(VersionManager::versionsDir(), game.path() + "/versions");
        QCOMPARE(VersionManager::librariesDir(), game.path() + "/libraries");
        QCOMPARE(VersionManager::assetsDir(), game.path() + "/assets");
        QCOMPARE(VersionManager::versionJsonPath("1.20.1"), game.path() + "/versions/1.20.1/1.20.1.json");
        // Takes the game folder as an argument, and the id names both the folder and the file.
        QCOMPARE(VersionManager::versionFileIn("/g", "1.8.9", ".jar"), QStringLiteral("/g/versions/1.8.9/1.8.9.jar"));
        // An empty path means the id was refused. Backslash and colon are refused on every
        // platform, and ".." even in the middle of a name.
        for (const char* bad : {"", "..", "../1.20.1", "a/b", "a\\b", "C:x", "a..b"})
            QVERIFY2(VersionManager::versionJsonPath(QString::fromLatin1(bad)).isEmpty(), bad);
    }

    // Each failure gives an empty object, so callers cannot tell a missing file from a broken one.
    // The write column separates a missing file from an empty one, as the bytes are the same.
    void readJson_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("keys");
        QTest::newRow("missing") << QByteArray() << false << 0;
        QTest::newRow("empty file") << QByteArray() << true << 0;
        QTest::newRow("invalid") << QByteArray("{\"id\": \"1.20.1\",") << true << 0;
        QTest::newRow("array") << QByteArray("[{\"id\": \"1.20.1\"}]") << true << 0;
        QTest::newRow("object") << QByteArray("{\"id\": \"1.20.1\", \"type\": \"release\"}") << true << 2;
    }
    void readJson()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, write);
        QFETCH(int, keys);
        GameFolder game;
        if (write)
            game.write("v", "v.json", bytes);
        QCOMPARE(VersionManager::readJson(game.versionFolder("v") + "/v.json").size(), keys);
    }

    // The folders deep/new do not exist beforehand; writeJson() has to create them.
    void writeJsonMakesFoldersAndNeverTruncates()
    {
        GameFolder game;
        const QString path = game.path() + "/versions/deep/new/x.json";
        const QJsonObject small{{"id", "x"}, {"list", QJsonArray{1, 2}}};
        QVERIFY(VersionManager::writeJson(path, small));
        QCOMPARE(VersionManager::readJson(path), small);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        QVERIFY(before.contains("\n    \"id\": \"x\"")); // indented

        QJsonObject big = small;
        big.insert("padding", QString(200000, QLatin1Char('p')));
        {
            // The 200000 characters of padding cannot fit into 4096 bytes, so the write fails
            // partway. The block ends the limit before the file is examined.
            testsupport::FileSizeLimit limit(4096);
            QVERIFY(!VersionManager::writeJson(path, big));
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        // Hidden files are included, so a temporary file left behind by the failed write would
        // show up here.
        QCOMPARE(QDir(game.path() + "/versions/deep/new").entryList(QDir::Files | QDir::Hidden), QStringList{"x.json"});
        QVERIFY(!VersionManager::writeJson(QString(), small));
    }
};

VR_TEST_MAIN(VersionManagerTest)
#include "tst_versionmanager.moc"
