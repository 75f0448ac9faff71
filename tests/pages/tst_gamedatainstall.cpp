// A launcher that started without any vanilla version: a vanilla version is
// installed through the versions page from the loopback game-file host, its
// client jar holding the game's own data formats, and the data tools that
// were open follow without a restart (the notice says the data is being
// read while it is), as does every tool opened after.
#include "formats/GameAssets.h"
#include "formats/GameDataBuilder.h"
#include "formats/GameDataPath.h"
#include "game/VersionManager.h"
#include "pages/GameDataBuilds.h"
#include "pages/VersionsPage.h"
#include "tests/formats/HeldBuild.h"
#include "tests/formats/PythonFixture.h"
#include "tests/game/GameHost.h"
#include "tests/pages/PageProbe.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "tools/commands/ItemPicker.h"
#include "tools/items/CraftDialog.h"
#include "tools/items/LootDialog.h"
#include "ui/GameDataNotice.h"
#include "ui/TesselButton.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QVBoxLayout>

#include <memory>

using namespace pageprobe;

class TestGameDataInstall : public QObject {
    Q_OBJECT

    TestEnv m_env;
    FreshGameDir m_game;

    static GameDataNotice* shownNotice(QWidget* w)
    {
        for (GameDataNotice* n : w->findChildren<GameDataNotice*>())
            if (n->isVisible())
                return n;
        return nullptr;
    }
    static QString noticeText(QWidget* w)
    {
        GameDataNotice* n = shownNotice(w);
        return n ? n->label()->text() : QString();
    }

    // A client jar as the game ships it, made by the independent fixture
    // script.
    static QByteArray gameJar()
    {
        QTemporaryDir folder;
        const pythonfixture::Run made = pythonfixture::run(QStringLiteral("make_game.py"), {folder.path(), QStringLiteral("--no-zh")});
        if (made.exitCode != 0) {
            qWarning("%s", qPrintable(made.output));
            return QByteArray();
        }
        QByteArray jar;
        QFile file(folder.path() + QStringLiteral("/versions/1.21.4/1.21.4.jar"));
        if (file.open(QIODevice::ReadOnly))
            jar = file.readAll();
        return jar;
    }

private slots:
    void installedVersionBringsTheDataToOpenTools()
    {
        QVERIFY(m_game.reset());
        GameHost host(3, QStringLiteral("127.0.0.6"), QStringLiteral("1.21.4"));
        const QByteArray jar = gameJar();
        QVERIFY(!jar.isEmpty());
        host.replaceClientJar(jar);
        m_env.pointServices(host.serviceEntries());
        writeFile(m_game.path(QStringLiteral("versions/version_manifest_v2.json")), QJsonDocument(host.manifest).toJson());

        // The start finds no vanilla version: the tools ask for one.
        GameAssets* assets = GameAssets::instance();
        startGameDataBuilds();
        QTRY_VERIFY_WITH_TIMEOUT(!assets->building(), 60000);
        QVERIFY(!assets->ready);
        auto craft = std::make_unique<CraftDialog>();
        QVERIFY(uitest::showWindow(craft.get(), QSize(1040, 700)));
        QCOMPARE(noticeText(craft.get()), GameDataNotice::text());
        QVERIFY(shownNotice(craft.get())->button()->isVisible());
        auto loot = std::make_unique<LootDialog>(QStringLiteral("废弃矿井"));
        QVERIFY(uitest::showWindow(loot.get(), QSize(800, 600)));
        QCOMPARE(noticeText(loot.get()), GameDataNotice::text());
        QWidget pickerHost;
        auto* layout = new QVBoxLayout(&pickerHost);
        QComboBox* picker = makeItemPicker(&pickerHost);
        layout->addWidget(picker);
        QVERIFY(uitest::showWindow(&pickerHost, QSize(420, 80)));
        QCOMPARE(picker->count(), 0);

        // The build after the install is held, so the tools show it running.
        HeldBuild held;

        auto window = std::make_unique<QWidget>();
        auto* pageLayout = new QVBoxLayout(window.get());
        auto* page = new VersionsPage(window.get());
        pageLayout->addWidget(page);
        QVERIFY(uitest::showWindow(window.get(), QSize(1100, 820)));
        settle();
        QSignalSpy finished(VersionManager::instance(), &VersionManager::installFinished);
        auto* install = page->findChild<TesselButton*>(QStringLiteral("installVer_1.21.4"));
        QVERIFY(install);
        QTest::mouseClick(install, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
        // The spy counts on the installing thread, so the build's own slot
        // may still be queued here: wait with the event loop running.
        QTRY_VERIFY_WITH_TIMEOUT(held.entered.available() > 0, 60000);
        QVERIFY(held.entered.tryAcquire());
        QTRY_VERIFY(assets->building());
        QCOMPARE(noticeText(craft.get()), GameDataNotice::buildingText());
        QVERIFY(!shownNotice(craft.get())->button()->isVisible());
        QCOMPARE(noticeText(loot.get()), GameDataNotice::buildingText());
        QCOMPARE(picker->lineEdit()->placeholderText(), GameDataNotice::buildingText());

        held.release();
        QTRY_VERIFY_WITH_TIMEOUT(!assets->building(), 60000);
        QVERIFY2(assets->ready, qPrintable(assets->error));
        QCOMPARE(assets->version, QStringLiteral("1.21.4"));
        settle();
        // The tools that were open show the data now.
        QVERIFY(!shownNotice(craft.get()));
        auto* list = craft->findChild<QListWidget*>();
        QVERIFY(list->count() > 0);
        QVERIFY(!list->findItems(QStringLiteral("Torch"), Qt::MatchExactly).isEmpty());
        QVERIFY(!shownNotice(loot.get()));
        QTRY_VERIFY(loot->findChild<QTableWidget*>()->rowCount() > 0);
        QVERIFY(picker->count() > 0);
        QVERIFY(picker->findData(QStringLiteral("minecraft:torch")) >= 0);
        QCOMPARE(picker->lineEdit()->placeholderText(), QStringLiteral("搜索物品，如 diamond / 钻石"));

        // A tool opened now finds the data at once.
        CraftDialog later;
        QVERIFY(uitest::showWindow(&later, QSize(1040, 700)));
        QVERIFY(!shownNotice(&later));
        QCOMPARE(later.findChild<QListWidget*>()->count(), list->count());
        // The installed version's ids were kept too.
        const gamedata::VersionIds* ids = assets->idsFor(QStringLiteral("1.21.4"));
        QVERIFY(ids);
        QCOMPARE(ids->version, QStringLiteral("1.21.4"));
        QVERIFY(ids->has(gamedata::IdKind::Item, QStringLiteral("minecraft:torch")));
    }
};

VR_UI_TEST_MAIN(TestGameDataInstall)
#include "tst_gamedatainstall.moc"
