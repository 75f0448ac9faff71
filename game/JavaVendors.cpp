/*
 * Turns a request for a Java runtime into one archive with a known digest, a list of addresses to
 * fetch it from, and a check of the downloaded file. find walks a table of vendors; each lookup
 * builds a query or an address from the request and fills a JavaPackage, and a package that still
 * has no digest gets it from checksumUrl or is turned down. completePackage, sourcesOf and
 * matchesChecksum then work on the package that was found. What one step learns reaches the next
 * only through that package, so a lookup has to run before them.
 */
#include "game/JavaVendors.h"

#include "foundation/OutsideServices.h"
#include "foundation/SafePath.h"
#include "foundation/FileHash.h"
#include "foundation/Util.h"
#include "net/Http.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

namespace javavendor {
namespace {

constexpr int kTemurinTimeoutMs = 12000;
constexpr int kZuluTimeoutMs = 15000;
constexpr int kLibericaTimeoutMs = 20000;
constexpr int kChecksumTimeoutMs = 15000;
constexpr int kRetries = 1;
// An upper limit: sourcesOf takes fewer when fewer are configured.
constexpr int kProxyCount = 2;

// Used both as a query value and as the end of file names, so it has no leading dot. Mac gets
// tar.gz just like Linux.
QString archiveExtension(const JavaRequest& request)
{
    return request.os == QLatin1String("windows") ? QStringLiteral("zip") : QStringLiteral("tar.gz");
}

// Zulu and Liberica name the systems alike.
QString longOsName(const JavaRequest& request)
{
    if (request.os == QLatin1String("windows"))
        return QStringLiteral("windows");
    if (request.os == QLatin1String("mac"))
        return QStringLiteral("macos");
    return QStringLiteral("linux");
}

QUrl withQuery(const QString& address, const QList<QPair<QString, QString>>& items)
{
    QUrl url(address);
    QUrlQuery query;
    for (const auto& item : items)
        query.addQueryItem(item.first, item.second);
    // Replaces the whole query, so one already present in the address would be lost.
    url.setQuery(query);
    return url;
}

// Element 0 of a JSON array answer; false for a failed request, another
// shape or an empty array.
bool firstElement(const QUrl& url, int timeoutMs, QJsonObject* out)
{
    const net::Reply reply = net::get(url, timeoutMs, kRetries);
    if (!reply.ok)
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
    // Text that is not JSON gives a null document, which is no array either, so it fails here as
    // well.
    if (!doc.isArray() || doc.array().isEmpty())
        return false;
    *out = doc.array().at(0).toObject();
    // An element that is no object has become an empty one, and that still counts as success; the
    // lookups notice it by the empty package address.
    return true;
}

// JSON numbers are doubles, exact for whole numbers up to 2^53. A missing or non-numeric value
// gives 0, which JavaPackage reads as no size given.
qint64 sizeOf(const QJsonValue& value)
{
    return static_cast<qint64>(value.toDouble());
}

// The last segment of the address's path, decoded.
QString lastSegment(const QString& address)
{
    const QString path = QUrl(address).path(QUrl::FullyDecoded);
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole path; a path that ends in a
    // slash gives an empty name. A query is not part of the path: "/a/jre%2B8.zip?x=1" gives
    // "jre+8.zip".
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A digest of the expected length in hex, lowercased; empty otherwise.
QString cleanDigest(const QString& text, const QString& kind)
{
    // SHA-1 has 160 bits, so 40 hex digits; SHA-256 has 256, so 64. Any kind but "sha1" is handled
    // as SHA-256, as in matchesChecksum, and the two must stay in step.
    const int length = kind == QLatin1String("sha1") ? 40 : 64;
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]+$"));
    const QString t = text.trimmed();
    if (t.size() != length || !hex.match(t).hasMatch())
        return QString();
    // matchesChecksum compares digests as plain strings, so upper and lower case must be settled
    // here.
    return t.toLower();
}

// Kind and digest are set together because the expected length depends on the kind. A malformed
// digest leaves the checksum empty, which makes hasChecksum turn to checksumUrl.
void setChecksum(JavaPackage* package, const QString& kind, const QString& digest)
{
    package->checksumKind = kind;
    package->checksum = cleanDigest(digest, kind);
}

// A published checksum file: the digest alone, or "<digest>  <file name>".
bool fetchChecksum(JavaPackage* package)
{
    if (package->checksumUrl.isEmpty())
        return false;
    const net::Reply reply = net::get(QUrl(package->checksumUrl), kChecksumTimeoutMs, kRetries);
    if (!reply.ok)
        return false;
    // Trimmed before the split: with leading blanks, section 0 would be the empty text in front of
    // them.
    const QString text = QString::fromUtf8(reply.body).trimmed();
    setChecksum(package, package->checksumKind, text.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0));
    return !package->checksum.isEmpty();
}

// A valid digest from the vendor's answer saves the extra request; checksumUrl is read only when
// there is none.
bool hasChecksum(JavaPackage* package)
{
    return !package->checksum.isEmpty() || fetchChecksum(package);
}

// The archive's name as a plain file name; anything that could name another
// folder is dropped, so the caller falls back to its own name.
QString safeFileName(const QString& name)
{
    return safepath::isSegment(name) ? name : QString();
}

// Where a vendor whose list answer describes the package in one flat object
// keeps its fields.
struct FlatKeys {
    const char* url;
    const char* name;
    // Not a key but the kind itself, handed to setChecksum as it stands.
    const char* digestKind;
    const char* digest;
};

// Address, file name (or the address's last segment), size and digest.
void readFlatPackage(const QJsonObject& o, const FlatKeys& keys, JavaPackage* package)
{
    package->url = o.value(QLatin1String(keys.url)).toString();
    QString name = o.value(QLatin1String(keys.name)).toString();
    // Only a missing name is replaced by the address's last segment. A name that safeFileName
    // refuses stays empty and is left to completePackage.
    if (name.isEmpty())
        name = lastSegment(package->url);
    package->fileName = safeFileName(name);
    package->size = sizeOf(o.value(QStringLiteral("size")));
    setChecksum(package, QString::fromLatin1(keys.digestKind), o.value(QLatin1String(keys.digest)).toString());
}

using Lookup = bool (*)(const JavaRequest&, JavaPackage*);

// One row of the vendor table: find compares value with the caller's choice, ask copies
// displayName into the package and runs lookup.
struct Vendor {
    const char* value;
    const char* displayName;
    Lookup lookup;
};

// The order of the rows is the order in which find tries the vendors when none is named.
const Vendor kVendors[] = {
    {"adoptium", "Eclipse Temurin", &queryTemurin},
    {"zulu", "Azul Zulu", &queryZulu},
    {"liberica", "BellSoft Liberica", &queryLiberica},
    {"corretto", "Amazon Corretto", &queryCorretto},
};

// The package is emptied first, so that mirrors or a checksumUrl from the vendor tried before
// cannot be paired with this vendor's archive. The display name is set before the lookup and so
// survives a failure.
bool ask(const Vendor& vendor, const JavaRequest& request, JavaPackage* package)
{
    *package = JavaPackage();
    package->vendorName = QString::fromLatin1(vendor.displayName);
    return vendor.lookup(request, package) && hasChecksum(package);
}

} // namespace

