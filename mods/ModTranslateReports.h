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
    void nothingToTranslate();
    void stopped();
    void finished(const modlang::PackResult& result);
};
