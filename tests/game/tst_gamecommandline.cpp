/*
 * Checks the pieces a launch command is put together from, by calling the launchcmd functions, the
 * static helpers of GameRivivizi and the JSON reading and writing of VersionManager directly,
 * without starting a game. Pure text functions are driven by tables of input and expected output.
 * The functions that touch the disk work in m_dir, which init() empties before each row, so a row
 * sees just the files it has put there itself. File ages, links, FIFOs and permissions are set up
 * by hand, since the expected results depend on them.
 */
#include "foundation/RiviviziConfig.h"
#include "game/GameCommandLine.h"
#include "game/GameRivivizi.h"
#include "game/VersionManager.h"
#include "tests/game/GameFixtures.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>

#include <sys/stat.h>

namespace {

using gamefixtures::readFile;
using gamefixtures::writeFile;

// Sets the modification time outright, so that a test of file ages need not wait for the clock to
// move on. setFileTime() works on an open file, hence the open() first. ReadWrite keeps the
// existing bytes, where WriteOnly alone would empty the file.
void setTime(const QString& path, const QDateTime& when)
{
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(when, QFileDevice::FileModificationTime);
}

} // namespace

class GameCommandLineTest : public QObject {
    Q_OBJECT

private:
    QString m_dir;

private slots:
    // QtTest calls this before every data row as well as before every plain test. Without the
    // removal, the options.txt of one row would still be there for the "missing file" row of
    // options().
    void init()
    {
        m_dir = QDir::tempPath() + QStringLiteral("/cmdline");
        QDir(m_dir).removeRecursively();
        QDir().mkpath(m_dir);
    }

