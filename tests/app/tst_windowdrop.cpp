/*
 * Sends drag-enter, drag-leave and drop events to a real main window and checks the hint label,
 * the files that land in the game folder, and the toasts or message boxes that report the result.
 * Sample mods, a shader pack, a modpack and a zipped world are written once and shared by the
 * tests, while each test gets a fresh game folder and window. Events are sent synchronously, so
 * acceptance and the hint can be checked at once; later resizes and toasts are polled.
 */
#include "app/DropImport.h"
#include "app/MainWindow.h"
#include "foundation/RiviviziConfig.h"
#include "tests/pages/ModalAnswer.h"
#include "tests/pages/PageShots.h"
#include "tests/support/HandZip.h"
#include "tests/ui/UiTestMain.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

namespace {

// Creates missing parent folders and returns the path, or an empty string if the file can't be
// opened or fully written. Callers test for the empty string.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

QString writeZip(const QString& path, const QList<handzip::Raw>& entries)
{
    return writeFile(path, handzip::build(entries));
}

// Local files come first, then the extra URLs. The caller keeps ownership and must hold the data
// until the events have been sent.
std::unique_ptr<QMimeData> mimeFor(const QStringList& paths, const QList<QUrl>& extra = {})
{
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls + extra);
    return mime;
}

} // namespace

