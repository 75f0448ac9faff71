// The banner designer: pattern pixels, the command, layer limits and the
// layer list, driven by real clicks.
#include "tests/support/TestMain.h"
#include "foundation/RiviviziConfig.h"
#include "tools/items/BannerDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace {

using Pixels = QVector<QPoint>;

// Collects the covered pixels of the 20 × 40 banner row by row, left to right. Comparisons of
// whole lists rely on this order.
Pixels covered(const QString& code)
{
    Pixels out;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 20; ++x)
            if (patternCovers(code, x, y))
                out << QPoint(x, y);
    return out;
}

// Gives the width of a pattern in one row, which is enough to follow the slope of a triangle.
int coveredInRow(const QString& code, int y)
{
    int n = 0;
    for (int x = 0; x < 20; ++x)
        n += patternCovers(code, x, y) ? 1 : 0;
    return n;
}

// The hint expected on a 1.20.4 start. It is a plain UTF-8 array, so the checks convert it with
// fromUtf8 before comparing.
const char* const kHint = "图层最多 6 层；命令为 1.13–1.20.4 的物品 NBT 语法（BlockEntityTag 与图案代码）。";

} // namespace

// Qt Test runs initTestCase once before the other slots, so the launch version is set before any
// dialog exists. Every test then builds its own dialog, and no layers or colours carry over from
// one to the next.
class TestBannerDialog : public QObject {
    Q_OBJECT

    QPushButton* patternButton(BannerDialog& d, const char* code)
    {
        // Buttons are found by object name, "pattern_" plus the code. An unknown code gives null.
        return d.findChild<QPushButton*>(QStringLiteral("pattern_") + QLatin1String(code));
    }

private slots:
    void initTestCase()
    {
        // The dialogs below start on a 1.20.4 launch version, the item NBT form.
        RiviviziConfig::instance().lastVersion = QStringLiteral("1.20.4");
    }

