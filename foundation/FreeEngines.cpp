/*
 * Sends one text to one web translation service and pulls the translated string out of that
 * service's JSON. The four translate functions share a shape: map the language code where the
 * service has its own, build the URL, make the request with a timeout, then check the reply layer
 * by layer, returning an empty string at the first layer that does not fit. Bing needs a token
 * first, held in a mutex-guarded static that threads share; the contact sent to MyMemory is
 * likewise worked out once per process.
 */
#include "foundation/FreeEngines.h"

#include "foundation/ErrorText.h"
#include "foundation/OutsideServices.h"
#include "foundation/TranslateInstallId.h"
#include "foundation/TranslateTransport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

namespace xlate {
namespace {

using services::Service;

constexpr int kGoogleTimeoutMs = 5000;
constexpr int kBingTokenTimeoutMs = 5000;
constexpr int kBingTimeoutMs = 8000;
constexpr int kMyMemoryTimeoutMs = 6000;
// A token is kept 9 minutes and not handed out in its last minute.
constexpr qint64 kBingTokenLifeMs = 540000;
// Reuse therefore ends 480000 ms after the fetch, 540000 of life minus this margin, so a token
// handed out still has a minute left by this count for the request that carries it.
constexpr qint64 kBingTokenMarginMs = 60000;

using util::setError;

// A reply that brought no usable body: its own error text or the engine's.
bool failed(const TransportReply& reply, QString* error, const QString& fallback)
{
    if (reply.ok && !reply.body.isEmpty())
        return false;
    setError(error, reply.error.isEmpty() ? fallback : reply.error);
    return true;
}

// Codes in anyCase match in whatever case, those in exact only as spelled: with {"zh-CN"} and
// {"zh", "zh_cn"}, "ZH-cn" matches but "ZH" does not.
bool isAny(const QString& lang, std::initializer_list<const char*> anyCase, std::initializer_list<const char*> exact)
{
    for (const char* code : anyCase) {
        if (lang.compare(QLatin1String(code), Qt::CaseInsensitive) == 0)
            return true;
    }
    for (const char* code : exact) {
        if (lang == QLatin1String(code))
            return true;
    }
    return false;
}

// Accepts visible ASCII, 0x21 to 0x7E, which shuts out spaces, line breaks and control characters
// that would split or corrupt a header. An empty text passes, so the caller tests for that itself.
bool isHeaderToken(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

// The mutex covers both other fields: token and expiresMs are read and written as a pair, and an
// empty token means none has been fetched yet.
struct BingToken {
    std::mutex mutex;
    QString token;
    qint64 expiresMs = 0;
};

BingToken& bingToken()
{
    static BingToken t;
    return t;
}

// The held token, or a freshly fetched one; empty with *error on failure.
// The fetch runs under the mutex so that a burst of callers makes one request.
QString edgeToken(QString* error)
{
    BingToken& t = bingToken();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.token.isEmpty() && QDateTime::currentMSecsSinceEpoch() + kBingTokenMarginMs < t.expiresMs)
        return t.token;
    const TransportReply reply =
        httpGet(serviceUrl(services::base(Service::BingAuth), QStringLiteral("/translate/auth"), {}), kBingTokenTimeoutMs);
    // Trimming comes before the check because a trailing newline would make isHeaderToken refuse
    // an otherwise good token.
    const QString body = QString::fromUtf8(reply.body).trimmed();
    // An HTML page (a portal, a block notice) is not a token, and nothing
    // but a plain token may go into the Authorization header.
    if (!reply.ok || body.isEmpty() || body.startsWith(QLatin1Char('<')) || !isHeaderToken(body)) {
        // A failed fetch leaves token and expiresMs as they were, already too old to reuse, so the
        // next call asks again.
        setError(error, reply.error.isEmpty() ? QStringLiteral("无法获取必应翻译令牌（接口可能已下线）") : reply.error);
        return QString();
    }
    t.token = body;
    t.expiresMs = QDateTime::currentMSecsSinceEpoch() + kBingTokenLifeMs;
    return t.token;
}

// MyMemory's answer once the day's free allowance is spent: status 429 in
// the body (a number or a text), "quotaFinished", or its warning as the text.
bool isQuotaNotice(const QJsonObject& root, const QString& text)
{
    // toInt() gives 0 for a text and toString() gives an empty string for a number, so both forms
    // of 429 need their own test.
    const QJsonValue status = root.value(QStringLiteral("responseStatus"));
    return status.toInt() == 429 || status.toString() == QLatin1String("429")
           || root.value(QStringLiteral("quotaFinished")).toBool()
           || text.startsWith(QLatin1String("MYMEMORY WARNING"), Qt::CaseInsensitive);
}

} // namespace

// "zh-cn", "zh" and "zh_cn" all become zh-Hans, while "ZH_CN" passes through because the
// underscore form matches exactly.
QString bingLanguage(const QString& lang)
{
    if (isAny(lang, {"zh-CN"}, {"zh", "zh_cn"}))
        return QStringLiteral("zh-Hans");
    if (isAny(lang, {"zh-TW"}, {"zh_tw"}))
        return QStringLiteral("zh-Hant");
    return lang;
}

QString myMemoryLanguage(const QString& lang)
{
    return isAny(lang, {"zh"}, {}) ? QStringLiteral("zh-CN") : lang;
}

QString youdaoLanguage(const QString& lang)
{
    if (isAny(lang, {"zh", "zh-CN", "zh-CHS"}, {"zh_cn"}))
        return QStringLiteral("zh-CHS");
    if (isAny(lang, {"zh-TW"}, {"zh_tw"}))
        return QStringLiteral("zh-CHT");
    return lang;
}

QString myMemoryContact()
{
    // call_once makes the first caller derive the address while others wait for it; later calls
    // read the finished string. Twelve hex digits of the MD5 are used, so the identifier itself is
    // not sent.
    static std::once_flag once;
    static QString contact;
    std::call_once(once, [] {
        const QByteArray digest =
            QCryptographicHash::hash(installIdentifier().toUtf8(), QCryptographicHash::Md5).toHex();
        contact = QStringLiteral("vr%1@example.com").arg(QString::fromLatin1(digest.left(12)));
    });
    return contact;
}

QString googleTranslate(const QString& text, const QString& lang, QString* error)
{
    const QUrl url = serviceUrl(services::base(Service::GoogleTranslate), QStringLiteral("/translate_a/single"),
                                {{QStringLiteral("client"), QStringLiteral("gtx")},
                                 {QStringLiteral("sl"), QStringLiteral("auto")},
                                 {QStringLiteral("tl"), lang},
                                 {QStringLiteral("dt"), QStringLiteral("t")},
                                 {QStringLiteral("q"), text}});
    const TransportReply reply = httpGet(url, kGoogleTimeoutMs);
    if (failed(reply, error, QStringLiteral("谷歌翻译无法连接")))
        return QString();
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
    // Malformed JSON parses to a null document, which is no array, so it ends here as well.
    if (!doc.isArray()) {
        setError(error, QStringLiteral("谷歌翻译返回格式异常"));
        return QString();
    }
    const QJsonArray root = doc.array();
    if (root.isEmpty() || !root.first().isArray()) {
        setError(error, QStringLiteral("谷歌翻译返回为空"));
        return QString();
    }
    // The service cuts long text into segments and puts each translation first in its segment:
    // [[["A","x"],["B","y"]]] joins to "AB". Segments without a leading string add nothing.
    QString out;
    for (const QJsonValue& segment : root.first().toArray()) {
        const QJsonArray parts = segment.toArray();
        if (!parts.isEmpty())
            out += parts.first().toString();
    }
    if (out.isEmpty())
        setError(error, QStringLiteral("谷歌翻译结果为空"));
    return out;
}

QString bingTranslate(const QString& text, const QString& lang, QString* error)
{
    const QString token = edgeToken(error);
    if (token.isEmpty())
        return QString();
    const QUrl url = serviceUrl(services::base(Service::BingTranslate), QStringLiteral("/translate"),
                                {{QStringLiteral("api-version"), QStringLiteral("3.0")},
                                 {QStringLiteral("to"), bingLanguage(lang)}});
    // The request body is an array of one object, and the reply mirrors it: one entry whose
    // translations list has an item for the single target language.
    const QByteArray body =
        QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("Text"), text}}}).toJson(QJsonDocument::Compact);
    const TransportReply reply = httpPost(url, body, "application/json", token, kBingTimeoutMs);
    if (!reply.ok || reply.body.isEmpty()) {
        setError(error, reply.error.isEmpty() ? QStringLiteral("必应翻译请求失败（HTTP %1）").arg(reply.status)
                                              : reply.error);
        return QString();
    }
    // Broken JSON and an object in place of the array both turn into an empty array here, so one
    // test covers them.
    const QJsonArray root = QJsonDocument::fromJson(reply.body).array();
    if (root.isEmpty()) {
        setError(error, QStringLiteral("必应翻译返回为空"));
        return QString();
    }
    const QJsonArray translations = root.first().toObject().value(QStringLiteral("translations")).toArray();
    if (translations.isEmpty()) {
        setError(error, QStringLiteral("必应翻译没有给出译文"));
        return QString();
    }
    return translations.first().toObject().value(QStringLiteral("text")).toString();
}

