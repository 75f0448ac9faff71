#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// Runs one of the fixture scripts of tests/fixtures/formats with python3:
// the fixtures are written (and checked) by code independent of ours, at
// test time, so no game-like data file is ever committed.
namespace pythonfixture {

struct Run {
    int exitCode = -1;
    QString output; // standard output and error together
};

inline Run run(const QString& script, const QStringList& arguments)
{
    Run result;
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        result.output = QStringLiteral("python3 not found");
        return result;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(python, QStringList{QStringLiteral(VR_FIXTURES_DIR "/formats/") + script} + arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        result.output = QStringLiteral("python3 did not finish");
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

} // namespace pythonfixture
