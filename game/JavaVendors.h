#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// What a Java download asks for, in the vendors' platform words.
struct JavaRequest {
    int major = 0;
    QString os;   // "linux", "windows" or "mac"
    QString arch; // "x64", "x86" or "aarch64"
    QString type; // "jre" or "jdk"
};

// One downloadable runtime package as a vendor describes it.
struct JavaPackage {
    QString url;            // the archive's own address
    QString fileName;       // decides zip or tar.gz unpacking
    qint64 size = -1;       // 0 or less: the vendor gave none
    QStringList mirrors;    // further addresses of the same archive (Temurin)
    QString checksum;       // lowercase hex digest published by the vendor
    QString checksumKind;   // "sha256" or "sha1"
    QString checksumUrl;    // where the digest is published when the answer carries none
    QString vendorName;     // "Eclipse Temurin", ...
};

// The four Java vendors: looking up their latest package for a request and
// listing the addresses it can be fetched from. The lookups block in
// net::get on the calling thread; nothing here shows anything to the user.
namespace javavendor {

// The request for this machine: os from util::osName ("osx" -> "mac"), arch
// from util::archName ("arm64" -> "aarch64"), type "jdk" only when asked
// for exactly that, else "jre".
JavaRequest requestFor(int major, const QString& type);

// Each fills what its vendor answered and returns whether there is a package
// address. Corretto asks nothing: its address follows from the request.
bool queryTemurin(const JavaRequest& request, JavaPackage* package);
bool queryZulu(const JavaRequest& request, JavaPackage* package);
bool queryLiberica(const JavaRequest& request, JavaPackage* package);
bool queryCorretto(const JavaRequest& request, JavaPackage* package);

// "adoptium", "zulu", "liberica" or "corretto" asks that vendor alone; any
// other value tries them in that order until one offers a package whose
// checksum is known. A package is only offered with its checksum: one
// published beside it is fetched here. The display name is that of the
// vendor asked last.
bool find(const JavaRequest& request, const QString& vendor, JavaPackage* package);

// An empty file name becomes "java-<major>-<arch>.<zip|tar.gz>".
void completePackage(const JavaRequest& request, JavaPackage* package);

// Appends the address unless it is empty, does not parse, or is listed.
void addSource(QList<QUrl>& sources, const QString& address);

// Mirrors first, then each download proxy in front of the package address,
// then the package address itself.
QList<QUrl> sourcesOf(const JavaPackage& package);

// True when the file's digest equals the package's published checksum.
bool matchesChecksum(const QString& path, const JavaPackage& package);

} // namespace javavendor
