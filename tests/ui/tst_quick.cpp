/*
 * Drives the QML-backed widgets and their theme object on Qt Quick's software renderer and checks
 * what arrives at the QML root. Values go in through C++ setters or setRootProperty() and are read
 * back with rootProperty(); in the other direction invokeRootMethod() fires a QML signal and a
 * QSignalSpy counts it. The cases share the global accent, the animations setting and one load log
 * on disk, so a case that changes the accent puts it back. The order of the slots matters, because
 * the last case reads log lines that earlier cases caused.
 */
#include "foundation/RiviviziConfig.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/QuickHero.h"
#include "ui/QuickLayer.h"
#include "ui/QuickTheme.h"

#include <QFile>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>

#include <cmath>
#include <limits>

class TestQuick : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void themeValues();
    void heroLoadsOnSoftware();
    void ghostButtonLoads();
    void progressClamped_data();
    void progressClamped();
    void titleSizeSteps_data();
    void titleSizeSteps();
    void propertiesKeptAcrossThemeChange();
    void signalsRelayed();
    void brokenSceneIsEmpty();
    void logAppendsWithinARun();
};

// The backend has to be chosen before the first Qt Quick window exists, since a scene graph that
// is already running does not switch. Removing the old log lets the first load of this run decide
// how the file begins.
void TestQuick::initTestCase()
{
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    QFile::remove(QuickLayer::logPath());
}

void TestQuick::themeValues()
{
    QuickTheme* t = QuickTheme::instance();
    QCOMPARE(QuickTheme::instance(), t);
    QCOMPARE(t->dark(), themeDark);
    QCOMPARE(t->bg().name(), QString(themeDark ? "#0e1319" : "#f2f6fd"));
    QCOMPARE(t->card().name(), QString(themeDark ? "#1a212c" : "#ffffff"));
    QCOMPARE(t->panel().name(), QString(themeDark ? "#151b24" : "#ffffff"));
    QCOMPARE(t->border().name(), QString(themeDark ? "#2c3546" : "#dce5f4"));
    QCOMPARE(t->borderHi().name(), QString(themeDark ? "#3b475c" : "#c4d2e8"));
    QCOMPARE(t->text().name(), QString(themeDark ? "#e7edf7" : "#16202e"));
    QCOMPARE(t->textDim().name(), QString(themeDark ? "#b7c2d5" : "#47546b"));
    QCOMPARE(t->textMute().name(), QString(themeDark ? "#8c99af" : "#77849b"));
    // The track is the one palette entry here with the same value in both themes.
    QCOMPARE(t->track().name(), QStringLiteral("#c9d5e8"));
    QCOMPARE(t->uiName(), QStringLiteral("MarrowUI"));
    QCOMPARE(t->fontFamily(), uiFontFamily());
    // The accent is read live.
    const QColor saved = accentRef();
    accentRef() = QColor("#8A4FD8");
    QCOMPARE(t->accent(), QColor("#8A4FD8"));
    QCOMPARE(t->accentHi(), QColor("#8A4FD8").lighter(115));
    QCOMPARE(t->accentLo(), QColor("#8A4FD8").darker(150));
    accentRef() = saved;
    RiviviziConfig::instance().animations = false;
    QCOMPARE(t->animations(), false);
    RiviviziConfig::instance().animations = true;
    QCOMPARE(t->animations(), true);
}

