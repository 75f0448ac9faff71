/*
 * Exercises util::gunzip and util::gzip with plain input, output of the system gzip, damaged
 * streams, round trips and streams of zeros around the size limit. Input that is not gzip comes
 * back unchanged with success, so a test that means to decompress must first be sure its input
 * really is gzip. Refused or damaged input must leave the output empty and set an error text,
 * which the tests compare literally.
 */
#include "foundation/Gzip.h"
#include "tests/foundation/ArchiveSamples.h"
#include "tests/support/HandZip.h"
#include "tests/support/TestMain.h"

#include <QTemporaryDir>

#include <zlib.h>

namespace {

// A gzip member holding `size` zero bytes, made a megabyte at a time so the
// uncompressed form never sits in memory.
QByteArray gzipZeros(qint64 size)
{
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    // Level 1 trades compression for speed.
    z_stream zs{};
    deflateInit2(&zs, 1, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    qint64 left = size;
    int flush = Z_NO_FLUSH;
    // The last chunk carries Z_FINISH, which ends the stream. For 512 MiB plus one byte, 512 full
    // chunks go in without a flush and a final chunk of one byte finishes; a size of 0 still runs
    // once and gives a complete empty member.
    while (flush != Z_FINISH) {
        const qint64 chunk = qMin<qint64>(left, zeros.size());
        left -= chunk;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        out += handzip::deflateChunk(zs, chunk == zeros.size() ? zeros : zeros.left(int(chunk)), flush);
    }
    deflateEnd(&zs);
    return out;
}

} // namespace

class GzipTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The file compressed by the system gzip.
    QByteArray systemGzip(const QByteArray& data)
    {
        const QString path = m_dir.filePath(QStringLiteral("plain.bin"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        // Closing flushes the buffered data, so that gzip, a separate process, reads the whole
        // file.
        f.close();
        QProcess p;
        p.start(QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-9"), path});
        p.waitForFinished(60000);
        return p.readAllStandardOutput();
    }

private slots:
    void uncompressedInputPassesThrough_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one magic byte") << QByteArray("\x1f");
        QTest::newRow("plain tar start") << QByteArray("ustar and more");
        // The length is given explicitly because the bytes contain zeros, at which a plain C
        // string would end.
        QTest::newRow("zlib stream") << QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    }

    void uncompressedInputPassesThrough()
    {
        QFETCH(QByteArray, input);
        // Old content shows that the output is replaced, even by an empty input.
        QByteArray out("old");
        QString error;
        QVERIFY(util::gunzip(input, out, &error));
        QCOMPARE(out, input);
    }

    void readsSystemGzip()
    {
        const QByteArray data = samples::noise(700000) + QByteArray("text ").repeated(100000);
        const QByteArray packed = systemGzip(data);
        // Were the tool absent, its empty output would pass through gunzip with success; this
        // check fails first with a clearer cause.
        QVERIFY(packed.startsWith("\x1f\x8b"));
        QByteArray out;
        QString error;
        QVERIFY2(util::gunzip(packed, out, &error), qPrintable(error));
        QCOMPARE(out, data);

        // Only the first of two members is read.
        QVERIFY(util::gunzip(packed + systemGzip("second"), out, &error));
        QCOMPARE(out, data);
    }

    void damagedStreamsFail()
    {
        const QByteArray packed = systemGzip(samples::noise(200000));
        QByteArray out;
        QString error;
        // The trailer is eight bytes, check sum then length, so dropping four removes just the
        // length. Twenty bytes cover the ten fixed header bytes plus "plain.bin" and its
        // terminating zero, leaving no compressed data.
        for (const int keep : {packed.size() - 4, packed.size() / 2, 20}) {
            QVERIFY(!util::gunzip(packed.left(keep), out, &error));
            QVERIFY2(error == QStringLiteral("压缩包不完整（缺少结尾块）")
                         || error == QStringLiteral("gzip 解压失败（zlib -5）"),
                     qPrintable(error));
            QVERIFY(out.isEmpty());
        }
        // A wrong check sum in the trailer is damage too.
        QByteArray corrupt = systemGzip(QByteArray("abc").repeated(1000));
        // Eight bytes from the end lies the first byte of the check sum. The compressed data stays
        // intact, so the failure comes from the comparison, zlib's Z_DATA_ERROR (-3).
        corrupt[corrupt.size() - 8] = char(corrupt.at(corrupt.size() - 8) ^ 0x55);
        QVERIFY(!util::gunzip(corrupt, out, &error));
        QCOMPARE(error, QStringLiteral("gzip 解压失败（zlib -3）"));
    }

    // Exactly 512 MiB of output is allowed, one byte more is refused.
    void writerRoundTripsAndTrailingDataIsIgnored()
    {
        const QByteArray data = QByteArray("方块").repeated(5000);
        QByteArray packed;
        QVERIFY(util::gzip(data, &packed));
        QVERIFY(packed.size() < data.size());
        QByteArray out;
        QString error;
        QVERIFY2(util::gunzip(packed + "trailing junk", out, &error), qPrintable(error));
        QCOMPARE(out, data);
        QVERIFY(util::gzip(QByteArray(), &packed));
        // The output still holds the previous text here, so its being empty afterwards comes from
        // this call.
        QVERIFY(util::gunzip(packed, out, &error));
        QVERIFY(out.isEmpty());
    }

    void capIsExact()
    {
        const qint64 cap = 536870912;
        QByteArray out;
        QString error;
        QVERIFY2(util::gunzip(gzipZeros(cap), out, &error), qPrintable(error));
        QCOMPARE(qint64(out.size()), cap);
        // Gives back the half gigabyte before the next stream is unpacked.
        out = QByteArray();
        QVERIFY(!util::gunzip(gzipZeros(cap + 1), out, &error));
        QCOMPARE(error, QStringLiteral("gzip 解压后超过 512MB，疑似压缩炸弹，已拒绝"));
        QVERIFY(out.isEmpty());
    }
};

VR_TEST_MAIN(GzipTest)
#include "tst_gzip.moc"
