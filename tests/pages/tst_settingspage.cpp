// The settings page over a temporary "config.json": its rows, which path
// writes which key and when, the clamps, hostile files, the appearance
// writers, the clean-up, the integrity check and the debug switch.
#include "foundation/RiviviziConfig.h"
#include "mods/ModTranslateSettings.h"
#include "net/DiagLog.h"
#include "net/Download.h"
#include "net/DownloadCenter.h"
#include "net/DownloadQueue.h"
#include "net/DownloadSettings.h"
#include "pages/IntegrityDialog.h"
#include "pages/SettingsPage.h"
#include "pages/SettingsRows.h"
#include "tests/game/VendorFixture.h"
#include "tests/pages/ModalAnswer.h"
#include "tests/pages/SettingsPageKit.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/OtherUser.h"
#include "tests/ui/UiTestMain.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"
#include "ui/TesselSlider.h"
#include "ui/Theme.h"
#include "ui/ThemeStyleSheet.h"
#include "ui/ToggleSwitch.h"

#include <QColorDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <fcntl.h>
#include <semaphore.h>
#include <thread>
#include <unistd.h>

using namespace settingskit;
using vendorfixture::noise;

namespace {

// Everything written to standard error while it lives.
class StderrCapture {
public:
    // Swaps file descriptor 2 itself, so output from qDebug, from C code and from Qt's own
    // warnings lands in the file alike. A duplicate of the old descriptor is kept for stop(). Only
    // one descriptor to the file stays open, because dup2 makes 2 refer to it and the first one is
    // closed.
    explicit StderrCapture(const QString& path) : m_path(path)
    {
        // Text still buffered from before must go to the real standard error, not into the file.
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // Covers a test that leaves early: a failing QVERIFY returns from the method, and the scope's
    // end then gives standard error back.
    ~StderrCapture() { stop(); }
    // Ends the capture and returns the text. It may be called again: the descriptors are restored
    // just once and the second call only rereads the file, which is what happens when the
    // destructor follows an explicit stop().
    QString stop()
    {
        if (m_saved >= 0) {
            // Flushed while descriptor 2 still points at the file, so the last buffered text is
            // part of the result.
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            // Marks the capture as ended; a second dup2 from a closed descriptor number could hit
            // whatever file has taken that number since.
            m_saved = -1;
        }
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

private:
    QString m_path;
    // The duplicate of the original standard error, or -1 when there is nothing to restore.
    int m_saved = -1;
};

// Makes a file of the given size, with its parent folders, replacing one that is there. A failed
// open is silent, so the caller's own checks have to notice the missing file. Sizes pass through
// int; the largest used here is 3 << 20, or 3145728.
void writeBytes(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray(int(size), 'p'));
}

} // namespace

// Each test gets a new page from init(), but the window, the temporary folder and the
// configuration singleton live across tests. A test that changes something init() does not reset,
// such as the accent colour or files in the download folder, has to put it back itself.
class SettingsPageTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_box;
    // Parent of the page, and the place where the tests look for toasts. It is shown once and
    // reused.
    QWidget m_window;
    SettingsPage* m_page = nullptr;

    QString box(const QString& rel) const { return m_box.filePath(rel); }

    // Replaces the page by a new one. Tests that need something in place at construction, such as
    // an environment variable, call it again after setting that up. The window has no layout for
    // it, so the geometry is given by hand, and a child added to a window already on screen stays
    // hidden until show().
    void makePage()
    {
        delete m_page;
        m_page = new SettingsPage(&m_window);
        m_page->setGeometry(0, 0, m_window.width(), m_window.height());
        m_page->show();
        // Lets layout and paint events run, so that positions read by the tests are final.
        QTest::qWait(50);
    }

    // Finds a control by its object name. The simple-mode switch has no parent, as rowsAndHints()
    // checks, so findChild cannot reach it and it is taken from the page's member.
    QWidget* control(const QString& name) const
    {
        if (name == QLatin1String("toggleSimple"))
            return m_page->simpleSwitch;
        return m_page->findChild<QWidget*>(name);
    }

