// Every screen of the launcher looked at in one theme (the process's), at the
// window's default and its minimum size: each page and each of its tabs, the
// tool and other dialogs, toasts of each kind, the combo pop-ups and the
// launch overlay. One line per finding; each screen with findings leaves a
// picture with them outlined in <build>/screenshots/audit-*.
#include "accounts/AccountDialog.h"
#include "app/CrashDialog.h"
#include "app/LaunchOverlay.h"
#include "app/MainWindow.h"
#include "foundation/RiviviziConfig.h"
#include "game/CrashAnalysis.h"
#include "lan/LanPage.h"
#include "mods/ModGraphDialog.h"
#include "mods/ModTranslateDialog.h"
#include "mods/ModsPage.h"
#include "pages/ImportDialog.h"
#include "pages/MorePage.h"
#include "tests/app/LayoutAudit.h"
#include "tests/support/TestEnv.h"
#include "tests/tools/schematics/SchematicModels.h"
#include "tests/ui/UiTestMain.h"
#include "tools/text/GradientTextDialog.h"
#include "tools/items/LootDialog.h"
#include "tools/seedmap/OreSectionDialog.h"
#include "tools/schematics/SchematicPage.h"
#include "tools/skins/SkinLibraryWindow.h"
#include "tools/seedmap/StructureFinderDialog.h"
#include "ui/ToolDialog.h"
#include "tools/ToolHubPage.h"
#include "ui/AppFilters.h"
#include "ui/Motion.h"
#include "ui/PageHost.h"
#include "ui/Toast.h"

#include <QDir>
#include <QJsonObject>
#include <QSet>

#include <functional>
#include <memory>

#ifndef VR_BUILD_DIR
// Without a build directory from the build system, pictures go below the current directory.
#define VR_BUILD_DIR "."
#endif

namespace {

// Findings accepted as they are, each with its reason. "mended elsewhere":
// the fault belongs to work that lands on its own; the exception goes once
// that work is in.
const QList<audit::Exception> kAccepted = {
    // The look as given.
    {"outline", "TesselButton[^/ ]*\\[seg(On)?\\]",
     "segments and rail entries are the tabs of a group: the chosen one is filled, the others are bare"},
    {"outline", "@light.*TesselButton[^/ ]*\\[(secondary|ghost)\\]",
     "light theme: the outlined kinds' hairline is black at alpha 18/22 by design, their fill comes on hover"},
    {"outline", "(QPushButton|QPushButton#[A-Za-z]+) ",
     "plain push buttons keep the application style sheet's border (#D7E1F1, dark #242F40), given by value"},
    {"contrast|outline", "FormatCodeDialog.*#code_",
     "each format code's swatch is the game's own colour for that code, with the text colour the tool gives"},
    {"english", "MCIM 镜像访问，无需 API key", "the source choice's text as the launcher states it"},
};

// A screen's name, used in findings and picture names, with the steps that bring it up. The window
// is passed in rather than captured, so the list does not depend on which window is being audited.
struct Screen {
    QString name;
    std::function<void(MainWindow&)> open;
};

} // namespace

