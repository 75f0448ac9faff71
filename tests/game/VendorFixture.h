/*
 * Makes what a Java download test needs in place of the vendors: JSON answers, a packed archive
 * with its digests, and service settings that lead to a fixture origin. A test can pack an
 * archive, put its size and digest into an answer, and serve both below the origin given to
 * pointVendors. The helpers share no state, so link, size and digest agree only when the caller
 * takes them from the same bytes.
 */
#pragma once

#include "tests/support/FixtureServer.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestEnv.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

// Answers in the shapes the four Java vendors really use, for one package
// file. Each builder returns the body of the vendor's list answer.
namespace vendorfixture {

// Gives 64 lowercase hex digits, not the 32 raw bytes. Empty data has a digest too, so the result
// is never empty.
inline QByteArray sha256Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Gives 40 hex digits, the form libericaAnswer puts into its sha1 field.
inline QByteArray sha1Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

// Adoptium: GET /v3/assets/latest/{major}/hotspot
inline QByteArray temurinAnswer(const QString& link, const QString& name, qint64 size, const QByteArray& sha256)
{
    // The side links are the package link plus a suffix: a link ending in a.tar.gz gets a
    // checksum_link ending in a.tar.gz.sha256.txt. The size goes in as a double, which is exact
    // for whole numbers up to 2^53.
    QJsonObject package{{"checksum", QString::fromLatin1(sha256)},
                        {"checksum_link", link + QStringLiteral(".sha256.txt")},
                        {"download_count", 1234},
                        {"link", link},
                        {"metadata_link", link + QStringLiteral(".json")},
                        {"name", name},
                        {"signature_link", link + QStringLiteral(".sig")},
                        {"size", double(size)}};
    // An empty digest produces an answer without one. Both keys are removed, because an empty
    // string would still be a checksum that is present.
    if (sha256.isEmpty()) {
        package.remove(QStringLiteral("checksum"));
        package.remove(QStringLiteral("checksum_link"));
    }
    const QJsonObject binary{{"architecture", "x64"}, {"download_count", 1234}, {"heap_size", "normal"},
                             {"image_type", "jre"},    {"jvm_impl", "hotspot"},   {"os", "linux"},
                             {"package", package},     {"project", "jdk"},        {"updated_at", "2024-01-17T10:21:08Z"}};
    const QJsonObject version{{"build", 9}, {"major", 17}, {"minor", 0}, {"security", 9},
                              {"openjdk_version", "17.0.9+9"}, {"semver", "17.0.9+9"}};
    const QJsonObject asset{{"binary", binary},
                            {"release_link", "https://example.invalid/releases/tag/jdk-17.0.9%2B9"},
                            {"release_name", "jdk-17.0.9+9"},
                            {"vendor", "eclipse"},
                            {"version", version}};
    return QJsonDocument(QJsonArray{asset}).toJson(QJsonDocument::Compact);
}

// Azul: GET /metadata/v1/zulu/packages/?... (the list leaves out size and digest)
inline QByteArray zuluListAnswer(const QString& uuid, const QString& name, const QString& url)
{
    // package_uuid is the tie to the detail answer: pass the same uuid to zuluDetailAnswer, where
    // size and digest are found.
    const QJsonObject p{{"package_uuid", uuid},
                        {"name", name},
                        {"java_version", QJsonArray{17, 0, 9}},
                        {"openjdk_build_number", 8},
                        {"latest", true},
                        {"download_url", url},
                        {"product", "zulu"},
                        {"distro_version", QJsonArray{17, 46, 19, 0}},
                        {"availability_type", "CA"}};
    return QJsonDocument(QJsonArray{p}).toJson(QJsonDocument::Compact);
}

// Azul: GET /metadata/v1/zulu/packages/{package_uuid}
inline QByteArray zuluDetailAnswer(const QString& uuid, const QString& name, const QString& url, qint64 size,
                                   const QByteArray& sha256)
{
    const QJsonObject p{{"package_uuid", uuid},       {"name", name},
                        {"download_url", url},        {"sha256_hash", QString::fromLatin1(sha256)},
                        {"size", double(size)},       {"os", "linux"},
                        {"arch", "x86"},              {"hw_bitness", "64"},
                        {"archive_type", "tar.gz"},   {"java_package_type", "jre"},
                        {"lib_c_type", "glibc"},      {"release_status", "ga"},
                        {"java_version", QJsonArray{17, 0, 9}}};
    // A bare object, while the list answer wraps its one package in an array.
    return QJsonDocument(p).toJson(QJsonDocument::Compact);
}

// BellSoft: GET /v1/liberica/releases?...
inline QByteArray libericaAnswer(const QString& url, const QString& name, qint64 size, const QByteArray& sha1)
{
    // sha1 is written even when it is empty, unlike the checksum in temurinAnswer.
    const QJsonObject r{{"bitness", 64},          {"latestLTS", true},       {"updateVersion", 9},
                        {"downloadUrl", url},     {"latestInFeatureVersion", true},
                        {"LTS", true},            {"bundleType", "jre"},     {"featureVersion", 17},
                        {"packageType", "tar.gz"}, {"FX", false},            {"GA", true},
                        {"architecture", "x86"},  {"latest", true},          {"extraVersion", 0},
                        {"buildVersion", 11},     {"EOL", false},            {"os", "linux"},
                        {"interimVersion", 0},    {"version", "17.0.9+11"},  {"sha1", QString::fromLatin1(sha1)},
                        {"filename", name},       {"installationType", "archive"},
                        {"size", double(size)},   {"patchVersion", 0},       {"TCK", true},
                        {"updateType", "psu"}};
    return QJsonDocument(QJsonArray{r}).toJson(QJsonDocument::Compact);
}

// Points the vendor services at one fixture origin, with four mirrors and
// three proxies (only two of which the Java download uses).
inline void pointVendors(TestEnv& env, const QString& origin, const QJsonObject& extra = QJsonObject())
{
    // The vendors share one origin, so the server can tell them apart by path only. The paths are
    // appended as text, so an origin ending in a slash would give //m1. The second proxy has no
    // closing slash, so the list holds both spellings.
    QJsonObject entries{{"adoptiumApi", origin},
                        {"azulApi", origin},
                        {"libericaApi", origin},
                        {"correttoDownloads", origin},
                        {"adoptiumMirrors", QJsonArray{origin + "/m1", origin + "/m2", origin + "/m3", origin + "/m4"}},
                        {"downloadProxies", QJsonArray{origin + "/p1/", origin + "/p2", origin + "/p3/"}}};
    // Goes in last because insert replaces an existing key: an extra adoptiumMirrors takes the
    // place of the four above, and the other entries stay.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        entries.insert(it.key(), it.value());
    env.pointServices(entries, TestCa::caFile());
}

// Packs `files` (relative path -> script text, all executable) into a tar.gz
// with the system's tar, so the archive is what a vendor ships.
inline QByteArray tarGz(const QString& scratch, const QMap<QString, QByteArray>& files, const QByteArray& padding = {})
{
    // Empties the folder so that files of an earlier call cannot get into the archive. Everything
    // in scratch is lost, so it must be a folder kept for this.
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch + QStringLiteral("/tree"));
    QStringList top;
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = scratch + QStringLiteral("/tree/") + it.key();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(it.value());
        f.close();
        // These bits are 0755. They are set before tar runs, since tar stores the mode and the
        // unpacked scripts need it to be executable.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                         | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                         | QFileDevice::ExeOther);
        // tar is given the top names, so entries read jdk/bin/java and not ./jdk/bin/java. The
        // files jdk/bin/java and jdk/release add jdk once.
        const QString first = it.key().section(QLatin1Char('/'), 0, 0);
        if (!top.contains(first))
            top << first;
    }
    // The padding lands below the first top folder in key order, so files must not be empty when
    // padding is given. Leaving this block closes pad, which writes out its buffer before tar
    // reads the tree.
    if (!padding.isEmpty()) {
        QFile pad(scratch + QStringLiteral("/tree/") + top.first() + QStringLiteral("/lib/modules"));
        QDir().mkpath(QFileInfo(pad).absolutePath());
        if (!pad.open(QIODevice::WriteOnly))
            return {};
        pad.write(padding);
    }
    // Lies beside tree and not in it, so tar does not meet its own output.
    const QString out = scratch + QStringLiteral("/package.tar.gz");
    QProcess tar;
    tar.start(QStringLiteral("tar"), QStringList{QStringLiteral("-czf"), out, QStringLiteral("-C"),
                                                 scratch + QStringLiteral("/tree")}
                                         + top);
    // waitForFinished is false on a timeout and also when tar could not be started; either way the
    // caller gets an empty array.
    if (!tar.waitForFinished(30000) || tar.exitCode() != 0)
        return {};
    QFile f(out);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Incompressible filler, so a throttled transfer takes as long as it should.
inline QByteArray noise(int size)
{
    QByteArray out(size, Qt::Uninitialized);
    // State of a xorshift generator. It must not be zero, since shifts and XOR would keep it zero
    // forever. The fixed start gives the same bytes on every run, and a shorter result is the
    // beginning of a longer one.
    quint32 x = 2463534242u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Keeps the low 8 bits of the 32-bit state.
        out[i] = char(x);
    }
    return out;
}

} // namespace vendorfixture
