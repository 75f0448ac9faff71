/*
 * Runs three functions of safepath through tables of inputs: one joins a relative path to a root,
 * one judges whether a string can stand as a single path segment, and one turns free text into
 * such a segment. Each _data slot fills the rows that QtTest feeds one at a time to the slot it is
 * named after, which fetches them by column name. An empty expected path stands for a refusal.
 */
#include "foundation/SafePath.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QTemporaryDir>

class SafePathTest : public QObject {
    Q_OBJECT

private slots:
    void join_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("expected");   // empty: refused

        QTest::newRow("plain") << "a/b.txt" << "a/b.txt";
        QTest::newRow("dots and doubled slashes") << "./a//./b" << "a/b";
        QTest::newRow("trailing slash") << "a/b/" << "a/b";
        QTest::newRow("dots inside names") << "a..b/..c" << "a..b/..c";
        QTest::newRow("parent") << "../x" << "";
        QTest::newRow("parent inside") << "a/../../b" << "";
        // Refused although it would resolve to b: a parent step counts even when it stays under
        // the root.
        QTest::newRow("parent that stays inside") << "a/../b" << "";
        QTest::newRow("absolute") << "/etc/passwd" << "";
        QTest::newRow("drive") << "C:/x" << "";
        QTest::newRow("backslash") << "..\\x" << "";
        // Built from pieces, because a literal with a NUL inside would be converted only up to
        // that NUL.
        QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("only dots") << "./." << "";
    }

    void join()
    {
        QFETCH(QString, relative);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QString error;
        // The root holds a parent step itself, and sub does not exist. The ban on parent steps
        // therefore applies to the relative part, while the root is expected back cleaned.
        const QString joined = safepath::join(dir.path() + QStringLiteral("/sub/.."), relative, &error);
        if (expected.isEmpty()) {
            QVERIFY2(joined.isEmpty(), qPrintable(joined));
            QVERIFY(error.startsWith(QStringLiteral("非法路径")));
        } else {
            QCOMPARE(joined, QDir::cleanPath(dir.path()) + QLatin1Char('/') + expected);
        }
    }

    void relativeRootIsMadeAbsolute()
    {
        const QString joined = safepath::join(QStringLiteral("rel"), QStringLiteral("x"));
        QCOMPARE(joined, QDir::current().absoluteFilePath(QStringLiteral("rel/x")));
        // An empty root is refused, not read as the current directory.
        QVERIFY(safepath::join(QString(), QStringLiteral("x")).isEmpty());
    }

    void isSegment_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::newRow("version id") << "1.20.1-forge-47.1.0" << true;
        QTest::newRow("chinese") << "模组.jar" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dotdot") << ".." << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("colon") << "C:" << false;
        QTest::newRow("nul") << QStringLiteral("a") + QChar(0) << false;
    }

    void isSegment()
    {
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QCOMPARE(safepath::isSegment(name), ok);
    }

    void segmentFrom_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("segment");
        QTest::newRow("plain title") << "Fabulously Optimized" << "Fabulously Optimized";
        QTest::newRow("chinese") << "空岛生存" << "空岛生存";
        // The two leading dots stay, and each slash, backslash and colon becomes one underscore.
        QTest::newRow("slashes and colon") << "../a/b\\c:d" << ".._a_b_c_d";
        QTest::newRow("control characters") << QStringLiteral("a\nb") + QChar(0) << "a_b_";
        QTest::newRow("only dots") << ".." << "pack";
        QTest::newRow("blank") << "   " << "pack";
        QTest::newRow("empty") << "" << "pack";
        // The limit is 64 UTF-16 units. The next row has 63 plus a pair, 65 in all, so the whole
        // pair goes and 63 remain.
        QTest::newRow("long") << QString(100, QLatin1Char('x')) << QString(64, QLatin1Char('x'));
        // A character outside the basic plane is never cut in half.
        QTest::newRow("long with a surrogate pair")
            << QString(63, QLatin1Char('x')) + QString::fromUcs4(U"\U0001F600") << QString(63, QLatin1Char('x'));
    }

    void segmentFrom()
    {
        QFETCH(QString, name);
        QFETCH(QString, segment);
        QCOMPARE(safepath::segmentFrom(name, QStringLiteral("pack")), segment);
        QVERIFY(safepath::isSegment(segment));
    }
};

VR_TEST_MAIN(SafePathTest)
#include "tst_safepath.moc"
