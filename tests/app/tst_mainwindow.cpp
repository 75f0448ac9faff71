/*
 * Drives real main windows through Qt Test: navigation, layout, painting, applying settings, page
 * refreshes and closing. The configuration is one shared object, so init() resets it before a test
 * writes the values it needs and then builds its TestWindow. A window picks up later changes
 * through the settings page's settingsChanged signal, and lastApplySteps() tells which parts were
 * applied. Closing is observable because the two callbacks that would act on the process are
 * replaced by counters. Results that depend on the event loop or on an animation are polled with
 * the QTRY macros, the others are compared right after the call.
 */
#include "app/MainWindow.h"
#include "accounts/MsLoginDialog.h"
#include "pages/FilesPage.h"
#include "pages/VersionsPage.h"
#include "pages/SettingsPage.h"
#include "pages/DownloadBubble.h"
#include "app/HomePage.h"
#include "foundation/RiviviziConfig.h"
#include "net/DownloadCenter.h"
#include "net/DownloadQueue.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestEnv.h"
#include "tests/ui/UiTestMain.h"
#include "ui/BarBlock.h"
#include "ui/Card.h"
#include "ui/EdgeHandle.h"
#include "ui/EdgeShadow.h"
#include "ui/LineIcon.h"
#include "ui/NavButton.h"
#include "ui/PageHost.h"
#include "ui/PageSwap.h"
#include "ui/TitleBar.h"

#include <QFrame>
#include <QJsonObject>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPainter>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Returns a reference into the shared instance, so assigning to config() replaces the values the
// windows read, not a copy.
RiviviziConfig& config()
{
    return RiviviziConfig::instance();
}

// A window whose close only records what it would have ended with.
struct TestWindow {
    std::unique_ptr<MainWindow> window;
    int watchdogs = 0;
    int quits = 0;

    // The default size matters to the painting tests: with a margin of 10 px on each side, 1200 x
    // 780 leaves a card of 1180 x 760.
    explicit TestWindow(QSize size = QSize(1200, 780))
        : window(std::make_unique<MainWindow>())
    {
        window->startCloseWatchdog = [this] { ++watchdogs; };
        window->quitApplication = [this] { ++quits; };
        window->resize(size);
    }
    // Forwards to the window, which makes w->show() and w.show() different calls: the first is the
    // plain QWidget call and returns at once, the second also waits for exposure.
    MainWindow* operator->() const { return window.get(); }
    // Returns false when the window is not exposed within Qt's default timeout, so callers wrap it
    // in QVERIFY.
    bool show()
    {
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
};

// A PNG picture of w x h: a base colour with a vertical red stripe at its
// horizontal centre.
QString writePicture(const QString& dir, int w, int h)
{
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(QColor("#2060C0"));
    QPainter painter(&picture);
    painter.fillRect(w / 2 - 20, 0, 40, h, QColor("#E02020"));
    // The painter has to let go of the image before it is saved, so that the file holds the
    // finished drawing.
    painter.end();
    const QString path = dir + QStringLiteral("/bg-%1x%2.png").arg(w).arg(h);
    return picture.save(path) ? path : QString();
}

} // namespace

// The slots run in the order of their declaration, and each one builds its own window. What they
// share is the configuration, the two theme flags, the temporary directory and the download
// centre, so a test that changes the last two must not disturb those after it.
class MainWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The home page's news panel fetches when the window first shows: its
    // feed host is a closed loopback port here.
    TestEnv m_env;

