// Pictures of the banner, anvil, brewing, gradient text and formatting code
// dialogs for a reviewer, one process per theme.
#include "tests/tools/ToolShots.h"
#include "tests/ui/UiTestMain.h"
#include "tools/items/AnvilDialog.h"
#include "tools/items/BannerDialog.h"
#include "tools/items/BrewDialog.h"
#include "tools/text/FormatCodeDialog.h"
#include "tools/text/GradientTextDialog.h"
#include "ui/Motion.h"
#include "ui/TesselButton.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

// Puts five tool dialogs into chosen states and stores a picture of each state; apart from the
// layer count, its checks only confirm that windows appear and pictures get written. One host
// widget is shared by all tests and has to be shown in initTestCase first, because showOnHost
// centres each dialog on it. Each test then gives its input, waits for the screen to settle, and
// calls save.
class TestItemToolScreens : public QObject {
    Q_OBJECT

    QWidget m_host;

    bool showOnHost(QWidget* dialog)
    {
        dialog->show();
        // The host has no parent, so its geometry is in screen coordinates, as a dialog window's
        // move expects. Subtracting the dialog's own centre puts the two middles together.
        dialog->move(m_host.geometry().center() - dialog->rect().center());
        if (!QTest::qWaitForWindowExposed(dialog))
            return false;
        QTest::qWait(450);   // the card's pop-in settles
        return true;
    }

    void save(const QString& name, QWidget* dialog)
    {
        // A failed QVERIFY2 returns from save alone: the test is marked failed, yet its caller
        // goes on to the next picture.
        const QString problem = toolshots::save(name, toolshots::picture(dialog));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

private slots:
    void initTestCase()
    {
        Motion::installStateFades();
        Motion::installFocusRings();
        Motion::installRowFades();
        m_host.setObjectName(QStringLiteral("host"));
        m_host.setStyleSheet(QStringLiteral("QWidget#host{background:#F2F6FD;}"));
        m_host.setAttribute(Qt::WA_StyledBackground);
        m_host.resize(1200, 820);
        m_host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_host));
    }

    void banner()
    {
        BannerDialog d(&m_host);
        QVERIFY(showOnHost(&d));
        save(QStringLiteral("banner-designer-initial"), &d);
        const char* codes[] = {"bo", "sc", "mc", "tt", "bt", "cr"};
        const int dyes[] = {15, 4, 14, 11, 11, 0};
        // The two arrays run in step: the first round clicks dye 15 and then pattern_bo, the last
        // dye 0 and then pattern_cr. Dye 11 comes up twice and must still give two layers.
        for (int i = 0; i < 6; ++i) {
            QTest::mouseClick(d.dyeSwatches.at(dyes[i]), Qt::LeftButton);
            QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("pattern_") + QLatin1String(codes[i])), Qt::LeftButton);
        }
        // Choosing the base colour after the patterns must not add a layer or clear any, so the
        // count stays at six.
        QTest::mouseClick(d.baseSwatches.at(3), Qt::LeftButton);
        QCOMPARE(d.layers.size(), 6);
        QTest::qWait(250);
        save(QStringLiteral("banner-designer-six-layers"), &d);
    }

    void anvil()
    {
        AnvilDialog d(&m_host);
        QVERIFY(showOnHost(&d));
        d.leftUses->setCurrentIndex(2);
        d.enchantCost->setText(QStringLiteral("5"));
        QTest::qWait(300);
        save(QStringLiteral("anvil-cost-ok"), &d);
        d.leftUses->setCurrentIndex(5);
        d.rightUses->setCurrentIndex(4);
        QTest::qWait(300);
        save(QStringLiteral("anvil-cost-too-expensive"), &d);
    }

    void brewing()
    {
        BrewDialog d(&m_host);
        QVERIFY(showOnHost(&d));
        d.potionList->setCurrentRow(3);
        QTest::qWait(300);
        save(QStringLiteral("brewing-reference"), &d);
    }

    void gradient()
    {
        GradientTextDialog d(&m_host);
        QVERIFY(showOnHost(&d));
        save(QStringLiteral("gradient-text-character"), &d);
        d.textEdit->setText(QStringLiteral("欢迎来到 我的 服务器, have fun!"));
        QTest::mouseClick(d.wordModeButton, Qt::LeftButton);
        QTest::qWait(300);
        save(QStringLiteral("gradient-text-word"), &d);
    }

    void formatCodes()
    {
        FormatCodeDialog d(&m_host);
        QVERIFY(showOnHost(&d));
        save(QStringLiteral("format-codes"), &d);
    }
};

VR_UI_TEST_MAIN(TestItemToolScreens)
#include "tst_itemtoolscreens.moc"
