/*
 * Gives a test a throwaway folder tree and redirects HOME, the XDG folders and TMPDIR into it.
 * Changes to the environment go through set(), which stores the old value first, so the destructor
 * can undo them. The first living instance becomes the outermost one and fences the outside
 * services at the end of its construction. pointServices() lays a test's entries over that fence,
 * rewrites one override file and reloads the live table from it.
 */
#include "tests/support/TestEnv.h"

#include "foundation/OutsideServices.h"

#include <QDir>
#include <QJsonDocument>
#include <QSaveFile>
#include <cstdio>

namespace {
// Null until a TestEnv is made, and null again once that same one is destroyed. A nested
// environment finds it taken and leaves it alone.
TestEnv* g_outermost = nullptr;
}

TestEnv* TestEnv::outermost()
{
    return g_outermost;
}

// The folder is made before TMPDIR changes, so a nested environment's root lies inside the
// tempDir() of the enclosing one.
TestEnv::TestEnv()
    : m_dir(QDir::tempPath() + QStringLiteral("/vr-test-XXXXXX"))
{
    if (!g_outermost)
        g_outermost = this;
    if (!m_dir.isValid()) {
        std::fprintf(stderr, "[test-env] cannot create a temporary folder\n");
        return;
    }
    for (const QString& p : {home(), configHome(), cacheHome(), dataHome(), gameDir(), tempDir()})
        QDir().mkpath(p);
    set("HOME", home());
    set("XDG_CONFIG_HOME", configHome());
    set("XDG_CACHE_HOME", cacheHome());
    set("XDG_DATA_HOME", dataHome());
    set("TMPDIR", tempDir());
    // No test reaches the internet: a service a test does not point at a
    // fixture of its own answers from a closed loopback port.
    if (g_outermost == this)
        fenceServices();
}

TestEnv::~TestEnv()
{
    if (g_outermost == this)
        g_outermost = nullptr;
    // Newest first matters when one name was set twice. Two pointServices() calls save "unset" and
    // then the file path; undoing them forwards would end with the path still set.
    for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
        if (it->wasSet)
            qputenv(it->name.constData(), it->value);
        else
            qunsetenv(it->name.constData());
    }
}

void TestEnv::set(const char* name, const QString& value)
{
    // qgetenv() gives an empty array both for an unset and for an empty variable, hence the
    // separate flag.
    m_saved.append({QByteArray(name), qgetenv(name), qEnvironmentVariableIsSet(name)});
    qputenv(name, QFile::encodeName(value));
}

QString TestEnv::home() const { return root() + QStringLiteral("/home"); }
QString TestEnv::configHome() const { return home() + QStringLiteral("/.config"); }
QString TestEnv::cacheHome() const { return home() + QStringLiteral("/.cache"); }
QString TestEnv::dataHome() const { return home() + QStringLiteral("/.local/share"); }
QString TestEnv::gameDir() const { return home() + QStringLiteral("/.minecraft"); }
QString TestEnv::tempDir() const { return root() + QStringLiteral("/tmp"); }

// Port 9 (discard) of a loopback address no fixture binds: nothing listens
// there, so a connection is refused at once, and the fence never shares a
// host name with a fixture (download hosts are told apart by name).
QJsonObject TestEnv::fencedEntries()
{
    QJsonObject fence;
    for (int i = 0; i < static_cast<int>(services::Service::Count); ++i) {
        const auto service = static_cast<services::Service>(i);
        if (!services::isAddress(service))
            continue;
        // The first value decides the form of the fence: one with a scheme gets a URL, while a
        // bare host or an empty list gets host:port.
        const QStringList defaults = services::values(service);
        const bool url = !defaults.isEmpty() && defaults.first().contains(QLatin1String("://"));
        fence.insert(services::key(service),
                     url ? QStringLiteral("http://127.9.9.9:9") : QStringLiteral("127.9.9.9:9"));
    }
    return fence;
}

QString TestEnv::writeFenceFile(const QString& folder)
{
    QJsonObject doc;
    doc.insert(QStringLiteral("entries"), fencedEntries());
    const QString path = folder + QStringLiteral("/services-fence.json");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QJsonDocument(doc).toJson());
    return file.commit() ? path : QString();
}

void TestEnv::fenceServices()
{
    // Must be set before the call, because pointServices() reads it to decide whether to start
    // from the fence.
    m_fenced = true;
    pointServices(QJsonObject());
}

QString TestEnv::pointServices(const QJsonObject& entries, const QString& caFile)
{
    // Each call starts from the fence again, so entries of an earlier call are not carried over.
    // Inserting afterwards lets a given entry replace the fenced one of the same key.
    QJsonObject all = m_fenced ? fencedEntries() : QJsonObject();
    for (auto it = entries.begin(); it != entries.end(); ++it)
        all.insert(it.key(), it.value());
    QJsonObject doc;
    doc.insert(QStringLiteral("entries"), all);
    if (!caFile.isEmpty())
        doc.insert(QStringLiteral("caFile"), caFile);
    const QString path = root() + QStringLiteral("/services.json");
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(doc).toJson());
        file.commit();
    }
    set(services::kOverrideEnv, path);
    QString error;
    if (!services::loadOverrides(path, &error))
        std::fprintf(stderr, "[test-env] services override refused: %s\n", qPrintable(error));
    return path;
}

BuiltInServices::BuiltInServices()
{
    services::resetToDefaults();
}

BuiltInServices::~BuiltInServices()
{
    QString error;
    if (!services::initialize(&error))
        std::fprintf(stderr, "[test-env] services override refused: %s\n", qPrintable(error));
}
