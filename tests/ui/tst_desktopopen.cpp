/*
 * Checks both results of openWithDesktop: true with the exact path handed to the desktop, or false
 * with a warning toast in the given window. A DesktopOpenRecorder receives the paths while it
 * lives; the other test creates none and so meets a platform without a handler.
 */
#include "tests/support/DesktopOpenRecorder.h"
#include "tests/ui/UiTestMain.h"
#include "ui/DesktopOpen.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

namespace {

QStringList toastTexts(QWidget* window)
{
    QStringList out;
    // Reads the message from a property, so the comparison does not depend on how the label
    // formats its text.
    for (QLabel* l : window->findChildren<QLabel*>(QStringLiteral("toastText")))
        out.append(l->property("toastPlain").toString());
    return out;
}

} // namespace

// openWithDesktop: the desktop opens the path, or a warning toast says it
// could not.
class DesktopOpenTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void opensThroughTheDesktop()
    {
        const QString path = m_dir.path() + QStringLiteral("/报告 1.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        auto recorder = std::make_unique<DesktopOpenRecorder>();
        QWidget window;
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(openWithDesktop(path, &window));
        QCOMPARE(recorder->opened, QStringList{path});
        recorder.reset();
        // Leaves time for a late toast to appear before its absence is checked.
        QTest::qWait(100);
        QVERIFY(toastTexts(&window).isEmpty());
    }

    void noHandlerShowsAWarning()
    {
        // The offscreen platform has no desktop handler at all.
        QWidget window;
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString path = m_dir.path();
        QVERIFY(!openWithDesktop(path, &window));
        QTRY_COMPARE(toastTexts(&window), QStringList{QStringLiteral("无法打开：") + path});
        // An empty path with no window must also return false, with nowhere to show a toast.
        QVERIFY(!openWithDesktop(QString(), nullptr));
    }
};

VR_UI_TEST_MAIN(DesktopOpenTest)
#include "tst_desktopopen.moc"
