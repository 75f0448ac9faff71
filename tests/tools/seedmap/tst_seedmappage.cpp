// The seed map page over the real world-generation layer: seed texts,
// dimensions, the coordinate query, the readouts, the render pipeline with
// its tile cache, tokens and jump serials, and the structure list.
#include "tests/tools/seedmap/SeedPageTesting.h"
#include "tests/ui/UiTestMain.h"
#include "tools/seedmap/SeedMapNames.h"
#include "tools/seedmap/SeedMapQueries.h"
#include "tools/seedmap/SeedMapSeed.h"
#include "tools/worldgen/Structures.h"
#include "ui/BusyRow.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <memory>

using seedpage::settle;

namespace {

// A shown page whose map is small, so renders stay quick.
std::unique_ptr<ToolsPage> makePage(QSize canvas = QSize(300, 240))
{
    auto page = std::make_unique<ToolsPage>();
    // The size is fixed before show(), so that the first render already uses the small canvas.
    page->canvas->setFixedSize(canvas);
    page->resize(1100, 760);
    page->show();
    // A null page tells the caller that the window never appeared. That is why each test checks
    // the pointer before it uses the page.
    if (!QTest::qWaitForWindowExposed(page.get()))
        return nullptr;
    return page;
}

// Replaces the seed as a user would and commits it with Return, so the page does not wait for its
// typing pause. An empty text counts as ASCII: no key is sent, and Return commits an empty field.
void typeSeed(ToolsPage* page, const QString& text)
{
    page->seedEdit->selectAll();
    page->seedEdit->del();
    bool ascii = true;
    for (QChar ch : text)
        ascii = ascii && ch.unicode() < 0x80;
    if (ascii) {
        QTest::keyClicks(page->seedEdit, text);
    } else { // what an input method hands over
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(page->seedEdit, &commit);
    }
    QTest::keyClick(page->seedEdit, Qt::Key_Return);
}

// setText puts the texts in without asking a validator, so this can also hand the page coordinates
// that could not be typed.
void query(ToolsPage* page, const QString& x, const QString& z)
{
    page->xEdit->setText(x);
    page->zEdit->setText(z);
    QTest::mouseClick(page->locateButton, Qt::LeftButton);
}

// Reads the layout and not the widget's children, so the entries come in the order shown. A layout
// item without a widget gives null, which qobject_cast passes on and the if skips.
QList<QPushButton*> listEntries(ToolsPage* page)
{
    QList<QPushButton*> out;
    for (int i = 0; i < page->structureList->count(); ++i)
        if (auto* b = qobject_cast<QPushButton*>(page->structureList->itemAt(i)->widget()))
            out.append(b);
    return out;
}

// The counterpart of listEntries: the hint lines that stand in the same layout as the buttons.
QStringList listLabels(ToolsPage* page)
{
    QStringList out;
    for (int i = 0; i < page->structureList->count(); ++i)
        if (auto* l = qobject_cast<QLabel*>(page->structureList->itemAt(i)->widget()))
            out.append(l->text());
    return out;
}

// Calls the page's method by name, so it must stay a slot or otherwise invokable; if the name is
// not found the result is false. The direct connection runs it before returning, so callers can
// check its effects on the next line.
bool invoke(ToolsPage* page, const char* slot)
{
    return QMetaObject::invokeMethod(page, slot, Qt::DirectConnection);
}

} // namespace

