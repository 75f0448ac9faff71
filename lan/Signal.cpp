/*
 * Holds an event stream open on the room's topic for reading and sends the own endpoint with
 * separate PUT requests. Received bytes pass through onStreamData(), which cuts them into lines,
 * to handleLine(), which unscrambles and checks one message and emits peerFound when the endpoint
 * differs from the last one. join() comes first, because it sets the topic, key and role that both
 * directions use; publishing also needs the endpoints from setEndpoints(). A stream that ends is
 * reopened after a growing delay, asking for messages from m_since on. Once stop() has cleared
 * m_active, nothing is subscribed or published.
 */
#include "lan/Signal.h"

#include "foundation/EnvSwitches.h"
#include "foundation/ErrorText.h"
#include "foundation/OutsideServices.h"
#include "foundation/Trace.h"
#include "lan/RoomCode.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QUrlQuery>

namespace {

// The position byte of the scrambling: low 8 bits of i * kMultiplier + kAddend.
constexpr quint32 kMultiplier = 167;
constexpr quint32 kAddend = 91;
// At one tick every 5 seconds, six repeats cover half a minute after the first publish.
constexpr int kRepublishes = 6;
// The delay doubles with each stream that ends without data: 1500, 3000, 6000, 12000, then 15000
// ms from there on.
constexpr int kFirstBackoffMs = 1500;
constexpr int kMaxBackoffMs = 15000;

const char kUserAgent[] = "VelmarRivivizi/1.0";
const char kPrefix[] = "o1:";

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

bool debugOn()
{
    return qEnvironmentVariableIsSet(envswitch::kSignalDebug);
}

// A JSON number that is a whole port number, else 0.
int portOf(const QJsonValue& v)
{
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // The range is tested first, so the conversion to int is in bounds. 80.5 fails the last test
    // because int(80.5) is 80; a port sent as a JSON string was already refused above.
    if (d < 1 || d > 65535 || d != double(int(d)))
        return 0;
    return int(d);
}

} // namespace

Signal::Signal(QObject* parent)
    : QObject(parent)
    , m_server(services::base(services::Service::SignalRelay))
{
    qRegisterMetaType<QHostAddress>("QHostAddress");
    m_republish.setInterval(5000);
    connect(&m_republish, &QTimer::timeout, this, &Signal::onRepublishTimer);
    m_reconnect.setSingleShot(true);
    connect(&m_reconnect, &QTimer::timeout, this, [this] {
        if (m_active)
            subscribe();
    });
}

Signal::~Signal()
{
    m_active = false;
    dropStream();
}

// Request addresses are built as server, "/" and topic, hence the cut. A text of slashes only ends
// up empty and keeps the current server too. An open stream stays where it is; the new base is
// used from the next request on.
void Signal::setServer(const QString& base)
{
    QString s = base.trimmed();
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    if (!s.isEmpty())
        m_server = s;
}

QByteArray Signal::scramble(const QByteArray& bytes, const QByteArray& roomKey)
{
    QByteArray out = bytes;
    for (int i = 0; i < out.size(); ++i) {
        // The position byte is 91 for index 0, 2 for index 1 (258 & 0xFF) and 169 for index 2.
        // With a first key byte of 0x10, '{' (0x7B) becomes 0x7B ^ 0x5B ^ 0x10 = 0x30, and the
        // same step turns 0x30 back into 0x7B. A key shorter than 16 bytes is left out altogether.
        const quint8 position = quint8((quint32(i) * kMultiplier + kAddend) & 0xFF);
        const quint8 key = roomKey.size() >= 16 ? quint8(roomKey.at(i % 16)) : 0;
        out[i] = char(quint8(out.at(i)) ^ position ^ key);
    }
    return out;
}

QByteArray Signal::encodeMessage(const QByteArray& json, const QByteArray& roomKey)
{
    return QByteArray(kPrefix)
        + scramble(json, roomKey).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QNetworkRequest Signal::request(const QUrl& url) const
{
    QNetworkRequest r(url);
    r.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent));
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return r;
}

