// The structure finder over the real world-generation layer: the search it
// starts on opening, dense types, the words of the summary, teleport heights
// per dimension, the seed shown unsigned, the row limit, the loot dialog and
// the hand-off to the map.
#include "tests/tools/seedmap/SeedPageTesting.h"
#include "tests/ui/UiTestMain.h"
#include "tools/items/LootDialog.h"
#include "tools/seedmap/SeedMapNames.h"
#include "tools/seedmap/StructureFinderDialog.h"
#include "tools/seedmap/StructureSearch.h"
#include "tests/ui/UiEvents.h"
#include "ui/Motion.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"

#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Waits up to two minutes for a finder's search to end, which takes both the re-enabled button and
// a stopped watcher. The tests below depend on it because a dialog starts searching as soon as it
// is constructed and ignores a new request until that search is over. They then change type or
// radius, search again, and compare rows and status text with a direct call to
// SeedMap::findStructures() using the same arguments. resultRows() and rowButton() locate the
// widgets to inspect or click.
bool waitDone(StructureFinderDialog* d)
{
    return QTest::qWaitFor([d] { return d->findButton->isEnabled() && !d->watcher->isRunning(); }, 120000);
}

// The result rows, each with its text label and three buttons.
QList<QWidget*> resultRows(StructureFinderDialog* d)
{
    QList<QWidget*> out;
    // The layout can also hold items without a widget, or a plain label such as the one shown when
    // nothing is found. Requiring a button inside leaves just the result rows.
    for (int i = 0; i < d->resultLayout->count(); ++i)
        if (QWidget* w = d->resultLayout->itemAt(i)->widget())
            if (w->findChild<QPushButton*>())
                out.append(w);
    return out;
}