QString myMemoryTranslate(const QString& text, const QString& lang, QString* error)
{
    const QUrl url = serviceUrl(services::base(Service::MyMemory), QStringLiteral("/get"),
                                {{QStringLiteral("q"), text},
                                 {QStringLiteral("langpair"), QStringLiteral("en|%1").arg(myMemoryLanguage(lang))},
                                 {QStringLiteral("de"), myMemoryContact()}});
    const TransportReply reply = httpGet(url, kMyMemoryTimeoutMs);
    // Tested before failed(), whose message could otherwise be the transport's error instead of
    // the quota sentence.
    if (reply.status == 429) {
        setError(error, util::quotaFailureText());
        return QString();
    }
    if (failed(reply, error, QStringLiteral("MyMemory 无法连接")))
        return QString();
    const QJsonObject root = QJsonDocument::fromJson(reply.body).object();
    const QString result = root.value(QStringLiteral("responseData")).toObject().value(QStringLiteral("translatedText")).toString();
    // Quota and length notices arrive as the "translation" itself.
    if (result.isEmpty() || result.startsWith(QLatin1String("MYMEMORY"), Qt::CaseInsensitive)
        || result.contains(QLatin1String("QUERY LENGTH LIMIT"), Qt::CaseInsensitive)) {
        // Reached only with an unusable result: a real translation is returned even if the same
        // reply sets quotaFinished.
        if (isQuotaNotice(root, result)) {
            // Its own notice is English; the player reads why in Chinese.
            setError(error, util::quotaFailureText());
            return QString();
        }
        const QString details = root.value(QStringLiteral("responseDetails")).toString();
        setError(error, details.isEmpty() ? QStringLiteral("MyMemory 返回空或已达配额") : details);
        return QString();
    }
    return result;
}

