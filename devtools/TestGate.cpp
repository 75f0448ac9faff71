/*
 * Decides at startup whether test switches may be used, and may turn the download log on. Either
 * the setting or the environment variable is enough for permission. An empty result means the run
 * goes on; a number is the exit code to end with.
 */
#include "devtools/TestGate.h"

#include "foundation/EnvSwitches.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Trace.h"
#include "net/DiagLog.h"

#include <QFileInfo>
#include <cstdio>

namespace devmode {

const QStringList& gatedSwitches()
{
    static const QStringList list{
        QStringLiteral("--shot"),         QStringLiteral("--demo"),       QStringLiteral("--tour"),
        QStringLiteral("--tour=quick"),   QStringLiteral("--tour=real"),  QStringLiteral("--tour=launch"),
        QStringLiteral("--lanshot"),      QStringLiteral("--lanhost"),    QStringLiteral("--lanjoin"),
        QStringLiteral("--p2ptest"),      QStringLiteral("--modtest"),    QStringLiteral("--cfmodtest"),
        QStringLiteral("--dltest"),       QStringLiteral("--multidl"),    QStringLiteral("--dlbatch"),
        QStringLiteral("--dlshow"),       QStringLiteral("--repairtest"), QStringLiteral("--integritytest"),
        QStringLiteral("--integrityshot"), QStringLiteral("--memtest"),   QStringLiteral("--unzip"),
        QStringLiteral("--record"),       QStringLiteral("--dlspeed")};
    return list;
}

QString diagLogPath()
{
    return QFileInfo(RiviviziConfig::configPath()).path() + QStringLiteral("/download-diag.log");
}

std::optional<int> runGate(const SwitchArgs& args)
{
    const bool debugMode = RiviviziConfig::instance().debugMode;
    const bool hookKey = qEnvironmentVariableIsSet(envswitch::kTestGate);
    const QStringList& gated = gatedSwitches();
    for (const QString& arg : args.all()) {
        // Whole arguments are compared, so "--tour=quick" needs its own entry beside "--tour".
        if (!gated.contains(arg))
            continue;
        // Permission is the same for every switch, so the first one found settles it.
        if (debugMode || hookKey)
            break;
        std::fputs("调试参数已被禁用：请先在 设置 → 开发者 打开「调试模式」。\n", stderr);
        return 2;
    }
    // Reached without any gated switch too: the variable alone turns the log on while debugMode is
    // off.
    if (!debugMode && hookKey) {
        const QString path = diagLogPath();
        net::setDiagLog(true, path);
        util::trace("[diag] 调试测试钩子已启用下载诊断日志: %s\n", path.toLocal8Bit().constData());
    }
    return std::nullopt;
}

} // namespace devmode
