/*
 * Asks lineIcon for icons at small, partly odd pixel sizes and examines the pixmaps they give
 * back. One test covers size, coverage, repeatability and the effect of the colour; the other
 * covers a size of zero.
 */
#include "tests/ui/UiTestMain.h"
#include "ui/LineIcon.h"
#include "ui/LineIconImage.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

class TestLineIconImage : public QObject {
    Q_OBJECT
private slots:
    void sizes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("size");
        QTest::newRow("download 15") << int(LineIcon::Download) << 15;
        QTest::newRow("trash 15") << int(LineIcon::Trash) << 15;
        QTest::newRow("grid 19") << int(LineIcon::Grid) << 19;
        QTest::newRow("box 18") << int(LineIcon::Box) << 18;
    }

    void sizes()
    {
        QFETCH(int, kind);
        QFETCH(int, size);
        const QColor colour(QStringLiteral("#C4871A"));
        // QIcon may hand out a pixmap smaller than the one asked for, so the size check below
        // shows that the icon really holds this size.
        const QImage a = lineIcon(kind, colour, size).pixmap(size, size).toImage();
        QCOMPARE(a.size(), QSize(size, size));
        // Some pixels carry the colour, the corners stay transparent.
        int painted = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                painted += qAlpha(a.pixel(x, y)) > 128 ? 1 : 0;
        QVERIFY(painted > 0);
        // A line icon covers less than half of its square. At 15 px the integer limit is 225 / 2 =
        // 112, so at most 111 pixels may be painted.
        QVERIFY(painted < size * size / 2);
        QCOMPARE(qAlpha(a.pixel(0, 0)), 0);
        // Nothing is cached, and the same call paints the same pixels.
        const QImage b = lineIcon(kind, colour, size).pixmap(size, size).toImage();
        QCOMPARE(a, b);
        // Kind and size are unchanged, so a difference can only come from the colour.
        const QImage other = lineIcon(kind, QColor(Qt::white), size).pixmap(size, size).toImage();
        QVERIFY(other != a);
    }

    void zeroSizeIsEmpty()
    {
        QVERIFY(lineIcon(LineIcon::Box, Qt::white, 0).isNull());
        // Asking for 16 px must not make an image out of an icon built with size 0.
        QVERIFY(lineIcon(LineIcon::Box, Qt::white, 0).pixmap(16, 16).isNull());
    }
};

VR_UI_TEST_MAIN(TestLineIconImage)
#include "tst_lineiconimage.moc"
