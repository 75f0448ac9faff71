#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/Toast.h"

#include <memory>

// Under the address sanitizer, freed memory is handed out again at once, so
// a card of a new window may take the address of a dead one.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=0";
}

// Toasts on a window that is destroyed while they still slide, then toasts
// on new windows: nothing may touch the animations of the cards that went
// with the first window.
class TestToastWindowGone : public QObject {
    Q_OBJECT
private slots:
    void windowDestroyedWhileToastsSlide()
    {
        for (int round = 0; round < 25; ++round) {
            auto window = std::make_unique<QWidget>();
            QVERIFY(uitest::showWindow(window.get(), QSize(800, 600)));
            for (int i = 0; i < 4; ++i)
                showToast(window.get(), QStringLiteral("第 %1 条").arg(i), i % 4, 2000);
            const int sticky = beginToast(window.get(), QStringLiteral("进行中"));
            QTest::qWait(40); // the cards are moving now
            window.reset();
            updateToast(sticky, QStringLiteral("窗口已关闭"));
            finishToast(sticky, QString(), ToastSuccess);
            QApplication::processEvents();
        }
        auto last = std::make_unique<QWidget>();
        QVERIFY(uitest::showWindow(last.get(), QSize(800, 600)));
        showToast(last.get(), QStringLiteral("最后一条"), ToastInfo, 1200);
        QTest::qWait(400);
        QWidget* layer = last->findChild<QWidget*>(QStringLiteral("toastLayer"));
        QVERIFY(layer);
        QCOMPARE(layer->findChildren<QWidget*>(QStringLiteral("toastCard")).size(), 1);
    }
};

VR_UI_TEST_MAIN(TestToastWindowGone)
#include "tst_toastwindowgone.moc"
