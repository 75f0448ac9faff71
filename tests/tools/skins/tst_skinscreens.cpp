// Pictures of the skin library and the skin lookup page for review, one run
// per theme; the dark run also checks that its pictures differ from the
// light ones.
#include "foundation/RiviviziConfig.h"
#include "tests/support/ProfileStandIn.h"
#include "tests/support/TestCa.h"
#include "tests/tools/skins/SkinTesting.h"
#include "tests/ui/UiTestMain.h"
#include "tools/skins/SkinCanvas.h"
#include "tools/skins/SkinLookupPage.h"
#include "tools/skins/SkinPage.h"
#include "ui/Motion.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QThreadPool>

#ifndef VR_BUILD_DIR
// Has to be a string literal, because it is joined to "/screenshots" at compile time.
#define VR_BUILD_DIR "."
#endif

class SkinScreensTest : public QObject {
    Q_OBJECT

    // Made before the stand-ins, so the library and the services live in it.
    TestEnv m_env;
    // Answers the player lookups and serves the textures locally. It is destroyed before the
    // environment declared above it.
    ProfileStandIn m_mojang;

    // Registers the profile and then the pictures its texture addresses point to. The paths are
    // built from the name, so two players with one name would share their pictures. A null cape
    // leaves the address empty and gets no route.
    void addPlayer(const QString& name, const QString& uuid, const QImage& skin, const QString& model,
                   const QImage& cape)
    {
        const QString skinPath = QStringLiteral("/texture/skin-") + name;
        const QString capePath = QStringLiteral("/texture/cape-") + name;
        m_mojang.addPlayer(name, uuid,
                           {ProfileStandIn::texturesValue(m_mojang.textureAddress(skinPath),
                                                          cape.isNull() ? QString() : m_mojang.textureAddress(capePath),
                                                          model)});
        m_mojang.textures.route(skinPath, FixtureRoute::bytes(skintest::png(skin), "image/png"));
        if (!cape.isNull())
            m_mojang.textures.route(capePath, FixtureRoute::bytes(skintest::png(cape), "image/png"));
    }

    static void save(QWidget* w, const QString& name)
    {
        QTest::qWait(450);   // fades and pop-ins end
        const QImage image = w->grab().toImage();
        // Samples every third pixel in both directions and counts the different colours. A page
        // that failed to draw has only a few, so 12 or fewer counts as blank.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() > 12, qPrintable(name + QStringLiteral(" looks blank")));
        const QString dir = QStringLiteral(VR_BUILD_DIR "/screenshots");
        QVERIFY(QDir().mkpath(dir));
        const QString theme = themeDark ? QStringLiteral("dark") : QStringLiteral("light");
        QVERIFY(image.save(QStringLiteral("%1/%2-%3.png").arg(dir, name, theme)));
        if (themeDark) {
            const QImage light(QStringLiteral("%1/%2-light.png").arg(dir, name));
            if (!light.isNull())
                QVERIFY2(light.convertToFormat(image.format()) != image,
                         qPrintable(name + QStringLiteral(" same in both themes")));
        }
    }

    // The window deletes itself and the page inside it on close(), so callers neither delete it
    // nor use the page afterwards.
    static QWidget* host(QSize size)
    {
        auto* window = new QWidget;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setStyleSheet(QStringLiteral("background:%1;").arg(windowBackgroundColor().name()));
        window->resize(size);
        return window;
    }

    // What the window shows on the screen: grab() would paint it anew and
    // hide what a repaint of only a part left behind.
    static QImage onScreen(QWidget* window, const QString& name)
    {
        QTest::qWait(450);   // fades and pop-ins end
        // Reads from the screen, so the window has to be shown and exposed before this is called.
        const QImage image = window->screen()->grabWindow(window->winId()).toImage();
        const QString dir = QStringLiteral(VR_BUILD_DIR "/screenshots");
        if (QDir().mkpath(dir))
            image.save(QStringLiteral("%1/%2-%3.png").arg(dir, name, themeDark ? QStringLiteral("dark") : QStringLiteral("light")));
        return image;
    }

    // The darkest a pixel of the strip under the search card (above the
    // status line) is below the page background, summed over the channels.
    static int stripDepth(const QImage& image, const QRect& strip)
    {
        const QColor page = windowBackgroundColor();
        int depth = 0;
        for (int y = strip.top(); y <= strip.bottom(); ++y)
            for (int x = strip.left(); x <= strip.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Against a page of (240, 240, 240) a pixel of (230, 232, 235) counts 10 + 8 + 5 =
                // 23. Lighter pixels give negative sums and are ignored, as the depth starts at 0.
                depth = std::max(depth, page.red() - c.red() + page.green() - c.green() + page.blue() - c.blue());
            }
        return depth;
    }

