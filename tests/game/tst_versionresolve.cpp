/*
 * Checks how a version description is resolved and turned into library files. Descriptions are
 * written or copied into a temporary game folder, resolvedJson() follows inheritsFrom to the root
 * and merges the levels from there down, and the result goes to the library listing, which applies
 * the rules for a platform and works out paths and addresses. Further tests cover the rule
 * evaluation, the keys that decide which library replaces which, and the result cache. That cache
 * is shared by all callers, so a description has to be on disk before its id is first resolved.
 */
#include "foundation/OutsideServices.h"
#include "game/VersionLibraries.h"
#include "game/VersionManager.h"
#include "game/VersionRules.h"
#include "tests/game/GameFolder.h"
#include "tests/support/TestMain.h"

#include <QJsonArray>
#include <QtConcurrent>

namespace {

const QString kFabric = QStringLiteral("fabric-loader-0.14.21-1.20.1");
const QString kForge = QStringLiteral("1.12.2-forge-14.23.5.2860");

// An entry without a name gives an empty string and keeps its place, so the comparisons see the
// position of every entry.
QStringList libraryNames(const QJsonObject& description)
{
    QStringList names;
    for (const QJsonValue& v : description.value(QLatin1String("libraries")).toArray())
        names << v.toObject().value(QLatin1String("name")).toString();
    return names;
}

// Builds one link of an inheritance chain. The tag marks everything the level contributes, so the
// merged result shows where each value came from and in what order.
QJsonObject level(const QString& id, const QString& parent, const QString& tag)
{
    QJsonObject json{{"id", id},
                     {"mainClass", tag + QStringLiteral(".Main")},
                     {"libraries", QJsonArray{QJsonObject{{"name", tag + QStringLiteral(":lib:1")}}}},
                     {"arguments", QJsonObject{{"game", QJsonArray{tag + QStringLiteral("-game")}},
                                               {"jvm", QJsonArray{tag + QStringLiteral("-jvm")}}}}};
    // A root has no inheritsFrom key at all, rather than an empty one.
    if (!parent.isEmpty())
        json.insert(QStringLiteral("inheritsFrom"), parent);
    return json;
}

RulesPlatform platform(const char* os, const char* arch)
{
    return RulesPlatform{QString::fromLatin1(os), QString::fromLatin1(arch)};
}

QStringList entryPaths(const QList<LibraryEntry>& entries)
{
    QStringList paths;
    for (const LibraryEntry& e : entries)
        paths << e.path;
    return paths;
}

} // namespace

class VersionResolveTest : public QObject {
    Q_OBJECT

private slots:
    void loaderOnVanillaMergesAlongTheChain()
    {
        GameFolder game;
        game.copyFixture(QStringLiteral("1.20.1"));
        game.copyFixture(kFabric);
        VersionManager* vm = VersionManager::instance();
        // The unmerged files serve as the expected values, so the checks follow the fixtures
        // instead of repeating their contents.
        const QJsonObject vanilla = VersionManager::readJson(VersionManager::versionJsonPath(QStringLiteral("1.20.1")));
        const QJsonObject loader = VersionManager::readJson(VersionManager::versionJsonPath(kFabric));

        const QJsonObject r = vm->resolvedJson(kFabric);
        // _jar names the root of the chain, whose jar the game runs from, while _id and id stay
        // with the version that was asked for.
        QCOMPARE(r.value("_jar").toString(), QStringLiteral("1.20.1"));
        QCOMPARE(r.value("_id").toString(), kFabric);
        QCOMPARE(r.value("id").toString(), kFabric);
        QCOMPARE(r.value("inheritsFrom").toString(), QStringLiteral("1.20.1"));
        QCOMPARE(r.value("mainClass").toString(), QStringLiteral("net.fabricmc.loader.impl.launch.knot.KnotClient"));
        // Keys only the parent has come through untouched.
        QCOMPARE(r.value("assetIndex"), vanilla.value("assetIndex"));
        QCOMPARE(r.value("downloads"), vanilla.value("downloads"));
        QCOMPARE(r.value("logging"), vanilla.value("logging"));
        QCOMPARE(r.value("javaVersion"), vanilla.value("javaVersion"));
        // Lists: the parent's entries first, then the child's.
        QCOMPARE(libraryNames(r), libraryNames(vanilla) + libraryNames(loader));
        const QJsonObject args = r.value("arguments").toObject();
        const QJsonArray vanillaJvm = vanilla.value("arguments").toObject().value("jvm").toArray();
        QCOMPARE(args.value("jvm").toArray().size(), vanillaJvm.size() + 1);
        // The blanks around the class name are part of the argument, so the merge must neither
        // trim nor split it.
        QCOMPARE(args.value("jvm").toArray().last().toString(), QStringLiteral("-DFabricMcEmu= net.minecraft.client.main.Main "));
        QCOMPARE(args.value("game").toArray(), vanilla.value("arguments").toObject().value("game").toArray());

        // The base resolves on its own as a root; both levels were cached.
        const QJsonObject base = vm->resolvedJson(QStringLiteral("1.20.1"));
        QCOMPARE(base.value("_jar").toString(), QStringLiteral("1.20.1"));
        QCOMPARE(base.value("_id").toString(), QStringLiteral("1.20.1"));
        // Resolving the loader must not have altered the parent's own result; otherwise the
        // loader's main class would show up here.
        QCOMPARE(base.value("mainClass").toString(), QStringLiteral("net.minecraft.client.main.Main"));
    }

