/*
 * Checks what readModJars makes of a folder: which files become records, in which order, and which
 * fields come from fabric.mod.json, quilt.mod.json or META-INF/mods.toml. The table tests write
 * one jar per row into a fresh folder, read it back through the folder listing and compare each
 * field, with the file name as the fallback for id and name. The hostile cases start from a valid
 * jar, damage its directory bytes with putU32 or declareSizes, and expect one plain record and no
 * new files. The largest archive is read in a memory-limited child process.
 */
#include "mods/ModJarInfo.h"
#include "tests/mods/PythonJars.h"
#include "tests/support/HandZip.h"
#include "tests/support/LimitedChild.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using pyjars::Entry;
// QtTest keeps table cells in QVariant, so addColumn and QFETCH need this list type registered.
Q_DECLARE_METATYPE(QList<Entry>)

namespace {

QByteArray fabricJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson();
}

// Joins the list as id=version pairs in the order it came, so one string comparison checks content
// and order together. A dependency without a usable version shows as "alpha=".
QString depsText(const QList<ModJarDep>& deps)
{
    QStringList out;
    for (const ModJarDep& d : deps)
        out << d.id + QLatin1Char('=') + d.version;
    return out.join(QLatin1Char(','));
}

// A file that can't be opened reads as empty, just like a file with no bytes.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when every byte was accepted; f closes when it leaves scope, so the file is complete
// once the caller goes on.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Overwrites four bytes in place, lowest byte first, as zip stores its numbers: 0x80000000 becomes
// 00 00 00 80. The caller must pass an offset with four bytes left behind it.
void putU32(QByteArray& bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

// Sets the sizes the central directory declares for its first entry.
void declareSizes(QByteArray& jar, quint32 compressed, quint32 uncompressed)
{
    // "PK\1\2" opens a central directory record. In it the compressed size sits at offset 20 and
    // the uncompressed size at 24; the local header and the data keep their true values.
    const int central = jar.indexOf(QByteArray("PK\x01\x02", 4));
    putU32(jar, central + 20, compressed);
    putU32(jar, central + 24, uncompressed);
}

} // namespace

class ModJarsTest : public QObject {
    Q_OBJECT

private slots:
    // A 520 KB jar whose fabric.mod.json inflates to 510 MiB (and says so):
    // the entry is left out unread and the jar is still listed by its file
    // name. The listing runs in a child that may map only 768 MiB more, so
    // a reader that took the whole entry fails there, not on the machine.
    void oversizedMetadataIsSkipped()
    {
        QTemporaryDir box;
        const QString mods = box.filePath(QStringLiteral("mods"));
        QVERIFY(QDir().mkpath(mods));
        // One MiB of blanks repeated 510 times gives the 510 MiB, and deflate shrinks such a run
        // about a thousandfold. The second, tiny entry makes the jar hold something besides the
        // metadata.
        const QByteArray jar = handzip::build({handzip::repeated("fabric.mod.json", QByteArray(1 << 20, ' '), 510),
                                               handzip::stored("a/B.class", "cafe")});
        // Guards the fixture itself: the jar must stay small on disk, so that only the inflated
        // size is large.
        QVERIFY2(jar.size() < 600 * 1024, qPrintable(QString::number(jar.size())));
        QVERIFY(writeFile(mods + QStringLiteral("/bomb-1.0.jar"), jar));
        // The child's exit code tells the failures apart: 1 for a wrong number of records, 2 for a
        // record with the wrong id or with metadata, 0 for success.
        const testsupport::ChildEnd end = testsupport::runLimited([&mods] {
            const QList<ModJarInfo> jars = readModJars(mods);
            if (jars.size() != 1)
                return 1;
            // With the entry skipped the id falls back to the file name minus ".jar", and hasMeta
            // stays false as if the jar had no metadata.
            return jars.first().id == QLatin1String("bomb-1.0") && !jars.first().hasMeta ? 0 : 2;
        }, 768LL * 1024 * 1024);
        QVERIFY2(end.exited && end.code == 0, qPrintable(end.text()));
    }