JavaRequest requestFor(int major, const QString& type)
{
    JavaRequest r;
    r.major = major;
    r.os = util::osName() == QLatin1String("osx") ? QStringLiteral("mac") : util::osName();
    r.arch = util::archName() == QLatin1String("arm64") ? QStringLiteral("aarch64") : util::archName();
    r.type = type == QLatin1String("jdk") ? QStringLiteral("jdk") : QStringLiteral("jre");
    return r;
}

bool queryTemurin(const JavaRequest& request, JavaPackage* package)
{
    // This query takes the request's words unchanged, while Zulu and Liberica need longOsName and
    // their own processor words.
    const QUrl url = withQuery(services::url(services::Service::AdoptiumApi,
                                             QStringLiteral("/v3/assets/latest/%1/hotspot").arg(request.major)),
                               {{QStringLiteral("os"), request.os},
                                {QStringLiteral("architecture"), request.arch},
                                {QStringLiteral("image_type"), request.type}});
    QJsonObject first;
    if (!firstElement(url, kTemurinTimeoutMs, &first))
        return false;
    // A missing level yields an empty object instead of an error, so an answer of another shape
    // ends as an empty link and the final return gives false.
    const QJsonObject pkg = first.value(QStringLiteral("binary")).toObject().value(QStringLiteral("package")).toObject();
    package->url = pkg.value(QStringLiteral("link")).toString();
    package->fileName = safeFileName(pkg.value(QStringLiteral("name")).toString());
    package->size = sizeOf(pkg.value(QStringLiteral("size")));
    setChecksum(package, QStringLiteral("sha256"), pkg.value(QStringLiteral("checksum")).toString());
    package->checksumUrl = pkg.value(QStringLiteral("checksum_link")).toString();

    // The file name is the last part of each mirror address, so without one there are no mirrors,
    // though the package's own link still works.
    if (!package->fileName.isEmpty()) {
        for (const QString& mirror : services::values(services::Service::AdoptiumMirrors)) {
            QString base = mirror;
            // Trailing slashes go, so that exactly one stands before "Adoptium". For Java 21, a
            // base ending in "//" continues as "/Adoptium/21/jre/x64/linux/" plus the file name.
            while (base.endsWith(QLatin1Char('/')))
                base.chop(1);
            package->mirrors << base + QStringLiteral("/Adoptium/") + QString::number(request.major)
                                    + QLatin1Char('/') + request.type + QLatin1Char('/') + request.arch
                                    + QLatin1Char('/') + request.os + QLatin1Char('/') + package->fileName;
        }
    }
    return !package->url.isEmpty();
}