    void legacyArgumentsAreReplacedNotJoined()
    {
        GameFolder game;
        game.copyFixture(QStringLiteral("1.12.2"));
        game.copyFixture(kForge);
        const QJsonObject r = VersionManager::instance()->resolvedJson(kForge);
        QCOMPARE(r.value("_jar").toString(), QStringLiteral("1.12.2"));
        QVERIFY(!r.contains("arguments"));
        // The old format is one string, so the child's value replaces the parent's whole. Joining
        // them would pass the game the same options twice.
        const QString legacy = r.value("minecraftArguments").toString();
        QVERIFY(legacy.contains(QStringLiteral("--tweakClass net.minecraftforge.fml.common.launcher.FMLTweaker")));
        QVERIFY(legacy.endsWith(QStringLiteral("--versionType Forge")));
        QCOMPARE(r.value("mainClass").toString(), QStringLiteral("net.minecraft.launchwrapper.Launch"));
        QCOMPARE(r.value("assets").toString(), QStringLiteral("1.12"));
        QCOMPARE(r.value("logging").toObject(), QJsonObject()); // the child's own (empty) value wins
        // Five libraries from the base, then three from the loader, whose last one ends the list.
        QCOMPARE(libraryNames(r).size(), 5 + 3);
        QCOMPARE(libraryNames(r).last(), QStringLiteral("org.ow2.asm:asm-all:5.2"));
    }

    void threeLevelChainKeepsOrder()
    {
        GameFolder game;
        game.writeDescription("A", level("A", QString(), "a"));
        game.writeDescription("B", level("B", "A", "b"));
        game.writeDescription("C", level("C", "B", "c"));
        QJsonObject keepOnlyParent = level("A", QString(), "a");
        QJsonObject args = keepOnlyParent.value("arguments").toObject();
        // Neither the game nor the jvm list, and known to the root alone: it has to survive two
        // merges in which the child lacks the key.
        args.insert("extra", QJsonArray{"a-extra"});
        keepOnlyParent.insert("arguments", args);
        game.writeDescription("A", keepOnlyParent);

        const QJsonObject r = VersionManager::instance()->resolvedJson("C");
        QCOMPARE(r.value("_jar").toString(), QStringLiteral("A"));
        QCOMPARE(r.value("_id").toString(), QStringLiteral("C"));
        QCOMPARE(libraryNames(r), (QStringList{"a:lib:1", "b:lib:1", "c:lib:1"}));
        const QJsonObject a = r.value("arguments").toObject();
        QCOMPARE(a.value("game").toArray(), (QJsonArray{"a-game", "b-game", "c-game"}));
        QCOMPARE(a.value("jvm").toArray(), (QJsonArray{"a-jvm", "b-jvm", "c-jvm"}));
        QCOMPARE(a.value("extra").toArray(), QJsonArray{"a-extra"});
        QCOMPARE(r.value("mainClass").toString(), QStringLiteral("c.Main"));
        // B was passed through on the way from C, and asking for it directly must give the same
        // root, A.
        QCOMPARE(VersionManager::instance()->resolvedJson("B").value("_jar").toString(), QStringLiteral("A"));
    }

