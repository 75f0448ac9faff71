// The layer against reference cases that the real java.util.Random prints
// (tests/fixtures/worldgencheck): every line is recomputed and compared.
#include "tests/support/TestMain.h"
#include "tools/worldgen/WorldGen.h"

#include <QProcess>
#include <QtTest>

#include <cstring>

using namespace worldgen;

namespace {

// A missing attempt prints two dashes, so the answer has two fields whether or not there is a
// position.
QString formatPos(bool found, const Pos& p)
{
    return found ? QStringLiteral("%1 %2").arg(p.x).arg(p.z) : QStringLiteral("- -");
}

// Hits keep the order they were found in, so the order is compared too: two hits give "3,4;19,20".
// An empty list prints a dash, because a line must carry at least one answer field.
QString hitList(const QVector<Pos>& hits)
{
    if (hits.isEmpty())
        return QStringLiteral("-");
    QStringList parts;
    for (const Pos& p : hits)
        parts << QStringLiteral("%1,%2").arg(p.x).arg(p.z);
    return parts.join(QLatin1Char(';'));
}

// Comparing bits instead of decimal text shows a difference in the last place. memcpy reads them
// without breaking the aliasing rules; 1.0f gives 1065353216.
uint32_t floatBits(float f)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

uint64_t doubleBits(double d)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// The layer's answer to one reference line, in the line's own format
// (everything after the inputs).
QString recompute(const QStringList& f)
{
    const QString kind = f[0];
    if (kind == QLatin1String("R")) {
        // All five draws come from one generator and each advances its state, so this order is
        // part of the case: swapping two would change the later values as well.
        JavaRandom r(f[1].toLongLong());
        const int a = r.nextInt();
        const int b = r.nextInt(f[2].toInt());
        const qint64 c = r.nextLong();
        const int fl = int(floatBits(r.nextFloat()));
        const qint64 d = qint64(doubleBits(r.nextDouble()));
        return QStringLiteral("%1 %2 %3 %4 %5").arg(a).arg(b).arg(c).arg(fl).arg(d);
    }
    if (kind == QLatin1String("P")) {
        Pos p;
        // Seeds are printed as signed 64-bit numbers; the cast keeps the bits, so -1 becomes the
        // highest unsigned value.
        const bool found = getStructurePos(f[1].toInt(), f[2].toInt(), uint64_t(f[3].toLongLong()), f[4].toInt(),
                                           f[5].toInt(), &p);
        return formatPos(found, p);
    }
    if (kind == QLatin1String("N"))
        return QString::number(netherComplexAt(f[1].toInt(), uint64_t(f[2].toLongLong()), f[3].toInt(), f[4].toInt()));
    if (kind == QLatin1String("W")) {
        const int type = f[1].toInt();
        const int mc = f[2].toInt();
        const uint64_t seed = uint64_t(f[3].toLongLong());
        const int x0 = f[4].toInt();
        const int z0 = f[5].toInt();
        const int size = f[6].toInt();
        QVector<Pos> hits;
        if (type == kMineshaft) {
            // One slot per chunk of the square, cut down afterwards to the number found. Both
            // bounds passed are inclusive: x0 = 10 with size 4 covers 10 to 13.
            hits.resize(size * size);
            const int count = mineshafts(mc, seed, x0, z0, x0 + size - 1, z0 + size - 1, hits.data(), hits.size());
            hits.resize(count);
        } else {
            // z is the outer loop and x the inner one. The joined list depends on this order, so
            // it has to agree with the reference.
            for (int cz = z0; cz < z0 + size; ++cz) {
                for (int cx = x0; cx < x0 + size; ++cx) {
                    Pos p;
                    if (getStructurePos(type, mc, seed, cx, cz, &p))
                        hits << p;
                }
            }
        }
        return hitList(hits);
    }
    if (kind == QLatin1String("O"))
        return outpostDrawPasses(uint64_t(f[1].toLongLong()), f[2].toInt(), f[3].toInt()) ? QStringLiteral("1")
                                                                                           : QStringLiteral("0");
    if (kind == QLatin1String("S")) {
        // The text comes as hex, so spaces or line breaks in it cannot split the line; a dash
        // stands for empty text.
        const QByteArray text = f[1] == QLatin1String("-") ? QByteArray() : QByteArray::fromHex(f[1].toLatin1());
        return QString::number(qint64(parseSeedUtf8(text.toStdString())));
    }
    return QStringLiteral("?");
}

// The number of fields between the kind and the answer. It must agree with the indices recompute
// reads: "W" reads f[1] to f[6], hence 6. The final 1 serves "S" and also any unknown kind.
int inputCount(const QString& kind)
{
    if (kind == QLatin1String("R"))
        return 2;
    if (kind == QLatin1String("P"))
        return 5;
    if (kind == QLatin1String("N"))
        return 4;
    if (kind == QLatin1String("W"))
        return 6;
    if (kind == QLatin1String("O"))
        return 3;
    return 1;
}

} // namespace

