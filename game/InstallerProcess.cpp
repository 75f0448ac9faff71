/*
 * Runs an installer jar to its end without a window and reports success or a message for the
 * player. The call blocks its thread through both waits, and success needs a normal exit with code
 * 0.
 */
#include "game/InstallerProcess.h"

#include <QProcess>

namespace installer {
namespace {

constexpr int kOutputShown = 200;

QString withOutput(const QString& message, const QString& output)
{
    if (output.isEmpty())
        return message;
    // Keeps the first 200 characters, so a long log can't flood the message; the result's output
    // field holds the full text.
    return message + QStringLiteral("：%1").arg(output.left(kOutputShown));
}

} // namespace

InstallerProcessResult runHeadless(const QString& java, const QString& jar, const QString& gameDir,
                                   const QString& loaderName, int startTimeoutMs, int runTimeoutMs)
{
    InstallerProcessResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(java, {QStringLiteral("-jar"), jar, QStringLiteral("--installClient"), gameDir},
                  QIODevice::ReadWrite);
    if (!process.waitForStarted(startTimeoutMs)) {
        process.kill();
        // Gives the killed process up to five seconds to end before the local QProcess is
        // destroyed.
        process.waitForFinished(5000);
        result.message = QStringLiteral("无法启动 Java 运行安装器");
        return result;
    }
    if (!process.waitForFinished(runTimeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        // What the installer printed before the timeout is kept for the caller, though the message
        // doesn't quote it.
        result.output = QString::fromUtf8(process.readAll());
        result.message = loaderName + QStringLiteral(" 安装器运行超时");
        return result;
    }
    result.output = QString::fromUtf8(process.readAll());
    // A killed or crashed installer has no exit code worth showing, and is no success.
    if (process.exitStatus() != QProcess::NormalExit) {
        result.message = withOutput(QStringLiteral("%1 安装器异常终止").arg(loaderName), result.output);
        return result;
    }
    if (process.exitCode() != 0) {
        result.message =
            withOutput(QStringLiteral("%1 安装器退出码 %2").arg(loaderName).arg(process.exitCode()), result.output);
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace installer