    // A child's copy of a library replaces the parent's of the same group,
    // artifact and classifier; nothing else is merged away.
    void childLibrariesReplaceTheParents()
    {
        const auto lib = [](const char* name) { return QJsonObject{{"name", name}}; };
        // The nameless entry, the second guava, the @zip library and the two-part name are the
        // edge cases; the last three are there to meet an entry of the loader.
        QJsonObject base{{"id", "base"},
                         {"libraries", QJsonArray{lib("org.ow2.asm:asm:9.1"), lib("org.lwjgl:lwjgl:3.3.1"),
                                                  lib("org.lwjgl:lwjgl:3.3.1:natives-linux"),
                                                  lib("com.google.guava:guava:21.0"), QJsonObject{{"url", "x"}},
                                                  lib("com.google.guava:guava:17.0"), lib("a:zipped:1@zip"),
                                                  lib("x:y")}}};
        QJsonObject loader{{"id", "loader"},
                           {"inheritsFrom", "base"},
                           {"libraries", QJsonArray{lib("net.fabricmc:fabric-loader:0.15.0"), lib("org.ow2.asm:asm:9.5"),
                                                    lib("com.google.guava:guava:32.1.2-jre"), lib("a:zipped:2"),
                                                    lib("x:y")}}};
        GameFolder game;
        game.writeDescription("base", base);
        game.writeDescription("loader", loader);
        const QJsonObject r = VersionManager::instance()->resolvedJson("loader");
        // A replacement takes the parent's place: asm 9.5 stands where 9.1 was. Guava 32.1.2-jre
        // takes the place of 21.0, and 17.0, with the same key, disappears. The @zip entry has
        // another key than a:zipped:2, and x:y has none, so these stay and the loader's own follow
        // at the end.
        QCOMPARE(libraryNames(r), (QStringList{"org.ow2.asm:asm:9.5", "org.lwjgl:lwjgl:3.3.1",
                                               "org.lwjgl:lwjgl:3.3.1:natives-linux", "com.google.guava:guava:32.1.2-jre",
                                               "", "a:zipped:1@zip", "x:y", "net.fabricmc:fabric-loader:0.15.0",
                                               "a:zipped:2", "x:y"}));
        // And so the library files (class path and downloads) hold each jar once.
        const QStringList paths = entryPaths(VersionManager::libraries(r));
        QVERIFY(paths.contains(QStringLiteral("org/ow2/asm/asm/9.5/asm-9.5.jar")));
        QVERIFY(!paths.contains(QStringLiteral("org/ow2/asm/asm/9.1/asm-9.1.jar")));
        // One match means that neither 21.0 nor 17.0 is left on the class path beside the newer
        // jar.
        QCOMPARE(paths.filter(QStringLiteral("guava")).size(), 1);
    }

