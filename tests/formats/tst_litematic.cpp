/*
 * Checks reading and writing of .litematic files against fixtures and against NBT documents put
 * together in memory. The builders at the top produce bytes, loadBytes writes them to a temporary
 * file, litematic::load turns that into a litematic::Loaded record, and describe flattens the
 * record or its error into one comparable string. Save tests go the other way: they save a record,
 * inspect the file through nbt::read by way of savedRoot or savedTag, and in several cases load it
 * again. The tests share one temporary directory with fixed file names, so each must write its
 * input before it reads it.
 */
#include "foundation/Gzip.h"
#include "formats/Litematic.h"
#include "formats/Nbt.h"
#include "tests/formats/SchematicBuilder.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

// VR_FIXTURES_DIR has to be a string literal macro, because it is joined to the text after it at
// compile time.
QString fixturePath(const QString& name)
{
    return QStringLiteral(VR_FIXTURES_DIR "/formats/") + name;
}

// A file that can't be opened gives the same empty array as an empty file, so callers that care
// must check the result for content.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "XxYxZ palette blocks" of a loaded grid, or its error text.
QString describe(bool ok, const litematic::Loaded& s)
{
    // Putting the error in place of the grid text lets one expected column serve both accepted and
    // refused input.
    if (!ok)
        return s.error;
    // Values are listed in the grid's own storage order. Value 0 is air and value v stands for
    // palette entry v - 1, so "glass,stone 1,0,2" reads glass, air, stone.
    QStringList values;
    for (const quint16 v : s.blocks)
        values << QString::number(v);
    // The last arg call takes the palette and the values together, which replaces %4 and %5 in a
    // single pass. A block name containing a percent sign and a digit is then not taken for a
    // placeholder.
    return QStringLiteral("%1x%2x%3 %4 %5")
        .arg(s.sizeX).arg(s.sizeY).arg(s.sizeZ)
        .arg(QStringList(s.palette.toList()).join(QLatin1Char(',')), values.join(QLatin1Char(',')));
}

// Counts up and starts over: cycle(5, 3) gives 0,1,2,0,1. The period must not be zero when count
// is positive.
QVector<quint32> cycle(int count, int period)
{
    QVector<quint32> v;
    for (int i = 0; i < count; ++i)
        v << quint32(i % period);
    return v;
}

// The text twin of cycle, used for expected grids. It matches the loaded values directly just
// where the file's palette starts with air, because then file index i and loaded value i mean the
// same state.
QString cycleText(int count, int period)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << QString::number(i % period);
    return parts.join(QLatin1Char(','));
}

// A whole tag: type, name and the payload's bytes as given.
QByteArray rawTag(int type, const QByteArray& name, const QByteArray& payload = QByteArray())
{
    // The name's length goes into 16 bits, so a name may hold up to 65535 bytes. With the default
    // empty payload a compound is left open: the caller appends its fields and then ends it.
    QByteArray tag;
    nbt::writeU8(tag, type);
    nbt::writeU16(tag, name.size());
    return tag + name + payload;
}

// A String tag whose value is stored as these bytes, valid text or not.
QByteArray rawString(const QByteArray& name, const QByteArray& value)
{
    // The value's own 16-bit length belongs to the payload, ahead of the bytes. Skipping
    // nbt::writeString keeps bytes such as 0xff as they are, with no text encoding in between.
    QByteArray payload;
    nbt::writeU16(payload, value.size());
    return rawTag(nbt::TagString, name, payload + value);
}

// Writes the lowest given number of bytes, highest first, and drops anything above them:
// bigEndian(12345, 4) gives 00 00 30 39. At most 8 bytes make sense, since a wider shift of a
// 64-bit value is undefined.
QByteArray bigEndian(quint64 v, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xff));
    return out;
}

// A one-block schematic whose root and metadata hold the given whole tags
// besides a name, and whose region and block name are stored as given.
QByteArray oneBlockSchematic(const QByteArray& rootTags, const QByteArray& metaTags,
                             const QByteArray& regionHeader = rawTag(nbt::TagCompound, "Main"),
                             const QByteArray& blockName = rawString("Name", "minecraft:stone"))
{
    // Size and position of the single region: one cell at the origin, so the union box is that
    // cell as well.
    const int one[3] = {1, 1, 1};
    const int origin[3] = {0, 0, 0};
    QByteArray doc;
    nbt::beginCompound(doc, QString());
    nbt::beginCompound(doc, QStringLiteral("Metadata"));
    doc += metaTags;
    nbt::endCompound(doc);
    nbt::beginCompound(doc, QStringLiteral("Regions"));
    // The header stands in for beginCompound, so it must be a compound tag without payload. The
    // endCompound after the block states closes it.
    doc += regionHeader;
    writeXyz(doc, QStringLiteral("Position"), origin);
    writeXyz(doc, QStringLiteral("Size"), one);
    // Elements of an NBT list carry no type or name of their own. Each palette entry is therefore
    // just its fields and an end tag, which is why the two endCompound calls below have no
    // beginCompound. Entry 0 is air and entry 1 is the block under test, the one the single cell
    // refers to.
    nbt::beginList(doc, QStringLiteral("BlockStatePalette"), nbt::TagCompound, 2);
    nbt::writeString(doc, QStringLiteral("Name"), QStringLiteral("minecraft:air"));
    nbt::endCompound(doc);
    doc += blockName;
    nbt::endCompound(doc);
    nbt::writeLongArray(doc, QStringLiteral("BlockStates"), {1}); // one cell packs alike at any width
    nbt::endCompound(doc);
    nbt::endCompound(doc);
    doc += rootTags;
    nbt::endCompound(doc);
    return doc;
}

// Numbers the stem from 0, as in b0,b1,b2 for names("b", 3). The names all differ, so loading
// can't merge palette entries.
QStringList names(const QString& stem, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << stem + QString::number(i);
    return out;
}

} // namespace

