// The test entry point's skip report, on real test programs: this program
// started again in a child role runs a small test object through
// skipreport::exec, and the parent reads its exit code and output as CTest
// would.
#include "tests/support/SkipReport.h"
#include "tests/support/TestMain.h"

#include <QProcess>
#include <QRegularExpression>

#include <cstring>
#include <vector>

namespace {

// Every case skips, one of them in a data row.
class AllSkip : public QObject {
    Q_OBJECT
private slots:
    void first() { QSKIP("no device here"); }
    void rows_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("one") << 1;
    }
    void rows() { QSKIP("not as root"); }
};

// The set-up skips, so no case runs.
class SetUpSkips : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QSKIP("the tool is not installed"); }
    void never() { QFAIL("ran after the set-up skipped"); }
};

// One case passes, one skips: the program passed.
class SomeSkip : public QObject {
    Q_OBJECT
private slots:
    void passes() { QVERIFY(true); }
    void skips() { QSKIP("checked in the other run"); }
};

// One case fails, the other skips: a failure stays a failure.
class FailAndSkip : public QObject {
    Q_OBJECT
private slots:
    void fails() { QVERIFY2(false, "broken"); }
    void skips() { QSKIP("not here"); }
};

// Nothing skips.
class NoSkip : public QObject {
    Q_OBJECT
private slots:
    void passes() { QVERIFY(true); }
};

// args: the program name, then the test object's own arguments.
int runRole(const QString& role, std::vector<char*> args)
{
    int argc = int(args.size());
    QCoreApplication app(argc, args.data());
    AllSkip allSkip;
    SetUpSkips setUpSkips;
    SomeSkip someSkip;
    FailAndSkip failAndSkip;
    NoSkip noSkip;
    const QMap<QString, QObject*> roles{{"all-skip", &allSkip},
                                        {"set-up-skips", &setUpSkips},
                                        {"some-skip", &someSkip},
                                        {"fail-and-skip", &failAndSkip},
                                        {"no-skip", &noSkip}};
    QObject* test = roles.value(role);
    return test ? skipreport::exec(test, argc, args.data()) : 2;
}

} // namespace

class SkipReportTest : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("skipLines");
        QTest::newRow("every case skipped")
            << "all-skip" << VR_SKIP_RETURN_CODE
            << QStringList{"[skipped] AllSkip::first(): no device here", "[skipped] AllSkip::rows(one): not as root",
                           "[skipped] every case of this test skipped: reported as skipped"};
        QTest::newRow("set-up skipped")
            << "set-up-skips" << VR_SKIP_RETURN_CODE
            << QStringList{"[skipped] SetUpSkips::initTestCase(): the tool is not installed",
                           "[skipped] every case of this test skipped: reported as skipped"};
        QTest::newRow("one passed") << "some-skip" << 0
                                    << QStringList{"[skipped] SomeSkip::skips(): checked in the other run"};
        QTest::newRow("one failed") << "fail-and-skip" << 1 << QStringList{"[skipped] FailAndSkip::skips(): not here"};
        QTest::newRow("none skipped") << "no-skip" << 0 << QStringList{};
    }
    void outcomes()
    {
        QFETCH(QString, role);
        QFETCH(int, exitCode);
        QFETCH(QStringList, skipLines);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--role"), role});
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == exitCode, qPrintable(out));
        QStringList reported;
        for (const QString& line : out.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("[skipped] ")))
                reported << line;
        QCOMPARE(reported, skipLines);
        // Qt Test's own report still reaches standard output.
        QVERIFY2(out.contains(QRegularExpression(QStringLiteral("^Totals: "), QRegularExpression::MultilineOption)),
                 qPrintable(out));
    }

    // A caller that picks its own logger gets Qt Test's plain behaviour.
    void ownLoggerPassesThrough()
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--role"), QStringLiteral("all-skip"),
                                                              QStringLiteral("-o"), QStringLiteral("-,tap")});
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(out.contains(QStringLiteral("# SKIP")), qPrintable(out));
        QVERIFY(!out.contains(QStringLiteral("[skipped]")));
    }
};

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--role") == 0) {
        std::vector<char*> args{argv[0]};
        args.insert(args.end(), argv + 3, argv + argc);
        return runRole(QString::fromLatin1(argv[2]), args);
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    auto env = std::make_unique<TestEnv>();
    if (!env->isValid())
        return 3;
    QApplication app(argc, argv);
    SkipReportTest tc;
    return skipreport::exec(&tc, argc, argv);
}
#include "tst_skipreport.moc"
