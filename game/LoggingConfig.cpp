/*
 * Builds the JVM argument that points the game at its logging configuration, making sure the file
 * is on disk first. The description gives the argument text and, through the job, the file's
 * address, place, hash and size. The argument is filled in only after the file has passed its
 * check, so a false return leaves it empty.
 */
#include "game/LoggingConfig.h"

#include "foundation/ErrorText.h"
#include "foundation/Util.h"
#include "game/GameFiles.h"
#include "net/Download.h"

#include <QFileInfo>

namespace loggingconfig {

bool jvmArgument(const QJsonObject& version, const QString& gameDir, QString* argument, QString* error)
{
    argument->clear();
    const QString text = version.value(QStringLiteral("logging"))
                             .toObject()
                             .value(QStringLiteral("client"))
                             .toObject()
                             .value(QStringLiteral("argument"))
                             .toString();
    DownloadJob job;
    // This runs before the test for an empty text, so an error from it fails the call even when
    // the description has no argument.
    if (!gamefiles::logConfigJob(version, gameDir, &job, error))
        return false;
    if (text.isEmpty() || job.dest.isEmpty())
        return true;

    if (!util::verifyFile(job.dest, job.sha1, job.size)) {
        QString why;
        if (!job.url.isValid() || job.url.isEmpty())
            why = QStringLiteral("版本描述没有给出下载地址");
        else if (net::download(job.url, job.dest, job.sha1, job.size, {}, &why, true, nullptr))
            why.clear();
        else if (why.isEmpty())
            why = QStringLiteral("下载失败");
        // The file is verified again after a download that reported success; an empty reason here
        // therefore means the check itself failed.
        if (!why.isEmpty() || !util::verifyFile(job.dest, job.sha1, job.size)) {
            util::setError(error, QStringLiteral("无法取得日志配置文件 %1（%2）。它让游戏的日志不执行聊天里的代码，"
                                                 "请检查网络后重试，或在版本管理中补全文件。")
                                      .arg(QFileInfo(job.dest).fileName(), why.isEmpty() ? QStringLiteral("校验失败") : why));
            return false;
        }
    }
    *argument = text;
    argument->replace(QLatin1String("${path}"), QFileInfo(job.dest).absoluteFilePath());
    return true;
}

} // namespace loggingconfig
