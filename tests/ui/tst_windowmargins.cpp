#include "tests/ui/UiTestMain.h"
#include "ui/WindowMargins.h"

#include <QGuiApplication>

// The margin layout is decided once per process, so each case is its own
// CTest entry; VR_EXPECT_MARGINS carries the expected answer.
class TestWindowMargins : public QObject {
    Q_OBJECT
private slots:
    void decidedFromThePlatform()
    {
        const QByteArray expected = qgetenv("VR_EXPECT_MARGINS");
        if (expected.isEmpty()) {
            // Plain offscreen run: never translucent unless forced.
            QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
            QCOMPARE(windowMarginsEnabled(), qgetenv("MARROW_WINDOW_MARGINS") == "1");
            return;
        }
        QCOMPARE(windowMarginsEnabled(), expected == "1");
        QCOMPARE(windowMarginsEnabled(), expected == "1"); // the same answer on every call
    }
};

VR_UI_TEST_MAIN(TestWindowMargins)
#include "tst_windowmargins.moc"
