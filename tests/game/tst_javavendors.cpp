/*
 * Asks the javavendor functions for Java packages and compares what they send and what they return
 * with values written out by hand. Every test starts with a new FixtureServer whose origin goes to
 * pointVendors, so vendor requests arrive at local routes and the server's log shows which paths
 * were asked and with which query. A test sets its routes first, then calls one vendor query or
 * javavendor::find, then compares the filled JavaPackage and the log. The last tests build a
 * package by hand to check the list of sources and the checksum comparison, with no vendor asked.
 */
#include "game/JavaVendors.h"
#include "tests/game/VendorFixture.h"
#include "tests/support/TestMain.h"

#include <QFile>

#include <memory>

using namespace vendorfixture;

namespace {

// The fields are set directly instead of through javavendor::requestFor, so a test can ask for
// Windows or 32-bit packages whatever machine it runs on.
JavaRequest req(int major, const char* os, const char* arch, const char* type)
{
    JavaRequest r;
    r.major = major;
    r.os = QString::fromLatin1(os);
    r.arch = QString::fromLatin1(arch);
    r.type = QString::fromLatin1(type);
    return r;
}

// Keeps the order and the repeats of the server's log. A path that was tried again occurs twice,
// so a test that has a failing route must remove duplicates before it compares the order of
// vendors.
QStringList paths(const FixtureServer& server)
{
    QStringList out;
    for (const FixtureRequest& r : server.requests())
        out << r.path;
    return out;
}

// Only the first request for the path counts. The marker returned for a missing path differs from
// an empty query, so a failed comparison tells a service that was not asked from one asked without
// parameters.
QString queryOf(const FixtureServer& server, const QString& path)
{
    for (const FixtureRequest& r : server.requests()) {
        if (r.path == path)
            return r.query;
    }
    return QStringLiteral("<not asked>");
}

// Order and repeats stay as they are, which lets a test check both the ranking of the addresses
// and that none occurs twice.
QStringList texts(const QList<QUrl>& urls)
{
    QStringList out;
    for (const QUrl& u : urls)
        out << u.toString();
    return out;
}

// Address, file name, size, digest and its kind, for one comparison.
QStringList summary(const JavaPackage& p)
{
    // The size becomes text so that all five values fit in one string list. Expected values must
    // give it as text too, for example "43851433". A mismatch is then reported by its index in the
    // list.
    return {p.url, p.fileName, QString::number(p.size), p.checksum, p.checksumKind};
}

// Both digests are of the same content. checksumComparesTheWholeFile writes that very text to a
// file, so the text must be changed in all three places or in none.
const QByteArray kDigest256 = sha256Hex("archive bytes");
const QByteArray kDigest1 = sha1Hex("archive bytes");

} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so routes and logged
// requests do not carry over from one case to the next.
class JavaVendorsTest : public QObject {
    Q_OBJECT

    const QString kTemurinPath = QStringLiteral("/v3/assets/latest/17/hotspot");
    // The closing slash is part of the path. The package list is asked for exactly here, and the
    // record of one package is found by appending its uuid to this string.
    const QString kZuluPath = QStringLiteral("/metadata/v1/zulu/packages/");
    const QString kLibericaPath = QStringLiteral("/v1/liberica/releases");

