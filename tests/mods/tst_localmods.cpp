/*
 * Exercises ModManager on real files in the test environment's game folder: choosing folders,
 * listing, enabling, disabling and deleting. Enabling and disabling are renames that take off or
 * add a ".disabled" suffix, so the tests check the names on disk as well as the return values. A
 * signal spy counts localModsChanged, which tells a real change from a call that had nothing to do
 * or was refused. The init slot clears the mods and shaderpacks folders before each test, so the
 * tests don't depend on one another's files there.
 */
#include "foundation/RiviviziConfig.h"
#include "mods/ModManager.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>

namespace {

// Creates missing parent folders first, and replaces the content of a file that already exists.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// Joins name and state into one string, such as "b.jar on", so that a single comparison covers
// order, names and states.
QStringList namesOf(const QList<LocalMod>& mods)
{
    QStringList out;
    for (const LocalMod& m : mods)
        out << m.fileName + (m.enabled ? QStringLiteral(" on") : QStringLiteral(" off"));
    return out;
}

// Every path below root, so that a test can see nothing else changed.
QStringList treeOf(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    // The directory iterator promises no order, so two listings can be compared only once sorted.
    out.sort();
    return out;
}

} // namespace

class LocalModsTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    ModManager* m_manager = nullptr;
    QString m_mods;

