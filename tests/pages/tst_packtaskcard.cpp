// The download page's card of a modpack install, after a real install
// against the mod platform stand-in: the card keeps the pack's whole
// outcome to be read again once its toast has gone.
#include "foundation/RiviviziConfig.h"
#include "foundation/TaskCenter.h"
#include "foundation/Zip.h"
#include "mods/ModManager.h"
#include "pages/DownloadPage.h"
#include "tests/support/ModPlatformStandIn.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>

using Stand = ModPlatformStandIn;

// Installs a generated modpack through ModManager from a local platform and checks that the
// download page shows the very text the install reported. The helpers build on each other: one
// registers a file and returns its index entry, one zips and publishes the pack and waits for the
// outcome, and one finds the task whose card is then read. Both data rows share the environment,
// the platform and the task list, so packs are numbered and the card is picked by task id. The
// services must point at the platform before the first install.
class PackTaskCardTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    // Declared after m_env, so it is built later and destroyed first, while the environment still
    // exists.
    Stand m_platforms;
    int m_packs = 0;

    // An index entry the stand-in's file host serves, or answers 404 for.
    QJsonObject served(const QString& path, const QByteArray& bytes, bool missing = false)
    {
        // Hashing turns a path such as ../up.jar into plain digits, so its dots and slashes do not
        // reach the served address.
        const QString urlPath = QStringLiteral("/pack/") + QString::number(qHash(path));
        // A missing file keeps a correct hash and size in its entry, so the 404 alone makes it
        // fail.
        m_platforms.cdn.route(urlPath, missing ? FixtureRoute::status(404) : FixtureRoute::bytes(bytes));
        return QJsonObject{{"path", path},
                           {"hashes", QJsonObject{{"sha1", QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex())}}},
                           {"downloads", QJsonArray{m_platforms.cdn.url(urlPath)}},
                           {"fileSize", bytes.size()}};
    }

    // Publishes a pack of these index files and overrides and installs it;
    // the outcome modpackInstalled gave.
    QString install(const QJsonArray& files, const QList<QPair<QString, QByteArray>>& overrides, const QString& title)
    {
        const QString path = m_env.tempDir() + QStringLiteral("/card-pack.zip");
        // Both rows write their pack to this one path, so the earlier archive is cleared first.
        QFile::remove(path);
        const QByteArray index = QJsonDocument(QJsonObject{
            {"files", files}, {"dependencies", QJsonObject{{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.11"}}}}).toJson();
        QList<QPair<QString, QByteArray>> entries{{QStringLiteral("modrinth.index.json"), index}};
        entries += overrides;
        if (!zip::writeStored(path, entries))
            return QStringLiteral("<no pack>");
        QFile pack(path);
        if (!pack.open(QIODevice::ReadOnly))
            return QStringLiteral("<no pack>");
        // The count goes up before use, giving CARD1 and then CARD2, so the second row cannot be
        // answered with the first row's project.
        const QString id = QStringLiteral("CARD%1").arg(++m_packs);
        Stand::Project project(id, id.toLower(), title, QStringLiteral("modpack"));
        Stand::Version version = Stand::version(id + "-1", {"1.20.1"}, {"fabric"}, id + ".mrpack");
        version.files[0].bytes = pack.readAll();
        project.versions << version;
        m_platforms.addProject(project);
        // The spy has to be listening before the install starts, or an early signal would be lost.
        QSignalSpy done(ModManager::instance(), &ModManager::modpackInstalled);
        ModManager::instance()->install({id}, title, QStringLiteral("modpack"), ModFilter());
        // The outcome is the signal's second argument. With no signal in a minute the marker text
        // comes back, which then fails the caller's clause checks.
        return done.wait(60000) ? done.first().at(1).toString() : QStringLiteral("<no answer>");
    }

    static int newestTaskId()
    {
        // Takes the highest id as the newest task; an empty list gives 0.
        int newest = 0;
        for (const TaskInfo& t : TaskCenter::instance().tasks())
            newest = qMax(newest, t.id);
        return newest;
    }

private slots:
    void initTestCase()
    {
        RiviviziConfig::instance().load();
        m_env.pointServices(m_platforms.serviceEntries());
    }

    void outcomeStaysOnTheCard_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("state");
        QTest::newRow("a file missing, entries refused") << true << "失败";
        QTest::newRow("installed over the player's config") << false << "已完成";
    }

    void outcomeStaysOnTheCard()
    {
        QFETCH(bool, fails);
        QFETCH(QString, state);
        const QString game = RiviviziConfig::instance().gameDir;
        // The player's own file is written in both rows, so each install replaces it and has to
        // report one backup.
        QDir().mkpath(game + QStringLiteral("/config"));
        QFile old(game + QStringLiteral("/config/card.cfg"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("player");
        old.close();
        QJsonArray files{served(QStringLiteral("mods/fine.jar"), Stand::filler("fine.jar", 600))};
        // The failing pack has four entries: fine.jar downloads, gone.jar meets the 404, ../up.jar
        // leaves the game folder and nodl.jar has no address. Together with the one override that
        // makes 2 files installed, 1 failed and 2 skipped.
        if (fails) {
            files << served(QStringLiteral("mods/gone.jar"), "gone", true) << served(QStringLiteral("../up.jar"), "u")
                  << QJsonObject{{"path", "mods/nodl.jar"}, {"downloads", QJsonArray()}};
        }
        const QString title = fails ? QStringLiteral("Broken card pack") : QStringLiteral("Good card pack");
        const QString outcome = install(files, {{QStringLiteral("overrides/config/card.cfg"), QByteArray("pack")}}, title);

        const QStringList expected =
            fails ? QStringList{QStringLiteral("整合包有 1 个文件下载失败：mods/gone.jar"),
                                QStringLiteral("需要 Minecraft 1.20.1 + Fabric 0.15.11"),
                                QStringLiteral("装好 2 个文件"),
                                QStringLiteral("2 个条目未通过整合包检查，已跳过：../up.jar（路径越出游戏文件夹）、mods/nodl.jar（没有下载地址）")}
                  : QStringList{QStringLiteral("整合包已安装：需要 Minecraft 1.20.1 + Fabric 0.15.11"), QStringLiteral("装好 2 个文件")};
        // Whole clauses are compared after the split, so their order is free but their wording is
        // not.
        const QStringList clauses = outcome.split(QStringLiteral("；"));
        for (const QString& clause : expected)
            QVERIFY2(clauses.contains(clause), qPrintable(clause + QStringLiteral(" / ") + outcome));
        // Matched only up to the backups folder, since the name of the folder below it is not
        // fixed here.
        QVERIFY2(outcome.contains(QStringLiteral("替换了 1 个原有文件：config/card.cfg，原文件已备份到 ")
                                  + QDir::toNativeSeparators(game + QStringLiteral("/backups/"))),
                 qPrintable(outcome));

        // The page is created after the install has ended, so its card can only come from the
        // recorded task, not from progress it watched.
        DownloadPage page;
        page.resize(900, 640);
        page.show();
        const int task = newestTaskId();
        // Waits for the card first; without this the loop below could match nothing and pass
        // without checking anything.
        QTRY_VERIFY(std::any_of(page.taskCards().begin(), page.taskCards().end(),
                                [task](const DownloadPage::TaskCard& c) { return c.taskId == task; }));
        for (const DownloadPage::TaskCard& card : page.taskCards()) {
            if (card.taskId != task)
                continue;
            QCOMPARE(card.name->text(), QStringLiteral("安装 ") + title);
            QCOMPARE(card.state->text(), state);
            QCOMPARE(card.summary->text(), outcome);
            QCOMPARE(card.summary->toolTip(), outcome);
        }
        // The install's stage ended with it: the headline tells the outcome.
        auto* headline = page.findChild<QLabel*>(QStringLiteral("downloadHeadline"));
        QVERIFY(headline);
        QTRY_COMPARE(headline->text(), fails ? QStringLiteral("1 个任务失败") : QStringLiteral("已完成"));
    }
};

VR_TEST_MAIN(PackTaskCardTest)
#include "tst_packtaskcard.moc"
