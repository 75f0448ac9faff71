/*
 * Answers which addresses the program uses for each outside service, from built-in defaults that a
 * JSON file may override. Lookups go from url through base to values, which reads one shared table
 * under a mutex; the first lookup fills that table if nothing has done so yet. An override file is
 * checked in full on a copy and replaces the table only when it passes, so a reader sees either
 * the old set or the new one. loadOverrides and resetToDefaults also set the certificate
 * authorities of Qt's default TLS configuration, after the lock is released.
 */
#include "foundation/OutsideServices.h"

#include "foundation/ErrorText.h"
#include "foundation/SafeRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <mutex>

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>
#include <QVector>

#include <array>

namespace services {
namespace {

// Decides how an override is checked, whether one value or several are allowed, and which services
// isAddress and isOriginOf accept.
enum class Kind { Url, UrlList, HostPortList, FragmentList, Identifier };

// One row of the table; key is the name used in the override file. defaults is a view that does
// not own its values, which live as long as the static table.
struct Entry {
    Service service;
    const char* key;
    Kind kind;
    std::initializer_list<const char*> defaults;
};

// Real public defaults. Order inside a list is the order of preference.
const std::array<Entry, static_cast<size_t>(Service::Count)>& entries()
{
    // A row's position must equal the number of its Service, because key, isAddress, isOriginOf
    // and isOverridden index the table by it. One row too many does not compile, but a missing one
    // does and leaves an empty row at the end.
    static const std::array<Entry, static_cast<size_t>(Service::Count)> table{{
        {Service::VersionManifest, "versionManifest", Kind::Url, {"https://piston-meta.mojang.com"}},
        {Service::GameLibraries, "gameLibraries", Kind::Url, {"https://libraries.minecraft.net"}},
        {Service::GameAssets, "gameAssets", Kind::Url, {"https://resources.download.minecraft.net"}},
        {Service::GameFileHosts, "gameFileHosts", Kind::UrlList,
         {"https://piston-data.mojang.com", "https://piston-meta.mojang.com", "https://launcher.mojang.com",
          "https://launchermeta.mojang.com"}},
        {Service::Bmclapi, "bmclapi", Kind::Url, {"https://bmclapi2.bangbang93.com"}},
        {Service::FabricMeta, "fabricMeta", Kind::Url, {"https://meta.fabricmc.net"}},
        {Service::QuiltMeta, "quiltMeta", Kind::Url, {"https://meta.quiltmc.org"}},
        {Service::LegacyFabricMeta, "legacyFabricMeta", Kind::Url, {"https://meta.legacyfabric.net"}},
        {Service::ForgeMaven, "forgeMaven", Kind::Url, {"https://maven.minecraftforge.net"}},
        {Service::NeoForgeMaven, "neoforgeMaven", Kind::Url, {"https://maven.neoforged.net"}},
        {Service::LiteLoader, "liteloader", Kind::Url, {"https://dl.liteloader.com"}},
        {Service::OptiFine, "optifine", Kind::Url, {"https://optifine.net"}},
        {Service::PaperApi, "paperApi", Kind::Url, {"https://fill.papermc.io"}},
        {Service::ModrinthApi, "modrinthApi", Kind::Url, {"https://api.modrinth.com"}},
        {Service::ModrinthCdn, "modrinthCdn", Kind::Url, {"https://cdn.modrinth.com"}},
        {Service::ModrinthSite, "modrinthSite", Kind::Url, {"https://modrinth.com"}},
        {Service::CurseForgeMirror, "curseforgeMirror", Kind::Url, {"https://api.curse.tools"}},
        {Service::CurseForgeCdn, "curseforgeCdn", Kind::UrlList,
         {"https://edge.forgecdn.net", "https://mediafilez.forgecdn.net"}},
        {Service::CurseForgeSite, "curseforgeSite", Kind::Url, {"https://www.curseforge.com"}},
        {Service::MicrosoftLogin, "microsoftLogin", Kind::Url, {"https://login.microsoftonline.com"}},
        {Service::XboxUserAuth, "xboxUserAuth", Kind::Url, {"https://user.auth.xboxlive.com"}},
        {Service::XboxXstsAuth, "xboxXstsAuth", Kind::Url, {"https://xsts.auth.xboxlive.com"}},
        {Service::MinecraftServices, "minecraftServices", Kind::Url, {"https://api.minecraftservices.com"}},
        {Service::MojangApi, "mojangApi", Kind::Url, {"https://api.mojang.com"}},
        {Service::SessionServer, "sessionServer", Kind::Url, {"https://sessionserver.mojang.com"}},
        {Service::MicrosoftDeviceLogin, "microsoftDeviceLogin", Kind::Url, {"https://www.microsoft.com"}},
        {Service::XboxSite, "xboxSite", Kind::Url, {"https://www.xbox.com"}},
        {Service::MicrosoftAccountSite, "microsoftAccountSite", Kind::Url, {"https://account.microsoft.com"}},
        {Service::XboxRelyingParty, "xboxRelyingParty", Kind::Identifier, {"http://auth.xboxlive.com"}},
        {Service::GameRelyingParty, "gameRelyingParty", Kind::Identifier, {"rp://api.minecraftservices.com/"}},
        {Service::TextureHost, "textureHost", Kind::Url, {"https://textures.minecraft.net"}},
        {Service::AdoptiumApi, "adoptiumApi", Kind::Url, {"https://api.adoptium.net"}},
        {Service::AzulApi, "azulApi", Kind::Url, {"https://api.azul.com"}},
        {Service::LibericaApi, "libericaApi", Kind::Url, {"https://api.bell-sw.com"}},
        {Service::CorrettoDownloads, "correttoDownloads", Kind::Url, {"https://corretto.aws"}},
        {Service::AdoptiumMirrors, "adoptiumMirrors", Kind::UrlList,
         {"https://mirrors.tuna.tsinghua.edu.cn", "https://mirrors.ustc.edu.cn", "https://mirrors.bfsu.edu.cn",
          "https://mirrors.nju.edu.cn"}},
        {Service::DownloadProxies, "downloadProxies", Kind::UrlList,
         {"https://ghfast.top", "https://gh-proxy.com", "https://ghproxy.net"}},
        {Service::LauncherContent, "launcherContent", Kind::Url, {"https://launchercontent.mojang.com"}},
        {Service::MinecraftSite, "minecraftSite", Kind::Url, {"https://www.minecraft.net"}},
        {Service::GameWiki, "gameWiki", Kind::Url, {"https://minecraft.wiki"}},
        {Service::GameWikiZh, "gameWikiZh", Kind::Url, {"https://zh.minecraft.wiki"}},
        {Service::GoogleTranslate, "googleTranslate", Kind::Url, {"https://translate.googleapis.com"}},
        {Service::BingAuth, "bingAuth", Kind::Url, {"https://edge.microsoft.com"}},
        {Service::BingTranslate, "bingTranslate", Kind::Url, {"https://api-edge.cognitive.microsofttranslator.com"}},
        {Service::MyMemory, "myMemory", Kind::Url, {"https://api.mymemory.translated.net"}},
        {Service::Youdao, "youdao", Kind::Url, {"https://aidemo.youdao.com"}},
        {Service::AiOpenAi, "aiOpenAi", Kind::Url, {"https://api.openai.com"}},
        {Service::AiGemini, "aiGemini", Kind::Url, {"https://generativelanguage.googleapis.com"}},
        {Service::AiDeepSeek, "aiDeepSeek", Kind::Url, {"https://api.deepseek.com"}},
        {Service::AiKimi, "aiKimi", Kind::Url, {"https://api.moonshot.cn"}},
        {Service::AiGlm, "aiGlm", Kind::Url, {"https://open.bigmodel.cn"}},
        {Service::AiQwen, "aiQwen", Kind::Url, {"https://dashscope.aliyuncs.com"}},
        {Service::AiSiliconFlow, "aiSiliconFlow", Kind::Url, {"https://api.siliconflow.cn"}},
        {Service::AiDoubao, "aiDoubao", Kind::Url, {"https://ark.cn-beijing.volces.com"}},
        {Service::AiHunyuan, "aiHunyuan", Kind::Url, {"https://api.hunyuan.cloud.tencent.com"}},
        {Service::AiErnie, "aiErnie", Kind::Url, {"https://qianfan.baidubce.com"}},
        {Service::AiYi, "aiYi", Kind::Url, {"https://api.lingyiwanwu.com"}},
        {Service::AiGroq, "aiGroq", Kind::Url, {"https://api.groq.com"}},
        {Service::AiOpenRouter, "aiOpenRouter", Kind::Url, {"https://openrouter.ai"}},
        {Service::AiOllama, "aiOllama", Kind::Url, {"http://127.0.0.1:11434"}},
        {Service::AiOpenAiKeyPage, "aiOpenAiKeyPage", Kind::Url, {"https://platform.openai.com/api-keys"}},
        {Service::AiGeminiKeyPage, "aiGeminiKeyPage", Kind::Url, {"https://aistudio.google.com/app/apikey"}},
        {Service::AiDeepSeekKeyPage, "aiDeepSeekKeyPage", Kind::Url, {"https://platform.deepseek.com/api_keys"}},
        {Service::AiKimiKeyPage, "aiKimiKeyPage", Kind::Url, {"https://platform.moonshot.cn/console/api-keys"}},
        {Service::AiGlmKeyPage, "aiGlmKeyPage", Kind::Url, {"https://open.bigmodel.cn/usercenter/apikeys"}},
        {Service::AiQwenKeyPage, "aiQwenKeyPage", Kind::Url, {"https://bailian.console.aliyun.com"}},
        {Service::AiSiliconFlowKeyPage, "aiSiliconFlowKeyPage", Kind::Url, {"https://cloud.siliconflow.cn/account/ak"}},
        {Service::AiDoubaoKeyPage, "aiDoubaoKeyPage", Kind::Url, {"https://console.volcengine.com/ark"}},
        {Service::AiHunyuanKeyPage, "aiHunyuanKeyPage", Kind::Url, {"https://console.cloud.tencent.com/hunyuan"}},
        {Service::AiErnieKeyPage, "aiErnieKeyPage", Kind::Url, {"https://console.bce.baidu.com/qianfan"}},
        {Service::AiYiKeyPage, "aiYiKeyPage", Kind::Url, {"https://platform.lingyiwanwu.com/apikeys"}},
        {Service::AiGroqKeyPage, "aiGroqKeyPage", Kind::Url, {"https://console.groq.com/keys"}},
        {Service::AiOpenRouterKeyPage, "aiOpenRouterKeyPage", Kind::Url, {"https://openrouter.ai/keys"}},
        {Service::AiOllamaKeyPage, "aiOllamaKeyPage", Kind::Url, {"https://ollama.com/download"}},
        {Service::SignalRelay, "signalRelay", Kind::Url, {"https://ntfy.sh"}},
        {Service::StunServers, "stunServers", Kind::HostPortList,
         {"stun.miwifi.com:3478", "stun.cloudflare.com:3478", "stun.syncthing.net:3478",
          "stun.l.google.com:19302", "stun.nextcloud.com:3478"}},
        {Service::CodeHost, "codeHost", Kind::Url, {"https://github.com"}},
        {Service::UpnpDiscovery, "upnpDiscovery", Kind::HostPortList, {"239.255.255.250:1900"}},
        {Service::ModCdnFragments, "modCdnFragments", Kind::FragmentList,
         {"modrinth.com", "curseforge.com", "forgecdn.net", "curse.tools"}},
        {Service::MirrorFragments, "mirrorFragments", Kind::FragmentList,
         {"bmclapi", "github", "optifine", "bangbang93", "mcbbs", "ghproxy", "gh-proxy"}},
    }};
    return table;
}

// values runs parallel to the table of entries, one list per Service. loaded tells that values is
// filled, be it from defaults or from a file. The other fields are touched only while mutex is
// held.
struct State {
    std::mutex mutex;
    bool loaded = false;
    QVector<QStringList> values;
    QString caFile;
};

State& state()
{
    static State s;
    return s;
}

QStringList defaultsOf(const Entry& e)
{
    QStringList list;
    for (const char* v : e.defaults)
        list << QString::fromUtf8(v);
    return list;
}

QVector<QStringList> defaultValues()
{
    QVector<QStringList> out;
    out.reserve(static_cast<int>(Service::Count));
    for (const Entry& e : entries())
        out << defaultsOf(e);
    return out;
}

bool validValue(Kind kind, const QString& value)
{
    // Blank values and values with outer spaces are refused, not trimmed, so that what passes can
    // be used as it stands.
    if (value.trimmed().isEmpty() || value != value.trimmed())
        return false;
    switch (kind) {
    case Kind::Url:
    case Kind::UrlList: {
        // StrictMode refuses malformed text where QUrl's default mode would try to repair it.
        // Plain http passes as well as https; the default of aiOllama is such an address.
        const QUrl u(value, QUrl::StrictMode);
        const QString scheme = u.scheme().toLower();
        return u.isValid() && !u.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
    }
    case Kind::HostPortList: {
        // The last colon parts host and port, so an IPv6 host with colons of its own still works.
        // "host:3478" gives port 3478; ":3478" has its colon at 0, leaves ok false and is refused,
        // as are ports 0 and 65536.
        const int colon = value.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        const int port = colon > 0 ? value.midRef(colon + 1).toInt(&ok) : 0;
        return ok && port > 0 && port < 65536;
    }
    case Kind::FragmentList:
    case Kind::Identifier:
        return true;
    }
    return false;
}

using util::setError;

// Reads the file into a fresh table; the live table is untouched on failure.
bool parseOverrides(const QString& path, QVector<QStringList>* table, QString* caFile, QString* error)
{
    QByteArray bytes;
    QString reason;
    if (!util::readRegularFile(path, util::kMaxSmallFileBytes, &bytes, &reason)) {
        setError(error, QStringLiteral("服务地址覆盖文件无法读取：%1").arg(reason));
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    // A document that failed to parse is no object either, so this one test covers bad JSON and a
    // wrong top-level type.
    if (!doc.isObject()) {
        setError(error, QStringLiteral("服务地址覆盖文件不是有效的 JSON 对象：%1").arg(path));
        return false;
    }
    const QJsonObject root = doc.object();
    // A missing "entries" gives an empty object, so a file may hold nothing but "caFile".
    const QJsonObject overrides = root.value(QStringLiteral("entries")).toObject();
    // Accepted entries are written to table at once, so a later failure leaves it half changed;
    // callers pass a copy and drop it on false.
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        int index = -1;
        for (const Entry& e : entries()) {
            if (it.key() == QLatin1String(e.key)) {
                index = static_cast<int>(e.service);
                break;
            }
        }
        // An unknown name fails the whole file, so a misspelt key cannot pass as a working
        // override.
        if (index < 0) {
            setError(error, QStringLiteral("服务地址覆盖文件含未知条目：%1").arg(it.key()));
            return false;
        }
        const Kind kind = entries()[static_cast<size_t>(index)].kind;
        // A string becomes a list of one, an array keeps its order, and other types leave the list
        // empty, which is refused below. An array element that is not a string turns into empty
        // text, which validValue refuses.
        QStringList list;
        if (it.value().isString()) {
            list << it.value().toString();
        } else if (it.value().isArray()) {
            for (const QJsonValue& v : it.value().toArray())
                list << v.toString();
        }
        // A single-valued kind takes a string or an array of one. For the other kinds the given
        // list replaces the defaults whole, so defaults worth keeping must be repeated in the
        // file.
        const bool single = kind == Kind::Url || kind == Kind::Identifier;
        if (list.isEmpty() || (single && list.size() != 1)) {
            setError(error, QStringLiteral("服务地址覆盖条目 %1 的取值不合适").arg(it.key()));
            return false;
        }
        for (const QString& v : list) {
            if (!validValue(kind, v)) {
                setError(error, QStringLiteral("服务地址覆盖条目 %1 的取值无效：%2").arg(it.key(), v));
                return false;
            }
        }
        (*table)[index] = list;
    }
    const QString ca = root.value(QStringLiteral("caFile")).toString();
    if (!ca.isEmpty()) {
        // A relative certificate path counts from the folder of the override file, not from the
        // working directory, so the two files can be moved together.
        const QString absolute = QFileInfo(ca).isRelative() ? QFileInfo(path).absoluteDir().filePath(ca) : ca;
        if (QSslCertificate::fromPath(absolute, QSsl::Pem).isEmpty()) {
            setError(error, QStringLiteral("证书文件无法读取或不含证书：%1").arg(absolute));
            return false;
        }
        *caFile = QFileInfo(absolute).absoluteFilePath();
    }
    return true;
}

void applyCaToQt(const QString& caFile)
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    // Starting from the system's certificates rather than from the current configuration drops
    // what an earlier override file had added, so repeated loads do not pile up.
    QList<QSslCertificate> cas = QSslConfiguration::systemCaCertificates();
    if (!caFile.isEmpty())
        cas += QSslCertificate::fromPath(caFile, QSsl::Pem);
    conf.setCaCertificates(cas);
    QSslConfiguration::setDefaultConfiguration(conf);
}

// Caller holds the mutex.
void ensureLoaded(State& s)
{
    if (s.loaded)
        return;
    // Defaults are in place and loaded is set before the file is tried, so a bad file is read
    // once, not at each lookup, and leaves the defaults in force. Its error is dropped here;
    // initialize hands it out.
    s.values = defaultValues();
    s.loaded = true;
    const QString path = qEnvironmentVariable(kOverrideEnv);
    if (!path.isEmpty()) {
        QVector<QStringList> table = s.values;
        QString ca;
        // Runs with the mutex held, so parseOverrides must not call values or another function
        // that locks it: std::mutex is not recursive.
        if (parseOverrides(path, &table, &ca, nullptr)) {
            s.values = table;
            s.caFile = ca;
        }
    }
}

} // namespace

