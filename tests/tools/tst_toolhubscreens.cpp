// Pictures of the tool hub with each embedded page current, for a reviewer.
#include "foundation/RiviviziConfig.h"
#include "tests/tools/ItemToolShots.h"
#include "tests/tools/items/ItemToolData.h"
#include "tests/ui/UiTestMain.h"
#include "tools/ToolHubPage.h"
#include "ui/Motion.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QThreadPool>

class ToolHubScreensTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        RiviviziConfig::instance().animations = false;
        Motion::installStateFades(); // as start-up does: widget sheets follow the theme
        itemtooldata::write();
    }

    void eachEmbeddedPage()
    {
        // The hub sits on the window's background, as inside the main window.
        QWidget window;
        window.resize(1180, 760);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, windowBackgroundColor());
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        auto* hub = new ToolHubPage(&window);
        hub->setGeometry(0, 0, 1180, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const char* names[] = {"tool-hub-seedmap", "tool-hub-skin-lookup", "tool-hub-schematic"};
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(hub->entries.at(i), Qt::LeftButton);
            QTest::qWait(i == 0 ? 2500 : 300);   // the seed map draws its first tiles
            itemshots::save(&window, QString::fromLatin1(names[i]));
        }
        QThreadPool::globalInstance()->waitForDone();
    }

    // A tool opened from the rail takes the keyboard at once: what is
    // typed reaches its search field and Escape closes it, with or without
    // a query in the field.
    void launchedToolTakesTheKeyboard_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("nothing typed") << QString();
        QTest::newRow("a query") << QStringLiteral("stone");
    }
    void launchedToolTakesTheKeyboard()
    {
        QFETCH(QString, typed);
        QWidget window;
        auto* hub = new ToolHubPage(&window);
        hub->setGeometry(0, 0, 1180, 760);
        window.resize(1180, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QTRY_VERIFY(window.isActiveWindow());
        QAbstractButton* launcher = nullptr;
        for (QAbstractButton* b : hub->findChildren<QAbstractButton*>())
            if (b->text() == QStringLiteral("合成表查询"))
                launcher = b;
        QVERIFY(launcher);
        QTest::mouseClick(launcher, Qt::LeftButton);
        QPointer<QWidget> tool;
        QTRY_VERIFY((tool = QApplication::activeWindow()) && tool != &window);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && focus->window() == tool);
        auto* search = qobject_cast<QLineEdit*>(focus);
        QVERIFY2(search, focus->metaObject()->className());
        QCOMPARE(search->objectName(), QStringLiteral("craftSearch"));
        if (!typed.isEmpty()) {
            QTest::keyClicks(search, typed);
            QCOMPARE(search->text(), typed);
            QCOMPARE(QApplication::focusWidget(), search);
        }
        QTest::keyClick(search, Qt::Key_Escape);
        QTRY_VERIFY(!tool || !tool->isVisible());
        QThreadPool::globalInstance()->waitForDone();
    }
};

VR_UI_TEST_MAIN(ToolHubScreensTest)
#include "tst_toolhubscreens.moc"