    QScrollArea* scroll() const { return m_page->findChild<QScrollArea*>(QStringLiteral("settingsScroll")); }

private slots:
    void initTestCase()
    {
        m_window.resize(1000, 760);
        m_window.show();
        // Mouse clicks and geometry checks need a window that is really on screen, hence the wait
        // before the first test.
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void init()
    {
        writeConfig(QJsonObject{{QStringLiteral("installId"), QStringLiteral("00000000-0000-4000-8000-000000000001")}});
        // Saving writes the record's other values to the file too, so tests can compare against
        // stored defaults; dimDragSavesOnceAfterIt(), for one, expects to find 55 there before it
        // changes anything.
        RiviviziConfig::instance().save();
        makePage();
    }

    // Runs after each test, also after a failed one. The order matters: a save still waiting on
    // its timer finishes while the page exists, then the page goes, and last the log is closed so
    // that the next test starts without it.
    void cleanup()
    {
        // The page is null when a test stopped between deleting the old page and making the new
        // one.
        if (m_page)
            settle(m_page);
        delete m_page;
        m_page = nullptr;
        net::setDiagLog(false, QString());
    }

    // A long hint is cut with an ellipsis but readable whole on hover, and
    // never widens its row; line edits sit below their titles, other
    // controls at the right.
    void rowsAndHints()
    {
        // The hint is looked up by how its text begins, as the label is not reached through a
        // member of the page.
        ElidedLabel* hint = nullptr;
        for (ElidedLabel* l : m_page->findChildren<ElidedLabel*>()) {
            if (l->text().startsWith(QStringLiteral("只加速依赖库")))
                hint = l;
        }
        QVERIFY(hint);
        // Narrow enough that the full sentence cannot fit, which the width checks below confirm.
        m_page->resize(620, m_page->height());
        QTest::qWait(50);
        QCOMPARE(hint->toolTip(), hint->text());
        // A minimum of one pixel is what lets the layout squeeze the label instead of widening the
        // row.
        QCOMPARE(hint->minimumSizeHint().width(), 1);
        QWidget* row = rowOf(hint);
        QVERIFY(row);
        // The width the uncut text would need; both the row's minimum and the label's actual width
        // must stay below it.
        const int natural = hint->fontMetrics().horizontalAdvance(hint->text());
        QVERIFY2(row->minimumSizeHint().width() < natural, qPrintable(QString::number(row->minimumSizeHint().width())));
        QVERIFY(hint->width() < natural); // shown cut
        // The label is painted onto a transparent image, so a pixel with alpha above 0 is
        // something the label drew. Only the last 12 columns are searched: for a label 300 pixels
        // wide, x runs from 288 to 299.
        QImage shown(hint->size(), QImage::Format_ARGB32);
        shown.fill(Qt::transparent);
        hint->render(&shown);
        bool inked = false;
        for (int x = hint->width() - 12; x < hint->width() && !inked; ++x)
            for (int y = 0; y < shown.height() && !inked; ++y)
                inked = qAlpha(shown.pixel(x, y)) > 0;
        QVERIFY2(inked, "the hint should run to the label's right edge (the ellipsis)");

        QWidget* stacked = rowOf(m_page->titleEdit);
        QVERIFY(qobject_cast<QVBoxLayout*>(stacked->layout()));
        auto* title = stacked->findChildren<QLabel*>().first();
        // The title's last pixel row is y + height - 1, so a title at 0 with height 20 ends at 19
        // and the edit must start at 20 or lower.
        QVERIFY(m_page->titleEdit->y() > title->y() + title->height() - 1);
        QCOMPARE(m_page->titleEdit->minimumWidth(), 0);
        QWidget* side = rowOf(m_page->closeOnLaunchSwitch);
        QVERIFY(qobject_cast<QHBoxLayout*>(side->layout()));
        const QRect sw = m_page->closeOnLaunchSwitch->geometry();
        // One pixel of tolerance, since centring an odd height in an even one cannot be exact.
        // Both right edges come from QRect::right(), which is left + width - 1, so they compare
        // directly.
        QVERIFY2(qAbs(sw.right() - side->contentsRect().right()) <= 1, qPrintable(QString::number(sw.right())));
        QVERIFY(qAbs(sw.center().y() - side->contentsRect().center().y()) <= 1);

        auto* major = m_page->findChild<TesselComboBox*>(QStringLiteral("jreMajor"));
        QVERIFY(major);
        // Java 8 to Java 27 inclusive is 27 - 8 + 1 = 20 entries, so the last has index 19. The
        // preselected 21 is read from the item's data, not from its position.
        QCOMPARE(major->count(), 20);
        QCOMPARE(major->itemText(0), QStringLiteral("Java 8"));
        QCOMPARE(major->itemText(19), QStringLiteral("Java 27"));
        QCOMPARE(major->currentData().toInt(), 21);
        QCOMPARE(major->currentText(), QStringLiteral("Java 21"));
        // This is why control() treats that switch apart: it exists and works but sits in no row.
        QVERIFY(!m_page->simpleSwitch->parent());
        QVERIFY(m_page->newsSwitch->isHidden());
    }

    void folderFieldsCarryTheirText()
    {
        QCOMPARE(m_page->gameDirEdit->toolTip(), RiviviziConfig::instance().gameDir);
        // The record is changed in memory only; loadFromConfig() has to carry it into the fields
        // and their tooltips.
        RiviviziConfig::instance().gameDir = box(QStringLiteral("elsewhere/game"));
        RiviviziConfig::instance().downloadDir = box(QStringLiteral("elsewhere/dl"));
        m_page->loadFromConfig();
        QCOMPARE(m_page->gameDirEdit->toolTip(), box(QStringLiteral("elsewhere/game")));
        QCOMPARE(m_page->downloadDirEdit->toolTip(), box(QStringLiteral("elsewhere/dl")));
        // With the cursor at 0 a long path shows its beginning instead of its end.
        QCOMPARE(m_page->gameDirEdit->cursorPosition(), 0);
        // The tooltip must follow typing as well, not just loading.
        QTest::keyClicks(m_page->downloadDirEdit, QStringLiteral("x"));
        QCOMPARE(m_page->downloadDirEdit->toolTip(), m_page->downloadDirEdit->text());
    }

    // The developer dump never shows the key, neither loaded nor typed.
    void layoutDumpHidesTheKey()
    {
        // The page from init() was built without the debug variable, so it is dropped here and
        // built again once the variable, the key and the capture are in place.
        delete m_page;
        m_page = nullptr;
        const QString key = QStringLiteral("sk-Secr3tKeyQ7x9Wv");
        RiviviziConfig::instance().aiBackend = 1;
        RiviviziConfig::instance().aiKey = key;
        qputenv("MARROW_SHOW_DEBUG", "1");
        // Starts before the page is made, so that output from construction is caught too.
        StderrCapture capture(box(QStringLiteral("dump.txt")));
        makePage();
        QTest::keyClicks(m_page->keyEdit, QStringLiteral("TypedMore42"));
        // The dump comes on a timer; a loaded run may take longer than its
        // 600 ms to get there.
        const auto dumped = [&] {
            // Reads the file while the capture still runs; stopping here would lose the lines that
            // follow.
            QFile file(box(QStringLiteral("dump.txt")));
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("[card] min=");
        };
        QTRY_VERIFY_WITH_TIMEOUT(dumped(), 20000);
        // Standard error is restored before the checks, so their messages appear in the test's
        // normal output.
        const QString out = capture.stop();
        qunsetenv("MARROW_SHOW_DEBUG");
        QVERIFY2(out.contains(QStringLiteral("[card] min=")) && out.contains(QStringLiteral("[rowgeo] w=")), qPrintable(out));
        QVERIFY(out.contains(QStringLiteral("[geo] gameDir x=")));
        const QString typed = key + QStringLiteral("TypedMore42");
        QCOMPARE(m_page->keyEdit->text(), typed);
        // Looks for each run of four neighbouring characters, so a shortened or partly masked key
        // is noticed as well. The loaded 18 and the typed 11 characters make 29, which gives 26
        // such runs, i from 0 to 25; the ones around the join mix both parts.
        for (int i = 0; i + 4 <= typed.size(); ++i)
            QVERIFY2(!out.contains(typed.mid(i, 4)), qPrintable(typed.mid(i, 4)));
    }

    void scrollHook_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("moves");
        QTest::newRow("swatch") << "accent8A4FD8" << true;
        QTest::newRow("unknown") << "noSuchControl" << false;
    }