QString key(Service service)
{
    // A negative number turns into a huge one in this cast, so the single comparison catches both
    // ends; Count itself gives an empty string.
    const auto index = static_cast<size_t>(service);
    return index < entries().size() ? QString::fromLatin1(entries()[index].key) : QString();
}

bool isAddress(Service service)
{
    const auto index = static_cast<size_t>(service);
    if (index >= entries().size())
        return false;
    const Kind kind = entries()[index].kind;
    return kind == Kind::Url || kind == Kind::UrlList || kind == Kind::HostPortList;
}

QStringList values(Service service)
{
    const int index = static_cast<int>(service);
    if (index < 0 || index >= static_cast<int>(Service::Count))
        return {};
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureLoaded(s);
    // A copy goes out, so the caller can use it after the lock is gone and a later load does not
    // change it.
    return s.values.at(index);
}

QString base(Service service)
{
    const QStringList list = values(service);
    if (list.isEmpty())
        return {};
    QString first = list.first();
    // Trailing slashes go so that url can append a path starting with "/" without doubling it.
    // values keeps them: the default of gameRelyingParty ends in a slash that base would cut off.
    while (first.endsWith(QLatin1Char('/')))
        first.chop(1);
    return first;
}

QString url(Service service, const QString& path)
{
    // Plain joining: path brings its own leading slash and any escaping, and a service without
    // values yields path alone.
    return base(service) + path;
}