    void splitArguments_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // White space at either end and in runs gives no empty items; the "empty quotes" row below
        // is how an empty item is asked for.
        QTest::newRow("runs of white space") << "  -Xss2M \t -Dx=1\n" << QStringList{"-Xss2M", "-Dx=1"};
        QTest::newRow("quoted value inside an item")
            << "-Dname=\"two words\" 'single q'" << QStringList{"-Dname=two words", "single q"};
        QTest::newRow("backslash outside quotes stays") << "C:\\games\\mc a\\ b" << QStringList{"C:\\games\\mc", "a\\", "b"};
        QTest::newRow("backslash inside quotes escapes")
            << "\"a\\\"b\" 'it\\'s' \"c\\\\d\"" << QStringList{"a\"b", "it's", "c\\d"};
        QTest::newRow("other quote inside quotes") << "\"it's\" 'say \"hi\"'" << QStringList{"it's", "say \"hi\""};
        // A pair of quotes makes an item even with nothing between them, so an empty argument can
        // be passed on purpose: four items come out here, two of them empty.
        QTest::newRow("empty quotes") << "a \"\" b ''" << QStringList{"a", "", "b", ""};
        // The end of the text closes an open quote; the space inside still belongs to the item and
        // nothing is dropped.
        QTest::newRow("unclosed quote") << "x \"open end" << QStringList{"x", "open end"};
        // No-break space, ideographic space and the next-line control character separate items
        // like a plain space. The literal is cut into pieces because b, c and d are hex digits,
        // which the \x escape before them would otherwise take in.
        QTest::newRow("unicode spaces") << QString::fromUtf8("a\xc2\xa0" "b\xe3\x80\x80" "c\xc2\x85" "d")
                                        << QStringList{"a", "b", "c", "d"};
        QTest::newRow("nothing") << "   " << QStringList{};
    }

    void splitArguments()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(GameRivivizi::splitArguments(text), expected);
    }

    void substituteAndExpand()
    {
        // The value of b is itself a placeholder. Names are matched by case, so ${A} below stays
        // as it stands, just like the unknown ${c}.
        const launchcmd::Table table{{"a", "1"}, {"b", "${a}"}, {"launcher_name", "Velmar Rivivizi"}};
        QCOMPARE(GameRivivizi::substitute(QStringLiteral("${a}-${A}-${c}-${a}"), table), QStringLiteral("1-${A}-${c}-1"));

        // One array with each shape an argument list may take: plain strings, things that are no
        // argument at all, and objects with or without rules whose value is a string, a list or a
        // number.
        const QJsonArray args = QJsonDocument::fromJson(
            "[\"--x\", \"${a}\", 7, null, {},"
            " {\"rules\": [{\"action\": \"allow\"}], \"value\": \"-Dlauncher=${launcher_name}\"},"
            " {\"rules\": [{\"action\": \"disallow\"}], \"value\": \"refused\"},"
            " {\"value\": [\"--p\", 5, \"${a}\"]}, {\"value\": 3}]").array();
        // The list starts with an item of its own to show that expand() appends and does not
        // replace what the caller has gathered so far.
        QStringList out{"kept"};
        // Stands in for the real rule check. It answers false for an empty array, so the expected
        // "--p" shows that an object without rules is taken without asking for a matching rule.
        launchcmd::expand(args, table, [](const QJsonArray& rules) {
            return rules.at(0).toObject().value(QStringLiteral("action")).toString() == QLatin1String("allow");
        }, out);
        // Traced through: 7, null, {} and the object whose value is 3 leave nothing, and "refused"
        // falls to its rule. Inside the list value, however, the 5 becomes an empty string and
        // keeps its place between "--p" and "1".
        QCOMPARE(out, (QStringList{"kept", "--x", "1", "-Dlauncher=Velmar Rivivizi", "--p", "", "1"}));
    }

    // Values go in as they stand: a "${...}" inside a value (a version
    // type, a player name, a folder) is never expanded again, whatever
    // order the table is walked in.
    void substitutionIsOnePass_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("value naming the token") << "${version_type}" << "${auth_access_token}";
        QTest::newRow("player name naming the token") << "--username ${auth_player_name} --accessToken ${auth_access_token}"
                                                      << "--username ${auth_access_token}x --accessToken SECRET";
        // The two ${version_name} differ in origin: the one brought in by the folder's value
        // stays, the one written in the text becomes 1.20.
        QTest::newRow("folder with a placeholder") << "-Dlib=${natives_directory}/${version_name}"
                                                   << "-Dlib=/g/${version_name}/n/1.20";
        QTest::newRow("each occurrence once") << "${version_name}${version_name}" << "1.201.20";
        // A name missing from the table is left with its braces, and so is a "${" at the end that
        // is never closed. Neither stops the known name between them from being replaced.
        QTest::newRow("unknown names stay") << "${nope}-${version_name}-${" << "${nope}-1.20-${";
        // The first "${" does not swallow the inner placeholder. The inner one is replaced, and
        // the "${a1.20}" this forms is not looked up again.
        QTest::newRow("unknown around a known one") << "${a${version_name}}" << "${a1.20}";
        QTest::newRow("empty name") << "${}${version_name}" << "${}1.20";
    }

    void substitutionIsOnePass()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Three of the values contain the name of another entry. If the table were applied entry
        // by entry to the whole text, the result would depend on which entry came first, and
        // SECRET could end up in the version type or the player name.
        const launchcmd::Table table{{"version_type", "${auth_access_token}"},
                                     {"auth_player_name", "${auth_access_token}x"},
                                     {"auth_access_token", "SECRET"},
                                     {"natives_directory", "/g/${version_name}/n"},
                                     {"version_name", "1.20"}};
        // Many runs: a hash table's order differs between processes and sizes.
        for (int i = 0; i < 20; ++i) {
            // Starts from the five entries each time and adds i fillers, so the table grows from 5
            // to 24 entries over the runs. The fillers are not named in any of the texts, so the
            // expected result is the same for each size.
            launchcmd::Table copy = table;
            for (int j = 0; j < i; ++j)
                copy.insert(QStringLiteral("filler%1").arg(j), QStringLiteral("${auth_access_token}"));
            QCOMPARE(GameRivivizi::substitute(text, copy), expected);
        }
    }

    void mainClassNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("vanilla") << "net.minecraft.client.main.Main" << true;
        QTest::newRow("launchwrapper") << "net.minecraft.launchwrapper.Launch" << true;
        // Slashes are accepted as separators beside dots, and the rules on empty parts apply to
        // both, as the "trailing slash" row shows.
        QTest::newRow("slashes") << "cpw/mods/bootstraplauncher/BootstrapLauncher" << true;
        QTest::newRow("inner class and digits") << "a.b$Inner2._x" << true;
        QTest::newRow("unicode letters") << "游戏.主类" << true;
        // The main class stands on the java command line where options may also stand. A name with
        // a leading dash would be read by java as an option, which is why the check has to refuse
        // it before a process is started.
        QTest::newRow("java agent") << "-javaagent:/tmp/evil.jar" << false;
        QTest::newRow("jar option") << "-jar" << false;
        QTest::newRow("space") << "net.minecraft Main" << false;
        QTest::newRow("leading dot") << ".Main" << false;
        QTest::newRow("doubled dot") << "a..Main" << false;
        QTest::newRow("trailing slash") << "a/Main/" << false;
        // A digit may not begin any part of the name, not just the first part; later in a part it
        // is fine, as in Inner2 above.
        QTest::newRow("digit first") << "a.1Main" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("equals sign") << "-Dx=y" << false;
    }

    void mainClassNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(launchcmd::isJavaClassName(name), valid);
    }

    // The files a launch writes: a link at the path is replaced, its target
    // keeps its bytes and mode; a FIFO at the path blocks nothing.
    void launchFilesNeverGoThroughLinks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow(".classpath") << ".classpath";
        QTest::newRow("options.txt") << "options.txt";
        QTest::newRow("version description") << "1.20.json";
    }

    void launchFilesNeverGoThroughLinks()
    {
        QFETCH(QString, file);
        // The decoy lies beside m_dir, not in it, so init() does not clear it away and the last
        // line of this test has to.
        const QString path = m_dir + QLatin1Char('/') + file;
        const QString decoy = m_dir + QStringLiteral("/../decoy-") + file;
        QVERIFY(writeFile(decoy, "fullscreen:true\nother user's\n"));
        // A mode of its own for the decoy, with read access for others but not for the group, so
        // that a write which resets the mode would show.
        QVERIFY(QFile::setPermissions(decoy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        QVERIFY(QFile::link(decoy, path));
        // Each file name goes to the function that writes that file during a launch; all three
        // must treat a link in the same way.
        if (file == QLatin1String(".classpath"))
            launchcmd::writeClassPathCache(path, {QStringLiteral("/v/a.jar")});
        else if (file == QLatin1String("options.txt"))
            launchcmd::rewriteOptions(path, false);
        else
            QVERIFY(VersionManager::writeJson(path, QJsonObject{{QStringLiteral("id"), QStringLiteral("1.20")}}));
        QCOMPARE(readFile(decoy), QByteArray("fullscreen:true\nother user's\n"));
        // Qt reports the owner's rights twice, as Owner and as User bits. The mask 0x0fff cuts off
        // the Owner bits and leaves those for user, group and others to compare.
        QCOMPARE(QFile::permissions(decoy) & 0x0fff, QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadOther);
        // Both checks are needed: isFile() follows a link, so by itself it would also be true for
        // a link that still points at the decoy.
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(QFileInfo(path).isFile());
        if (file == QLatin1String("options.txt")) // read through the user's link, written as our own file
            QCOMPARE(readFile(path), QByteArray("fullscreen:false\nother user's\n"));
        QFile::remove(decoy);
    }

    void fifosAtLaunchPathsBlockNothing()
    {
        const QString options = m_dir + QStringLiteral("/options.txt");
        const QString cache = m_dir + QStringLiteral("/.classpath");
        const QString description = m_dir + QStringLiteral("/1.20.json");
        // FIFOs stand at all three paths before anything is called. Nobody ever opens the other
        // end, so a blocking open would hang the test and not merely fail it.
        for (const QString& path : {options, cache, description})
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // Each would wait for a writer if opened the ordinary way.
        QVERIFY(launchcmd::readClassPathCache(cache, {}).isEmpty());
        launchcmd::rewriteOptions(options, true);
        QVERIFY(VersionManager::readJson(description).isEmpty());
        launchcmd::writeClassPathCache(cache, {QStringLiteral("/v/a.jar")});
        // The description writer reports that it could not write. The two void functions above
        // have no result to look at, so for them the check is that they return and leave the FIFO
        // in place.
        QVERIFY(!VersionManager::writeJson(description, QJsonObject{{QStringLiteral("id"), QStringLiteral("1.20")}}));
        for (const QString& path : {options, cache, description}) {
            // lstat() looks at the path itself. Unlike a link, a FIFO is not replaced by a regular
            // file.
            struct stat st {};
            QVERIFY(::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        }
    }

    void placeholders_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("xuid");
        QTest::addColumn<QString>("expectedToken");
        QTest::addColumn<QString>("expectedXuid");
        QTest::addColumn<QString>("userType");
        // The account does carry a token and an xuid here, yet offline wins: both are given as "0"
        // and the user type is legacy.
        QTest::newRow("offline") << true << "tok-123456789" << "x1" << "0" << "0" << "legacy";
        QTest::newRow("online") << false << "tok-123456789" << "2535" << "tok-123456789" << "2535" << "msa";
        QTest::newRow("online without xuid") << false << "tok-123456789" << "" << "tok-123456789" << "0" << "msa";
        // Without a token an online account is treated like an offline one. Even the xuid 2535
        // that is there is dropped for "0", so the game does not get half a login.
        QTest::newRow("online without token") << false << "" << "2535" << "0" << "0" << "legacy";
    }

    void placeholders()
    {
        QFETCH(bool, offline);
        QFETCH(QString, token);
        QFETCH(QString, xuid);
        QFETCH(QString, expectedToken);
        QFETCH(QString, expectedXuid);
        QFETCH(QString, userType);

        RiviviziConfig config;
        config.gameDir = QStringLiteral("/g");
        Account a;
        a.name = QStringLiteral("Alex");
        a.offline = offline;
        a.accessToken = token;
        a.xuid = xuid;
        config.accounts = {a};
        // With "assets" set to legacy, game_assets below has to be the virtual/legacy folder under
        // the game folder.
        const QJsonObject description{{"type", "snapshot"}, {"assets", "legacy"}};
        const launchcmd::Table t = launchcmd::placeholders(config, description, QStringLiteral("1.8.9"),
                                                           QStringLiteral("/g/versions/1.8.9/natives"),
                                                           {QStringLiteral("/a.jar"), QStringLiteral("/b.jar")});
        QCOMPARE(t.value("auth_access_token"), expectedToken);
        QCOMPARE(t.value("auth_session"), expectedToken);
        QCOMPARE(t.value("auth_xuid"), expectedXuid);
        QCOMPARE(t.value("user_type"), userType);
        QCOMPARE(t.value("auth_player_name"), QStringLiteral("Alex"));
        // Compared with currentUuid() and not with a literal, because the account is given no uuid
        // here.
        QCOMPARE(t.value("auth_uuid"), config.currentUuid());
        QCOMPARE(t.value("version_type"), QStringLiteral("snapshot"));
        QCOMPARE(t.value("assets_index_name"), QStringLiteral("legacy"));
        QCOMPARE(t.value("classpath"), QStringLiteral("/a.jar:/b.jar"));
        QCOMPARE(t.value("game_assets"), QStringLiteral("/g/assets/virtual/legacy"));
        QCOMPARE(t.value("library_directory"), QStringLiteral("/g/libraries"));
        QCOMPARE(t.value("launcher_name"), t.value("rivivizi_name"));
        QCOMPARE(t.value("launcher_version"), QStringLiteral("1.0.0"));
        // Guards the table as a whole: a placeholder added or lost changes the count, even if none
        // of the lines above names it.
        QCOMPARE(t.size(), 24);
    }

    void jvmFiltering()
    {
        QStringList jvm{"-Xmx1M"};
        // -cp and -classpath go together with the item after them; were "/their/cp" left behind,
        // java would take it for the main class. The library path is dropped with and without a
        // value. The match is by case, so "-CP" stays.
        launchcmd::appendDescriptionJvm({"-Djava.library.path=/x", "-XstartOnFirstThread", "-cp", "/their/cp",
                                         "-classpath", "/also", "-Dos.name=Linux", "-CP", "-Djava.library.path"},
                                        jvm);
        QCOMPARE(jvm, (QStringList{"-Xmx1M", "-XstartOnFirstThread", "-Dos.name=Linux", "-CP"}));

        QStringList game = launchcmd::legacyGameArguments(QStringLiteral(" --username  ${auth_player_name} --x "),
                                                          {{"auth_player_name", "Steve"}});
        QCOMPARE(game, (QStringList{"--username", "Steve", "--x"}));
        // Changes the list in place. The three items already there keep their position, so mid(3)
        // below sees just what was added.
        launchcmd::appendWindowSize(game, 854, 480);
        QCOMPARE(game.mid(3), (QStringList{"--width", "854", "--height", "480"}));
        // Three cases in which nothing may be added: a width is already given, fullscreen is asked
        // for, or one side is 0. The sizes stay 2, 1 and 0, which is the sum of 3 checked at the
        // end.
        QStringList sized{"--width", "100"};
        launchcmd::appendWindowSize(sized, 854, 480);
        QStringList full{"--fullscreen"};
        launchcmd::appendWindowSize(full, 854, 480);
        QStringList unset;
        launchcmd::appendWindowSize(unset, 0, 480);
        QCOMPARE(sized.size() + full.size() + unset.size(), 3);
    }

    void classPathCache()
    {
        const QString child = m_dir + QStringLiteral("/child.json");
        const QString parent = m_dir + QStringLiteral("/parent.json");
        const QString cache = m_dir + QStringLiteral("/.classpath");
        QVERIFY(writeFile(child, "{}") && writeFile(parent, "{}"));
        // Cut to whole seconds, so that the ages below differ by full seconds whatever precision
        // the file system stores.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
        setTime(child, now.addSecs(-60));
        setTime(parent, now.addSecs(-60));

        QVERIFY(launchcmd::readClassPathCache(cache, {child, parent}).isEmpty()); // none yet
        // The client jar comes first, then the libraries in their order. The second x.jar is
        // dropped in favour of the first, while X.jar is another file because case counts.
        const QStringList list = launchcmd::buildClassPath(QStringLiteral("/v/a.jar"),
                                                           {QStringLiteral("/l/x.jar"), QStringLiteral("/l/y.jar"),
                                                            QStringLiteral("/l/x.jar"), QStringLiteral("/l/X.jar")});
        QCOMPARE(list, (QStringList{"/v/a.jar", "/l/x.jar", "/l/y.jar", "/l/X.jar"}));
        launchcmd::writeClassPathCache(cache, list);
        QCOMPARE(readFile(cache), QByteArray("/v/a.jar\n/l/x.jar\n/l/y.jar\n/l/X.jar"));
        // The cache was written just now and both descriptions are a minute old, so the list comes
        // back unchanged.
        QCOMPARE(launchcmd::readClassPathCache(cache, {child, parent}), list);

        // Any description of the chain newer than the cache makes it stale.
        setTime(parent, now.addSecs(60));
        QVERIFY(launchcmd::readClassPathCache(cache, {child, parent}).isEmpty());
        // Makes the parent old again, so that the last check can fail for one reason alone, the
        // cache holding nothing but line breaks.
        setTime(parent, now.addSecs(-60));
        QVERIFY(writeFile(cache, "\n\n"));
        setTime(cache, now);
        QVERIFY(launchcmd::readClassPathCache(cache, {child, parent}).isEmpty()); // empty cache
    }

    void options_data()
    {
        QTest::addColumn<QByteArray>("before"); // "<none>": no file
        QTest::addColumn<bool>("fullscreen");
        QTest::addColumn<QByteArray>("after");
        // A new file gets the one line without a line break before or after it.
        QTest::newRow("missing file") << QByteArray("<none>") << true << QByteArray("fullscreen:true");
        QTest::newRow("replaced in place") << QByteArray("a:1\nfullscreen:true\nb:2\n") << false
                                           << QByteArray("a:1\nfullscreen:false\nb:2\n");
        // The blank line follows from working on lines: "lang:zh_cn\n" splits into "lang:zh_cn"
        // and an empty item, the setting becomes the third, and joining them puts two line breaks
        // in between.
        QTest::newRow("appended after the last line break") << QByteArray("lang:zh_cn\n") << false
                                                            << QByteArray("lang:zh_cn\n\nfullscreen:false");
        QTest::newRow("every such line") << QByteArray("fullscreen:x\nfullscreen:y") << true
                                         << QByteArray("fullscreen:true\nfullscreen:true");
        // The leading space makes this a different line, so it is kept and the setting is added
        // after it.
        QTest::newRow("prefix must start the line") << QByteArray(" fullscreen:true") << false
                                                    << QByteArray(" fullscreen:true\nfullscreen:false");
    }

    void options()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, fullscreen);
        QFETCH(QByteArray, after);
        const QString path = m_dir + QStringLiteral("/options.txt");
        if (before != "<none>")
            QVERIFY(writeFile(path, before));
        launchcmd::rewriteOptions(path, fullscreen);
        QCOMPARE(readFile(path), after);
    }

    // The player's own options file, which the player cannot read: rewriting
    // it would lose every setting. Run as an ordinary user even under root.
    void unreadableOptionsLeftAlone()
    {
        // A folder of its own, since both it and the file are handed to the other user.
        const QString folder = m_dir + QStringLiteral("/player");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/options.txt");
        QVERIFY(writeFile(path, "keep:me\n"));
        // Write permission without read: opening the file for writing would work, so an
        // implementation that ignores the failed read could overwrite it.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        otheruser::openWayTo(path);
        QVERIFY(otheruser::giveToOther(folder));
        QVERIFY(otheruser::giveToOther(path));
        {
            // The block limits how long the test acts as the player; the final comparison is made
            // after it.
            otheruser::AsOtherUser player;
            QVERIFY(player.ok());
            QFile probe(path);
            // Proves the setup first. Root can read any file whatever its mode, and then the test
            // would show nothing.
            QVERIFY(!probe.open(QIODevice::ReadOnly));
            // The folder is writable, so a replacement file could be put in place. That the bytes
            // survive is therefore the choice of rewriteOptions() and not a lack of rights.
            QVERIFY(QFileInfo(folder).isWritable());
            launchcmd::rewriteOptions(path, true);
            // Gives read access back while still acting as the owner, so that the file can be
            // compared below.
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        QCOMPARE(readFile(path), QByteArray("keep:me\n"));
    }

    void modsAndRenderer_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<QString>("mods");
        QTest::addColumn<QString>("note");
        const QString sep = QStringLiteral("　·　");
        // With nothing installed the count is still given, and the renderer note is empty because
        // "auto" without the mod has nothing to report.
        QTest::newRow("vanilla, nothing") << QStringList{} << "1.20.1" << "auto"
                                          << QStringLiteral("[启动器] 模组：0 个启用") + sep + QStringLiteral("加载器：无（原版不读取 mods）")
                                          << QString();
        QTest::newRow("vulkan without the mod")
            << QStringList{"sodium.jar", "old.jar.disabled"} << "1.20.1-fabric-0.15.0" << "vulkan"
            << QStringLiteral("[启动器] 模组：1 个启用，1 个已禁用") + sep + QStringLiteral("加载器：Fabric")
            << QStringLiteral("[启动器] 已选择 Vulkan 后端，但 mods 里没有 VulkanMod —— 游戏仍会使用 OpenGL");
        // The name is matched without regard to case and with a version after it; the rows below
        // use the all lower case form.
        QTest::newRow("vulkan with the mod")
            << QStringList{"VulkanMod_1.20-0.4.jar"} << "1.20.1-fabric-0.15.0" << "vulkan"
            << QStringLiteral("[启动器] 模组：1 个启用") + sep + QStringLiteral("加载器：Fabric")
            << QStringLiteral("[启动器] 检测到 VulkanMod，游戏将使用 Vulkan 渲染");
        QTest::newRow("opengl with the mod")
            << QStringList{"vulkanmod.jar"} << "1.20.1-fabric-0.15.0" << "opengl"
            << QStringLiteral("[启动器] 模组：1 个启用") + sep + QStringLiteral("加载器：Fabric")
            << QStringLiteral("[启动器] 检测到 VulkanMod，如需 OpenGL 请禁用该模组");
        QTest::newRow("auto with the mod")
            << QStringList{"vulkanmod.jar", "vulkanmod2.jar.disabled"} << "1.20.1-fabric-0.15.0" << "auto"
            << QStringLiteral("[启动器] 模组：1 个启用，1 个已禁用") + sep + QStringLiteral("加载器：Fabric")
            << QStringLiteral("[启动器] 检测到 VulkanMod，自动使用 Vulkan 渲染");
        // The .disabled ending takes the file out of the renderer's view, so "opengl" has no
        // conflict to report, though the file still counts among the disabled ones.
        QTest::newRow("disabled mod does not count")
            << QStringList{"vulkanmod.jar.disabled"} << "1.20.1" << "opengl"
            << QStringLiteral("[启动器] 模组：0 个启用，1 个已禁用") + sep + QStringLiteral("加载器：无（原版不读取 mods）")
            << QString();
    }

    void modsAndRenderer()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, version);
        QFETCH(QString, renderer);
        QFETCH(QString, mods);
        QFETCH(QString, note);
        const QString dir = m_dir + QStringLiteral("/mods");
        QDir().mkpath(dir);
        // Two bytes are enough as content, since the expected lines follow from the file names,
        // the version id and the chosen renderer.
        for (const QString& f : files)
            QVERIFY(writeFile(dir + QLatin1Char('/') + f, "PK"));
        QCOMPARE(launchcmd::modsLine(dir, version), mods);
        QCOMPARE(launchcmd::rendererLine(dir, renderer), note);
    }
};

// The class carries Q_OBJECT inside a .cpp file, so the moc output has to be included at the end,
// after the class is complete.
VR_TEST_MAIN(GameCommandLineTest)
#include "tst_gamecommandline.moc"
