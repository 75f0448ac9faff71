#pragma once

#include "foundation/Inflater.h"

#include <QByteArray>

#include <memory>

class QNetworkReply;

namespace net {

// The body of a reply, read as it arrives and held only up to a limit on
// the bytes it decodes to. The request asks for acceptedEncodings() itself,
// so Qt hands the body over still compressed instead of inflating it ahead
// on its own thread without bound; it is inflated here, under the limit.
class ReplyBody {
public:
    explicit ReplyBody(qint64 maxBytes);
    ~ReplyBody();
    ReplyBody(const ReplyBody&) = delete;
    ReplyBody& operator=(const ReplyBody&) = delete;

    // The Accept-Encoding value for a request whose reply is read here.
    static QByteArray acceptedEncodings();

    // Takes what the reply has available. False once the body passes the
    // limit: what was held is released and the reply should be stopped.
    bool take(QNetworkReply& reply);
    bool tooLarge() const { return m_tooLarge; }
    // True unless the body was not what its encoding says or its stream
    // ended early.
    bool complete() const;
    QByteArray takeBody();

private:
    qint64 m_maxBytes;
    bool m_started = false;
    bool m_tooLarge = false;
    bool m_receivedAny = false;
    std::unique_ptr<util::Inflater> m_inflater;   // null for a body sent as is
    QByteArray m_body;
};

} // namespace net
