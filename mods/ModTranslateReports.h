#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

namespace modlang {

// How writing the pack ended.
struct PackResult {
    bool ok = false;
    QString error;   // the writer's text; empty on success
    QString path;    // full path of the pack file
    int modCount = 0;
    // How the texts came out: translated by the engine, changed by the
    // built-in glossary, left as they were.
    int machineCount = 0;
    int glossaryCount = 0;
    int unchangedCount = 0;
    // Set when machine translation was asked for and gave nothing: why.
    QString engineProblem;
};

} // namespace modlang

Q_DECLARE_METATYPE(modlang::PackResult)

// Where a translation run sends what it has to say. Lives on the GUI thread;
// the run queues each report there and drops it when this object is gone by
// the time the report would be delivered.
class ModTranslateReports : public QObject {
    Q_OBJECT

public:
    explicit ModTranslateReports(QObject* parent = nullptr);

signals:
    void logLine(const QString& line);
    void progress(int done, int total, int percent);
    void aiProgress(int percent);
    void modPacked(int row, int count, const QString& jarName);
    // The same row's texts by how they came out (engine, glossary, unchanged).
    void modCounted(int row, int machine, int glossary, int unchanged, const QString& jarName);
    void nothingToTranslate();
    void stopped();
    void finished(const modlang::PackResult& result);
};
