/*
 * Runs data-driven checks of two functions: one takes the PRETTY_NAME value out of os-release
 * text, the other turns a machine name into an architecture label. Each test slot runs once for
 * each row of its _data companion and fetches the columns by name, so names and types must agree
 * in both halves.
 */
#include "selfcheck/SystemInfo.h"
#include "tests/support/TestMain.h"

class SystemInfoTest : public QObject {
    Q_OBJECT

private slots:
    void prettyName_data()
    {
        QTest::addColumn<QByteArray>("osRelease");
        QTest::addColumn<QString>("name");
        QTest::newRow("double quotes") << QByteArray("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n")
                                       << QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        QTest::newRow("single quotes") << QByteArray("PRETTY_NAME='Arch Linux'\n") << QStringLiteral("Arch Linux");
        QTest::newRow("unquoted") << QByteArray("ID=x\nPRETTY_NAME=Plain\n") << QStringLiteral("Plain");
        QTest::newRow("escapes") << QByteArray("PRETTY_NAME=\"Say \\\"hi\\\" \\\\ ok\"\n")
                                 << QStringLiteral("Say \"hi\" \\ ok");
        // Neither the closing quote nor a newline follows, and the text up to the end still counts
        // as the value.
        QTest::newRow("unterminated") << QByteArray("PRETTY_NAME=\"Half") << QStringLiteral("Half");
        // The key must match from the start of its line, so XPRETTY_NAME yields nothing.
        QTest::newRow("absent") << QByteArray("NAME=Debian\nXPRETTY_NAME=no\n") << QString();
    }
    void prettyName()
    {
        QFETCH(QByteArray, osRelease);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(selfcheck::prettyNameFromOsRelease(osRelease.toStdString())), name);
    }

    void architectureNames_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("name");
        QTest::newRow("x86_64") << "x86_64" << "x64";
        QTest::newRow("i386") << "i386" << "x86";
        QTest::newRow("i686") << "i686" << "x86";
        QTest::newRow("aarch64") << "aarch64" << "ARM64";
        // A machine name without a label and an empty one share the same fallback.
        QTest::newRow("riscv64") << "riscv64" << QStringLiteral("未知");
        QTest::newRow("empty") << "" << QStringLiteral("未知");
    }
    void architectureNames()
    {
        QFETCH(QString, machine);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(selfcheck::architectureName(machine.toStdString())), name);
    }
};

VR_TEST_MAIN(SystemInfoTest)
#include "tst_systeminfo.moc"