    // One jar per row, read through the folder listing.
    void metadata_data()
    {
        // The first two columns are input, the others the expected record. Rows are streamed by
        // position, so a new column has to be added at the same place in every row.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("authors");
        QTest::addColumn<QString>("depends");
        QTest::addColumn<bool>("fromModJson");
        QTest::addColumn<bool>("hasMeta");

        // Five authors go in and four come out, the last two empty: of the three items without a
        // usable name one is dropped and two stay as empty strings. Values in depends that aren't
        // strings are mixed in to fix what they turn into.
        const QJsonObject sodium{
            {QStringLiteral("schemaVersion"), 1},
            {QStringLiteral("id"), QStringLiteral("sodium")},
            {QStringLiteral("name"), QStringLiteral("Sodium 钠")},
            {QStringLiteral("version"), QStringLiteral("0.5.8+mc1.20.4")},
            {QStringLiteral("description"), QStringLiteral("Rendering engine")},
            {QStringLiteral("authors"),
             QJsonArray{QStringLiteral("JellySquid"), QJsonObject{{QStringLiteral("name"), QStringLiteral("IMS")}}, 7,
                        QJsonObject{{QStringLiteral("contact"), QJsonObject()}}, QStringLiteral("")}},
            // Written out of key order on purpose: the reader sorts by key.
            {QStringLiteral("depends"),
             QJsonObject{{QStringLiteral("minecraft"), QJsonArray{QStringLiteral("1.20.4"), QStringLiteral("1.20.5")}},
                         {QStringLiteral("fabric-api"), QStringLiteral(">=0.90")},
                         {QStringLiteral("zeta"), QJsonArray()},
                         {QStringLiteral("alpha"), 3},
                         {QStringLiteral("fabricloader"), QStringLiteral(">=0.15")}}}};
        // An array of versions gives its first item, so minecraft becomes 1.20.4. The empty array
        // of zeta and the number of alpha both give an empty version, but the ids stay in the
        // list.
        QTest::newRow("fabric fields")
            << "sodium-fabric-0.5.8.jar" << QList<Entry>{{QStringLiteral("fabric.mod.json"), fabricJson(sodium)}}
            << "sodium" << QStringLiteral("Sodium 钠") << "0.5.8+mc1.20.4" << "Rendering engine"
            << QStringList{QStringLiteral("JellySquid"), QStringLiteral("IMS"), QString(), QString()}
            << "alpha=,fabric-api=>=0.90,fabricloader=>=0.15,minecraft=1.20.4,zeta=" << true << true;

        // Depends written in the file in reverse key order, as raw text.
        QTest::newRow("depends in key order")
            << "lib.jar"
            << QList<Entry>{{QStringLiteral("fabric.mod.json"),
                             "{\"id\":\"lib\",\"depends\":{\"zz\":\"*\",\"mm\":[\">=1\"],\"aa\":\"1.0\"}}"}}
            << "lib" << "lib" << "" << "" << QStringList() << "aa=1.0,mm=>=1,zz=*" << true << true;

        const QJsonObject quilt{
            {QStringLiteral("schema_version"), 1},
            {QStringLiteral("quilt_loader"),
             QJsonObject{{QStringLiteral("id"), QStringLiteral("qsl_mod")},
                         {QStringLiteral("version"), QStringLiteral("2.1")},
                         {QStringLiteral("metadata"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Quilted")}}},
                         {QStringLiteral("depends"), QJsonArray{QStringLiteral("quilt_loader"),
                                                                QJsonObject{{QStringLiteral("id"),
                                                                             QStringLiteral("qsl")}}}}}}};
        // Only id and version are expected from quilt_loader. The name under metadata isn't used,
        // so the name falls back to "quilted-2.1", and a depends array yields no dependencies. The
        // 0 in the entry is the zip method for stored data.
        QTest::newRow("quilt under quilt_loader")
            << "quilted-2.1.jar" << QList<Entry>{{QStringLiteral("quilt.mod.json"), fabricJson(quilt), 0}}
            << "qsl_mod" << "quilted-2.1" << "2.1" << "" << QStringList() << "" << true << true;

        // The quilt file is listed first in the archive and still loses, so the choice goes by
        // file name and not by position.
        QTest::newRow("fabric wins over quilt")
            << "both.jar"
            << QList<Entry>{{QStringLiteral("quilt.mod.json"), "{\"quilt_loader\":{\"id\":\"q\"}}"},
                            {QStringLiteral("fabric.mod.json"), "{\"id\":\"f\"}"}}
            << "f" << "both" << "" << "" << QStringList() << "" << true << true;

        // Each key occurs with traps around it: trailing blanks and a CR after "create", a second
        // modId and displayName, and a modId under the dependencies. The first value of each key
        // is the one expected, and the dependency table adds nothing to depends.
        const QByteArray toml = "modLoader=\"javafml\"\n"
                                "[[mods]]\n"
                                "  modId=\"create\"  \r\n"
                                "version=\"0.5.1\"\n"
                                "displayName=\"Create\"\n"
                                "modId=\"second\"\n"
                                "displayName=\"Ignored\"\n"
                                "[[dependencies.create]]\n"
                                "    modId=\"forge\"\n";
        QTest::newRow("mods.toml")
            << "create-1.20.1.jar" << QList<Entry>{{QStringLiteral("META-INF/mods.toml"), toml}}
            << "create" << "Create" << "0.5.1" << "" << QStringList() << "" << false << true;

        // Text after the NUL isn't seen, so modId is missing and the id falls back to "nul", while
        // displayName before it still counts. hasMeta is false although a name was found: for this
        // format it follows the id.
        QTest::newRow("mods.toml up to NUL")
            << "nul.jar" << QList<Entry>{{QStringLiteral("META-INF/mods.toml"),
                                          QByteArray("displayName=\"Shown\"\n") + QByteArray(1, '\0') + "modId=\"hidden\"\n"}}
            << "nul" << "Shown" << "" << "" << QStringList() << "" << false << false;

        // Keys with blanks around the equals sign aren't recognised. Id and name both fall back to
        // "spaced-1.0", and even the version stays empty.
        QTest::newRow("mods.toml spaced equals")
            << "spaced-1.0.jar"
            << QList<Entry>{{QStringLiteral("META-INF/mods.toml"),
                             "modId = \"spaced\"\ndisplayName = \"Spaced\"\nversion = \"1\"\n"}}
            << "spaced-1.0" << "spaced-1.0" << "" << "" << QStringList() << "" << false << false;

        // The presence of fabric.mod.json settles the format. When it doesn't parse, the fields
        // take their fallbacks, both flags stay true and the modId in mods.toml is left alone.
        QTest::newRow("broken json not retried as toml")
            << "broken.jar"
            << QList<Entry>{{QStringLiteral("fabric.mod.json"), "{\"id\": \"broken\", "},
                            {QStringLiteral("META-INF/mods.toml"), "modId=\"toml\"\n"}}
            << "broken" << "broken" << "" << "" << QStringList() << "" << true << true;

        // A value of the wrong type counts as absent: id 5 and the name array give the file name,
        // version 1.2 gives an empty text, and the string for authors and the array for depends
        // give empty lists.
        QTest::newRow("values that are not strings")
            << "odd.jar"
            << QList<Entry>{{QStringLiteral("fabric.mod.json"),
                             "{\"id\":5,\"name\":[\"x\"],\"version\":1.2,\"authors\":\"me\",\"depends\":[\"a\"]}"}}
            << "odd" << "odd" << "" << "" << QStringList() << "" << true << true;

        // A jar without any metadata file is still listed under its file name, with both flags
        // false.
        QTest::newRow("no metadata")
            << "plain.jar" << QList<Entry>{{QStringLiteral("a/B.class"), "\xca\xfe\xba\xbe"}}
            << "plain" << "plain" << "" << "" << QStringList() << "" << false << false;
    }

    void metadata()
    {
        QFETCH(QString, fileName);
        QFETCH(QList<Entry>, entries);
        QTemporaryDir dir;
        QString error;
        // The folder is new for each row, so the single record found below can only come from this
        // jar.
        QVERIFY2(pyjars::write(dir.filePath(fileName), entries, &error), qPrintable(error));

        const QList<ModJarInfo> mods = readModJars(dir.path());
        QCOMPARE(mods.size(), 1);
        const ModJarInfo& m = mods.first();
        // Fixes the form of path: the folder as it was passed in, a forward slash and the file
        // name.
        QCOMPARE(m.path, dir.path() + QLatin1Char('/') + fileName);
        QTEST(m.id, "id");
        QTEST(m.name, "name");
        QTEST(m.version, "version");
        QTEST(m.description, "description");
        QTEST(m.authors, "authors");
        QTEST(depsText(m.depends), "depends");
        QTEST(m.fromModJson, "fromModJson");
        QTEST(m.hasMeta, "hasMeta");
    }

    // Which files of a folder become records, and in which order.
    void folderListing()
    {
        QTemporaryDir dir;
        QString error;
        const QByteArray same = "{\"id\":\"same\"}";
        QVERIFY2(pyjars::write({{dir.filePath(QStringLiteral("b-second.jar")), {{QStringLiteral("fabric.mod.json"), same}}},
                                {dir.filePath(QStringLiteral("a-first.jar")), {{QStringLiteral("fabric.mod.json"), same}}},
                                {dir.filePath(QStringLiteral("c-off.jar.disabled")),
                                 {{QStringLiteral("fabric.mod.json"), "{\"id\":\"off\"}"}}}},
                               &error),
                 qPrintable(error));
        // A file that isn't a zip still becomes a record, because the .jar ending is what counts.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("d-text.jar")), "this is not a zip archive\n"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("notes.txt")), "x"));
        // A folder is left out even though its name ends in .jar.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("e-folder.jar")));

        const QList<ModJarInfo> mods = readModJars(dir.path());
        QStringList ids;
        QStringList names;
        for (const ModJarInfo& m : mods) {
            ids << m.id;
            names << m.name;
        }
        // The jars were written as b-second, a-first, so this order shows sorting by file name.
        // Two jars with the same id both stay, while the disabled jar, the text file and the
        // folder are missing.
        QCOMPARE(ids, (QStringList{QStringLiteral("same"), QStringLiteral("same"), QStringLiteral("d-text")}));
        QCOMPARE(names, (QStringList{QStringLiteral("a-first"), QStringLiteral("b-second"), QStringLiteral("d-text")}));
        // Index 2 is d-text.jar, the last by name; it was listed without any metadata read.
        QVERIFY(!mods.at(2).hasMeta);
        QVERIFY(!mods.at(2).fromModJson);

        // An empty folder, a folder that doesn't exist and an empty path all give an empty list.
        QTemporaryDir empty;
        QVERIFY(readModJars(empty.path()).isEmpty());
        QVERIFY(readModJars(empty.filePath(QStringLiteral("missing"))).isEmpty());
        QVERIFY(readModJars(QString()).isEmpty());
    }

    // Hostile archives: each still gives one record, nothing is written, and
    // no entry is inflated past what its size allows.
    void hostileJars_data()
    {
        // kind selects the branch in hostileJars that builds the archive; the row title is only
        // for the report.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("hasMeta");
        QTest::newRow("entry declared 2 GiB") << "declared2g" << "hostile" << false;
        QTest::newRow("deflate bomb") << "bomb" << "hostile" << false;
        QTest::newRow("truncated central directory") << "truncated" << "hostile" << false;
        QTest::newRow("names with ../") << "dotdot" << "hostile" << false;
        // The id is expected at its full 71680 characters, so it isn't cut anywhere on the way.
        QTest::newRow("70 KiB mod id") << "longid" << QString(70 * 1024, QLatin1Char('m')) << true;
    }

    void hostileJars()
    {
        QFETCH(QString, kind);
        QTemporaryDir box;
        // The jar sits one level below box, so an entry unpacked to "../" would land in box
        // itself, where the listing taken before the read shows it up.
        QVERIFY(QDir(box.path()).mkdir(QStringLiteral("mods")));
        const QString modsDir = box.filePath(QStringLiteral("mods"));
        const QString jar = modsDir + QStringLiteral("/hostile.jar");
        QString error;
        const QByteArray good = "{\"id\":\"good\"}";

        if (kind == QLatin1String("declared2g")) {
            QVERIFY2(pyjars::write(jar, {{QStringLiteral("fabric.mod.json"), good, 0}}, &error), qPrintable(error));
            QByteArray bytes = readFile(jar);
            // 0x80000000 is 2 GiB, claimed for both sizes by a jar that really holds 13 stored
            // bytes. A reader that allocates or seeks by these numbers goes wrong.
            declareSizes(bytes, 0x80000000u, 0x80000000u);
            QVERIFY(writeFile(jar, bytes));
        } else if (kind == QLatin1String("bomb")) {
            // 40 MiB of blanks behind a valid document, declared as 13 bytes.
            QVERIFY2(pyjars::write(jar, {{QStringLiteral("fabric.mod.json"), good, 8, 40 << 20}}, &error),
                     qPrintable(error));
            QByteArray bytes = readFile(jar);
            // Confirms that the 41943040 blanks were deflated; otherwise the case wouldn't be a
            // bomb.
            QVERIFY(bytes.size() < 1 << 20);
            const int central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
            // Only the uncompressed size is changed, to the 13 bytes of the valid document. The
            // compressed size stays true, so the stream can be found and contradicts the directory
            // only once it inflates past 13 bytes.
            putU32(bytes, central + 24, quint32(good.size()));
            QVERIFY(writeFile(jar, bytes));
        } else if (kind == QLatin1String("truncated")) {
            QVERIFY2(pyjars::write(jar, {{QStringLiteral("README"), "readme"}, {QStringLiteral("fabric.mod.json"), good}},
                                   &error),
                     qPrintable(error));
            const QByteArray bytes = readFile(jar);
            const int central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
            const int end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
            // Local headers come before the directory, so a real directory starts above 0. Without
            // this check a signature that wasn't found, -1, would slip into the cut below.
            QVERIFY(central > 0 && end > central);
            // Keeps the first half of the directory and appends the untouched end record, which
            // still states the full count and size. A directory of 120 bytes would keep 60.
            QVERIFY(writeFile(jar, bytes.left(central + (end - central) / 2) + bytes.mid(end)));
        } else if (kind == QLatin1String("dotdot")) {
            // All three names would match a metadata file if "../" were stripped or resolved. The
            // expected record has no metadata, so names have to match as written.
            QVERIFY2(pyjars::write(jar, {{QStringLiteral("../fabric.mod.json"), good},
                                         {QStringLiteral("META-INF/../fabric.mod.json"), good},
                                         {QStringLiteral("../META-INF/mods.toml"), "modId=\"escape\"\n"}},
                                   &error),
                     qPrintable(error));
        } else {
            // Valid metadata with an extreme length; this is the one row that expects hasMeta to
            // be true.
            const QByteArray longId = "{\"id\":\"" + QByteArray(70 * 1024, 'm') + "\"}";
            QVERIFY2(pyjars::write(jar, {{QStringLiteral("fabric.mod.json"), longId}}, &error), qPrintable(error));
        }
        // Taken after the jar is written and before it is read, so any difference comes from the
        // reader.
        const QStringList before = QDir(box.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        const QList<ModJarInfo> mods = readModJars(modsDir);
        QCOMPARE(mods.size(), 1);
        QTEST(mods.first().id, "id");
        // Holds for the long id as well: its document has no name, and the fallback is the file
        // name, not the id.
        QCOMPARE(mods.first().name, QStringLiteral("hostile"));
        QTEST(mods.first().hasMeta, "hasMeta");
        QVERIFY(mods.first().depends.isEmpty());
        QCOMPARE(QDir(box.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QCOMPARE(QDir(modsDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("hostile.jar")});
    }
};

VR_TEST_MAIN(ModJarsTest)
#include "tst_modjars.moc"
