#include "net/CurlTrust.h"

#include "foundation/ErrorText.h"
#include "foundation/OutsideServices.h"
#include "foundation/SafeRead.h"
#include "foundation/SafeWrite.h"
#include "foundation/Trace.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <mutex>
#include <strings.h>
#include <vector>

namespace net {
namespace {

// Where Linux distributions keep the system bundle; Debian's first.
const char* const kSystemBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/cert.pem",
};

QByteArray readSystemBundle()
{
    for (const char* path : kSystemBundles) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    util::trace("[curl-trust] no system certificate bundle found\n");
    return {};
}

// One bundle file's certificates, parsed when the first TLS connection
// needs them: a run over plain HTTP never pays for the parse.
struct LazyStore {
    QByteArray path;
    QByteArray tag;   // an empty folder named after this store (see applyCurlTrust)
    bool tried = false;
    X509_STORE* store = nullptr;
};

// The combined bundle lives in a file, parsed once into a store that every
// TLS context shares; parsing the system bundle per connection cost a third
// of a many-file download's CPU.
struct Bundle {
    std::mutex mutex;
    QString extraPath;
    QDateTime extraModified;
    qint64 extraSize = -1;
    QByteArray bundlePath;   // system bundle + extra file; empty until built
    QByteArray defaultPath;  // libcurl's own bundle, for handles with no extra CA
    bool defaultKnown = false;
    // The store of the bundle in use, shared by every TLS context.
    LazyStore* current = nullptr;
    int generation = 0;
    // Stores of earlier bundles: a handle set up with one may still be about
    // to connect, so they are kept until the process ends.
    std::vector<LazyStore*> retired;
    int parses = 0;

    // Runs at exit, before OpenSSL's own clean-up (which the first easy handle
    // registered earlier). Contexts hold references of their own.
    ~Bundle()
    {
        if (current)
            retired.push_back(current);
        for (LazyStore* s : retired) {
            X509_STORE_free(s->store);
            delete s;
        }
    }
};

Bundle& bundle()
{
    static Bundle b;
    return b;
}

using util::setError;

// The lazy store for `path`, its folder made; nothing is parsed yet. Null
// when no folder can be had. Called with the bundle's mutex held.
LazyStore* storeFor(Bundle& b, const QByteArray& path)
{
    if (b.current && b.current->path == path)
        return b.current;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString tag = cache + QStringLiteral("/trust/%1").arg(b.generation + 1);
    if (cache.isEmpty() || !QDir().mkpath(tag))
        return nullptr;
    if (b.current)
        b.retired.push_back(b.current);
    b.current = new LazyStore;
    b.current->path = path;
    b.current->tag = QFile::encodeName(tag);
    ++b.generation;
    return b.current;
}

// The parsed certificates, parsed by the first caller; null when the file
// cannot be read.
X509_STORE* parsedStore(LazyStore* lazy)
{
    Bundle& b = bundle();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (!lazy->tried) {
        lazy->tried = true;
        ++b.parses;
        X509_STORE* store = X509_STORE_new();
        // libcurl adds the certificate folder it was given, and two flags, to
        // each connection's store as the first reply comes in, without a
        // lock. Added here first, while the store is ours alone, they are
        // already there: its additions only find them, and never race on a
        // store other connections are reading (lost updates leaked, and a
        // list grown at the same time could be corrupted).
        if (store && X509_STORE_load_file(store, lazy->path.constData()) == 1
            && X509_STORE_load_path(store, lazy->tag.constData()) == 1) {
            // An authority in the bundle ends the chain even when it is an
            // intermediate, and the bundle's issuers are tried first.
            X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
            lazy->store = store;
        } else {
            X509_STORE_free(store);
        }
    }
    return lazy->store;
}

// Every connection gets a fresh TLS context; it takes a reference to the
// shared store instead of parsing the bundle again. Should the bundle not
// parse, the context reads it itself and fails the way libcurl would.
CURLcode useSharedStore(CURL*, void* sslContext, void* data)
{
    auto* lazy = static_cast<LazyStore*>(data);
    auto* context = static_cast<SSL_CTX*>(sslContext);
    if (X509_STORE* store = parsedStore(lazy))
        SSL_CTX_set1_cert_store(context, store);
    else
        SSL_CTX_load_verify_locations(context, lazy->path.constData(), nullptr);
    return CURLE_OK;
}

} // namespace