private slots:
    // The configuration has to be loaded before the manager is used, since its folders follow
    // gameDir; the last check confirms that this is the test environment's folder.
    void initTestCase()
    {
        RiviviziConfig::instance().load();
        m_manager = ModManager::instance();
        m_mods = m_env.gameDir() + QStringLiteral("/mods");
        QCOMPARE(RiviviziConfig::instance().gameDir, m_env.gameDir());
    }

    // The folders test also relies on this, as it expects that the folder it asks for does not
    // exist yet.
    void init()
    {
        QDir(m_mods).removeRecursively();
        QDir(m_env.gameDir() + QStringLiteral("/shaderpacks")).removeRecursively();
    }

    void folders_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("folder");
        QTest::newRow("shader") << "shader" << "/shaderpacks";
        QTest::newRow("resourcepack") << "resourcepack" << "/resourcepacks";
        QTest::newRow("datapack") << "datapack" << "/datapacks";
        QTest::newRow("modpack") << "modpack" << "/modpacks";
        QTest::newRow("mod") << "mod" << "/mods";
        // Kinds are matched by exact case, and an unknown or empty kind falls back to the mods
        // folder.
        QTest::newRow("capital Shader is a mod") << "Shader" << "/mods";
        QTest::newRow("empty") << "" << "/mods";
    }
    void folders()
    {
        QFETCH(QString, kind);
        QFETCH(QString, folder);
        QCOMPARE(ModManager::folderFor(kind), m_env.gameDir() + folder);
        QVERIFY(!QFileInfo::exists(ModManager::folderFor(kind)));   // nothing is created
        QCOMPARE(ModManager::modsDir(), m_env.gameDir() + QStringLiteral("/mods"));
        QCOMPARE(ModManager::shaderpacksDir(), m_env.gameDir() + QStringLiteral("/shaderpacks"));
    }

    void listing()
    {
        QVERIFY(ModManager::localMods().isEmpty());   // no folder
        writeFile(m_mods + "/b.jar", "bb");
        writeFile(m_mods + "/a.jar.disabled", "a");
        writeFile(m_mods + "/MOD.JAR", "cap");
        writeFile(m_mods + "/Z.Jar.Disabled", "z");
        writeFile(m_mods + "/notes.txt", "x");
        writeFile(m_mods + "/c.jar.bak", "x");
        // A directory with a jar's name must not be listed as a mod.
        QDir().mkpath(m_mods + "/folder.jar");
        const QList<LocalMod> mods = ModManager::localMods();
        // Capitals sort before small letters. The suffix is recognised in any of these spellings,
        // but MOD.JAR counts as off because its ending is not the lower-case ".jar".
        QCOMPARE(namesOf(mods), QStringList({"MOD.JAR off", "Z.Jar.Disabled off", "a.jar.disabled off", "b.jar on"}));
        QCOMPARE(mods.last().size, qint64(2));

        writeFile(m_env.gameDir() + "/shaderpacks/s.zip", "s");
        writeFile(m_env.gameDir() + "/shaderpacks/t.ZIP.disabled", "t");
        writeFile(m_env.gameDir() + "/shaderpacks/u.jar", "u");
        // The shader pack list takes zip files and passes over u.jar.
        QCOMPARE(namesOf(ModManager::shaderPacks()), QStringList({"s.zip on", "t.ZIP.disabled off"}));
    }

    void toggles()
    {
        writeFile(m_mods + "/a.jar", "a");
        QSignalSpy changed(m_manager, &ModManager::localModsChanged);
        QVERIFY(m_manager->setEnabled("a.jar", false));
        QVERIFY(QFile::exists(m_mods + "/a.jar.disabled") && !QFile::exists(m_mods + "/a.jar"));
        QCOMPARE(changed.count(), 1);
        // Asking for the state a file already has succeeds without a rename, so the signal count
        // stays at 1.
        QVERIFY(m_manager->setEnabled("a.jar.disabled", false));   // nothing to do
        QCOMPARE(changed.count(), 1);
        QVERIFY(m_manager->setEnabled("a.jar.disabled", true));
        QVERIFY(QFile::exists(m_mods + "/a.jar"));
        QCOMPARE(changed.count(), 2);

        // Enabling beside an existing jar fails and keeps both.
        writeFile(m_mods + "/a.jar.disabled", "older");
        // The target name a.jar is taken. The rename must fail without a signal, and reading a.jar
        // back as "a" shows that "older" did not overwrite it.
        QVERIFY(!m_manager->setEnabled("a.jar.disabled", true));
        QCOMPARE(changed.count(), 2);
        QFile kept(m_mods + "/a.jar");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("a"));
        QVERIFY(QFile::exists(m_mods + "/a.jar.disabled"));

        // MOD.JAR is listed but neither direction renames it.
        writeFile(m_mods + "/MOD.JAR", "m");
        // Both calls report success although the file keeps its name and no signal is sent, so a
        // true result does not prove that a rename took place.
        QVERIFY(m_manager->setEnabled("MOD.JAR", false));
        QVERIFY(m_manager->setEnabled("MOD.JAR", true));
        QVERIFY(QFile::exists(m_mods + "/MOD.JAR"));
        QCOMPARE(changed.count(), 2);
    }

    void toggleAllSignalCounts()
    {
        QSignalSpy changed(m_manager, &ModManager::localModsChanged);
        // One signal is sent even when there is no folder to go through.
        m_manager->setAllEnabled(false);   // missing folder
        QCOMPARE(changed.count(), 1);
        for (const char* name : {"a.jar", "b.jar", "c.jar"})
            writeFile(m_mods + "/" + name, name);
        changed.clear();
        m_manager->setAllEnabled(false);
        // Three renames send one signal each and the call adds a closing one, 3 + 1 = 4. With
        // nothing left to rename, the next call sends just the closing one.
        QCOMPARE(changed.count(), 4);
        QCOMPARE(namesOf(ModManager::localMods()), QStringList({"a.jar.disabled off", "b.jar.disabled off", "c.jar.disabled off"}));
        changed.clear();
        m_manager->setAllEnabled(false);
        QCOMPARE(changed.count(), 1);
        changed.clear();
        m_manager->setAllEnabled(true);
        QCOMPARE(changed.count(), 4);
        QCOMPARE(namesOf(ModManager::localMods()), QStringList({"a.jar on", "b.jar on", "c.jar on"}));
    }

    void removing()
    {
        writeFile(m_mods + "/a.jar", "a");
        QSignalSpy changed(m_manager, &ModManager::localModsChanged);
        QString error = QStringLiteral("untouched");
        QVERIFY(m_manager->removeMod("a.jar", &error));
        // The error text is written on failure alone; a successful removal leaves the caller's
        // string as it was.
        QCOMPARE(error, QStringLiteral("untouched"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!m_manager->removeMod("a.jar", &error));
        QCOMPARE(error, QStringLiteral("无法删除 a.jar"));
        // The error pointer may be null, also when the removal fails.
        QVERIFY(!m_manager->removeMod("a.jar", nullptr));
        QCOMPARE(changed.count(), 1);
    }

    // These names climb out of the mods folder, go into a sub folder, or are absolute. The manager
    // accepts plain file names directly inside the folder.
    void namesOutsideTheModsFolderTouchNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "../outside.jar";
        QTest::newRow("deeper parent") << "sub/../../outside.jar";
        QTest::newRow("sub folder") << "sub/inner.jar";
        QTest::newRow("absolute") << "/tmp/outside.jar";
        QTest::newRow("dot dot") << "..";
    }
    void namesOutsideTheModsFolderTouchNothing()
    {
        QFETCH(QString, name);
        writeFile(m_env.gameDir() + "/outside.jar", "keep");
        writeFile(m_env.gameDir() + "/outside.jar.disabled", "keep");
        writeFile(m_mods + "/sub/inner.jar", "keep");
        writeFile(m_mods + "/x.jar", "x");
        // The snapshot is taken after the files are laid out and before the first call, so any
        // later difference comes from the manager.
        const QStringList before = treeOf(m_env.home());
        QSignalSpy changed(m_manager, &ModManager::localModsChanged);
        QVERIFY(!m_manager->setEnabled(name, false));
        // Enabling takes the suffix off, so the name is passed with it; for "../outside.jar" the
        // matching disabled file really exists and could be renamed.
        QVERIFY(!m_manager->setEnabled(name + QStringLiteral(".disabled"), true));
        QString error;
        QVERIFY(!m_manager->removeMod(name, &error));
        QCOMPARE(error, QStringLiteral("无法删除 ") + name);
        QCOMPARE(treeOf(m_env.home()), before);
        QCOMPARE(changed.count(), 0);
        // These two lie beside the mods folder, where init does not clear them.
        QFile::remove(m_env.gameDir() + "/outside.jar");
        QFile::remove(m_env.gameDir() + "/outside.jar.disabled");
    }
};

VR_TEST_MAIN(LocalModsTest)
#include "tst_localmods.moc"
