/*
 * Writes the log through one process-wide descriptor, which openCrashLog sets; while it is -1,
 * before the opening or after a failed one, writes do nothing and the terminate handler merely
 * aborts.
 */
#include "app/CrashLog.h"

#include "foundation/RiviviziConfig.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_crashLogFd = -1;

const char kTerminateLine[] = "std::terminate：未捕获异常，或 noexcept 函数里抛出了异常\n";

} // namespace

void crashLogWrite(const char* data, int length)
{
    if (length <= 0 || g_crashLogFd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(g_crashLogFd, data, static_cast<size_t>(length));
    ::fsync(g_crashLogFd);
}

void terminateHandler()
{
    // sizeof counts the closing NUL, which does not belong in the log.
    crashLogWrite(kTerminateLine, static_cast<int>(sizeof kTerminateLine - 1));
    std::abort();
}

void openCrashLog()
{
    const QString folder = QFileInfo(RiviviziConfig::configPath()).absolutePath();
    QDir().mkpath(folder);
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/rivivizi-crash.log"));
    // O_APPEND puts each write after the lines of earlier runs; O_CLOEXEC keeps the descriptor out
    // of programs the launcher executes.
    g_crashLogFd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (g_crashLogFd >= 0) {
        const QByteArray line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")).toUtf8() +
                                QStringLiteral("启动器启动\n").toUtf8();
        crashLogWrite(line.constData(), line.size());
    }
    std::set_terminate(terminateHandler);
}
