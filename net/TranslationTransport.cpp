#include "net/TranslationTransport.h"

#include "foundation/TranslateTransport.h"
#include "net/Http.h"

namespace net {
namespace {

xlate::TransportReply toTransport(const Reply& reply)
{
    xlate::TransportReply out;
    out.ok = reply.ok;
    out.status = reply.status;
    out.body = reply.body;
    // Engine failures reach the player (the connectivity test, the
    // translation log): the Chinese sentence, with the raw text beside it.
    out.error = reply.message;
    out.detail = reply.error;
    return out;
}

} // namespace

void installTranslationTransport()
{
    xlate::Transport transport;
    transport.get = [](const QUrl& url, int timeoutMs) {
        // A pool thread may still carry another caller's token; translation
        // services never get it.
        BearerScope noToken{QString()};
        return toTransport(get(url, timeoutMs, 0));
    };
    transport.post = [](const QUrl& url, const QByteArray& body, const QByteArray& contentType,
                        const QString& bearerToken, int timeoutMs) {
        BearerScope token(bearerToken);
        return toTransport(post(url, body, contentType, timeoutMs, 0));
    };
    xlate::setTransport(transport);
}

} // namespace net
