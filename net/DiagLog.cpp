/*
 * Keeps one process-wide CSV stream behind a mutex that switching, querying and appending all
 * take, so no row is split by a change of file. Rows that arrive while the stream is null are
 * dropped.
 */
#include "net/DiagLog.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace net {
namespace {

struct Log {
    QMutex mutex;
    std::FILE* file = nullptr;
    bool headerWritten = false;
    ~Log()
    {
        if (file)
            std::fclose(file);
    }
};

Log& log()
{
    static Log instance;
    return instance;
}

} // namespace

void setDiagLog(bool enabled, const QString& path)
{
    // Disabled and an empty path both give empty bytes, so either one only closes the log.
    const QByteArray utf8 = enabled ? path.toUtf8() : QByteArray();
    Log& l = log();
    QMutexLocker lock(&l.mutex);
    if (l.file) {
        std::fflush(l.file);
        std::fclose(l.file);
        l.file = nullptr;
    }
    l.headerWritten = false;
    if (!utf8.isEmpty())
        l.file = std::fopen(utf8.constData(), "a");
}

bool diagLogOpen()
{
    Log& l = log();
    QMutexLocker lock(&l.mutex);
    return l.file != nullptr;
}

void writeDiagRow(const QByteArray& row)
{
    Log& l = log();
    QMutexLocker lock(&l.mutex);
    if (!l.file)
        return;
    if (!l.headerWritten) {
        std::fputs("t_ms,task,tid,speed_Bps,util_pct,reqs,fails,aborts,agg_Bps,active,pending\n", l.file);
        l.headerWritten = true;
    }
    std::fwrite(row.constData(), 1, static_cast<size_t>(row.size()), l.file);
    std::fputc('\n', l.file);
    // Flushed per row, so rows already written survive a crash of the process.
    std::fflush(l.file);
}

} // namespace net