    void constructionState()
    {
        BannerDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.baseColor, 0);
        QCOMPARE(d.dyeColor, 14);
        // With no layers the list still has one row, a placeholder without flags, so it cannot be
        // selected and mistaken for a layer.
        QCOMPARE(d.layerList->count(), 1);
        QCOMPARE(d.layerList->item(0)->text(), QStringLiteral("（只有底色）"));
        QCOMPARE(d.layerList->item(0)->flags(), Qt::NoItemFlags);
        QCOMPARE(d.commandEdit->text(), QStringLiteral("/give @p minecraft:white_banner{BlockEntityTag:{Base:0b}}"));
        QVERIFY(d.commandEdit->isReadOnly());
        QCOMPARE(d.hintLine->text(), QString::fromUtf8(kHint));
        // The size is checked before the loop indexes the swatches. The loop then proves that
        // exactly one swatch is picked in each row: 0 for the base and 14 for the dye.
        QCOMPARE(d.baseSwatches.size(), 16);
        for (int i = 0; i < 16; ++i) {
            QCOMPARE(d.baseSwatches.at(i)->property("picked").toBool(), i == 0);
            QCOMPARE(d.dyeSwatches.at(i)->property("picked").toBool(), i == 14);
        }
        QCOMPARE(d.baseSwatches.at(3)->toolTip(), QStringLiteral("浅蓝"));
        // The preview: 120 × 240, white, with a translucent 1-pixel outline.
        const QImage shown = d.preview->pixmap()->toImage();
        // Each of the 20 × 40 banner pixels is drawn 6 × 6.
        QCOMPARE(shown.size(), QSize(120, 240));
        // Samples the left edge and the middle. The top edge and the bottom right corner must
        // match the first, and the pixel one step in from the left must match the second, which
        // fixes the outline's width at one pixel.
        const QColor edge = shown.pixelColor(0, 120);
        const QColor inside = shown.pixelColor(60, 120);
        QCOMPARE(inside.name(), QStringLiteral("#f9fffe"));
        QVERIFY(edge != inside);
        QCOMPARE(shown.pixelColor(119, 239), edge);
        QCOMPARE(shown.pixelColor(60, 0), edge);
        QCOMPARE(shown.pixelColor(1, 120), inside);
    }

    void blackBase()
    {
        BannerDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // The click has to move the picked mark, the command and the raster together. The mark on
        // swatch 0 must go, or two bases would look chosen.
        QTest::mouseClick(d.baseSwatches.at(15), Qt::LeftButton);
        QCOMPARE(d.baseColor, 15);
        QCOMPARE(d.commandEdit->text(), QStringLiteral("/give @p minecraft:black_banner{BlockEntityTag:{Base:15b}}"));
        QVERIFY(d.baseSwatches.at(15)->property("picked").toBool());
        QVERIFY(!d.baseSwatches.at(0)->property("picked").toBool());
        QCOMPARE(d.renderBanner().pixelColor(5, 5).name(), QStringLiteral("#1d1d21"));
        // QLineEdit::setText leaves the cursor at the end, so the dialog has to move it back for a
        // long command to show from its start.
        QCOMPARE(d.commandEdit->cursorPosition(), 0);
    }

    void patternPixels()
    {
        // Straight cross: the union of the middle stripes.
        Pixels cross = covered(QStringLiteral("cs"));
        // The two stripes cross, so pixels already in the list are skipped. Adding them twice
        // would make the list longer than the real cross.
        for (const QPoint& p : covered(QStringLiteral("ms")))
            if (!cross.contains(p))
                cross << p;
        // The appended pixels are out of order, and QCOMPARE compares the lists element by
        // element, so they are sorted by row and then column, as covered() returns them.
        std::sort(cross.begin(), cross.end(), [](QPoint a, QPoint b) { return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x(); });
        QCOMPARE(covered(QStringLiteral("sc")), cross);
        // Diagonal cross through both top corners.
        QVERIFY(patternCovers(QStringLiteral("cr"), 0, 0));
        QVERIFY(patternCovers(QStringLiteral("cr"), 19, 0));
        QVERIFY(patternCovers(QStringLiteral("cr"), 19, 39));
        // By row 5 the two arms have come in only about 2.5 columns from the corners, so the
        // middle of that row is still bare.
        QVERIFY(!patternCovers(QStringLiteral("cr"), 9, 5));
        // The centre pixel.
        QVERIFY(patternCovers(QStringLiteral("mc"), 9, 19));
        // The circle and the rhombus share the centre but differ in where they are tested as bare:
        // a corner for one, the middle of the left edge for the other.
        QVERIFY(patternCovers(QStringLiteral("mr"), 9, 19));
        QVERIFY(!patternCovers(QStringLiteral("mc"), 0, 0));
        QVERIFY(!patternCovers(QStringLiteral("mr"), 0, 19));
        // Both frames.
        QCOMPARE(covered(QStringLiteral("bo")).size(), 20 * 40 - 14 * 34);
        // The border is 3 pixels wide and leaves 14 × 34 bare, so it covers 800 - 476 = 324. Row
        // 20 is far from the top and bottom bands, so columns 2 and 3 show the width of the side
        // alone.
        QVERIFY(patternCovers(QStringLiteral("bo"), 2, 20) && !patternCovers(QStringLiteral("bo"), 3, 20));
        // This frame is 2 pixels wide: 800 - 16 × 36 = 224.
        QCOMPARE(covered(QStringLiteral("cbo")).size(), 20 * 40 - 16 * 36);
        QVERIFY(patternCovers(QStringLiteral("cbo"), 1, 20) && !patternCovers(QStringLiteral("cbo"), 2, 20));
        // Triangles with their bases on the edges.
        QCOMPARE(coveredInRow(QStringLiteral("tt"), 0), 20);
        // Each triangle is full width at its own edge and has run out by the middle, where rows 19
        // and 20 meet, so neither reaches into the other half.
        QCOMPARE(coveredInRow(QStringLiteral("tt"), 19), 0);
        QCOMPARE(coveredInRow(QStringLiteral("tt"), 20), 0);
        QCOMPARE(coveredInRow(QStringLiteral("bt"), 20), 0);
        QCOMPARE(coveredInRow(QStringLiteral("bt"), 39), 20);
        QCOMPARE(coveredInRow(QStringLiteral("bt"), 19), 0);
        // The width must shrink on the way down. The end rows alone would not show that.
        QVERIFY(coveredInRow(QStringLiteral("tt"), 10) < coveredInRow(QStringLiteral("tt"), 5));
        // Stripes and halves.
        QCOMPARE(covered(QStringLiteral("ts")).size(), 6 * 20);
        QCOMPARE(covered(QStringLiteral("bs")).size(), 6 * 20);
        // Upright stripes are 6 columns over all 40 rows, 240 pixels, against 120 for the level
        // ones.
        QCOMPARE(covered(QStringLiteral("ls")).size(), 6 * 40);
        QCOMPARE(covered(QStringLiteral("rs")).size(), 6 * 40);
        // Each half covers 400 of the 800 pixels, by width here and by height in the next check.
        QCOMPARE(covered(QStringLiteral("vh")).size(), 10 * 40);
        QCOMPARE(covered(QStringLiteral("hh")).size(), 20 * 20);
        // Unknown and wrongly cased codes cover nothing.
        QVERIFY(covered(QStringLiteral("TS")).isEmpty());
        QVERIFY(covered(QStringLiteral("bts")).isEmpty());
        QVERIFY(covered(QString()).isEmpty());
        // A colour number outside 0 to 15 is clamped to the nearer end.
        QCOMPARE(bannerColor(-4), bannerColor(0));
        QCOMPARE(bannerColor(99), bannerColor(15));
    }

    void everyPatternInTheCommand_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("code");
        // The codes are written out here instead of being read from bannerPatterns, so a changed
        // code or a changed order in that table fails the test.
        const char* codes[16] = {"ts", "bs", "ms", "ls", "rs", "cs", "sc", "cr", "bo", "cbo", "mc", "mr", "vh", "hh", "tt", "bt"};
        for (int i = 0; i < 16; ++i)
            QTest::newRow(bannerPatterns[i].name) << i << QString::fromLatin1(codes[i]);
    }

    void everyPatternInTheCommand()
    {
        QFETCH(int, row);
        QFETCH(QString, code);
        BannerDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // The button is looked up by the table's code, while the expected command uses the code
        // from the list above, so the two must agree.
        QPushButton* button = patternButton(d, bannerPatterns[row].code);
        QVERIFY(button);
        QCOMPARE(button->text(), QString::fromUtf8(bannerPatterns[row].name));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(d.layers.size(), 1);
        QCOMPARE(d.commandEdit->text(),
                 QStringLiteral("/give @p minecraft:white_banner{BlockEntityTag:{Base:0b,Patterns:[{Pattern:\"%1\",Color:14b}]}}").arg(code));
        // The preview paints what the pattern covers, in red.
        const QImage raster = d.renderBanner();
        // Compares all 800 pixels: covered ones take the dye and the rest keep the base colour.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 20; ++x)
                QCOMPARE(raster.pixelColor(x, y), patternCovers(code, x, y) ? bannerColor(14) : bannerColor(0));
    }

    void sixLayersAtMost()
    {
        BannerDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QPushButton* stripe = patternButton(d, "ts");
        // The same pattern is added each time, so equal layers must be kept as separate ones.
        for (int i = 0; i < 6; ++i)
            QTest::mouseClick(stripe, Qt::LeftButton);
        QCOMPARE(d.layers.size(), 6);
        // Saved at the limit, so the seventh click can be shown to change nothing but the hint
        // line.
        const QString command = d.commandEdit->text();
        QCOMPARE(d.hintLine->text(), QString::fromUtf8(kHint));
        QTest::mouseClick(stripe, Qt::LeftButton);
        QCOMPARE(d.layers.size(), 6);
        QCOMPARE(d.commandEdit->text(), command);
        QCOMPARE(d.layerList->count(), 6);
        QCOMPARE(d.hintLine->text(), QStringLiteral("原版旗帜最多 6 层图案"));
        // Copying replaces that message; refreshing never brings the hint back.
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("copyBanner")), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), command);
        QCOMPARE(d.hintLine->text(), QStringLiteral("已复制到剪贴板"));
        // A refresh rebuilds the dialog's state from the layers but has to leave the last message
        // standing.
        d.refresh();
        QCOMPARE(d.hintLine->text(), QStringLiteral("已复制到剪贴板"));
    }

    void layerListTopFirst()
    {
        BannerDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTest::mouseClick(patternButton(d, "ts"), Qt::LeftButton);   // A, red
        // A dye applies to layers added after the click. The first layer therefore stays red, the
        // starting dye.
        QTest::mouseClick(d.dyeSwatches.at(0), Qt::LeftButton);
        QTest::mouseClick(patternButton(d, "bs"), Qt::LeftButton);   // B, white
        QTest::mouseClick(d.dyeSwatches.at(11), Qt::LeftButton);
        QTest::mouseClick(patternButton(d, "mc"), Qt::LeftButton);   // C, blue
        QCOMPARE(d.layerList->count(), 3);
        // The list runs opposite to the layers: row 0 is the last one added, which lies on top.
        QCOMPARE(d.layerList->item(0)->text(), QStringLiteral("圆 · 蓝"));
        QCOMPARE(d.layerList->item(1)->text(), QStringLiteral("底部横条 · 白"));
        QCOMPARE(d.layerList->item(2)->text(), QStringLiteral("顶部横条 · 红"));
        // darker(180) divides the brightness by 1.8, so the name of a white layer is not drawn in
        // near white.
        QCOMPARE(d.layerList->item(1)->foreground().color(), QColor(QStringLiteral("#F9FFFE")).darker(180));
        // The row carries its index in layers: with three layers row 0 stands for index 2. Removal
        // needs this number, since the row itself would point at the wrong end.
        QCOMPARE(d.layerList->item(0)->data(Qt::UserRole).toInt(), 2);

        auto* remove = d.findChild<QPushButton*>(QStringLiteral("removeLayer"));
        QTest::mouseClick(remove, Qt::LeftButton);   // no current row: nothing
        QCOMPARE(d.layers.size(), 3);
        // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to
        // the list widget.
        const QRect first = d.layerList->visualItemRect(d.layerList->item(0));
        QTest::mouseClick(d.layerList->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
        QCOMPARE(d.layerList->currentRow(), 0);
        // Removing row 0 must take away the circle. If the row number were used as the layer
        // index, the red top stripe would vanish instead, which the command below would reveal.
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(d.layers.size(), 2);
        QCOMPARE(d.commandEdit->text(),
                 QStringLiteral("/give @p minecraft:white_banner{BlockEntityTag:{Base:0b,Patterns:[{Pattern:\"ts\",Color:14b},"
                                "{Pattern:\"bs\",Color:0b}]}}"));
        // Two layers are left, so only 0 and 1 are valid. The values just outside are ignored.
        d.removeLayer(-1);
        d.removeLayer(2);
        QCOMPARE(d.layers.size(), 2);
    }

    void commandPerVersion_data()
    {
        // The give command of a red-based banner with a white top stripe and
        // a blue circle, as each release reads it: item NBT with pattern codes
        // and dye numbers up to 1.20.4, the banner_patterns component with
        // pattern ids and dye names from 1.20.5.
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("command");
        // Both forms list the layers from the bottom up, the order in which they were added,
        // unlike the list widget.
        const QString nbt = QStringLiteral("/give @p minecraft:red_banner{BlockEntityTag:{Base:14b,Patterns:[{Pattern:\"ts\",Color:0b},"
                                           "{Pattern:\"mc\",Color:11b}]}}");
        const QString component = QStringLiteral("/give @p minecraft:red_banner[banner_patterns=[{pattern:\"minecraft:stripe_top\","
                                                 "color:\"white\"},{pattern:\"minecraft:circle\",color:\"blue\"}]]");
        QTest::newRow("1.13") << "1.13" << nbt;
        // This row and the next stand on either side of the change of syntax.
        QTest::newRow("1.20.4") << "1.20.4" << nbt;
        QTest::newRow("1.20.5") << "1.20.5" << component;
        QTest::newRow("1.21.5") << "1.21.5" << component;
        QTest::newRow("1.21.11") << "1.21.11" << component;
    }

    void commandPerVersion()
    {
        QFETCH(QString, version);
        QFETCH(QString, command);
        BannerDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // Confirms the starting version taken from the configuration, so the layers below are
        // added while the older form is in use.
        QCOMPARE(d.versionCombo->currentText(), QStringLiteral("1.20.4"));
        QTest::mouseClick(d.baseSwatches.at(14), Qt::LeftButton);
        QTest::mouseClick(d.dyeSwatches.at(0), Qt::LeftButton);
        QTest::mouseClick(patternButton(d, "ts"), Qt::LeftButton);
        QTest::mouseClick(d.dyeSwatches.at(11), Qt::LeftButton);
        QTest::mouseClick(patternButton(d, "mc"), Qt::LeftButton);
        // Switching comes last, so the new command has to be rebuilt from the stored layers. For
        // 1.20.4 the index does not change and the command must already be right. Each version in
        // the table must exist in the combo box, since findText gives -1 otherwise.
        d.versionCombo->setCurrentIndex(d.versionCombo->findText(version));
        QCOMPARE(d.commandEdit->text(), command);
        QCOMPARE(d.hintLine->text(), bannerHint(GameVersion::parse(version)));
    }

    void everyPatternHasItsId()
    {
        const QVector<BannerLayer> none;
        // Without layers the newer form has no brackets at all, while the older one still writes
        // the Base tag.
        QCOMPARE(bannerCommand(0, none, gameVersion(1, 21)), QStringLiteral("/give @p minecraft:white_banner"));
        for (const BannerPattern& p : bannerPatterns) {
            // The layer has only its code and dye, its middle field being empty, so the id in the
            // command must be found from the code.
            const QString command = bannerCommand(0, {{QLatin1String(p.code), QString(), 14}}, gameVersion(1, 21));
            QCOMPARE(command, QStringLiteral("/give @p minecraft:white_banner[banner_patterns=[{pattern:\"minecraft:%1\",color:\"red\"}]]")
                                  .arg(QLatin1String(p.id)));
        }
        // Before 1.13 banners were one item with a damage value: no command.
        QCOMPARE(bannerCommand(0, none, gameVersion(1, 12, 2)), QString());
    }
};

VR_TEST_MAIN(TestBannerDialog)
#include "tst_bannerdialog.moc"