QList<Service> modFileHosts()
{
    return {Service::ModrinthCdn, Service::CurseForgeCdn};
}

// Compares scheme, host and port and ignores the path, against the values in force, overrides
// included. A host must match whole: a subdomain of a known host is no match.
bool isOriginOf(Service service, const QUrl& url)
{
    const auto origin = [](const QUrl& u) {
        const QString scheme = u.scheme().toLower();
        // Default ports are filled in, so https with no port equals https with port 443. Other
        // schemes without a port get -1.
        const int port = u.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
        return scheme + QStringLiteral("://") + u.host().toLower() + QLatin1Char(':') + QString::number(port);
    };
    const auto index = static_cast<size_t>(service);
    if (!url.isValid() || url.host().isEmpty() || index >= entries().size())
        return false;
    const Kind kind = entries()[index].kind;
    if (kind != Kind::Url && kind != Kind::UrlList)
        return false;
    const QString wanted = origin(url);
    for (const QString& value : values(service)) {
        const QUrl known(value);
        if (!known.host().isEmpty() && origin(known) == wanted)
            return true;
    }
    return false;
}

bool isOverridden(Service service)
{
    const int index = static_cast<int>(service);
    if (index < 0 || index >= static_cast<int>(Service::Count))
        return false;
    // Compares content, not history: a file that repeats the defaults counts as no override, while
    // the same addresses in another order count as one, since order is preference.
    return values(service) != defaultsOf(entries()[static_cast<size_t>(index)]);
}

