/*
 * Checks the shared table of outside service addresses by reading it through the services
 * functions after different changes. Override files go through loadOverrides(), and TestEnv's
 * fenceServices() and pointServices() are tried as a second way in. The table outlives a single
 * test, so init() and cleanup() put the built-in values back around each one. A file that is
 * refused has to leave the table exactly as the last accepted file left it.
 */
#include "foundation/OutsideServices.h"
#include "tests/support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>

using services::Service;

class OutsideServicesTest : public QObject {
    Q_OBJECT

    QString writeFile(const QString& name, const QByteArray& body)
    {
        // The name is fixed and opening with WriteOnly truncates, so one data row's bad.json
        // replaces that of the row before.
        const QString path = QDir::temp().filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(body);
        return path;
    }

private slots:
    // Qt Test runs init() and cleanup() around every test function and data row, also after a
    // failed check, so an override cannot leak into the next one.
    void init() { services::resetToDefaults(); }
    void cleanup() { services::resetToDefaults(); }

    void everyEntryHasAKeyAndADefault()
    {
        QSet<QString> keys;
        // Walks the values from 0 up to Count, which relies on the enumerators being contiguous
        // with Count last. A service added before Count is then covered without a change here.
        for (int i = 0; i < static_cast<int>(Service::Count); ++i) {
            const auto s = static_cast<Service>(i);
            const QString key = services::key(s);
            QVERIFY2(!key.isEmpty(), qPrintable(QString::number(i)));
            QVERIFY2(!keys.contains(key), qPrintable(key));
            keys.insert(key);
            QVERIFY2(!services::values(s).isEmpty(), qPrintable(key));
        }
        // The base ends without a slash and the path begins with one, so joining them gives a
        // single slash.
        QCOMPARE(services::url(Service::VersionManifest, QStringLiteral("/mc/game/version_manifest_v2.json")),
                 QStringLiteral("https://piston-meta.mojang.com/mc/game/version_manifest_v2.json"));
    }

    void overridesReplaceOnlyNamedEntries()
    {
        QVERIFY(services::loadOverrides(writeFile(
            QStringLiteral("two.json"), "{\"entries\":{\"versionManifest\":\"https://127.0.0.2:4431/\","
                                        "\"stunServers\":[\"127.0.0.1:3478\",\"127.0.0.3:3479\"]}}")));
        // The file gave the address with a trailing slash. base() returns it without one, or url()
        // would produce a double slash.
        QCOMPARE(services::base(Service::VersionManifest), QStringLiteral("https://127.0.0.2:4431"));
        QCOMPARE(services::values(Service::StunServers),
                 (QStringList{QStringLiteral("127.0.0.1:3478"), QStringLiteral("127.0.0.3:3479")}));
        QCOMPARE(services::base(Service::GameLibraries), QStringLiteral("https://libraries.minecraft.net"));
        QVERIFY(services::extraCaFile().isEmpty());
    }

    // A fenced test environment has every address on a closed loopback port;
    // identifiers and host-name fragments keep their values.
    void testEnvironmentFencesEveryAddress()
    {
        TestEnv env;
        env.fenceServices();
        for (int i = 0; i < static_cast<int>(Service::Count); ++i) {
            const auto s = static_cast<Service>(i);
            if (!services::isAddress(s))
                continue;
            // HTTP bases carry a scheme while entries such as STUN servers are bare host:port
            // pairs, so the closed port appears in two forms.
            for (const QString& value : services::values(s))
                QVERIFY2(value == QLatin1String("http://127.9.9.9:9") || value == QLatin1String("127.9.9.9:9"),
                         qPrintable(services::key(s) + QLatin1Char('=') + value));
        }
        // This value looks like a URL but is expected to count as an identifier, so the fence must
        // leave it alone.
        QCOMPARE(services::base(Service::XboxRelyingParty), QStringLiteral("http://auth.xboxlive.com"));
        QVERIFY(services::values(Service::ModCdnFragments).contains(QStringLiteral("modrinth.com")));

        // Pointing one service somewhere keeps the fence around the others: gameLibraries stays on
        // the closed port and does not fall back to its public address.
        env.pointServices(QJsonObject{{QStringLiteral("gameAssets"), QStringLiteral("http://127.0.0.5:8080")}});
        QCOMPARE(services::base(Service::GameAssets), QStringLiteral("http://127.0.0.5:8080"));
        QCOMPARE(services::base(Service::GameLibraries), QStringLiteral("http://127.9.9.9:9"));
    }

    void badOverrideFilesAreRefusedAndKeepTheTable_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("not json") << QByteArray("{oops") << QStringLiteral("JSON");
        QTest::newRow("unknown key") << QByteArray("{\"entries\":{\"nope\":\"https://a\"}}") << QStringLiteral("nope");
        QTest::newRow("ftp scheme") << QByteArray("{\"entries\":{\"gameAssets\":\"ftp://a\"}}") << QStringLiteral("gameAssets");
        // A list is fine for stunServers, but a base address takes a single value.
        QTest::newRow("two bases") << QByteArray("{\"entries\":{\"gameAssets\":[\"https://a\",\"https://b\"]}}")
                                   << QStringLiteral("gameAssets");
        QTest::newRow("stun without port") << QByteArray("{\"entries\":{\"stunServers\":[\"127.0.0.1\"]}}")
                                           << QStringLiteral("stunServers");
        QTest::newRow("missing ca") << QByteArray("{\"caFile\":\"/nonexistent/ca.pem\"}") << QStringLiteral("ca.pem");
    }
    void badOverrideFilesAreRefusedAndKeepTheTable()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, errorPart);
        const QString good = writeFile(QStringLiteral("good.json"),
                                       "{\"entries\":{\"gameAssets\":\"http://127.0.0.5:8080\"}}");
        // Loading a good file first makes the table differ from the defaults. The last check can
        // then tell a table that was kept from one that was reset.
        QVERIFY(services::loadOverrides(good));
        QString error;
        QVERIFY(!services::loadOverrides(writeFile(QStringLiteral("bad.json"), body), &error));
        QVERIFY2(error.contains(errorPart), qPrintable(error));
        QCOMPARE(services::base(Service::GameAssets), QStringLiteral("http://127.0.0.5:8080"));
    }
};

VR_TEST_MAIN(OutsideServicesTest)
#include "tst_outsideservices.moc"
