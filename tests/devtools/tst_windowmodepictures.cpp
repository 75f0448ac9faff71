// --integrityshot run as the real launcher on the test's X server (Xvfb)
// when there is one: the integrity dialog's picture in the default test
// folder and in a given one, in both themes, and a game folder given only
// for the picture that is scanned but never stored. The pictures are copied
// to the build folder's "screenshots" for review.
#include "tests/devtools/WindowModeKit.h"
#include "tests/support/TestMain.h"

#include <QImage>
#include <QSet>
#include <QTemporaryDir>

using namespace windowmodes;

namespace {

// Distinct colours on a grid over the picture; a blank one has one or two.
int colourCount(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3)
            seen.insert(image.pixel(x, y));
    }
    return seen.size();
}

} // namespace

class WindowModePicturesTest : public QObject {
    Q_OBJECT

    TestEnv* m_env = nullptr;
    TestEnv& env() const { return *m_env; }

    void writeConfig(bool dark)
    {
        writeLauncherConfig(env(), QJsonObject{{QStringLiteral("debugMode"), true},
                                               {QStringLiteral("splashAnim"), false},
                                               {QStringLiteral("animations"), false},
                                               {QStringLiteral("darkTheme"), dark}});
    }

    LauncherRun shoot(const QStringList& args, const QStringList& variables = QStringList())
    {
        QProcessEnvironment extra;
        // On the X server when the test has one, else offscreen.
        if (qEnvironmentVariableIsSet("DISPLAY"))
            extra.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        extra.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=0"));
        extra.insert(QStringLiteral("MARROW_WIN_SIZE"), QStringLiteral("1100x720"));
        for (const QString& pair : variables)
            extra.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        return runLauncherProgram(QStringList{"--integrityshot"} + args, 120000, extra);
    }

    static void keep(const QString& picture, const QString& name)
    {
        const QString folder = QStringLiteral(VR_BUILD_DIR "/screenshots");
        QDir().mkpath(folder);
        const QString target = folder + QStringLiteral("/window-modes-") + name + QStringLiteral(".png");
        QFile::remove(target);
        QVERIFY(QFile::copy(picture, target));
    }

    static QImage checkedPicture(const QString& path)
    {
        const QImage image(path);
        if (image.isNull() || image.width() < 300 || image.height() < 200 || colourCount(image) < 40)
            return QImage();
        return image;
    }

private slots:
    void initTestCase()
    {
        m_env = new TestEnv();
        QVERIFY(m_env->isValid());
        env().fenceServices();
    }

    void cleanupTestCase() { delete m_env; }

    void pictures()
    {
        // Default folder, light theme.
        writeConfig(false);
        const QString defaultPicture = testModesFolder(env()) + QStringLiteral("/tessel-integrity/integrity.png");
        QFile::remove(defaultPicture);
        const LauncherRun light = shoot({});
        QVERIFY2(light.finished && light.exitCode == 0, qPrintable(describe(light)));
        const QImage lightImage = checkedPicture(defaultPicture);
        QVERIFY2(!lightImage.isNull(), "blank or missing light picture");
        keep(defaultPicture, QStringLiteral("integrity-light"));

        // A given folder, made with its parents, dark theme.
        QTemporaryDir out;
        QVERIFY(out.isValid());
        const QString given = out.filePath(QStringLiteral("pictures/integrity"));
        writeConfig(true);
        const LauncherRun dark = shoot({given});
        QVERIFY2(dark.finished && dark.exitCode == 0, qPrintable(describe(dark)));
        const QImage darkImage = checkedPicture(given + QStringLiteral("/integrity.png"));
        QVERIFY2(!darkImage.isNull(), "blank or missing dark picture");
        QCOMPARE(darkImage.size(), lightImage.size());
        QVERIFY(darkImage != lightImage);
        keep(given + QStringLiteral("/integrity.png"), QStringLiteral("integrity-dark"));
    }

    // The game folder of MARROW_INTEGRITY_GAMEDIR is the one scanned (its
    // broken version shows), and config.json keeps the stored one.
    void givenGameFolderIsScannedNotStored()
    {
        writeConfig(false);
        const QByteArray before = [&] {
            QFile f(launcherConfigPath(env()));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QTemporaryDir pictures;
        QVERIFY(pictures.isValid());
        const LauncherRun plain = shoot({pictures.filePath(QStringLiteral("plain"))});
        QVERIFY2(plain.finished && plain.exitCode == 0, qPrintable(describe(plain)));

        const QString other = env().tempDir() + QStringLiteral("/other-game");
        QVERIFY(writeFile(other + QStringLiteral("/versions/9.9-broken/9.9-broken.json"),
                          "{\"id\":\"9.9-broken\",\"type\":\"release\",\"mainClass\":\"a.B\",\"libraries\":[]}"));
        const LauncherRun scanned =
            shoot({pictures.filePath(QStringLiteral("other"))}, {QStringLiteral("MARROW_INTEGRITY_GAMEDIR=") + other});
        QVERIFY2(scanned.finished && scanned.exitCode == 0, qPrintable(describe(scanned)));

        const QImage plainImage = checkedPicture(pictures.filePath(QStringLiteral("plain/integrity.png")));
        const QImage otherImage = checkedPicture(pictures.filePath(QStringLiteral("other/integrity.png")));
        QVERIFY(!plainImage.isNull() && !otherImage.isNull());
        QVERIFY(plainImage != otherImage);
        QFile f(launcherConfigPath(env()));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray after = f.readAll();
        QCOMPARE(QJsonDocument::fromJson(after).object().value("gameDir").toString(), env().gameDir());
        QCOMPARE(after, before);
        keep(pictures.filePath(QStringLiteral("other/integrity.png")), QStringLiteral("integrity-other-game-light"));
    }
};

VR_TEST_MAIN(WindowModePicturesTest)
#include "tst_windowmodepictures.moc"
