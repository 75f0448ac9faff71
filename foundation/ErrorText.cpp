/*
 * Turns error numbers from files, libcurl, HTTP, Qt and sockets into Chinese sentences for the
 * player. Most public functions only fill a FailureCause and pass it to failureSentence, which
 * picks the most telling cause and hands it to the matching from... function. Those functions
 * share the small sentence builders at the top, so the same trouble reads the same whichever
 * library reported it. Socket, parse and archive faults have their own wording and do not go
 * through FailureCause.
 */
#include "foundation/ErrorText.h"

#include <algorithm>
#include <cerrno>

namespace util {
namespace {

// libcurl's result numbers; they are part of its stable interface, so the
// foundation needs no curl header to word them.
enum CurlNumber {
    // The values are matched against the number libcurl returns, so they must stay equal to its
    // own; a number without a name here still gets a sentence from the default branch of fromCurl.
    kCurlUnsupportedProtocol = 1,
    kCurlUrlMalformat = 3,
    kCurlCouldntResolveProxy = 5,
    kCurlCouldntResolveHost = 6,
    kCurlCouldntConnect = 7,
    kCurlWeirdServerReply = 8,
    kCurlRemoteAccessDenied = 9,
    kCurlHttp2 = 16,
    kCurlPartialFile = 18,
    // failureSentence passes over this one, since it only says that the HTTP status was an error
    // and the status itself tells more.
    kCurlHttpReturnedError = 22,
    kCurlWriteError = 23,
    kCurlReadError = 26,
    kCurlOutOfMemory = 27,
    kCurlOperationTimedout = 28,
    kCurlRangeError = 33,
    kCurlSslConnectError = 35,
    kCurlAbortedByCallback = 42,
    kCurlTooManyRedirects = 47,
    kCurlGotNothing = 52,
    kCurlSslEngineNotFound = 53,
    kCurlSendError = 55,
    kCurlRecvError = 56,
    kCurlSslCertProblem = 58,
    kCurlSslCipher = 59,
    kCurlPeerFailedVerification = 60,
    kCurlBadContentEncoding = 61,
    kCurlFilesizeExceeded = 63,
    kCurlSslCaCertBadFile = 77,
    kCurlSslShutdownFailed = 80,
    kCurlSslCrlBadFile = 82,
    kCurlSslIssuerError = 83,
    kCurlPinnedKeyMismatch = 90,
    kCurlInvalidCertStatus = 91,
    kCurlHttp2Stream = 92,
    kCurlHttp3 = 95,
    kCurlProxy = 97,
    kCurlSslClientCert = 98,
};

// Every sentence that names a host goes through here, so an unknown host reads as "服务器" and leaves
// no gap in the text.
QString orServer(const QString& host)
{
    return host.isEmpty() ? QStringLiteral("服务器") : host;
}

QString refused(const QString& host) { return QStringLiteral("无法连接 %1：连接被拒绝").arg(orServer(host)); }
QString unknownHost(const QString& host) { return QStringLiteral("找不到服务器 %1").arg(orServer(host)); }
QString timedOut(const QString& host) { return QStringLiteral("连接 %1 超时，请检查网络后重试").arg(orServer(host)); }
QString certificate(const QString& host) { return QStringLiteral("证书校验失败：%1").arg(orServer(host)); }
QString secureLink(const QString& host) { return QStringLiteral("与 %1 的加密连接失败").arg(orServer(host)); }
QString cutOff(const QString& host) { return QStringLiteral("与 %1 的连接中断，请重试").arg(orServer(host)); }
QString proxyRefused() { return QStringLiteral("无法连接代理服务器：连接被拒绝"); }
QString proxyFailed() { return QStringLiteral("代理服务器出错，请检查代理设置"); }
QString badReply(const QString& host) { return QStringLiteral("%1 的回应无法识别").arg(orServer(host)); }
QString cancelled() { return QStringLiteral("已取消"); }
// The sentence stands alone without a host; with one it is prefixed, as in "example 的免费额度已用完…".
QString quotaUsedUp(const QString& host)
{
    const QString sentence = QStringLiteral("免费额度已用完，暂时拒绝请求，请稍后再试或换用其它引擎");
    return host.isEmpty() ? sentence : QStringLiteral("%1 的").arg(host) + sentence;
}

// An empty path is worded as "文件". Full disk, too many open files and lack of memory leave the
// path out, because they do not depend on the one file.
QString fromErrno(int value, const QString& path)
{
    const QString what = path.isEmpty() ? QStringLiteral("文件") : path;
    switch (value) {
    // A used-up disk quota reads like a full disk. EDQUOT is not defined on every platform, hence
    // the guard.
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("磁盘空间不足");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有权限访问 %1").arg(what);
    case EROFS:
        return QStringLiteral("%1 所在的磁盘是只读的").arg(what);
    case ENOENT:
        return QStringLiteral("找不到 %1").arg(what);
    case ENAMETOOLONG:
        return QStringLiteral("路径过长：%1").arg(what);
    case EMFILE:
    case ENFILE:
        return QStringLiteral("同时打开的文件过多，请稍后重试");
    case EIO:
        return QStringLiteral("读写 %1 时磁盘出错").arg(what);
    case ENOMEM:
        return QStringLiteral("内存不足");
    default:
        return QStringLiteral("无法读写 %1").arg(what);
    }
}

// The subject, when given, replaces the host only where the status concerns the requested thing
// (403, 404, 410). Server-side trouble names the host, because the thing asked for is not to
// blame.
QString fromStatus(int status, const QString& host, const QString& subject)
{
    const QString what = subject.isEmpty() ? orServer(host) : subject;
    switch (status) {
    case 400:
        return QStringLiteral("服务器返回 400：请求无效");
    case 401:
        return QStringLiteral("服务器返回 401：需要登录或密钥无效");
    case 403:
        return QStringLiteral("服务器返回 403：拒绝访问 %1").arg(what);
    case 404:
    case 410:
        // The name is filled in last, so a percent sign with a digit inside it is not taken for a
        // place marker.
        return QStringLiteral("服务器返回 %1：找不到 %2").arg(status).arg(what);
    // The server gave up waiting for the request, so it reads like any other timeout.
    case 408:
        return timedOut(host);
    case 429:
        return QStringLiteral("服务器返回 429：请求过于频繁，请稍后重试");
    case 500:
        return QStringLiteral("服务器返回 500：%1 内部出错，请稍后重试").arg(orServer(host));
    case 502:
    case 503:
    case 504:
        return QStringLiteral("服务器返回 %1：%2 暂时不可用，请稍后重试").arg(status).arg(orServer(host));
    default:
        // Catches the 5xx codes not listed above, such as 507, and still advises a retry.
        if (status >= 500)
            return QStringLiteral("服务器返回 %1：%2 出错，请稍后重试").arg(status).arg(orServer(host));
        // Other 4xx codes end here, and so do codes below 400 that failureSentence passes on when
        // no other cause is set.
        return QStringLiteral("服务器返回 %1").arg(status);
    }
}

// Groups the codes by what the player can do about them: check the address, the proxy or the
// network, or simply retry.
QString fromCurl(int code, const QString& host)
{
    switch (code) {
    case kCurlCouldntResolveHost:
        return unknownHost(host);
    case kCurlCouldntResolveProxy:
        return QStringLiteral("找不到代理服务器");
    case kCurlCouldntConnect:
        return refused(host);
    case kCurlOperationTimedout:
        return timedOut(host);
    // These concern the certificates themselves, on either side or in the local certificate files,
    // so they are kept apart from the failed encryption setup below.
    case kCurlPeerFailedVerification:
    case kCurlSslCertProblem:
    case kCurlSslCaCertBadFile:
    case kCurlSslCrlBadFile:
    case kCurlSslIssuerError:
    case kCurlPinnedKeyMismatch:
    case kCurlInvalidCertStatus:
        return certificate(host);
    case kCurlSslConnectError:
    case kCurlSslCipher:
    case kCurlSslEngineNotFound:
    case kCurlSslShutdownFailed:
    case kCurlSslClientCert:
        return secureLink(host);
    // HTTP/2 and HTTP/3 protocol errors are worded as a broken connection, because a retry is the
    // useful advice for them as well.
    case kCurlPartialFile:
    case kCurlGotNothing:
    case kCurlSendError:
    case kCurlRecvError:
    case kCurlHttp2:
    case kCurlHttp2Stream:
    case kCurlHttp3:
        return cutOff(host);
    // Write and read errors here are on the local side of the transfer, so the sentence speaks of
    // the file and not of the host.
    case kCurlWriteError:
        return QStringLiteral("无法写入下载的文件");
    case kCurlReadError:
        return QStringLiteral("无法读取要发送的文件");
    case kCurlOutOfMemory:
        return QStringLiteral("内存不足");
    // libcurl gives this code when a callback of the program ends the transfer, so it reads as a
    // cancel. Qt's cancel code is worded as a timeout in fromQt, so the two must not be merged.
    case kCurlAbortedByCallback:
        return cancelled();
    case kCurlTooManyRedirects:
        return QStringLiteral("%1 的重定向过多").arg(orServer(host));
    case kCurlUnsupportedProtocol:
    case kCurlUrlMalformat:
        return QStringLiteral("不支持的下载地址");
    case kCurlProxy:
        return proxyFailed();
    case kCurlRemoteAccessDenied:
        return QStringLiteral("%1 拒绝访问").arg(orServer(host));
    case kCurlFilesizeExceeded:
        return QStringLiteral("服务器回应过大");
    case kCurlWeirdServerReply:
    case kCurlBadContentEncoding:
    case kCurlRangeError:
        return badReply(host);
    // The raw number stays in the sentence, since nothing else would tell these failures apart.
    default:
        return QStringLiteral("与 %1 的传输失败（错误 %2）").arg(orServer(host)).arg(code);
    }
}

// The switch has no default, so a compiler that checks enum switches can point out a value that is
// not handled.
QString fromQt(QNetworkReply::NetworkError error, const QString& host)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return refused(host);
    case QNetworkReply::HostNotFoundError:
        return unknownHost(host);
    case QNetworkReply::TimeoutError:
        return timedOut(host);
    case QNetworkReply::OperationCanceledError:
        // The helpers abort a reply at their own deadline; a player's cancel
        // is handled before any text is shown.
        return timedOut(host);
    // Qt reports every failed TLS handshake with this one code, so the finer split made in
    // fromCurl is not possible here.
    case QNetworkReply::SslHandshakeFailedError:
        return certificate(host);
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return cutOff(host);
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("网络不可用，请检查网络连接");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("%1 的重定向过多").arg(orServer(host));
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("%1 重定向到了不安全的地址").arg(orServer(host));
    case QNetworkReply::ProxyConnectionRefusedError:
        return proxyRefused();
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
        return proxyFailed();
    case QNetworkReply::ProxyNotFoundError:
        return QStringLiteral("找不到代理服务器");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("代理服务器需要登录");
    // Qt derives this and the other content and server errors from the HTTP status. A status of
    // 400 or more is worded by fromStatus first, so these cases serve callers that pass no such
    // status.
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
        return QStringLiteral("%1 拒绝访问").arg(orServer(host));
    case QNetworkReply::ContentNotFoundError:
        return QStringLiteral("找不到 %1 上的内容").arg(orServer(host));
    case QNetworkReply::AuthenticationRequiredError:
        return QStringLiteral("%1 需要登录").arg(orServer(host));
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("不支持的下载地址");
    case QNetworkReply::ServiceUnavailableError:
        return QStringLiteral("%1 暂时不可用，请稍后重试").arg(orServer(host));
    case QNetworkReply::InternalServerError:
        return QStringLiteral("%1 内部出错，请稍后重试").arg(orServer(host));
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::UnknownServerError:
    case QNetworkReply::UnknownContentError:
        return badReply(host);
    // failureSentence does not pass NoError; the case is listed for completeness and shares the
    // general sentence with values unknown to the switch.
    case QNetworkReply::NoError:
        break;
    }
    return QStringLiteral("与 %1 的连接失败").arg(orServer(host));
}

} // namespace