    void libraryKeys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        // The key is the name without its version; the colon after the artifact stays even when no
        // classifier follows.
        QTest::newRow("plain") << "org.ow2.asm:asm:9.5" << "org.ow2.asm:asm:";
        QTest::newRow("classifier") << "org.lwjgl:lwjgl:3.3.1:natives-linux" << "org.lwjgl:lwjgl:natives-linux";
        QTest::newRow("extension") << "de.oceanlabs.mcp:mcp_config:1.20.1@zip" << "de.oceanlabs.mcp:mcp_config:@zip";
        // A written-out @jar is kept in the key, so it differs from the key of the same name
        // without an extension.
        QTest::newRow("classifier and extension") << "net.minecraftforge:forge:1.20.1-47.1.0:universal@jar"
                                                  << "net.minecraftforge:forge:universal@jar";
        // With no version part there is no key. An empty key means the entry never replaces
        // another and is never replaced.
        QTest::newRow("two parts") << "x:y" << "";
        QTest::newRow("empty") << "" << "";
    }

    void libraryKeys()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(versionlibs::libraryKey(name), key);
    }

    void missingParentMakesTheChildItsOwnRoot()
    {
        GameFolder game;
        // Only the loader is copied, so its parent 1.20.1 can't be found. That is not an error:
        // the chain ends at the child, which then names itself as the jar.
        game.copyFixture(kFabric);
        const QJsonObject r = VersionManager::instance()->resolvedJson(kFabric);
        QCOMPARE(r.value("_jar").toString(), kFabric);
        QCOMPARE(r.value("_id").toString(), kFabric);
        QCOMPARE(libraryNames(r).size(), 3);
    }

    void cycleTerminates()
    {
        GameFolder game;
        game.writeDescription("A", level("A", "B", "a"));
        game.writeDescription("B", level("B", "A", "b"));
        const QJsonObject r = VersionManager::instance()->resolvedJson("A");
        // The walk goes from A to B and stops on meeting A again. B is therefore the root, and its
        // library comes first.
        QCOMPARE(r.value("_jar").toString(), QStringLiteral("B"));
        QCOMPARE(r.value("_id").toString(), QStringLiteral("A"));
        QCOMPARE(libraryNames(r), (QStringList{"b:lib:1", "a:lib:1"}));
        // B was stored as the root it turned out to be in that run.
        QCOMPARE(VersionManager::instance()->resolvedJson("B").value("_jar").toString(), QStringLiteral("B"));

        // The shortest cycle, a version that names itself as parent. Its library must be listed
        // once, not twice.
        GameFolder self;
        self.writeDescription("S", level("S", "S", "s"));
        const QJsonObject s = VersionManager::instance()->resolvedJson("S");
        QCOMPARE(s.value("_jar").toString(), QStringLiteral("S"));
        QCOMPARE(libraryNames(s), QStringList{"s:lib:1"});
    }

    void cacheKeepsResultsUntilCleared()
    {
        GameFolder game;
        VersionManager* vm = VersionManager::instance();
        QString error;
        // An unknown id gives an empty object, and the reason goes to the optional error string.
        QVERIFY(vm->resolvedJson("later", &error).isEmpty());
        QVERIFY(!error.isEmpty());
        // A missing id is not cached: an install made afterwards is seen.
        game.writeDescription("later", level("later", QString(), "one"));
        QCOMPARE(vm->resolvedJson("later").value("mainClass").toString(), QStringLiteral("one.Main"));

        game.writeDescription("later", level("later", QString(), "two"));
        // The file has changed but the first result still stands. Code that rewrites a description
        // must call clearResolvedCache() for the change to be seen.
        QCOMPARE(vm->resolvedJson("later").value("mainClass").toString(), QStringLiteral("one.Main"));
        vm->clearResolvedCache();
        QCOMPARE(vm->resolvedJson("later").value("mainClass").toString(), QStringLiteral("two.Main"));

        // The text breaks off after a comma, so it can't be parsed; the result is as empty as for
        // an unknown id.
        game.write("broken", "broken.json", "{\"id\": \"broken\", ");
        QVERIFY(vm->resolvedJson("broken").isEmpty());
    }

    void resolvesFromSeveralThreadsAtOnce()
    {
        GameFolder game;
        game.copyFixture(QStringLiteral("1.20.1"));
        game.copyFixture(kFabric);
        // Eight workers ask for the same id while the cache may still be empty, so reads and
        // writes of it can overlap. result() waits for each run, which keeps the game folder in
        // place until the last one is done.
        QList<QFuture<QJsonObject>> runs;
        for (int i = 0; i < 8; ++i)
            runs << QtConcurrent::run([] { return VersionManager::instance()->resolvedJson(kFabric); });
        for (QFuture<QJsonObject>& run : runs)
            QCOMPARE(run.result().value("_jar").toString(), QStringLiteral("1.20.1"));
    }

    void unusableIdsAreRefused_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("parent");
        // An empty parent column means the requested id itself is the unusable one; in the other
        // rows the requested id is fine and its parent is not.
        QTest::newRow("requested dot-dot") << "../1.20.1" << QString();
        QTest::newRow("requested slash") << "a/b" << QString();
        QTest::newRow("requested colon") << "a:b" << QString();
        QTest::newRow("requested control") << QStringLiteral("a\nb") << QString();
        QTest::newRow("requested empty") << QString() << QString();
        QTest::newRow("parent escapes") << "loader" << "../../escape";
        QTest::newRow("parent backslash") << "loader" << "..\\base";
        // Climbs nowhere, yet it is refused: two dots in a row are enough, wherever they stand in
        // the id.
        QTest::newRow("parent two dots inside") << "loader" << "1..2";
        QTest::newRow("parent absolute") << "loader" << "/tmp/base";
    }
    void unusableIdsAreRefused()
    {
        QFETCH(QString, requested);
        QFETCH(QString, parent);
        GameFolder game;
        // A base that a careless join would reach: <gameDir>/versions/../1.20.1 and friends.
        game.copyFixture(QStringLiteral("1.20.1"));
        // In the rows without a parent no file is written, since the requested id can't serve as a
        // folder name.
        if (!parent.isEmpty())
            game.writeDescription(requested, level(requested, parent, "l"));
        QString error;
        QVERIFY(VersionManager::instance()->resolvedJson(requested, &error).isEmpty());
        // The wording matters: an id that is merely not found also gives an empty result. For the
        // parent rows the empty result says enough, because a parent that is only absent would
        // leave the child as its own root.
        QVERIFY2(error.contains(QStringLiteral("无效")), qPrintable(error));
    }

    void rules_data()
    {
        QTest::addColumn<QByteArray>("rules");
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("arch");
        QTest::addColumn<bool>("allowed");
        const QByteArray allowThenDisallowLinux =
            "[{\"action\":\"allow\"},{\"action\":\"disallow\",\"os\":{\"name\":\"linux\"}}]";
        const QByteArray disallowLinuxThenAllow =
            "[{\"action\":\"disallow\",\"os\":{\"name\":\"linux\"}},{\"action\":\"allow\"}]";
        // No rules means no restriction. Once there is a rule the answer starts as "no" and each
        // rule that applies overwrites it, so the last one that applies decides.
        QTest::newRow("empty list") << QByteArray("[]") << "linux" << "x64" << true;
        QTest::newRow("allow then disallow linux") << allowThenDisallowLinux << "linux" << "x64" << false;
        QTest::newRow("allow then disallow linux, on windows") << allowThenDisallowLinux << "windows" << "x64" << true;
        // The same two rules in the other order: the disallow applies first, then the allow
        // without conditions overrules it.
        QTest::newRow("disallow linux then allow") << disallowLinuxThenAllow << "linux" << "x64" << true;
        QTest::newRow("allow other os only") << QByteArray("[{\"action\":\"allow\",\"os\":{\"name\":\"osx\"}}]") << "linux" << "x64" << false;
        QTest::newRow("allow linux only") << QByteArray("[{\"action\":\"allow\",\"os\":{\"name\":\"linux\"}}]") << "linux" << "x64" << true;
        QTest::newRow("arch x86 on x64") << QByteArray("[{\"action\":\"allow\",\"os\":{\"arch\":\"x86\"}}]") << "linux" << "x64" << false;
        QTest::newRow("arch x86 on x86") << QByteArray("[{\"action\":\"allow\",\"os\":{\"arch\":\"x86\"}}]") << "linux" << "x86" << true;
        // x86_64 in a rule and x64 in the platform are the same architecture, so a bare string
        // comparison would fail here.
        QTest::newRow("arch x86_64 on x64") << QByteArray("[{\"action\":\"allow\",\"os\":{\"arch\":\"x86_64\"}}]") << "linux" << "x64" << true;
        QTest::newRow("arch arm64 on x64") << QByteArray("[{\"action\":\"allow\",\"os\":{\"arch\":\"arm64\"}}]") << "linux" << "x64" << false;
        QTest::newRow("arch arm64 on arm64") << QByteArray("[{\"action\":\"allow\",\"os\":{\"arch\":\"arm64\"}}]") << "linux" << "arm64" << true;
        // An architecture that isn't recognised is dropped from the rule, leaving an allow without
        // conditions.
        QTest::newRow("unknown arch adds no condition") << QByteArray("[{\"action\":\"allow\",\"os\":{\"arch\":\"ppc\"}}]") << "linux" << "x64" << true;
        QTest::newRow("name and arch both must match")
            << QByteArray("[{\"action\":\"allow\",\"os\":{\"name\":\"linux\",\"arch\":\"arm64\"}}]") << "linux" << "x64" << false;
        QTest::newRow("os version pattern ignored")
            << QByteArray("[{\"action\":\"allow\",\"os\":{\"name\":\"linux\",\"version\":\"^10\\\\.\"}}]") << "linux" << "x64" << true;
        // A rule that asks for a feature to be on is skipped, and with no other rule the answer
        // stays "no".
        QTest::newRow("feature true never applies")
            << QByteArray("[{\"action\":\"allow\",\"features\":{\"is_demo_user\":true}}]") << "linux" << "x64" << false;
        QTest::newRow("features all false apply")
            << QByteArray("[{\"action\":\"allow\",\"features\":{\"is_demo_user\":false,\"has_custom_resolution\":false}}]")
            << "linux" << "x64" << true;
        QTest::newRow("disallow without allow") << QByteArray("[{\"action\":\"disallow\"}]") << "linux" << "x64" << false;
    }
    void rules()
    {
        QFETCH(QByteArray, rules);
        QFETCH(QString, os);
        QFETCH(QString, arch);
        QFETCH(bool, allowed);
        const QJsonArray list = parseArray(rules);
        // Unparsable rules would come out as an empty list, which allows everything, and rows that
        // expect true would pass for the wrong reason.
        QVERIFY(rules == "[]" || !list.isEmpty());
        QCOMPARE(versionrules::allows(list, RulesPlatform{os, arch}), allowed);
    }

    void rulesAnswerForThisMachine()
    {
        // Ties this test to a Linux machine; elsewhere it fails, as the other rule tests pass
        // their platform in and this one asks for the real one.
        QCOMPARE(RulesPlatform::current().os, QStringLiteral("linux"));
        QVERIFY(VersionManager::rulesAllow(parseArray("[{\"action\":\"allow\",\"os\":{\"name\":\"linux\"}}]")));
        QVERIFY(!VersionManager::rulesAllow(parseArray("[{\"action\":\"allow\",\"os\":{\"name\":\"windows\"}}]")));
    }

    void modernLibrariesForLinux()
    {
        GameFolder game;
        game.copyFixture(QStringLiteral("1.20.1"));
        game.copyFixture(kFabric);
        const QJsonObject r = VersionManager::instance()->resolvedJson(kFabric);
        const QList<LibraryEntry> libs = versionlibs::list(r, platform("linux", "x64"), QStringLiteral("https://libs.example.invalid"));
        // Parents come first here too: three entries from 1.20.1, then the loader's three. Only
        // the natives for the given platform are in the list.
        QCOMPARE(entryPaths(libs), (QStringList{"com/mojang/logging/1.1.1/logging-1.1.1.jar",
                                                "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar",
                                                "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar",
                                                "org/ow2/asm/asm/9.5/asm-9.5.jar",
                                                "net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar",
                                                "net/fabricmc/fabric-loader/0.14.21/fabric-loader-0.14.21.jar"}));
        const LibraryEntry& logging = libs.at(0);
        // Checksum and size are copied from the description's download entry when it has one.
        QCOMPARE(logging.sha1, QStringLiteral("832b8e6674a9b325a5175a3a6267dfaf34c85139"));
        QCOMPARE(logging.size, qint64(15343));
        QCOMPARE(logging.name, QStringLiteral("com.mojang:logging:1.1.1"));
        QVERIFY(!logging.native);
        QVERIFY(libs.at(2).native); // ":natives-" in the name marks an artifact native
        // Maven-only entries: the library's own repository, a "/" added when missing.
        QCOMPARE(libs.at(3).url, QUrl("https://maven.example.invalid/org/ow2/asm/asm/9.5/asm-9.5.jar"));
        QCOMPARE(libs.at(4).url, QUrl("https://maven.example.invalid/net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar"));
        // A library known only by name and repository has no size or checksum. -1 stands for an
        // unknown size, so 0 must not be read that way.
        QCOMPARE(libs.at(3).size, qint64(-1));
        QVERIFY(libs.at(3).sha1.isEmpty());

        // The platform is applied when listing, not when resolving, so one resolved description
        // can serve both systems.
        const QList<LibraryEntry> onWindows = versionlibs::list(r, platform("windows", "x64"), QString());
        QVERIFY(entryPaths(onWindows).contains("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar"));
        QVERIFY(!entryPaths(onWindows).contains("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar"));
    }

    void legacyNativesAndArch_data()
    {
        QTest::addColumn<QString>("arch");
        QTest::addColumn<QString>("openal");
        // The jar's ending depends on the word size: 64 for x64 and also for arm64, 32 for x86.
        // The lwjgl-platform jar checked below has no such part and is the same in all three rows.
        QTest::newRow("x64") << "x64" << "com/example/openal-natives/2.0/openal-natives-2.0-natives-linux-64.jar";
        QTest::newRow("x86") << "x86" << "com/example/openal-natives/2.0/openal-natives-2.0-natives-linux-32.jar";
        QTest::newRow("arm64") << "arm64" << "com/example/openal-natives/2.0/openal-natives-2.0-natives-linux-64.jar";
    }
    void legacyNativesAndArch()
    {
        QFETCH(QString, arch);
        QFETCH(QString, openal);
        GameFolder game;
        game.copyFixture(QStringLiteral("1.12.2"));
        game.copyFixture(kForge);
        const QJsonObject r = VersionManager::instance()->resolvedJson(kForge);
        const QList<LibraryEntry> libs = versionlibs::list(r, RulesPlatform{QStringLiteral("linux"), arch},
                                                           QStringLiteral("https://libs.example.invalid/"));
        // Five libraries of the base and three of the loader make 8, less the one for osx.
        QCOMPARE(libs.size(), 7); // the osx-only bridge is left out
        QCOMPARE(libs.at(2).path, QStringLiteral("org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/"
                                                 "lwjgl-platform-2.9.4-nightly-20150209-natives-linux.jar"));
        QVERIFY(libs.at(2).native);
        QCOMPARE(libs.at(2).size, qint64(578680));
        QCOMPARE(libs.at(3).path, openal);
        QVERIFY(libs.at(3).native);
        // The forge jar gives an empty url; launchwrapper has only its name.
        QCOMPARE(libs.at(4).name, QStringLiteral("net.minecraftforge:forge:1.12.2-14.23.5.2860"));
        // An empty address in the description is taken as given. The entry stays in the list
        // without an address, and the library host is not filled in for it.
        QVERIFY(libs.at(4).url.isEmpty());
        QCOMPARE(libs.at(5).path, QStringLiteral("net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar"));
        QCOMPARE(libs.at(5).url, QUrl("https://libs.example.invalid/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar"));
    }

    void librarySelection_data()
    {
        QTest::addColumn<QByteArray>("library");
        QTest::addColumn<QString>("arch");
        QTest::addColumn<QString>("path"); // empty: left out
        QTest::addColumn<bool>("native");
        // These natives carry no rules, so the architecture can only be told from the end of the
        // classifier in the name.
        const QByteArray arm =
            "{\"name\":\"org.lwjgl:lwjgl:3.3.1:natives-linux-arm64\",\"downloads\":{\"artifact\":"
            "{\"path\":\"org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux-arm64.jar\",\"size\":5}}}";
        QTest::newRow("arm64 natives on x64") << arm << "x64" << QString() << false;
        QTest::newRow("arm64 natives on x86") << arm << "x86" << QString() << false;
        QTest::newRow("arm64 natives on arm64") << arm << "arm64" << "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux-arm64.jar" << true;
        // On x64 the placeholder becomes 64, and only natives-linux-32 is on offer. The library is
        // left out rather than given the wrong jar.
        QTest::newRow("classifier missing")
            << QByteArray("{\"name\":\"x:y:1\",\"natives\":{\"linux\":\"natives-linux-${arch}\"},"
                          "\"downloads\":{\"classifiers\":{\"natives-linux-32\":{\"path\":\"x/y/1/y-1-natives-linux-32.jar\"}}}}")
            << "x64" << QString() << false;
        // The path comes from the name: the dots of the group become folders, then artifact and
        // version, so a.b:c:1 gives a/b/c/1/c-1.jar.
        QTest::newRow("maven name only") << QByteArray("{\"name\":\"a.b:c:1\"}") << "x64" << "a/b/c/1/c-1.jar" << false;
        // A classifier is added to the file name after a dash, and one that starts with "natives-"
        // also marks the entry as native.
        QTest::newRow("maven name with classifier") << QByteArray("{\"name\":\"a.b:c:1:natives-linux\"}") << "x64"
                                                    << "a/b/c/1/c-1-natives-linux.jar" << true;
        // An empty classifier counts as none, so the file name gets no dash at its end.
        QTest::newRow("maven name empty classifier") << QByteArray("{\"name\":\"a.b:c:1:\"}") << "x64" << "a/b/c/1/c-1.jar" << false;
        QTest::newRow("two-part name") << QByteArray("{\"name\":\"a.b:c\"}") << "x64" << QString() << false;
        QTest::newRow("rules leave it out")
            << QByteArray("{\"name\":\"a:b:1\",\"rules\":[{\"action\":\"allow\",\"os\":{\"name\":\"osx\"}}]}") << "x64" << QString() << false;
        // Single dots and doubled slashes are cleaned away, so one file has one path however it
        // was written.
        QTest::newRow("artifact path with dot parts")
            << QByteArray("{\"name\":\"a:b:1\",\"downloads\":{\"artifact\":{\"path\":\"a/./b//1/b-1.jar\"}}}") << "x64" << "a/b/1/b-1.jar" << false;
        QTest::newRow("artifact path climbs out")
            << QByteArray("{\"name\":\"a:b:1\",\"downloads\":{\"artifact\":{\"path\":\"../../../.bashrc\"}}}") << "x64" << QString() << false;
        // Starts inside the libraries folder but comes out as ../versions/x.jar, so looking at the
        // first part alone is not enough.
        QTest::newRow("artifact path climbs inside")
            << QByteArray("{\"name\":\"a:b:1\",\"downloads\":{\"artifact\":{\"path\":\"a/../../versions/x.jar\"}}}") << "x64" << QString() << false;
        QTest::newRow("artifact path absolute")
            << QByteArray("{\"name\":\"a:b:1\",\"downloads\":{\"artifact\":{\"path\":\"/etc/passwd\"}}}") << "x64" << QString() << false;
        // After the C++ and the JSON escapes the path reads a\..\..\x.jar. The backslash is
        // refused on Linux as well, where it would be an ordinary character.
        QTest::newRow("artifact path backslash")
            << QByteArray("{\"name\":\"a:b:1\",\"downloads\":{\"artifact\":{\"path\":\"a\\\\..\\\\..\\\\x.jar\"}}}") << "x64" << QString() << false;
        QTest::newRow("artifact path drive")
            << QByteArray("{\"name\":\"a:b:1\",\"downloads\":{\"artifact\":{\"path\":\"C:/x.jar\"}}}") << "x64" << QString() << false;
        QTest::newRow("classifier path climbs out")
            << QByteArray("{\"name\":\"x:y:1\",\"natives\":{\"linux\":\"natives-linux\"},"
                          "\"downloads\":{\"classifiers\":{\"natives-linux\":{\"path\":\"../../natives.so\"}}}}")
            << "x64" << QString() << false;
        // A path built from the name is held to the same rule as a given one, whether the dots
        // stand in the group, the artifact or the version.
        QTest::newRow("maven group climbs out") << QByteArray("{\"name\":\"..:b:1\"}") << "x64" << QString() << false;
        QTest::newRow("maven artifact climbs out") << QByteArray("{\"name\":\"a:..:1\"}") << "x64" << QString() << false;
        QTest::newRow("maven version climbs out") << QByteArray("{\"name\":\"a:b:../../..\"}") << "x64" << QString() << false;
    }
    void librarySelection()
    {
        QFETCH(QByteArray, library);
        QFETCH(QString, arch);
        QFETCH(QString, path);
        QFETCH(bool, native);
        const QJsonObject lib = parseObject(library);
        // A row that can't be parsed would give an empty object and no entries, which the rows
        // with an empty path would take for success.
        QVERIFY(!lib.isEmpty());
        const QList<LibraryEntry> libs = versionlibs::list(QJsonObject{{"libraries", QJsonArray{lib}}},
                                                           RulesPlatform{QStringLiteral("linux"), arch}, QStringLiteral("https://l.example.invalid"));
        // An empty path asks for no entry at all, and the native column has no meaning then. On
        // failure the message shows what was listed.
        if (path.isEmpty()) {
            QVERIFY2(libs.isEmpty(), qPrintable(entryPaths(libs).join(' ')));
            return;
        }
        QCOMPARE(libs.size(), 1);
        QCOMPARE(libs.first().path, path);
        QCOMPARE(libs.first().native, native);
    }

    void mavenOnlyLibraryUsesTheOfficialHost()
    {
        // Goes through VersionManager::libraries(), which takes platform and host by itself. The
        // expected address is built from the configured base instead of a fixed one, so it follows
        // a change of the default host.
        const QList<LibraryEntry> libs =
            VersionManager::libraries(QJsonObject{{"libraries", QJsonArray{QJsonObject{{"name", "a.b:c:1"}}}}});
        QCOMPARE(libs.size(), 1);
        QCOMPARE(libs.first().url.toString(), services::base(services::Service::GameLibraries) + QStringLiteral("/a/b/c/1/c-1.jar"));
        QCOMPARE(libs.first().size, qint64(-1));
        QVERIFY(libs.first().sha1.isEmpty());
    }
};

VR_TEST_MAIN(VersionResolveTest)
#include "tst_versionresolve.moc"
