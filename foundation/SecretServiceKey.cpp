/*
 * Reads and writes a binary key in the keyring through blocking D-Bus calls. fetchKey searches by
 * attributes, opens a session, asks the first unlocked match for its secret and closes the
 * session. storeKey opens a session and creates an item under the same attributes, which is how a
 * later fetch finds it. Both need an announced bus, talk through a private Bus object that
 * disconnects on return, and turn an error or an oddly shaped reply into a reason plus a failure
 * result. No key or session is kept between calls.
 */
#include "foundation/SecretServiceKey.h"

#include "foundation/ErrorText.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

namespace secretservice {
namespace {

const char* const kService = "org.freedesktop.secrets";
const char* const kServicePath = "/org/freedesktop/secrets";
const char* const kDefaultCollection = "/org/freedesktop/secrets/aliases/default";
const char* const kServiceIface = "org.freedesktop.Secret.Service";
const char* const kCollectionIface = "org.freedesktop.Secret.Collection";
const char* const kItemIface = "org.freedesktop.Secret.Item";
const char* const kSessionIface = "org.freedesktop.Secret.Session";
// The limit holds per call, not in total: fetchKey can make four calls in a row, so a slow service
// may block its caller for nearly 8 seconds.
constexpr int kCallTimeoutMs = 2000;

// The (oayays) secret structure of the Secret Service API.
struct Secret {
    QDBusObjectPath session;
    // Stays empty in storeKey, because a "plain" session has no cipher parameters to pass along.
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace
} // namespace secretservice

// The macro must stand at global scope, hence the namespaces closed above and reopened below.
Q_DECLARE_METATYPE(secretservice::Secret)

namespace secretservice {
namespace {

// The order of the fields is the wire format: it yields the signature (oayays) and has to match
// operator>> below.
QDBusArgument& operator<<(QDBusArgument& arg, const Secret& s)
{
    arg.beginStructure();
    arg << s.session << s.parameters << s.value << s.contentType;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, Secret& s)
{
    arg.beginStructure();
    arg >> s.session >> s.parameters >> s.value >> s.contentType;
    arg.endStructure();
    return arg;
}

// Must run before a Secret or a string map goes into a message, as QtDBus cannot marshal
// unregistered types. The Bus constructor sees to that.
void registerTypes()
{
    // A function-local static: every caller waits until it is done.
    static const bool registered = [] {
        qDBusRegisterMetaType<Secret>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
        return true;
    }();
    Q_UNUSED(registered)
}

using util::setError;

// The attributes that find our item among everything else in the keyring.
QMap<QString, QString> attributes(const QString& label)
{
    // These pairs are the search key as well as what gets stored. If either changes, items stored
    // earlier are no longer found and fetchKey answers Missing.
    return {{QStringLiteral("application"), QStringLiteral("VelmarRivivizi")},
            {QStringLiteral("purpose"), label}};
}

// One private connection per use: the address may change between calls (a
// new login, or a test's own bus) and nothing stays connected afterwards.
class Bus {
public:
    // The object's address makes the name unique among live Bus objects; connectToBus with a name
    // already in use would hand back that existing connection.
    Bus()
        : m_name(QStringLiteral("vr-secret-service-%1").arg(reinterpret_cast<quintptr>(this)))
        , m_conn(QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), m_name))
    {
        registerTypes();
    }
    // QtDBus keeps named connections in a table of its own, so destroying m_conn alone would leave
    // this one registered.
    ~Bus() { QDBusConnection::disconnectFromBus(m_name); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    bool connected() const { return m_conn.isConnected(); }

    // A time-out or a lost connection comes back as a message that is not a reply, so results that
    // matter go through failed().
    QDBusMessage call(const QString& path, const char* iface, const char* method, const QVariantList& args)
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(QLatin1String(kService), path, QLatin1String(iface),
                                                          QLatin1String(method));
        msg.setArguments(args);
        return m_conn.call(msg, QDBus::Block, kCallTimeoutMs);
    }

private:
    QString m_name;
    QDBusConnection m_conn;
};

bool failed(const QDBusMessage& reply, QString* error)
{
    if (reply.type() == QDBusMessage::ReplyMessage)
        return false;
    setError(error, QStringLiteral("密钥环没有应答：%1").arg(reply.errorMessage()));
    return true;
}

// Opens a "plain" session: the secret then travels over the user's own
// session bus, which only this user can reach.
bool openSession(Bus& bus, QDBusObjectPath* session, QString* error)
{
    // OpenSession takes a string and a variant; without the QDBusVariant wrapper the second
    // argument would be sent as a bare string and the signature would not match.
    const QDBusMessage reply =
        bus.call(QLatin1String(kServicePath), kServiceIface, "OpenSession",
                 {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (failed(reply, error))
        return false;
    const QVariantList out = reply.arguments();
    if (out.size() != 2 || !out.at(1).canConvert<QDBusObjectPath>()) {
        setError(error, QStringLiteral("密钥环的会话应答无法识别"));
        return false;
    }
    *session = out.at(1).value<QDBusObjectPath>();
    return true;
}

void closeSession(Bus& bus, const QDBusObjectPath& session)
{
    // The reply is ignored: by now the key has been read or stored, or the failure is already in
    // hand.
    bus.call(session.path(), kSessionIface, "Close", {});
}

// The paths may arrive still marshalled or already converted to a list. A value of another type
// gives an empty list.
QList<QDBusObjectPath> pathList(const QVariant& v)
{
    QList<QDBusObjectPath> out;
    if (v.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = v.value<QDBusArgument>();
        arg >> out;
    } else {
        out = qvariant_cast<QList<QDBusObjectPath>>(v);
    }
    return out;
}

} // namespace

bool announced()
{
    return !qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty();
}

Outcome fetchKey(const QString& label, QByteArray* key, QString* error)
{
    if (!announced()) {
        setError(error, QStringLiteral("没有会话总线"));
        return Outcome::Unavailable;
    }
    Bus bus;
    if (!bus.connected()) {
        setError(error, QStringLiteral("无法连接会话总线"));
        return Outcome::Unavailable;
    }
    const QDBusMessage found = bus.call(QLatin1String(kServicePath), kServiceIface, "SearchItems",
                                        {QVariant::fromValue(attributes(label))});
    if (failed(found, error))
        return Outcome::Unavailable;
    const QVariantList lists = found.arguments();
    if (lists.size() != 2) {
        setError(error, QStringLiteral("密钥环的查找应答无法识别"));
        return Outcome::Unavailable;
    }
    const QList<QDBusObjectPath> unlocked = pathList(lists.at(0));
    // One unlocked match is enough, even beside locked ones. With 0 unlocked and 1 locked the
    // answer is Locked; with 0 and 0 it is Missing, and error is left untouched.
    if (unlocked.isEmpty()) {
        if (!pathList(lists.at(1)).isEmpty()) {
            setError(error, QStringLiteral("密钥环已锁定"));
            return Outcome::Locked;
        }
        return Outcome::Missing;
    }
    QDBusObjectPath session;
    if (!openSession(bus, &session, error))
        return Outcome::Unavailable;
    const QDBusMessage reply =
        bus.call(unlocked.first().path(), kItemIface, "GetSecret", {QVariant::fromValue(session)});
    // Closed before the reply is judged, so a failed GetSecret does not leave the session open.
    closeSession(bus, session);
    if (failed(reply, error))
        return Outcome::Unavailable;
    const QVariantList out = reply.arguments();
    if (out.size() != 1 || !out.at(0).canConvert<QDBusArgument>()) {
        setError(error, QStringLiteral("密钥环的密钥应答无法识别"));
        return Outcome::Unavailable;
    }
    Secret secret;
    out.at(0).value<QDBusArgument>() >> secret;
    *key = secret.value;
    return Outcome::Found;
}

bool storeKey(const QString& label, const QByteArray& key, QString* error)
{
    if (!announced()) {
        setError(error, QStringLiteral("没有会话总线"));
        return false;
    }
    Bus bus;
    if (!bus.connected()) {
        setError(error, QStringLiteral("无法连接会话总线"));
        return false;
    }
    QDBusObjectPath session;
    if (!openSession(bus, &session, error))
        return false;

    // The names carry their full interface prefix, as CreateItem expects.
    QVariantMap properties;
    properties.insert(QStringLiteral("org.freedesktop.Secret.Item.Label"),
                      QStringLiteral("VelmarRivivizi %1").arg(label));
    properties.insert(QStringLiteral("org.freedesktop.Secret.Item.Attributes"),
                      QVariant::fromValue(attributes(label)));
    const Secret secret{session, QByteArray(), key, QStringLiteral("application/octet-stream")};
    // The final true asks for replacement: an item with equal attributes is overwritten instead of
    // gaining a twin.
    const QDBusMessage reply = bus.call(QLatin1String(kDefaultCollection), kCollectionIface, "CreateItem",
                                        {properties, QVariant::fromValue(secret), true});
    closeSession(bus, session);
    if (failed(reply, error))
        return false;
    const QVariantList out = reply.arguments();
    if (out.size() != 2) {
        setError(error, QStringLiteral("密钥环的存储应答无法识别"));
        return false;
    }
    // A prompt means the keyring wants the user first; we never show one.
    const QString prompt = out.at(1).value<QDBusObjectPath>().path();
    // The path "/" stands for "no prompt". Any other path means the item has not been stored yet,
    // so the prompt is dismissed and the call reports failure.
    if (!prompt.isEmpty() && prompt != QLatin1String("/")) {
        bus.call(prompt, "org.freedesktop.Secret.Prompt", "Dismiss", {});
        setError(error, QStringLiteral("密钥环需要解锁"));
        return false;
    }
    return true;
}

} // namespace secretservice