// The order of the tests is the rule: the first cause that is set wins, from the most specific to
// the most general. A local file error therefore hides the transfer error it led to, and a cause
// with nothing set still gives a sentence.
QString failureSentence(const FailureCause& cause)
{
    if (cause.quotaRefused)
        return quotaUsedUp(cause.host);
    if (cause.errnoValue != 0)
        return fromErrno(cause.errnoValue, cause.subject);
    // Code 22 with status 404 falls through to the status and reads "服务器返回 404：找不到 …". Code 18
    // with status 200 stays here and reads as a broken connection, because the good status came
    // before the break.
    if (cause.curlCode != 0 && cause.curlCode != kCurlHttpReturnedError)
        return fromCurl(cause.curlCode, cause.host);
    // Tested before the Qt error because the number is more exact than the error Qt makes from it.
    if (cause.httpStatus >= 400)
        return fromStatus(cause.httpStatus, cause.host, cause.subject);
    if (cause.qtError != QNetworkReply::NoError)
        return fromQt(cause.qtError, cause.host);
    // Only a status from 1 to 399 with no other usable cause gets here, for example 304, which
    // reads "服务器返回 304".
    if (cause.httpStatus > 0)
        return fromStatus(cause.httpStatus, cause.host, cause.subject);
    return QStringLiteral("与 %1 的连接失败").arg(orServer(cause.host));
}