    void scrollHook()
    {
        QFETCH(QString, name);
        QFETCH(bool, moves);
        delete m_page;
        m_page = nullptr;
        // Set only while the page is being built, then removed so that pages of later tests do not
        // scroll.
        qputenv("MARROW_SETTINGS_SCROLL", name.toUtf8());
        makePage();
        qunsetenv("MARROW_SETTINGS_SCROLL");
        // The scrolling comes some time after construction, so both rows wait; for the unknown
        // name this also shows that nothing moves late.
        QTest::qWait(900);
        QScrollBar* bar = scroll()->verticalScrollBar();
        if (!moves) {
            QCOMPARE(bar->value(), 0);
            return;
        }
        QVERIFY(bar->value() > 0);
        QWidget* swatch = m_page->findChild<QWidget*>(name);
        const QPoint at = swatch->mapTo(scroll()->viewport(), QPoint(0, 0));
        // The swatch must lie wholly in view with 40 pixels free above and below, give or take
        // one. In a viewport 700 high, a swatch of 30 may have its top anywhere from 40 to 631.
        QVERIFY2(at.y() >= 40 && at.y() + swatch->height() + 40 <= scroll()->viewport()->height() + 1,
                 qPrintable(QStringLiteral("%1 of %2").arg(at.y()).arg(scroll()->viewport()->height())));
    }

    // Which path writes which key: "now" (the control's own writer or the
    // partial save) or "timer" (the full save 350 ms after the last change),
    // and how many settingsChanged the change itself gives.
    void routing_data()
    {
        // "value" is what goes into the control, "stored" is what the file must then hold, in the
        // file's own form: combo index 1 of the engine list becomes "sorvi", and the text "1600"
        // becomes the number 1600. An "@" stands for the temporary folder, whose path is known
        // only at run time.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("signalsNow");
        // Turns the short literals into the typed columns, so that a row of the table fits on one
        // line.
        auto row = [](const char* tag, const char* name, const QVariant& value, const char* key, const QVariant& stored,
                      const char* path, int signalsNow) {
            QTest::newRow(tag) << QString::fromLatin1(name) << value << QString::fromLatin1(key) << stored
                               << QString::fromLatin1(path) << signalsNow;
        };
        const QVariant click; // a switch: clicked once
        row("game folder", "gameDir", "@/picked", "gameDir", "@/picked", "timer", 0);
        row("download folder", "downloadDir", "@/dl", "downloadDir", "@/dl", "timer", 0);
        row("title", "titleText", "My Title", "titleText", "My Title", "timer", 0);
        row("client id", "msClientId", "abc-123", "msClientId", "abc-123", "timer", 0);
        row("java", "javaPath", "/opt/jre/bin/java", "javaPath", "/opt/jre/bin/java", "timer", 0);
        row("player", "playerName", "Alex", "playerName", "Alex", "timer", 0);
        row("memory", "memory", 6144, "maxMemory", 6144, "timer", 0);
        row("threads", "threads", 12, "threads", 12, "timer", 0);
        row("engine", "downloadEngine", 1, "downloadEngine", "sorvi", "timer", 0);
        // For a switch, "stored" is the opposite of the value init() leaves in the file, since a
        // single click has to flip it.
        row("mirror", "toggleBmclapi", click, "useBmclapi", false, "timer", 0);
        row("close on launch", "toggleCloseOnLaunch", click, "closeOnLaunch", true, "timer", 0);
        row("width", "windowWidth", "1600", "windowWidth", 1600, "timer", 0);
        row("fullscreen", "toggleFullscreen", click, "fullscreen", true, "timer", 0);
        row("jvm args", "extraJvmArgs", "-Xss2m", "extraJvmArgs", "-Xss2m", "timer", 0);
        row("game args", "extraGameArgs", "--demo", "extraGameArgs", "--demo", "timer", 0);
        row("signal", "signalServer", "http://127.0.0.1:9/relay", "signalServer", "http://127.0.0.1:9/relay", "timer", 0);
        row("model", "aiModel", "m-1", "aiModel", "m-1", "timer", 0);
        row("endpoint", "aiEndpoint", "http://127.0.0.1:9/v1", "aiEndpoint", "http://127.0.0.1:9/v1", "timer", 0);
        row("dim", "bgDim", 80, "backgroundDim", 80, "timer", 0);
        row("simple", "toggleSimple", click, "simplifiedUi", false, "now", 1);
        row("animations", "toggleAnim", click, "animations", false, "now", 1);
        row("shadows", "toggleShadows", click, "shadows", false, "now", 1);
        // The only row with path "now" and no signal: the value is written at once, but the change
        // is not announced.
        row("splash", "toggleSplash", click, "splashAnim", false, "now", 0);
        row("blur", "toggleNavBlur", click, "navBlur", false, "now", 1);
        row("bubble", "toggleDownloadBubble", click, "showDownloadBubble", true, "now", 1);
        // Index and stored number differ here: the entry at index 2 stands for layout 3. The
        // backend and free engine rows below store the index unchanged.
        row("home layout", "homeType", 2, "homeType", 3, "now", 1);
        row("tab position", "tabPosition", 0, "tabPosition", "top", "now", 1);
        row("ai translate", "toggleAiTrans", click, "aiTranslate", true, "now", 1);
        row("backend", "aiBackend", 3, "aiBackend", 3, "now", 1);
        row("free engine", "freeEngine", 2, "freeEngine", 2, "now", 1);
        row("debug", "toggleDebug", click, "debugMode", true, "now", 1);
    }

