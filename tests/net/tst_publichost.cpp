// Which addresses a file named by outside data may be fetched from. Only the
// deciding functions run: nothing here is sent anywhere.
#include "net/PublicHost.h"
#include "tests/support/TestMain.h"

#include <QJsonObject>

class PublicHostTest : public QObject {
    Q_OBJECT

private slots:
    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPublic");
        QTest::newRow("loopback") << "127.0.0.1" << false;
        QTest::newRow("loopback far end") << "127.255.255.254" << false;
        QTest::newRow("unspecified, reaches this machine") << "0.0.0.0" << false;
        QTest::newRow("this network") << "0.1.2.3" << false;
        QTest::newRow("link-local") << "169.254.169.254" << false;
        QTest::newRow("10/8") << "10.20.30.40" << false;
        QTest::newRow("172.16/12 first") << "172.16.0.1" << false;
        QTest::newRow("172.16/12 last") << "172.31.255.254" << false;
        QTest::newRow("just below 172.16/12") << "172.15.255.255" << true;
        QTest::newRow("just above 172.16/12") << "172.32.0.1" << true;
        QTest::newRow("192.168/16") << "192.168.1.1" << false;
        QTest::newRow("multicast") << "224.0.0.251" << false;
        QTest::newRow("multicast top") << "239.255.255.250" << false;
        QTest::newRow("broadcast") << "255.255.255.255" << false;
        QTest::newRow("public v4") << "93.184.216.34" << true;
        QTest::newRow("public v4, 11/8") << "11.0.0.1" << true;
        QTest::newRow("v6 loopback") << "::1" << false;
        QTest::newRow("v6 unspecified") << "::" << false;
        QTest::newRow("v6 link-local") << "fe80::1" << false;
        QTest::newRow("v6 unique local fc") << "fc00::1" << false;
        QTest::newRow("v6 unique local fd") << "fd12:3456::1" << false;
        QTest::newRow("v6 multicast") << "ff02::fb" << false;
        QTest::newRow("v4-mapped loopback") << "::ffff:127.0.0.1" << false;
        QTest::newRow("v4-mapped private") << "::ffff:192.168.0.10" << false;
        QTest::newRow("v4-mapped public") << "::ffff:93.184.216.34" << true;
        QTest::newRow("public v6") << "2606:4700:4700::1111" << true;
        // Blocks that are neither this network nor the internet.
        QTest::newRow("shared 100.64/10 first") << "100.64.0.1" << false;
        QTest::newRow("shared 100.64/10 last") << "100.127.255.254" << false;
        QTest::newRow("just above 100.64/10") << "100.128.0.1" << true;
        QTest::newRow("benchmarking 198.18/15") << "198.18.0.1" << false;
        QTest::newRow("benchmarking 198.18/15 last") << "198.19.255.254" << false;
        QTest::newRow("just above 198.18/15") << "198.20.0.1" << true;
        QTest::newRow("reserved 240/4") << "240.0.0.1" << false;
        QTest::newRow("reserved 240/4 high") << "254.1.2.3" << false;
        QTest::newRow("protocol assignments 192.0.0/24") << "192.0.0.8" << false;
        QTest::newRow("just above 192.0.0/24") << "192.0.1.1" << true;
        QTest::newRow("v6 site-local") << "fec0::1" << false;
        QTest::newRow("v6 site-local top") << "feff::1" << false;
        // IPv6 forms that lead to an IPv4 address are judged by that address.
        QTest::newRow("v4-compatible loopback") << "::127.0.0.1" << false;
        QTest::newRow("v4-compatible private") << "::10.1.2.3" << false;
        QTest::newRow("v4-compatible public") << "::93.184.216.34" << true;
        QTest::newRow("v4-mapped shared") << "::ffff:100.64.1.1" << false;
        QTest::newRow("NAT64 loopback") << "64:ff9b::127.0.0.1" << false;
        QTest::newRow("NAT64 link-local") << "64:ff9b::a9fe:a9fe" << false;
        QTest::newRow("NAT64 public") << "64:ff9b::93.184.216.34" << true;
        QTest::newRow("6to4 loopback") << "2002:7f00:1::1" << false;
        QTest::newRow("6to4 private") << "2002:c0a8:101::1" << false;
        QTest::newRow("6to4 public") << "2002:5db8:d822::1" << true;
    }

    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, isPublic);
        const QHostAddress a(address);
        QVERIFY(!a.isNull());
        QCOMPARE(net::isPublicAddress(a), isPublic);
    }

    // Whole addresses, without name look-ups except "localhost" (from the
    // hosts file): only https to public hosts, or a place of the table.
    void urls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("why");
        QTest::newRow("public https") << "https://93.184.216.34/pack/a.jar" << true << "";
        QTest::newRow("public plain http") << "http://93.184.216.34/pack/a.jar" << false << "地址不是 https";
        QTest::newRow("loopback https, any port")
            << "https://127.0.0.1:8080/admin?x=1" << false << "地址 127.0.0.1 属于本机或内网";
        QTest::newRow("v6 loopback") << "https://[::1]/a.jar" << false << "地址 ::1 属于本机或内网";
        QTest::newRow("private") << "https://192.168.1.1/a.jar" << false << "地址 192.168.1.1 属于本机或内网";
        QTest::newRow("metadata service") << "https://169.254.169.254/latest" << false
                                          << "地址 169.254.169.254 属于本机或内网";
        QTest::newRow("name of this machine") << "https://localhost/a.jar" << false
                                              << "主机 localhost 指向本机或内网地址 ";
        QTest::newRow("table place, plain http") << "http://127.0.0.77:4567/files/a.jar" << true << "";
        QTest::newRow("table host, another port") << "http://127.0.0.77:4568/files/a.jar" << false
                                                  << "地址不是 https";
        QTest::newRow("no host") << "https:///a.jar" << false << "地址不是 https";
        // Entries that are not a platform's file host open nothing: the
        // local AI server's built-in origin, and another entry pointed at
        // an https loopback place.
        QTest::newRow("local AI server, built in") << "http://127.0.0.1:11434/api/delete?model=x" << false
                                                   << "地址不是 https";
        QTest::newRow("other entry, https loopback") << "https://127.0.0.78:4569/a.jar" << false
                                                     << "地址 127.0.0.78 属于本机或内网";
    }

    void urls()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QFETCH(QString, why);
        TestEnv env;
        env.pointServices({{"modrinthCdn", "http://127.0.0.77:4567"}, {"aiOpenAi", "https://127.0.0.78:4569"}});
        QString got;
        QCOMPARE(net::mayFetchOutsideFile(QUrl(url), &got), allowed);
        QVERIFY2(why.isEmpty() ? got.isEmpty() : got.startsWith(why), qPrintable(got));
    }
};

VR_TEST_MAIN(PublicHostTest)
#include "tst_publichost.moc"