QString extraCaFile()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ensureLoaded(s);
    return s.caFile;
}

bool loadOverrides(const QString& path, QString* error)
{
    // Starts from the defaults, not from the table in use, so entries of an earlier file do not
    // survive a new load. Parsing happens before the lock is taken, so lookups in a filled table
    // do not wait for the file.
    QVector<QStringList> table = defaultValues();
    QString ca;
    if (!parseOverrides(path, &table, &ca, error))
        return false;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.values = table;
        s.caFile = ca;
        // Set so that ensureLoaded does not later replace this table with the environment's file.
        s.loaded = true;
    }
    applyCaToQt(ca);
    return true;
}

void resetToDefaults()
{
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.values = defaultValues();
        s.caFile.clear();
        // After a reset the next lookup must find the defaults, so the environment's file is not
        // to be read again.
        s.loaded = true;
    }
    applyCaToQt(QString());
}

bool initialize(QString* error)
{
    const QString path = qEnvironmentVariable(kOverrideEnv);
    if (path.isEmpty()) {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        ensureLoaded(s);
        return true;
    }
    // Unlike the first lookup, this hands the reason for a failure to the caller. A failure leaves
    // loaded as it was; if it was false, the next lookup tries the file once more and otherwise
    // uses the defaults.
    return loadOverrides(path, error);
}

} // namespace services