// Qt Test runs the private slots by name: a slot ending in _data fills the table, then the slot
// without the suffix runs once per row. The helpers above the slots are plain methods and are not
// run as tests. One instance serves the whole run, so files left in m_dir by one test are still
// there for the next.
class LitematicTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Builds the name and creates nothing, so a path through a missing folder stays missing. The
    // directory goes away with the test object.
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Replaces in.litematic on each call. A failed write also returns false and leaves the record
    // untouched, so a test that expects a refusal should compare the error text too.
    bool loadBytes(const QByteArray& bytes, litematic::Loaded* out)
    {
        const QString p = path(QStringLiteral("in.litematic"));
        return writeBytes(p, bytes) && litematic::load(p, out);
    }

    // The root compound of a saved file.
    QVariantMap savedRoot(const QString& file)
    {
        // Parses the file without litematic::load, so a mistake shared by saving and loading can't
        // hide itself. If unpacking or parsing fails the map is empty, and the caller's
        // comparisons of expected entries fail.
        QByteArray raw;
        if (!util::gunzip(readBytes(file), raw, nullptr))
            return QVariantMap();
        return nbt::read(raw).toMap();
    }

    // The whole tag a saved file stores under parent/name, as stored.
    QByteArray savedTag(const QString& file, const QString& parent, const QString& name)
    {
        // nbt::read hands over the stored bytes next to the parsed value, which keeps the tag's
        // type and exact payload visible. A QVariantMap alone would not show whether a number was
        // a short or a long.
        QByteArray raw;
        QVector<nbt::StoredTag> stored;
        if (!util::gunzip(readBytes(file), raw, nullptr) || !nbt::read(raw, nbt::LongArrays::AsList, &stored).isValid())
            return QByteArray();
        QByteArray tag;
        // Looks tags up by the name of their enclosing tag, which is empty for entries of the
        // root. If several match, the last one is returned; if none does, the result is empty.
        for (const nbt::StoredTag& t : stored) {
            if (t.parent == parent && t.name == name)
                tag = t.bytes;
        }
        return tag;
    }