// Files dragged from the desktop onto the main window, with real drag and
// drop events delivered to the shown window.
class WindowDropTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_source;
    std::unique_ptr<QTemporaryDir> m_game;
    std::unique_ptr<MainWindow> m_window;
    QString m_mod1, m_mod2, m_mod3, m_shader, m_modpack, m_save;

    bool enter(const QMimeData* mime)
    {
        QDragEnterEvent event(QPoint(300, 300), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &event);
        return event.isAccepted();
    }
    // A drop always follows the drag's entry, as it does on a desktop.
    bool drop(const QMimeData* mime)
    {
        // The answer to the entry is ignored, so the drop is delivered even after a refused drag.
        // The web link test relies on this to check both refusals.
        enter(mime);
        QDropEvent event(QPointF(300, 300), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &event);
        return event.isAccepted();
    }
    bool hintShown() const
    {
        QLabel* hint = m_window->dropHintLabel();
        return hint && hint->isVisible();
    }
    // Reads the configured folder at each call, so it follows the one init() has just set.
    QString game(const QString& relative) const { return RiviviziConfig::instance().gameDir + QLatin1Char('/') + relative; }

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        // The window's pages may ask any service.
        TestEnv::outermost()->fenceServices();
        QVERIFY(m_source.isValid());
        const QString s = m_source.path();
        // The jars hold plain text, not archives: a mod has to go in without its contents being
        // parsed.
        m_mod1 = writeFile(s + "/alpha.jar", "jar-a");
        m_mod2 = writeFile(s + "/beta.jar", "jar-b");
        m_mod3 = writeFile(s + "/gamma.jar", "jar-c");
        m_shader = writeZip(s + "/Glow.zip", {handzip::stored("shaders/final.fsh", "void main(){}")});
        m_modpack = writeZip(s + "/pack.mrpack", {handzip::stored("modrinth.index.json", "{}")});
        // This and the shader pack both end in .zip, so the extension alone can't tell a world
        // from a shader pack.
        m_save = writeZip(s + "/MyWorld.zip", {handzip::stored("MyWorld/level.dat", "nbt")});
        for (const QString& p : {m_mod1, m_mod2, m_mod3, m_shader, m_modpack, m_save})
            QVERIFY(!p.isEmpty());
    }

    void init()
    {
        m_game = std::make_unique<QTemporaryDir>();
        QVERIFY(m_game->isValid());
        // Set before the window is built, so its constructor already finds this test's folder.
        RiviviziConfig::instance().gameDir = m_game->path();
        m_window = std::make_unique<MainWindow>();
        m_window->startCloseWatchdog = [] {};
        m_window->quitApplication = [] {};
        m_window->resize(1200, 780);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The window goes first, so it is never alive while its game folder is being deleted.
        m_window.reset();
        m_game.reset();
    }

    void webLinkShowsNoHintAndIsRefused()
    {
        auto mime = mimeFor({}, {QUrl(QStringLiteral("https://example.invalid/mod.jar"))});
        QVERIFY(!enter(mime.get()));
        QVERIFY(!hintShown());
        QVERIFY(!drop(mime.get()));
        QVERIFY(!QFileInfo::exists(game("mods/mod.jar")));
    }

    void hintCountsEachFileOnceByKind()
    {
        // The first mod comes twice; a web link rides along and is skipped.
        auto mime = mimeFor({m_mod1, m_shader, m_mod2, m_mod1}, {QUrl(QStringLiteral("https://example.invalid/x"))});
        // Five URLs give four paths: the web link is dropped but the repeated mod stays. The
        // repeat is removed later, which is why the hint counts 3.
        QCOMPARE(localFilePaths(mime.get()).size(), 4);
        QVERIFY(enter(mime.get()));
        QVERIFY(hintShown());
        QLabel* hint = m_window->dropHintLabel();
        const QString mod = dropimport::kindName(DropKind::Mod);
        const QString shader = dropimport::kindName(DropKind::ShaderPack);
        QStringList entries = {QStringLiteral("%1 ×2").arg(mod), QStringLiteral("%1 ×1").arg(shader)};
        // The hint lists kinds in order of their names, so the expected order is worked out here
        // rather than fixed.
        if (shader < mod)
            std::swap(entries[0], entries[1]);
        QCOMPARE(hint->text(), QStringLiteral("松开即可放进游戏  ·  共 3 个\n") + entries.join(QStringLiteral("   ")));
        // An inset of 10 on each side: a 1200x780 window gives a 1180x760 label at (10, 10).
        QCOMPARE(hint->geometry(), m_window->rect().adjusted(10, 10, -10, -10));
        QVERIFY(hint->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(saveShot(m_window.get(), QStringLiteral("window-drop-hint")));

        // It follows the window while the drag hovers, and leaves with the drag.
        m_window->resize(1300, 820);
        QTRY_COMPARE(hint->geometry(), m_window->rect().adjusted(10, 10, -10, -10));
        QDragLeaveEvent leave;
        QApplication::sendEvent(m_window.get(), &leave);
        QVERIFY(!hintShown());
    }

    void threeModsGoInWithASuccessToast()
    {
        auto mime = mimeFor({m_mod1, m_mod2, m_mod3});
        QVERIFY(enter(mime.get()));
        QVERIFY(drop(mime.get()));
        // No leave event was sent, so the drop itself has to hide the hint.
        QVERIFY(!hintShown());
        for (const char* name : {"alpha.jar", "beta.jar", "gamma.jar"})
            QVERIFY2(QFileInfo::exists(game(QStringLiteral("mods/") + name)), name);
        QTRY_VERIFY(toastTexts(m_window.get()).contains(QStringLiteral("放好了 3 个")));
    }

    void modpackAloneAsksForConfirmation()
    {
        auto mime = mimeFor({m_modpack});
        QString texts;
        QString icon;
        // Set up before the drop, because the texts and icon are compared as soon as drop()
        // returns; the box must have been read and answered by then.
        whenModal([&](QWidget* box) {
            texts = boxTexts(box);
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("msgIcon")))
                icon = label->text();
            QTest::mouseClick(buttonNamed(box, QStringLiteral("知道了")), Qt::LeftButton);
        });
        // The drop is accepted although nothing is imported; the box only points to the page that
        // handles modpacks.
        QVERIFY(drop(mime.get()));
        QVERIFY2(texts.contains(QStringLiteral("没自动导入，1 个需要你确认")), qPrintable(texts));
        QVERIFY2(texts.contains(QStringLiteral("整合包 pack.mrpack 请到「版本」页走导入流程")), qPrintable(texts));
        QVERIFY2(texts.contains(QStringLiteral("拖拽导入")), qPrintable(texts));
        QCOMPARE(icon, QStringLiteral("i"));
        for (const QString& toast : toastTexts(m_window.get()))
            QVERIFY2(!toast.contains(QStringLiteral("没自动导入")), qPrintable(toast));
    }

    void oneFailureAmongSeveralWarns()
    {
        // A folder holding a file sits where the second mod would go: it can't
        // be replaced, and stays as it was.
        QVERIFY(!writeFile(game("mods/beta.jar/keep.txt"), "mine").isEmpty());
        // The blocked mod sits in the middle, so the world after it shows that one failure doesn't
        // stop the rest: 2 placed, 1 failed.
        auto mime = mimeFor({m_mod1, m_mod2, m_save});
        QString texts;
        QString icon;
        whenModal([&](QWidget* box) {
            texts = boxTexts(box);
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("msgIcon")))
                icon = label->text();
            QTest::mouseClick(buttonNamed(box, QStringLiteral("知道了")), Qt::LeftButton);
        });
        QVERIFY(drop(mime.get()));
        QVERIFY2(texts.contains(QStringLiteral("放好了 2 个，1 个没成功")), qPrintable(texts));
        QVERIFY2(texts.contains(QStringLiteral("beta.jar 已存在且删不掉，跳过")), qPrintable(texts));
        QCOMPARE(icon, QStringLiteral("!"));
        QVERIFY(QFileInfo::exists(game("mods/alpha.jar")));
        QVERIFY(QFileInfo::exists(game("mods/beta.jar/keep.txt")));
        // The world's own top folder in the zip becomes its folder under saves.
        QVERIFY(QFileInfo::exists(game("saves/MyWorld/level.dat")));
    }
};

VR_UI_TEST_MAIN(WindowDropTest)
#include "tst_windowdrop.moc"
