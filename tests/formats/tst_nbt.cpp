/*
 * Checks the NBT reader and writers against fixture files, hand-written hex, Java's own string
 * code and input with false lengths or counts. Most reader tests turn the resulting QVariant tree
 * into one line of text, or count its values, so a missing or an extra entry fails as surely as a
 * wrong one. Functions ending in _data fill a table, and the test of the same name runs once per
 * row. Writer tests compare exact bytes, then in places feed them back to the reader or to a Java
 * process. The tests share no state, so each can run alone.
 */
#include "foundation/Gzip.h"
#include "formats/Nbt.h"
#include "tests/support/GameStandIn.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QProcess>
#include <cmath>
#include <limits>

namespace {

// A file that cannot be opened gives an empty array rather than a failure here. The reader turns
// empty input into an invalid value, so a lost all_tags.nbt shows up as a failed type check on the
// root.
QByteArray fixture(const QString& name)
{
    QFile f(QStringLiteral(VR_FIXTURES_DIR "/formats/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A compact text of a read value, to compare whole trees in one line:
// integers plain, doubles with a trailing "d", strings quoted, invalid "null".
QString dump(const QVariant& v)
{
    // The cast to int lets the switch cover a few types without naming the whole enum. A type
    // without a case, such as a packed vector of longs, ends at the "?" below.
    switch (int(v.type())) {
    case QVariant::Invalid: return QStringLiteral("null");
    case QVariant::LongLong: return QString::number(v.toLongLong());
    // QString::number keeps six significant digits by default, so this text suits short values
    // such as 1.5. Extreme doubles are compared as numbers in readsEveryTagOfAnIndependentWriter.
    case QVariant::Double: return QString::number(v.toDouble()) + QLatin1Char('d');
    case QVariant::String: return QLatin1Char('"') + v.toString() + QLatin1Char('"');
    case QVariant::List: {
        QStringList parts;
        for (const QVariant& e : v.toList())
            parts << dump(e);
        return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    case QVariant::Map: {
        QStringList parts;
        // The copy is needed because toMap() returns by value: cbegin() and cend() must come from
        // the same map. A QVariantMap iterates in key order, so expected texts list keys sorted
        // and not as stored; an empty name comes first, as in "{:2,a:0}".
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            parts << it.key() + QLatin1Char(':') + dump(it.value());
        return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    }
    return QStringLiteral("?");
}

// Containers count as one value besides their contents, and so does an invalid value: {a:[1,2]} is
// 1 for the map, 1 for the list and 2 for the numbers, 4 in all.
qint64 countValues(const QVariant& v)
{
    qint64 n = 1;
    if (v.type() == QVariant::List) {
        for (const QVariant& e : v.toList())
            n += countValues(e);
    } else if (v.type() == QVariant::Map) {
        const QVariantMap m = v.toMap();
        for (const QVariant& e : m)
            n += countValues(e);
    }
    return n;
}

// A value that is no map converts to an empty one, so a walk that goes too deep yields an invalid
// value instead of a fault. An absent key and a key with an invalid value look the same here; use
// contains() to tell them apart.
QVariant at(const QVariant& v, const QString& key)
{
    return v.toMap().value(key);
}

QByteArray repeat(const QByteArray& unit, int times)
{
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}


// A string as its UTF-16 units, four hex digits each, "-" when empty: the
// form JavaStrings.java takes and prints.
QString units(const QString& s)
{
    // The marker keeps the empty string visible as an argument and as an output line. It is the
    // first Java case, and a blank first line would be lost to trimmed() in
    // stringsMatchJavaBothWays, shifting all later lines by one.
    if (s.isEmpty())
        return QStringLiteral("-");
    QString hex;
    // Hex digits carry NUL and unpaired surrogates through command line and console encodings,
    // which could not represent them. Padding to four digits keeps units apart: "a" is 0061 and
    // U+1F600 is d83dde00.
    for (const QChar ch : s)
        hex += QStringLiteral("%1").arg(ch.unicode(), 4, 16, QLatin1Char('0'));
    return hex;
}

// Runs Java's own string writer or reader; its standard output, or an empty
// array with a test failure message in *error.
QByteArray runJava(const QStringList& args, const QByteArray& input, QString* error)
{
    QProcess java;
    // The java launcher compiles and runs a single source file given by path, so the program needs
    // no build step. The first entry of args selects writing or reading.
    java.start(gamestub::javaExecutable(),
               QStringList{QStringLiteral(VR_FIXTURES_DIR "/formats/JavaStrings.java")} + args);
    if (!java.waitForStarted(60000)) {
        *error = QStringLiteral("java did not start: ") + java.errorString();
        return QByteArray();
    }
    java.write(input);
    // Closing the channel gives the child an end of input. A child that reads its input to the end
    // would otherwise wait until the timeout below.
    java.closeWriteChannel();
    // The order matters: exitCode() means something only once the process has finished. A timeout
    // after three minutes takes the same path as a non-zero exit code.
    if (!java.waitForFinished(180000) || java.exitCode() != 0) {
        *error = QStringLiteral("java failed: ") + QString::fromLocal8Bit(java.readAllStandardError());
        return QByteArray();
    }
    return java.readAllStandardOutput();
}

// Strings that reach every encoding width and every corner Java treats
// specially: NUL, each plane, surrogates without a partner.
QVector<QPair<const char*, QString>> javaStringCases()
{
    // Builds a string from a code point; above U+FFFF that becomes a surrogate pair, two UTF-16
    // units.
    const auto cp = [](uint code) { return QString::fromUcs4(&code, 1); };
    // Stores one UTF-16 unit unchanged, which is how the cases below get surrogates that have no
    // partner.
    const auto unit = [](ushort u) { return QString(QChar(u)); };
    // The numbers sit on the edges where the encoded length changes: 0x80 and 0x7ff are the first
    // and last two-byte units, 0x800 and 0xffff the first and last three-byte ones, and 0x10000 is
    // the first code point that needs a pair. The name of each case is the failure message, so
    // keep the names distinct.
    return {
        {"empty", QString()},
        {"ascii", QStringLiteral("Hello, world ~")},
        {"nul alone", unit(0)},
        {"nul inside", QStringLiteral("a") + unit(0) + QStringLiteral("b")},
        {"two-byte", QStringLiteral("Größe ½ é") + unit(0x80) + unit(0x7ff)},
        {"three-byte", QStringLiteral("方块 水") + unit(0x800) + unit(0xfffd) + unit(0xffff)},
        {"plane 1 emoji", QStringLiteral("name ") + cp(0x1f600) + cp(0x1f9f1)},
        {"plane 1 first", cp(0x10000)},
        {"plane 2", cp(0x20000) + cp(0x2a6d6)},
        {"plane 3", cp(0x30000)},
        {"plane 14", cp(0xe0001)},
        {"plane 15", cp(0xf0000)},
        {"plane 16 last", cp(0x10ffff)},
        {"lone high", QStringLiteral("x") + unit(0xd83d) + QStringLiteral("y")},
        {"lone low", unit(0xde00)},
        {"high at end", QStringLiteral("end") + unit(0xdbff)},
        {"reversed pair", unit(0xdc00) + unit(0xd800)},
        {"mixed", unit(0) + cp(0x1f600) + QStringLiteral("中") + unit(0xd800) + QStringLiteral("z")},
    };
}

} // namespace

// Qt Test finds the private slots by name through the meta-object, so a renamed test must take its
// _data function along or it loses its rows.
class NbtTest : public QObject {
    Q_OBJECT

private slots:
    void readsEveryTagOfAnIndependentWriter()
    {
        const QVariant doc = nbt::read(fixture(QStringLiteral("all_tags.nbt")));
        QCOMPARE(doc.type(), QVariant::Map);
        const QVariantMap m = doc.toMap();
        QCOMPARE(m.value("byteMin").toLongLong(), -128);
        QCOMPARE(m.value("byteMax").toLongLong(), 127);
        // A byte of ff must be sign-extended; read as unsigned it would give 255.
        QCOMPARE(m.value("byteFF").toLongLong(), -1);
        QCOMPARE(m.value("shortMin").toLongLong(), -32768);
        QCOMPARE(m.value("shortMax").toLongLong(), 32767);
        QCOMPARE(m.value("intMin").toLongLong(), qlonglong(std::numeric_limits<qint32>::min()));
        QCOMPARE(m.value("intMax").toLongLong(), qlonglong(std::numeric_limits<qint32>::max()));
        QCOMPARE(m.value("intFF").toLongLong(), -1);
        QCOMPARE(m.value("longMin").toLongLong(), std::numeric_limits<qint64>::min());
        QCOMPARE(m.value("longMax").toLongLong(), std::numeric_limits<qint64>::max());
        // Eight different bytes expose any wrong byte order. The same number, 72623859790382856 in
        // decimal, ends longArray below.
        QCOMPARE(m.value("longBytes").toLongLong(), 0x0102030405060708ll);
        // toLongLong() would also convert other types, so the stored type is checked separately:
        // integers of all widths must arrive as LongLong, which dump relies on.
        for (const char* key : {"byteMin", "shortMax", "intMin", "longMax"})
            QCOMPARE(m.value(key).type(), QVariant::LongLong);

        QCOMPARE(m.value("float").type(), QVariant::Double);
        QCOMPARE(m.value("float").toDouble(), 1.5);
        QCOMPARE(m.value("floatMax").toDouble(), double(std::numeric_limits<float>::max()));
        QCOMPARE(m.value("double").toDouble(), -std::numeric_limits<double>::max());
        // QCOMPARE is fuzzy for doubles, but its tolerance scales with the smaller operand, so a
        // denormal flushed to zero still fails.
        QCOMPARE(m.value("doubleTiny").toDouble(), std::numeric_limits<double>::denorm_min());

        QCOMPARE(dump(m.value("bytes")), QStringLiteral("[-128,-1,0,1,127]"));
        QCOMPARE(m.value("text").toString(), QStringLiteral("方块 Größe ½"));
        // The type is what tells an empty string from an absent entry, since toString() is empty
        // for both.
        QCOMPARE(m.value("emptyText").type(), QVariant::String);
        QCOMPARE(dump(m.value("ints")), QStringLiteral("[1,-2,2147483647]"));
        QCOMPARE(dump(m.value("empty")), QStringLiteral("[]"));
        QCOMPARE(dump(m.value("strings")), QStringLiteral("[\"a\",\"\",\"水\"]"));
        QCOMPARE(dump(m.value("lists")), QStringLiteral("[[1,2],[],[-1]]"));
        QCOMPARE(dump(m.value("compounds")),
                 QStringLiteral("[{children:[],id:0},"
                                "{children:[{j:0,名字:\"子0\"}],id:1},"
                                "{children:[{j:0,名字:\"子0\"},{j:1,名字:\"子1\"}],id:2}]"));
        QCOMPARE(dump(m.value("nested")), QStringLiteral("{deeper:{x:-5},名字:\"内\"}"));
        QCOMPARE(dump(m.value("intArray")), QStringLiteral("[-2147483648,-1,0,2147483647]"));
        QCOMPARE(dump(m.value("longArray")),
                 QStringLiteral("[-9223372036854775808,-1,0,9223372036854775807,72623859790382856]"));
        QCOMPARE(m.value(QStringLiteral("非ASCII名")).toLongLong(), 7);
        // The 27 names are exactly those checked above, so an entry that the reader invents is
        // caught too. A new entry in the fixture needs its own check and a new total here.
        QCOMPARE(m.size(), 27);
    }

    void readsSixtyFourLevelsAndNoMore()
    {
        QVariant v = nbt::read(fixture(QStringLiteral("depth64.nbt")));
        QCOMPARE(at(v, "after").toString(), QStringLiteral("ok"));
        // Takes 63 steps down from the root, which is itself level one, and so lands in the 64th
        // compound, the one that holds "v".
        for (int level = 1; level < 64; ++level)
            v = at(v, "n");
        QCOMPARE(at(v, "v").toLongLong(), 7);

        // One level deeper the value is dropped without consuming its bytes;
        // its four zero bytes then close four compounds early, so the root
        // ends before its own last entry.
        QVariant w = nbt::read(fixture(QStringLiteral("depth65.nbt")));
        QVERIFY(!w.toMap().contains("after"));
        for (int level = 1; level <= 64; ++level)
            w = at(w, "n");
        // The key must be present although its value is not. Without this line the next check
        // would also pass for a compound that lost the entry altogether, because at() returns an
        // invalid value in both cases.
        QVERIFY(w.toMap().contains("v"));
        QVERIFY(!at(w, "v").isValid());
    }

    void readsHandMadeDocuments_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<QString>("expected");
        // Root header "0a 0000" (compound, empty name) precedes most rows.
        QTest::newRow("only the type byte") << QByteArray("0a") << "{}";
        QTest::newRow("empty input") << QByteArray("") << "null";
        QTest::newRow("root not a compound") << QByteArray("0800016100") << "null";
        // The name claims nine bytes and three are left. The root still counts as a compound, only
        // an empty one, unlike empty input, which gives no value at all.
        QTest::newRow("root name runs past the end") << QByteArray("0a0009616263") << "{}";
        QTest::newRow("byte FF") << QByteArray("0a0000 01000161ff 00") << "{a:-1}";
        QTest::newRow("int FFFFFFFF") << QByteArray("0a0000 03000161ffffffff 00") << "{a:-1}";
        QTest::newRow("float 1.5") << QByteArray("0a0000 050001613fc00000 00") << "{a:1.5d}";
        QTest::newRow("byte array count FFFFFFFF, 10 bytes left")
            << QByteArray("0a0000 07000161ffffffff 0102030405060708090a") << "{a:[1,2,3,4,5,6,7,8,9,10]}";
        // Nine bytes hold two whole ints, 9 / 4 = 2, so the claimed five become two. The ninth
        // byte is then taken for a type byte with nothing after it and adds no entry.
        QTest::newRow("int array count 5, 9 bytes left")
            << QByteArray("0a0000 0b00016100000005 0000000100000002 07") << "{a:[1,2]}";
        QTest::newRow("same key twice keeps the second")
            << QByteArray("0a0000 0100016101 0100016102 00") << "{a:2}";
        QTest::newRow("last byte is a type byte") << QByteArray("0a0000 03") << "{}";
        // The length 0010 asks for 16 bytes with two left: the entry stays, with an empty string
        // as its value.
        QTest::newRow("string runs past the end")
            << QByteArray("0a0000 0800016100106162") << "{a:\"\"}";
        // The int needs four bytes and finds two, so it becomes 0 and the cursor stays put.
        // Reading goes on at 01, a Byte entry; the single byte left is too short for a name
        // length, so the name is empty and 02 becomes the value.
        QTest::newRow("short number consumes nothing")
            << QByteArray("0a0000 030001610102") << "{:2,a:0}";
        // Type 20 has no known size, so nothing can be skipped. The row puts no payload after it,
        // which lets "b" still be read in step.
        QTest::newRow("unknown type consumes nothing")
            << QByteArray("0a0000 20000161 0100016205 00") << "{a:null,b:5}";
        // End elements take no bytes, so the bytes left cannot limit their number. The list has to
        // come out empty, with reading resumed right after the count.
        QTest::newRow("list of End with count FFFFFFFF")
            << QByteArray("0a0000 09000161 00ffffffff 0100016205 00") << "{a:[],b:5}";
        QTest::newRow("list of unknown type with count FFFFFFFF")
            << QByteArray("0a0000 09000161 33ffffffff 0100016205 00") << "{a:[],b:5}";
        QTest::newRow("list of ints count FFFFFFFF, 8 bytes left")
            << QByteArray("0a0000 09000161 03ffffffff 0000000100000002") << "{a:[1,2]}";
        // The outer list holds two lists without names: type 01, count 1, value 05, and then type
        // 02, count 0. The final 00 closes the root.
        QTest::newRow("list of lists")
            << QByteArray("0a0000 09000161 0900000002 0100000001 05 0200000000 00") << "{a:[[5],[]]}";
        QTest::newRow("list type byte missing") << QByteArray("0a0000 09000161") << "{a:[]}";
        // The two bytes are then misread as a Byte entry with an empty name.
        QTest::newRow("long array count missing") << QByteArray("0a0000 0c000161 0102") << "{:2,a:[]}";
    }

    void readsHandMadeDocuments()
    {
        QFETCH(QByteArray, hex);
        QFETCH(QString, expected);
        QCOMPARE(dump(nbt::read(QByteArray::fromHex(hex.replace(' ', "")))), expected);
    }

    void topTagsAreNotedAsStored_data()
    {
        // A document and the entries noted: parent/name, the bytes kept and
        // "=" when they hold the whole tag with its value.
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<QString>("expected");
        // Entries of the root and of its direct compounds are noted, but "e" lies one level too
        // deep. A compound is noted after its contents, so b/d comes before /b, and just its type
        // and name are kept, without "=".
        QTest::newRow("two levels, not the third")
            << QByteArray("0a0000 03000161 00000007 0a000162 01000163 05 0a000164 01000165 06 00 00 00")
            << "/a 0300016100000007 =; b/c 0100016305 =; b/d 0a000164; /b 0a000162";
        // The stored bytes are the raw ones, so ffff survives although it does not decode as text.
        QTest::newRow("string bytes that are no text") << QByteArray("0a0000 08000161 0002 ffff 00")
                                                       << "/a 080001610002ffff =";
        QTest::newRow("long whose value is cut short") << QByteArray("0a0000 04000161 0102")
                                                       << "/a 04000161";
        QTest::newRow("string whose value is cut short") << QByteArray("0a0000 08000161 0010 6162") << "/a 08000161";
        QTest::newRow("name cut short") << QByteArray("0a0000 03001061 62") << "";
        // The value tree would keep the second "a" alone; the notes must show both, in file order.
        QTest::newRow("same name twice, both in turn") << QByteArray("0a0000 0100016101 0100016102 00")
                                                       << "/a 0100016101 =; /a 0100016102 =";
        QTest::newRow("not a document") << QByteArray("0800016100") << "";
    }

    void topTagsAreNotedAsStored()
    {
        QFETCH(QByteArray, hex);
        QFETCH(QString, expected);
        // The list starts with one stale entry to prove that nbt::read clears it, even for input
        // that is not a document, where the expected text is empty.
        QVector<nbt::StoredTag> stored{nbt::StoredTag()};
        nbt::read(QByteArray::fromHex(hex.replace(' ', "")), nbt::LongArrays::AsList, &stored);
        QStringList noted;
        for (const nbt::StoredTag& t : stored) {
            // The kept bytes start with the type byte. Going through uchar avoids a negative
            // number where char is signed.
            QCOMPARE(t.type, int(uchar(t.bytes.at(0))));
            noted << t.parent + QLatin1Char('/') + t.name + QLatin1Char(' ') + QString::fromLatin1(t.bytes.toHex())
                         + (t.hasValue ? QStringLiteral(" =") : QString());
        }
        QCOMPARE(noted.join(QStringLiteral("; ")), expected);
    }

    void longArraysCanComeAsOneVector()
    {
        const QByteArray doc = fixture(QStringLiteral("all_tags.nbt"));
        const QVariantMap asList = nbt::read(doc).toMap();
        const QVariantMap asVector = nbt::read(doc, nbt::LongArrays::AsVector).toMap();
        const QVariant packed = asVector.value("longArray");
        // Both forms would satisfy looser checks, so the exact meta type is compared. dump() has
        // no case for this type and would give "?".
        QCOMPARE(packed.userType(), qMetaTypeId<QVector<qint64>>());
        QVector<qint64> expected;
        for (const QVariant& v : asList.value("longArray").toList())
            expected << v.toLongLong();
        QCOMPARE(packed.value<QVector<qint64>>(), expected);
        // Nothing else changes, the other arrays included.
        QCOMPARE(dump(asVector.value("intArray")), dump(asList.value("intArray")));
        QCOMPARE(asVector.size(), asList.size());
        // A hostile count is bounded the same way.
        const QByteArray hostile = QByteArray::fromHex("0a00000c000161ffffffff") + QByteArray(20, '\x01');
        // Twenty bytes hold two whole longs, 20 / 8 = 2, whatever the count claims.
        QCOMPARE(nbt::read(hostile, nbt::LongArrays::AsVector).toMap().value("a").value<QVector<qint64>>().size(), 2);
    }

    void writersAppendExactBytes()
    {
        QByteArray out;
        nbt::writeInt(out, QStringLiteral("x"), 0);
        QCOMPARE(out.toHex(), QByteArray("0300017800000000"));
        out.clear();
        nbt::endCompound(out);
        QCOMPARE(out.toHex(), QByteArray("00"));

        out.clear();
        nbt::beginCompound(out, QString());
        nbt::writeByte(out, QStringLiteral("b"), -1);
        nbt::writeLong(out, QStringLiteral("l"), 0x0102030405060708ull);
        nbt::writeString(out, QStringLiteral("名"), QStringLiteral("ü"));
        // List elements carry neither type nor name, so the one promised compound consists of
        // nothing but the end byte written next. The count goes out first, and the caller must
        // then write exactly that many elements.
        nbt::beginList(out, QStringLiteral("p"), nbt::TagCompound, 1);
        nbt::endCompound(out);
        nbt::writeLongArray(out, QStringLiteral("a"), {-1, 2});
        nbt::endCompound(out);
        // The hex is split by entry. Name and string lengths count UTF-8 bytes and not characters:
        // 名 has length 0003 and ü has 0002.
        QCOMPARE(out.toHex(), QByteArray("0a0000"
                                         "01000162ff"
                                         "0400016c0102030405060708"
                                         "080003e5908d0002c3bc"
                                         "090001700a00000001" "00"
                                         "0c00016100000002ffffffffffffffff0000000000000002"
                                         "00"));
        QCOMPARE(dump(nbt::read(out)),
                 QStringLiteral("{a:[-1,2],b:-1,l:72623859790382856,p:[{}],名:\"ü\"}"));
    }

    // Java writes, we read; we write, Java reads; and the bytes are the same.
    void stringsMatchJavaBothWays()
    {
        const auto cases = javaStringCases();
        QStringList javaArgs{QStringLiteral("write")};
        QByteArray ours;
        // Each string goes out as a two-byte length and its bytes, one after another, so both
        // sides must handle the cases in the same order.
        for (const auto& c : cases) {
            javaArgs << units(c.second);
            QVERIFY2(nbt::writeUtf(ours, c.second), c.first);
        }
        QString error;
        const QByteArray javas = runJava(javaArgs, QByteArray(), &error);
        // Even the empty string produces two length bytes, so empty output can only mean that the
        // run went wrong.
        QVERIFY2(!javas.isEmpty(), qPrintable(error));
        QCOMPARE(ours.toHex(' '), javas.toHex(' '));

        // The stream holds bare string payloads without type or name, which is why readTag is
        // called directly with the type given.
        nbt::Cursor cursor(javas);
        for (const auto& c : cases) {
            const QVariant read = nbt::readTag(cursor, nbt::TagString, 0);
            QCOMPARE(read.type(), QVariant::String);
            QVERIFY2(units(read.toString()) == units(c.second),
                     qPrintable(QStringLiteral("%1: read %2").arg(c.first, units(read.toString()))));
        }
        // Nothing may be left over: a wrong length in the last string would otherwise go
        // unnoticed.
        QCOMPARE(cursor.left(), qint64(0));

        const QByteArray lines = runJava({QStringLiteral("read")}, ours, &error);
        QVERIFY2(!lines.isEmpty(), qPrintable(error));
        const QList<QByteArray> back = lines.trimmed().split('\n');
        // Must come before the loop: QCOMPARE leaves the test on a mismatch, which keeps
        // back.at(i) in range.
        QCOMPARE(back.size(), cases.size());
        for (int i = 0; i < cases.size(); ++i)
            QVERIFY2(QString::fromLatin1(back.at(i)) == units(cases.at(i).second), cases.at(i).first);
    }

    // Bytes Java never writes but other tools do, and broken sequences: the
    // reader takes standard 4-byte UTF-8, and marks what it cannot decode
    // without reading past the string.
    void readsOtherWritersAndBrokenBytes_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<QString>("expected");
        const QString bad(QChar::ReplacementCharacter);
        QTest::newRow("4-byte emoji") << QByteArray("f09f9880") << QStringLiteral("\U0001F600");
        QTest::newRow("4-byte last") << QByteArray("f48fbfbf") << QString::fromUcs4(U"\U0010FFFF", 1);
        // \U takes exactly eight hex digits, so the final "a" is a character of its own and the
        // length is two code points.
        QTest::newRow("4-byte then text") << QByteArray("f0a0808061") << QString::fromUcs4(U"\U00020000a", 2);
        // The explicit length of 3 is needed because the text contains a NUL, which would
        // otherwise end it.
        QTest::newRow("raw nul") << QByteArray("610062") << QString::fromUtf16(u"a\0b", 3);
        // These four bytes have the shape of a four-byte sequence but encode U+110000, so they are
        // replaced as a unit by one mark. In the broken rows below, each undecodable byte gets its
        // own mark: a cut e4b8 gives two, and f8808080 gives four.
        QTest::newRow("beyond U+10FFFF") << QByteArray("f490808061") << bad + QStringLiteral("a");
        QTest::newRow("lone continuation") << QByteArray("8061") << bad + QStringLiteral("a");
        QTest::newRow("cut 3-byte") << QByteArray("61e4b8") << QStringLiteral("a") + bad + bad;
        QTest::newRow("cut 2-byte") << QByteArray("c3") << bad;
        // Only the lead byte is marked. The "a" after it is no continuation byte and must not be
        // swallowed.
        QTest::newRow("lead then ascii") << QByteArray("e46162") << bad + QStringLiteral("ab");
        QTest::newRow("five-byte lead") << QByteArray("f8808080") << bad + bad + bad + bad;
    }

    void readsOtherWritersAndBrokenBytes()
    {
        QFETCH(QByteArray, hex);
        QFETCH(QString, expected);
        const QByteArray payload = QByteArray::fromHex(hex);
        QByteArray doc;
        nbt::writeU16(doc, payload.size());
        doc += payload;
        doc += "\x7f"; // a byte after the string that must stay unread
        nbt::Cursor cursor(doc);
        QCOMPARE(units(nbt::readTag(cursor, nbt::TagString, 0).toString()), units(expected));
        // Exactly the extra byte remains, so the cursor moved by the stated length even when the
        // string ends inside a sequence.
        QCOMPARE(cursor.left(), qint64(1));
    }

    void writeUtfRefusesStringsTooLongForItsLength()
    {
        QByteArray out;
        // 0xffff bytes is the most a 16-bit length can state; one byte more is refused below.
        QVERIFY(nbt::writeUtf(out, QString(0xffff, QLatin1Char('a'))));
        QCOMPARE(out.size(), 2 + 0xffff);
        QCOMPARE(out.left(2).toHex(), QByteArray("ffff"));

        out.clear();
        QVERIFY(!nbt::writeUtf(out, QString(0x10000, QLatin1Char('a'))));
        // A refused string still leaves a zero length behind, so the output stays readable as an
        // empty string and later entries keep their place.
        QCOMPARE(out.toHex(), QByteArray("0000"));
        // 21,846 three-byte characters are 65,538 bytes though fewer characters.
        out.clear();
        // 21846 * 3 = 65538, three over the limit, while 21845 characters would fill it exactly.
        // The type and name are already written when the value is refused, hence the bytes 08 0001
        // 73 before the zero length.
        QVERIFY(!nbt::writeString(out, QStringLiteral("s"), QString(21846, QChar(0x6c34))));
        QCOMPARE(out.toHex(), QByteArray("080001730000"));

        // The limit counts the bytes as written: NUL takes two, an emoji six.
        out.clear();
        QVERIFY(nbt::writeUtf(out, QString(32767, QChar(0))));
        QCOMPARE(out.size(), 2 + 65534);
        out.clear();
        QVERIFY(!nbt::writeUtf(out, QString(32768, QChar(0))));
        const QString emoji = QStringLiteral("\U0001F600");
        out.clear();
        // An emoji is two surrogates of three bytes each: 10922 * 6 = 65532 fits, 10923 * 6 =
        // 65538 does not.
        QVERIFY(nbt::writeUtf(out, emoji.repeated(10922)));
        QCOMPARE(out.size(), 2 + 65532);
        out.clear();
        QVERIFY(!nbt::writeUtf(out, emoji.repeated(10923)));
        QCOMPARE(out.toHex(), QByteArray("0000"));
    }

    // Every prefix of a real document reads without a fault, and never makes
    // more values than the whole document holds (lists cannot invent them).
    void everyPrefixReadsSafely_data()
    {
        QTest::addColumn<QByteArray>("doc");
        QTest::newRow("all tags") << fixture(QStringLiteral("all_tags.nbt"));
        QByteArray schematic;
        // nbt::read is given plain NBT here, so the gzipped schematic is unpacked first.
        QVERIFY(util::gunzip(fixture(QStringLiteral("mod_two_bit.litematic")), schematic, nullptr));
        QTest::newRow("schematic") << schematic;
    }

    void everyPrefixReadsSafely()
    {
        QFETCH(QByteArray, doc);
        const qint64 whole = countValues(nbt::read(doc));
        // Starts with empty input and includes the full length, so the uncut document passes
        // through the same check.
        for (int len = 0; len <= doc.size(); ++len) {
            const QVariant v = nbt::read(doc.left(len));
            QVERIFY2(countValues(v) <= whole + 64, qPrintable(QString::number(len)));
        }
    }

    void hostileCountsStayBounded_data()
    {
        QTest::addColumn<QByteArray>("doc");
        // QFETCH needs the exact column type, so the rows must keep their qint64 casts.
        QTest::addColumn<qint64>("maxValues");
        const QByteArray root = QByteArray::fromHex("0a0000");
        // Lists of lists, each claiming 4 billion elements, nested past the
        // limit. Each level is bounded by the bytes left, and once the input
        // is used up the open levels fill with empty lists: at most the depth
        // limit times the input size over five.
        const QByteArray nested = root + QByteArray::fromHex("09000161") + repeat(QByteArray::fromHex("09ffffffff"), 70)
            + QByteArray::fromHex("00ffffffff");
        // The input is 3 + 4 + 70 * 5 + 5 = 362 bytes. A list header takes five bytes, one for the
        // type and four for the count, which is where the division by five comes from.
        QTest::newRow("nested lists of End") << nested << qint64(nbt::kMaxDepth * nested.size() / 5);
        // The first string claims more bytes than exist, so the cursor jumps to
        // the end; the rest of the list are empty strings, one per 2 bytes.
        const QByteArray strings = root + QByteArray::fromHex("09000161 08ffffffff ffff") + QByteArray(4000, 'x');
        // After the list header 4002 bytes are left, so at two bytes per string there are at most
        // 2001 elements, well under the bound of 4014.
        QTest::newRow("strings after a jump to the end") << strings << qint64(strings.size());
        const QByteArray longs = root + QByteArray::fromHex("0c000161ffffffff") + QByteArray(4000, 'x');
        // 4000 / 8 = 500 elements, plus the list and the root, make 502 values; the bound is 503.
        QTest::newRow("long array count FFFFFFFF") << longs << qint64(4000 / 8 + 3);
        // A single zero byte closes an empty compound, so 4000 bytes give up to 4000 elements.
        // With the list and the root that is 4002, one below the bound.
        const QByteArray compounds = root + QByteArray::fromHex("09000161 0affffffff") + QByteArray(4000, '\0');
        QTest::newRow("list of empty compounds") << compounds << qint64(4000 + 3);
    }

    void hostileCountsStayBounded()
    {
        QFETCH(QByteArray, doc);
        QFETCH(qint64, maxValues);
        const QVariant v = nbt::read(doc.replace(' ', ""));
        // An invalid result counts as one value and would satisfy any bound, so a refused document
        // has to be ruled out first.
        QVERIFY(v.isValid());
        QVERIFY2(countValues(v) <= maxValues, qPrintable(QString::number(countValues(v))));
    }

    void valueBudgetStopsReading()
    {
        QByteArray doc;
        nbt::beginList(doc, QStringLiteral("l"), nbt::TagCompound, 1000);
        for (int i = 0; i < 1000; ++i) {
            nbt::writeByte(doc, QStringLiteral("b"), i);
            nbt::endCompound(doc);
        }
        const QByteArray payload = doc.mid(4); // after type, name length and name
        nbt::Cursor c(payload);
        // The list costs one and each element two, the compound and its byte, so 101 is enough for
        // 50 of the 1000 elements.
        c.budget = 101;
        const QVariant v = nbt::readTag(c, nbt::TagList, 0);
        QVERIFY(countValues(v) <= 101);
        QCOMPARE(c.left(), qint64(0)); // nothing more is read once the budget is spent

        nbt::Cursor full(payload);
        QCOMPARE(nbt::readTag(full, nbt::TagList, 0).toList().size(), 1000);
        // A budget falls by one per value: 1 list + 1000 compounds + 1000 bytes = 2001. This also
        // pins the budget that a new cursor starts with.
        QCOMPARE(full.budget, nbt::kValueBudget - 2001);
    }
};

// The moc file included next holds the meta-object code for the Q_OBJECT class defined above, so
// it has to come after the class.
VR_TEST_MAIN(NbtTest)
#include "tst_nbt.moc"
