#include "formats/GameDataPath.h"
#include "tests/support/TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

// The data-folder lookup with real files in each of the four places. The
// probe name is this process's own, so tests running beside it never see it.
class TestGameDataPath : public QObject {
    Q_OBJECT

private slots:
    void precedence()
    {
        const QString name = QStringLiteral("probe-%1.txt").arg(QCoreApplication::applicationPid());
        const QString appDir = QCoreApplication::applicationDirPath();
        QTemporaryDir work;
        QVERIFY(QDir::setCurrent(work.path()));
        const QString places[] = {
            appDir + QStringLiteral("/data/") + name,
            QDir::cleanPath(appDir + QStringLiteral("/../data/") + name),
            gamedata::userDataFolder() + name,
            QDir(work.path()).absoluteFilePath(QStringLiteral("data/") + name),
        };
        QCOMPARE(gamedata::userDataFolder(),
                 QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/data/"));
        // Nothing anywhere: the working folder's path, existing or not.
        QCOMPARE(gameDataPath(name), places[3]);
        for (const QString& place : places) {
            QVERIFY(QDir().mkpath(QFileInfo(place).path()));
            QFile file(place);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Each place wins over the ones after it; remove it and the next wins.
        for (const QString& place : places) {
            QCOMPARE(gameDataPath(name), place);
            QVERIFY(QFile::remove(place));
        }
        QCOMPARE(gameDataPath(name), places[3]);
        QDir().rmdir(QFileInfo(places[0]).path()); // only when empty
        QDir().rmdir(QFileInfo(places[1]).path());
    }
};

VR_TEST_MAIN(TestGameDataPath)
#include "tst_gamedatapath.moc"
