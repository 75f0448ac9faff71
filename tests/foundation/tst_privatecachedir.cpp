/*
 * Checks that util::privateCacheDir() hands out a folder directly under the cache location with
 * mode 0700, creating it or narrowing an existing one. When the name is unsuitable, or its place
 * is taken by a link or a plain file, an empty string is expected. The tests plant such entries on
 * disk first and then compare the returned path and the mode bits.
 */
#include "foundation/PrivateCacheDir.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

// lstat() describes a link itself, not its target. A path that cannot be examined gives -1, which
// matches no real mode.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

class TestPrivateCacheDir : public QObject {
    Q_OBJECT
private slots:
    void createsAPrivateFolder();
    void narrowsAWideFolder();
    void refusesALinkOrAFile_data();
    void refusesALinkOrAFile();
    void refusesBadNames_data();
    void refusesBadNames();
};

void TestPrivateCacheDir::createsAPrivateFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString path = util::privateCacheDir(QStringLiteral("diagnostics"));
    QCOMPARE(path, base + QStringLiteral("/diagnostics"));
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(modeOf(path), 0700);
    QCOMPARE(util::privateCacheDir(QStringLiteral("diagnostics")), path); // again: the same folder
}

void TestPrivateCacheDir::narrowsAWideFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString wide = base + QStringLiteral("/wide");
    QVERIFY(QDir().mkpath(wide));
    // The mode is set with a separate chmod() because the umask would limit what mkpath() creates.
    QVERIFY(::chmod(QFile::encodeName(wide).constData(), 0777) == 0);
    QCOMPARE(util::privateCacheDir(QStringLiteral("wide")), wide);
    QCOMPARE(modeOf(wide), 0700);
}

void TestPrivateCacheDir::refusesALinkOrAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a folder") << "link";
    QTest::newRow("plain file") << "file";
}

void TestPrivateCacheDir::refusesALinkOrAFile()
{
    QFETCH(QString, kind);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QVERIFY(QDir().mkpath(base));
    // The kind is part of the name, so the two rows do not meet each other's leftovers.
    const QString name = QStringLiteral("planted-") + kind;
    const QString path = base + QLatin1Char('/') + name;
    if (kind == QLatin1String("link")) {
        // The target is a real folder, so a check that followed links would find nothing to object
        // to.
        const QString elsewhere = QDir::homePath() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QFile::link(elsewhere, path));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(util::privateCacheDir(name), QString());
}

void TestPrivateCacheDir::refusesBadNames_data()
{
    QTest::addColumn<QString>("sub");
    QTest::newRow("empty") << "";
    // This would name the cache folder itself, and ".." the folder above it.
    QTest::newRow("dot") << ".";
    QTest::newRow("parent") << "..";
    QTest::newRow("nested") << "a/b";
    QTest::newRow("climbing") << "../x";
}

void TestPrivateCacheDir::refusesBadNames()
{
    QFETCH(QString, sub);
    QCOMPARE(util::privateCacheDir(sub), QString());
}

VR_TEST_MAIN(TestPrivateCacheDir)
#include "tst_privatecachedir.moc"
