/*
 * Sends a prompt to a chat-completions endpoint and unpacks the answer, next to a constant table
 * of providers. aiComplete builds the address with aiRequestUrl, checks whether the key may travel
 * there, posts one JSON request and reads the reply, stopping at the first step that fails. It
 * does not consult the table itself: address, model and key all come from the caller. Nothing is
 * kept between calls.
 */
#include "foundation/AiTranslate.h"

#include "foundation/ErrorText.h"
#include "foundation/TranslateTransport.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <array>

namespace xlate {
namespace {

using services::Service;

// Rows without an endpoint point at Service::Count.
constexpr Service kNone = Service::Count;

// aiPreset finds rows by position, so inserting one shifts the index of those after it. The size
// must change along with the rows: too few initialisers would leave rows with a null name at the
// end. A row without a path needs kNone as its host, because endpoint() tests the path alone.
const std::array<AiPreset, 16> kPresets{{
    {"自带免费翻译（无需 Key）", nullptr, kNone, nullptr, kNone},
    {"OpenAI", "/v1/chat/completions", Service::AiOpenAi, "gpt-4o-mini", Service::AiOpenAiKeyPage},
    {"Gemini", "/v1beta/openai/chat/completions", Service::AiGemini, "gemini-2.0-flash", Service::AiGeminiKeyPage},
    {"DeepSeek", "/v1/chat/completions", Service::AiDeepSeek, "deepseek-chat", Service::AiDeepSeekKeyPage},
    {"Kimi", "/v1/chat/completions", Service::AiKimi, "moonshot-v1-8k", Service::AiKimiKeyPage},
    {"GLM（智谱）", "/api/paas/v4/chat/completions", Service::AiGlm, "glm-4-flash", Service::AiGlmKeyPage},
    {"Qwen（通义千问）", "/compatible-mode/v1/chat/completions", Service::AiQwen, "qwen-plus", Service::AiQwenKeyPage},
    {"硅基流动 SiliconFlow", "/v1/chat/completions", Service::AiSiliconFlow, "Qwen/Qwen2.5-7B-Instruct",
     Service::AiSiliconFlowKeyPage},
    {"豆包（火山方舟）", "/api/v3/chat/completions", Service::AiDoubao, "doubao-pro-32k", Service::AiDoubaoKeyPage},
    {"腾讯混元", "/v1/chat/completions", Service::AiHunyuan, "hunyuan-turbo", Service::AiHunyuanKeyPage},
    {"文心一言（千帆）", "/v2/chat/completions", Service::AiErnie, "ernie-speed-128k", Service::AiErnieKeyPage},
    {"零一万物 Yi", "/v1/chat/completions", Service::AiYi, "yi-lightning", Service::AiYiKeyPage},
    {"Groq", "/openai/v1/chat/completions", Service::AiGroq, "llama-3.1-8b-instant", Service::AiGroqKeyPage},
    {"OpenRouter", "/api/v1/chat/completions", Service::AiOpenRouter, "openai/gpt-4o-mini",
     Service::AiOpenRouterKeyPage},
    {"Ollama（本地·无需 Key）", "/v1/chat/completions", Service::AiOllama, "qwen2.5", Service::AiOllamaKeyPage},
    {"自定义 OpenAI 兼容接口", nullptr, kNone, nullptr, kNone},
}};

using util::setError;

// A key may travel in clear only to this machine.
bool keyMayTravel(const QUrl& url)
{
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return true;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only a literal address parses here; any other host name gives a null address and is refused
    // without being looked up.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

QString AiPreset::displayName() const
{
    return QString::fromUtf8(name);
}

QString AiPreset::endpoint() const
{
    // The path is tested first, so the kNone of a row without an endpoint is never turned into an
    // address.
    return path ? services::url(host, QString::fromUtf8(path)) : QString();
}

QString AiPreset::defaultModel() const
{
    return model ? QString::fromUtf8(model) : QString();
}

QString AiPreset::keyPageUrl() const
{
    return keyPage == kNone ? QString() : services::base(keyPage);
}

int aiPresetCount()
{
    return static_cast<int>(kPresets.size());
}

const AiPreset& aiPreset(int index)
{
    // Index -1 gives row 0, and 16 gives row 15.
    return kPresets[static_cast<size_t>(qBound(0, index, aiPresetCount() - 1))];
}

// An address ending in "/v1/" becomes "/v1" and then "/v1/chat/completions"; a lone "/" ends up
// empty.
QString aiRequestUrl(const QString& endpoint)
{
    QString url = endpoint.trimmed();
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    if (url.isEmpty())
        return url;
    // Searched for anywhere, not just at the end, so an address with a query after the path is
    // left as it is.
    if (!url.contains(QLatin1String("/chat/completions")))
        url += QLatin1String("/chat/completions");
    return url;
}

QString aiComplete(const QString& endpoint, const QString& model, const QString& apiKey, const QString& systemPrompt,
                   const QString& userText, QString* error, int timeoutMs)
{
    const QString address = aiRequestUrl(endpoint);
    if (address.isEmpty()) {
        setError(error, QStringLiteral("未填写接口地址"));
        return QString();
    }
    const QUrl url(address);
    // Checked before anything is sent. A key of blanks counts as none, so a plain http server on
    // another machine can still be used without a key.
    if (!apiKey.trimmed().isEmpty() && !keyMayTravel(url)) {
        setError(error, QStringLiteral("为保护 API Key，只能发往 https 地址或本机地址，请把接口地址改为 https 开头"));
        return QString();
    }

    QJsonArray messages;
    // The system message has to come before the user's text, so that the model reads the
    // instructions first.
    if (!systemPrompt.isEmpty())
        messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                    {QStringLiteral("content"), systemPrompt}});
    messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), userText}});
    const QString chosenModel = model.trimmed();
    // A blank model falls back to a fixed name. Streaming is off because the code below parses the
    // reply as one JSON document.
    const QJsonObject request{
        {QStringLiteral("model"), chosenModel.isEmpty() ? QStringLiteral("gpt-4o-mini") : chosenModel},
        {QStringLiteral("temperature"), 0.2},
        {QStringLiteral("stream"), false},
        {QStringLiteral("messages"), messages},
    };
    const TransportReply reply = httpPost(url, QJsonDocument(request).toJson(QJsonDocument::Compact),
                                          "application/json", apiKey, timeoutMs);
    // An empty body is a failure even when the transport reports success. The transport's own
    // message is preferred; the HTTP status is shown only when there is none.
    if (!reply.ok || reply.body.isEmpty()) {
        setError(error, reply.error.isEmpty() ? QStringLiteral("请求失败（HTTP %1）").arg(reply.status) : reply.error);
        return QString();
    }

    // A body that is not a JSON object becomes an empty object here and is reported below as
    // having no content.
    const QJsonObject root = QJsonDocument::fromJson(reply.body).object();
    if (root.contains(QStringLiteral("error"))) {
        const QJsonValue value = root.value(QStringLiteral("error"));
        // The error may be an object with a message or a plain string; any other form gives empty
        // text and so the general message.
        QString text = value.isObject() ? value.toObject().value(QStringLiteral("message")).toString()
                                        : value.toString();
        setError(error, text.isEmpty() ? QStringLiteral("服务返回错误") : text);
        return QString();
    }
    const QJsonArray choices = root.value(QStringLiteral("choices")).toArray();
    if (choices.isEmpty()) {
        setError(error, QStringLiteral("服务没有返回内容"));
        return QString();
    }
    // Only the first choice is read, as the request does not ask for several.
    return choices.first().toObject().value(QStringLiteral("message")).toObject().value(QStringLiteral("content")).toString();
}

} // namespace xlate
