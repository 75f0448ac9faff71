/*
 * Checks that names taken from outside text become paths below the game folder or are refused, and
 * that the fixed folders keep the setting's exact spelling. A row names a method of
 * GameFolderLayout, a text and the expected relative path; the test looks the method up by name,
 * calls it on a temporary folder and compares the result as text. An empty expectation stands for
 * refusal, which must give an empty path together with an error message.
 */
#include "foundation/GameFolderLayout.h"
#include "tests/support/TestMain.h"

#include <QTemporaryDir>

#include <functional>

// The places named by outside text stay inside the game folder whatever the
// text says; the fixed folders are the game folder's own path followed by
// their name, never normalised, as the settings give it.
class GameFolderLayoutTest : public QObject {
    Q_OBJECT

    using Place = std::function<QString(const GameFolderLayout&, const QString&, QString*)>;

private slots:
    void outsideText_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");   // below the game folder; empty: refused

        QTest::newRow("version folder") << "versionDir" << "1.20.1" << "versions/1.20.1";
        // As a folder name, ".." would turn "versions/.." into the game folder itself, so it is
        // refused although nothing outside would be reached.
        QTest::newRow("version folder, parent") << "versionDir" << ".." << "";
        QTest::newRow("description") << "versionJson" << "1.20.1" << "versions/1.20.1/1.20.1.json";
        QTest::newRow("description, escaping id") << "versionJson" << "../../x" << "";
        QTest::newRow("client jar") << "versionJar" << "a" << "versions/a/a.jar";
        QTest::newRow("client jar, absolute id") << "versionJar" << "/etc" << "";
        QTest::newRow("library") << "library" << "org/x/x-1.jar" << "libraries/org/x/x-1.jar";
        // "libraries/org/../../x.jar" would resolve to "x.jar" directly in the game folder.
        // Leaving "libraries" is enough for a refusal.
        QTest::newRow("library, parent") << "library" << "org/../../x.jar" << "";
        QTest::newRow("library, absolute") << "library" << "/etc/passwd" << "";
        QTest::newRow("asset index") << "assetIndex" << "17" << "assets/indexes/17.json";
        QTest::newRow("asset index, parent") << "assetIndex" << "../../x" << "";
        // The first two characters of the hash name the subfolder, so "ab12" is expected under
        // "ab" with its full name kept.
        QTest::newRow("asset object") << "assetObject" << "ab12" << "assets/objects/ab/ab12";
        QTest::newRow("asset object, backslash") << "assetObject" << "a\\..\\b" << "";
        QTest::newRow("log configuration") << "logConfig" << "client-1.12.xml" << "assets/log_configs/client-1.12.xml";
        QTest::newRow("log configuration, parent") << "logConfig" << "../x" << "";
    }

    void outsideText()
    {
        QFETCH(QString, place);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The lambdas give the methods one common signature. A place used in a row needs an entry
        // here: value() returns an empty function for an unknown key, and calling that throws
        // std::bad_function_call.
        const QMap<QString, Place> places{
            {"versionDir", [](const GameFolderLayout& l, const QString& t, QString* e) { return l.versionDir(t, e); }},
            {"versionJson", [](const GameFolderLayout& l, const QString& t, QString* e) { return l.versionJson(t, e); }},
            {"versionJar", [](const GameFolderLayout& l, const QString& t, QString* e) { return l.versionJar(t, e); }},
            {"library", [](const GameFolderLayout& l, const QString& t, QString* e) { return l.library(t, e); }},
            {"assetIndex", [](const GameFolderLayout& l, const QString& t, QString* e) { return l.assetIndex(t, e); }},
            {"assetObject", [](const GameFolderLayout& l, const QString& t, QString* e) { return l.assetObject(t, e); }},
            {"logConfig", [](const GameFolderLayout& l, const QString& t, QString* e) { return l.logConfig(t, e); }},
        };
        QTemporaryDir dir;
        QString error;
        const QString path = places.value(place)(GameFolderLayout(dir.path()), text, &error);
        if (expected.isEmpty()) {
            QVERIFY2(path.isEmpty(), qPrintable(path));
            // The error starts out empty, so text in it shows that this call reported the refusal.
            QVERIFY(!error.isEmpty());
        } else {
            QCOMPARE(path, dir.path() + QLatin1Char('/') + expected);
        }
    }

    // The setting already ends in a slash and still gets another before the name: "/g/./mc/" plus
    // "/" plus "mods" gives "/g/./mc//mods".
    void foldersAreTheSettingFollowedByTheirName()
    {
        // A stored game folder is not trimmed or cleaned; neither are its folders.
        const GameFolderLayout layout(QStringLiteral("/g/./mc/"));
        QCOMPARE(layout.versionsDir(), QStringLiteral("/g/./mc//versions"));
        QCOMPARE(layout.versionManifest(), QStringLiteral("/g/./mc//versions/version_manifest_v2.json"));
        QCOMPARE(layout.modsDir(), QStringLiteral("/g/./mc//mods"));
        QCOMPARE(layout.optionsFile(), QStringLiteral("/g/./mc//options.txt"));
    }
};

VR_TEST_MAIN(GameFolderLayoutTest)
#include "tst_gamefolderlayout.moc"
