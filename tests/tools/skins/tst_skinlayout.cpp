// Old 64×32 skins brought into the 64×64 layout as the game reads them: the
// left limbs mirrored from the right ones face by face, nothing smoothed,
// the base layers opaque and a filled hat layer dropped.
#include "tests/support/TestMain.h"
#include "tools/skins/SkinCanvas.h"
#include "tools/skins/SkinLayout.h"

#include <QtTest>

namespace {

// Every pixel a colour of its own, so a pixel tells where it came from.
QRgb marker(int x, int y, int alpha = 255)
{
    return qRgba(x * 4, y * 8, 77, alpha);
}

QImage legacySkin(int hatAlpha = 255, bool holeOutsideTheHat = true)
{
    QImage image(64, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, marker(x, y, x >= 32 && y < 16 ? hatAlpha : 200));
    if (holeOutsideTheHat)
        image.setPixel(60, 28, 0); // the unused corner beside the arm, as most old skins have it
    return image;
}

} // namespace

class TestSkinLayout : public QObject {
    Q_OBJECT

private slots:
    void copiedPixels_data()
    {
        QTest::addColumn<QPoint>("target");
        QTest::addColumn<QPoint>("source");
        QTest::newRow("head stays") << QPoint(10, 10) << QPoint(10, 10);
        QTest::newRow("right arm stays") << QPoint(50, 25) << QPoint(50, 25);
        // Left leg: each face of the right leg, moved and mirrored.
        QTest::newRow("leg top, first column") << QPoint(20, 48) << QPoint(7, 16);
        QTest::newRow("leg top, last column") << QPoint(23, 48) << QPoint(4, 16);
        QTest::newRow("leg bottom") << QPoint(24, 51) << QPoint(11, 19);
        QTest::newRow("leg front") << QPoint(20, 52) << QPoint(7, 20);
        QTest::newRow("leg front, low corner") << QPoint(23, 63) << QPoint(4, 31);
        QTest::newRow("leg outer side") << QPoint(27, 52) << QPoint(0, 20);
        QTest::newRow("leg inner side") << QPoint(19, 52) << QPoint(8, 20);
        QTest::newRow("leg back") << QPoint(31, 60) << QPoint(12, 28);
        // Left arm, the same way.
        QTest::newRow("arm top") << QPoint(39, 48) << QPoint(44, 16);
        QTest::newRow("arm bottom") << QPoint(40, 50) << QPoint(51, 18);
        QTest::newRow("arm front") << QPoint(36, 52) << QPoint(47, 20);
        QTest::newRow("arm outer side") << QPoint(43, 55) << QPoint(40, 23);
        QTest::newRow("arm inner side") << QPoint(32, 52) << QPoint(51, 20);
        QTest::newRow("arm back") << QPoint(47, 63) << QPoint(52, 31);
    }
    void copiedPixels()
    {
        QFETCH(QPoint, target);
        QFETCH(QPoint, source);
        const QImage modern = skinlayout::toModern(legacySkin());
        QCOMPARE(modern.size(), QSize(64, 64));
        QCOMPARE(modern.format(), QImage::Format_ARGB32);
        // Base layers are opaque whatever the file held.
        QCOMPARE(modern.pixel(target), marker(source.x(), source.y(), 255));
    }

    void lowerHalfOutsideTheLimbs_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<uint>("pixel");
        QTest::newRow("right leg second layer") << QPoint(4, 40) << 0u;
        QTest::newRow("left leg second layer") << QPoint(4, 52) << 0u;
        QTest::newRow("left arm second layer") << QPoint(52, 52) << 0u;
        QTest::newRow("corner inside the base area: opaque black") << QPoint(16, 48) << 0xFF000000u;
        QTest::newRow("corner between the arm's top and bottom") << QPoint(47, 48) << 0xFF000000u;
    }
    void lowerHalfOutsideTheLimbs()
    {
        QFETCH(QPoint, at);
        QFETCH(uint, pixel);
        QCOMPARE(uint(skinlayout::toModern(legacySkin()).pixel(at)), pixel);
    }

    void hatLayer_data()
    {
        QTest::addColumn<int>("hatAlpha");
        QTest::addColumn<bool>("hole");
        QTest::addColumn<int>("shownAlpha");
        // Old skins with no transparency in the right half meant no hat.
        QTest::newRow("fully opaque: dropped") << 255 << false << 0;
        QTest::newRow("one transparent pixel: kept") << 255 << true << 255;
        QTest::newRow("translucent hat: kept as it is") << 100 << false << 100;
    }
    void hatLayer()
    {
        QFETCH(int, hatAlpha);
        QFETCH(bool, hole);
        QFETCH(int, shownAlpha);
        const QImage modern = skinlayout::toModern(legacySkin(hatAlpha, hole));
        QCOMPARE(qAlpha(modern.pixel(40, 8)), shownAlpha);
        QCOMPARE(qRed(modern.pixel(40, 8)), qRed(marker(40, 8)));
        // The arm beside it stays opaque either way.
        QCOMPARE(qAlpha(modern.pixel(44, 20)), 255);
    }

    void otherSizesUnchanged()
    {
        QImage square(64, 64, QImage::Format_RGB32);
        square.fill(qRgb(1, 2, 3));
        QCOMPARE(skinlayout::toModern(square), square.convertToFormat(QImage::Format_ARGB32));
        QImage large(128, 128, QImage::Format_ARGB32);
        large.fill(0x80112233);
        QCOMPARE(skinlayout::toModern(large).size(), QSize(128, 128));
    }

    void canvasTakesTheConversion()
    {
        SkinCanvas canvas;
        canvas.setImage(legacySkin());
        QCOMPARE(canvas.image(), skinlayout::toModern(legacySkin()));
    }
};

VR_TEST_MAIN(TestSkinLayout)
#include "tst_skinlayout.moc"