// Matches the whole label, so a renamed button gives null.
QPushButton* rowButton(QWidget* row, const QString& text)
{
    for (QPushButton* b : row->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

class StructureFinderTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { seedpage::drainPool(); }

    void opensWithSearchOfAllTypes()
    {
        StructureFinderDialog d(114514, 28, 0, 100, -50);
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("toolTitle"))->text(), QStringLiteral("结构定位 · 主世界"));
        // These checks describe the running state and must come before waitDone().
        QVERIFY(d.watcher->isRunning());
        QVERIFY(!d.findButton->isEnabled());
        QCOMPARE(d.findButton->text(), QStringLiteral("查找中…"));
        QCOMPARE(d.statusLabel->text(), QStringLiteral("正在扫这颗种子的结构，稍等一下…"));
        QCOMPARE(d.typeCombo->currentData().toInt(), -1);
        QCOMPARE(d.radiusSpin->value(), 1536);
        d.doFind(); // ignored while it runs
        QVERIFY(waitDone(&d));
        QCOMPARE(d.findButton->text(), QStringLiteral("查找"));
        // Type -1 means all types, as in the combo box; 1536 and 120 are the dialog's opening
        // radius and its row limit.
        const QList<StructureHit> expected = SeedMap::findStructures(114514, 28, 0, -1, 100, -50, 1536, 120);
        const QList<QWidget*> rows = resultRows(&d);
        QCOMPARE(rows.size(), expected.size());
        QCOMPARE(d.statusLabel->text(),
                 QStringLiteral("在 1536 格范围内找到 %1 个「全部结构」，按离中心远近排好了（最多 120 个）").arg(expected.size()));
        const StructureHit first = expected.first();
        // Distances are measured from the search centre (100, -50), hence the plus for z. The
        // fraction is cut off: a hit at (110, -40) is 14.14 blocks away and reads 14.
        const double dx = first.x - 100.0;
        const double dz = first.z + 50.0;
        QStringList texts;
        for (QLabel* l : rows.first()->findChildren<QLabel*>())
            texts.append(l->text());
        QVERIFY2(texts.contains(QStringLiteral("%1  (%2, %3)  ·  %4 格")
                                    .arg(SeedMap::structureName(first.type))
                                    .arg(first.x)
                                    .arg(first.z)
                                    .arg(int(std::sqrt(dx * dx + dz * dz)))),
                 qPrintable(texts.join(QLatin1Char('|'))));
    }

    // Each row's swatch shows the marker colour of the map in either theme;
    // the mineshaft's light brown is no dark blot on the dark card.
    void swatchesKeepTheMarkerColour()
    {
        Motion::installStateFades(); // as start-up does: widget sheets follow the theme
        StructureFinderDialog d(114514, 28, 0, 0, 0);
        d.typeCombo->setCurrentIndex(d.typeCombo->findData(15));
        // The opening search covers all types, so it has to finish before the click can start one
        // for type 15 alone.
        QVERIFY(waitDone(&d));
        QTest::mouseClick(d.findButton, Qt::LeftButton);
        QVERIFY(waitDone(&d));
        QVERIFY(uitest::showWindow(&d, QSize(620, 640)));
        const QList<QWidget*> rows = resultRows(&d);
        QVERIFY(!rows.isEmpty());
        QTest::qWait(100);
        // mid() copes with fewer than three rows.
        for (QWidget* row : rows.mid(0, 3)) {
            QLabel* swatch = nullptr;
            // The swatch is recognised by its 12 x 12 size, which is why the window is shown and
            // laid out first.
            for (QLabel* l : row->findChildren<QLabel*>())
                if (l->size() == QSize(12, 12))
                    swatch = l;
            QVERIFY(swatch);
            const QImage picture = swatch->grab().toImage();
            // The sample is taken inside the swatch, away from its edges.
            QCOMPARE(QColor(picture.pixel(6, 6)).name(), SeedMap::structureColor(15).name());
        }
    }

    void denseTypeWords()
    {
        StructureFinderDialog d(114514, 28, 0, 0, 0);
        QVERIFY(waitDone(&d));
        int dense = -1;
        const QList<SeedMap::StructType> types = SeedMap::structureTypes(0);
        // Entry 0 of the combo box is "all types", so type i sits at entry i + 1. The first dense
        // type wins, and -1 remains if there is none.
        for (int i = 0; i < types.size(); ++i)
            if (types.at(i).dense && dense < 0)
                dense = i + 1;
        QVERIFY(dense > 0);
        QCOMPARE(d.typeCombo->itemText(dense), types.at(dense - 1).name + QStringLiteral("（密集）"));
        d.typeCombo->setCurrentIndex(dense);
        d.radiusSpin->setValue(512);
        QTest::mouseClick(d.findButton, Qt::LeftButton);
        // Changed during the search: the summary quotes the values read at the end.
        d.radiusSpin->setValue(768);
        QVERIFY(waitDone(&d));
        QVERIFY2(d.statusLabel->text().contains(QStringLiteral("在 768 格范围内")), qPrintable(d.statusLabel->text()));
        QVERIFY(d.statusLabel->text().contains(QStringLiteral("「%1（密集）」").arg(types.at(dense - 1).name)));
    }

    void nothingFound()
    {
        // The end has no structures near its centre island at this radius.
        StructureFinderDialog d(114514, 28, 1, 0, 0);
        QVERIFY(waitDone(&d));
        // The first type in the list is the one at combo entry 1, selected next.
        const int type = SeedMap::structureTypes(1).first().type;
        d.typeCombo->setCurrentIndex(1);
        d.radiusSpin->setValue(256);
        QTest::mouseClick(d.findButton, Qt::LeftButton);
        QVERIFY(waitDone(&d));
        // The same search is made directly; a hit would make the empty-result checks meaningless,
        // so the test is skipped instead of failing.
        if (!SeedMap::findStructures(114514, 28, 1, type, 0, 0, 256, 120).isEmpty())
            QSKIP("this seed has a structure next to the centre island");
        QCOMPARE(d.statusLabel->text(), QStringLiteral("在 256 格范围内没找着「%1」，可以把半径调大或换个类型试试。")
                                            .arg(d.typeCombo->currentText()));
        QVERIFY(resultRows(&d).isEmpty());
        // The message label and one further item are left, with no row from the opening search.
        QCOMPARE(d.resultLayout->count(), 2);
        QCOMPARE(qobject_cast<QLabel*>(d.resultLayout->itemAt(0)->widget())->text(), QStringLiteral("没找到"));
    }

    void teleportHeights_data()
    {
        QTest::addColumn<int>("dim");
        QTest::addColumn<QString>("form");
        // %1 is x and %2 is z, with the height fixed per dimension: a hit at (640, -320) gives
        // "/tp @s 640 100 -320". The other two dimensions wrap the command in an execute.
        QTest::newRow("overworld") << 0 << QStringLiteral("/tp @s %1 100 %2");
        QTest::newRow("nether") << -1 << QStringLiteral("/execute in minecraft:the_nether run tp @s %1 80 %2");
        QTest::newRow("end") << 1 << QStringLiteral("/execute in minecraft:the_end run tp @s %1 70 %2");
    }

    void teleportHeights()
    {
        QFETCH(int, dim);
        QFETCH(QString, form);
        StructureFinderDialog d(114514, 28, dim, 0, 0);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(waitDone(&d));
        // A dimension with no hit inside the opening radius gets a second, wider search. The
        // reference call below reads the radius back from the spin box, so it matches whichever
        // search ran last.
        if (resultRows(&d).isEmpty()) {
            d.radiusSpin->setValue(4000);
            d.doFind();
            QVERIFY(waitDone(&d));
        }
        const QList<StructureHit> hits = SeedMap::findStructures(114514, 28, dim, -1, 0, 0, d.radiusSpin->value(), 120);
        QVERIFY(!hits.isEmpty());
        QWidget* row = resultRows(&d).first();
        // mouseClick() aims at the button's centre, so the row must have been laid out first.
        QTRY_VERIFY(row->isVisible() && row->height() > 10);
        QTest::mouseClick(rowButton(row, QStringLiteral("tp")), Qt::LeftButton);
        const QString command = form.arg(hits.first().x).arg(hits.first().z);
        QCOMPARE(QApplication::clipboard()->text(), command);
        QCOMPARE(d.statusLabel->text(), QStringLiteral("传送指令已复制：") + command);

        // The spy has to exist before the click, or the signal would be missed.
        QSignalSpy goTo(&d, &StructureFinderDialog::goTo);
        QTest::mouseClick(rowButton(row, QStringLiteral("居中")), Qt::LeftButton);
        QCOMPARE(goTo.count(), 1);
        QCOMPARE(goTo.first().at(0).toInt(), hits.first().x);
        QCOMPARE(goTo.first().at(1).toInt(), hits.first().z);
        // Centring the map leaves the finder open.
        QVERIFY(d.isVisible());
    }

    void topBitSeedUnsigned()
    {
        // This is 2^64 - 5, which would read -5 if it were printed as signed.
        StructureFinderDialog d(0xFFFFFFFFFFFFFFFBULL, 28, 0, -3, 9);
        bool found = false;
        for (QLabel* l : d.findChildren<QLabel*>())
            found = found || l->text() == QStringLiteral("从地图中心 (-3, 9) 出发，找种子 18446744073709551611 周围的结构");
        QVERIFY(found);
        // Lets the search end before the dialog is destroyed.
        QVERIFY(waitDone(&d));
    }

    void atMost120Rows()
    {
        StructureFinderDialog d(114514, 28, 0, 0, 0);
        QVERIFY(waitDone(&d));
        d.radiusSpin->setValue(4000);
        QTest::mouseClick(d.findButton, Qt::LeftButton);
        QVERIFY(waitDone(&d));
        QApplication::processEvents();
        // The wide radius reaches the row limit, and the summary quotes the limited count.
        QCOMPARE(resultRows(&d).size(), 120);
        QVERIFY(d.statusLabel->text().contains(QStringLiteral("找到 120 个")));
    }

    void lootDialogCentredOnFinder()
    {
        StructureFinderDialog d(114514, 28, 0, 0, 0);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTest::qWait(600); // the finder's own pop-in settles first
        QVERIFY(waitDone(&d));
        QWidget* row = resultRows(&d).first();
        QTRY_VERIFY(row->isVisible() && row->height() > 10);
        QTest::mouseClick(rowButton(row, QStringLiteral("战利品")), Qt::LeftButton);
        LootDialog* loot = d.findChild<LootDialog*>();
        QVERIFY(loot);
        QTRY_VERIFY(loot->isVisible());
        QVERIFY(loot->testAttribute(Qt::WA_DeleteOnClose));
        // After its pop-in settles, the loot dialog sits on the finder's centre
        // (within a few pixels: the dialog may still settle its size once shown).
        const bool centred = QTest::qWaitFor(
            [&] { return (loot->frameGeometry().center() - d.frameGeometry().center()).manhattanLength() <= 12; }, 5000);
        // The distance is |dx| + |dy|: offsets of 7 and 5 pass, 7 and 6 do not. Both geometries
        // are printed on failure.
        QVERIFY2(centred, qPrintable(QStringLiteral("loot %1,%2 %3x%4 finder %5,%6 %7x%8")
                                         .arg(loot->x()).arg(loot->y()).arg(loot->width()).arg(loot->height())
                                         .arg(d.x()).arg(d.y()).arg(d.width()).arg(d.height())));
        // Deletion on close happens later in the event loop, so the guard is polled until it turns
        // null; the raw pointer must not be used after close().
        QPointer<LootDialog> guard(loot);
        loot->close();
        QTRY_VERIFY(!guard);
    }

    void pageOpensFinderAndFollowsGoTo()
    {
        ToolsPage page;
        page.canvas->setFixedSize(300, 240);
        page.resize(1100, 760);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(seedpage::settle(page));
        QTest::mouseClick(page.finderButton, Qt::LeftButton);
        QTest::mouseClick(page.finderButton, Qt::LeftButton);
        const QList<StructureFinderDialog*> open = page.findChildren<StructureFinderDialog*>();
        QCOMPARE(open.size(), 2); // several may be open at once
        StructureFinderDialog* d = open.first();
        QVERIFY(d->testAttribute(Qt::WA_DeleteOnClose));
        // Read before the emit, so that one request can be seen to raise the serial by exactly
        // one.
        const quint64 serial = page.jumpSerial;
        emit d->goTo(640, -320);
        QCOMPARE(page.jumpSerial, serial + 1);
        QCOMPARE(page.statusLabel->text(), QStringLiteral("地图中心已经挪到 (640, -320)"));
        // The serial and status text change at once, but the canvas holds the new origin only
        // after the render has finished.
        QVERIFY(seedpage::settle(page));
        QCOMPARE(QPoint(page.canvas->result.originX, page.canvas->result.originZ), QPoint(640, -320));
        for (StructureFinderDialog* f : open)
            f->close();
        // Drained here while the page still exists; cleanup() runs after it has been destroyed.
        seedpage::drainPool();
    }
};

VR_UI_TEST_MAIN(StructureFinderTest)
#include "tst_structurefinder.moc"
