#include "foundation/Util.h"
#include "game/InstallerRun.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void writeVersion(const QString& gameDir, const QString& id, const QString& inheritsFrom)
{
    writeFile(QStringLiteral("%1/versions/%2/%2.json").arg(gameDir, id),
              "{\"id\":\"" + id.toUtf8() + "\",\"inheritsFrom\":\"" + inheritsFrom.toUtf8() + "\"}");
}

} // namespace

class InstallerRunTest : public QObject {
    Q_OBJECT

    TestEnv m_env;

private slots:
    void publishedChecksum_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("published");
        QTest::addColumn<bool>("matches");
        const QByteArray sha = util::fileSha1(gamestubFile()).toUtf8();
        QTest::newRow("exact") << 200 << sha << true;
        QTest::newRow("upper case with a newline") << 200 << sha.toUpper() + "\n" << true;
        QTest::newRow("with the file name after it") << 200 << sha + "  forge-installer.jar\n" << true;
        QTest::newRow("another file's") << 200 << QByteArray(40, 'a') << false;
        QTest::newRow("cut short") << 200 << sha.left(39) << false;
        QTest::newRow("empty") << 200 << QByteArray() << false;
        QTest::newRow("not published") << 404 << sha << false;
    }
    void publishedChecksum()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, published);
        QFETCH(bool, matches);
        FixtureServer maven;
        maven.route(QStringLiteral("/forge/forge-installer.jar.sha1"), FixtureRoute::status(status, published));
        QCOMPARE(installer::matchesPublishedSha1(maven.url(QStringLiteral("/forge/forge-installer.jar")), gamestubFile()),
                 matches);
    }

    void createdVersionIsFoundByItsParent()
    {
        const QString game = m_env.tempDir() + QStringLiteral("/diff-game");
        writeVersion(game, QStringLiteral("1.21.1"), QString());
        writeVersion(game, QStringLiteral("old-neoforge"), QStringLiteral("1.21.1"));
        const QStringList before = installer::versionFolders(game);
        QCOMPARE(before, QStringList({"1.21.1", "old-neoforge"}));

        // Nothing new: the expected id stays.
        QCOMPARE(installer::installedVersionId(game, before, QStringLiteral("1.21.1-neoforge-21.1.9"),
                                               QStringLiteral("1.21.1")),
                 QStringLiteral("1.21.1-neoforge-21.1.9"));

        // A new folder of another game version does not count; one of this game version does.
        writeVersion(game, QStringLiteral("aaa-other"), QStringLiteral("1.20.1"));
        writeVersion(game, QStringLiteral("neoforge-21.1.9"), QStringLiteral("1.21.1"));
        QCOMPARE(installer::installedVersionId(game, before, QStringLiteral("1.21.1-neoforge-21.1.9"),
                                               QStringLiteral("1.21.1")),
                 QStringLiteral("neoforge-21.1.9"));

        // The expected id wins when it is there.
        writeVersion(game, QStringLiteral("1.21.1-neoforge-21.1.9"), QStringLiteral("1.21.1"));
        QCOMPARE(installer::installedVersionId(game, before, QStringLiteral("1.21.1-neoforge-21.1.9"),
                                               QStringLiteral("1.21.1")),
                 QStringLiteral("1.21.1-neoforge-21.1.9"));
    }

private:
    QString gamestubFile() const { return QStringLiteral(VR_GAMESTUB_JAR); }
};

VR_TEST_MAIN(InstallerRunTest)
#include "tst_installerrun.moc"