class TestWorldgenCheck : public QObject {
    Q_OBJECT

private slots:
    void everyReferenceLineMatches();
};

void TestWorldgenCheck::everyReferenceLineMatches()
{
    QProcess java;
    java.start(QStringLiteral(VR_JAVA_EXECUTABLE), {QStringLiteral("-jar"), QStringLiteral(VR_WORLDGEN_CHECK_JAR)});
    // This also fails when the process could not be started, and errorString then tells why.
    QVERIFY2(java.waitForFinished(300000), qPrintable(java.errorString()));
    QCOMPARE(java.exitCode(), 0);
    const QList<QByteArray> lines = java.readAllStandardOutput().split('\n');

    QHash<QString, int> perRule;
    QStringList mismatches;
    for (const QByteArray& raw : lines) {
        if (raw.isEmpty())
            continue;
        const QString line = QString::fromUtf8(raw);
        const QStringList f = line.split(QLatin1Char(' '));
        const int inputs = inputCount(f[0]);
        // Kind, inputs and at least one answer field must be there before recompute indexes the
        // list: an "R" line needs four fields or more.
        QVERIFY2(f.size() > inputs + 1, qPrintable(line));
        const QString expected = f.mid(inputs + 1).join(QLatin1Char(' '));
        const QString actual = recompute(f);
        // "P" and "W" lines are counted by type and version as well, so "P 2 16" and "P 5 22" are
        // separate rules.
        const QString rule = f[0] == QLatin1String("P") || f[0] == QLatin1String("W")
                                 ? f.mid(0, 3).join(QLatin1Char(' ')) : f[0];
        ++perRule[rule];
        // The list stops at 20 entries to keep the failure message readable; one is enough to fail
        // the test.
        if (actual != expected && mismatches.size() < 20)
            mismatches << QStringLiteral("%1  → layer: %2").arg(line, actual);
    }
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QLatin1Char('\n'))));

    // Every rule the helper covers is here with its full set of cases.
    const QStringList rules = {
        QStringLiteral("R"), QStringLiteral("N"), QStringLiteral("O"), QStringLiteral("S"),
        QStringLiteral("P 2 16"), QStringLiteral("P 5 22"), QStringLiteral("P 6 16"), QStringLiteral("P 6 22"),
        QStringLiteral("P 7 20"), QStringLiteral("P 8 15"), QStringLiteral("P 12 16"), QStringLiteral("P 12 22"),
        QStringLiteral("P 18 15"), QStringLiteral("P 18 20"), QStringLiteral("P 24 26"),
        QStringLiteral("W 14 16"), QStringLiteral("W 15 15"), QStringLiteral("W 15 16")};
    // value() gives 0 for an absent key, so a rule for which the jar printed nothing fails here
    // instead of passing unnoticed.
    for (const QString& rule : rules)
        QVERIFY2(perRule.value(rule) >= 2000, qPrintable(rule));
}

VR_TEST_MAIN(TestWorldgenCheck)
#include "tst_worldgencheck.moc"