QString youdaoTranslate(const QString& text, const QString& lang, QString* error, int timeoutMs)
{
    const QUrl url = serviceUrl(services::base(Service::Youdao), QStringLiteral("/trans"),
                                {{QStringLiteral("q"), text},
                                 {QStringLiteral("from"), QStringLiteral("Auto")},
                                 {QStringLiteral("to"), youdaoLanguage(lang)}});
    const TransportReply reply = httpGet(url, timeoutMs);
    if (failed(reply, error, QStringLiteral("有道翻译无法连接")))
        return QString();
    const QJsonObject root = QJsonDocument::fromJson(reply.body).object();
    const QJsonValue code = root.value(QStringLiteral("errorCode"));
    // A missing errorCode counts as "0", leaving the decision to the translation; an empty one
    // then fails with 0 in the message.
    const QString errorCode = code.isString() ? code.toString() : QStringLiteral("0");
    const QJsonArray translation = root.value(QStringLiteral("translation")).toArray();
    const QString first = translation.isEmpty() ? QString() : translation.first().toString();
    if (errorCode != QLatin1String("0") || first.trimmed().isEmpty()) {
        setError(error, QStringLiteral("有道返回异常（错误码 %1）").arg(errorCode));
        return QString();
    }
    return first;
}

} // namespace xlate
