/*
 * Builds icons through lineIcon and checks the pixmaps for size, a plausible amount of drawing,
 * pure colour and repeatability. A table runs this over ten kinds at three sizes, and two short
 * tests cover the difference between kinds and a size of zero.
 */
#include "tests/ui/UiTestMain.h"
#include "ui/LineIcon.h"
#include "ui/LineIconMaker.h"

#include <QImage>

// lineIcon: the painter's icons as QIcon pixmaps of the asked size.
class LineIconMakerTest : public QObject {
    Q_OBJECT

private slots:
    void kindsAndSizes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("size");
        const int kinds[] = {LineIcon::Box, LineIcon::Grid, LineIcon::Play, LineIcon::Refresh, LineIcon::Folder,
                             LineIcon::Trash, LineIcon::Download, LineIcon::Check, LineIcon::ChevronRight,
                             LineIcon::Person};
        for (int kind : kinds)
            for (int size : {16, 24, 48})
                QTest::addRow("kind %d, %d px", kind, size) << kind << size;
    }

    void kindsAndSizes()
    {
        QFETCH(int, kind);
        QFETCH(int, size);
        const QColor colour("#167CD6");
        const QIcon icon = lineIcon(kind, colour, size);
        QVERIFY(!icon.isNull());
        // A fixed format is needed because images of different formats do not compare equal, and
        // the second rendering at the end is converted the same way.
        const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(size, size));
        int drawn = 0;
        bool onlyColour = true;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 0)
                    ++drawn;
                // Only fully opaque pixels must match exactly. In half-transparent edge pixels,
                // rounding from premultiplied storage can shift the colour slightly.
                if (c.alpha() == 255 && c.rgb() != colour.rgb())
                    onlyColour = false;
            }
        // Both bounds grow with the icon: at 24 px, between 25 and 575 of the 576 pixels may be
        // touched, faint edges included.
        QVERIFY2(drawn > size, "the icon has visible strokes");
        QVERIFY2(drawn < size * size, "the icon keeps a transparent background");
        QVERIFY(onlyColour);
        // Drawn afresh but always the same.
        QCOMPARE(lineIcon(kind, colour, size).pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32),
                 image);
    }

    void kindsDiffer()
    {
        // Colour and size are the same for both icons, so only the shape can make the images
        // differ.
        const QImage box = lineIcon(LineIcon::Box, Qt::black, 24).pixmap(24, 24).toImage();
        const QImage play = lineIcon(LineIcon::Play, Qt::black, 24).pixmap(24, 24).toImage();
        QVERIFY(box != play);
    }

    void zeroSizeHasNoPixels()
    {
        const QIcon icon = lineIcon(LineIcon::Box, Qt::black, 0);
        QVERIFY(icon.pixmap(16, 16).isNull() || icon.availableSizes().isEmpty());
        // An icon that holds no pixmap reports no sizes, which is what a size of 0 must lead to.
        QVERIFY(icon.availableSizes().isEmpty());
    }
};

VR_UI_TEST_MAIN(LineIconMakerTest)
#include "tst_lineiconmaker.moc"