    // Held by pointer so that init can build a new pair for every case.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FixtureServer> m_api;

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_api = std::make_unique<FixtureServer>(QStringLiteral("127.0.0.5"), FixtureServer::Scheme::Https);
        // Has to come last, as it needs the environment and also the origin, which exists only
        // once the server has been made.
        pointVendors(*m_env, m_api->origin());
    }
    void cleanup()
    {
        // The server goes before the environment, the reverse of the order in which init made
        // them.
        m_api.reset();
        m_env.reset();
    }

    // The package type is matched with its letter case: "jdk" stays, while "JDK" and an unknown
    // word both become "jre". The system and processor words come from the machine running the
    // test.
    void requestWordsForThisMachine()
    {
        const JavaRequest r = javavendor::requestFor(17, QStringLiteral("jdk"));
        QCOMPARE(r.major, 17);
        // Only one system word is accepted, so this test passes just where requestFor reports
        // linux. The processor may be any of three.
        QCOMPARE(r.os, QStringLiteral("linux"));
        QVERIFY(r.arch == QLatin1String("x64") || r.arch == QLatin1String("aarch64") || r.arch == QLatin1String("x86"));
        QCOMPARE(r.type, QStringLiteral("jdk"));
        QCOMPARE(javavendor::requestFor(17, QStringLiteral("JDK")).type, QStringLiteral("jre"));
        QCOMPARE(javavendor::requestFor(17, QStringLiteral("anything")).type, QStringLiteral("jre"));
    }

    void temurinReadsThePackageAndItsMirrors()
    {
        const QString name = QStringLiteral("OpenJDK17U-jre_x64_linux_hotspot_17.0.9_9.tar.gz");
        const QString link = m_api->url(QStringLiteral("/pkg/") + name);
        // The link, name, size and digest given here must reach the package unchanged. The
        // digest's kind is filled in by the query itself as "sha256".
        m_api->route(kTemurinPath, FixtureRoute::json(temurinAnswer(link, name, 43851433, kDigest256)));

        JavaPackage p;
        QVERIFY(javavendor::queryTemurin(req(17, "linux", "x64", "jre"), &p));
        QCOMPARE(queryOf(*m_api, kTemurinPath), QStringLiteral("os=linux&architecture=x64&image_type=jre"));
        QCOMPARE(summary(p), (QStringList{link, name, QStringLiteral("43851433"), QString::fromLatin1(kDigest256),
                                          QStringLiteral("sha256")}));
        QCOMPARE(p.mirrors.size(), 4);
        // Mirror addresses are put together from the request and the file name, not from the link.
        // Version, type, processor and system become path parts in that order, and the name comes
        // last.
        QCOMPARE(p.mirrors.first(), m_api->origin() + QStringLiteral("/m1/Adoptium/17/jre/x64/linux/") + name);
        QCOMPARE(p.mirrors.last(), m_api->origin() + QStringLiteral("/m4/Adoptium/17/jre/x64/linux/") + name);

        // Mirrors, then the first two proxies before the whole address, then the address.
        QCOMPARE(texts(javavendor::sourcesOf(p)),
                 QStringList({p.mirrors.at(0), p.mirrors.at(1), p.mirrors.at(2), p.mirrors.at(3),
                              m_api->origin() + QStringLiteral("/p1/") + link, m_api->origin() + QStringLiteral("/p2/") + link,
                              link}));
    }

    // A missing name does not make the query fail. It only takes away the mirrors, whose addresses
    // end in that name.
    void temurinWithoutNameHasNoMirrors()
    {
        const QString link = m_api->url(QStringLiteral("/pkg/a.tar.gz"));
        m_api->route(kTemurinPath, FixtureRoute::json(temurinAnswer(link, QString(), 10, kDigest256)));
        JavaPackage p;
        QVERIFY(javavendor::queryTemurin(req(17, "linux", "x64", "jre"), &p));
        QVERIFY(p.mirrors.isEmpty());
        // With no mirrors the two proxies and the link remain, three sources where the test above
        // has seven.
        QCOMPARE(javavendor::sourcesOf(p).size(), 3);

        // Fills in the missing name from the request: version 17 and x64 give java-17-x64 with the
        // ending tar.gz, while a Windows request ends in zip. The second call starts from an empty
        // package, so nothing from a vendor's answer is needed for this.
        javavendor::completePackage(req(17, "linux", "x64", "jre"), &p);
        QCOMPARE(p.fileName, QStringLiteral("java-17-x64.tar.gz"));
        JavaPackage w;
        javavendor::completePackage(req(8, "windows", "x86", "jre"), &w);
        QCOMPARE(w.fileName, QStringLiteral("java-8-x86.zip"));
    }

    // A name that could point elsewhere is not used as a file name (nor for mirrors).
    void unsafeNamesAreDropped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << QStringLiteral("../../evil.tar.gz");
        QTest::newRow("absolute") << QStringLiteral("/etc/evil.tar.gz");
        QTest::newRow("dot dot") << QStringLiteral("..");
    }
    // The query still returns true for each of these names. The package merely comes back without
    // a file name, and completePackage can supply one later from the request.
    void unsafeNamesAreDropped()
    {
        QFETCH(QString, name);
        m_api->route(kTemurinPath, FixtureRoute::json(temurinAnswer(m_api->url(QStringLiteral("/pkg/a.tar.gz")), name, 10,
                                                                 kDigest256)));
        JavaPackage p;
        QVERIFY(javavendor::queryTemurin(req(17, "linux", "x64", "jre"), &p));
        QCOMPARE(p.fileName, QString());
        QVERIFY(p.mirrors.isEmpty());
    }

    // Two requests are needed. The list gives the uuid, name and link, and the record under that
    // uuid gives size and digest. zuluListAnswer is passed neither of those, so the values
    // compared below can only have come from the second route.
    void zuluTakesDigestAndSizeFromThePackageRecord()
    {
        const QString uuid = QStringLiteral("4c1d4d05-3ba7-4bbd-a2c9-9dd55e1b0a97");
        const QString name = QStringLiteral("zulu17.46.19-ca-jre17.0.9-linux_x64.tar.gz");
        const QString link = m_api->url(QStringLiteral("/zulu/bin/") + name);
        m_api->route(kZuluPath, FixtureRoute::json(zuluListAnswer(uuid, name, link)));
        m_api->route(kZuluPath + uuid, FixtureRoute::json(zuluDetailAnswer(uuid, name, link, 45000000, kDigest256)));

        JavaPackage p;
        QVERIFY(javavendor::queryZulu(req(17, "linux", "x64", "jre"), &p));
        // Zulu has its own word for the processor, so the request's x64 is sent as x86_64. The
        // whole query is compared, so the order of its parameters counts as well.
        QCOMPARE(queryOf(*m_api, kZuluPath),
                 QStringLiteral("java_version=17&os=linux&arch=x86_64&archive_type=tar.gz&java_package_type=jre"
                                "&latest=true&release_status=ga&page_size=1"));
        QCOMPARE(summary(p), (QStringList{link, name, QStringLiteral("45000000"), QString::fromLatin1(kDigest256),
                                          QStringLiteral("sha256")}));
        // The package has a file name, and still no mirrors are built: those belong to Temurin's
        // query.
        QVERIFY(p.mirrors.isEmpty());
    }

    // With no name in the list, the last part of the link's path is used after percent-decoding,
    // so zulu%2017.tar.gz becomes "zulu 17.tar.gz". The query returns true although no record is
    // routed for "u1"; turning down a package without a digest is left to javavendor::find.
    void zuluNameFallsBackToTheAddress()
    {
        const QString link = m_api->url(QStringLiteral("/zulu/bin/zulu%2017.tar.gz"));
        m_api->route(kZuluPath, FixtureRoute::json(zuluListAnswer(QStringLiteral("u1"), QString(), link)));
        JavaPackage p;
        QVERIFY(javavendor::queryZulu(req(17, "linux", "x64", "jre"), &p));
        QCOMPARE(p.fileName, QStringLiteral("zulu 17.tar.gz"));
        QCOMPARE(p.checksum, QString()); // the record could not be read
        // The cast gives both sides of QCOMPARE one type, which the template requires.
        QCOMPARE(p.size, qint64(0));
    }

    // This vendor's digest is SHA-1, so the kind has to travel with the checksum: matchesChecksum
    // picks its algorithm by it.
    void libericaReadsSha1()
    {
        const QString name = QStringLiteral("bellsoft-jdk17.0.9+11-linux-amd64.tar.gz");
        const QString link = m_api->url(QStringLiteral("/java/17.0.9+11/") + name);
        m_api->route(kLibericaPath, FixtureRoute::json(libericaAnswer(link, name, 190000000, kDigest1)));
        JavaPackage p;
        QVERIFY(javavendor::queryLiberica(req(17, "linux", "x64", "jdk"), &p));
        // Liberica takes the processor in two parts, family and word size, so x64 is sent as
        // arch=x86 with bitness=64.
        QCOMPARE(queryOf(*m_api, kLibericaPath),
                 QStringLiteral("version-feature=17&os=linux&arch=x86&bitness=64&package-type=tar.gz"
                                "&bundle-type=jdk&latest=true"));
        QCOMPARE(summary(p), (QStringList{link, name, QStringLiteral("190000000"), QString::fromLatin1(kDigest1),
                                          QStringLiteral("sha1")}));
    }

    // The platform words each vendor is asked with.
    void platformWords_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("arch");
        QTest::addColumn<QString>("temurin");
        QTest::addColumn<QString>("zulu");
        QTest::addColumn<QString>("liberica");
        QTest::addColumn<QString>("corretto");
        // A 32-bit request is i686 for Zulu, while Liberica keeps the family x86 and changes the
        // word size to 32.
        QTest::newRow("linux x86") << "linux" << "x86" << "os=linux&architecture=x86&image_type=jre"
                                   << "os=linux&arch=i686&archive_type=tar.gz"
                                   << "os=linux&arch=x86&bitness=32&package-type=tar.gz"
                                   << "amazon-corretto-17-x64-linux-jdk.tar.gz";
        QTest::newRow("linux arm") << "linux" << "aarch64" << "os=linux&architecture=aarch64&image_type=jre"
                                   << "os=linux&arch=aarch64&archive_type=tar.gz"
                                   << "os=linux&arch=aarch64&bitness=64&package-type=tar.gz"
                                   << "amazon-corretto-17-aarch64-linux-jdk.tar.gz";
        // Temurin is asked with the request's own word mac, the other two with macos.
        QTest::newRow("mac") << "mac" << "x64" << "os=mac&architecture=x64&image_type=jre"
                             << "os=macos&arch=x86_64&archive_type=tar.gz"
                             << "os=macos&arch=x86&bitness=64&package-type=tar.gz"
                             << "amazon-corretto-17-x64-linux-jdk.tar.gz";
        // The system also decides the archive format: zip is asked for on Windows, tar.gz in the
        // other rows.
        QTest::newRow("windows") << "windows" << "x64" << "os=windows&architecture=x64&image_type=jre"
                                 << "os=windows&arch=x86_64&archive_type=zip"
                                 << "os=windows&arch=x86&bitness=64&package-type=zip"
                                 << "amazon-corretto-17-x64-windows-jdk.zip";
    }
    void platformWords()
    {
        QFETCH(QString, os);
        QFETCH(QString, arch);
        QFETCH(QString, temurin);
        QFETCH(QString, zulu);
        QFETCH(QString, liberica);
        QFETCH(QString, corretto);
        JavaRequest r = req(17, "linux", "x64", "jre");
        r.os = os;
        r.arch = arch;
        JavaPackage p;
        // No routes are set for these three, so their results are not checked. Only the queries
        // left in the server's log matter here.
        javavendor::queryTemurin(r, &p);
        javavendor::queryZulu(r, &p);
        javavendor::queryLiberica(r, &p);
        // The temurin column holds the complete query and is compared as a whole. The zulu and
        // liberica columns hold only the part that depends on the platform and are searched for
        // inside the query.
        QCOMPARE(queryOf(*m_api, kTemurinPath), temurin);
        QVERIFY2(queryOf(*m_api, kZuluPath).contains(zulu), qPrintable(queryOf(*m_api, kZuluPath)));
        QVERIFY2(queryOf(*m_api, kLibericaPath).contains(liberica), qPrintable(queryOf(*m_api, kLibericaPath)));

        JavaPackage c;
        // Succeeds without any route, because the name and both addresses are composed from the
        // request alone. The digest is not known yet, only where to read it, and a size of -1
        // stands for unknown.
        QVERIFY(javavendor::queryCorretto(r, &c));
        QCOMPARE(c.fileName, corretto);
        QCOMPARE(c.url, m_api->origin() + QStringLiteral("/downloads/latest/") + corretto);
        QCOMPARE(c.checksumUrl, m_api->origin() + QStringLiteral("/downloads/latest_sha256/") + corretto);
        QCOMPARE(c.size, qint64(-1));
    }

    // A named vendor is the only one asked.
    void namedVendorFailsAlone()
    {
        // An empty list is a complete reply, so it is not asked for again and the log holds the
        // path just once. The vendor's name is filled in even though find returns false.
        m_api->route(kZuluPath, FixtureRoute::json("[]"));
        JavaPackage p;
        QVERIFY(!javavendor::find(req(17, "linux", "x64", "jre"), QStringLiteral("zulu"), &p));
        QCOMPARE(paths(*m_api), QStringList{kZuluPath});
        QCOMPARE(p.vendorName, QStringLiteral("Azul Zulu"));
    }

    // "auto" (and any unknown value, "Zulu" too) walks the vendors; Corretto's
    // checksum is read from the file published beside its link.
    void automaticOrderEndsWithCorretto_data()
    {
        QTest::addColumn<QString>("vendor");
        QTest::newRow("auto") << QStringLiteral("auto");
        QTest::newRow("capital Zulu") << QStringLiteral("Zulu");
    }
    void automaticOrderEndsWithCorretto()
    {
        QFETCH(QString, vendor);
        // The first three vendors fail in different ways: an error status, an empty list and an
        // object without releases. Each must lead on to the next vendor.
        m_api->route(kTemurinPath, FixtureRoute::status(503));
        m_api->route(kZuluPath, FixtureRoute::json("[]"));
        m_api->route(kLibericaPath, FixtureRoute::json("{\"error\":\"no\"}"));
        const QString name = QStringLiteral("amazon-corretto-17-x64-linux-jdk.tar.gz");
        // The digest is served in upper case with a line end, yet is expected back exactly as in
        // kDigest256. So find has to cut off white space and bring the letters to lower case
        // before it fills in the checksum.
        m_api->route(QStringLiteral("/downloads/latest_sha256/") + name,
                  FixtureRoute::bytes(kDigest256.toUpper() + "\n", "text/plain"));
        JavaPackage p;
        QVERIFY(javavendor::find(req(17, "linux", "x64", "jre"), vendor, &p));
        QCOMPARE(p.vendorName, QStringLiteral("Amazon Corretto"));
        QCOMPARE(p.url, m_api->origin() + QStringLiteral("/downloads/latest/") + name);
        QCOMPARE(p.checksum, QString::fromLatin1(kDigest256));
        QStringList asked = paths(*m_api);
        asked.removeDuplicates(); // a failed request is tried once more
        // Only the three JSON services are compared in order. The request for the checksum file is
        // looked up separately below.
        QCOMPARE(asked.mid(0, 3), QStringList({kTemurinPath, kZuluPath, kLibericaPath}));
        QVERIFY(asked.contains(QStringLiteral("/downloads/latest_sha256/") + name));
    }

    // Nothing is offered that cannot be checked: an answer without a digest
    // hands over to the next vendor; without Corretto's digest there is none.
    void packagesWithoutChecksumAreNotOffered()
    {
        // This answer has a link, a name and a size, and only the digest is empty. That alone
        // makes find pass over it and go on to Zulu, whose record has one.
        m_api->route(kTemurinPath, FixtureRoute::json(temurinAnswer(m_api->url(QStringLiteral("/pkg/t.tar.gz")),
                                                                 QStringLiteral("t.tar.gz"), 10, QByteArray())));
        const QString link = m_api->url(QStringLiteral("/zulu/z.tar.gz"));
        m_api->route(kZuluPath, FixtureRoute::json(zuluListAnswer(QStringLiteral("u2"), QStringLiteral("z.tar.gz"), link)));
        m_api->route(kZuluPath + QStringLiteral("u2"),
                  FixtureRoute::json(zuluDetailAnswer(QStringLiteral("u2"), QStringLiteral("z.tar.gz"), link, 77,
                                                      kDigest256)));
        JavaPackage p;
        QVERIFY(javavendor::find(req(17, "linux", "x64", "jre"), QStringLiteral("auto"), &p));
        QCOMPARE(p.vendorName, QStringLiteral("Azul Zulu"));
        QCOMPARE(p.url, link);

        // The same Temurin answer now ends the search, since a named vendor has no successor. The
        // name to ask for Temurin by is "adoptium".
        QVERIFY(!javavendor::find(req(17, "linux", "x64", "jre"), QStringLiteral("adoptium"), &p));
        // Corretto's checksum file is missing (404) or is not a digest.
        QVERIFY(!javavendor::find(req(17, "linux", "x64", "jre"), QStringLiteral("corretto"), &p));
        // The prefix covers the checksum file whatever the archive is called. The request now
        // succeeds, but its text is not a digest, so the package must still be turned down.
        m_api->routePrefix(QStringLiteral("/downloads/latest_sha256/"), FixtureRoute::bytes("<html>busy</html>"));
        QVERIFY(!javavendor::find(req(17, "linux", "x64", "jre"), QStringLiteral("corretto"), &p));
    }

    // Five calls leave two addresses. The empty text, the repeat and the one with an unclosed
    // bracket are dropped, while an address that carries another one in its path is accepted, as
    // proxy addresses have that form.
    void addSourceKeepsOnlyNewValidAddresses()
    {
        QList<QUrl> list;
        javavendor::addSource(list, QString());
        javavendor::addSource(list, QStringLiteral("https://a.example/x.tar.gz"));
        javavendor::addSource(list, QStringLiteral("https://a.example/x.tar.gz"));
        javavendor::addSource(list, QStringLiteral("http://[::1"));
        javavendor::addSource(list, QStringLiteral("https://b.example/https://a.example/x.tar.gz"));
        QCOMPARE(texts(list), QStringList({QStringLiteral("https://a.example/x.tar.gz"),
                                           QStringLiteral("https://b.example/https://a.example/x.tar.gz")}));

        // A package address already offered as a mirror occurs once.
        JavaPackage p;
        p.url = QStringLiteral("https://a.example/x.tar.gz");
        p.mirrors << p.url;
        TestEnv env;
        // Replaces the proxies set in init. The two entries differ only in the closing slash and
        // give the same address once the link is appended, so together with the repeated mirror
        // four candidates shrink to two.
        env.pointServices(QJsonObject{{"downloadProxies", QJsonArray{"https://p.example", "https://p.example/"}}});
        QCOMPARE(texts(javavendor::sourcesOf(p)),
                 QStringList({p.url, QStringLiteral("https://p.example/https://a.example/x.tar.gz")}));
    }

    void checksumComparesTheWholeFile()
    {
        TestEnv env;
        const QString path = env.tempDir() + QStringLiteral("/a.bin");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("archive bytes");
        // Closing writes out what QFile still holds in its buffer. Without it the comparison could
        // read an empty file.
        f.close();
        JavaPackage p;
        QVERIFY(!javavendor::matchesChecksum(path, p)); // no checksum: never a match
        p.checksumKind = QStringLiteral("sha256");
        p.checksum = QString::fromLatin1(kDigest256);
        QVERIFY(javavendor::matchesChecksum(path, p));
        QVERIFY(!javavendor::matchesChecksum(path + QStringLiteral(".missing"), p));
        // The digest is still the SHA-256 one, so naming the other kind must turn the match into a
        // mismatch.
        p.checksumKind = QStringLiteral("sha1");
        QVERIFY(!javavendor::matchesChecksum(path, p));
        p.checksum = QString::fromLatin1(kDigest1);
        QVERIFY(javavendor::matchesChecksum(path, p));
        // The file still begins with the right content. One byte more at its end has to be
        // noticed, so comparing only the start would not pass.
        QVERIFY(f.open(QIODevice::Append));
        f.write("!");
        f.close();
        QVERIFY(!javavendor::matchesChecksum(path, p));
    }
};

// The test class is declared in a source file, so the code moc generates for it is included below,
// after the class is complete. Without that the build would lack its meta-object.
VR_TEST_MAIN(JavaVendorsTest)
#include "tst_javavendors.moc"
