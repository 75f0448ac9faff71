// Pictures of the mod translation dialog for review, one run per theme: the
// list with usable and unusable rows, a run in progress, a finished run and
// a failed pack. The dark run also checks that its pictures differ from the
// light ones.
#include "net/TranslationTransport.h"
#include "tests/mods/ChatStandIn.h"
#include "tests/mods/TranslateDialogKit.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/Motion.h"

#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QSet>

#ifndef VR_BUILD_DIR
// Without a path from the build, the pictures land in a screenshots folder below the working
// directory.
#define VR_BUILD_DIR "."
#endif

using namespace translatekit;

class ModTranslateScreensTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    std::unique_ptr<ChatStandIn> m_chat;

    QString modsDir() const { return m_env.gameDir() + QStringLiteral("/mods"); }
    QString packDir() const { return m_env.gameDir() + QStringLiteral("/resourcepacks"); }

    // Grabs the widget, checks that something was drawn and writes the picture under a name made
    // of state and theme, such as mod-translate-list-dark.png. In the dark theme it then looks for
    // the light picture of the same state.
    static void save(QWidget* w, const QString& state)
    {
        QTest::qWait(400); // the card's pop and the fades settle
        const QImage image = w->grab().toImage();
        QSet<QRgb> colours;
        // Every third pixel in both directions is enough to count colours. A grab of 880 by 640
        // pixels gives 294 x 214 = 62916 samples.
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                colours.insert(image.pixel(x, y));
        const QString name = QStringLiteral("mod-translate-") + state;
        QVERIFY2(colours.size() > 12, qPrintable(name + QStringLiteral(" looks blank")));
        const QString dir = QStringLiteral(VR_BUILD_DIR "/screenshots");
        QVERIFY(QDir().mkpath(dir));
        const QString path =
            QStringLiteral("%1/%2-%3.png").arg(dir, name, themeDark ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY(image.save(path));
        if (themeDark) {
            // Only an earlier light run into the same directory can supply this file. If it is
            // absent the image is null and the comparison is skipped, so a dark run also passes by
            // itself. The format is converted first because images in different formats can
            // compare unequal without any visible difference.
            const QImage light(QStringLiteral("%1/%2-light.png").arg(dir, name));
            if (!light.isNull())
                QVERIFY2(light.convertToFormat(image.format()) != image, qPrintable(name + QStringLiteral(" same in both themes")));
        }
    }

    // Three jars carry a language file with 2480, 311 and 96 texts. The other two have nothing to
    // translate: lithium has no language file at all, and modmenu has one that is an empty object.
    void mixedJars()
    {
        const QString m = modsDir() + QLatin1Char('/');
        QString error;
        QVERIFY2(pyjars::write({langJar(m + QStringLiteral("create-0.5.1.jar"), QStringLiteral("create"), texts(2480)),
                                langJar(m + QStringLiteral("jei-15.2.jar"), QStringLiteral("jei"), texts(311)),
                                {m + QStringLiteral("lithium-0.12.jar"), {{QStringLiteral("fabric.mod.json"), "{}"}}},
                                {m + QStringLiteral("modmenu-9.0.jar"),
                                 {{QStringLiteral("assets/modmenu/lang/en_us.json"), "{}"}}},
                                langJar(m + QStringLiteral("sodium-0.5.8.jar"), QStringLiteral("sodium"), texts(96))},
                               &error),
                 qPrintable(error));
    }

    // Puts both folders and the settings back to a known state. Call it before building the
    // dialog, and before planting anything at the pack path, since it clears that path.
    void fresh(bool machine)
    {
        QDir(modsDir()).removeRecursively();
        QDir(packDir()).removeRecursively();
        // failed() leaves a plain file at this path. Removing a directory recursively does not
        // delete such a file, so it needs its own call.
        QFile::remove(packDir());
        QDir().mkpath(modsDir());
        mixedJars();
        Settings s;
        s.machine = machine;
        s.backend = 99;
        s.endpoint = m_chat->endpoint();
        s.key = QStringLiteral("sk-shots");
        apply(s, m_env.gameDir());
    }

private slots:
    void initTestCase()
    {
        net::installTranslationTransport();
        Motion::installStateFades(); // as start-up does: widget sheets follow the theme
        m_chat = std::make_unique<ChatStandIn>(QStringLiteral("127.0.0.3"));
    }

    void list()
    {
        fresh(false);
        ModTranslateDialog dialog(modsDir());
        QVERIFY(uitest::showWindow(&dialog, QSize(880, 640)));
        save(&dialog, QStringLiteral("list"));
        // In the picture every ticked row's box is drawn, filled with the
        // accent as the option's box is; an unticked row's box is not.
        QListWidget* list = dialog.modList();
        // visualItemRect() answers in viewport coordinates, so the viewport is grabbed and not the
        // list with its frame. Otherwise the row rectangles would be shifted against the picture.
        const QImage image = list->viewport()->grab().toImage();
        const QColor on = accent();
        for (int row = 0; row < list->count(); ++row) {
            const QRect item = list->visualItemRect(list->item(row));
            int filled = 0;
            for (int y = item.top(); y <= item.bottom(); ++y)
                for (int x = item.left(); x < item.left() + 30; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // The three channel differences are added up. A pixel that is off by 10 in
                    // each channel gives 30 and counts as accent, one that is off by 20 in two
                    // channels gives 40 and does not.
                    filled += qAbs(c.red() - on.red()) + qAbs(c.green() - on.green()) + qAbs(c.blue() - on.blue()) < 40;
                }
            const bool ticked = list->item(row)->checkState() == Qt::Checked;
            // A ticked row needs an area of at least 100 accent pixels, as much as a 10 by 10
            // square. In an unticked row a single one fails the test.
            QVERIFY2(ticked ? filled >= 100 : filled == 0,
                     qPrintable(QStringLiteral("row %1: %2 accent pixels").arg(row).arg(filled)));
        }
    }

    void running()
    {
        fresh(true);
        m_chat->hold();
        ModTranslateDialog dialog(modsDir());
        QVERIFY(uitest::showWindow(&dialog, QSize(880, 640)));
        QTest::mouseClick(dialog.onlyMissingBox(), Qt::LeftButton);
        QVERIFY(dialog.onlyMissingBox()->isChecked());
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !m_chat->seen().isEmpty(); }, 60000));
        QTest::qWait(200);
        save(&dialog, QStringLiteral("running"));
        // The held answers are let go before waiting for the end, so that the run can finish while
        // the dialog still exists.
        m_chat->release();
        QVERIFY(QTest::qWaitFor([&] { return !dialog.running(); }, 120000));
    }

    void done()
    {
        fresh(false);
        ModTranslateDialog dialog(modsDir());
        QVERIFY(uitest::showWindow(&dialog, QSize(880, 640)));
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !dialog.running(); }, 120000));
        QVERIFY(dialog.folderButton()->isEnabled());
        save(&dialog, QStringLiteral("done"));
    }

    void failed()
    {
        fresh(false);
        // An empty plain file takes the place of the pack folder, so no folder can be made there
        // and writing the pack fails. It must come after fresh(), which would delete it.
        QFile blocker(packDir());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ModTranslateDialog dialog(modsDir());
        QVERIFY(uitest::showWindow(&dialog, QSize(880, 640)));
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !dialog.running(); }, 120000));
        save(&dialog, QStringLiteral("failed"));
    }

    // Machine translation asked for, the AI service switched off: the pack
    // holds only the glossary's swaps and the dialog ends in a warning.
    void engineDown()
    {
        fresh(true);
        Settings s;
        s.machine = true;
        s.backend = 99;
        s.endpoint = QStringLiteral("http://127.0.0.1:9/v1");
        s.key = QStringLiteral("sk-shots");
        apply(s, m_env.gameDir());
        ModTranslateDialog dialog(modsDir());
        QVERIFY(uitest::showWindow(&dialog, QSize(880, 640)));
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !dialog.running(); }, 120000));
        QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("翻译引擎不可用：AI 服务没有返回译文"));
        QTest::qWait(300);
        save(&dialog, QStringLiteral("engine-down"));
    }
};

VR_UI_TEST_MAIN(ModTranslateScreensTest)
#include "tst_modtranslatescreens.moc"