private slots:
    void initTestCase()
    {
        // Several tests close their only window. With Qt's default, that would ask the application
        // to quit while later tests still need its event loop.
        QApplication::setQuitOnLastWindowClosed(false);
        // The window's pages may ask any service.
        m_env.fenceServices();
        m_env.pointServices(QJsonObject{{QStringLiteral("launcherContent"), QStringLiteral("http://127.0.0.1:9")}});
        QVERIFY(m_dir.isValid());
    }

    // Qt Test calls this before each test function and again before each data row, so a row can't
    // inherit the settings of the one before it.
    void init()
    {
        RiviviziConfig fresh;
        // The game directory is carried over from the current configuration; the other fields
        // return to their defaults.
        fresh.gameDir = config().gameDir;
        config() = fresh;
        // Off by default here, so page switches, shows and closes take effect at once. Tests about
        // animations turn it on themselves.
        config().animations = false;
        // These two flags live outside the configuration object, so resetting that object does not
        // restore them. The navBlur row and the shadow test both set one to false by applying
        // settings.
        themeShadows = true;
        themeNavBlur = true;
    }

    // Pins the link between the indexes: entry i of the stack, of the hosts and of the navigation
    // belong together. Other tests rely on it when they click button 4 and expect page 4.
    void pagesAndNavigationInOrder()
    {
        TestWindow w;
        QCOMPARE(w->objectName(), QStringLiteral("root"));
        QCOMPARE(w->minimumSize(), QSize(920, 620));
        QCOMPARE(w->stack()->count(), 7);
        QCOMPARE(w->hosts().size(), 7);
        const char* classes[] = {"HomePage", "VersionsPage", "ModsPage", "DownloadPage",
                                 "LanPage",  "FilesPage",    "MorePage"};
        const QStringList labels = {QStringLiteral("启动"), QStringLiteral("版本"), QStringLiteral("模组"),
                                    QStringLiteral("下载"), QStringLiteral("联机"), QStringLiteral("文件"),
                                    QStringLiteral("更多")};
        const int icons[] = {LineIcon::Home, LineIcon::Box,    LineIcon::Grid,   LineIcon::Download,
                             LineIcon::Link, LineIcon::Folder, LineIcon::Sliders};
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(w->stack()->widget(i), w->hosts()[i]);
            // The stack holds hosts, not the pages themselves, so the class name is read one level
            // further down, from the page inside the host.
            QCOMPARE(w->hosts()[i]->page()->metaObject()->className(), classes[i]);
            NavButton* button = w->navigation()[i];
            QCOMPARE(button->objectName(), QStringLiteral("tab%1").arg(i));
            QCOMPARE(button->property("navText").toString(), labels[i]);
            QCOMPARE(button->iconKind(), icons[i]);
            QCOMPARE(button->isChecked(), i == 0);
        }
        QCOMPARE(w->stack()->currentIndex(), 0);
        QVERIFY(w->settings());
        QCOMPARE(w->contentRect().size(), w->stack()->size());
    }

    // A sign-in without a client id leads to that setting: the settings
    // page, scrolled to the field, which has the keyboard focus.
    void signInWithoutClientIdLeadsToItsSetting()
    {
        // Makes the precondition explicit; the dialog below is given an empty id as well.
        config().msClientId.clear();
        TestWindow w;
        QVERIFY(w.show());
        // Builds the same nesting as in use: the window owns the accounts dialog, which owns the
        // sign-in dialog. The click has to close both before the field can be reached.
        QDialog accounts(w.window.get());
        accounts.show();
        MsLoginDialog login(&accounts, QString());
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        // The button is found by its visible text, so changing that label breaks the test at the
        // QVERIFY below and not at the click.
        QAbstractButton* settings = nullptr;
        for (QAbstractButton* b : login.findChildren<QAbstractButton*>())
            if (b->text() == QStringLiteral("前往设置"))
                settings = b;
        QVERIFY(settings && settings->isVisible());
        QTest::mouseClick(settings, Qt::LeftButton);
        QVERIFY(!login.isVisible());
        QVERIFY(!accounts.isVisible());
        QCOMPARE(w->stack()->currentIndex(), 6);
        QVERIFY(w->navigation()[6]->isChecked());
        auto* field = w->settings()->findChild<QLineEdit*>(QStringLiteral("msClientId"));
        QVERIFY(field);
        // The window's focus field (the window itself is activated by the
        // window manager once the dialogs are gone).
        QTRY_COMPARE(w->focusWidget(), static_cast<QWidget*>(field));
        QVERIFY(field->isVisible());
        auto* area = w->settings()->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
        QVERIFY(area);
        // The field's rectangle is translated into the viewport's coordinates. Being contained in
        // the viewport's rectangle shows that the page was scrolled far enough to show the whole
        // field, which isVisible() alone would not tell.
        const QRect shown(field->mapTo(area->viewport(), QPoint(0, 0)), field->size());
        QVERIFY2(area->viewport()->rect().contains(shown),
                 qPrintable(QStringLiteral("%1,%2").arg(shown.top()).arg(area->viewport()->height())));
    }

    // Covers the ways to change the page: clicks, Ctrl+1 to Ctrl+7, signals from the pages and
    // direct calls to switchPage().
    void shortcutsAndClicksSwitch()
    {
        TestWindow w;
        QVERIFY(w.show());
        QTest::mouseClick(w->navigation()[4], Qt::LeftButton);
        QCOMPARE(w->stack()->currentIndex(), 4);
        QVERIFY(w->navigation()[4]->isChecked());

        // While a launch runs the buttons are off but the shortcuts still work.
        emit w->home()->launchBusyChanged(true);
        for (NavButton* b : w->navigation())
            QVERIFY(!b->isEnabled());
        // Runs from Ctrl+7 down to Ctrl+1 and so ends on page 0. The inner loop also checks that
        // the previous button was unchecked, since one button alone may be checked at a time.
        for (int i = 6; i >= 0; --i) {
            QTest::keyClick(w.window.get(), Qt::Key(Qt::Key_1 + i), Qt::ControlModifier);
            QCOMPARE(w->stack()->currentIndex(), i);
            for (int b = 0; b < 7; ++b)
                QCOMPARE(w->navigation()[b]->isChecked(), b == i);
        }
        // The button is still disabled, so the click must leave page 0 in place.
        QTest::mouseClick(w->navigation()[2], Qt::LeftButton);
        QCOMPARE(w->stack()->currentIndex(), 0);
        emit w->home()->launchBusyChanged(false);
        for (NavButton* b : w->navigation())
            QVERIFY(b->isEnabled());

        // The home page's shortcuts and the settings page's request.
        emit w->home()->gotoLan();
        QCOMPARE(w->stack()->currentIndex(), 4);
        emit w->home()->gotoMods();
        QCOMPARE(w->stack()->currentIndex(), 2);
        emit w->settings()->requestAddGame();
        QCOMPARE(w->stack()->currentIndex(), 1);
        // Indexes just outside 0 to 6 are ignored: page 1, opened by the signal before, stays.
        w->switchPage(7);
        w->switchPage(-1);
        QCOMPARE(w->stack()->currentIndex(), 1);
    }

    // The rail appears when the position is exactly "left" or the window is narrower than 940 px.
    // Its shadow depends on the position alone, so "top" at 939 px has a rail without a shadow.
    // The comparison is case-sensitive: "Left" at 1200 px gives tabs.
    void railOrTabs_data()
    {
        QTest::addColumn<QString>("tabPosition");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("rail");
        QTest::addColumn<bool>("railShadow");
        QTest::newRow("left, wide") << "left" << 1200 << true << true;
        QTest::newRow("left, narrow") << "left" << 930 << true << true;
        QTest::newRow("top, 939 px") << "top" << 939 << true << false;
        QTest::newRow("top, 940 px") << "top" << 940 << false << false;
        QTest::newRow("other word, wide") << "Left" << 1200 << false << false;
    }

    void railOrTabs()
    {
        QFETCH(QString, tabPosition);
        QFETCH(int, width);
        QFETCH(bool, rail);
        QFETCH(bool, railShadow);
        // Set before the window is built, because the constructor's layout is what this test looks
        // at; no settingsChanged is sent here.
        config().tabPosition = tabPosition;
        TestWindow w(QSize(width, 700));
        QVERIFY(w.show());
        QTRY_COMPARE(w->width(), width);
        QCOMPARE(w->isNarrow(), width < 940);
        QFrame* navRail = w->navRailWidget();
        QVERIFY(navRail);
        QCOMPARE(navRail->isVisible(), rail);
        for (NavButton* b : w->navigation()) {
            QCOMPARE(b->isCompact(), rail);
            // The same seven buttons serve both layouts: they are moved between the rail and the
            // title bar, not created twice.
            QCOMPARE(b->parentWidget(), rail ? static_cast<QWidget*>(navRail) : w->titleBarWidget());
            if (rail) {
                QCOMPARE(b->size(), QSize(46, 46));
                // An empty tooltip passes, but one that is set must be the button's navigation
                // text.
                QCOMPARE(b->toolTip().isEmpty() ? b->property("navText").toString() : b->toolTip(),
                         b->property("navText").toString());
            } else {
                // Equal stretch factors let the tabs share the width of the centre slot.
                QCOMPARE(w->titleBarWidget()->centreSlot()->stretch(w->titleBarWidget()->centreSlot()->indexOf(b)), 1);
            }
        }
        if (rail)
            QCOMPARE(navRail->width(), 62);
        QTRY_COMPARE(w->railShadowWidget()->isVisible(), railShadow);
        QVERIFY(w->topShadowWidget()->isVisible());
        // The top shadow is a strip 18 px high that starts at the body's origin and spans its full
        // width.
        QCOMPARE(w->topShadowWidget()->geometry(), QRect(0, 0, w->bodyWidget()->width(), 18));

        // Crossing 940 px moves the buttons again.
        if (tabPosition == QLatin1String("top")) {
            // Goes to the other side of the limit: the 939 px row grows to 1000 and loses its
            // rail, the 940 px row shrinks to 930 and gains one.
            w->resize(rail ? 1000 : 930, 700);
            QTRY_COMPARE(navRail->isVisible(), !rail);
            QCOMPARE(w->navigation()[0]->isCompact(), !rail);
        }
    }

    // With the bubble turned on, the title bar's button replaces navigation entry 3. The page
    // itself stays reachable, as the shortcut Ctrl+4 shows.
    void downloadEntryFollowsTheBubbleSetting()
    {
        config().showDownloadBubble = true;
        TestWindow w;
        QVERIFY(w.show());
        // isHidden() asks for the widget's own hide flag, so the answer does not depend on whether
        // its parents are on screen.
        QVERIFY(w->navigation()[3]->isHidden());
        QVERIFY(!w->titleBarWidget()->downloadButton()->isHidden());
        QTest::keyClick(w.window.get(), Qt::Key_4, Qt::ControlModifier);
        QCOMPARE(w->stack()->currentIndex(), 3);
        // Leaves page 3 again, so that the later comparison with 3 can only pass if the bubble's
        // signal switched the page.
        w->switchPage(0);

        // The title bar's button opens the bubble; its link opens page 3.
        QTest::mouseClick(w->titleBarWidget()->downloadButton(), Qt::LeftButton);
        QVERIFY(w->bubble()->isOpen());
        QCOMPARE(w->bubble()->anchorButton.data(), static_cast<QAbstractButton*>(w->titleBarWidget()->downloadButton()));
        // Sends the signal directly instead of clicking the link; the window must both close the
        // bubble and change the page.
        emit w->bubble()->openDownloadPage();
        QVERIFY(!w->bubble()->isOpen());
        QCOMPARE(w->stack()->currentIndex(), 3);

        // Switching to the downloads closes an open bubble first.
        w->switchPage(0);
        QTest::mouseClick(w->titleBarWidget()->downloadButton(), Qt::LeftButton);
        QVERIFY(w->bubble()->isOpen());
        w->switchPage(3);
        QVERIFY(!w->bubble()->isOpen());

        // Turned off: the navigation entry is back, the button and bubble gone.
        QTest::mouseClick(w->titleBarWidget()->downloadButton(), Qt::LeftButton);
        config().showDownloadBubble = false;
        emit w->settings()->settingsChanged();
        QCOMPARE(w->lastApplySteps(), QStringList{QStringLiteral("downloadEntry")});
        QVERIFY(!w->navigation()[3]->isHidden());
        QVERIFY(w->titleBarWidget()->downloadButton()->isHidden());
        QVERIFY(!w->bubble()->isOpen());
    }

    // The first row matches 92 % of the screen, rounded down: 1280 * 0.92 = 1177.6 gives 1177 and
    // 720 * 0.92 = 662.4 gives 662. The large screen is capped at 1200 x 780, the small one is
    // raised to the window's minimum of 920 x 620 although that exceeds the screen, and an invalid
    // size gives the cap.
    void initialSize_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("1280 x 720") << QSize(1280, 720) << QSize(1177, 662);
        QTest::newRow("large screen") << QSize(2560, 1400) << QSize(1200, 780);
        QTest::newRow("small screen") << QSize(800, 600) << QSize(920, 620);
        QTest::newRow("no screen") << QSize() << QSize(1200, 780);
    }

    void initialSize()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, expected);
        QCOMPARE(MainWindow::initialSize(available), expected);
    }

    // Going to the maximized state removes the margin and the rounding and moves the resize
    // handles to the window's edge; going back must restore them.
    void maximizedLayout()
    {
        TestWindow w;
        QVERIFY(w.show());
        QCOMPARE(w->margin(), 10);
        QCOMPARE(w->layout()->contentsMargins(), QMargins(10, 10, 10, 10));
        QCOMPARE(w->titleBarWidget()->cornerRadius(), 22);
        // In the normal state the handles follow the card, not the window: the top one starts at
        // the 10 px margin and is 5 px thick.
        QCOMPARE(w->handles()[0]->geometry(), QRect(10, 10, w->width() - 20, 5));

        QTest::mouseClick(w->titleBarWidget()->maximizeButton(), Qt::LeftButton);
        QTRY_VERIFY(w->isMaximized());
        QTRY_COMPARE(w->margin(), 0);
        QCOMPARE(w->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(w->titleBarWidget()->cornerRadius(), 0);
        // The window system maximizes asynchronously. Both sides are evaluated again on each try,
        // so this waits until the last handle matches the current size; W and H are read only
        // after that.
        QTRY_COMPARE(w->handles()[7]->geometry(), QRect(w->width() - 10, w->height() - 10, 10, 10));
        const int W = w->width();
        const int H = w->height();
        const QRect expected[] = {{0, 0, W, 5},  {0, H - 5, W, 5},        {0, 0, 5, H},        {W - 5, 0, 5, H},
                                  {0, 0, 10, 10}, {W - 10, 0, 10, 10}, {0, H - 10, 10, 10}, {W - 10, H - 10, 10, 10}};
        // One bit per side: 1 top, 2 bottom, 4 left, 8 right. Corners add two of them, so the top
        // right handle is 1 + 8 = 9. The order differs from Qt::Edge, where 2 is the left and 8
        // the bottom edge, so the values can't be cast to it.
        const int masks[] = {1, 2, 4, 8, 5, 9, 6, 10};
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(w->handles()[i]->geometry(), expected[i]);
            QCOMPARE(w->handles()[i]->edges(), masks[i]);
        }
        // A maximized card has neither margin nor rounded corners.
        const QImage shot = w->grab().toImage();
        QCOMPARE(shot.pixelColor(0, 0).alpha(), 255);

        QTest::mouseClick(w->titleBarWidget()->maximizeButton(), Qt::LeftButton);
        QTRY_VERIFY(!w->isMaximized());
        QTRY_COMPARE(w->margin(), 10);
        QCOMPARE(w->titleBarWidget()->cornerRadius(), 22);
    }

    // The stored value is kept within 0 to 1, and a NaN, which no ordinary range comparison
    // catches, becomes 0.
    void shadowGrowClamps_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("stored");
        QTest::newRow("above 1") << 1.7 << 1.0;
        QTest::newRow("below 0") << -0.2 << 0.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
        QTest::newRow("inside") << 0.5 << 0.5;
    }

    void shadowGrowClamps()
    {
        QFETCH(double, value);
        QFETCH(double, stored);
        TestWindow w;
        QCOMPARE(w->shadowGrowValue(), 1.0);
        // Moves away from the initial 1.0 first. Otherwise the row above 1 would also pass if the
        // setter ignored the value.
        w->setShadowGrow(0.25);
        // Goes through the Qt property by name, the same way the animation of the shadow writes
        // it.
        w->setProperty("shadowGrow", value);
        QCOMPARE(w->shadowGrowValue(), stored);
    }

    void firstShowAnimation()
    {
        config().animations = true;
        TestWindow w;
        const QPoint p(40, 60);
        w->move(p);
        // Counted before the show, so that the entry veil can be recognized as an additional
        // direct child.
        const int childrenBefore = w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size();
        // The plain show without waiting: the start values have to be read before the event loop
        // can advance the animations.
        w->show();
        // The show starts lower, with no shadow, under an entry veil: the
        // window rises 25 px in 220 ms, overshoots by 3 px and settles in
        // 160 ms while the shadow grows in 360 ms.
        QCOMPARE(w->shadowGrowValue(), 0.0);
        QCOMPARE(w->pos(), p + QPoint(0, 22));
        QVERIFY(w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size() > childrenBefore);
        QPropertyAnimation* rise = nullptr;
        QPropertyAnimation* settle = nullptr;
        QPropertyAnimation* grow = nullptr;
        for (QPropertyAnimation* a : w->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly)) {
            // Two animations work on "pos". They are told apart by their state: the rise is
            // already running, while the settling one waits for its turn.
            if (a->propertyName() == "shadowGrow")
                grow = a;
            else if (a->propertyName() == "pos" && a->state() == QAbstractAnimation::Running)
                rise = a;
            else if (a->propertyName() == "pos")
                settle = a;
        }
        QVERIFY(rise && settle && grow);
        QCOMPARE(grow->duration(), 360);
        QCOMPARE(grow->startValue().toDouble(), 0.0);
        QCOMPARE(grow->endValue().toDouble(), 1.0);
        QCOMPARE(grow->easingCurve().type(), QEasingCurve::OutCubic);
        QCOMPARE(rise->duration(), 220);
        // The distance is 22 + 3 = 25 px: from 22 px below the target to 3 px above it, from where
        // the second animation returns to the target.
        QCOMPARE(rise->startValue().toPoint(), p + QPoint(0, 22));
        QCOMPARE(rise->endValue().toPoint(), p + QPoint(0, -3));
        QCOMPARE(rise->easingCurve().type(), QEasingCurve::OutCubic);
        QCOMPARE(settle->duration(), 160);
        QCOMPARE(settle->startValue().toPoint(), p + QPoint(0, -3));
        QCOMPARE(settle->endValue().toPoint(), p);
        QCOMPARE(settle->easingCurve().type(), QEasingCurve::InOutQuad);
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));

        QTRY_COMPARE_WITH_TIMEOUT(w->pos(), p, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(w->shadowGrowValue(), 1.0, 5000);
        // Finished animations must not stay behind as children of the window.
        QTRY_VERIFY(w->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());

        // A second show plays nothing.
        w->hide();
        w->show();
        QCOMPARE(w->shadowGrowValue(), 1.0);
        QCOMPARE(w->pos(), p);
    }

    void noAnimationShowsAtOnce()
    {
        TestWindow w;
        w->move(30, 30);
        QVERIFY(w.show());
        QCOMPARE(w->pos(), QPoint(30, 30));
        QCOMPARE(w->shadowGrowValue(), 1.0);
    }

    // The alpha grows in a line from 40 to 190 as the dim value goes from 0 to 100: 40 + 1.5 *
    // dim. For 55 this is 122.5, stored as 122. Values outside the range count as the nearest
    // limit, so -30 gives 40 and 400 gives 190.
    void veilAlpha_data()
    {
        QTest::addColumn<int>("dim");
        QTest::addColumn<int>("alpha");
        QTest::newRow("0") << 0 << 40;
        QTest::newRow("default 55") << 55 << 122;
        QTest::newRow("100") << 100 << 190;
        QTest::newRow("below range") << -30 << 40;
        QTest::newRow("above range") << 400 << 190;
    }

    void veilAlpha()
    {
        QFETCH(int, dim);
        QFETCH(int, alpha);
        QCOMPARE(MainWindow::veilAlpha(dim), alpha);
    }

    // Checks scaling, centring, the veil and when the finished image is reused. The window isn't
    // shown; rebuildBackground() is called directly.
    void backgroundCoversTheCard()
    {
        const QString wide = writePicture(m_dir.path(), 3000, 1000);
        QVERIFY(!wide.isEmpty());
        config().backgroundImage = wide;
        config().backgroundDim = 0;
        TestWindow w;
        w->rebuildBackground(true);
        const QImage& bg = w->backgroundImage();
        QCOMPARE(bg.size(), QSize(1180, 760));
        // Scaled by 0.76 to 2280 x 760 and drawn at (-550, 0): the stripe
        // (40 px, now 30) sits at the card's centre, the rest is the base.
        const QColor veil(255, 255, 255, 40);
        // The colour expected after painting white with the veil's alpha over c: each channel is c
        // * (1 - a) + 255 * a. For #E02020 and alpha 40 this gives about (228, 66, 66).
        auto veiled = [&](const QColor& c) {
            const double a = veil.alphaF();
            return QColor(int(c.red() * (1 - a) + 255 * a), int(c.green() * (1 - a) + 255 * a),
                          int(c.blue() * (1 - a) + 255 * a));
        };
        // Allows 3 steps per channel, since scaling and blending both round.
        auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
                   && std::abs(a.blue() - b.blue()) <= 3;
        };
        QVERIFY(near(bg.pixelColor(590, 380), veiled(QColor("#E02020"))));
        // The scaled stripe covers about x = 575 to 605, so 570 and 610 lie just beside it. A
        // picture stretched to the card or placed off centre would fail at one of these points.
        QVERIFY(near(bg.pixelColor(590 - 20, 380), veiled(QColor("#2060C0"))));
        QVERIFY(near(bg.pixelColor(590 + 20, 380), veiled(QColor("#2060C0"))));
        QVERIFY(near(bg.pixelColor(0, 0), veiled(QColor("#2060C0"))));

        // The dim value sets the veil's alpha; only the key's values rebuild.
        config().backgroundDim = 100;
        w->rebuildBackground(false);
        QVERIFY(near(w->backgroundImage().pixelColor(0, 0), [&] {
            const double a = 190 / 255.0;
            // With dim 100 the alpha is 190, so the base colour becomes about (198, 214, 238).
            return QColor(int(0x20 * (1 - a) + 255 * a), int(0x60 * (1 - a) + 255 * a), int(0xC0 * (1 - a) + 255 * a));
        }()));
        // A QImage's cache key identifies its contents, so an equal key after the next call means
        // that the image was kept and not painted again.
        const qint64 cached = w->backgroundImage().cacheKey();
        w->move(w->pos() + QPoint(5, 5));
        w->rebuildBackground(false);
        QCOMPARE(w->backgroundImage().cacheKey(), cached);
        // The card's size belongs to the key, the window's position does not: the move above kept
        // the image, this resize gives a new one of 980 x 680.
        w->resize(1000, 700);
        w->rebuildBackground(false);
        QCOMPARE(w->backgroundImage().size(), QSize(980, 680));
    }

    // Each of these must end in the plain background colour instead of an error or an empty image.
    void unusablePictureGivesThePlainBackground_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("not a picture") << "garbage";
        QTest::newRow("over 8192 px") << "huge";
        QTest::newRow("none") << "none";
    }

    void unusablePictureGivesThePlainBackground()
    {
        QFETCH(QString, kind);
        QString path;
        if (kind == QLatin1String("missing")) {
            path = m_dir.path() + QStringLiteral("/nothing.png");
        } else if (kind == QLatin1String("garbage")) {
            path = m_dir.path() + QStringLiteral("/garbage.png");
            // The file is closed at the end of this branch, so its contents are on disk before the
            // window tries to read them.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not an image at all");
        } else if (kind == QLatin1String("huge")) {
            // A valid PNG that is rejected for its width alone: 9000 px exceeds the limit although
            // the picture is only 20 px high.
            path = writePicture(m_dir.path(), 9000, 20);
        }
        config().backgroundImage = path;
        TestWindow w;
        w->rebuildBackground(true);
        const QImage& bg = w->backgroundImage();
        QCOMPARE(bg.size(), QSize(1180, 760));
        // The two opposite corner pixels and the centre; (1179, 759) is the last pixel of the
        // card. The comparison is exact, without the tolerance used for pictures.
        for (const QPoint& at : {QPoint(0, 0), QPoint(590, 380), QPoint(1179, 759)})
            QCOMPARE(bg.pixelColor(at), windowBackgroundColor());
    }

    // Reads single pixels from a grab of the whole window, so the coordinates include the 10 px
    // margin around the card.
    void paintedCornersShadowAndVeil()
    {
        const QString picture = writePicture(m_dir.path(), 1600, 1200);
        config().backgroundImage = picture;
        config().backgroundDim = 55;
        TestWindow w;
        QVERIFY(w.show());
        const QImage shot = w->grab().toImage();
        const int W = shot.width();
        const int H = shot.height();
        QVERIFY(shot.hasAlphaChannel());
        // Outside the card the window is see-through but for the shadow,
        // which is darker towards the card and larger below it.
        QCOMPARE(shot.pixelColor(0, 0).alpha(), 0);
        // Both points lie about 3 px outside the card, one below its lower edge and one above its
        // upper edge. The same distance makes the two alphas comparable.
        const int below = shot.pixelColor(W / 2, H - 10 + 3).alpha();
        const int above = shot.pixelColor(W / 2, 10 - 3).alpha();
        QVERIFY2(below > 0, "a shadow below the card");
        QVERIFY2(below > above, "the shadow reaches further down");
        QVERIFY(below < 60);
        // The rounded corner leaves the card's corner pixel uncovered.
        QVERIFY(shot.pixelColor(10, 10).alpha() < 200);
        // (32, 32) is the centre of the corner's arc with radius 22, so it lies inside the card
        // and must be opaque.
        QCOMPARE(shot.pixelColor(10 + 22, 10 + 22).alpha(), 255);
        // Inside the card the picture lies under the white veil of alpha 122.
        const QColor inside = shot.pixelColor(10 + 3, H / 2);
        const double a = 122 / 255.0;
        // The picture is scaled by 1180 / 1600 = 0.7375 and its stripe stays in the middle, so the
        // left edge shows the base colour. Its blue of 192 becomes about 222 under the veil.
        QVERIFY(std::abs(inside.blue() - int(0xC0 * (1 - a) + 255 * a)) <= 4);

        // Without shadow growth no shadow is painted.
        w->setShadowGrow(0);
        const QImage flat = w->grab().toImage();
        QCOMPARE(flat.pixelColor(W / 2, H - 10 + 3).alpha(), 0);
    }

    // Maps one changed setting to the steps it may trigger. Several settings share a step: both
    // backgroundDim and accentColor count as "theme", both homeType and showNews reload the
    // versions.
    void applyDoesOnlyTheChangedSteps_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("nothing") << "" << QStringList();
        QTest::newRow("backgroundDim") << "backgroundDim" << QStringList{"theme"};
        QTest::newRow("accentColor") << "accentColor" << QStringList{"theme"};
        QTest::newRow("homeType") << "homeType" << QStringList{"reloadVersions"};
        QTest::newRow("showNews") << "showNews" << QStringList{"reloadVersions"};
        QTest::newRow("titleText") << "titleText" << QStringList{"title"};
        QTest::newRow("tabPosition") << "tabPosition" << QStringList{"navigation"};
        QTest::newRow("navBlur") << "navBlur" << QStringList{"navBlur"};
    }

    void applyDoesOnlyTheChangedSteps()
    {
        QFETCH(QString, field);
        QFETCH(QStringList, steps);
        TestWindow w;
        QVERIFY(w.show());
        RiviviziConfig& c = config();
        // The field's name selects the member to change. Each new value has to differ from the
        // default that init() restored, or there would be nothing to apply.
        if (field == QLatin1String("backgroundDim"))
            c.backgroundDim = 20;
        else if (field == QLatin1String("accentColor"))
            c.accentColor = QStringLiteral("#8A4FD8");
        else if (field == QLatin1String("homeType"))
            c.homeType = 2;
        else if (field == QLatin1String("showNews"))
            c.showNews = !c.showNews;
        else if (field == QLatin1String("titleText"))
            c.titleText = QStringLiteral("我的启动器");
        else if (field == QLatin1String("tabPosition"))
            c.tabPosition = QStringLiteral("top");
        else if (field == QLatin1String("navBlur"))
            c.navBlur = false;
        // Stands in for the settings page, which sends this signal after a change; the window then
        // compares the configuration with the values it applied last.
        emit w->settings()->settingsChanged();
        QCOMPARE(w->lastApplySteps(), steps);
        // Applied values are remembered: a second notice does nothing.
        emit w->settings()->settingsChanged();
        QCOMPARE(w->lastApplySteps(), QStringList());
        if (field == QLatin1String("tabPosition"))
            QVERIFY(!w->navRailWidget()->isVisible());
        if (field == QLatin1String("navBlur"))
            QVERIFY(!themeNavBlur);
    }

    // An elevated card keeps its "elevated" property while shadows are off. That mark is what lets
    // the effect come back on the right cards, and the flat card shows that others do not gain
    // one.
    void shadowsOffAndOnAgain()
    {
        TestWindow w;
        QVERIFY(w.show());
        // The cards belong to the home page as its children and are deleted with the window.
        auto* elevated = new Card(w->home());
        setElevated(elevated, true);
        auto* flat = new Card(w->home());
        QVERIFY(qobject_cast<QGraphicsDropShadowEffect*>(elevated->graphicsEffect()));
        QTRY_VERIFY(w->topShadowWidget()->isVisible());
        QTRY_VERIFY(w->railShadowWidget()->isVisible());

        config().shadows = false;
        emit w->settings()->settingsChanged();
        QCOMPARE(w->lastApplySteps(), QStringList{QStringLiteral("shadows")});
        QVERIFY(!themeShadows);
        QVERIFY(!elevated->graphicsEffect());
        QVERIFY(elevated->property("elevated").toBool());
        QVERIFY(!w->topShadowWidget()->isVisible());
        QVERIFY(!w->railShadowWidget()->isVisible());

        config().shadows = true;
        emit w->settings()->settingsChanged();
        QVERIFY(themeShadows);
        QVERIFY(qobject_cast<QGraphicsDropShadowEffect*>(elevated->graphicsEffect()));
        QVERIFY(!flat->graphicsEffect());
        QVERIFY(!flat->property("elevated").toBool());
        QVERIFY(w->topShadowWidget()->isVisible());
        QVERIFY(w->railShadowWidget()->isVisible());
    }

    // refreshedPages() is a log that grows over the whole test, so each comparison names the
    // complete history up to that point.
    void refreshTiming()
    {
        TestWindow w;
        QVERIFY(w.show());
        // Immediate switches refresh at the next turn of the event loop.
        w->switchPage(1);
        QCOMPARE(w->refreshTimer()->interval(), 0);
        QTRY_COMPARE(w->refreshedPages(), QList<int>{1});
        // The page already shown: no animation, refreshed again.
        config().animations = true;
        QTest::mouseClick(w->navigation()[1], Qt::LeftButton);
        QVERIFY(!w->swap()->isRunning());
        QCOMPARE(w->refreshTimer()->interval(), 0);
        QTRY_COMPARE(w->refreshedPages(), (QList<int>{1, 1}));

        // Animated: 340 ms later. Two quick switches refresh the last only.
        w->switchPage(5);
        QVERIFY(w->swap()->isRunning());
        QCOMPARE(w->refreshTimer()->interval(), 340);
        // This second switch comes before the 340 ms are over and replaces the pending refresh.
        // Page 5 therefore never enters the log, which goes straight from 1 to 6.
        w->switchPage(6);
        QCOMPARE(w->refreshTimer()->interval(), 340);
        QVERIFY(w->swap()->isRunning());
        // The switch that interrupts a running one still animates, but without separate slices.
        QVERIFY(w->swap()->slices.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(w->refreshedPages(), (QList<int>{1, 1, 6}), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!w->swap()->isRunning(), 3000);
        // Updates of the stack must be enabled again once the swap is over, or the pages would
        // stay frozen.
        QTRY_VERIFY(w->stack()->updatesEnabled());
        QCOMPARE(w->stack()->currentIndex(), 6);

        // The mods page refreshes only after the versions changed.
        config().animations = false;
        w->switchPage(2);
        // With animations off a refresh would come at the next turn of the event loop, so 50 ms
        // are enough to show that none does.
        QTest::qWait(50);
        QCOMPARE(w->refreshedPages(), (QList<int>{1, 1, 6}));
        emit w->versions()->versionChanged();
        // Both switches happen within one turn of the event loop, so the refresh of page 0 is
        // replaced before it runs and only the 2 is added.
        w->switchPage(0);
        w->switchPage(2);
        QTRY_COMPARE(w->refreshedPages(), (QList<int>{1, 1, 6, 2}));
        // The change was used up by the refresh before, so entering the page again adds nothing
        // until the versions change once more.
        w->switchPage(0);
        w->switchPage(2);
        QTest::qWait(50);
        QCOMPARE(w->refreshedPages(), (QList<int>{1, 1, 6, 2}));
    }

    // Slices are rectangles in page coordinates, ordered by top and then by left. In "nested" the
    // child covers 180 * 80 of 200 * 100 px, which is 72 %, and replaces its container. In
    // "container" it covers 120 * 40 of 380 * 200 px, about 6 %, and both stay.
    void slices_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QVector<QRect>>("expected");
        QTest::newRow("full-page scroll area") << "scroll" << QVector<QRect>();
        QTest::newRow("two labels, top then left")
            << "labels" << QVector<QRect>{QRect(220, 10, 150, 40), QRect(10, 60, 150, 40), QRect(220, 60, 150, 40)};
        QTest::newRow("small elements win") << "nested" << QVector<QRect>{QRect(20, 20, 180, 80)};
        QTest::newRow("mostly uncovered container survives")
            << "container" << QVector<QRect>{QRect(10, 10, 380, 200), QRect(20, 20, 120, 40)};
        QTest::newRow("too small or hidden") << "small" << QVector<QRect>();
    }

    void slices()
    {
        QFETCH(QString, layout);
        QFETCH(QVector<QRect>, expected);
        QWidget page;
        page.resize(400, 300);
        // The rectangle is relative to the parent, or to the page when the parent is null. A child
        // at (10, 10) in a box at (10, 10) is therefore expected at (20, 20). The parent owns the
        // label.
        auto place = [&page](QWidget* parent, QRect r) {
            auto* w = new QLabel(parent ? parent : &page);
            w->setGeometry(r);
            return w;
        };
        if (layout == QLatin1String("scroll")) {
            auto* area = new QScrollArea(&page);
            area->setGeometry(0, 0, 400, 300);
        } else if (layout == QLatin1String("labels")) {
            // Created in the reverse of the expected order, so the result can't be right without
            // sorting.
            place(nullptr, QRect(220, 60, 150, 40));
            place(nullptr, QRect(10, 60, 150, 40));
            place(nullptr, QRect(220, 10, 150, 40));
        } else if (layout == QLatin1String("nested")) {
            QWidget* box = place(nullptr, QRect(10, 10, 200, 100));
            place(box, QRect(10, 10, 180, 80));
        } else if (layout == QLatin1String("container")) {
            QWidget* box = place(nullptr, QRect(10, 10, 380, 200));
            place(box, QRect(10, 10, 120, 40));
        } else if (layout == QLatin1String("small")) {
            // One pixel short of 100 in width, then one short of 30 in height. The third is large
            // enough and is left out only because it is hidden.
            place(nullptr, QRect(0, 0, 99, 200));
            place(nullptr, QRect(0, 0, 200, 29));
            place(nullptr, QRect(100, 100, 200, 100))->hide();
        }
        page.show();
        // Hidden widgets are skipped, and children count as visible only once the page itself is
        // shown.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(MainWindow::pageSlices(&page), expected);
    }

    // No page and a page only 15 px wide both give a null pixmap, which callers have to expect. A
    // page of usable size is rendered without being shown, and where it paints nothing itself the
    // window's background colour appears.
    void pageSnapshotSizes()
    {
        QVERIFY(pageSnapshot(nullptr).isNull());
        QWidget tiny;
        tiny.resize(15, 300);
        QVERIFY(pageSnapshot(&tiny).isNull());
        QWidget page;
        page.resize(200, 100);
        const QPixmap shot = pageSnapshot(&page);
        QCOMPARE(shot.size(), QSize(200, 100));
        QCOMPARE(shot.toImage().pixelColor(5, 5), windowBackgroundColor());
    }

    // The first close() is refused so that a closing veil can play. The window stays visible
    // meanwhile, with its card hidden and its own painting suppressed, and quitApplication is
    // called when the veil has ended.
    void animatedCloseIgnoresTheFirstRequest()
    {
        config().animations = true;
        TestWindow w;
        QVERIFY(w.show());
        // The longest chain of the first show takes 220 + 160 = 380 ms, so 500 ms leave some room.
        QTest::qWait(500); // past the first-show animation
        // close() returns false because the close event was ignored, not because the request was
        // lost.
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());
        QVERIFY(w->isClosing());
        QVERIFY(w->isPaintSuppressed());
        QCOMPARE(w.quits, 0);
        QVERIFY(!w->cardWidget()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(w.quits, 1, 3000);
        QCOMPARE(w.watchdogs, 1);
        // A second request during or after the veil is accepted at once.
        QVERIFY(w->close());
        // The watchdog is started for each request, the refused one included.
        QCOMPARE(w.watchdogs, 2);
    }

    // Without animation the first request is accepted and starts the watchdog, but quitApplication
    // stays unused: that call belongs to the animated path.
    void closeWithoutAnimationIsAccepted()
    {
        TestWindow w;
        QVERIFY(w.show());
        QVERIFY(w->close());
        QVERIFY(!w->isVisible());
        QCOMPARE(w.watchdogs, 1);
        QCOMPARE(w.quits, 0);
    }

    // Closing the window must stop downloads that are still running, leave no files at their
    // destinations and let the shared download centre become idle.
    void closeCancelsRunningDownloads()
    {
        FixtureServer server;
        // The throttle keeps the three transfers going until the window is closed; at full speed
        // they could finish first and there would be nothing to stop.
        server.routePrefix(QStringLiteral("/slow/"), FixtureRoute::bytes(QByteArray(400000, 'x')).throttle(20000));
        auto* queue = new DownloadQueue;
        queue->title = QStringLiteral("游戏资源");
        for (int i = 0; i < 3; ++i) {
            DownloadJob job;
            job.url = QUrl(server.url(QStringLiteral("/slow/%1").arg(i)));
            job.dest = m_dir.path() + QStringLiteral("/dl/%1.bin").arg(i);
            job.size = 400000;
            queue->addJob(job);
        }
        // Connected before the start, so that no finished signal can be missed.
        QSignalSpy finished(queue, &DownloadQueue::finished);
        queue->start(3);
        // Waits until the server has seen the three requests, so the close meets transfers in
        // progress and not jobs still waiting in the queue.
        QVERIFY(server.waitForRequests(3));
        QTRY_VERIFY(DownloadCenter::instance()->isBusy());

        TestWindow w;
        QVERIFY(w.show());
        QVERIFY(w->close());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 8000);
        QCOMPARE(finished.at(0).at(1).toBool(), true);
        QTRY_VERIFY_WITH_TIMEOUT(!DownloadCenter::instance()->isBusy(), 8000);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!QFileInfo::exists(m_dir.path() + QStringLiteral("/dl/%1.bin").arg(i)));
        // Deleted only after finished arrived and the centre is idle. The centre is shared by the
        // whole run, so its list is cleared for the tests that follow.
        delete queue;
        DownloadCenter::instance()->clear();
    }

    void gameDirChangeRefreshesAndToasts()
    {
        TestWindow w;
        QVERIFY(w.show());
        emit w->files()->gameDirChanged();
        // The lambda runs again on each try, because the toast may appear only after some turns of
        // the event loop. It reads the property "toastPlain" and not the label's displayed text.
        QTRY_VERIFY([&] {
            for (QLabel* l : w->findChildren<QLabel*>(QStringLiteral("toastText")))
                if (l->property("toastPlain").toString() == QStringLiteral("游戏目录已切换"))
                    return true;
            return false;
        }());
    }
};

// The class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// below, after the full declaration.
VR_UI_TEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