// Many tests write the page's fields, such as centerX or scale, directly. That alone starts
// nothing: the change takes effect when launchRender is invoked or renderTimer fires.
class SeedMapPageTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test and data row, so that render work left in the pool does not reach into
    // the next one.
    void cleanup() { seedpage::drainPool(); }

    void firstMap()
    {
        auto page = makePage();
        QVERIFY(page);
        QVERIFY(settle(*page));
        QCOMPARE(page->seed, quint64(114514));
        // The key joins seed, rule set, dimension, scale and relief with bars. The centre is not
        // in it, which is why panning can keep the tile cache.
        QCOMPARE(page->renderKey, QStringLiteral("114514|28|0|4|0"));
        // The image is three times the canvas in each direction: 300 x 240 becomes 900 x 720.
        QCOMPARE(page->canvas->view.size(), QSize(900, 720));
        QVERIFY(page->statusLabel->text().startsWith(QStringLiteral("种子 114514（主世界），每像素 4 格，视野内 ")));
        QVERIFY(!page->renderCache.isEmpty());
        // cacheOrder lists the keys of renderCache by age for trimming, so the two must stay the
        // same size.
        QCOMPARE(page->renderCache.size(), page->cacheOrder.size());
        QCOMPARE(page->canvas->tilesDone, page->canvas->tilesTotal);
        QVERIFY2(page->noteLabel->text().startsWith(SeedMap::approximationNotice()), qPrintable(page->noteLabel->text()));
        QVERIFY(!page->noteLabel->text().contains(QStringLiteral("生成规则")));
        QVERIFY(page->dimButtons.at(0)->isChecked());
        QCOMPARE(page->dimButtons.at(0)->kind(), int(TesselButton::SegOn));
    }

    // A negative number wraps to unsigned 64 bits: -5 is 2^64 - 5. A word is hashed with factor 31
    // per character: "abc" is 97 * 961 + 98 * 31 + 99 = 96354. An empty text means seed 0.
    void seedTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("number") << QStringLiteral("114514") << QStringLiteral("114514");
        QTest::newRow("spaces") << QStringLiteral(" 42 ") << QStringLiteral("42");
        QTest::newRow("empty") << QString() << QStringLiteral("0");
        QTest::newRow("negative") << QStringLiteral("-5") << QStringLiteral("18446744073709551611");
        QTest::newRow("word") << QStringLiteral("abc") << QStringLiteral("96354");
        QTest::newRow("full-width digits") << QStringLiteral("１２３") << QStringLiteral("123");
    }

    void seedTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        auto page = makePage();
        QVERIFY(page);
        QVERIFY(settle(*page));
        typeSeed(page.get(), text);
        QCOMPARE(QString::number(page->seed), shown);
        // The tooltip keeps the text as entered, spaces included, while the key and the status
        // line use the parsed number. An empty field gets a general hint.
        QCOMPARE(page->seedEdit->toolTip(), text.isEmpty() ? QStringLiteral("数字或文字种子") : text);
        QVERIFY(settle(*page));
        QVERIFY(page->renderKey.startsWith(shown + QLatin1Char('|')));
        QVERIFY(page->statusLabel->text().startsWith(QStringLiteral("种子 %1（").arg(shown)));
    }

    // Each key restarts the wait, so the three keys together raise jumpSerial by one, and the seed
    // ends as 777 and not as 7 or 77.
    void typingWaitsForQuiet()
    {
        auto page = makePage();
        QVERIFY(page);
        QVERIFY(settle(*page));
        const quint64 before = page->jumpSerial;
        page->seedEdit->clear();
        QTest::keyClicks(page->seedEdit, QStringLiteral("777"));
        QCOMPARE(page->jumpSerial, before); // nothing yet while typing
        QTRY_VERIFY_WITH_TIMEOUT(page->jumpSerial == before + 1, 10000);
        QCOMPARE(page->seed, quint64(777));
    }

    void dimensionButtons()
    {
        auto page = makePage();
        QVERIFY(page);
        QVERIFY(settle(*page));
        const struct {
            int button;
            int dim;
        } steps[] = {{1, -1}, {1, -1}, {2, 1}, {0, 0}};
        // Button 0 is dimension 0, button 1 is -1 and button 2 is 1. The second step presses the
        // button that is already on: it must stay checked and still count as a jump.
        for (const auto& step : steps) {
            const quint64 serial = page->jumpSerial;
            QTest::mouseClick(page->dimButtons.at(step.button), Qt::LeftButton);
            QCOMPARE(page->dim, step.dim);
            QCOMPARE(page->jumpSerial, serial + 1); // also when pressed again
            for (int j = 0; j < 3; ++j) {
                QCOMPARE(page->dimButtons.at(j)->isChecked(), j == step.button);
                QCOMPARE(page->dimButtons.at(j)->kind(), j == step.button ? int(TesselButton::SegOn) : int(TesselButton::Seg));
            }
            QVERIFY(settle(*page));
            QCOMPARE(page->renderKey, QStringLiteral("114514|28|%1|4|0").arg(step.dim));
            QVERIFY(page->statusLabel->text().contains(SeedMap::dimensionName(step.dim)));
        }
    }

    // Overworld to Nether divides by 8 and rounds down: 100 gives 12, and -17 gives -3, where
    // cutting off the fraction would give -2. Nether to overworld multiplies by 8, so the border
    // reaches 240,000,000, which still fits an int. The End has no counterpart, hence the empty
    // text.
    void coordinateQuery_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("z");
        QTest::addColumn<QString>("correspondence");
        QTest::newRow("overworld") << 0 << QStringLiteral("100") << QStringLiteral("-17")
                                   << QStringLiteral("　·　下界对应 (12, -3)");
        QTest::newRow("nether") << 1 << QStringLiteral("10") << QStringLiteral("-3")
                                << QStringLiteral("　·　主世界对应 (80, -24)");
        QTest::newRow("end") << 2 << QStringLiteral("10") << QStringLiteral("-3") << QString();
        QTest::newRow("world border") << 0 << QStringLiteral("30000000") << QStringLiteral("-30000000")
                                      << QStringLiteral("　·　下界对应 (3750000, -3750000)");
        QTest::newRow("nether border") << 1 << QStringLiteral("-30000000") << QStringLiteral("30000000")
                                       << QStringLiteral("　·　主世界对应 (-240000000, 240000000)");
    }

    void coordinateQuery()
    {
        QFETCH(int, button);
        QFETCH(QString, x);
        QFETCH(QString, z);
        QFETCH(QString, correspondence);
        auto page = makePage();
        QVERIFY(page);
        QVERIFY(settle(*page));
        if (button != 0) {
            QTest::mouseClick(page->dimButtons.at(button), Qt::LeftButton);
            QVERIFY(settle(*page));
        }
        const quint64 serial = page->jumpSerial;
        page->xEdit->setText(x);
        page->zEdit->setText(z);
        // Return in the Z field must do the same as the locate button, which the query helper
        // uses.
        QTest::keyClick(page->zEdit, Qt::Key_Return);
        QCOMPARE(page->jumpSerial, serial + 1);
        const int qx = x.toInt();
        const int qz = z.toInt();
        // The expected biome is worked out from the page's own seed, rule set and dimension, so
        // the row for each dimension needs no biome name of its own.
        const QString biome = SeedMap::biomeName(SeedMap::biomeAt(page->seed, page->mc, page->dim, qx, qz));
        QCOMPARE(page->infoLabel->text(), QStringLiteral("位置 %1, %2　·　%3\n群系：%4%5")
                                              .arg(x, z, SeedMap::dimensionName(page->dim), biome, correspondence));
        QCOMPARE(page->statusLabel->text(),
                 QStringLiteral("已定位到 (%1, %2) · 群系 %3 · 传送 /tp @s %1 ~ %2").arg(x, z, biome));
        // The pin and the cursor take the exact coordinates at once, before any render.
        QVERIFY(page->canvas->pinVisible);
        QCOMPARE(page->canvas->pin, QPoint(qx, qz));
        QCOMPARE(QPoint(page->cursorX, page->cursorZ), QPoint(qx, qz));
        QVERIFY(settle(*page));
        // The map's centre is rounded down to a multiple of the scale, 4 here. For Z -17 the floor
        // of -4.25 is -5, so the origin becomes -20 while the pin stays at -17.
        QCOMPARE(page->canvas->result.originX, 4 * int(std::floor(qx / 4.0)));
        QCOMPARE(page->canvas->result.originZ, 4 * int(std::floor(qz / 4.0)));
    }

    // 30000001 is one past the largest coordinate accepted. A lone minus is something a user can
    // leave behind halfway through typing.
    void badQueryChangesNothing_data()
    {
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("z");
        QTest::newRow("empty z") << QStringLiteral("100") << QString();
        QTest::newRow("lone minus") << QStringLiteral("-") << QStringLiteral("5");
        QTest::newRow("beyond the border") << QStringLiteral("30000001") << QStringLiteral("0");
        QTest::newRow("text") << QStringLiteral("abc") << QStringLiteral("0");
    }

    // The input is refused as a whole: one bad field is enough, even if the other is valid. Only
    // the status line may change; the serial, centre, pin and info text stay, and no render is
    // scheduled.
    void badQueryChangesNothing()
    {
        QFETCH(QString, x);
        QFETCH(QString, z);
        auto page = makePage();
        QVERIFY(page);
        QVERIFY(settle(*page));
        const quint64 serial = page->jumpSerial;
        const QString info = page->infoLabel->text();
        query(page.get(), x, z);
        QCOMPARE(page->statusLabel->text(), QStringLiteral("请输入有效的 X / Z 坐标"));
        QCOMPARE(page->jumpSerial, serial);
        QCOMPARE(QPoint(page->centerX, page->centerZ), QPoint(0, 0));
        QVERIFY(!page->canvas->pinVisible);
        QCOMPARE(page->infoLabel->text(), info);
        QVERIFY(!page->renderTimer->isActive());
    }

    void typedBorderCoordinates()
    {
        auto page = makePage();
        QVERIFY(page);
        QVERIFY(settle(*page));
        // keyClicks adds to what is in the field, so both fields are emptied first.
        page->xEdit->clear();
        page->zEdit->clear();
        // Real key events pass through the validator, unlike setText. Of 300000009 the last 9 is
        // refused, which leaves 30000000, exactly the border.
        QTest::keyClicks(page->xEdit, QStringLiteral("-30000000"));
        QTest::keyClicks(page->zEdit, QStringLiteral("300000009")); // the validator stops the ninth digit
        QTest::mouseClick(page->locateButton, Qt::LeftButton);
        QVERIFY(page->statusLabel->text().startsWith(QStringLiteral("已定位到 (-30000000, 30000000)")));
        QVERIFY(settle(*page));
        QVERIFY(!page->canvas->view.isNull());
    }

    void showAllRepaintsReliefRenders()
    {
        auto page = makePage();
        QVERIFY(page);
        QVERIFY(settle(*page));
        const int launches = page->launchCount;
        QTest::mouseClick(page->showAllButton, Qt::LeftButton);
        QVERIFY(page->canvas->showAllLabels);
        QCOMPARE(page->showAllButton->kind(), int(TesselButton::SegOn));
        // Gives a render time to start, so that the unchanged launch count below means something.
        // Showing all labels only repaints the canvas.
        QTest::qWait(300);
        QCOMPARE(page->launchCount, launches);
        QTest::mouseClick(page->showAllButton, Qt::LeftButton);
        QVERIFY(!page->canvas->showAllLabels);
        QCOMPARE(page->showAllButton->kind(), int(TesselButton::Seg));

        const int before = page->renderCache.size();
        QVERIFY(before > 0);
        QTest::mouseClick(page->reliefButton, Qt::LeftButton);
        QVERIFY(page->relief);
        QCOMPARE(page->reliefButton->kind(), int(TesselButton::SegOn));
        // Relief is part of the render key, so switching it needs new tiles. The button only arms
        // renderTimer; the launch follows when it fires.
        QVERIFY(page->renderTimer->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(page->launchCount == launches + 1, 10000);
        QCOMPARE(page->renderKey, QStringLiteral("114514|28|0|4|1"));
        // Has to be read while the render is still under way: the flag says that the picture on
        // show belongs to another key.
        QVERIFY(page->keyChanged);
        QVERIFY(settle(*page));
        QVERIFY(page->statusLabel->text().endsWith(QStringLiteral(" · 已开 3D 立体")));
    }

    void biomeAfterRest()
    {
        auto page = makePage();
        QVERIFY(page);
        QVERIFY(settle(*page));
        const QPoint at = seedpage::freePoint(page->canvas);
        // freePoint signals with a negative x that it found no suitable place.
        QVERIFY(at.x() >= 0);
        seedpage::hover(page->canvas, at);
        const QPoint w = page->canvas->toWorld(at);
        QCOMPARE(QPoint(page->cursorX, page->cursorZ), w);
        // The hover answers in two steps. The position and a usage hint appear at once, and the
        // biome replaces the hint only after the mouse has rested, so this line must be checked
        // before the event loop runs again.
        QCOMPARE(page->statusLabel->text(),
                 QStringLiteral("坐标 %1, %2　·　每像素 4 格（滚轮缩放、拖动平移，右键加标记）").arg(w.x()).arg(w.y()));
        const QString biome = SeedMap::biomeName(SeedMap::biomeAt(page->seed, page->mc, 0, w.x(), w.y()));
        QTRY_COMPARE_WITH_TIMEOUT(page->statusLabel->text(),
                                  QStringLiteral("坐标 %1, %2　·　%3　·　每像素 4 格").arg(w.x()).arg(w.y()).arg(biome),
                                  10000);

        // A click on the map gives the position and the biome but, unlike the coordinate query, no
        // matching place in the other dimension.
        seedpage::click(page->canvas, at);
        QCOMPARE(page->infoLabel->text(),
                 QStringLiteral("位置 %1, %2　·　主世界\n群系：%3").arg(w.x()).arg(w.y()).arg(biome));
    }

    // Three times the canvas, held between 200 x 200 and 1600 x 1200. 50 x 40 would give 150 x 120
    // and is raised to the lower limit; 700 x 500 would give 2100 x 1500 and is cut to the upper
    // one.
    void imageSizes_data()
    {
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<QSize>("image");
        QTest::newRow("300 x 200") << QSize(300, 200) << QSize(900, 600);
        QTest::newRow("50 x 40") << QSize(50, 40) << QSize(200, 200);
        QTest::newRow("700 x 500") << QSize(700, 500) << QSize(1600, 1200);
    }

    void imageSizes()
    {
        QFETCH(QSize, canvas);
        QFETCH(QSize, image);
        auto page = makePage();
        QVERIFY(page);
        QVERIFY(settle(*page));
        page->canvas->setMinimumSize(0, 0);
        page->canvas->setFixedSize(canvas);
        QVERIFY(settle(*page)); // the resize asks for a render of its own
        QCOMPARE(page->canvas->size(), canvas);
        QCOMPARE(page->canvas->view.size(), image);
        QCOMPARE(page->canvas->result.width, image.width());
    }

    // The scale is held between 1 and 32, and the centre is rounded down to a multiple of the
    // result. With 40 held to 32, 100 becomes 96 and -100 becomes -128, because the floor of
    // -3.125 is -4.
    void scaleAndCentre_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<QPoint>("centre");
        QTest::addColumn<int>("effective");
        QTest::addColumn<QPoint>("snapped");
        QTest::newRow("scale 0") << 0 << QPoint(3, -3) << 1 << QPoint(3, -3);
        QTest::newRow("scale 40") << 40 << QPoint(100, -100) << 32 << QPoint(96, -128);
        QTest::newRow("scale 4") << 4 << QPoint(-5, 7) << 4 << QPoint(-8, 4);
        QTest::newRow("scale 1") << 1 << QPoint(-5, 7) << 1 << QPoint(-5, 7);
    }

    void scaleAndCentre()
    {
        QFETCH(int, scale);
        QFETCH(QPoint, centre);
        QFETCH(int, effective);
        QFETCH(QPoint, snapped);
        auto page = makePage();
        QVERIFY(page);
        QVERIFY(settle(*page));
        page->scale = scale;
        page->centerX = centre.x();
        page->centerZ = centre.y();
        QVERIFY(invoke(page.get(), "launchRender"));
        QCOMPARE(page->renderKey, QStringLiteral("114514|28|0|%1|0").arg(effective));
        // The limit applies to the render alone and the field keeps the value it was given. The
        // centre, on the other hand, is written back in its rounded form.
        QCOMPARE(page->scale, scale);
        QCOMPARE(QPoint(page->centerX, page->centerZ), snapped);
        QVERIFY(settle(*page));
        QCOMPARE(page->canvas->result.scale, effective);
        QCOMPARE(QPoint(page->canvas->result.originX, page->canvas->result.originZ), snapped);
    }

    // Trimming starts above 420 tiles and drops the 120 oldest: 421 leaves 301, and 420 is left
    // alone. In the last row only 50 of 450 tiles are in the order list, so the trimming ends when
    // that list is empty, with 400 left.
    void cacheTrim_data()
    {
        QTest::addColumn<int>("tiles");
        QTest::addColumn<int>("order");
        QTest::addColumn<int>("left");
        QTest::newRow("421") << 421 << 421 << 301;
        QTest::newRow("420") << 420 << 420 << 420;
        QTest::newRow("order runs out") << 450 << 50 << 400;
    }

    void cacheTrim()
    {
        QFETCH(int, tiles);
        QFETCH(int, order);
        QFETCH(int, left);
        auto page = makePage();
        QVERIFY(page);
        QVERIFY(settle(*page));
        // Both containers are emptied together and refilled by hand. The render key does not
        // change, so the launch itself does not clear the cache and only the trimming alters the
        // count.
        page->renderCache.clear();
        page->cacheOrder.clear();
        QImage tile(4, 4, QImage::Format_RGB32);
        for (int i = 0; i < tiles; ++i) {
            const QString key = QStringLiteral("dummy|%1").arg(i);
            page->renderCache.insert(key, tile);
            if (i < order)
                page->cacheOrder.append(key);
        }
        QVERIFY(invoke(page.get(), "launchRender"));
        // Checked straight after the launch, before the event loop can deliver new tiles and
        // change the number.
        QCOMPARE(page->renderCache.size(), left);
        if (tiles == 421) {
            // Tiles 0 to 119 are the 120 oldest, so 120 is the first one that must survive.
            QVERIFY(!page->renderCache.contains(QStringLiteral("dummy|119")));
            QVERIFY(page->renderCache.contains(QStringLiteral("dummy|120")));
        }
        QVERIFY(settle(*page));
    }

    // Panning is the one change that leaves the render key as it is. Each of the other five
    // changes one of its parts, and a cached tile would then show the wrong map.
    void cacheFollowsKey_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("kept");
        QTest::newRow("pan") << QStringLiteral("pan") << true;
        QTest::newRow("seed") << QStringLiteral("seed") << false;
        QTest::newRow("version") << QStringLiteral("version") << false;
        QTest::newRow("dimension") << QStringLiteral("dimension") << false;
        QTest::newRow("scale") << QStringLiteral("scale") << false;
        QTest::newRow("relief") << QStringLiteral("relief") << false;
    }

    void cacheFollowsKey()
    {
        QFETCH(QString, change);
        QFETCH(bool, kept);
        auto page = makePage();
        QVERIFY(page);
        QVERIFY(settle(*page));
        const int before = page->renderCache.size();
        QVERIFY(before > 0);
        if (change == QLatin1String("pan"))
            page->centerX += 2000;
        else if (change == QLatin1String("seed"))
            page->seed = 42;
        else if (change == QLatin1String("version"))
            page->mc = page->versionCombo->itemData(page->versionCombo->count() - 1).toInt();
        else if (change == QLatin1String("dimension"))
            page->dim = -1;
        else if (change == QLatin1String("scale"))
            page->scale = 8;
        else
            page->relief = true;
        // Makes sure that the last version in the combo box really has another rule set than 28.
        // With the same number the key would not change and the row would test nothing.
        QVERIFY(page->mc != 28 || change != QLatin1String("version"));
        QVERIFY(invoke(page.get(), "launchRender"));
        // The cache is emptied during the launch itself, so the old tiles are gone before the
        // first new one arrives.
        QCOMPARE(page->renderCache.size(), kept ? before : 0);
        QCOMPARE(page->keyChanged, !kept);
        QVERIFY(settle(*page));
        if (kept) // the panned render reused tiles and added its new ones
            QVERIFY(page->renderCache.size() > before);
    }

    void progressText()
    {
        auto page = makePage();
        QVERIFY(page);
        QVERIFY(settle(*page));
        QStringList seen;
        for (int done = 1; done <= 10; ++done) {
            // Clearing the label before each signal shows which signals write to it. Of ten tiles
            // the first, every third and the last do; the others leave the label empty.
            page->statusLabel->clear();
            emit page->canvas->tileProgress(done, 10);
            if (!page->statusLabel->text().isEmpty()) {
                QCOMPARE(page->statusLabel->text(), QStringLiteral("正在逐块生成地图，区块 %1 / 10").arg(done));
                seen.append(QString::number(done));
            }
        }
        QCOMPARE(seen, QStringList({"1", "3", "6", "9", "10"}));
    }

    void requestsDuringRenderCollapse()
    {
        auto page = makePage(QSize(600, 420));
        QVERIFY(page);
        QVERIFY(settle(*page));
        const int launches = page->launchCount;
        page->centerX += 20000; // fresh tiles: the render takes a while
        QVERIFY(invoke(page.get(), "launchRender"));
        QVERIFY(page->renderWatcher->isRunning());
        // A launch asked for while one is running only sets renderPending. However many come in,
        // one further render follows when the first is done, so the count rises by two in all and
        // not by four.
        for (int i = 0; i < 3; ++i)
            QVERIFY(invoke(page.get(), "launchRender"));
        QVERIFY(page->renderPending);
        QCOMPARE(page->launchCount, launches + 1);
        QVERIFY(settle(*page));
        QCOMPARE(page->launchCount, launches + 2);
    }

    // The query moves the map while a render for another place is running. The old result must not
    // be announced as the finished map, and the new render must end at the queried place.
    void queryDuringRenderDropsResult()
    {
        auto page = makePage(QSize(600, 420));
        QVERIFY(page);
        QVERIFY(settle(*page));
        page->centerX = 40000;
        QVERIFY(invoke(page.get(), "launchRender"));
        QVERIFY(page->renderWatcher->isRunning());
        const qint64 staleToken = page->renderToken;
        // What the status line says once the stale result has been handled.
        QString afterStale;
        bool first = true;
        // Connected after the page's own slots, which Qt calls first, so the label is read once
        // the page has dealt with the old result. The flag limits this to the first finish; the
        // second belongs to the new render, which may write the summary.
        connect(page->renderWatcher, &QFutureWatcherBase::finished, page.get(), [&] {
            if (first)
                afterStale = page->statusLabel->text();
            first = false;
        });
        query(page.get(), QStringLiteral("-3000"), QStringLiteral("2000"));
        QTRY_VERIFY_WITH_TIMEOUT(!first, 120000);
        QVERIFY2(!afterStale.startsWith(QStringLiteral("种子 ")), qPrintable(afterStale));
        QVERIFY(settle(*page));
        QVERIFY(page->renderToken > staleToken);
        // Both coordinates are multiples of 4, so rounding to the scale leaves them as they are.
        QCOMPARE(QPoint(page->canvas->result.originX, page->canvas->result.originZ), QPoint(-3000, 2000));
        QVERIFY(page->statusLabel->text().startsWith(QStringLiteral("种子 114514")));
    }

    void staleResultNotShown()
    {
        auto page = makePage();
        QVERIFY(page);
        QVERIFY(settle(*page));
        const QList<StructureHit> shown = page->canvas->result.structures;
        page->centerX = 50000;
        QVERIFY(invoke(page.get(), "launchRender"));
        // A result is accepted only if jumpSerial still has the value it had at launch. Raising it
        // by hand makes the running render stale.
        ++page->jumpSerial; // a jump after the launch, without a new render
        page->renderTimer->stop();
        // Waits until the page has handled the result, not just until the worker is done;
        // otherwise the unchanged structures below would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(page->readyCount == page->launchCount, 120000);
        QCOMPARE(page->canvas->result.structures, shown);
        QVERIFY(!page->keyChanged);
    }

    void selectionSurvivesPan()
    {
        auto page = makePage(QSize(400, 300));
        QVERIFY(page);
        // Find a view with structures.
        page->scale = 16;
        page->renderTimer->start();
        QVERIFY(settle(*page));
        QVERIFY2(page->canvas->result.structures.size() >= 1, "no structure in the first view");
        const StructureHit hit = page->canvas->result.structures.first();
        // Selects by value. A render builds a new structure list, so the page has to look the hit
        // up again, and its index may change.
        page->selectStructure(hit, false);
        QCOMPARE(page->canvas->selectedIndex, 0);
        QVERIFY(page->infoLabel->text().startsWith(QStringLiteral("选中：") + SeedMap::structureName(hit.type)));
        // 64 blocks are four pixels at scale 16 and a whole multiple of it, so the render key
        // stays and the hit stays in view.
        page->centerX += 16 * 4; // a small pan at the same key
        QVERIFY(invoke(page.get(), "launchRender"));
        QVERIFY(settle(*page));
        const int kept = page->canvas->selectedIndex;
        QVERIFY(kept >= 0);
        QCOMPARE(page->canvas->result.structures.at(kept), hit);
        page->centerX += 16 * 100000; // far away: no longer listed
        QVERIFY(invoke(page.get(), "launchRender"));
        QVERIFY(settle(*page));
        QVERIFY(!page->canvas->result.structures.contains(hit));
        // A selection that is no longer in the list becomes -1 and does not point at whatever took
        // its place.
        QCOMPARE(page->canvas->selectedIndex, -1);
    }

    void destroyedMidRender()
    {
        auto page = makePage(QSize(600, 420));
        QVERIFY(page);
        QVERIFY(settle(*page));
        page->centerX = 70000;
        QVERIFY(invoke(page.get(), "launchRender"));
        QVERIFY(page->renderWatcher->isRunning());
        // The QPointer turns null when the canvas is deleted, which shows that it goes together
        // with the page.
        QPointer<MapCanvas> canvas(page->canvas);
        page.reset();
        QVERIFY(!canvas);
        // The workers outlive the page. Draining the pool lets them finish and deliver, and the
        // short wait handles events still queued, so a use of the deleted page would show up in
        // this test.
        seedpage::drainPool(); // tiles and the result find nobody
        QTest::qWait(50);
    }

    void structureList()
    {
        auto page = makePage();
        QVERIFY(page);
        QVERIFY(settle(*page));
        MapCanvas* c = page->canvas;
        // The result is filled by hand to control the number and order of the hits. Distances are
        // measured from the origin, so it has to be (0, 0) for the nearest hit to be (16, -8).
        c->result.originX = 0;
        c->result.originZ = 0;

        c->result.structures.clear();
        QVERIFY(invoke(page.get(), "populateStructures"));
        QCOMPARE(listEntries(page.get()).size(), 0);
        QCOMPARE(listLabels(page.get()),
                 QStringList(QStringLiteral("这一片暂时没扫到结构。拖地图换个位置、滚轮缩小看大范围，或者换个种子试试。")));

        // The list holds 200 entries at most. At exactly 200 there is no further line; at 201 a
        // label tells that 1 was left out. Since the hits go in farthest first, the order can only
        // come from sorting, and the one left out is the farthest.
        for (int count : {200, 201}) {
            c->result.structures.clear();
            for (int i = count; i >= 1; --i) // farthest first
                c->result.structures.append({worldgen::kVillage, i * 16, -i * 8});
            QVERIFY(invoke(page.get(), "populateStructures"));
            QApplication::processEvents();
            const QList<QPushButton*> entries = listEntries(page.get());
            QCOMPARE(entries.size(), 200);
            QCOMPARE(entries.first()->text(),
                     QStringLiteral("● %1  (16, -8)").arg(SeedMap::structureName(worldgen::kVillage)));
            const QStringList labels = listLabels(page.get());
            if (count == 200)
                QVERIFY(labels.isEmpty());
            else
                QCOMPARE(labels, QStringList(QStringLiteral("视野里还有 1 个结构没列出来，缩小地图或拖到别处再看。")));
        }

        // A click selects the entry and moves the map there.
        const quint64 serial = page->jumpSerial;
        QPushButton* second = listEntries(page.get()).at(1);
        // mouseClick aims at the middle of the button, so the layout must have given it a place
        // and a height first.
        QTRY_VERIFY(second->isVisible() && second->height() > 10);
        QTest::mouseClick(second, Qt::LeftButton);
        QCOMPARE(page->jumpSerial, serial + 1);
        QCOMPARE(QPoint(page->centerX, page->centerZ), QPoint(32, -16));
        QCOMPARE(page->infoLabel->text(), QStringLiteral("选中：%1\n坐标 32, -16　·　主世界")
                                              .arg(SeedMap::structureName(worldgen::kVillage)));
        // selectedIndex counts in result.structures and not in rows of the list. Row 1 was
        // appended there as number 199, counting from zero, so mixing up the two would pick
        // another village.
        QCOMPARE(c->result.structures.at(c->selectedIndex), (StructureHit{worldgen::kVillage, 32, -16}));
        QVERIFY(page->renderTimer->isActive());
        QVERIFY(settle(*page));

        // Another dimension, then another seed: the old selection's line goes.
        QTest::mouseClick(page->dimButtons.at(1), Qt::LeftButton);
        // The line is reset at once by the change of dimension, before the new map is ready, so it
        // never describes a structure from another world.
        QCOMPARE(page->infoLabel->text(), QStringLiteral("—"));
        QCOMPARE(c->selectedIndex, -1);
        QVERIFY(settle(*page));
        QTest::mouseClick(page->dimButtons.at(0), Qt::LeftButton);
        QVERIFY(settle(*page));
        // Selects again because the change of dimension removed the selection, and the seed change
        // below needs a line to clear.
        page->selectStructure(StructureHit{worldgen::kVillage, 32, -16}, false);
        QVERIFY(page->infoLabel->text().startsWith(QStringLiteral("选中：")));
        page->seedEdit->setText(QStringLiteral("42"));
        QTest::keyClick(page->seedEdit, Qt::Key_Return);
        QCOMPARE(page->infoLabel->text(), QStringLiteral("—"));
        QVERIFY(settle(*page));
    }

    // The busy row appears only when structLoadingTimer fires while a render is still running, so
    // that quick renders do not make the list flicker. The slot is invoked by hand here to avoid
    // depending on the timing.
    void busyRowOnlyForSlowRenders()
    {
        auto page = makePage(QSize(600, 420));
        QVERIFY(page);
        QVERIFY(settle(*page));
        // No render running: nothing changes.
        const int rows = page->structureList->count();
        // The slot checks for itself that a render is running, so a late timeout cannot replace a
        // finished list with a busy row.
        QVERIFY(invoke(page.get(), "showStructLoading"));
        QVERIFY(!page->structLoadingShown);
        QCOMPARE(page->structureList->count(), rows);

        page->centerX = 90000;
        QVERIFY(invoke(page.get(), "launchRender"));
        QVERIFY(page->structLoadingTimer->isActive());
        QVERIFY(invoke(page.get(), "showStructLoading")); // as if 140 ms had passed
        QVERIFY(page->structLoadingShown);
        QCOMPARE(page->structureListWidget->findChildren<BusyRow*>().size(), 1);
        QVERIFY(invoke(page.get(), "showStructLoading")); // a second time changes nothing
        QCOMPARE(page->structureList->count(), 2);
        QVERIFY(settle(*page));
        QVERIFY(!page->structLoadingShown);
        // The end of the render has to stop the timer as well as remove the row, or a later
        // timeout could bring the row back.
        QVERIFY(!page->structLoadingTimer->isActive());
        QApplication::processEvents();
        // The old row may be deleted only after further turns of the event loop, so the check is
        // repeated until none is left.
        QTRY_COMPARE(page->structureListWidget->findChildren<BusyRow*>().size(), 0);
    }

    // The surrogates are separated by "abc", so they form no valid pair, and the number is far
    // longer than the 20 digits of the largest unsigned 64-bit value.
    void hostileSeeds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("10,000 characters") << QString(10000, QLatin1Char('x'));
        QTest::newRow("lone surrogates") << QString(QChar(0xD800)) + QStringLiteral("abc") + QChar(0xDFFF);
        QTest::newRow("huge number") << QStringLiteral("99999999999999999999999999999");
    }

    void hostileSeeds()
    {
        QFETCH(QString, text);
        auto page = makePage();
        QVERIFY(page);
        QVERIFY(settle(*page));
        page->seedEdit->setText(text);
        QTest::keyClick(page->seedEdit, Qt::Key_Return);
        // No fixed seed is expected. The page must agree with parseSeed and still draw a map with
        // the result.
        QCOMPARE(page->seed, SeedMap::parseSeed(text));
        QVERIFY(settle(*page));
        QVERIFY(page->statusLabel->text().startsWith(QStringLiteral("种子 %1（").arg(page->seed)));
    }
};

// The moc output is included at the end because the Q_OBJECT class is defined in this .cpp.
VR_UI_TEST_MAIN(SeedMapPageTest)
#include "tst_seedmappage.moc"
