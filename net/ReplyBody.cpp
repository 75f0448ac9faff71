/*
 * Gathers a network reply piece by piece into one byte array: the first take() decides from
 * Content-Encoding whether bytes are copied or inflated, and once the decoded size passes the
 * limit each later take() is refused.
 */
#include "net/ReplyBody.h"

#include <QNetworkReply>

#include <utility>

namespace net {

ReplyBody::ReplyBody(qint64 maxBytes)
    : m_maxBytes(maxBytes)
{
}

ReplyBody::~ReplyBody() = default;

QByteArray ReplyBody::acceptedEncodings()
{
    return QByteArrayLiteral("gzip, deflate");
}

bool ReplyBody::take(QNetworkReply& reply)
{
    if (m_tooLarge)
        return false;
    if (!m_started) {
        // Other codings (none is asked for) pass through as they came.
        const QByteArray coding = reply.rawHeader("Content-Encoding").trimmed().toLower();
        if (coding == "gzip")
            m_inflater.reset(new util::Inflater(util::Inflater::Format::Gzip));
        else if (coding == "deflate")
            m_inflater.reset(new util::Inflater(util::Inflater::Format::Deflate));
        m_started = true;
    }
    const qint64 available = reply.bytesAvailable();
    if (available <= 0)
        return true;
    m_receivedAny = true;
    bool fits = true;
    if (!m_inflater) {
        // Checked before reading, so an oversized plain body is never pulled in: with a limit of
        // 1000 and 900 bytes held, 100 more are taken but 101 are refused.
        fits = m_body.size() + available <= m_maxBytes;
        if (fits)
            m_body += reply.read(available);
    } else if (!m_inflater->feed(reply.read(available), m_body, m_maxBytes)) {
        // A corrupt stream is read to its end and dropped; complete() tells.
        fits = m_inflater->state() != util::Inflater::State::TooLarge;
    }
    if (!fits) {
        m_tooLarge = true;
        m_body = QByteArray();
    }
    return fits;
}

bool ReplyBody::complete() const
{
    // A plain body has no end mark to check here, and a compressed reply that brought no byte at
    // all, such as the answer to a HEAD request, counts as complete too.
    if (!m_inflater || !m_receivedAny)
        return true;
    return m_inflater->state() == util::Inflater::State::Finished;
}

QByteArray ReplyBody::takeBody()
{
    return std::exchange(m_body, QByteArray());
}

} // namespace net
