#include "foundation/RiviviziConfig.h"
#include "mods/ModManager.h"
#include "tests/mods/ModIconSamples.h"
#include "tests/support/ModPlatformStandIn.h"
#include "tests/support/TestMain.h"

#include <QSignalSpy>

// Icons when WebP is switched off: the process decides once, so this runs
// in a process of its own.
class ModIconsNoWebpTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    ModPlatformStandIn m_platforms;
    ModManager* m_manager = nullptr;

private slots:
    void initTestCase()
    {
        // Has to come before the manager is obtained, as a later change would not alter a choice
        // already made.
        qputenv("MARROW_NO_WEBP", "1");
        m_env.pointServices(m_platforms.serviceEntries());
        RiviviziConfig::instance().load();
        m_manager = ModManager::instance();
    }

    void init()
    {
        m_platforms.reset();
        m_manager->clearIconCache();
    }

    void cdnIconIsFetchedAsPngAtOnce()
    {
        // The rewrite drops the 3f9c segment as well as changing the extension, giving
        // /data/AB12/icon.png.
        const QString url = m_platforms.cdn.url(QStringLiteral("/data/AB12/3f9c/icon.webp"));
        m_platforms.cdn.route(QStringLiteral("/data/AB12/icon.png"), FixtureRoute::bytes(iconsamples::encoded(48, 48, "PNG"), "image/png"));
        QSignalSpy ready(m_manager, &ModManager::iconReady);
        m_manager->requestIcon(url);
        QVERIFY(ready.wait(20000));
        // The signal carries the address the caller asked for, not the rewritten one, so callers
        // can match it to their request.
        QCOMPARE(ready.first().at(0).toString(), url);
        // The 48x48 source arrives as a 96x96 pixmap.
        QCOMPARE(ready.first().at(1).value<QPixmap>().size(), QSize(96, 96));
        QCOMPARE(m_platforms.cdn.requestCount(), 1);
        QCOMPARE(m_platforms.cdn.requests().first().path, QStringLiteral("/data/AB12/icon.png"));
    }

    void failedPngIsNotTriedTwice()
    {
        const QString url = m_platforms.cdn.url(QStringLiteral("/data/CD34/icon.webp"));
        m_platforms.cdn.route(QStringLiteral("/data/CD34/icon.png"), FixtureRoute::status(404));
        QSignalSpy ready(m_manager, &ModManager::iconReady);
        m_manager->requestIcon(url);
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->iconFailed(url), 20000);
        // One request in total: neither a retry nor a fallback to the WebP address follows the
        // 404.
        QCOMPARE(m_platforms.cdn.requestCount(), 1);
        QCOMPARE(ready.count(), 0);
    }

    void otherHostsAreFetchedAsGiven()
    {
        const QString url = m_platforms.curseforge.url(QStringLiteral("/avatars/logo.png"));
        m_platforms.curseforge.route(QStringLiteral("/avatars/logo.png"), FixtureRoute::bytes(iconsamples::encoded(96, 96, "PNG"), "image/png"));
        QSignalSpy ready(m_manager, &ModManager::iconReady);
        m_manager->requestIcon(url);
        QVERIFY(ready.wait(20000));
        QCOMPARE(m_platforms.curseforge.requests().first().path, QStringLiteral("/avatars/logo.png"));
    }
};

VR_TEST_MAIN(ModIconsNoWebpTest)
#include "tst_modiconsnowebp.moc"
