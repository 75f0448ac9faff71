/*
 * Turns the raw text of a failed Microsoft sign-in into a sentence the player can act on. Known
 * codes are searched for in turn and the first match decides; what remains is passed through if it
 * contains Chinese, and otherwise logged and replaced by a general message.
 */
#include "accounts/MsErrors.h"

#include "foundation/OutsideServices.h"
#include "foundation/Trace.h"

#include <QRegularExpression>
#include <QUrl>

namespace ms {

namespace {

// Leaves just the host name, so the messages below can append their own path or show it bare.
QString hostOf(services::Service service)
{
    return QUrl(services::base(service)).host();
}

} // namespace

QString friendlyError(const QString& raw)
{
    const auto has = [&raw](const char* key) { return raw.contains(QLatin1String(key)); };
    if (has("2148916233"))
        return QStringLiteral("这个微软账号还没建 Xbox 档案，先去 %1 登录一次，再回来重试。")
            .arg(hostOf(services::Service::XboxSite));
    if (has("2148916238"))
        return QStringLiteral("未成年账号要挂到微软家庭组里，让家长在 %1/family 添加后再试。")
            .arg(hostOf(services::Service::MicrosoftAccountSite));
    if (has("2148916235"))
        return QStringLiteral("当前地区暂时用不了 Xbox Live，换个网络环境再试。");
    if (has("2148916227"))
        return QStringLiteral("这个账号被 Xbox Live 停用了。");
    if (has("AADSTS700016") || has("unauthorized_client"))
        return QStringLiteral("登录用的客户端 ID 不被微软认可，换一个再试。");
    if (has("AADSTS70000") || has("invalid_grant"))
        return QStringLiteral("授权已过期，重新走一遍登录就好。");
    if (has("expired_token"))
        return QStringLiteral("这串代码过期了，重新点一次登录拿个新代码。");
    if (has("authorization_declined"))
        return QStringLiteral("你在网页上点了拒绝，这次登录取消了。");
    // An empty text matches none of the codes above and is reported as a connection problem.
    if (raw.isEmpty())
        return QStringLiteral("连不上微软的认证服务器，检查网络后重试。");
    // A transfer failure arrives already worded for the player; the
    // service's own English words go to the log, never to the dialog.
    if (raw.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))))
        return raw;
    util::trace("[accounts] sign-in refused: %s\n", qUtf8Printable(raw));
    return QStringLiteral("微软拒绝了这次登录，请稍后重试。");
}

} // namespace ms