int trustStoreParses()
{
    Bundle& b = bundle();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.parses;
}

void limitCurlSchemes(CURL* easy, const char* url)
{
    const bool secure = url && ::strncasecmp(url, "https://", 8) == 0;
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
}

bool isCertificateFailure(CURLcode code)
{
    return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
}

QString certificateFailureText(CURL* easy, const QString& url)
{
    char* last = nullptr;
    const QString address =
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last ? QString::fromUtf8(last) : url;
    const QString host = QUrl(address).host();
    return QStringLiteral("证书校验失败：%1").arg(host.isEmpty() ? address : host);
}

QString unreachableServerText(const QString& url)
{
    const QString host = QUrl(url).host();
    return QStringLiteral("无法连接到服务器：%1").arg(host.isEmpty() ? url : host);
}

QString silentServerText(const QString& url)
{
    const QString host = QUrl(url).host();
    return QStringLiteral("服务器没有回应：%1").arg(host.isEmpty() ? url : host);
}

QString refusedSchemeText(const QString& url)
{
    return QStringLiteral("不支持的下载地址或不安全的重定向：%1").arg(url);
}

bool applyCurlTrust(CURL* easy, QString* error)
{
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);

    Bundle& b = bundle();
    const QString extra = services::extraCaFile();
    QByteArray path;
    LazyStore* store = nullptr;
    bool ok = true;
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        if (!b.defaultKnown) {
            // A fresh handle reports the bundle libcurl was built to use.
            if (CURL* probe = curl_easy_init()) {
                char* builtIn = nullptr;
                if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &builtIn) == CURLE_OK && builtIn)
                    b.defaultPath = builtIn;
                curl_easy_cleanup(probe);
            }
            b.defaultKnown = true;
        }
        path = b.defaultPath;
        if (!extra.isEmpty()) {
            const QFileInfo info(extra);
            // Rebuilt when the extra file changed or our copy vanished (a
            // temporary-folder clean-up, or a test's private folder ending).
            if (b.bundlePath.isEmpty() || b.extraPath != extra || b.extraModified != info.lastModified()
                || b.extraSize != info.size() || !QFile::exists(QFile::decodeName(b.bundlePath))) {
                QByteArray extraPem;
                util::readRegularFile(extra, util::kMaxSmallFileBytes * 16, &extraPem);
                if (!extraPem.contains("-----BEGIN CERTIFICATE-----")) {
                    setError(error, QStringLiteral("证书文件无法读取或不含证书：%1").arg(extra));
                    ok = false;
                } else {
                    // In the per-user cache, not the shared temporary folder; replaced
                    // atomically, so a handle that is connecting reads a whole file.
                    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
                    const QString target = folder + QStringLiteral("/extra-trust.pem");
                    QDir().mkpath(folder);
                    const QByteArray pem = readSystemBundle() + '\n' + extraPem;
                    if (!folder.isEmpty()
                        && util::writeFileAtomically(target, pem,
                                                     QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                               .ok) {
                        b.bundlePath = QFile::encodeName(target);
                        // Same name, new contents: parsed afresh, under a new tag.
                        if (b.current) {
                            b.retired.push_back(b.current);
                            b.current = nullptr;
                        }
                        b.extraPath = extra;
                        b.extraModified = info.lastModified();
                        b.extraSize = info.size();
                    } else {
                        setError(error, QStringLiteral("无法设置受信任的证书"));
                        ok = false;
                    }
                }
            }
            if (ok)
                path = b.bundlePath;
        }
        if (!path.isEmpty())
            store = storeFor(b, path);
    }
    if (store) {
        // libcurl parses no bundle itself; the context callback hands over
        // the store parsed once for the whole process. The certificate folder
        // it is given instead is empty and names this store: libcurl resumes
        // a TLS session only under the same folder, so a session verified
        // under another set of authorities is never taken up again.
        if (curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr) == CURLE_OK
            && curl_easy_setopt(easy, CURLOPT_CAPATH, store->tag.constData()) == CURLE_OK
            && curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, useSharedStore) == CURLE_OK
            && curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, store) == CURLE_OK)
            return ok;
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, nullptr);
    }
    if (curl_easy_setopt(easy, CURLOPT_CAINFO, path.isEmpty() ? nullptr : path.constData()) != CURLE_OK) {
        setError(error, QStringLiteral("无法设置受信任的证书"));
        return false;
    }
    return ok;
}

} // namespace net
