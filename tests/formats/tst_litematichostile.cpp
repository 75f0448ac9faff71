#include "foundation/Gzip.h"
#include "formats/Litematic.h"
#include "formats/Nbt.h"
#include "tests/formats/SchematicBuilder.h"
#include "tests/support/FifoBeside.h"
#include "tests/support/HandZip.h"
#include "tests/support/LimitedChild.h"
#include "tests/support/TestMain.h"

#include <QTemporaryDir>
#include <zlib.h>

#include <cstring>

namespace {

using handzip::deflateChunk;

// A valid gzip file of the given number of MiB of zeros, made without
// compressing them all: after a full flush the compressor forgets what came
// before, so the compressed form of one more MiB can simply be repeated.
QByteArray gzipOfZeros(int mebibytes)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out = deflateChunk(zs, zeros, Z_FULL_FLUSH);
    const QByteArray unit = deflateChunk(zs, zeros, Z_FULL_FLUSH);
    const QByteArray tail = deflateChunk(zs, QByteArray(), Z_FINISH);
    deflateEnd(&zs);
    out.reserve(out.size() + unit.size() * mebibytes + tail.size());
    for (int i = 1; i < mebibytes; ++i)
        out += unit;
    out += tail;
    // The trailer: CRC-32 and size of the whole.
    const uLong oneCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.constData()), uInt(zeros.size()));
    uLong crc = oneCrc;
    for (int i = 1; i < mebibytes; ++i)
        crc = crc32_combine(crc, oneCrc, zeros.size());
    const quint32 size = quint32(qint64(mebibytes) << 20);
    uchar* t = reinterpret_cast<uchar*>(out.data()) + out.size() - 8;
    for (int i = 0; i < 4; ++i) {
        t[i] = uchar(crc >> (8 * i));
        t[4 + i] = uchar(size >> (8 * i));
    }
    return out;
}

const QStringList kLoadMessages = {
    QStringLiteral("文件是空的"), QStringLiteral("解压失败（不是有效的 .litematic）"), QStringLiteral("NBT 解析失败"),
    QStringLiteral("文件里没有区域（Regions 为空）"), QStringLiteral("区域里没有可用的方块数据"),
    QStringLiteral("方块数据解码失败（调色板下标越界）"), QStringLiteral("这文件里全是空气"),
};

} // namespace

class LitematicHostileTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    bool loadBytes(const QByteArray& bytes, litematic::Loaded* out)
    {
        const QString p = m_dir.filePath(QStringLiteral("in.litematic"));
        return writeBytes(p, bytes) && litematic::load(p, out);
    }