bool queryZulu(const JavaRequest& request, JavaPackage* package)
{
    // Zulu's processor words: "x64" becomes "x86_64" and "x86" becomes "i686". An arch without a
    // branch here is asked for as "x86_64".
    QString arch = QStringLiteral("x86_64");
    if (request.arch == QLatin1String("aarch64"))
        arch = QStringLiteral("aarch64");
    else if (request.arch == QLatin1String("x86"))
        arch = QStringLiteral("i686");
    // One entry per page is enough, since firstElement reads only element 0.
    const QUrl url = withQuery(services::url(services::Service::AzulApi, QStringLiteral("/metadata/v1/zulu/packages/")),
                               {{QStringLiteral("java_version"), QString::number(request.major)},
                                {QStringLiteral("os"), longOsName(request)},
                                {QStringLiteral("arch"), arch},
                                {QStringLiteral("archive_type"), archiveExtension(request)},
                                {QStringLiteral("java_package_type"), request.type},
                                {QStringLiteral("latest"), QStringLiteral("true")},
                                {QStringLiteral("release_status"), QStringLiteral("ga")},
                                {QStringLiteral("page_size"), QStringLiteral("1")}});
    QJsonObject first;
    if (!firstElement(url, kZuluTimeoutMs, &first))
        return false;
    readFlatPackage(first, {"download_url", "name", "sha256", "sha256_hash"}, package);

    // The list answer leaves out the digest (and the size); the package's own
    // record carries both.
    const QString uuid = first.value(QStringLiteral("package_uuid")).toString();
    // The second request is made only if it can help: without an address the package is refused
    // anyway, and without an id there is no record to ask for.
    if (!package->url.isEmpty() && package->checksum.isEmpty() && !uuid.isEmpty()) {
        // The id comes from the answer, so it is encoded to keep a "/" or "?" in it from changing
        // the path.
        const QString path = QStringLiteral("/metadata/v1/zulu/packages/")
                             + QString::fromLatin1(QUrl::toPercentEncoding(uuid));
        const net::Reply reply =
            net::get(QUrl(services::url(services::Service::AzulApi, path)), kZuluTimeoutMs, kRetries);
        // If this request fails, the digest stays empty and the lookup still returns true. ask
        // then refuses the package, because no checksumUrl is set here for fetchChecksum to use.
        const QJsonObject detail = reply.ok ? QJsonDocument::fromJson(reply.body).object() : QJsonObject();
        setChecksum(package, QStringLiteral("sha256"), detail.value(QStringLiteral("sha256_hash")).toString());
        if (package->size <= 0)
            package->size = sizeOf(detail.value(QStringLiteral("size")));
    }
    return !package->url.isEmpty();
}