// Pass 0 as the status when no reply came, so that the Qt error decides the wording.
QString networkFailureText(QNetworkReply::NetworkError error, int httpStatus, const QString& host, const QString& subject)
{
    FailureCause cause;
    cause.qtError = error;
    cause.httpStatus = httpStatus;
    cause.host = host;
    cause.subject = subject;
    return failureSentence(cause);
}

// A curl code other than 0 and 22 outweighs the status; with either of those two the status
// decides.
QString curlFailureText(int curlCode, int httpStatus, const QString& host, const QString& subject)
{
    FailureCause cause;
    cause.curlCode = curlCode;
    cause.httpStatus = httpStatus;
    cause.host = host;
    cause.subject = subject;
    return failureSentence(cause);
}

QString fileFailureText(int errnoValue, const QString& path)
{
    FailureCause cause;
    // failureSentence takes 0 as "no file error" and would then speak of a failed connection. EIO
    // keeps the sentence about the disk when the caller has no number.
    cause.errnoValue = errnoValue == 0 ? EIO : errnoValue;
    cause.subject = path;
    return failureSentence(cause);
}

QString fileFailureReason(int errnoValue)
{
    // A fixed phrase takes the place of the path, for callers that name the file elsewhere: EACCES
    // gives "没有权限访问 该文件".
    return fileFailureText(errnoValue, QStringLiteral("该文件"));
}

