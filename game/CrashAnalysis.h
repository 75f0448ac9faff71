#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

class RiviviziConfig;

// What a finished game run tells about itself: whether it crashed, a one-line
// reason, a few facts, the crash report (or the last output lines) and advice
// in Chinese. A plain value, carried by GameRivivizi::crashed to the crash
// dialog. Access tokens are masked in every text it holds.
struct CrashAnalysis {
    bool crashed = false;
    QString title;      // simplified, at most 72 characters plus "…"
    QString summary;    // facts joined with "　·　"
    QString details;    // the crash report, or the last 90 output lines
    QString reportPath; // absolute path of the report used; empty when none
    QStringList advice; // rule order, each text once

    // Looks for this run's crash report in gameDir/crash-reports (written no
    // earlier than 15 s before `launchTime`), reads facts and the exception
    // from it or from the output, and adds the advice the known texts call for.
    static CrashAnalysis analyze(const RiviviziConfig& config, const QString& versionId,
                                 const QDateTime& launchTime, int exitCode, const QString& javaPath,
                                 const QStringList& recentLines);

    // The oldest "*.txt" in gameDir/crash-reports modified no earlier than
    // launchTime - 15 s (any, with an invalid launch time); empty when none.
    static QString findReport(const QString& gameDir, const QDateTime& launchTime);

    // The trimmed value of the first line "KEY: value" (leading blanks
    // allowed); a null string when there is none.
    static QString reportValue(const QString& text, const QString& key);

    // The plain-text report the player can copy.
    static QString toText(const CrashAnalysis& analysis);
};

Q_DECLARE_METATYPE(CrashAnalysis)
