/*
 * Runs a test object with a second, XML report in a temporary file beside the usual text output,
 * then reads that file back to count passes and failures and to collect skips. The exit code is
 * replaced only when the run succeeded, nothing passed or failed and something skipped. When the
 * arguments choose their own output, or the temporary file cannot be made, the object runs with
 * plain QTest::qExec and nothing is added.
 */
#include "tests/support/SkipReport.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryFile>
#include <QTest>
#include <QXmlStreamReader>

#include <cstdio>

namespace skipreport {
namespace {

// A value with nothing counted also stands for a report that could not be opened; exec then finds
// no skip and keeps the test's own exit code.
struct Outcome {
    int passed = 0;   // cases, not counting the test case's own set-up and clean-up
    int failed = 0;
    QStringList skipped;   // "Class::case(row): reason"
};

bool choosesItsOwnLogging(const QStringList& args)
{
    static const QStringList own{"-o", "-txt", "-xml", "-lightxml", "-junitxml", "-xunitxml", "-csv", "-teamcity",
                                 "-tap", "-functions", "-datatags", "-help", "--help", "-silent"};
    for (int i = 1; i < args.size(); ++i)
        if (own.contains(args.at(i)))
            return true;
    return false;
}

// Reads the text of the current element's children DataTag and Description.
void readIncidentTexts(QXmlStreamReader& xml, QString* tag, QString* description)
{
    // Each child has to be read to its end here, or the next call would step into it. The loop
    // ends at the parent's closing tag; a missing child leaves its string empty.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("DataTag"))
            *tag = xml.readElementText();
        else if (xml.name() == QLatin1String("Description"))
            *description = xml.readElementText();
        else
            xml.skipCurrentElement();
    }
}

Outcome readOutcome(const QString& path, const QString& testCase)
{
    Outcome outcome;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return outcome;
    QXmlStreamReader xml(&file);
    QString function;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("TestFunction")) {
            // Incidents do not carry their case's name, so the last one seen is kept for those
            // that follow.
            function = xml.attributes().value(QLatin1String("name")).toString();
            continue;
        }
        if (xml.name() != QLatin1String("Incident") && xml.name() != QLatin1String("Message"))
            continue;
        const QString type = xml.attributes().value(QLatin1String("type")).toString();
        QString tag;
        QString description;
        readIncidentTexts(xml, &tag, &description);
        // Set-up and clean-up can pass although every case skipped. Counting them would hide a
        // fully skipped run.
        const bool frame = function == QLatin1String("initTestCase") || function == QLatin1String("cleanupTestCase");
        if (type == QLatin1String("pass") || type == QLatin1String("xfail")) {
            if (!frame)
                ++outcome.passed;
        } else if (type == QLatin1String("fail") || type == QLatin1String("xpass")) {
            // Failures count in set-up and clean-up too, unlike passes.
            ++outcome.failed;
        } else if (type == QLatin1String("skip")) {
            outcome.skipped << QStringLiteral("%1::%2(%3): %4").arg(testCase, function, tag, description);
        }
    }
    return outcome;
}

} // namespace

int exec(QObject* testObject, int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (choosesItsOwnLogging(args))
        return QTest::qExec(testObject, argc, argv);

    QTemporaryFile report;
    report.setFileTemplate(QDir::tempPath() + QStringLiteral("/skipreport-XXXXXX.xml"));
    if (!report.open())
        return QTest::qExec(testObject, argc, argv);
    // Closing keeps the file on disk, so the logger can open it by name; it is removed when
    // `report` goes out of scope.
    report.close();
    // Naming any logger replaces the default one, so text on standard output ("-") has to be asked
    // for as well.
    args << QStringLiteral("-o") << QStringLiteral("-,txt") << QStringLiteral("-o") << report.fileName() + QStringLiteral(",xml");
    const int result = QTest::qExec(testObject, args);

    const Outcome outcome = readOutcome(report.fileName(), QString::fromLatin1(testObject->metaObject()->className()));
    for (const QString& line : outcome.skipped)
        std::printf("[skipped] %s\n", line.toUtf8().constData());
    // With 0 passed, 0 failed and 2 skipped the skip code is returned; one pass beside the 2 skips
    // keeps result 0.
    if (result == 0 && outcome.failed == 0 && outcome.passed == 0 && !outcome.skipped.isEmpty()) {
        std::printf("[skipped] every case of this test skipped: reported as skipped\n");
        std::fflush(stdout);
        return VR_SKIP_RETURN_CODE;
    }
    std::fflush(stdout);
    return result;
}

} // namespace skipreport