private slots:
    // Each row names a pair of fixtures with the same base name: the .litematic to load and a
    // .json with the size, palette and blocks it should give.
    void loadsFilesOfOtherWriters_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("regions");
        // The mod's layout: version entries, 2 bits for a 2-entry palette,
        // 3 bits spanning words, properties, a negative size.
        QTest::newRow("mod") << "mod_two_bit" << 2;
        // The earlier writer: no version, 1 bit for a 2-entry palette.
        QTest::newRow("earlier writer") << "legacy_one_bit" << 1;
    }

    void loadsFilesOfOtherWriters()
    {
        QFETCH(QString, file);
        QFETCH(int, regions);
        const QJsonObject expected =
            QJsonDocument::fromJson(readBytes(fixturePath(file + QStringLiteral(".json")))).object();
        // Missing or malformed JSON parses to an empty object. Stopping here keeps that from
        // showing up as a size mismatch against zeros.
        QVERIFY(!expected.isEmpty());
        litematic::Loaded s;
        QVERIFY2(litematic::load(fixturePath(file + QStringLiteral(".litematic")), &s), qPrintable(s.error));
        const QJsonArray size = expected.value("size").toArray();
        QCOMPARE(s.sizeX, size.at(0).toInt());
        QCOMPARE(s.sizeY, size.at(1).toInt());
        QCOMPARE(s.sizeZ, size.at(2).toInt());
        QStringList palette;
        for (const QJsonValue& v : expected.value("palette").toArray())
            palette << v.toString();
        QCOMPARE(QStringList(s.palette.toList()), palette);
        QVector<quint16> blocks;
        // Counted from the expected blocks rather than from the loaded ones, so the loader's own
        // count is held against an independent figure.
        qint64 nonAir = 0;
        for (const QJsonValue& v : expected.value("blocks").toArray()) {
            blocks << quint16(v.toInt());
            nonAir += v.toInt() != 0;
        }
        QCOMPARE(s.blocks, blocks);
        QCOMPARE(s.nonAir, nonAir);
        QCOMPARE(s.regionCount, regions);
        // Both fixtures carry the same metadata texts. The description is plain text and says
        // nothing about the count: it reads "two regions" even in the row that expects one.
        QCOMPARE(s.name, QStringLiteral("测试 schematic"));
        QCOMPARE(s.author, QStringLiteral("tester"));
        QCOMPARE(s.description, QStringLiteral("two regions"));
        QVERIFY(s.error.isEmpty());
    }

    void plainNbtLoadsLikeItsGzipForm()
    {
        // The fixture is unpacked and stored as bare NBT under the .litematic name. The loader has
        // to judge by content, since the extension is the same for both forms.
        QByteArray raw;
        QVERIFY(util::gunzip(readBytes(fixturePath("mod_two_bit.litematic")), raw, nullptr));
        litematic::Loaded plain, packed;
        QVERIFY(loadBytes(raw, &plain));
        QVERIFY(litematic::load(fixturePath("mod_two_bit.litematic"), &packed));
        QCOMPARE(describe(true, plain), describe(true, packed));
        // describe leaves the metadata out, so the name needs its own comparison.
        QCOMPARE(plain.name, packed.name);
    }

    void loadsRegions_data()
    {
        QTest::addColumn<QVector<TestRegion>>("regions");
        QTest::addColumn<bool>("versioned");
        QTest::addColumn<QString>("expected");
        const QString air = QStringLiteral("minecraft:air");

        // A region at x 10 with size -3 covers x 8, 9 and 10, so the box runs from 0 to 10 and is
        // 11 wide. The second palette's stone and dirt are numbered after glass: file indexes
        // 1,2,1 become 2,3,2.
        QTest::newRow("negative size turns around at the position")
            << QVector<TestRegion>{testRegion("a", {0, 0, 0}, {1, 1, 1}, {"glass"}, {0}),
                                   testRegion("b", {10, 0, 0}, {-3, 1, 1}, {air, "stone", "dirt"}, {1, 2, 1})}
            << false << "11x1x1 glass,stone,dirt 1,0,0,0,0,0,0,0,2,3,2";
        // The regions cover x 0 to 9 and 20 to 29. The ten cells between them belong to neither
        // and keep value 0.
        QTest::newRow("union box leaves air between regions")
            << QVector<TestRegion>{testRegion("a", {0, 0, 0}, {10, 1, 1}, {"stone"}, QVector<quint32>(10, 0)),
                                   testRegion("b", {20, 0, 0}, {10, 1, 1}, {"dirt"}, QVector<quint32>(10, 0))}
            << false << "30x1x1 stone,dirt 1,1,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,0,2,2,2,2,2,2,2,2,2,2";
        // Both regions cover the same cells. Region b's indexes 0,1,0 are air, dirt, air: the dirt
        // replaces the middle stone, and the air at both ends leaves stone standing.
        QTest::newRow("later region overwrites, its air does not")
            << QVector<TestRegion>{testRegion("a", {0, 0, 0}, {3, 1, 1}, {"stone"}, {0, 0, 0}),
                                   testRegion("b", {0, 0, 0}, {3, 1, 1}, {air, "dirt"}, {0, 1, 0})}
            << false << "3x1x1 stone,dirt 1,2,1";
        // All three forms of air load as value 0 and take no place in the loaded palette, which is
        // left with stone as value 1.
        QTest::newRow("air and nameless entries are air")
            << QVector<TestRegion>{testRegion("a", {0, 0, 0}, {4, 1, 1}, {"stone", air, "<noname>", ""}, {0, 1, 2, 3})}
            << false << "4x1x1 stone 1,0,0,0";
        // Eight different states make any swap of axes visible. The region's position of 5,5,5
        // leaves no trace in the grid, which starts at the low corner of the box.
        QTest::newRow("y, z, x order")
            << QVector<TestRegion>{testRegion("a", {5, 5, 5}, {2, 2, 2}, names("b", 8), cycle(8, 8))}
            << false << "2x2x2 b0,b1,b2,b3,b4,b5,b6,b7 1,2,3,4,5,6,7,8";

        // Widths: the earlier writer's 1 bit for 2 entries, the mod's 2.
        QTest::newRow("1 bit, 2 entries, no version")
            << QVector<TestRegion>{testRegion("a", {0, 0, 0}, {100, 1, 1}, {air, "x"}, cycle(100, 2))}
            << false << "100x1x1 x " + cycleText(100, 2);
        QTest::newRow("2 bits, 2 entries, versioned")
            << QVector<TestRegion>{testRegion("a", {0, 0, 0}, {100, 1, 1}, {air, "x"}, cycle(100, 2))}
            << true << "100x1x1 x " + cycleText(100, 2);
        // At 1 bit, 100 cells take 100 bits, or 2 words; at the 2 bits a version entry suggests
        // they would take 200 bits, or 4 words. The array's length settles which width was used.
        TestRegion oneBitInVersioned = testRegion("a", {0, 0, 0}, {100, 1, 1}, {air, "x"}, cycle(100, 2));
        oneBitInVersioned.bits = 1;
        QTest::newRow("versioned file packed with 1 bit, told by its word count")
            << QVector<TestRegion>{oneBitInVersioned} << true << "100x1x1 x " + cycleText(100, 2);
        QTest::newRow("2 bits, 4 entries")
            << QVector<TestRegion>{testRegion("a", {0, 0, 0}, {13, 1, 1}, {air, "x", "y", "z"}, cycle(13, 4))}
            << false << "13x1x1 x,y,z " + cycleText(13, 4);
        // Indexes 0 to 16 need 5 bits. Cell 12 occupies bits 60 to 64, so four of its bits end the
        // first word and one starts the second.
        QTest::newRow("5 bits, 17 entries, spanning words")
            << QVector<TestRegion>{testRegion("a", {0, 0, 0}, {40, 1, 1}, QStringList{air} + names("b", 16),
                                              cycle(40, 17))}
            << true << "40x1x1 " + names("b", 16).join(',') + " " + cycleText(40, 17);

        // Padded words are read only when the tight reading fails.
        TestRegion padded = testRegion("a", {0, 0, 0}, {30, 1, 1}, {air, "b", "c", "d", "e"}, cycle(30, 5));
        // Padded packing puts 21 cells of 3 bits in a word and leaves one bit unused. Thirty cells
        // take 2 words either way, so the word count can't tell the packings apart. Read tightly,
        // cell 23 takes bits 69 to 71 and comes out as 6, past the last index 4, and that failure
        // brings in the padded reading.
        padded.padded = true;
        QTest::newRow("padded 3 bits, tight reading out of range")
            << QVector<TestRegion>{padded} << false << "30x1x1 b,c,d,e " + cycleText(30, 5);
        // Here the tight reading stays in range, so it wins although the words were padded. Cells
        // 0 to 20 read as 1. From cell 21 on, the unused bit shifts each value up by one place,
        // and the nine remaining cells read as 2.
        TestRegion paddedOnes = testRegion("a", {0, 0, 0}, {30, 1, 1}, {air, "b", "c", "d", "e"},
                                           QVector<quint32>(30, 1));
        paddedOnes.padded = true;
        QTest::newRow("padded 3 bits, tight reading stands")
            << QVector<TestRegion>{paddedOnes} << false
            << "30x1x1 b,c,d,e " + QStringList(QVector<QString>(21, "1").toList()).join(',') + ","
                   + QStringList(QVector<QString>(9, "2").toList()).join(',');
        // Thirty cells of 3 bits need 2 words in either packing. With one word left neither can
        // succeed, and the error is the same as for an index out of range.
        TestRegion tooShort = padded;
        tooShort.dropWords = 1;
        QTest::newRow("words too short for both packings")
            << QVector<TestRegion>{tooShort} << false << "方块数据解码失败（调色板下标越界）";
        // Index 3 fits into 2 bits, but a palette of three entries ends at index 2, so the range
        // has to be checked against the palette and not the bit width.
        TestRegion outOfRange = testRegion("a", {0, 0, 0}, {8, 1, 1}, {air, "b", "c"}, QVector<quint32>(8, 3));
        QTest::newRow("index beyond the palette")
            << QVector<TestRegion>{outOfRange} << false << "方块数据解码失败（调色板下标越界）";

        QTest::newRow("all air")
            << QVector<TestRegion>{testRegion("a", {0, 0, 0}, {4, 4, 4}, {air, "stone"}, QVector<quint32>(64, 0))}
            << true << "这文件里全是空气";
        // 200 x 200 x 201 is 8,040,000, just past the limit of 8 million. No cells are supplied,
        // and the expected error is about volume, not decoding: size is judged before the block
        // data.
        TestRegion big = testRegion("a", {0, 0, 0}, {200, 200, 201}, {air, "stone"}, {});
        big.zeroWords = 1;
        QTest::newRow("200 x 200 x 201")
            << QVector<TestRegion>{big} << true << "体积太大（8040000 格），只支持 800 万格以内";
        // The magnitude of INT_MIN is 2147483648, one more than an int can hold, so the size has
        // to be widened before its sign is dropped.
        TestRegion minX = testRegion("a", {0, 0, 0}, {INT_MIN, 1, 1}, {air, "stone"}, {});
        minX.zeroWords = 1;
        QTest::newRow("size INT_MIN") << QVector<TestRegion>{minX} << true
                                      << "体积太大（2147483648 格），只支持 800 万格以内";
        // Three sides of 2^31 multiply to 2^93, which is past 64 bits as well. The message must
        // still show the exact figure.
        TestRegion minAll = testRegion("a", {INT_MIN, INT_MAX, 0}, {INT_MIN, INT_MIN, INT_MIN}, {air, "stone"}, {});
        minAll.zeroWords = 1;
        QTest::newRow("every size INT_MIN") << QVector<TestRegion>{minAll} << true
                                            << "体积太大（9903520314283042199192993792 格），只支持 800 万格以内";
        // The figure is the width of the union box: from INT_MIN up to INT_MAX + INT_MAX - 1 there
        // are 6442450942 cells. Neither region is that wide by itself, and the corner arithmetic
        // leaves the int range.
        TestRegion far = testRegion("b", {INT_MAX, 0, 0}, {INT_MAX, 1, 1}, {air, "stone"}, {});
        far.zeroWords = 1;
        QTest::newRow("regions far apart")
            << QVector<TestRegion>{testRegion("a", {INT_MIN, 0, 0}, {1, 1, 1}, {"stone"}, {0}), far} << true
            << "体积太大（6442450942 格），只支持 800 万格以内";

        // Grid values are 16 bits wide with 0 taken by air, which leaves 65535 states. The single
        // cell uses the first entry, so it is the palette that is counted and not the states in
        // use.
        QTest::newRow("more distinct states than a grid holds")
            << QVector<TestRegion>{testRegion("a", {0, 0, 0}, {1, 1, 1}, names("b", 70000), {0})} << true
            << "方块种类太多（超过 65535 种），无法打开";
        // Entries with equal names merge into one state, so 70000 of them are within the limit.
        // Indexes 0 and 69999 both become value 1.
        QTest::newRow("many entries of few states")
            << QVector<TestRegion>{testRegion("a", {0, 0, 0}, {2, 1, 1}, QVector<QString>(70000, "s").toList(),
                                              {0, 69999})}
            << true << "2x1x1 s 1,1";
    }

    void loadsRegions()
    {
        QFETCH(QVector<TestRegion>, regions);
        QFETCH(bool, versioned);
        QFETCH(QString, expected);
        litematic::Loaded s;
        const bool ok = loadBytes(buildSchematic(regions, versioned), &s);
        QCOMPARE(describe(ok, s), expected);
        // Counts are compared for accepted files alone; for a refused one the error text has
        // settled the row.
        if (ok) {
            QCOMPARE(s.regionCount, regions.size());
            QCOMPARE(s.nonAir, qint64(std::count_if(s.blocks.cbegin(), s.blocks.cend(), [](quint16 v) { return v; })));
        }
    }

    void skippedRegionsStillCount()
    {
        const QString air = QStringLiteral("minecraft:air");
        // Three ways for a region to be unusable: a side of zero, no palette, and no block states.
        // By themselves they make the load fail, yet they are still included in regionCount.
        TestRegion flat = testRegion("a", {0, 0, 0}, {4, 0, 4}, {air, "stone"}, {1});
        TestRegion noPalette = testRegion("b", {0, 0, 0}, {1, 1, 1}, {}, {});
        noPalette.zeroWords = 1;
        TestRegion noStates = testRegion("c", {0, 0, 0}, {1, 1, 1}, {"stone"}, {});
        litematic::Loaded s;
        QVERIFY(!loadBytes(buildSchematic({flat, noPalette, noStates}, true), &s));
        QCOMPARE(s.error, QStringLiteral("区域里没有可用的方块数据"));
        QCOMPARE(s.regionCount, 3);

        // The added region lies at 7,7,7 while the unusable ones lie at 0,0,0. A 1x1x1 result
        // shows that skipped regions don't stretch the union box.
        QVERIFY(loadBytes(buildSchematic({flat, noPalette, noStates, testRegion("d", {7, 7, 7}, {1, 1, 1}, {"x"}, {0})},
                                         true), &s));
        QCOMPARE(describe(true, s), QStringLiteral("1x1x1 x 1"));
        QCOMPARE(s.regionCount, 4);
    }

    void refusesWhatIsNoSchematic_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // Valid NBT of another kind: the root has entries but no Regions, so the refusal has to
        // come from the missing regions and not from parsing.
        QByteArray structure;
        nbt::beginCompound(structure, QString());
        nbt::writeInt(structure, QStringLiteral("DataVersion"), 3953);
        nbt::beginList(structure, QStringLiteral("blocks"), nbt::TagCompound, 0);
        nbt::endCompound(structure);
        QByteArray gzStructure;
        QVERIFY(util::gzip(structure, &gzStructure));
        QTest::newRow("structure file") << gzStructure << "文件里没有区域（Regions 为空）";
        // Stored without gzip, unlike the row above, so the same message is checked on the plain
        // path too.
        QByteArray emptyRegions;
        nbt::beginCompound(emptyRegions, QString());
        nbt::beginCompound(emptyRegions, QStringLiteral("Regions"));
        nbt::endCompound(emptyRegions);
        nbt::endCompound(emptyRegions);
        QTest::newRow("empty Regions") << emptyRegions << "文件里没有区域（Regions 为空）";
        QTest::newRow("empty file") << QByteArray() << "文件是空的";
        QTest::newRow("not NBT") << QByteArray("hello") << "NBT 解析失败";
        // A root compound that ends at once is well-formed NBT. With nothing in it, it is reported
        // like a parse failure and not like missing regions.
        QTest::newRow("empty root") << QByteArray::fromHex("0a000000") << "NBT 解析失败";
        QTest::newRow("gzip header only") << QByteArray::fromHex("1f8b08") << "解压失败（不是有效的 .litematic）";
        // A gzip stream ends with 8 bytes of checksum and length. Cutting 12 removes those and the
        // last of the compressed data.
        QByteArray cut = gzStructure.left(gzStructure.size() - 12);
        QTest::newRow("gzip cut short") << cut << "解压失败（不是有效的 .litematic）";
        // The archive itself is intact but holds nothing. It counts as a failure to unpack,
        // whereas a file of zero bytes gets the message for an empty file.
        QByteArray noData;
        QVERIFY(util::gzip(QByteArray(), &noData));
        QTest::newRow("gzip of nothing") << noData << "解压失败（不是有效的 .litematic）";
    }

    void refusesWhatIsNoSchematic()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        litematic::Loaded s;
        QVERIFY(!loadBytes(bytes, &s));
        QCOMPARE(s.error, error);
        // A refused file must leave no blocks behind, so a caller can't show part of a grid.
        QVERIFY(s.blocks.isEmpty());
    }

    void loadResetsTheRecord()
    {
        // The record is filled by a successful load first, so palette and name have something to
        // lose. Without a reset, the failed load would leave the previous schematic next to the
        // new error.
        litematic::Loaded s;
        QVERIFY(litematic::load(fixturePath("mod_two_bit.litematic"), &s));
        QVERIFY(!litematic::load(path("missing.litematic"), &s));
        QCOMPARE(s.error, QStringLiteral("打不开文件"));
        QVERIFY(s.palette.isEmpty());
        QVERIFY(s.name.isEmpty());
        // The record pointer may be null, at least for a file that can't be opened; the result is
        // still false.
        QVERIFY(!litematic::load(path("missing.litematic"), nullptr));
    }

    void savesWhatTheModOpens()
    {
        // Name, author and version data are left unset, so the checks below show the defaults that
        // saving fills in.
        litematic::Loaded model;
        model.sizeX = 2;
        model.sizeY = 1;
        model.sizeZ = 1;
        model.palette = {QStringLiteral("minecraft:stone")};
        // Value 1 is stone and 0 is air. The model's palette has no air entry; saving puts one in
        // front, so the values can serve as file indexes unchanged.
        model.blocks = {1, 0};
        const QString file = path("small.litematic");
        QString error;
        QVERIFY2(litematic::save(file, model, &error), qPrintable(error));

        const QVariantMap root = savedRoot(file);
        QCOMPARE(root.value("Version").toInt(), 6);
        QCOMPARE(root.value("MinecraftDataVersion").toInt(), 4189);
        const QVariantMap meta = root.value("Metadata").toMap();
        QCOMPARE(meta.value("Name").toString(), QStringLiteral("Created"));
        QCOMPARE(meta.value("Author").toString(), QStringLiteral("Velmar"));
        // The type is checked instead of the text: a missing entry would also convert to an empty
        // string, but its type would not be String.
        QCOMPARE(meta.value("Description").type(), QVariant::String);
        QCOMPARE(meta.value("EnclosingSize").toMap().value("x").toInt(), 2);
        QCOMPARE(meta.value("RegionCount").toInt(), 1);
        // TotalBlocks leaves air out, TotalVolume counts each cell of the box: 1 and 2 here.
        QCOMPARE(meta.value("TotalBlocks").toInt(), 1);
        QCOMPARE(meta.value("TotalVolume").toInt(), 2);
        QVERIFY(meta.value("TimeCreated").toLongLong() > 0);
        QVERIFY(meta.value("TimeModified").toLongLong() > 0);
        const QVariantMap region = root.value("Regions").toMap().value("region").toMap();
        QCOMPARE(region.value("Position").toMap(), (QVariantMap{{"x", 0ll}, {"y", 0ll}, {"z", 0ll}}));
        QCOMPARE(region.value("Size").toMap(), (QVariantMap{{"x", 2ll}, {"y", 1ll}, {"z", 1ll}}));
        const QVariantList palette = region.value("BlockStatePalette").toList();
        QCOMPARE(palette.size(), 2);
        QCOMPARE(palette.at(0).toMap().value("Name").toString(), QStringLiteral("minecraft:air"));
        QCOMPARE(palette.at(1).toMap().value("Name").toString(), QStringLiteral("minecraft:stone"));
        // Two bits per entry: entry 0 = 1, entry 1 = 0.
        QCOMPARE(region.value("BlockStates").toList(), QVariantList{1ll});

        litematic::Loaded back;
        QVERIFY(litematic::load(file, &back));
        QCOMPARE(describe(true, back), QStringLiteral("2x1x1 minecraft:stone 1,0"));
        QCOMPARE(back.regionCount, 1);
        QCOMPARE(back.name, QStringLiteral("Created"));
        QCOMPARE(back.author, QStringLiteral("Velmar"));
    }

    // The file's palette has one entry more than the model's, for air. That makes 4 entries and 2
    // bits for 3 states, 8 and 3 bits for 7, 17 and 5 bits for 16, and 65536 and 16 bits for
    // 65535. A row's size must give at least as many cells as it has states; the last one has
    // 65536 cells for 65535 states.
    void savedFilesLoadBackIdentical_data()
    {
        QTest::addColumn<int>("paletteSize");
        QTest::addColumn<QVector<int>>("size");
        QTest::newRow("1 state") << 1 << QVector<int>{3, 5, 7};
        QTest::newRow("3 states, 2 bits") << 3 << QVector<int>{1, 1, 33};
        QTest::newRow("7 states, 3 bits spanning") << 7 << QVector<int>{9, 4, 11};
        QTest::newRow("16 states, 5 bits with air") << 16 << QVector<int>{16, 16, 16};
        QTest::newRow("300 states") << 300 << QVector<int>{31, 2, 17};
        QTest::newRow("65535 states, 16 bits") << 65535 << QVector<int>{256, 2, 128};
    }

    void savedFilesLoadBackIdentical()
    {
        QFETCH(int, paletteSize);
        QFETCH(QVector<int>, size);
        litematic::Loaded model;
        model.name = QStringLiteral("塔");
        model.author = QStringLiteral("作者");
        model.description = QStringLiteral("多行\n说明");
        model.sizeX = size[0];
        model.sizeY = size[1];
        model.sizeZ = size[2];
        model.palette = names(QStringLiteral("minecraft:block_"), paletteSize).toVector();
        // Seeding with the palette size gives a row the same blocks on every run, so a failure can
        // be repeated.
        QRandomGenerator rng{quint32(paletteSize)};
        model.blocks.resize(size[0] * size[1] * size[2]);
        // The first cells use each state once in palette order, so no entry goes unused and the
        // loaded palette can be compared as it stands. The rest are random from 0 to paletteSize
        // inclusive, air among them. With 65535 states the highest value is 65535, which still
        // fits into 16 bits.
        for (int i = 0; i < model.blocks.size(); ++i)
            model.blocks[i] = quint16(i < paletteSize ? i + 1 : rng.bounded(paletteSize + 1));
        QString error;
        const QString file = path("round.litematic");
        QVERIFY2(litematic::save(file, model, &error), qPrintable(error));
        litematic::Loaded back;
        QVERIFY2(litematic::load(file, &back), qPrintable(back.error));
        QCOMPARE(back.name, model.name);
        QCOMPARE(back.author, model.author);
        QCOMPARE(back.description, model.description);
        QCOMPARE(back.sizeX, model.sizeX);
        QCOMPARE(back.sizeY, model.sizeY);
        QCOMPARE(back.sizeZ, model.sizeZ);
        QCOMPARE(back.palette, model.palette);
        QVERIFY(back.blocks == model.blocks);
        QCOMPARE(back.nonAir, qint64(std::count_if(model.blocks.cbegin(), model.blocks.cend(), [](quint16 v) { return v; })));
    }

    void savingKeepsTheFilesOwnFields_data()
    {
        // A file as the mod or another writer left it: its root version
        // entries (absent: -1), creation time and region; what saving
        // writes back for each.
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("subVersion");
        QTest::addColumn<int>("dataVersion");
        QTest::addColumn<QVector<int>>("position");
        QTest::addColumn<QVector<int>>("size");
        QTest::addColumn<int>("savedVersion");
        QTest::addColumn<int>("savedDataVersion");
        QTest::addColumn<QVector<int>>("savedPosition");
        QTest::newRow("mod file") << 7 << 1 << 3953 << QVector<int>{5, -3, 2} << QVector<int>{2, 1, 1} << 7 << 3953
                                  << QVector<int>{5, -3, 2};
        // Position 5 with size -2 covers x 4 and 5. Saving writes the same box from its low
        // corner, as position 4 with size 2.
        QTest::newRow("negative size") << 6 << -1 << 3700 << QVector<int>{5, 0, 0} << QVector<int>{-2, 1, 1} << 6 << 3700
                                       << QVector<int>{4, 0, 0};
        // Without version entries saving falls back to 6 and 4189, the values a new model gets.
        // SubVersion has no such default and stays absent.
        QTest::newRow("no version entries") << -1 << -1 << -1 << QVector<int>{0, 0, 0} << QVector<int>{2, 1, 1} << 6 << 4189
                                            << QVector<int>{0, 0, 0};
    }

    void savingKeepsTheFilesOwnFields()
    {
        QFETCH(int, version);
        QFETCH(int, subVersion);
        QFETCH(int, dataVersion);
        QFETCH(QVector<int>, position);
        QFETCH(QVector<int>, size);
        QFETCH(int, savedVersion);
        QFETCH(int, savedDataVersion);
        QFETCH(QVector<int>, savedPosition);
        // A fixed time well in the past, in milliseconds, so the kept creation time can't be
        // confused with the time of saving.
        const qint64 created = 1700000000000;
        QByteArray doc;
        nbt::beginCompound(doc, QString());
        nbt::beginCompound(doc, QStringLiteral("Metadata"));
        nbt::writeString(doc, QStringLiteral("Name"), QStringLiteral("小屋"));
        nbt::writeString(doc, QStringLiteral("Author"), QStringLiteral("builder"));
        nbt::writeString(doc, QStringLiteral("Description"), QString());
        nbt::writeLong(doc, QStringLiteral("TimeCreated"), quint64(created));
        nbt::writeLong(doc, QStringLiteral("TimeModified"), quint64(created + 1000));
        nbt::endCompound(doc);
        nbt::beginCompound(doc, QStringLiteral("Regions"));
        nbt::beginCompound(doc, QStringLiteral("Main"));
        writeXyz(doc, QStringLiteral("Position"), position.constData());
        writeXyz(doc, QStringLiteral("Size"), size.constData());
        nbt::beginList(doc, QStringLiteral("BlockStatePalette"), nbt::TagCompound, 2);
        nbt::writeString(doc, QStringLiteral("Name"), QStringLiteral("minecraft:air"));
        nbt::endCompound(doc);
        nbt::writeString(doc, QStringLiteral("Name"), QStringLiteral("minecraft:oak_planks"));
        nbt::endCompound(doc);
        // The width follows from whether a Version entry will be written: the two cells of index 1
        // pack to 3 at 1 bit and to 5 at 2 bits. Both fill one word, so here the word count gives
        // no hint and the packing must agree with the entry.
        nbt::writeLongArray(doc, QStringLiteral("BlockStates"),
                            packForTest({1, 1}, litematic::bitsPerEntry(2, version >= 0), false));
        nbt::endCompound(doc);
        nbt::endCompound(doc);
        if (dataVersion >= 0)
            nbt::writeInt(doc, QStringLiteral("MinecraftDataVersion"), dataVersion);
        if (version >= 0)
            nbt::writeInt(doc, QStringLiteral("Version"), version);
        if (subVersion >= 0)
            nbt::writeInt(doc, QStringLiteral("SubVersion"), subVersion);
        nbt::endCompound(doc);

        litematic::Loaded model;
        QVERIFY2(loadBytes(doc, &model), qPrintable(model.error));
        model.blocks[1] = 0; // one block taken out, as the editor does
        const QString file = path("kept.litematic");
        QString error;
        QVERIFY2(litematic::save(file, model, &error), qPrintable(error));

        const QVariantMap root = savedRoot(file);
        QCOMPARE(root.value("Version").toInt(), savedVersion);
        QCOMPARE(root.value("MinecraftDataVersion").toInt(), savedDataVersion);
        // contains tells an absent entry from one stored as zero, which value().toInt() alone
        // would not.
        QCOMPARE(root.contains("SubVersion"), subVersion >= 0);
        if (subVersion >= 0)
            QCOMPARE(root.value("SubVersion").toInt(), subVersion);
        const QVariantMap meta = root.value("Metadata").toMap();
        QCOMPARE(meta.value("Name").toString(), QStringLiteral("小屋"));
        QCOMPARE(meta.value("Author").toString(), QStringLiteral("builder"));
        QCOMPARE(meta.value("TimeCreated").toLongLong(), created);
        // Creation time is carried over, while modification time is renewed by the save and so
        // lies past the stored one.
        QVERIFY(meta.value("TimeModified").toLongLong() > created + 1000);
        QCOMPARE(meta.value("TotalBlocks").toInt(), 1);
        QCOMPARE(meta.value("TotalVolume").toInt(), 2);
        const QVariantMap regions = root.value("Regions").toMap();
        // The region keeps the name it had in the file; "region" is what a model without a file
        // gets.
        QCOMPARE(regions.keys(), QStringList{QStringLiteral("Main")});
        const QVariantMap region = regions.value("Main").toMap();
        QCOMPARE(region.value("Position").toMap(),
                 (QVariantMap{{"x", qlonglong(savedPosition[0])}, {"y", qlonglong(savedPosition[1])}, {"z", qlonglong(savedPosition[2])}}));
        QCOMPARE(region.value("Size").toMap(), (QVariantMap{{"x", 2ll}, {"y", 1ll}, {"z", 1ll}}));

        litematic::Loaded back;
        QVERIFY2(litematic::load(file, &back), qPrintable(back.error));
        QCOMPARE(describe(true, back), QStringLiteral("2x1x1 minecraft:oak_planks 1,0"));
        // The record holds creation time as the whole stored tag, with type and name, and not as a
        // number. That lets a save write it back unchanged whatever its type is.
        QCOMPARE(back.file.timeCreated, rawTag(nbt::TagLong, "TimeCreated", bigEndian(quint64(created), 8)));
        QCOMPARE(back.file.regionName, QStringLiteral("Main"));
    }

    void savingKeepsTheTypeOfFieldsItDoesNotEdit_data()
    {
        // An entry of the root (parent empty) or of the metadata, stored in a
        // type or with a value the loader would read as something else.
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QByteArray>("tag");
        // 2^33 has its low 32 bits clear, so going through an int would turn this version into 0.
        QTest::newRow("version as a long past int range")
            << "" << rawTag(nbt::TagLong, "Version", bigEndian(1ULL << 33, 8));
        QTest::newRow("version as a string") << "" << rawString("Version", "6");
        QTest::newRow("version as a double") << "" << rawTag(nbt::TagDouble, "Version", bigEndian(0x401a000000000000ULL, 8));
        QTest::newRow("sub-version as a string") << "" << rawString("SubVersion", "beta");
        QTest::newRow("sub-version as a short") << "" << rawTag(nbt::TagShort, "SubVersion", bigEndian(1, 2));
        QTest::newRow("data version as a long") << "" << rawTag(nbt::TagLong, "MinecraftDataVersion", bigEndian(1ULL << 40, 8));
        // NBT bytes are signed, so 0x80 is -128. A negative stored version must not be taken for
        // an absent one.
        QTest::newRow("data version as a byte") << "" << rawTag(nbt::TagByte, "MinecraftDataVersion", bigEndian(0x80, 1));
        QTest::newRow("creation time as an int") << "Metadata" << rawTag(nbt::TagInt, "TimeCreated", bigEndian(12345, 4));
        QTest::newRow("creation time as a string") << "Metadata" << rawString("TimeCreated", "2024-05-01");
        // Zero is a stored value here and must be kept. Treating it as unset would replace it with
        // the current time or drop it.
        QTest::newRow("creation time of zero") << "Metadata" << rawTag(nbt::TagLong, "TimeCreated", bigEndian(0, 8));
    }

    void savingKeepsTheTypeOfFieldsItDoesNotEdit()
    {
        QFETCH(QString, parent);
        QFETCH(QByteArray, tag);
        // Takes the name out of the tag itself: byte 0 is the type, bytes 1 and 2 the length, and
        // the name starts at byte 3. For "Version" the length bytes are 00 07. The uchar casts
        // keep a length byte of 0x80 or more from turning negative where char is signed.
        const QString name = QString::fromLatin1(tag.mid(3, (uchar(tag.at(1)) << 8) | uchar(tag.at(2))));
        litematic::Loaded model;
        // The tag goes into the root when parent is empty and into the metadata otherwise; the
        // other place gets nothing.
        QVERIFY2(loadBytes(oneBlockSchematic(parent.isEmpty() ? tag : QByteArray(), parent.isEmpty() ? QByteArray() : tag),
                           &model),
                 qPrintable(model.error));
        const QString file = path("typed.litematic");
        QString error;
        QVERIFY2(litematic::save(file, model, &error), qPrintable(error));
        // Comparing whole tags covers type, name and payload at once, byte for byte.
        QCOMPARE(savedTag(file, parent, name), tag);
        litematic::Loaded back;
        QVERIFY2(litematic::load(file, &back), qPrintable(back.error));
        QCOMPARE(describe(true, back), QStringLiteral("1x1x1 minecraft:stone 1"));
    }

    void regionNameThatIsNotTextIsSavedAsStored()
    {
        // 30,000 bytes that are no text read as as many U+FFFD, which would
        // take 90,000 bytes written again: past what a name may hold.
        const QByteArray header = rawTag(nbt::TagCompound, QByteArray(30000, '\xff'));
        litematic::Loaded model;
        QVERIFY2(loadBytes(oneBlockSchematic(QByteArray(), QByteArray(), header), &model), qPrintable(model.error));
        QCOMPARE(model.file.regionName, QString(30000, QChar::ReplacementCharacter));
        const QString file = path("oddregion.litematic");
        QString error;
        QVERIFY2(litematic::save(file, model, &error), qPrintable(error));
        // The tag is looked up by its decoded name but compared by its raw bytes. For a compound
        // those bytes are expected to be the type and name alone, without the fields inside.
        QCOMPARE(savedTag(file, QStringLiteral("Regions"), model.file.regionName), header);
        litematic::Loaded back;
        QVERIFY2(litematic::load(file, &back), qPrintable(back.error));
        QCOMPARE(back.file.regionName, model.file.regionName);
        QCOMPARE(describe(true, back), QStringLiteral("1x1x1 minecraft:stone 1"));
    }

    void textsTooLongForTheFormatAreRefusedByName_data()
    {
        // A text of the file that reads as 30,000 U+FFFD, too long to be
        // written again, and the part of the schematic the refusal names.
        const QByteArray odd(30000, '\xff');
        QTest::addColumn<QByteArray>("metaTags");
        QTest::addColumn<QByteArray>("blockName");
        QTest::addColumn<QString>("what");
        const QByteArray stone = rawString("Name", "minecraft:stone");
        QTest::newRow("name") << rawString("Name", odd) << stone << "投影名称";
        QTest::newRow("author") << rawString("Author", odd) << stone << "作者名";
        QTest::newRow("description") << rawString("Description", odd) << stone << "投影说明";
        // Air is not counted in the message: the odd block is the second entry of the file's
        // palette but the first state of the loaded one.
        QTest::newRow("block") << QByteArray() << rawString("Name", odd) << "第 1 种方块的名称";
    }

    void textsTooLongForTheFormatAreRefusedByName()
    {
        QFETCH(QByteArray, metaTags);
        QFETCH(QByteArray, blockName);
        QFETCH(QString, what);
        // This is the file loadBytes writes, so the model is saved over its own source. The name
        // must stay the same as the one there, or the comparison at the end would look at the
        // wrong file.
        const QString original = path("in.litematic");
        litematic::Loaded model;
        QVERIFY2(loadBytes(oneBlockSchematic(QByteArray(), metaTags, rawTag(nbt::TagCompound, "Main"), blockName), &model),
                 qPrintable(model.error));
        const QByteArray before = readBytes(original);
        QString error;
        QVERIFY(!litematic::save(original, model, &error));
        // The message starts with the part that is too long, so the user can tell which text to
        // shorten.
        QCOMPARE(error, what + QStringLiteral("太长，超出 .litematic 格式一段文字最多 65535 字节的上限，无法保存"));
        QCOMPARE(readBytes(original), before);
    }

    void valuesBeyondThePaletteAreSavedAsAir()
    {
        litematic::Loaded model;
        model.sizeX = 3;
        model.sizeY = model.sizeZ = 1;
        model.palette = {QStringLiteral("stone")};
        // With one palette entry the valid values are 0 and 1. The 9 is written as air and is left
        // out of TotalBlocks, which gives 2.
        model.blocks = {1, 9, 1};
        const QString file = path("beyond.litematic");
        QVERIFY(litematic::save(file, model));
        QCOMPARE(savedRoot(file).value("Metadata").toMap().value("TotalBlocks").toInt(), 2);
        litematic::Loaded back;
        QVERIFY(litematic::load(file, &back));
        QCOMPARE(describe(true, back), QStringLiteral("3x1x1 stone 1,0,1"));
    }

    void saveFailures_data()
    {
        QTest::addColumn<QVector<int>>("size");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        // An empty grid is reported before the count is held against the size: no blocks for a
        // 1x1x1 box is an empty model and not a mismatch.
        QTest::newRow("no blocks") << QVector<int>{1, 1, 1} << 0 << "" << "模型为空";
        QTest::newRow("zero size") << QVector<int>{0, 1, 1} << 1 << "" << "模型为空";
        // Two negative sides multiply to 1, which equals the block count, so each side's sign has
        // to be checked and not just the product.
        QTest::newRow("negative size") << QVector<int>{-1, -1, 1} << 1 << "" << "模型为空";
        QTest::newRow("count differs") << QVector<int>{2, 2, 2} << 7 << "" << "体素数据与尺寸不匹配";
        // The product is near 2^93. A plain 64-bit multiplication would overflow before it could
        // be compared with the count.
        QTest::newRow("sizes overflowing 64 bits")
            << QVector<int>{INT_MAX, INT_MAX, INT_MAX} << 1 << "" << "体素数据与尺寸不匹配";
        QTest::newRow("sizes wrapping to the count in 32 bits")
            << QVector<int>{65536, 65536, 1} << 1 << "" << "体素数据与尺寸不匹配";
        QTest::newRow("name too long for NBT")
            << QVector<int>{1, 1, 1} << 1 << QString(70000, QLatin1Char('n'))
            << "投影名称太长，超出 .litematic 格式一段文字最多 65535 字节的上限，无法保存";
    }

    void saveFailures()
    {
        QFETCH(QVector<int>, size);
        QFETCH(int, blocks);
        QFETCH(QString, name);
        QFETCH(QString, error);
        const QString file = path("keep.litematic");
        // An older file is in place before each attempt, so the test can show that a refused save
        // leaves its content alone.
        QVERIFY(writeBytes(file, "previous"));
        litematic::Loaded model;
        model.name = name;
        model.sizeX = size[0];
        model.sizeY = size[1];
        model.sizeZ = size[2];
        model.palette = {QStringLiteral("stone")};
        model.blocks = QVector<quint16>(blocks, 1);
        QString got;
        QVERIFY(!litematic::save(file, model, &got));
        QCOMPARE(got, error);
        QCOMPARE(readBytes(file), QByteArray("previous"));
        // The error pointer is optional: a failing save must cope with null and still return
        // false.
        QVERIFY(!litematic::save(file, model, nullptr));
    }

    void saveOnAFullDiskKeepsTheOldFile()
    {
        const QString file = path("full.litematic");
        QVERIFY(writeBytes(file, "previous"));
        litematic::Loaded model;
        model.sizeX = model.sizeY = model.sizeZ = 2;
        model.palette = {QStringLiteral("stone")};
        model.blocks = QVector<quint16>(8, 1);
        QString error;
        {
            // The limit lives for this block alone, so it covers the save and is gone before the
            // old file is read. The save has to run into 100 bytes part-way through writing, which
            // gives a different error from a file that can't be opened.
            testsupport::FileSizeLimit limit(100);
            QVERIFY(!litematic::save(file, model, &error));
        }
        QCOMPARE(error, QStringLiteral("写入不完整"));
        QCOMPARE(readBytes(file), QByteArray("previous"));
    }

    void saveIntoMissingFolderFails()
    {
        litematic::Loaded model;
        model.sizeX = model.sizeY = model.sizeZ = 1;
        model.palette = {QStringLiteral("stone")};
        model.blocks = {1};
        QString error;
        // Saving doesn't create parent folders; a missing one is an error for the caller to
        // handle.
        QVERIFY(!litematic::save(path("no/such/folder/x.litematic"), model, &error));
        QCOMPARE(error, QStringLiteral("无法写入文件"));
    }

    void blockColours_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("log") << "minecraft:oak_log" << qRgb(107, 78, 49);
        // Colours go by words inside the id, and "cobblestone" contains "stone". The more specific
        // word has to be tried first, as it does for redstone, blackstone and the sea lantern in
        // the rows below.
        QTest::newRow("cobble before stone") << "minecraft:cobblestone" << qRgb(138, 138, 138);
        QTest::newRow("stone") << "minecraft:stone_bricks" << qRgb(150, 150, 150);
        QTest::newRow("without prefix") << "water" << qRgb(59, 111, 212);
        QTest::newRow("redstone has its own colour") << "minecraft:redstone_block" << qRgb(192, 48, 48);
        QTest::newRow("blackstone") << "minecraft:polished_blackstone" << qRgb(46, 38, 44);
        QTest::newRow("sea lantern") << "minecraft:sea_lantern" << qRgb(207, 232, 224);
        QTest::newRow("lantern") << "minecraft:soul_lantern" << qRgb(232, 179, 74);
        // A colour of 0 marks an id that matches no word. It can't clash with a real result,
        // because its alpha is 0 and blockColor must return opaque colours.
        QTest::newRow("case-sensitive") << "minecraft:STONE" << QRgb(0);
    }

    void blockColours()
    {
        QFETCH(QString, id);
        QFETCH(QRgb, colour);
        const QRgb got = litematic::blockColor(id);
        QCOMPARE(qAlpha(got), 255);
        if (colour != 0) {
            QCOMPARE(got, colour);
            return;
        }
        // Ids without a known word get a made-up colour whose channels stay within 120 to 183, in
        // the middle of the range and away from black and white.
        for (const int channel : {qRed(got), qGreen(got), qBlue(got)})
            QVERIFY(channel >= 120 && channel <= 183);
        // The made-up colour must be the same on each call, so a block doesn't change its look
        // between draws.
        QCOMPARE(litematic::blockColor(id), got);
        // "minecraft:" is ten characters long, so mid(10) leaves the bare block name.
        QCOMPARE(litematic::blockColor(id.mid(10)), got); // the prefix does not count
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included after
// it. Without that include the class's meta-object code is not compiled in and linking fails.
VR_TEST_MAIN(LitematicTest)
#include "tst_litematic.moc"