bool queryLiberica(const JavaRequest& request, JavaPackage* package)
{
    // Liberica splits the processor into family and word size: "x64" is asked for as x86 with 64
    // bits, "x86" as x86 with 32, and "aarch64" as aarch64 with 64.
    const bool x86 = request.arch == QLatin1String("x86");
    const QUrl url = withQuery(
        services::url(services::Service::LibericaApi, QStringLiteral("/v1/liberica/releases")),
        {{QStringLiteral("version-feature"), QString::number(request.major)},
         {QStringLiteral("os"), longOsName(request)},
         {QStringLiteral("arch"), request.arch == QLatin1String("aarch64") ? QStringLiteral("aarch64") : QStringLiteral("x86")},
         {QStringLiteral("bitness"), x86 ? QStringLiteral("32") : QStringLiteral("64")},
         // A zip would lose the executable bits of bin/java here.
         {QStringLiteral("package-type"), archiveExtension(request)},
         {QStringLiteral("bundle-type"), request.type},
         {QStringLiteral("latest"), QStringLiteral("true")}});
    QJsonObject first;
    if (!firstElement(url, kLibericaTimeoutMs, &first))
        return false;
    // The first "sha1" is the kind, the second the key in the answer; the digest must therefore
    // have 40 hex digits.
    readFlatPackage(first, {"downloadUrl", "filename", "sha1", "sha1"}, package);
    return !package->url.isEmpty();
}

// Puts the file name together from the request and uses it in both addresses, so archive and
// digest belong to the same build. Java 17 on 64-bit Linux gives
// "amazon-corretto-17-x64-linux-jdk.tar.gz".
bool queryCorretto(const JavaRequest& request, JavaPackage* package)
{
    // Corretto publishes full JDKs for every release (JREs only for a few),
    // so the JDK also serves a JRE request.
    const QString arch = request.arch == QLatin1String("aarch64") ? QStringLiteral("aarch64") : QStringLiteral("x64");
    const QString os = request.os == QLatin1String("windows") ? QStringLiteral("windows") : QStringLiteral("linux");
    package->fileName =
        QStringLiteral("amazon-corretto-%1-%2-%3-jdk.%4").arg(request.major).arg(arch, os, archiveExtension(request));
    package->url = services::url(services::Service::CorrettoDownloads,
                                 QStringLiteral("/downloads/latest/") + package->fileName);
    package->checksumKind = QStringLiteral("sha256");
    package->checksumUrl = services::url(services::Service::CorrettoDownloads,
                                         QStringLiteral("/downloads/latest_sha256/") + package->fileName);
    package->size = -1;
    // True without a request having been made: a build that is not published is noticed only when
    // ask fetches its digest and gets none.
    return true;
}

bool find(const JavaRequest& request, const QString& vendor, JavaPackage* package)
{
    // A vendor asked for by name has the last word; if it fails, the others are not tried.
    for (const Vendor& v : kVendors) {
        if (vendor == QLatin1String(v.value))
            return ask(v, request, package);
    }
    for (const Vendor& v : kVendors) {
        if (ask(v, request, package))
            return true;
    }
    // The package now holds whatever the last vendor left in it, so callers must go by the return
    // value.
    return false;
}

// The name is empty when the vendor gave none or safeFileName refused it. The extension follows
// the request's system because it decides how the archive is unpacked: Java 21 on x64 Linux gives
// "java-21-x64.tar.gz".
void completePackage(const JavaRequest& request, JavaPackage* package)
{
    if (package->fileName.isEmpty())
        package->fileName = QStringLiteral("java-%1-%2.%3").arg(request.major).arg(request.arch, archiveExtension(request));
}

void addSource(QList<QUrl>& sources, const QString& address)
{
    if (address.isEmpty())
        return;
    const QUrl url(address);
    // A repeated address keeps its first place, so the order of calls is the order of preference.
    if (!url.isValid() || sources.contains(url))
        return;
    sources.append(url);
}

QList<QUrl> sourcesOf(const JavaPackage& package)
{
    QList<QUrl> sources;
    for (const QString& mirror : package.mirrors)
        addSource(sources, mirror);
    const QStringList proxies = services::values(services::Service::DownloadProxies).mid(0, kProxyCount);
    for (QString proxy : proxies) {
        if (!proxy.endsWith(QLatin1Char('/')))
            proxy += QLatin1Char('/');
        // The whole package address, scheme included, follows the proxy's slash.
        addSource(sources, proxy + package.url);
    }
    addSource(sources, package.url);
    return sources;
}

bool matchesChecksum(const QString& path, const JavaPackage& package)
{
    // Without a published digest nothing can be compared, and that counts as a mismatch, not as a
    // pass.
    if (package.checksum.isEmpty())
        return false;
    const QString digest = util::fileDigest(
        path, package.checksumKind == QLatin1String("sha1") ? QCryptographicHash::Sha1 : QCryptographicHash::Sha256);
    return !digest.isEmpty() && digest == package.checksum;
}

} // namespace javavendor