QString quotaFailureText(const QString& host)
{
    FailureCause cause;
    cause.quotaRefused = true;
    cause.host = host;
    return failureSentence(cause);
}

// Words the errors from the view of opening a local port, so there is no host to name. Remote
// errors such as a refused connection get only the general sentence.
QString socketFailureText(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::AddressInUseError:
        return QStringLiteral("端口已被占用");
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("没有权限使用这个端口");
    case QAbstractSocket::SocketAddressNotAvailableError:
        return QStringLiteral("本机没有这个地址");
    case QAbstractSocket::SocketResourceError:
        return QStringLiteral("系统资源不足，请稍后重试");
    case QAbstractSocket::UnsupportedSocketOperationError:
        return QStringLiteral("系统不支持这种连接");
    default:
        return QStringLiteral("网络端口不可用");
    }
}

QString damagedFileText(const QString& what, int position)
{
    // Positions are shown from 1, so 0 or a negative value from a parser becomes 1.
    return QStringLiteral("%1已损坏（第 %2 个字符处无法解析）").arg(what).arg(std::max(1, position));
}

// The entry name is used only for the two local header faults. An overlap involves more than one
// entry, so only the archive is named.
QString archiveFaultText(ArchiveFault fault, const QString& archiveName, const QString& entry)
{
    switch (fault) {
    case ArchiveFault::BrokenDirectory:
        // Shares the sentence after the switch, which also serves values outside the enum.
        break;
    case ArchiveFault::BadLocalHeader:
        return QStringLiteral("zip 条目头损坏: ") + entry;
    case ArchiveFault::Disagrees:
        // Both names go into one arg call, which fills the markers in a single pass; with chained
        // calls, a "%2" inside the archive name would be replaced by the entry.
        return QStringLiteral("压缩包「%1」的条目头与目录不符，已拒绝: %2").arg(archiveName, entry);
    case ArchiveFault::Overlaps:
        return QStringLiteral("压缩包「%1」的条目数据相互重叠，疑似压缩炸弹，已拒绝").arg(archiveName);
    }
    return QStringLiteral("zip 目录损坏");
}

QString withDetail(const QString& sentence, const QString& raw)
{
    // A raw text that is empty or equal to the sentence would only add empty brackets or say the
    // same thing twice.
    if (raw.isEmpty() || raw == sentence)
        return sentence;
    return QStringLiteral("%1（%2）").arg(sentence, raw);
}

} // namespace util
