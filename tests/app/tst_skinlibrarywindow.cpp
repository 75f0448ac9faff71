// The account dialog's "皮肤库" button with the skin library that start-up
// hands to it: the library opens in its own tool window, and a skin
// applied there reaches both the configuration and the dialog's account.
#include "accounts/AccountDialog.h"
#include "foundation/RiviviziConfig.h"
#include "tests/pages/ModalAnswer.h"
#include "tests/tools/skins/SkinTesting.h"
#include "tests/ui/UiTestMain.h"
#include "tools/skins/SkinLibraryWindow.h"
#include "tools/skins/SkinPage.h"
#include "ui/ToolDialog.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>

class SkinLibraryWindowTest : public QObject {
    Q_OBJECT

    static QAbstractButton* button(QWidget* root, const QString& text)
    {
        // Takes visible buttons only, so it finds nothing in a dialog that has not been shown.
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
            if (b->text() == text && b->isVisible())
                return b;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        RiviviziConfig::instance().gameDir = QDir::homePath() + QStringLiteral("/.minecraft");
        QVERIFY(skintest::writePack(true));
        RiviviziConfig& c = RiviviziConfig::instance();
        Account alex;
        alex.name = QStringLiteral("Alex");
        Account bob;
        bob.name = QStringLiteral("Bob");
        c.accounts = {alex, bob};
        // Bob, the second account, is current. A skin that went to the first account by default
        // would be noticed.
        c.currentAccountIndex = 1;
        QVERIFY(c.save());
    }

    // Work still in the global pool must end before the application and its folders go away.
    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(); }

    void disabledWithoutALibrary()
    {
        // The opener is static and outlives a dialog, so each test sets its own before building
        // one.
        AccountDialog::setSkinLibraryOpener(nullptr);
        AccountDialog d(nullptr);
        QAbstractButton* library = nullptr;
        // Searched by hand because this dialog is never shown and button() would skip all its
        // children.
        for (QAbstractButton* b : d.findChildren<QAbstractButton*>())
            if (b->text() == QStringLiteral("皮肤库"))
                library = b;
        QVERIFY(library && !library->isEnabled());
    }

    void libraryAppliesToTheDialogsAccount()
    {
        // Passes the dialog's callback on to the library window; through it the dialog learns
        // which skin was applied.
        AccountDialog::setSkinLibraryOpener([](QWidget* parent, std::function<void(const QString&)> applied) {
            openSkinLibraryWindow(parent, std::move(applied));
        });
        AccountDialog d(nullptr);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.selectedIndex(), 1);
        QAbstractButton* library = button(&d, QStringLiteral("皮肤库"));
        QVERIFY(library && library->isEnabled());
        QTest::mouseClick(library, Qt::LeftButton);

        // Not modal: the click has returned with the window up.
        auto* window = d.findChild<ToolDialog*>();
        // Found through findChild(), so the window also has to be a child of the dialog.
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(window->windowTitle(), QStringLiteral("皮肤库"));
        auto* page = window->findChild<SkinPage*>();
        QVERIFY(page);
        QCOMPARE(page->list()->count(), 9);
        QCOMPARE(window->size(), QSize(1120, 740));

        page->list()->setCurrentRow(2);
        // Read before the click, so the checks compare with the row selected at that moment.
        const QString chosen = page->currentPath();
        QTest::mouseClick(page->applyButton(), Qt::LeftButton);
        QCOMPARE(RiviviziConfig::instance().accounts.at(1).skin, chosen);
        // The dialog works on its own list of accounts, so changing the configuration alone is not
        // enough. Alex must stay without a skin.
        QCOMPARE(d.workingAccounts().at(1).skin, chosen);
        QCOMPARE(d.workingAccounts().at(0).skin, QString());
        bool labelled = false;
        // One label with the bare file name is enough, wherever it sits in the dialog.
        for (QLabel* l : d.findChildren<QLabel*>())
            labelled |= l->text() == QFileInfo(chosen).fileName();
        QVERIFY(labelled);

        // The pointer turns null only when the window is destroyed. Closing merely schedules that,
        // hence the wait.
        QPointer<ToolDialog> guard(window);
        window->close();
        QTRY_VERIFY(!guard);
    }
};

VR_UI_TEST_MAIN(SkinLibraryWindowTest)
#include "tst_skinlibrarywindow.moc"