    void routing()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, path);
        QFETCH(int, signalsNow);
        const QString root = m_box.path();
        // Only text can hold the "@"; numbers and switches are compared as they are.
        if (stored.type() == QVariant::String)
            stored = stored.toString().replace(QLatin1Char('@'), root);
        // Nothing may be pending when "before" is read, or a late save could be taken for the
        // effect of this row.
        QVERIFY(settle(m_page));
        const QJsonValue before = configFile().value(key);
        // Guards the table itself: a row whose expected value is already stored would pass without
        // the control doing anything.
        QVERIFY2(before.toVariant() != stored, qPrintable(key));
        QSignalSpy changed(m_page, &SettingsPage::settingsChanged);

        QWidget* w = control(name);
        QVERIFY2(w, qPrintable(name));
        // The control's type decides how it is driven. Selecting the text first makes the typing
        // replace it. Switches are clicked by call and not by mouse, so rows scrolled out of view
        // work too.
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            edit->selectAll();
            QTest::keyClicks(edit, value.toString().replace(QLatin1Char('@'), root));
        } else if (auto* toggle = qobject_cast<ToggleSwitch*>(w)) {
            toggle->click();
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            combo->setCurrentIndex(value.toInt());
        } else if (auto* slider = qobject_cast<TesselSlider*>(w)) {
            slider->setValue(value.toInt());
        }
        // Counted before settle() lets the timer fire, so only signals sent by the change itself
        // are included. For memory this is 0 and the file still has its old value; after settle()
        // it holds 6144.
        QCOMPARE(changed.count(), signalsNow);
        if (path == QLatin1String("now"))
            QCOMPARE(configFile().value(key).toVariant(), stored);
        else
            QCOMPARE(configFile().value(key), before);
        // Afterwards both paths must agree on the result: a later full save may not undo what an
        // immediate writer stored.
        QVERIFY(settle(m_page));
        QCOMPARE(configFile().value(key).toVariant(), stored);
        // A lower bound only; the row says how many signals the change gives, not how many the
        // full save does.
        if (path == QLatin1String("timer"))
            QVERIFY(changed.count() >= 1);
    }

    void theKeyIsSealedAndPublished()
    {
        const QString key = QStringLiteral("sk-TopS3cretValue");
        m_page->backendCombo->setCurrentIndex(1);
        QTest::keyClicks(m_page->keyEdit, key);
        QVERIFY(settle(m_page));
        // Checks the raw bytes, so the key is found wherever in the file it might stand in plain
        // text.
        QVERIFY(!configBytes().contains(key.toUtf8()));
        // A separate object that has only the file to go by; getting the key back proves that the
        // sealed form can be opened again and not merely that the singleton still remembers it.
        RiviviziConfig fresh;
        fresh.load();
        QCOMPARE(fresh.aiKey, key);
        // The published copy carries the plain key, since its readers do not go through the page.
        QCOMPARE(modlang::translateSettings().aiKey, key);
    }

    void loadingWritesNothing()
    {
        // Two values are out of range on purpose: the labels must show them clamped while the file
        // keeps 65536 and 0. The others switch combos and the debug row, whose change handlers
        // must not write during loading.
        writeConfig(QJsonObject{{QStringLiteral("installId"), QStringLiteral("00000000-0000-4000-8000-000000000001")},
                                {QStringLiteral("maxMemory"), 65536},
                                {QStringLiteral("threads"), 0},
                                {QStringLiteral("homeType"), 3},
                                {QStringLiteral("debugMode"), true},
                                {QStringLiteral("aiBackend"), 4},
                                {QStringLiteral("tabPosition"), QStringLiteral("top")}});
        const QByteArray before = configBytes();
        QSignalSpy changed(m_page, &SettingsPage::settingsChanged);
        m_page->loadFromConfig();
        // Filling the fields fires their change signals, and none of these may have started the
        // save timer.
        QVERIFY(!m_page->saveTimer->isActive());
        QVERIFY(m_page->debugRow->isVisibleTo(m_page));
        // Longer than the 350 ms of the full save, so a save started by the loading would have
        // happened by now.
        QTest::qWait(600);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(configBytes(), before);
        // 65536 is held to 16384, and 16384 / 1024 gives 16.0; 0 threads is shown as 1.
        QCOMPARE(m_page->memoryLabel->text(), QStringLiteral("16.0 GB"));
        QCOMPARE(m_page->threadsLabel->text(), QStringLiteral("1 线程"));
    }

    // Stored values out of range, odd types and unknown names are shown
    // clamped and written clamped at the next full save; nothing else in the
    // file is lost.
    void clampsAndHostileValues_data()
    {
        // "saved" lists only the keys the row is about; the test does not compare the rest of the
        // file with it.
        QTest::addColumn<QJsonObject>("stored");
        QTest::addColumn<QJsonObject>("saved");
        QTest::newRow("memory 65536") << QJsonObject{{"maxMemory", 65536}}
                                      << QJsonObject{{"maxMemory", 16384}, {"minMemory", 512}};
        // The minimum is derived at saving and depends on the maximum: 256 for 1024, and 512 from
        // 2048 upwards. The rows 2051 and 2052 hold it at 512 just above that point, where the
        // maximum is not a round number.
        QTest::newRow("memory 1024") << QJsonObject{{"maxMemory", 1024}} << QJsonObject{{"minMemory", 256}};
        QTest::newRow("memory 2048") << QJsonObject{{"maxMemory", 2048}} << QJsonObject{{"minMemory", 512}};
        QTest::newRow("memory 2051") << QJsonObject{{"maxMemory", 2051}} << QJsonObject{{"minMemory", 512}};
        QTest::newRow("memory 2052") << QJsonObject{{"maxMemory", 2052}} << QJsonObject{{"minMemory", 512}};
        QTest::newRow("threads 0") << QJsonObject{{"threads", 0}} << QJsonObject{{"threads", 1}};
        QTest::newRow("threads 256") << QJsonObject{{"threads", 256}} << QJsonObject{{"threads", 128}};
        // A name the page does not know cannot be selected in the list, so the save writes "brask"
        // in its place.
        QTest::newRow("unknown engine") << QJsonObject{{"downloadEngine", "warp"}} << QJsonObject{{"downloadEngine", "brask"}};
        QTest::newRow("renderer") << QJsonObject{{"renderer", "opengl"}} << QJsonObject{{"renderer", "auto"}};
        QTest::newRow("width abc, height -5") << QJsonObject{{"windowWidth", "abc"}, {"windowHeight", -5}}
                                              << QJsonObject{{"windowWidth", 1280}, {"windowHeight", 720}};
        // A stored width far out of range falls back to 1280 and is not cut to the upper limit.
        // Typing is treated differently: in typedWindowSize() 100000 becomes 7680.
        QTest::newRow("width 1e9") << QJsonObject{{"windowWidth", 1e9}} << QJsonObject{{"windowWidth", 1280}};
        QTest::newRow("backend 99") << QJsonObject{{"aiBackend", 99}} << QJsonObject{{"aiBackend", 0}};
    }

    void clampsAndHostileValues()
    {
        QFETCH(QJsonObject, stored);
        QFETCH(QJsonObject, saved);
        // These keys have no control on the page. They are here to show that a full save carries
        // them through, the nested list included.
        QJsonObject file{{"installId", "00000000-0000-4000-8000-000000000001"},
                         {"lastVersion", "1.20.1"},
                         {"playSeconds", 4321},
                         {"mapMarks", QJsonArray{QJsonObject{{"name", "home"}, {"x", 10}, {"z", -20}, {"seed", "77"}}}}};
        // The row's keys are laid over the base file; insert() replaces a key that is already
        // there.
        for (auto it = stored.begin(); it != stored.end(); ++it)
            file.insert(it.key(), it.value());
        writeConfig(file);
        m_page->loadFromConfig();
        // Loading alone saves nothing, so an unrelated edit is needed to start the full save that
        // writes the clamped values.
        QTest::keyClicks(m_page->titleEdit, QStringLiteral("x"));
        QVERIFY(settle(m_page));
        const QJsonObject now = configFile();
        for (auto it = saved.begin(); it != saved.end(); ++it)
            QCOMPARE(now.value(it.key()).toVariant(), it.value().toVariant());
        QCOMPARE(now.value("lastVersion").toString(), QStringLiteral("1.20.1"));
        QCOMPARE(now.value("playSeconds").toInt(), 4321);
        QCOMPARE(now.value("mapMarks").toArray().first().toObject().value("name").toString(), QStringLiteral("home"));
    }

    void typedWindowSize_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        // Text that is not a plain positive whole number is stored as 0: letters, a sign, an
        // exponent. Numbers are held between 640 and 7680, so 300 becomes 640 and 100000 becomes
        // 7680, and blanks around a number are ignored.
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("negative") << "-5" << 0;
        QTest::newRow("exponent") << "1e9" << 0;
        QTest::newRow("huge") << "100000" << 7680;
        QTest::newRow("tiny") << "300" << 640;
        QTest::newRow("plain") << " 1600 " << 1600;
    }

    void typedWindowSize()
    {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        m_page->widthEdit->selectAll();
        QTest::keyClicks(m_page->widthEdit, typed);
        QVERIFY(settle(m_page));
        QCOMPARE(configFile().value("windowWidth").toInt(), stored);
        QCOMPARE(m_page->widthEdit->text(), typed); // the field keeps what was typed
    }

    void microsoftAccountKeepsItsName()
    {
        // An account that is not offline, selected by its index 0. Its name belongs to the
        // account, so the player field may not rename it.
        writeConfig(QJsonObject{{"installId", "00000000-0000-4000-8000-000000000001"},
                                {"accounts", QJsonArray{QJsonObject{{"name", "Notch"}, {"offline", false}}}},
                                {"currentAccount", 0}});
        m_page->loadFromConfig();
        m_page->playerEdit->selectAll();
        QTest::keyClicks(m_page->playerEdit, QStringLiteral("Impostor"));
        // A second edit, in a field that does take it, so the save has a change of its own to
        // write whatever becomes of the refused name.
        QTest::keyClicks(m_page->titleEdit, QStringLiteral("t"));
        QVERIFY(settle(m_page));
        const QJsonObject now = configFile();
        // The name is held twice in the file, in the account entry and as the current player; both
        // must be unchanged.
        QCOMPARE(now.value("accounts").toArray().first().toObject().value("name").toString(), QStringLiteral("Notch"));
        QCOMPARE(now.value("playerName").toString(), QStringLiteral("Notch"));
    }

    void folderTypedWithoutPause()
    {
        // Relative paths are resolved against the working folder, which belongs to the whole
        // process. It is moved into the temporary folder for the save and put back before the
        // results are compared.
        const QString before = QDir::currentPath();
        QVERIFY(QDir().mkpath(box(QStringLiteral("cwd"))));
        QDir::setCurrent(box(QStringLiteral("cwd")));
        QSignalSpy changed(m_page, &SettingsPage::settingsChanged);
        m_page->gameDirEdit->clear();
        // Blanks at the ends are cut, "./" is removed and the rest is made absolute: the field's
        // text becomes cwd/typed/game below the temporary folder.
        QTest::keyClicks(m_page->gameDirEdit, QStringLiteral("  typed/./game  "));
        QVERIFY(settle(m_page));
        QDir::setCurrent(before);
        // Sixteen keystrokes, one save: each restarts the wait, so the half-typed folders are
        // neither stored nor created.
        QCOMPARE(changed.count(), 1);
        const QString expected = box(QStringLiteral("cwd/typed/game"));
        QCOMPARE(configFile().value("gameDir").toString(), expected);
        // Saving also creates the chosen folder.
        QVERIFY(QFileInfo(expected).isDir());

        // Cleared: the default folder is stored, the field stays empty.
        m_page->gameDirEdit->clear();
        QVERIFY(settle(m_page));
        QCOMPARE(configFile().value("gameDir").toString(), RiviviziConfig::defaultGameDir());
        QCOMPARE(m_page->gameDirEdit->text(), QString());
    }

    // A folder path no file system takes is refused with a message; the rest
    // of the save goes through.
    void overlongGameFolderIsRefused()
    {
        const QString old = configFile().value("gameDir").toString();
        // A single name of 5000 characters, beyond what common file systems accept for one name.
        m_page->gameDirEdit->setText(box(QString(5000, QLatin1Char('g'))));
        QTest::keyClicks(m_page->titleEdit, QStringLiteral("Kept"));
        QVERIFY(settle(m_page));
        QCOMPARE(configFile().value("gameDir").toString(), old);
        // The typed word is added to the default title, as the cursor stands at the end of that
        // field. That it arrives proves the refusal did not stop the save.
        QCOMPARE(configFile().value("titleText").toString(), QStringLiteral("VelmarRiviviziKept"));
        bool told = false;
        // Other toasts may be showing, so it is enough that one of them begins with this message.
        for (const QString& t : toastTexts(&m_window))
            told = told || t.startsWith(QStringLiteral("游戏目录路径过长"));
        QVERIFY2(told, qPrintable(toastTexts(&m_window).join('|')));
    }

    void failedSaveIsNotShownAsSaved()
    {
        // The save is made to fail by taking write access from the configuration folder.
        // Permission bits do not hold back root, so the saving itself runs under another user, who
        // must still be able to reach and read the folder.
        const QString dir = RiviviziConfig::configDir();
        otheruser::openWayTo(dir + QStringLiteral("/x"));
        QSignalSpy changed(m_page, &SettingsPage::settingsChanged);
        QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                               | QFileDevice::ExeOther));
        {
            otheruser::AsOtherUser other;
            QVERIFY(other.ok());
            QTest::keyClicks(m_page->titleEdit, QStringLiteral("y"));
            // The wait belongs inside the block: the timer has to fire while the other user is in
            // effect. The change is announced once even though the file could not be written.
            QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 10000);
        }
        // Write access returns before the checks, because a failing one leaves the method at once.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(m_page->statusLabel->text(), QStringLiteral("自动保存失败"));
        // The failure is also told by colour, picked for the running theme from the same pair as
        // here.
        QVERIFY(m_page->statusLabel->styleSheet().contains(fixedCssColour(themePick("#F2685C", "#C5372C"))));
        QVERIFY(!configFile().value("titleText").toString().endsWith(QLatin1Char('y')));
        // The message goes away by itself, and the next edit shows that a failed save does not
        // keep later ones from working.
        QTRY_COMPARE_WITH_TIMEOUT(m_page->statusLabel->text(), QString(), 5000);
        QTest::keyClicks(m_page->titleEdit, QStringLiteral("z"));
        QTRY_COMPARE_WITH_TIMEOUT(m_page->statusLabel->text(), QStringLiteral("已自动保存"), 10000);
    }

    // Workers read the published copies: a queue started after the save
    // runs with the new thread count, a held translation worker sees the
    // new model at its next read.
    void savedSettingsReachWorkers()
    {
        m_page->threadsSlider->setValue(3);
        m_page->engineCombo->setCurrentIndex(1);
        QVERIFY(settle(m_page));
        // Workers do not touch the page or the singleton; they see this copy, which must be
        // current once the save is done.
        QCOMPARE(net::downloadSettings().threads, 3);
        QCOMPARE(net::downloadSettings().downloadEngine, QStringLiteral("sorvi"));

        FixtureServer server;
        QList<DownloadJob> jobs;
        for (int i = 0; i < 8; ++i) {
            const QString path = QStringLiteral("/f%1").arg(i);
            const QByteArray body = noise(2000 + i);
            // Eight slow transfers with a setting of 3, so there is more work than connections and
            // the connections overlap long enough to be sampled.
            server.route(path, FixtureRoute::bytes(body).throttle(4000));
            DownloadJob job;
            job.url = server.url(path);
            job.dest = box(QStringLiteral("queue/f%1").arg(i));
            job.size = body.size();
            jobs << job;
        }
        DownloadQueue queue;
        queue.addJobs(jobs);
        int seen = 0;
        QTimer sample;
        // Keeps the highest number of connections seen. The counter is changed by the workers,
        // hence the atomic load().
        connect(&sample, &QTimer::timeout, this, [&] { seen = qMax(seen, queue.shared()->connections.load()); });
        sample.start(5);
        QSignalSpy done(&queue, &DownloadQueue::finished);
        queue.start(net::downloadSettings().threads);
        QVERIFY(done.wait(60000));
        QCOMPARE(done.first().at(0).toInt(), 0);
        // The expected peak comes from the queue's own rule for small files and a setting of 3, so
        // the test holds no number that would have to be kept in step with it.
        QCOMPARE(seen, DownloadQueue::poolThreads(2003, 3));

        // Holds the worker between its two reads, so the save surely falls after the first and
        // before the second.
        sem_t go;
        sem_init(&go, 0, 0);
        QString before, after;
        std::thread worker([&] {
            before = modlang::translateSettings().aiModel;
            sem_wait(&go);
            after = modlang::translateSettings().aiModel;
        });
        QTRY_VERIFY(!before.isEmpty());
        m_page->modelEdit->setText(QStringLiteral("model-next"));
        // Publishing must be complete before the worker is let go; posting earlier would let the
        // second read find the old model.
        QVERIFY(settle(m_page));
        sem_post(&go);
        // After the join the worker has finished writing "after", and only then may it be read and
        // the semaphore destroyed.
        worker.join();
        sem_destroy(&go);
        QVERIFY(before != QLatin1String("model-next"));
        QCOMPARE(after, QStringLiteral("model-next"));
    }

    void customAccentIsStoredInUpperCase()
    {
        // The accent is global to the process and outlives the page, so it is remembered here and
        // restored at the end together with the style sheet.
        const QColor oldAccent = accentRef();
        QSignalSpy changed(m_page, &SettingsPage::settingsChanged);
        // Has to be set up before the click: the click does not return until the dialog is closed.
        whenModal([](QWidget* modal) {
            auto* dialog = qobject_cast<QColorDialog*>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("选择强调色"));
            // Given in lower case, and QColor::name() would give lower case as well; the file and
            // the label must show capitals.
            dialog->setCurrentColor(QColor(QStringLiteral("#a1b2c3")));
            dialog->accept();
        });
        QTest::mouseClick(m_page->customAccentButton, Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(configFile().value("accentColor").toString(), QStringLiteral("#A1B2C3"));
        QCOMPARE(m_page->accentLabel->text(), QStringLiteral("#A1B2C3"));
        QCOMPARE(accentRef(), QColor(QStringLiteral("#a1b2c3")));

        // Cancelled: nothing changes.
        whenModal([](QWidget* modal) { QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection); });
        QTest::mouseClick(m_page->customAccentButton, Qt::LeftButton);
        QCOMPARE(changed.count(), 1);

        auto* swatch = m_page->findChild<QPushButton*>(QStringLiteral("accent8A4FD8"));
        QVERIFY(swatch);
        QTest::mouseClick(swatch, Qt::LeftButton);
        QTest::mouseClick(swatch, Qt::LeftButton); // the same again: stored and announced again
        // One signal from the accepted dialog, none from the cancelled one and one for each click
        // on the swatch: 1 + 0 + 2 = 3.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(configFile().value("accentColor").toString(), QStringLiteral("#8A4FD8"));
        accentRef() = oldAccent;
        installAppStyleSheet();
    }

    void darkTwiceAnnouncesOnce()
    {
        QSignalSpy changed(m_page, &SettingsPage::settingsChanged);
        // The selected half of the pair has the kind SegOn and the other Seg; the page starts on
        // light.
        QCOMPARE(m_page->lightButton->kind(), int(TesselButton::SegOn));
        QTest::mouseClick(m_page->darkButton, Qt::LeftButton);
        // Choosing what is already chosen is not announced, unlike the accent swatches, which
        // announce each click.
        QTest::mouseClick(m_page->darkButton, Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(configFile().value("darkTheme").toBool(), true);
        QCOMPARE(m_page->darkButton->kind(), int(TesselButton::SegOn));
        QCOMPARE(m_page->lightButton->kind(), int(TesselButton::Seg));
        QTest::mouseClick(m_page->lightButton, Qt::LeftButton);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(configFile().value("darkTheme").toBool(), false);
    }

    // The theme changes at the next start: a choice other than the running
    // theme says so beside the buttons, and the running one again hides it.
    // The note moves neither button, so a second click lands where aimed.
    void themeChoiceSaysRestart()
    {
        auto* hint = m_page->findChild<QLabel*>(QStringLiteral("themeRestartHint"));
        QVERIFY(hint);
        QCOMPARE(hint->text(), QStringLiteral("重启后生效"));
        QVERIFY(hint->isHidden());
        // Picked by the running theme, so the test means the same whether it runs light or dark.
        TesselButton* other = themeDark ? m_page->lightButton : m_page->darkButton;
        TesselButton* running = themeDark ? m_page->darkButton : m_page->lightButton;
        scroll()->ensureWidgetVisible(other);
        QTest::qWait(100);
        // Positions are taken relative to the page, so a shift of the whole row is noticed as well
        // as one inside it. They are first read after the scrolling, which moves everything.
        const auto placeOf = [this](QWidget* w) { return QRect(w->mapTo(m_page, QPoint(0, 0)), w->size()); };
        const QRect otherBefore = placeOf(other);
        const QRect runningBefore = placeOf(running);
        QTest::mouseClick(other, Qt::LeftButton);
        // The note is switched on by the click itself; its size is only valid after the layout has
        // run, which is why visibility and width are checked later.
        QVERIFY(!hint->isHidden());
        QTest::qWait(100);   // the row's layout settles
        QVERIFY(hint->isVisible() && hint->width() > 0);
        QCOMPARE(placeOf(other), otherBefore);
        QCOMPARE(placeOf(running), runningBefore);
        QVERIFY(!hint->geometry().intersects(other->geometry()));
        QVERIFY(!hint->geometry().intersects(running->geometry()));
        QTest::mouseClick(running, Qt::LeftButton);
        QVERIFY(hint->isHidden());
        QTest::qWait(100);
        QCOMPARE(placeOf(running), runningBefore);
    }

    void dimDragSavesOnceAfterIt()
    {
        scroll()->ensureWidgetVisible(m_page->dimSlider);
        QTest::qWait(100);
        TesselSlider* s = m_page->dimSlider;
        // The drag starts from this default, and the press below lands on it, so pressing alone
        // does not change the value.
        QCOMPARE(s->value(), 55);
        // Inverse of the slider's own mapping: the track begins 9 pixels in from either side. With
        // a width of 218 the track is 200 long, so 55 lies at 9 + 110 = 119 and 80 at 9 + 160 =
        // 169.
        auto xFor = [s](int v) { return int(std::lround(9 + (s->width() - 18) * v / 100.0)); };
        QSignalSpy dimSaves(m_page->dimTimer, &QTimer::timeout);
        QSignalSpy changed(m_page, &SettingsPage::settingsChanged);
        const int y = s->height() / 2;
        QTest::mousePress(s, Qt::LeftButton, {}, QPoint(xFor(55), y));
        for (int v : {60, 66, 72, 78, 80}) {
            // A drag: the button stays down while the pointer moves.
            QMouseEvent move(QEvent::MouseMove, QPointF(xFor(v), y), s->mapToGlobal(QPoint(xFor(v), y)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(s, &move);
            // Pauses let the events and timers run between moves, so a save made in mid-drag would
            // show up in the checks below.
            QTest::qWait(30);
        }
        QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(xFor(80), y));
        QCOMPARE(s->value(), 80);
        QCOMPARE(m_page->dimLabel->text(), QStringLiteral("80%"));
        QCOMPARE(RiviviziConfig::instance().backgroundDim, 80); // in the record at once
        // The record already has 80 while the file still has 55: moving the slider updates memory
        // at once and leaves the disk to the timer.
        QCOMPARE(configFile().value("backgroundDim").toInt(), 55);
        QCOMPARE(changed.count(), 0);
        QVERIFY(settle(m_page));
        // Five changes of value, one run of the timer: each move puts the save off again.
        QCOMPARE(dimSaves.count(), 1);
        QCOMPARE(configFile().value("backgroundDim").toInt(), 80);
    }

    void backgroundLabel_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("shown");
        // The label shows just the file name, since a whole path would not fit. For a picture that
        // is gone it says that the default is shown instead, while the tooltip still gives the
        // path.
        QTest::newRow("none") << "" << false << "默认背景";
        QTest::newRow("long path") << "a/very/long/folder/name/that/goes/on/bg.png" << true << "bg.png";
        QTest::newRow("deleted") << "gone/bg.png" << false << "默认背景（原图已不在）";
    }

    void backgroundLabel()
    {
        QFETCH(QString, image);
        QFETCH(bool, exists);
        QFETCH(QString, shown);
        // An empty name must stay empty; box() would turn it into the path of the temporary
        // folder.
        const QString path = image.isEmpty() ? QString() : box(image);
        if (exists)
            writeBytes(path, 10);
        RiviviziConfig::instance().backgroundImage = path;
        m_page->loadFromConfig();
        QCOMPARE(m_page->backgroundLabel->text(), shown);
        QCOMPARE(m_page->backgroundLabel->toolTip(), path);
        // An unrelated save must not drop the path of a missing picture, which may be back later,
        // for example on a removable drive.
        QTest::keyClicks(m_page->titleEdit, QStringLiteral("b"));
        QVERIFY(settle(m_page));
        QCOMPARE(configFile().value("backgroundImage").toString(), path); // kept until the player changes it

        QSignalSpy changed(m_page, &SettingsPage::settingsChanged);
        // Clearing is written and announced by the click itself, with no wait for the timer.
        QTest::mouseClick(m_page->backgroundClear, Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(configFile().value("backgroundImage").toString(), QString());
        QCOMPARE(m_page->backgroundLabel->text(), QStringLiteral("默认背景"));
    }

    void cacheCleanUp_data()
    {
        QTest::addColumn<bool>("ownFolder");
        QTest::newRow("game folder downloads") << false;
        QTest::newRow("download folder") << true;
    }

    void cacheCleanUp()
    {
        QFETCH(bool, ownFolder);
        const QString folder = ownFolder ? box(QStringLiteral("dl-own")) : RiviviziConfig::instance().gameDir + QStringLiteral("/downloads");
        // With no download folder set, the clean-up works in "downloads" below the game folder;
        // the comparison that follows checks that both cases lead where expected.
        RiviviziConfig::instance().downloadDir = ownFolder ? folder : QString();
        QCOMPARE(SettingsPage::cacheFolder(), folder);
        // Three files of 1, 2 and 3 MiB, which gives the 3 files and 6.0 MB of the message. The
        // files after them must stay: two have other endings, and the third has the right ending
        // but lies in a subfolder, which is not searched.
        writeBytes(folder + QStringLiteral("/a.tdl-part"), 1 << 20);
        writeBytes(folder + QStringLiteral("/b.tdl-part"), 2 << 20);
        writeBytes(folder + QStringLiteral("/c.tdl-part"), 3 << 20);
        writeBytes(folder + QStringLiteral("/keep.part"), 100);
        writeBytes(folder + QStringLiteral("/keep.zip"), 100);
        writeBytes(folder + QStringLiteral("/sub/deep.tdl-part"), 100);
        QTest::mouseClick(m_page->cleanCacheButton, Qt::LeftButton);
        QVERIFY(toastTexts(&m_window).contains(QStringLiteral("已清理 3 个临时文件，释放 6.0 MB")));
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        // The order of a folder listing is not what is tested, so both sides are compared sorted.
        left.sort();
        QCOMPARE(left, (QStringList{QStringLiteral("keep.part"), QStringLiteral("keep.zip"), QStringLiteral("sub")}));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/sub/deep.tdl-part")));
        // The temporary folder is shared by the tests, and the files left over would disturb later
        // ones.
        QDir(folder).removeRecursively();
    }

    void runningDownloadKeepsItsParts()
    {
        const QString folder = SettingsPage::cacheFolder();
        // Belongs to no running transfer. It stays nevertheless: while a download is pending the
        // clean-up removes nothing, which the message reports as 0 files.
        writeBytes(folder + QStringLiteral("/other.tdl-part"), 4096);
        FixtureServer server;
        server.route("/slow", FixtureRoute::bytes(noise(512 * 1024)).throttle(16 * 1024));
        DownloadQueue queue;
        DownloadJob job;
        job.url = server.url(QStringLiteral("/slow"));
        job.dest = folder + QStringLiteral("/slow.bin");
        job.size = 512 * 1024;
        queue.addJob(job);
        QSignalSpy done(&queue, &DownloadQueue::finished);
        queue.start(2);
        // The click must come while the transfer is registered as pending, not merely after
        // start() has returned.
        QTRY_VERIFY_WITH_TIMEOUT(DownloadCenter::instance()->pendingCount() > 0, 20000);
        QTest::mouseClick(m_page->cleanCacheButton, Qt::LeftButton);
        QVERIFY(toastTexts(&m_window).contains(QStringLiteral("已清理 0 个临时文件，释放 0 B")));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/other.tdl-part")));
        queue.cancel();
        // The queue must have ended before the folder is removed and before the server and the
        // queue go out of scope.
        QVERIFY(done.wait(30000));
        // The download centre is a singleton, so its entries would otherwise be seen by later
        // tests.
        DownloadCenter::instance()->clear();
        QDir(folder).removeRecursively();
    }

    void integrityCheckOpensOnTheLastVersion()
    {
        RiviviziConfig::instance().lastVersion = QStringLiteral("1.20.1");
        QString seen;
        // The findings are copied out because the dialog is closed when the click returns.
        // Starting from false, this also fails the test if no dialog came up at all.
        bool modal = false;
        whenModal([&](QWidget* w) {
            auto* dialog = qobject_cast<IntegrityDialog*>(w);
            QVERIFY(dialog);
            modal = dialog->isModal();
            seen = dialog->initialVersion;
            dialog->reject();
        });
        QTest::mouseClick(m_page->integrityButton, Qt::LeftButton);
        QVERIFY(modal);
        QCOMPARE(seen, QStringLiteral("1.20.1"));
    }

    // The debug switch runs the partial save and keeps the diagnostics log
    // open beside the configuration exactly while it is on.
    void debugSwitchOpensTheLog()
    {
        const QString log = SettingsPage::diagLogPath();
        QCOMPARE(QFileInfo(log).absolutePath(), QFileInfo(RiviviziConfig::configPath()).absolutePath());
        // A log left by an earlier run would make the existence check below pass without the
        // switch doing anything.
        QFile::remove(log);
        QVERIFY(!m_page->debugRow->isVisibleTo(m_page));
        QSignalSpy changed(m_page, &SettingsPage::settingsChanged);
        QTest::mouseClick(m_page->debugSwitch, Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QVERIFY(m_page->debugRow->isVisibleTo(m_page));
        QCOMPARE(configFile().value("debugMode").toBool(), true);
        QVERIFY(net::diagLogOpen());
        QVERIFY(QFileInfo::exists(log));

        FixtureServer server;
        server.route("/big", FixtureRoute::bytes(noise(3 << 20)));
        // Downloads the file in a pool thread and waits for it with the event loop running,
        // because net::download() blocks until it is done. The name is copied into the task; the
        // server is only referred to and has to outlive it.
        auto fetch = [&](const QString& name) {
            QFuture<bool> f = QtConcurrent::run([&server, name, this] {
                QString error;
                return net::download(server.url(QStringLiteral("/big")), box(name), QString(), 3 << 20, nullptr, &error,
                                     false, nullptr);
            });
            if (!QTest::qWaitFor([&f] { return f.isFinished(); }, 60000))
                return false;
            return f.isFinished() && f.result();
        };
        // Opening the log may already write to it, so growth is measured from here and not from
        // zero.
        const qint64 opened = QFileInfo(log).size();
        QVERIFY(fetch(QStringLiteral("one.bin")));
        const qint64 afterOn = QFileInfo(log).size();
        QVERIFY2(afterOn > opened, qPrintable(QString::number(afterOn)));

        QTest::mouseClick(m_page->debugSwitch, Qt::LeftButton);
        QVERIFY(!m_page->debugRow->isVisibleTo(m_page));
        QVERIFY(!net::diagLogOpen());
        QVERIFY(fetch(QStringLiteral("two.bin")));
        // Same download, log closed: the size must be exactly what it was after the first one.
        QCOMPARE(QFileInfo(log).size(), afterOn);
    }

    void debugButtonsSpeak()
    {
        RiviviziConfig::instance().debugMode = true;
        m_page->loadFromConfig();
        for (const char* name : {"debugShot", "debugShotAll", "debugRecord", "debugTour"}) {
            auto* b = m_page->findChild<TesselButton*>(QLatin1String(name));
            QVERIFY(b);
            // Builds what the SIGNAL() macro would give, a "2" followed by the signature, for
            // instance "2debugShot()". It works because each button's object name equals the name
            // of the page signal it sends; renaming either breaks the match.
            const QByteArray signal = QByteArray("2") + name + "()";
            QSignalSpy spy(m_page, signal.constData());
            QTest::mouseClick(b, Qt::LeftButton);
            QCOMPARE(spy.count(), 1);
        }
        QSignalSpy add(m_page, &SettingsPage::requestAddGame);
        QTest::mouseClick(m_page->addGameButton, Qt::LeftButton);
        QCOMPARE(add.count(), 1);
    }
};

// The test class with its Q_OBJECT is defined in this source file, so the moc output has to be
// included here, after the class.
VR_UI_TEST_MAIN(SettingsPageTest)
#include "tst_settingspage.moc"
