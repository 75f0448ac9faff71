// Pictures of the tool hub with each embedded page current, for a reviewer.
#include "foundation/RiviviziConfig.h"
#include "tests/tools/ItemToolData.h"
#include "tests/tools/ItemToolShots.h"
#include "tests/ui/UiTestMain.h"
#include "tools/ToolHubPage.h"
#include "ui/Motion.h"
#include "ui/Theme.h"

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
};

VR_UI_TEST_MAIN(ToolHubScreensTest)
#include "tst_toolhubscreens.moc"