    // Return starts the lookup and the wait ends when the page is no longer busy. The cape may
    // still be on its way then, which is why lookups waits for it separately.
    void query(SkinLookupPage* page, const QString& text)
    {
        page->input()->setText(text);
        QTest::keyClick(page->input(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), 30000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(TestCa::isValid(), qPrintable(TestCa::errorString()));
        Motion::installStateFades();
        RiviviziConfig::instance().gameDir = QDir::homePath() + QStringLiteral("/.minecraft");
        QVERIFY(skintest::writePack(true));
        // The tests find this entry by its name, so their pictures do not depend on which preset
        // is newest.
        QVERIFY(skintest::writeBytes(skintest::skinsDir() + QStringLiteral("/我的皮肤.png"),
                                     skintest::png(skintest::sampleSkin())));
        m_env.pointServices(m_mojang.serviceEntries(), TestCa::caFile());
        QImage cape(64, 32, QImage::Format_ARGB32);
        cape.fill(QColor("#2E2E6E"));
        // Fills the 10×16 panel at (1, 1): rows 1 to 3 yellow, rows 4 to 16 red.
        for (int y = 1; y < 17; ++y)
            for (int x = 1; x < 11; ++x)
                cape.setPixelColor(x, y, y < 4 ? QColor("#FED83D") : QColor("#B02E26"));
        // The three players cover the cases the page draws differently: a classic skin without a
        // cape, a slim one with a cape, and a skin in the old 64×32 layout.
        addPlayer(QStringLiteral("Steve"), QStringLiteral("8667ba71b85a4004af54457a9734eed7"),
                  skintest::sampleSkin(), QString(), QImage());
        addPlayer(QStringLiteral("Alex_Builder"), QStringLiteral("ec561538f3fd461daff5086b22154bce"),
                  skintest::sampleSkin(true), QStringLiteral("slim"), cape);
        addPlayer(QStringLiteral("OldTimer"), QStringLiteral("0f3e5d8a21b04c6f9e7d6a5b4c3d2e1f"),
                  skintest::sampleSkin(false, QSize(64, 32)), QString(), QImage());
    }

    void cleanupTestCase()
    {
        QThreadPool::globalInstance()->waitForDone();
    }

    void library()
    {
        QWidget* window = host(QSize(1120, 700));
        auto* page = new SkinPage(window);
        page->setGeometry(0, 0, 1120, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const auto found = page->list()->findItems(QStringLiteral("我的皮肤"), Qt::MatchExactly);
        QVERIFY(!found.isEmpty());
        page->list()->setCurrentItem(found.first());
        save(window, QStringLiteral("skins-library"));
        window->close();
    }

    void painting()
    {
        QWidget* window = host(QSize(1120, 700));
        auto* page = new SkinPage(window);
        page->setGeometry(0, 0, 1120, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        page->list()->setCurrentItem(page->list()->findItems(QStringLiteral("我的皮肤"), Qt::MatchExactly).first());
        // Swatches carry no caption, so they are found by the colour code in their tooltip.
        for (QPushButton* b : page->findChildren<QPushButton*>())
            if (b->toolTip() == QLatin1String("#F9801D"))
                QTest::mouseClick(b, Qt::LeftButton);
        SkinCanvas* c = page->canvas();
        const QRect grid = c->gridRect();
        const int cell = c->cellSize();
        auto cellPos = [&](int x, int y) { return QPoint(grid.left() + x * cell + cell / 2, grid.top() + y * cell + cell / 2); };
        QTest::mousePress(c, Qt::LeftButton, Qt::NoModifier, cellPos(20, 22));
        // Draws a zigzag: x 21, 22 and 23 land on rows 22, 23 and 24, then the pattern repeats up
        // to x 27.
        for (int x = 21; x < 28; ++x) {
            // A move has no button of its own but lists the left one as held, which is what makes
            // it part of the drag.
            QMouseEvent move(QEvent::MouseMove, QPointF(cellPos(x, 22 + (x % 3))), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(c, &move);
        }
        QTest::mouseRelease(c, Qt::LeftButton, Qt::NoModifier, cellPos(27, 23));
        // An Alt-pick of the face: the chip shows the picked colour.
        QTest::mousePress(c, Qt::LeftButton, Qt::AltModifier, cellPos(12, 13));
        QTest::mouseRelease(c, Qt::LeftButton, Qt::AltModifier, cellPos(12, 13));
        for (QPushButton* b : page->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("橡皮"))
                QTest::mouseClick(b, Qt::LeftButton);
        // Choosing the eraser afterwards must not wipe the message about the picked colour.
        QCOMPARE(page->colorLabel()->text(), QStringLiteral("#C08A5F 已取色"));
        save(window, QStringLiteral("skins-painting"));
        window->close();
    }

    // A failed lookup repaints the status line under the search card while
    // the query button comes back: the card's shadow between them stays as
    // light as before instead of darkening into a band.
    void failedLookupLeavesTheShadowAlone()
    {
        QWidget* window = host(QSize(1000, 720));
        auto* page = new SkinLookupPage(window);
        page->setGeometry(0, 0, 1000, 720);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QWidget* card = page->input()->parentWidget();
        const QRect cardRect(card->mapTo(window, QPoint(0, 0)), card->size());
        const int statusTop = page->statusLabel()->mapTo(window, QPoint(0, 0)).y();
        // Guarantees a strip at least two rows high; an empty one would have depth 0 and pass
        // every check.
        QVERIFY(statusTop > cardRect.bottom() + 2);
        // Clear of the rounded corners; only the gap between card and status.
        const QRect strip(cardRect.left() + 16, cardRect.bottom() + 1, cardRect.width() - 32,
                          statusTop - cardRect.bottom() - 1);
        const QImage before = onScreen(window, QStringLiteral("skins-lookup-before-failure"));
        const int shadow = stripDepth(before, strip);
        // Two failures in a row, because a shadow painted over itself gets darker with each
        // repaint and so shows more clearly.
        for (const QString& name : {QStringLiteral("NoSuchPlayer"), QStringLiteral("NobodyElse")}) {
            query(page, name);
            QCOMPARE(page->statusLabel()->text(), QStringLiteral("找不到名为「%1」的正版玩家").arg(name));
        }
        const QImage after = onScreen(window, QStringLiteral("skins-lookup-after-failure"));
        const int depth = stripDepth(after, strip);
        // The card's own soft shadow, never more (a band was several times deeper).
        QVERIFY2(depth <= shadow + 6, qPrintable(QStringLiteral("strip %1 deep, %2 before").arg(depth).arg(shadow)));
        // The comparison alone would miss a strip that was too dark from the start, so the light
        // theme also has a fixed limit.
        if (!themeDark)
            QVERIFY2(shadow <= 96, qPrintable(QStringLiteral("shadow %1 deep").arg(shadow)));
        window->close();
    }

    void lookups()
    {
        QWidget* window = host(QSize(1000, 720));
        auto* page = new SkinLookupPage(window);
        page->setGeometry(0, 0, 1000, 720);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        save(window, QStringLiteral("skins-lookup-empty"));
        // Looked up first, so that the next picture also shows whether Steve's result fully
        // replaces an earlier one.
        query(page, QStringLiteral("OldTimer"));
        query(page, QStringLiteral("Steve"));
        QCOMPARE(page->resultName(), QStringLiteral("Steve"));
        save(window, QStringLiteral("skins-lookup-classic"));

        // A pasted profile address has to lead to the same player as the bare name at its end.
        query(page, QStringLiteral("https://namemc.com/profile/Alex_Builder"));
        QCOMPARE(page->resultName(), QStringLiteral("Alex_Builder"));
        // The cape is a picture of its own and may arrive after the page has stopped being busy.
        QTRY_VERIFY_WITH_TIMEOUT(page->capeLabel()->isVisible(), 20000);
        save(window, QStringLiteral("skins-lookup-slim-with-cape"));

        query(page, QStringLiteral("NoSuchPlayer"));
        QCOMPARE(page->statusLabel()->text(), QStringLiteral("找不到名为「NoSuchPlayer」的正版玩家"));
        save(window, QStringLiteral("skins-lookup-error"));

        // Follows a failed lookup, so the picture also shows a result coming back after an error.
        query(page, QStringLiteral("OldTimer"));
        save(window, QStringLiteral("skins-lookup-legacy"));
        window->close();
    }
};

VR_UI_TEST_MAIN(SkinScreensTest)
#include "tst_skinscreens.moc"