void TestQuick::heroLoadsOnSoftware()
{
    QuickHero hero;
    hero.resize(640, 200);
    hero.show();
    QVERIFY(hero.isLoaded());
    QVERIFY(hero.rootObject());
    QCOMPARE(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
    QCOMPARE(hero.rootProperty("title").toString(), QStringLiteral("尚未安装"));
    QCOMPARE(hero.rootProperty("loader").toString(), QStringLiteral("原版"));
    QCOMPARE(hero.rootProperty("typeColor").value<QColor>(), QColor("#1A73E8"));
    QCOMPARE(hero.rootProperty("watermarkVisible").toBool(), true);
    // QML finds the theme under the name App; it must be the same singleton that C++ code uses, or
    // a changed() signal would not reach the scene's bindings.
    QCOMPARE(hero.rootContext()->contextProperty("App").value<QObject*>(), QuickTheme::instance());
    auto* image = hero.rootObject()->findChild<QQuickItem*>(QStringLiteral("watermarkImage"));
    QVERIFY(image);
    QCOMPARE(image->property("source").toUrl().toString(),
             QString(themeDark ? "qrc:/tolvin_white.png" : "qrc:/tolvin_black.png"));
    QCOMPARE(image->property("status").toInt(), 1); // Image.Ready: the picture is in the resources
    QCOMPARE(image->opacity(), themeDark ? 0.13 : 0.09);
    // The last argument hides the type badge although a type text and colour are passed with it.
    hero.setVersionInfo(QStringLiteral("1.20.1-fabric"), QStringLiteral("Fabric"), QColor("#2E7D3B"),
                        QStringLiteral("正式版"), QColor("#167cd6"), false);
    QCOMPARE(hero.rootProperty("title").toString(), QStringLiteral("1.20.1-fabric"));
    QCOMPARE(hero.rootProperty("loaderColor").value<QColor>(), QColor("#2E7D3B"));
    QCOMPARE(hero.rootProperty("typeBadgeVisible").toBool(), false);
    hero.setMemStatus(QStringLiteral("内存 6.2 / 16 GB"));
    QCOMPARE(hero.memStatus(), QStringLiteral("内存 6.2 / 16 GB"));
    QCOMPARE(hero.rootProperty("memStatus").toString(), QStringLiteral("内存 6.2 / 16 GB"));
}

void TestQuick::ghostButtonLoads()
{
    QuickLayer layer;
    QVERIFY(layer.load(QStringLiteral("qrc:/qml/GhostButton.qml")));
    layer.resize(120, 40);
    QCOMPARE(layer.rootProperty("implicitHeight").toDouble(), 26.0);
    QVERIFY(layer.rootProperty("implicitWidth").toDouble() >= 24.0);
    layer.setRootProperty("text", QStringLiteral("运行日志"));
    QVERIFY(layer.rootProperty("implicitWidth").toDouble() > 40.0);
    // The signal is declared in QML, so there is no C++ member to point at and the spy has to find
    // it by its string signature.
    QSignalSpy clicked(layer.rootObject(), SIGNAL(clicked()));
    QVERIFY(!layer.invokeRootMethod("noSuchMethod"));
    QVERIFY(layer.invokeRootMethod("clicked"));
    QCOMPARE(clicked.count(), 1);
}

void TestQuick::progressClamped_data()
{
    QTest::addColumn<double>("progress");
    QTest::addColumn<double>("shown");
    QTest::newRow("above one") << 1.7 << 1.0;
    QTest::newRow("negative") << -0.2 << 0.0;
    // NaN fails every ordered comparison, so a clamp has to land it on 0 by the way it is written.
    // QCOMPARE on doubles is relative, which means an expected 0.0 accepts nothing but zero.
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 0.0;
    QTest::newRow("zero") << 0.0 << 0.0;
    QTest::newRow("inside") << 0.42 << 0.42;
}

// The clamp is checked at three places: the static helper, setInstallState() and setProgress().
// The hero is not shown, so its root properties must exist straight after construction.
void TestQuick::progressClamped()
{
    QFETCH(double, progress);
    QFETCH(double, shown);
    QCOMPARE(QuickHero::clampProgress(progress), shown);
    QuickHero hero;
    hero.setInstallState(QStringLiteral("安装中"), true, progress);
    QCOMPARE(hero.rootProperty("progress").toDouble(), shown);
    QCOMPARE(hero.rootProperty("progressVisible").toBool(), true);
    // The property already holds the expected value here, so this step catches a setter that
    // writes the raw number over it, such as 1.7 over 1.0.
    hero.setProgress(progress);
    QCOMPARE(hero.rootProperty("progress").toDouble(), shown);
}

// The step from 30 to 25 lies exactly between 19 and 20 characters. The step from 25 to 21 is
// pinned less tightly: it comes somewhere after 20 and at 27 at the latest.
void TestQuick::titleSizeSteps_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("size");
    QTest::newRow("27 characters") << 27 << 21;
    QTest::newRow("20 characters") << 20 << 25;
    QTest::newRow("19 characters") << 19 << 30;
}

