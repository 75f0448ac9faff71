/*
 * Checks how the text a player picks for a mod loader becomes an installer plan: download URL,
 * version id, and whether the installer runs headless. One data table feeds one test function,
 * which chooses the builder by the loader column and compares the result field by field. A row
 * with an error text is a refusal, and its remaining columns are placeholders. The service
 * addresses must be pointed at the fixed loopback hosts before a builder is called, since the
 * expected URLs are spelled out from those same hosts.
 */
#include "game/InstallerPlan.h"
#include "tests/support/TestMain.h"

#include <QJsonObject>

class InstallerPlanTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    // Every service has its own host and port, so a plan built from the wrong service shows up as
    // a different URL. The schemes matter too: the LiteLoader rows rely on the mirror being https.
    const QString m_forge = QStringLiteral("http://127.0.0.9:4001");
    const QString m_neo = QStringLiteral("http://127.0.0.10:4002");
    const QString m_mirror = QStringLiteral("https://127.0.0.12:4003");
    const QString m_lite = QStringLiteral("https://127.0.0.13:4004");

private slots:
    void initTestCase()
    {
        // Qt Test calls this once before the first row, so all plans see these addresses instead
        // of the real services.
        m_env.pointServices(QJsonObject{{QStringLiteral("forgeMaven"), m_forge},
                                        {QStringLiteral("neoforgeMaven"), m_neo},
                                        {QStringLiteral("bmclapi"), m_mirror},
                                        {QStringLiteral("liteloader"), m_lite}});
    }

    void plans_data()
    {
        QTest::addColumn<QString>("loader");
        QTest::addColumn<QString>("mc");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("headless");

        // The value repeats the game version. It goes whole into folder and file name, while the
        // id swaps the leading "1.20.1-" for "1.20.1-forge-", giving 1.20.1-forge-47.2.0.
        QTest::newRow("forge") << "forge" << "1.20.1" << "1.20.1-47.2.0" << QString()
                               << m_forge + "/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar"
                               << "1.20.1-forge-47.2.0" << true;
        // Only the leading game version is taken off for the id. The "-1.7.10" at the end stays,
        // so cutting at the last hyphen would fail here.
        QTest::newRow("forge with several hyphens")
            << "forge" << "1.7.10" << "1.7.10-10.13.4.1614-1.7.10" << QString()
            << m_forge + "/net/minecraftforge/forge/1.7.10-10.13.4.1614-1.7.10/forge-1.7.10-10.13.4.1614-1.7.10-installer.jar"
            << "1.7.10-forge-10.13.4.1614-1.7.10" << true;
        // The prefix matches the game version, so it is the rest, "../../x", that gets the value
        // refused.
        QTest::newRow("forge version that is a path")
            << "forge" << "1.20.1" << "1.20.1-../../x" << "Forge 版本参数无效" << QString() << QString() << true;
        // A NeoForge value holds no game version: the URL uses 21.1.9 alone and the id takes
        // 1.21.1 from the other argument.
        QTest::newRow("neoforge") << "neoforge" << "1.21.1" << "21.1.9" << QString()
                                  << m_neo + "/releases/net/neoforged/neoforge/21.1.9/neoforge-21.1.9-installer.jar"
                                  << "1.21.1-neoforge-21.1.9" << true;
        // The game version is not part of a NeoForge URL, but it is part of the id, which names a
        // folder, so it is checked as well.
        QTest::newRow("neoforge game version that is a path")
            << "neoforge" << "../1.21.1" << "21.1.9" << "NeoForge 版本参数无效" << QString() << QString() << true;
        // The slash divides the value into two parts. It stays a slash in the URL and becomes an
        // underscore in the id.
        QTest::newRow("optifine") << "optifine" << "1.20.1" << "HD_U/I6" << QString()
                                  << m_mirror + "/optifine/1.20.1/HD_U/I6" << "1.20.1-OptiFine_HD_U_I6" << false;
        // An empty second part is accepted as long as the slash is there, which leaves the id with
        // a trailing underscore.
        QTest::newRow("optifine empty patch") << "optifine" << "1.20.1" << "HD_U/" << QString()
                                              << m_mirror + "/optifine/1.20.1/HD_U/" << "1.20.1-OptiFine_HD_U_"
                                              << false;
        QTest::newRow("optifine without slash")
            << "optifine" << "1.20.1" << "HD_U_I6" << "OptiFine 版本参数无效" << QString() << QString() << false;
        QTest::newRow("optifine type that climbs")
            << "optifine" << "1.20.1" << "../I6" << "OptiFine 版本参数无效" << QString() << QString() << false;
        // A LiteLoader value is already a full URL and passes through unchanged. The id depends on
        // the game version alone.
        QTest::newRow("liteloader from the mirror")
            << "liteloader" << "1.12.2"
            << m_mirror + "/maven/com/mumfrey/liteloader/1.12.2-SNAPSHOT/liteloader-1.12.2-00-SNAPSHOT.jar" << QString()
            << m_mirror + "/maven/com/mumfrey/liteloader/1.12.2-SNAPSHOT/liteloader-1.12.2-00-SNAPSHOT.jar"
            << "1.12.2-LiteLoader" << false;
        QTest::newRow("liteloader from its own host")
            << "liteloader" << "1.12.2" << m_lite + "/versions/x.jar" << QString() << m_lite + "/versions/x.jar"
            << "1.12.2-LiteLoader" << false;
        // Same host and port as the mirror; only the scheme differs.
        const QString plain = QStringLiteral("http://127.0.0.12:4003/x.jar");
        QTest::newRow("liteloader over plain http")
            << "liteloader" << "1.12.2" << plain << "LiteLoader 安装器地址不在可信来源内：" + plain << QString()
            << QString() << false;
        const QString other = QStringLiteral("https://127.0.0.14:4003/x.jar");
        QTest::newRow("liteloader from another host")
            << "liteloader" << "1.12.2" << other << "LiteLoader 安装器地址不在可信来源内：" + other << QString()
            << QString() << false;
        // Same scheme and host as the mirror, so the port has to be part of the comparison.
        const QString port = QStringLiteral("https://127.0.0.12:4999/x.jar");
        QTest::newRow("liteloader from another port")
            << "liteloader" << "1.12.2" << port << "LiteLoader 安装器地址不在可信来源内：" + port << QString()
            << QString() << false;
        // Host, port and scheme all match the mirror, so the user info alone is enough for a
        // refusal.
        const QString user = QStringLiteral("https://evil@127.0.0.12:4003/x.jar");
        QTest::newRow("liteloader with user info")
            << "liteloader" << "1.12.2" << user << "LiteLoader 安装器地址不在可信来源内：" + user << QString()
            << QString() << false;
    }
    void plans()
    {
        QFETCH(QString, loader);
        QFETCH(QString, mc);
        QFETCH(QString, value);
        QFETCH(QString, error);
        QFETCH(QString, url);
        QFETCH(QString, id);
        QFETCH(bool, headless);
        InstallerPlan plan;
        if (loader == QLatin1String("forge"))
            plan = installer::forgePlan(mc, value);
        else if (loader == QLatin1String("neoforge"))
            plan = installer::neoForgePlan(mc, value);
        else if (loader == QLatin1String("optifine"))
            plan = installer::optiFinePlan(mc, value);
        else
            plan = installer::liteLoaderPlan(mc, value);
        // The text is compared first, so a mismatch prints the actual message rather than a bare
        // true or false.
        QCOMPARE(plan.error, error);
        QCOMPARE(plan.ok, error.isEmpty());
        if (plan.ok) {
            QCOMPARE(plan.url, url);
            QCOMPARE(plan.versionId, id);
            QCOMPARE(plan.headless, headless);
            QCOMPARE(plan.mcVersion, mc);
        }
    }

    // Without a slash there is no full id to build, so the plan falls back to the plain game
    // version. Callers can still say which version the refusal belongs to.
    void optiFineRefusalReportsTheGameVersion()
    {
        const InstallerPlan plan = installer::optiFinePlan(QStringLiteral("1.20.1"), QStringLiteral("HD_U_I6"));
        QVERIFY(!plan.ok);
        QCOMPARE(plan.versionId, QStringLiteral("1.20.1"));
    }
};

VR_TEST_MAIN(InstallerPlanTest)
#include "tst_installerplan.moc"
