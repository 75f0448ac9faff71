/*
 * Looks up server builds through the Paper API: which game versions a project has, and which file
 * to download for one of them. versions() and latestStableBuild() both turn the display name into
 * a project id, request JSON through fetch() and check its shape before reading it. Failures come
 * back as an empty list or false, with a sentence in the error. Nothing is downloaded here; the
 * caller receives address, name, size and digest.
 */
#include "game/ServerJar.h"

#include "foundation/ErrorText.h"
#include "foundation/GameFolderLayout.h"
#include "foundation/OutsideServices.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/SafePath.h"
#include "foundation/Trace.h"
#include "net/Http.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace serverjar {
namespace {

constexpr int kTimeoutMs = 20000;
constexpr int kRetries = 2;

using util::setError;

QString apiBase()
{
    return services::base(services::Service::PaperApi) + QStringLiteral("/v3");
}

// A successful reply with a body that is not blank, or the reason it is not.
bool fetch(const QString& address, QByteArray* body, QString* error)
{
    const net::Reply reply = net::get(QUrl(address), kTimeoutMs, kRetries);
    if (!reply.ok || reply.body.trimmed().isEmpty()) {
        // A reply can succeed with a blank body and carry no message, hence the general sentence
        // as a fallback.
        setError(error, reply.message.isEmpty() ? QStringLiteral("网络请求失败") : reply.message);
        return false;
    }
    *body = reply.body;
    return true;
}

// Accepts digits and both letter cases, ASCII only; the length is counted in characters, so a
// SHA-256 digest needs 64.
bool isHexDigest(const QString& text, int length)
{
    if (text.size() != length)
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

} // namespace

QStringList projects()
{
    return {QStringLiteral("Paper"), QStringLiteral("Purpur"), QStringLiteral("Folia")};
}

// The match is exact, and any other text, including "purpur" in lower case, becomes "paper".
QString projectId(const QString& name)
{
    if (name == QLatin1String("Purpur"))
        return QStringLiteral("purpur");
    if (name == QLatin1String("Folia"))
        return QStringLiteral("folia");
    return QStringLiteral("paper");
}

QString serversDir()
{
    return GameFolderLayout(RiviviziConfig::instance().gameDir).serversDir();
}

QStringList versions(const QString& project, QString* error)
{
    QByteArray body;
    if (!fetch(QStringLiteral("%1/projects/%2").arg(apiBase(), projectId(project)), &body, error))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject()) {
        setError(error, QStringLiteral("版本清单解析失败"));
        return {};
    }
    const QJsonObject root = doc.object();
    // A reply without "ok" counts as good; only an explicit false is a refusal.
    if (!root.value(QStringLiteral("ok")).toBool(true)) {
        // The service words its refusal in English ("Project not found"):
        // the player reads a Chinese sentence, the log keeps the service's.
        const QString message = root.value(QStringLiteral("message")).toString();
        if (!message.isEmpty())
            util::trace("[server] %s: %s\n", qUtf8Printable(project), qUtf8Printable(message));
        setError(error, QStringLiteral("服务端 API 返回错误"));
        return {};
    }
    // QJsonObject walks its keys sorted as strings, which is the group order wanted.
    QStringList list;
    const QJsonObject groups = root.value(QStringLiteral("versions")).toObject();
    // The order is that of strings, not numbers: a group "1.10" comes before "1.8". Within a group
    // the service's order is kept, and a version that appears twice is listed once.
    for (auto group = groups.begin(); group != groups.end(); ++group) {
        const QJsonArray items = group.value().toArray();
        for (const QJsonValue& item : items) {
            const QString version = item.toString();
            if (!version.isEmpty() && !list.contains(version))
                list.append(version);
        }
    }
    if (list.isEmpty())
        setError(error, QStringLiteral("该核心暂无可用版本"));
    return list;
}

// Fills `out` only at the very end, so a false return leaves the caller's build as it was.
bool latestStableBuild(const QString& project, const QString& mcVersion, ServerBuild* out, QString* error)
{
    if (!out) {
        setError(error, QStringLiteral("内部错误：输出参数为空"));
        return false;
    }
    const QString id = projectId(project);
    QByteArray body;
    const QString address = QStringLiteral("%1/projects/%2/versions/%3/builds")
                                .arg(apiBase(), id, QString::fromLatin1(QUrl::toPercentEncoding(mcVersion)));
    if (!fetch(address, &body, error))
        return false;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
        setError(error, QStringLiteral("构建列表解析失败"));
        return false;
    }
    const QJsonArray builds = doc.array();
    if (builds.isEmpty()) {
        setError(error, QStringLiteral("该 MC 版本没有可用构建"));
        return false;
    }
    // The first entry is the fallback when no build is marked STABLE, so the result may be from
    // another channel; the channel field tells the caller which. Otherwise the first STABLE build
    // in the service's order is taken.
    QJsonObject chosen = builds.first().toObject();
    for (const QJsonValue& value : builds) {
        const QJsonObject build = value.toObject();
        if (build.value(QStringLiteral("channel")).toString() == QLatin1String("STABLE")) {
            chosen = build;
            break;
        }
    }
    const QJsonObject download =
        chosen.value(QStringLiteral("downloads")).toObject().value(QStringLiteral("server:default")).toObject();
    const QString url = download.value(QStringLiteral("url")).toString();
    if (url.isEmpty()) {
        setError(error, QStringLiteral("构建缺少下载地址"));
        return false;
    }
    QString fileName = download.value(QStringLiteral("name")).toString();
    // Without a name in the reply, project "paper" and version "1.20.4" give "paper-1.20.4.jar".
    // The segment check below covers this made-up name too, since it contains the caller's version
    // text.
    if (fileName.isEmpty())
        fileName = QStringLiteral("%1-%2.jar").arg(id, mcVersion);
    // The page joins the name with the servers folder.
    if (!safepath::isSegment(fileName)) {
        setError(error, QStringLiteral("构建的文件名无效：%1").arg(fileName));
        return false;
    }
    const QString sha256 =
        download.value(QStringLiteral("checksums")).toObject().value(QStringLiteral("sha256")).toString();
    // A missing digest is accepted and passed on empty, but one that is present must be well
    // formed.
    if (!sha256.isEmpty() && !isHexDigest(sha256, 64)) {
        setError(error, QStringLiteral("构建的 SHA-256 校验值无效"));
        return false;
    }
    ServerBuild build;
    build.fileName = fileName;
    build.url = url;
    build.sha256 = sha256;
    // The size is read as a double because toInt() would fall back to 0 for values beyond the int
    // range. A missing size becomes 0.
    build.size = static_cast<qint64>(download.value(QStringLiteral("size")).toDouble());
    build.build = chosen.value(QStringLiteral("id")).toInt();
    build.channel = chosen.value(QStringLiteral("channel")).toString();
    *out = build;
    return true;
}

} // namespace serverjar
