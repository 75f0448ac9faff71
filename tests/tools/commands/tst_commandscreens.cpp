// Pictures of the command generator for a reviewer, one process per theme:
// opened, filtered, with an integer error, and with the item list open.
#include "tests/tools/ToolShots.h"
#include "tests/tools/commands/CommandFixtures.h"
#include "tests/ui/UiTestMain.h"
#include "tools/commands/CommandDialog.h"
#include "ui/Motion.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QSet>
#include <QThreadPool>
#include <QtTest>

// Brings the dialog into a chosen state by mouse and keyboard, checks that the state was reached
// where there is a text to compare, and saves a picture of it. All dialogs open over one host
// window, which initTestCase prepares after the fixture data is written. Each test goes through
// open(), which hands over ownership, so the dialog is destroyed when its test ends and the next
// one starts afresh.
class TestCommandScreens : public QObject {
    Q_OBJECT

    static QImage picture(QWidget* dialog, QWidget* popup = nullptr) { return toolshots::picture(dialog, popup); }

    // QVERIFY2 needs a void function and returns only from here, so a failed save is recorded
    // while the calling test continues.
    void save(const QString& name, const QImage& shot)
    {
        const QString problem = toolshots::save(name, shot);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // Gives null when the window never appears; a QVERIFY cannot stand in a function that returns
    // a value, so each caller checks the pointer.
    std::unique_ptr<CommandDialog> open()
    {
        auto d = std::make_unique<CommandDialog>(&m_host);
        d->show();
        // Centres the dialog on the host: with the host at (100, 50) and 1200 by 820, its centre
        // is (699, 459), and an 800 by 600 dialog goes to (300, 160). It follows show() because a
        // widget without a set size gets one when first shown.
        d->move(m_host.geometry().center() - d->rect().center());
        if (!QTest::qWaitForWindowExposed(d.get()))
            return nullptr;
        QTest::qWait(450);   // the card's pop-in settles
        return d;
    }

    QWidget m_host;

private slots:
    void initTestCase()
    {
        Motion::installStateFades();
        Motion::installFocusRings();
        Motion::installRowFades();
        const QString packError = commandfixtures::writePack();
        QVERIFY2(packError.isEmpty(), qPrintable(packError));
        QVERIFY(commandfixtures::writeSmallRecipes());
        m_host.setObjectName(QStringLiteral("host"));
        // The dialog is a child and inherits this style sheet; the #host selector keeps the colour
        // on the host alone.
        m_host.setStyleSheet(QStringLiteral("QWidget#host{background:#F2F6FD;}"));
        m_host.setAttribute(Qt::WA_StyledBackground);
        m_host.resize(1200, 820);
        m_host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_host));
    }

    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(); }

    void opened()
    {
        auto d = open();
        QVERIFY(d);
        save(QStringLiteral("command-generator-open"), picture(d.get()));
    }

    void filtered()
    {
        auto d = open();
        QVERIFY(d);
        d->searchEdit->setFocus();
        QTest::keyClicks(d->searchEdit, QStringLiteral("tp"));
        // Gives the filtered list time to settle before the picture is taken.
        QTest::qWait(300);
        save(QStringLiteral("command-generator-filtered"), picture(d.get()));
    }

    void integerError()
    {
        auto d = open();
        QVERIFY(d);
        QListWidgetItem* item = d->templateList->findItems(QStringLiteral("effect give — 给予状态"), Qt::MatchExactly).value(0);
        QVERIFY(item);
        QTest::mouseClick(d->templateList->viewport(), Qt::LeftButton, Qt::NoModifier,
                          d->templateList->visualItemRect(item).center());
        // The third field, counted from 0 here and from 1 in the message below, 第 3 项.
        auto* seconds = qobject_cast<QLineEdit*>(d->paramWidgets.value(2));
        QVERIFY(seconds);
        seconds->setFocus();
        // Selects the default text so that the next key replaces it; the field then holds a lone
        // minus sign, the start of a number but not an integer.
        QTest::keyClick(seconds, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(seconds, QStringLiteral("-"));
        QCOMPARE(d->errorLabel->text(), QStringLiteral("第 3 项不是整数"));
        QTest::qWait(300);
        save(QStringLiteral("command-generator-error"), picture(d.get()));
    }

    void pickerOpen()
    {
        auto d = open();
        QVERIFY(d);
        auto* picker = qobject_cast<QComboBox*>(d->paramWidgets.value(1));
        QVERIFY(picker);
        picker->setFocus();
        QTest::keyClicks(picker->lineEdit(), QStringLiteral("diamond"));
        // The popup is a window of its own, so it is passed to picture() along with the dialog.
        QAbstractItemView* popup = picker->completer()->popup();
        QTRY_VERIFY(popup->isVisible());
        QTest::qWait(300);
        save(QStringLiteral("command-generator-picker"), picture(d.get(), popup));
        // Closes the popup while the dialog that it belongs to still exists.
        QTest::keyClick(popup, Qt::Key_Escape);
    }

    void versionWithoutTheCommand()
    {
        // A template the chosen version lacks: the reason, no command.
        auto d = open();
        QVERIFY(d);
        QListWidgetItem* item = d->templateList->findItems(QStringLiteral("ride — 骑乘"), Qt::MatchExactly).value(0);
        QVERIFY(item);
        d->templateList->scrollToItem(item);
        QTest::mouseClick(d->templateList->viewport(), Qt::LeftButton, Qt::NoModifier,
                          d->templateList->visualItemRect(item).center());
        // The template is chosen first and regenerate() is not called, so the version change alone
        // has to withdraw the command. 1.18.2 lies below the template's first version, 1.19.4.
        d->versionCombo->setCurrentIndex(d->versionCombo->findText(QStringLiteral("1.18.2")));
        QCOMPARE(d->errorLabel->text(), QStringLiteral("此模板适用于 Java 1.19.4+，所选的 1.18.2 没有这种写法"));
        QVERIFY(d->output->text().isEmpty());
        QTest::qWait(300);
        save(QStringLiteral("command-generator-version-refused"), picture(d.get()));
    }
};

VR_UI_TEST_MAIN(TestCommandScreens)
#include "tst_commandscreens.moc"