// Starts over for a new room. The old stream and timers are ended before the topic, key and role
// change, so no late data is read with the wrong key. Clearing m_lastPeerKey lets an endpoint seen
// in the previous room be reported again.
void Signal::join(const QString& code, const QString& role, const QString& name)
{
    m_active = false;
    m_republish.stop();
    m_reconnect.stop();
    dropStream();
    m_code = code;
    m_topic = roomcode::topic(code);
    m_roomKey = roomcode::roomKey(code);
    m_role = role;
    m_name = name;
    m_lastPeerKey.clear();
    m_peerSeen = false;
    m_remainingRepublishes = kRepublishes;
    m_backoff = kFirstBackoffMs;
    // Asks for messages up to two minutes old, for a peer that published before this side joined.
    m_since = nowSeconds() - 120;
    m_active = true;
    if (debugOn())
        util::trace("[sse] topic=%s since=%lld\n", m_topic.constData(), static_cast<long long>(m_since));
    subscribe();
    // Only the signalling is joined here; nobody is linked yet.
    emit status(QStringLiteral("已接入房间 %1 的信令，等待对方").arg(roomcode::display(code)));
}

void Signal::subscribe()
{
    dropStream();
    QUrl url(m_server + QLatin1Char('/') + QString::fromLatin1(m_topic) + QStringLiteral("/sse"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("since"), QString::number(m_since));
    url.setQuery(query);
    QNetworkRequest r = request(url);
    r.setRawHeader("Accept", "text/event-stream");
    m_stream = m_network.get(r);
    m_stream->setReadBufferSize(kMaxLineBytes);   // what one read can hand over
    connect(m_stream, &QNetworkReply::readyRead, this, &Signal::onStreamData);
    connect(m_stream, &QNetworkReply::finished, this, &Signal::onStreamFinished);
}

void Signal::dropStream()
{
    if (!m_stream)
        return;
    QNetworkReply* reply = m_stream;
    m_stream = nullptr;
    // abort() emits finished at once, which would reach onStreamFinished() and arm a reconnect, so
    // the connections are cut first. deleteLater() is needed because this can run inside one of
    // the reply's own signals.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    m_lineBuffer.clear();
    m_skippingLine = false;
}

void Signal::onStreamFinished()
{
    if (!m_active)
        return;
    // Moves the start forward to at most a minute ago. With the last message at 1000 and the
    // stream ending at 1300, the next one asks from 1240; ending at 1030, it still asks from 1000.
    // Messages delivered twice are caught by m_lastPeerKey.
    m_since = qMax(m_since, nowSeconds() - 60);
    dropStream();
    m_reconnect.start(m_backoff);
    m_backoff = qMin(2 * m_backoff, kMaxBackoffMs);
}

// A read may end in the middle of a line, so the rest waits in m_lineBuffer for the next one. The
// size is tested before appending, which keeps the buffer within kMaxLineBytes: a line of 65536
// bytes passes, one of 65537 is dropped.
void Signal::onStreamData()
{
    if (!m_stream)
        return;
    const QByteArray bytes = m_stream->readAll();
    if (bytes.isEmpty())
        return;
    if (debugOn())
        util::trace("[sse] %s\n", bytes.left(400).constData());
    m_backoff = kFirstBackoffMs;
    int start = 0;
    while (true) {
        const int newline = bytes.indexOf('\n', start);
        const int end = newline < 0 ? bytes.size() : newline;
        if (!m_skippingLine && m_lineBuffer.size() + (end - start) > kMaxLineBytes) {
            // No message is this long: drop it up to its newline.
            m_lineBuffer.clear();
            m_skippingLine = true;
        }
        if (!m_skippingLine)
            m_lineBuffer.append(bytes.constData() + start, end - start);
        if (newline < 0)
            break;
        // The line is copied and the buffer state cleared before handleLine(), whose signals may
        // lead a listener back into this object.
        const QByteArray line = m_lineBuffer.trimmed();
        const bool skipped = m_skippingLine;
        m_lineBuffer.clear();
        m_skippingLine = false;
        start = newline + 1;
        if (!skipped)
            handleLine(line);
        // A listener may have called stop(); the remaining bytes then belong to a stream that is
        // gone.
        if (!m_active || !m_stream)
            return;
    }
}

void Signal::handleLine(const QByteArray& line)
{
    if (!line.startsWith("data:"))
        return;
    const QByteArray payload = line.mid(5).trimmed();
    if (payload.isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject event = doc.object();
    if (event.value(QStringLiteral("event")).toString() != QLatin1String("message"))
        return;
    // Advanced for every relay message, even one rejected below, so a reconnect does not ask for
    // it again from further back.
    m_since = qMax(m_since, qint64(event.value(QStringLiteral("time")).toDouble()));
    const QByteArray message = event.value(QStringLiteral("message")).toString().toLatin1();
    if (!message.startsWith(kPrefix))
        return;
    const auto decoded = QByteArray::fromBase64Encoding(message.mid(3), QByteArray::Base64UrlEncoding
                                                                            | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return;
    // Bytes scrambled with another key do not parse as JSON and give an empty object, whose empty
    // role fails the test below. That test also drops this side's own messages, which come back on
    // the shared topic.
    const QJsonObject m = QJsonDocument::fromJson(scramble(decoded.decoded, m_roomKey)).object();
    const QString role = m.value(QStringLiteral("r")).toString();
    const QString otherRole = m_role == QLatin1String("host") ? QStringLiteral("guest") : QStringLiteral("host");
    if (role != otherRole)
        return;
    const QString ip = m.value(QStringLiteral("ip")).toString();
    const int port = portOf(m.value(QStringLiteral("p")));
    QHostAddress address;
    if (ip.isEmpty() || port == 0 || !address.setAddress(ip))
        return;
    QHostAddress lanAddress;
    const int lanPort = portOf(m.value(QStringLiteral("lp")));
    const QString lip = m.value(QStringLiteral("lip")).toString();
    // The LAN endpoint counts only when address and port are both good. Otherwise it is cleared,
    // and the message still stands with its public endpoint.
    if (lip.isEmpty() || !lanAddress.setAddress(lip) || lanPort == 0)
        lanAddress = QHostAddress();
    const QString key = QStringLiteral("%1:%2").arg(ip).arg(port);
    m_peerSeen = true;
    // Even a repeated message proves that the peer is there, so the repeats end before the
    // duplicate test.
    m_republish.stop();
    if (key == m_lastPeerKey)
        return;
    m_lastPeerKey = key;
    const QJsonValue nameValue = m.value(QStringLiteral("n"));
    const QString name = nameValue.isString() ? nameValue.toString() : QString();
    emit status(QStringLiteral("发现房间成员 %1（%2）").arg(nameValue.isString() ? name : QStringLiteral("对手"), key));
    emit peerFound(address, ushort(port), lanAddress, ushort(lanAddress.isNull() ? 0 : lanPort), role, name);
    // One answer goes out for a new peer, which may have joined after the earlier publishes. The
    // peer's repeats return at the duplicate test, so the two sides do not keep answering each
    // other.
    m_remainingRepublishes = 0;
    publish();
}

// Publishes at once and then up to six more times, seven in all, until a peer is seen. A call
// before join() only stores the values, because publish() needs m_active.
void Signal::setEndpoints(const QHostAddress& address, quint16 port, const QHostAddress& lanAddress, quint16 lanPort)
{
    m_ownAddress = address;
    m_ownPort = port;
    m_lanAddress = lanAddress;
    m_lanPort = lanPort;
    m_remainingRepublishes = kRepublishes;
    if (port == 0)
        return;
    publish();
    if (m_active)
        m_republish.start();
}

void Signal::publish()
{
    if (!m_active || m_ownPort == 0 || m_ownAddress.isNull())
        return;
    QJsonObject m;
    m.insert(QStringLiteral("r"), m_role);
    m.insert(QStringLiteral("ip"), m_ownAddress.toString());
    m.insert(QStringLiteral("p"), int(m_ownPort));
    m.insert(QStringLiteral("lip"), m_lanAddress.isNull() ? QString() : m_lanAddress.toString());
    m.insert(QStringLiteral("lp"), int(m_lanPort));
    m.insert(QStringLiteral("n"), m_name);
    m.insert(QStringLiteral("t"), double(nowSeconds()));
    const QByteArray body = encodeMessage(QJsonDocument(m).toJson(QJsonDocument::Compact), m_roomKey);
    QNetworkRequest r = request(QUrl(m_server + QLatin1Char('/') + QString::fromLatin1(m_topic)));
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain; charset=utf-8"));
    r.setRawHeader("Cache", "no");
    QNetworkReply* reply = m_network.put(r, body);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError && m_active)
            emit status(QStringLiteral("信令服务暂时不可用：%1").arg(util::networkFailureText(reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->url().host())));
    });
}

void Signal::onRepublishTimer()
{
    if (m_remainingRepublishes > 0 && !m_peerSeen) {
        --m_remainingRepublishes;
        publish();
        if (m_remainingRepublishes == 0)
            m_republish.stop();
    } else {
        m_republish.stop();
    }
}

// A PUT already under way is left to finish, but its failure is no longer reported.
void Signal::stop()
{
    m_active = false;
    m_republish.stop();
    m_reconnect.stop();
    dropStream();
}