void TestQuick::titleSizeSteps()
{
    QFETCH(int, length);
    QFETCH(int, size);
    QuickHero hero;
    hero.setRootProperty("title", QString(length, QLatin1Char('a')));
    QCOMPARE(hero.rootProperty("titleSize").toInt(), size);
}

// A root property follows the theme until something assigns it; from then on the assigned value
// must survive theme changes. The test emits changed() itself after each write to the accent,
// because that signal is what makes the bindings read it again.
void TestQuick::propertiesKeptAcrossThemeChange()
{
    QuickHero hero;
    const QColor saved = accentRef();
    accentRef() = QColor("#8A4FD8");
    emit QuickTheme::instance()->changed();
    QCOMPARE(hero.rootProperty("loaderColor").value<QColor>(), QColor("#8A4FD8")); // follows until set
    hero.setRootProperty("loaderColor", QColor("#2E7D3B"));
    hero.setStatus(QStringLiteral("就绪"));
    // The accent changes once more after the assignment, so a binding that was still alive would
    // overwrite the green.
    accentRef() = saved;
    emit QuickTheme::instance()->changed();
    QCOMPARE(hero.rootProperty("loaderColor").value<QColor>(), QColor("#2E7D3B"));
    QCOMPARE(hero.rootProperty("status").toString(), QStringLiteral("就绪"));
}

void TestQuick::signalsRelayed()
{
    QuickHero hero;
    QSignalSpy log(&hero, &QuickHero::logClicked);
    QSignalSpy mem(&hero, &QuickHero::memClicked);
    QVERIFY(hero.invokeRootMethod("logClicked"));
    QVERIFY(hero.invokeRootMethod("memClicked"));
    QCOMPARE(log.count(), 1);
    QCOMPARE(mem.count(), 1);
}

// A failed load must leave the layer usable: writes are ignored, reads give an invalid QVariant
// and calls return false. This case also leaves the ERR line that logAppendsWithinARun() looks
// for.
void TestQuick::brokenSceneIsEmpty()
{
    QuickLayer layer;
    QVERIFY(!layer.load(QStringLiteral("qrc:/qml/NoSuchScene.qml")));
    QVERIFY(!layer.isLoaded());
    layer.setRootProperty("title", QStringLiteral("x")); // no root: nothing happens
    QVERIFY(!layer.rootProperty("title").isValid());
    QVERIFY(!layer.invokeRootMethod("clicked"));
}

// Cannot pass when run alone: the second Hero load, the GhostButton load and the ERR line come
// from the cases above.
void TestQuick::logAppendsWithinARun()
{
    // Every load of this run is in the log, the first line truncated the file.
    QuickLayer layer;
    QVERIFY(layer.load(QStringLiteral("qrc:/qml/Hero.qml")));
    // The file is read while the layer is still alive, so the lines must be on disk by the time
    // load() returns.
    QFile file(QuickLayer::logPath());
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString log = QString::fromUtf8(file.readAll());
    QVERIFY(log.startsWith(QStringLiteral("--- load qrc:/qml/Hero.qml  backend=software")));
    QVERIFY(log.count(QStringLiteral("--- load qrc:/qml/Hero.qml")) >= 2);
    QVERIFY(log.contains(QStringLiteral("--- load qrc:/qml/GhostButton.qml")));
    QVERIFY(log.contains(QStringLiteral("    status=1 root=yes errors=0")));
    QVERIFY(log.contains(QStringLiteral("    ERR ")));
    QVERIFY(!QuickLayer::logPath().startsWith(QDir::tempPath() + QStringLiteral("/tolvin")));
}

VR_UI_TEST_MAIN(TestQuick)
#include "tst_quick.moc"
