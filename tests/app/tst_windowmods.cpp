// The main window's side of the mods page: the page at stack index 2, its
// integrity check run modally on the page, its changes reloading the home
// page's versions, and the category calls the window makes.
#include "app/HomePage.h"
#include "app/MainWindow.h"
#include "foundation/RiviviziConfig.h"
#include "mods/ModsPage.h"
#include "pages/IntegrityDialog.h"
#include "tests/pages/ModalAnswer.h"
#include "tests/support/TestEnv.h"
#include "tests/ui/UiTestMain.h"
#include "ui/PageHost.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"
#include "ui/ToggleSwitch.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// Creates missing parent folders first, so a test can name a deep path directly. A failed open or
// a short write gives false, and the file is closed on return, before the caller looks at it.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList comboTexts(TesselComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out.append(combo->itemText(i));
    return out;
}

} // namespace

class WindowModsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> m_window;

    ModsPage* page() const { return m_window->mods(); }

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        TestEnv::outermost()->fenceServices();
        // The configuration, the version 1.20.1 and one enabled mod must be in place before the
        // window is constructed below, because the tests expect them as its starting state.
        RiviviziConfig& config = RiviviziConfig::instance();
        config.gameDir = TestEnv::outermost()->gameDir();
        config.animations = false;
        config.lastVersion = QStringLiteral("1.20.1");
        QVERIFY(writeFile(config.gameDir + QStringLiteral("/versions/1.20.1/1.20.1.json"),
                          "{\"id\":\"1.20.1\",\"type\":\"release\"}"));
        QVERIFY(writeFile(config.gameDir + QStringLiteral("/mods/sodium.jar"), "jar"));
        m_window = std::make_unique<MainWindow>();
        m_window->startCloseWatchdog = [] {};
        m_window->quitApplication = [] {};
        m_window->resize(1200, 780);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Ends the window here, while the test is still cleaning up, instead of leaving it to the test
    // object's destructor.
    void cleanupTestCase() { m_window.reset(); }

    void pageSitsAtIndexTwo()
    {
        QVERIFY(page());
        // Comparing pointers shows that the page inside the third host is the very object mods()
        // returns, not a second page of the same type.
        QCOMPARE(m_window->hosts().at(2)->findChild<ModsPage*>(), page());
    }

    void integrityRunsModallyOnThePage()
    {
        QWidget* seen = nullptr;
        QString version;
        bool modal = false;
        // The handler is set up before the click that opens the dialog. It copies out what the
        // checks need and then rejects the dialog, so the comparisons after the click never touch
        // a dialog that may be gone. If none appears, seen stays null and the first comparison
        // fails.
        whenModal([&](QWidget* w) {
            if (auto* dialog = qobject_cast<IntegrityDialog*>(w)) {
                seen = dialog->parentWidget();
                version = dialog->initialVersion;
                modal = dialog->isModal();
                dialog->reject();
            }
        });
        m_window->switchPage(2);
        QTest::mouseClick(page()->integrityButton, Qt::LeftButton);
        QCOMPARE(seen, page());
        QCOMPARE(version, QStringLiteral("1.20.1"));
        QVERIFY(modal);
    }

    // A change on the mods page reloads the home page's version list.
    void modsChangedReloadsHomeVersions()
    {
        const QString gameDir = RiviviziConfig::instance().gameDir;
        QVERIFY(writeFile(gameDir + QStringLiteral("/versions/1.20.4/1.20.4.json"), "{\"id\":\"1.20.4\",\"type\":\"release\"}"));
        // The new version is on disk but must not be listed yet. Without this check, finding it at
        // the end would not prove that the switch caused the reload.
        QVERIFY(!comboTexts(m_window->home()->versionCombo()).contains(QStringLiteral("1.20.4")));
        page()->setCategory(5);
        auto* toggle = page()->findChild<ToggleSwitch*>(QStringLiteral("modRowSwitch"));
        QVERIFY(toggle);
        QTest::mouseClick(toggle, Qt::LeftButton);
        // The switch turns the mod off by renaming its jar, which is also the state the next test
        // starts from, since Qt Test runs the slots in the order they are declared.
        QVERIFY(QFile::exists(gameDir + QStringLiteral("/mods/sodium.jar.disabled")));
        QVERIFY(comboTexts(m_window->home()->versionCombo()).contains(QStringLiteral("1.20.4")));
    }

    // Jars copied into the folder while the mods page is up (its folder
    // button invites it): its list, its warning and the home page's count
    // follow, the same number everywhere.
    void jarsCopiedInAreCountedEverywhere()
    {
        const QString mods = RiviviziConfig::instance().gameDir + QStringLiteral("/mods");
        // The starting number is read from the folder and counts disabled jars too. After the test
        // above that is sodium.jar.disabled alone, so before is 1 and the four copies make 5.
        const int before = QDir(mods).entryList({QStringLiteral("*.jar"), QStringLiteral("*.jar.disabled")}, QDir::Files).size();
        m_window->switchPage(2);
        QTest::mouseClick(page()->tabs[5], Qt::LeftButton);
        // The list has to show the old number before the jars are copied, so that the later change
        // can only come from them.
        QTRY_COMPARE(page()->shownInstalledRows().size(), before);
        for (int i = 0; i < 4; ++i)
            QVERIFY(writeFile(mods + QStringLiteral("/copied%1.jar").arg(i), "jar"));
        const QString count = QString::number(before + 4);
        QTRY_COMPARE(page()->shownInstalledRows().size(), before + 4);
        QTRY_COMPARE(page()->warnLabel->text(),
                     QStringLiteral("当前启动版本 1.20.1 是原版，mods 里的 %1 个模组不会加载").arg(count));
        QTRY_COMPARE(m_window->home()->modCountValue()->text(), count);
        // The status line is compared without waiting, so it has to be up to date by the time the
        // three waits above have passed.
        QCOMPARE(page()->statusLabel->text(), QStringLiteral("已安装 %1 个模组").arg(count));
    }

    void categoryCalls()
    {
        page()->showModpacks();
        QCOMPARE(page()->category, QStringLiteral("modpack"));
        // The category string and the lit tab are separate state, so both are checked after the
        // call.
        QCOMPARE(page()->tabs[1]->kind(), int(TesselButton::SegOn));
        page()->showMods();
        QCOMPARE(page()->category, QStringLiteral("mod"));
        QCOMPARE(page()->viewStack->currentIndex(), 0);
    }
};

VR_UI_TEST_MAIN(WindowModsTest)
#include "tst_windowmods.moc"