private slots:
    void gzipBombIsRefused()
    {
        // The same construction, small, is a valid stream: the refusal below
        // is about the size alone.
        QByteArray small;
        QVERIFY(util::gunzip(gzipOfZeros(3), small, nullptr));
        QCOMPARE(small, QByteArray(3 << 20, '\0'));

        const QByteArray bomb = gzipOfZeros(520);
        QVERIFY(bomb.size() < 1 << 20);
        litematic::Loaded s;
        QVERIFY(!loadBytes(bomb, &s));
        QCOMPARE(s.error, QStringLiteral("解压失败（不是有效的 .litematic）"));
    }

    void hostileRegionEntries_data()
    {
        QTest::addColumn<QByteArray>("tail"); // the region's entries after Position and Size
        QTest::addColumn<QString>("error");
        QByteArray palette;
        nbt::beginList(palette, QStringLiteral("BlockStatePalette"), nbt::TagCompound, 1);
        nbt::writeString(palette, QStringLiteral("Name"), QStringLiteral("stone"));
        nbt::endCompound(palette);

        QByteArray hugeStates;
        nbt::beginList(hugeStates, QStringLiteral("BlockStatePalette"), nbt::TagCompound, 2);
        nbt::writeString(hugeStates, QStringLiteral("Name"), QStringLiteral("minecraft:air"));
        nbt::endCompound(hugeStates);
        nbt::writeString(hugeStates, QStringLiteral("Name"), QStringLiteral("stone"));
        nbt::endCompound(hugeStates);
        nbt::writeHeader(hugeStates, nbt::TagLongArray, QStringLiteral("BlockStates"));
        nbt::writeU32(hugeStates, -1);
        hugeStates += QByteArray(24, '\0');
        QTest::newRow("states count FFFFFFFF") << hugeStates << "这文件里全是空气";

        QByteArray hugePalette;
        nbt::beginList(hugePalette, QStringLiteral("BlockStatePalette"), nbt::TagCompound, -1);
        QTest::newRow("palette count FFFFFFFF at the end") << hugePalette << "区域里没有可用的方块数据";

        QByteArray endBomb;
        nbt::beginList(endBomb, QStringLiteral("BlockStatePalette"), nbt::TagEnd, -1);
        nbt::writeLongArray(endBomb, QStringLiteral("BlockStates"), {1});
        QTest::newRow("palette as a list of End") << endBomb << "区域里没有可用的方块数据";

        QByteArray listBomb;
        nbt::beginList(listBomb, QStringLiteral("BlockStatePalette"), nbt::TagList, -1);
        for (int i = 0; i < 200; ++i) {
            nbt::writeU8(listBomb, nbt::TagList);
            nbt::writeU32(listBomb, -1);
        }
        QTest::newRow("palette as nested lists") << listBomb << "区域里没有可用的方块数据";

        QByteArray wrongStates = palette;
        nbt::writeString(wrongStates, QStringLiteral("BlockStates"), QStringLiteral("x"));
        QTest::newRow("states not an array") << wrongStates << "区域里没有可用的方块数据";
    }

    void hostileRegionEntries()
    {
        QFETCH(QByteArray, tail);
        QFETCH(QString, error);
        QByteArray doc;
        nbt::beginCompound(doc, QString());
        nbt::beginCompound(doc, QStringLiteral("Regions"));
        nbt::beginCompound(doc, QStringLiteral("r"));
        const int one[3] = {1, 1, 1};
        writeXyz(doc, QStringLiteral("Size"), one);
        doc += tail;
        litematic::Loaded s;
        QVERIFY(!loadBytes(doc, &s));
        QCOMPARE(s.error, error);
    }

    // Cut anywhere, a file either loads or fails with one of the known
    // messages; nothing else may happen.
    void everyPrefixOfAFileIsSafe_data()
    {
        QTest::addColumn<bool>("compressed");
        QTest::newRow("gzip") << true;
        QTest::newRow("plain") << false;
    }

    void everyPrefixOfAFileIsSafe()
    {
        QFETCH(bool, compressed);
        QFile f(QStringLiteral(VR_FIXTURES_DIR "/formats/mod_two_bit.litematic"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        if (!compressed)
            QVERIFY(util::gunzip(QByteArray(bytes), bytes, nullptr));
        int loaded = 0;
        for (int len = 0; len < bytes.size(); ++len) {
            litematic::Loaded s;
            if (loadBytes(bytes.left(len), &s))
                ++loaded;
            else
                QVERIFY2(kLoadMessages.contains(s.error), qPrintable(QString::number(len) + " " + s.error));
        }
        if (compressed)
            QCOMPARE(loaded, 0); // a cut gzip stream never inflates
    }

    // A FIFO named like a schematic fails at once with the reader's text; a
    // reader that read it would take the schematic the FIFO is fed with.
    void fifoIsNotRead()
    {
        QFile sample(QStringLiteral(VR_FIXTURES_DIR "/formats/mod_two_bit.litematic"));
        QVERIFY(sample.open(QIODevice::ReadOnly));
        const QByteArray bytes = sample.readAll();
        QVERIFY(bytes.size() < 60000);
        const QString path = m_dir.filePath(QStringLiteral("fifo.litematic"));
        QVERIFY(testsupport::makeFifo(path));
        const QString error = testsupport::runBesideFifo(path, bytes, [path] {
            litematic::Loaded s;
            return litematic::load(path, &s) ? QStringLiteral("loaded") : s.error;
        });
        QCOMPARE(error, QStringLiteral("打不开文件"));
    }

    // Six lists of 8,388,608 empty compounds: one byte each on disk (49 KB
    // gzipped in all), about forty each in memory. The file is refused with
    // the reader's text instead of taking gigabytes; the load runs in a child
    // that may map only 768 MiB more, so a reader without the memory budget
    // fails there rather than taking the machine's memory.
    void emptyCompoundListsAreRefused()
    {
        QByteArray doc;
        nbt::beginCompound(doc, QString());
        for (int i = 0; i < 6; ++i) {
            nbt::beginList(doc, QStringLiteral("list%1").arg(i), nbt::TagCompound, 8388608);
            doc += QByteArray(8388608, char(nbt::TagEnd));
        }
        nbt::endCompound(doc);
        QByteArray packed;
        QVERIFY(util::gzip(doc, &packed));
        doc.clear();
        QVERIFY2(packed.size() < 100 * 1024, qPrintable(QString::number(packed.size())));
        const QString path = m_dir.filePath(QStringLiteral("lists.litematic"));
        QVERIFY(writeBytes(path, packed));

        const testsupport::ChildEnd end = testsupport::runLimited([&path] {
            litematic::Loaded s;
            if (litematic::load(path, &s))
                return 1;
            return s.error == QStringLiteral("NBT 解析失败") ? 0 : 2;
        }, 768LL * 1024 * 1024);
        QVERIFY2(end.exited && end.code == 0, qPrintable(end.text()));
    }

    // The largest grid we accept, spread over several regions with big
    // palettes, stays far inside the reader's value budget.
    void largestGridOverSeveralRegionsLoads()
    {
        QVector<TestRegion> regions;
        for (int r = 0; r < 4; ++r) {
            TestRegion region = testRegion(QStringLiteral("part%1").arg(r), {0, r * 50, 0}, {200, 50, 200},
                                           {QStringLiteral("minecraft:air")}, {});
            for (int i = 1; i < 4096; ++i)
                region.palette << QStringLiteral("minecraft:block_%1").arg(r * 4096 + i);
            region.indexes.resize(200 * 50 * 200);
            for (int i = 0; i < region.indexes.size(); ++i)
                region.indexes[i] = quint32((i * 2654435761u) >> 20) % 4096;
            regions << region;
        }
        litematic::Loaded s;
        QVERIFY2(loadBytes(buildSchematic(regions, true), &s), qPrintable(s.error));
        QCOMPARE(qint64(s.blocks.size()), litematic::kMaxCells);
        QCOMPARE(s.palette.size(), 4 * 4095);
        QCOMPARE(s.regionCount, 4);
        // Spot checks: grid value = region r's palette index + r * 4095.
        for (const int cell : {0, 1, 12345, 3999999, 4000000, 7999999}) {
            const int r = cell / 2000000;
            const quint32 index = regions[r].indexes[cell % 2000000];
            QCOMPARE(int(s.blocks[cell]), index == 0 ? 0 : int(index) + r * 4095);
        }
    }
};

VR_TEST_MAIN(LitematicHostileTest)
#include "tst_litematichostile.moc"