// Findings are collected rather than checked on the spot: auditWindow and auditDialog pass each
// Auditor to record, which adds to the members below, and everyScreen gives one verdict after both
// sizes. A bad screen therefore does not keep the later ones from being looked at.
class LayoutAuditTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    QString m_folder;
    QStringList m_lines;
    // Findings that no exception covers, over both window sizes. This number alone decides whether
    // everyScreen passes.
    int m_open = 0;
    // Patterns of the exceptions that matched at least once, used at the end to name those that
    // did not.
    QSet<QString> m_used;

    QString theme() const { return themeDark ? QStringLiteral("dark") : QStringLiteral("light"); }

    void record(audit::Auditor& auditor, const QString& name)
    {
        // Counted per screen as well as in m_open, because a picture is saved only for a screen
        // that has open findings itself.
        int open = 0;
        for (const audit::Finding& f : auditor.findings()) {
            const audit::Exception* accepted = audit::acceptedBy(f, kAccepted);
            const QString line = audit::findingLine(f) + (accepted ? QStringLiteral(" (accepted: %1)").arg(QString::fromUtf8(accepted->why)) : QString());
            m_lines << line;
            if (!accepted)
                ++open;
            else
                m_used.insert(accepted->pattern);
        }
        m_open += open;
        // The filter outlines just the findings that count against the screen; accepted ones
        // appear in the log lines but not in the picture.
        if (open > 0)
            auditor.marked([](const audit::Finding& f) { return !audit::acceptedBy(f, kAccepted); }).save(m_folder + QStringLiteral("/audit-%1-%2.png").arg(name, theme()));
        if (open > 0)
            savePanelPictures(auditor, name);
    }

    void savePanelPictures(const audit::Auditor& auditor, const QString& name)
    {
        const QList<QImage>& pictures = auditor.panelPictures();
        // File numbers start at 1, giving for example audit-home-default-list1-dark.png.
        for (int i = 0; i < pictures.size(); ++i)
            pictures.at(i).save(m_folder + QStringLiteral("/audit-%1-list%2-%3.png").arg(name).arg(i + 1).arg(theme()));
    }

    // Audits the window as it is and each of its combo pop-ups.
    void auditWindow(MainWindow& w, const QString& name)
    {
        audit::waitStill(&w, 350);
        // The theme is part of the audited name, as in home-default@light, which lets an exception
        // such as the one starting with @light apply to a single theme.
        audit::Auditor auditor(name + QLatin1Char('@') + theme());
        auditor.audit(&w, &w);
        auditor.auditPopups(&w, &w);
        record(auditor, name);
    }

    void auditDialog(MainWindow& w, QWidget* dialog, const QString& name)
    {
        // Closing the dialog deletes it, so callers must pass one made with new and not touch it
        // afterwards. A QVERIFY that fails in here leaves only this helper: the test is marked as
        // failed, but the caller goes on to its next dialog.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        audit::waitStill(dialog, 350);
        audit::Auditor auditor(name + QLatin1Char('@') + theme());
        auditor.audit(dialog, &w);
        auditor.auditPopups(dialog, &w);
        record(auditor, name);
        dialog->close();
        QApplication::processEvents();
    }

    QList<Screen> pageScreens() const
    {
        // The steps run long after these loops have ended, so each lambda captures its index by
        // value.
        QList<Screen> screens;
        // The order follows the numbers switchPage() takes: mods is 2, lan is 4 and more is 6, as
        // the entries below use them.
        const char* const names[] = {"home", "versions", "mods", "download", "lan", "files", "more"};
        for (int page = 0; page < 7; ++page)
            screens << Screen{QString::fromLatin1(names[page]), [page](MainWindow& w) { w.switchPage(page); }};
        // Numbering starts at 1 because the plain "mods" screen, opened earlier in the same
        // window, already shows the page before any category is chosen. The lan modes and the more
        // pages start at 1 for the same reason.
        for (int category = 1; category <= 5; ++category)
            screens << Screen{QStringLiteral("mods-tab%1").arg(category), [category](MainWindow& w) {
                                  w.switchPage(2);
                                  w.mods()->setCategory(category);
                              }};
        for (int mode = 1; mode <= 3; ++mode)
            screens << Screen{QStringLiteral("lan-mode%1").arg(mode), [mode](MainWindow& w) {
                                  w.switchPage(4);
                                  w.lan()->setMode(mode, false);
                              }};
        // Seven is the upper bound; auditSize skips the indexes for which the page has no entry.
        for (int index = 1; index < 8; ++index)
            screens << Screen{QStringLiteral("more-page%1").arg(index), [index](MainWindow& w) {
                                  w.switchPage(6);
                                  w.more()->setPage(index);
                              }};
        for (int tool = 0; tool < 3; ++tool)
            screens << Screen{QStringLiteral("toolhub-page%1").arg(tool), [tool](MainWindow& w) {
                                  w.switchPage(6);
                                  w.more()->showSeedMap();
                                  // The hub is asked for only after showSeedMap(), and may still
                                  // be null.
                                  if (ToolHubPage* hub = w.more()->toolHub())
                                      hub->setPage(tool);
                              }};
        return screens;
    }

    // The schematic tool with a small model loaded and its edit bar open:
    // the header's facts beside the model's size, and the brush list.
    void auditSchematic(MainWindow& w, const QString& sizeName)
    {
        w.switchPage(6);
        w.more()->showSeedMap();
        ToolHubPage* hub = w.more()->toolHub();
        QVERIFY(hub);
        hub->setPage(2);
        SchematicPage* page = hub->schematicPage();
        QVERIFY(page);
        // Builds 5 × 4 × 3 = 60 cells. x + y * 5 + z * 20 numbers them from 0 to 59, and every
        // third one gets a block from the three-entry palette, counted from 1; the others stay 0.
        // Cell (3,0,0) has number 3 and gets block 1, (1,1,0) has number 6 and gets block 2, and
        // (2,2,0) has number 12 and gets block 3, so the brush list has three blocks in use.
        litematic::Loaded model = schematicmodels::make(
            5, 4, 3, {QStringLiteral("minecraft:oak_planks"), QStringLiteral("minecraft:glass"), QStringLiteral("minecraft:stone")},
            [](int x, int y, int z) { return quint16((x + y * 5 + z * 20) % 3 == 0 ? 1 + (x + z) % 3 : 0); });
        model.name = QStringLiteral("小木屋");
        model.author = QStringLiteral("Velmar");
        const QString file = QDir::homePath() + QStringLiteral("/cabin.litematic");
        QString error;
        // The model goes through a real file, so the page loads it by the same call as any other
        // schematic.
        QVERIFY2(litematic::save(file, model, &error), qPrintable(error));
        page->openFile(file);
        // openFile() returns before the model is ready, and an audit at that point would look at a
        // page that is still loading.
        QVERIFY(QTest::qWaitFor([page] { return !page->loadPending(); }, 30000));
        // Clicks only while the brush list is out of sight, since the bar may be open already.
        if (!page->paletteCombo()->isVisible())
            QTest::mouseClick(page->editBarButton(), Qt::LeftButton);
        auditWindow(w, QStringLiteral("schematic-edit-") + sizeName);
    }

    // The gradient tool's section-sign code of a line without spaces: one
    // long run of code that the box must wrap, not push past its card.
    void auditGradientCode(MainWindow& w, const QString& sizeName)
    {
        auto* dialog = new GradientTextDialog(&w);
        dialog->textEdit->setText(QStringLiteral("WelcomeToVelmarRivivizi"));
        // The text is set first, so the section-sign code that the click brings up is made from
        // the long word.
        QTest::mouseClick(dialog->sectionFormButton, Qt::LeftButton);
        auditDialog(w, dialog, QStringLiteral("gradient-code-") + sizeName);
    }

    void auditSize(const QSize& size, const QString& sizeName)
    {
        MainWindow w;
        // Both hooks become empty functions, so closing this window can neither start the watchdog
        // that ends a process nor quit the application while tests remain.
        w.startCloseWatchdog = [] {};
        w.quitApplication = [] {};
        w.resize(size);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(500);

        for (const Screen& screen : pageScreens()) {
            // "more-page" is nine characters long, so midRef(9) is the index: more-page5 gives 5
            // and is skipped when the page has five entries or fewer, as the last valid index is
            // then 4.
            if (screen.name.startsWith(QLatin1String("more-page")) && w.more()->entries.size() <= screen.name.midRef(9).toInt())
                continue;
            screen.open(w);
            auditWindow(w, screen.name + QLatin1Char('-') + sizeName);
        }

        auditSchematic(w, sizeName);

        // Toasts of each kind, and a progress toast that grows and then
        // ends in failure.
        w.switchPage(0);
        // The long duration keeps the first three toasts up until the audit below has seen them
        // together with the failed one.
        showToast(&w, QStringLiteral("已复制到剪贴板"), ToastInfo, 60000);
        showToast(&w, QStringLiteral("Fabric 0.15.11 安装完成"), ToastSuccess, 60000);
        showToast(&w, QStringLiteral("磁盘空间不足，已暂停下载"), ToastWarning, 60000);
        // The number returned identifies this toast, so the update and the finish change it in
        // place instead of adding new ones.
        const int progress = beginToast(&w, QStringLiteral("正在安装 1.19.4"));
        updateToast(progress, QStringLiteral("正在安装 1.19.4：资源文件 812 / 3410，库文件 42 / 57，已下载 187.4 MB"));
        finishToast(progress, QStringLiteral("1.19.4 安装失败：资源文件 minecraft/sounds/ambient/cave/cave13.ogg 校验不符，请重试"),
                    ToastError);
        auditWindow(w, QStringLiteral("toasts-") + sizeName);

        // Laid over the first host's page, the way the home page's own overlay covers it.
        auto* overlay = new LaunchOverlay(w.hosts().at(0)->page());
        overlay->setGeometry(w.hosts().at(0)->page()->rect());
        overlay->begin(QStringLiteral("1.20.1-fabric-0.15.11"), QStringLiteral("Fabric"), 4096, 8);
        overlay->setJava(QStringLiteral("/usr/lib/jvm/java-17-openjdk-amd64/bin/java"), 17);
        // 37 of 120 files leave 83 waiting, and 18 of 58 MB is 31%, which gives a long progress
        // line to fit at both sizes.
        overlay->setFiles(TransferFigures{120, 0, 37, 0, 18 * 1024 * 1024, 58 * 1024 * 1024});
        overlay->setStage(QStringLiteral("补全游戏文件"));
        auditWindow(w, QStringLiteral("overlay-") + sizeName);
        // The same overlay is audited a second time with a long error, which has to wrap even in
        // the smallest window.
        overlay->fail(QStringLiteral("找不到可用的 Java 运行时：请在设置里选择 Java 21，或让启动器自动下载。"));
        auditWindow(w, QStringLiteral("overlay-failed-") + sizeName);
        // The page would otherwise keep the overlay as a child, lying over it until the window is
        // destroyed.
        delete overlay;

        const QString modsDir = RiviviziConfig::instance().gameDir + QStringLiteral("/mods");
        const auto& tools = ToolHubPage::launchers();
        // Each entry pairs something with a function that makes its dialog. It is called once per
        // round because auditDialog deletes what it is given.
        for (int i = 0; i < tools.size(); ++i)
            auditDialog(w, tools.at(i).second(), QStringLiteral("tool%1-").arg(i) + sizeName);
        auditGradientCode(w, sizeName);
        auditDialog(w, new LootDialog(QStringLiteral("村庄"), &w), QStringLiteral("loot-") + sizeName);
        auditDialog(w, new StructureFinderDialog(123456789, 1201, 0, 0, 0, &w), QStringLiteral("structures-") + sizeName);
        auditDialog(w, new OreSectionDialog(123456789, 1201, 0, 0, 0, &w), QStringLiteral("ores-") + sizeName);
        auditDialog(w, new ModGraphDialog(modsDir, &w), QStringLiteral("graph-") + sizeName);
        auditDialog(w, new ModTranslateDialog(modsDir, &w), QStringLiteral("translate-") + sizeName);
        auditDialog(w, new ImportDialog(&w), QStringLiteral("import-") + sizeName);
        auditDialog(w, new AccountDialog(&w), QStringLiteral("accounts-") + sizeName);
        auditDialog(w, openSkinLibraryWindow(&w, {}), QStringLiteral("skins-") + sizeName);
        // Only the title and summary are filled in; the remaining fields keep their defaults.
        CrashAnalysis crash;
        crash.title = QStringLiteral("游戏崩溃了");
        crash.summary = QStringLiteral("模组 sodium 与当前游戏版本不兼容");
        auditDialog(w, new CrashDialog(crash, &w), QStringLiteral("crash-") + sizeName);
    }

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        m_env.fenceServices();
        m_env.pointServices(QJsonObject{{QStringLiteral("launcherContent"), QStringLiteral("http://127.0.0.1:9")}});
        // The app-wide filters as start-up installs them.
        installAppFilters();
        m_folder = QStringLiteral(VR_BUILD_DIR) + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(m_folder));
        // Removes old pictures of this theme only. A screen that has since become clean then
        // leaves no outdated picture, and a process running the other theme keeps its own.
        for (const QString& old : QDir(m_folder).entryList({QStringLiteral("audit-*-%1.png").arg(theme())}))
            QFile::remove(m_folder + QLatin1Char('/') + old);
        // Without animations a screen reaches its final state directly, so positions and colours
        // are not measured halfway through a change.
        RiviviziConfig::instance().animations = false;
        RiviviziConfig::instance().darkTheme = themeDark;
        RiviviziConfig::instance().gameDir = QDir::homePath() + QStringLiteral("/.minecraft");
        // The mod dialogs are opened on this folder, so it has to exist even though nothing is put
        // into it.
        QDir().mkpath(RiviviziConfig::instance().gameDir + QStringLiteral("/mods"));
    }

    // The window at the size it opens with on a 1600×1000 screen, and at its
    // smallest.
    void everyScreen()
    {
        auditSize(MainWindow::initialSize(QSize(1600, 1000)), QStringLiteral("default"));
        auditSize(QSize(920, 620), QStringLiteral("minimum"));
        // Printed before the verdict, because a failing QVERIFY2 leaves the function and the lines
        // would be lost.
        for (const QString& line : qAsConst(m_lines))
            std::fprintf(stderr, "%s\n", qPrintable(line));
        // An exception nothing needs any more is named, so the list stays short.
        for (const audit::Exception& e : kAccepted)
            if (!m_used.contains(QString::fromUtf8(e.pattern)))
                std::fprintf(stderr, "[audit] exception no longer needed in this theme: %s (%s)\n", e.pattern, e.why);
        QVERIFY2(m_open == 0, qPrintable(QStringLiteral("%1 findings (lines above)").arg(m_open)));
    }

    // The checks for tool tips and windows past an edge, on a small window
    // that the offscreen screen holds: a tip wider than its window and a
    // window standing past the screen's edge are both named.
    void tipsAndWindowsPastTheEdges()
    {
        QWidget window;
        window.setGeometry(QRect(QPoint(100, 100), QSize(160, 90)));
        auto* help = new QPushButton(QStringLiteral("帮助"), &window);
        help->setGeometry(100, 50, 50, 30);
        // The text is far too long for one line inside a window 160 pixels wide, so its tip is the
        // first of the two expected findings.
        help->setToolTip(QStringLiteral("把已有的游戏目录接进来，或把下载好的模组放进对应文件夹"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget stray;
        stray.setWindowTitle(QStringLiteral("越界的窗口"));
        const QRect screen = window.screen()->availableGeometry();
        // The top left corner lies 150 by 100 pixels inside the screen's bottom right corner and
        // the window measures 300 by 200, so about half of it hangs over each of the two edges.
        stray.setGeometry(QRect(screen.bottomRight() - QPoint(150, 100), QSize(300, 200)));
        stray.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stray));
        audit::Auditor auditor(QStringLiteral("edges"));
        // Only the first window is passed in, yet the stray one must be reported too, so this also
        // tests that the auditor looks at other open windows.
        auditor.audit(&window, &window);
        QStringList edges;
        // Such small windows may give findings of other kinds, so only edge findings are kept. The
        // total of two and the one match for each text below rule out duplicates as well as a
        // missed case.
        for (const audit::Finding& f : auditor.findings())
            if (f.kind == QLatin1String("edge"))
                edges << f.text + QStringLiteral(": ") + f.detail;
        QCOMPARE(edges.size(), 2);
        QVERIFY2(edges.filter(QStringLiteral("tool tip")).size() == 1, qPrintable(edges.join(QLatin1Char('\n'))));
        QVERIFY2(edges.filter(QStringLiteral("越界的窗口: window")).size() == 1, qPrintable(edges.join(QLatin1Char('\n'))));
    }
};

VR_UI_TEST_MAIN(LayoutAuditTest)
#include "tst_layoutaudit.moc"
