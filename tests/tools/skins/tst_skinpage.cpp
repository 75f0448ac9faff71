// The skin page over a temporary configuration folder and a data pack made
// by the pack writer: presets, the library list, saving, importing,
// deleting, picking colours and applying to the account.
#include "foundation/RiviviziConfig.h"
#include "tests/pages/ModalAnswer.h"
#include "tests/tools/skins/SkinTesting.h"
#include "tests/ui/UiTestMain.h"
#include "tools/skins/SkinCanvas.h"
#include "tools/skins/SkinPage.h"
#include "ui/ThemeStyleSheet.h"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QThreadPool>

#include <sys/stat.h>
#include <sys/time.h>

namespace {

// The one moment every page made by makePage takes for now. It turns into the automatic file name
// as month, day, underscore, hour, minute and second, so 5 March 14:07:09 gives skin_0305_140709.
// That name is spelled out in several tests and has to change together with this value.
const QDateTime kFixed(QDate(2026, 3, 5), QTime(14, 7, 9));

// Sets a file's modification time `age` minutes into the past.
void age(const QString& path, int minutes)
{
    // Whole seconds only: 3 minutes become 180 seconds. Files whose order matters are set at least
    // a minute apart, so that rounding cannot swap them.
    const time_t when = time_t(QDateTime::currentSecsSinceEpoch() - 60 * minutes);
    const struct timeval times[2] = {{when, 0}, {when, 0}};
    // A failed check in a helper marks the test as failed but returns only from the helper, and
    // the calling test runs on.
    QCOMPARE(::utimes(QFile::encodeName(path).constData(), times), 0);
}

QStringList listNames(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// A file that cannot be opened gives the same empty array as an empty file, so a comparison with
// "3" fails for a missing marker too.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString skin(const QString& name)
{
    return skintest::skinsDir() + QLatin1Char('/') + name;
}

bool writeSkin(const QString& name, const QImage& image)
{
    return skintest::writeBytes(skin(name), skintest::png(image));
}

// Searches all descendants for an exact caption and returns null when there is none. Captions
// serve as identifiers here, so a reworded button breaks the tests that press it.
QPushButton* button(QWidget* root, const QString& text)
{
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

void click(QWidget* root, const QString& text)
{
    QPushButton* b = button(root, text);
    // Stops before a null button is used and prints the caption that was looked for.
    QVERIFY2(b, qPrintable(text));
    QTest::mouseClick(b, Qt::LeftButton);
}

// Paints one cell of the canvas with the current pen.
void paintCell(SkinPage* page, int col, int row)
{
    SkinCanvas* c = page->canvas();
    const QRect grid = c->gridRect();
    const int cell = c->cellSize();
    // Aims at the middle of the cell. With a grid starting at x 100 and cells 8 pixels wide,
    // column 5 is hit at 100 + 40 + 4 = 144, well away from both neighbours.
    const QPoint at(grid.left() + col * cell + cell / 2, grid.top() + row * cell + cell / 2);
    QTest::mousePress(c, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(c, Qt::LeftButton, Qt::NoModifier, at);
}

// Has to be called before the click that opens the box, because it only arranges for the answer.
// The caption is captured by value, since the function has returned by the time the box appears.
// When the box has no such button, nothing is pressed.
void confirmNext(const QString& choice)
{
    whenModal([choice](QWidget* box) {
        if (QAbstractButton* b = buttonNamed(box, choice))
            b->click();
    });
}

} // namespace

// Drives a real SkinPage in a shown window and checks it from three sides: its widgets, the files
// in the skins folder and the account in the configuration. Qt Test calls init and cleanup around
// each test function and around each data row, so every row starts with its own folder and pack.
// Tests arrange files first and call makePage afterwards, because the page fills its list and
// writes the presets when it is made.
class SkinPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    // Owns the page as well, which is its child. It stays null until makePage is called.
    std::unique_ptr<QWidget> m_window;

    // The returned pointer is valid until the window is reset or makePage is called again. A
    // second call stands for a new start of the page over whatever files the first one left
    // behind.
    SkinPage* makePage()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1120, 700);
        auto* page = new SkinPage(m_window.get());
        // Set before the page is handed to a test, so that every save a test triggers is named
        // after kFixed.
        page->setClock([] { return kFixed; });
        // The window has no layout, so the page needs its size set by hand to fill it.
        page->setGeometry(0, 0, 1120, 700);
        m_window->show();
        return page;
    }

    QStringList toasts() { return toastTexts(m_window.get()); }

    // Stores one account and makes it the current one. It also writes the configuration file,
    // which applyFailures needs to exist before it can put a folder in its place.
    void configureAccount(const QString& skinPath)
    {
        RiviviziConfig& c = RiviviziConfig::instance();
        Account a;
        a.name = QStringLiteral("Alex");
        a.skin = skinPath;
        c.accounts = {a};
        c.currentAccountIndex = 0;
        QVERIFY(c.save());
    }

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        // The configuration is a single instance for the whole run, so it is loaded again once the
        // new temporary folder is in place.
        RiviviziConfig::instance().load();
        RiviviziConfig::instance().gameDir = m_env->gameDir();   // empty: nothing to build packs from
        QVERIFY(skintest::writePack(true));
    }

    void cleanup()
    {
        // The order matters: the page goes first so that it can start no more work, then the pool
        // finishes what is already running, and only then does the folder that this work may use
        // disappear.
        m_window.reset();
        QThreadPool::globalInstance()->waitForDone();
        m_env.reset();
    }

    void packsWithoutSkinsOpenOnANewSkin()
    {
        // Replaces the pack from init by one without skin pictures, before the page has looked at
        // it.
        QVERIFY(skintest::writePack(false));
        SkinPage* page = makePage();
        QCOMPARE(page->list()->count(), 0);
        QCOMPARE(page->nameLabel()->text(), QStringLiteral("未命名"));
        QVERIFY(!page->applyButton()->isEnabled());
        QVERIFY(page->currentPath().isEmpty());
        // The marker is written even though there was no preset to write.
        QCOMPARE(fileBytes(skin(QStringLiteral(".presets-v3"))), QByteArray("3"));
    }

    void presetsAtFirstStart()
    {
        SkinPage* page = makePage();
        QDir dir(skintest::skinsDir());
        QStringList files = dir.entryList({QStringLiteral("*.png")}, QDir::Files);
        QStringList expected = skintest::presetFiles();
        // Both lists are sorted because only the set of names counts here, not the order in which
        // the folder or the helper returns them.
        files.sort();
        expected.sort();
        QCOMPARE(files, expected);
        QCOMPARE(fileBytes(skin(QStringLiteral(".presets-v3"))), QByteArray("3"));
        // Each preset holds its own picture; "ari" exists only as a slim one.
        for (int i = 0; i < skintest::presetFiles().size(); ++i) {
            const QImage written(skin(skintest::presetFiles().at(i)));
            QCOMPARE(written.size(), QSize(64, 64));
            // Pixel (9, 9) lies inside the 8×8 face block that starts at (8, 8). Comparing it by
            // index shows that no preset was written under another one's name.
            QCOMPARE(written.pixelColor(9, 9), skintest::presetFace(i));
        }
        // Listed newest first, the newest loaded.
        QListWidget* list = page->list();
        QCOMPARE(list->count(), 9);
        for (int i = 1; i < list->count(); ++i) {
            const QDateTime before = QFileInfo(list->item(i - 1)->data(Qt::UserRole).toString()).lastModified();
            const QDateTime after = QFileInfo(list->item(i)->data(Qt::UserRole).toString()).lastModified();
            // Equal times are allowed, since presets written in quick succession can carry the
            // same time.
            QVERIFY(before >= after);
        }
        QCOMPARE(list->currentRow(), 0);
        // The item text is only the display name; the full path travels in Qt::UserRole.
        QCOMPARE(page->currentPath(), list->item(0)->data(Qt::UserRole).toString());
        QCOMPARE(page->nameLabel()->text(), list->item(0)->text());
        QVERIFY(page->applyButton()->isEnabled());
    }

    void earlierPresets_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::newRow("no marker") << false;
        QTest::newRow("marker") << true;
    }
    // The marker decides whose files these are. Without it, files under the two earlier preset
    // names are cleared away at the start; with it they count as the user's own and stay. Mine.png
    // stays in both cases.
    void earlierPresets()
    {
        QFETCH(bool, marked);
        QVERIFY(writeSkin(QStringLiteral("Steve.png"), skintest::skin(Qt::red, Qt::red)));
        QVERIFY(writeSkin(QStringLiteral("苦力怕.png"), skintest::skin(Qt::green, Qt::green)));
        QVERIFY(writeSkin(QStringLiteral("Mine.png"), skintest::skin(Qt::blue, Qt::blue)));
        if (marked)
            QVERIFY(skintest::writeBytes(skin(QStringLiteral(".presets-v3")), "3"));
        SkinPage* page = makePage();
        QCOMPARE(QFile::exists(skin(QStringLiteral("Steve.png"))), marked);
        QCOMPARE(QFile::exists(skin(QStringLiteral("苦力怕.png"))), marked);
        QVERIFY(QFile::exists(skin(QStringLiteral("Mine.png"))));
        QCOMPARE(fileBytes(skin(QStringLiteral(".presets-v3"))), QByteArray("3"));
        // The nine current presets are added either way. With the marker all three files above
        // remain, 9 + 3 = 12; without it only Mine does, 9 + 1 = 10.
        QCOMPARE(page->list()->count(), marked ? 12 : 10);
    }

    // The second start writes a missing preset again but leaves an existing file alone, even when
    // its picture is no longer the preset's. Replacing it would destroy the user's edits.
    void deletedPresetReturnsEditedStays()
    {
        makePage();
        // Closes the first page before the files are changed, so the changes are met by a fresh
        // start and not by a page that already holds its list.
        m_window.reset();
        QVERIFY(QFile::remove(skin(QStringLiteral("Kai 凯.png"))));
        QVERIFY(writeSkin(QStringLiteral("Efe 艾菲.png"), skintest::skin(Qt::yellow, Qt::black)));
        makePage();
        // Index 4 ties this file to its place in presetFiles, so reordering the presets means
        // changing this number too.
        QCOMPARE(QImage(skin(QStringLiteral("Kai 凯.png"))).pixelColor(9, 9), skintest::presetFace(4));
        QCOMPARE(QImage(skin(QStringLiteral("Efe 艾菲.png"))).pixelColor(9, 9), QColor(Qt::black));
    }

    void listOrderNamesAndThumbnails()
    {
        QVERIFY(skintest::writeBytes(skin(QStringLiteral(".presets-v3")), "3"));
        makePage();   // the presets are there; now make them old
        m_window.reset();
        // Puts all nine presets behind the files added below, which are at most 3 minutes old.
        for (const QString& f : skintest::presetFiles())
            age(skin(f), 100);
        QImage big = skintest::skin(QColor("#101010"), QColor("#A0B0C0"), QSize(128, 128));
        // Makes the two readings of a double-size file tell apart. The block at (8, 8) in the
        // file's own pixels is #A0B0C0, while the block at (16, 16), which becomes (8, 8) after
        // halving, is magenta. The thumbnail has to show the first, the canvas the second.
        for (int y = 16; y < 32; ++y)
            for (int x = 16; x < 32; ++x)
                big.setPixelColor(x, y, QColor("#FF00FF"));
        QVERIFY(writeSkin(QStringLiteral("big.png"), big));
        age(skin(QStringLiteral("big.png")), 3);
        QVERIFY(writeSkin(QStringLiteral("a.b.png"), skintest::skin(Qt::white, Qt::darkGreen)));
        age(skin(QStringLiteral("a.b.png")), 2);
        QVERIFY(skintest::writeBytes(skin(QStringLiteral("broken.png")), "not a picture"));
        QVERIFY(writeSkin(QStringLiteral("UPPER.PNG"), skintest::skin(Qt::cyan, Qt::cyan)));
        age(skin(QStringLiteral("UPPER.PNG")), 1);

        SkinPage* page = makePage();
        QListWidget* list = page->list();
        const QStringList names = listNames(list);
        // Ages of 1, 2 and 3 minutes give this order. "a.b" also shows that only the last suffix
        // is cut off, and "UPPER" that the suffix is matched in any case.
        QCOMPARE(names.mid(0, 3), (QStringList{"UPPER", "a.b", "big"}));
        QVERIFY(!names.contains(QStringLiteral("broken")));
        // Nine presets and three readable files; broken.png is left out of the list.
        QCOMPARE(list->count(), 12);

        // The thumbnail is the 8×8 block at (8, 8) of the file, however large.
        const QImage icon = list->item(2)->icon().pixmap(40, 40).toImage();
        QCOMPARE(icon.size(), QSize(40, 40));
        QCOMPARE(icon.pixelColor(0, 0), QColor("#A0B0C0"));
        // Eight pixels enlarged to 40 make five each, so the two opposite corners come from the
        // first and the last pixel of the block. A block cut out one pixel off would show another
        // colour at one of them.
        QCOMPARE(icon.pixelColor(39, 39), QColor("#A0B0C0"));
        list->setCurrentRow(2);
        QCOMPARE(page->canvas()->image().size(), QSize(64, 64));
        // Halving maps canvas pixel (4, 4) to file pixels 8 and 9, still in the #A0B0C0 block, and
        // canvas pixels 8 to 15 to file pixels 16 to 31, the magenta one.
        QCOMPARE(page->canvas()->image().pixelColor(4, 4), QColor("#A0B0C0"));
        QCOMPARE(page->canvas()->image().pixelColor(8, 8), QColor("#FF00FF"));
        QCOMPARE(page->canvas()->image().pixelColor(15, 15), QColor("#FF00FF"));

        // "a.b" is saved back into a.b.png; "UPPER" into UPPER.PNG.
        list->setCurrentRow(1);
        QCOMPARE(page->nameLabel()->text(), QStringLiteral("a.b"));
        paintCell(page, 0, 0);
        click(page, QStringLiteral("保存"));
        // #C08A5F is the colour the pen has before any swatch is chosen.
        QCOMPARE(QImage(skin(QStringLiteral("a.b.png"))).pixelColor(0, 0), QColor("#C08A5F"));
        // Cutting the name at its first dot would have saved to a.png.
        QVERIFY(!QFile::exists(skin(QStringLiteral("a.png"))));
        QCOMPARE(page->currentPath(), skin(QStringLiteral("a.b.png")));
        QCOMPARE(list->currentItem()->text(), QStringLiteral("a.b"));
        QVERIFY(toasts().contains(QStringLiteral("皮肤已保存：a.b")));
        // Looked up by name, because the save above gave a.b.png a new time and may have moved the
        // rows.
        list->setCurrentRow(list->row(list->findItems(QStringLiteral("UPPER"), Qt::MatchExactly).value(0)));
        click(page, QStringLiteral("保存"));
        QVERIFY(!QFile::exists(skin(QStringLiteral("UPPER.png"))));
        QCOMPARE(QDir(skintest::skinsDir()).entryList({QStringLiteral("UPPER*")}, QDir::Files).size(), 1);
    }

    void automaticName_data()
    {
        QTest::addColumn<bool>("imported");
        QTest::newRow("new") << false;
        QTest::newRow("imported") << true;
    }
    // A new skin and an imported one both have no path until they are saved. The first save then
    // takes its name from the clock, not from the label or from the picked file.
    void automaticName()
    {
        QFETCH(bool, imported);
        SkinPage* page = makePage();
        if (imported) {
            const QString source = m_env->tempDir() + QStringLiteral("/pick.png");
            QVERIFY(skintest::writeBytes(source, skintest::png(skintest::skin(Qt::red, Qt::blue))));
            // The answer is arranged first, because the click on the next line opens the dialog.
            whenModal([source](QWidget* modal) { answerFileDialog(modal, QString(), source); });
            click(page, QStringLiteral("导入 PNG"));
            QCOMPARE(page->nameLabel()->text(), QStringLiteral("导入的皮肤"));
            QVERIFY(page->applyButton()->isEnabled());
            // The picked picture is already 64×64, so no scaling may be announced.
            QVERIFY(!toasts().contains(QStringLiteral("已缩放为 64×64")));
        } else {
            click(page, QStringLiteral("新建"));
            QCOMPARE(page->nameLabel()->text(), QStringLiteral("未命名"));
        }
        QVERIFY(page->currentPath().isEmpty());
        click(page, QStringLiteral("保存"));
        const QString path = skin(QStringLiteral("skin_0305_140709.png"));
        QVERIFY(QFile::exists(path));
        QCOMPARE(page->currentPath(), path);
        QCOMPARE(page->nameLabel()->text(), QStringLiteral("skin_0305_140709"));
        QCOMPARE(page->list()->currentItem()->text(), QStringLiteral("skin_0305_140709"));
        QVERIFY(toasts().contains(QStringLiteral("皮肤已保存：skin_0305_140709")));
        // The first colour given to skin() fills the corner, so an import keeps red there, while a
        // new skin starts fully transparent.
        QCOMPARE(QImage(path).pixelColor(0, 0), imported ? QColor(Qt::red) : QColor(0, 0, 0, 0));
    }

    void import_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("taken");
        // Columns one pixel wide, alternating black and white. Halving by averaging mixes each
        // pair into a grey, while picking single pixels would leave pure black or pure white.
        QImage stripes(128, 128, QImage::Format_ARGB32);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                stripes.setPixelColor(x, y, x % 2 ? Qt::white : Qt::black);
        QTest::newRow("128 reduced smoothly") << skintest::png(stripes) << QStringLiteral("已缩放为 64×64") << true;
        QTest::newRow("64x32 in the old layout") << skintest::png(skintest::sampleSkin(false, QSize(64, 32)))
                                                << QStringLiteral("旧版 64×32 皮肤已按游戏的方式转换为 64×64") << true;
        QTest::newRow("not a picture") << QByteArray("<html>no</html>") << QStringLiteral("这个 PNG 读不出来")
                                       << false;
        QTest::newRow("10000 square header") << skintest::pngHeaderOnly(10000, 10000)
                                             << QStringLiteral("图片太大（10000×10000），皮肤的边长不能超过 4096")
                                             << false;
    }
    // An accepted picture becomes an unsaved skin without a path. A refused one leaves the path
    // and the canvas as they were. In both cases exactly the expected toast has to appear.
    void import()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, toast);
        QFETCH(bool, taken);
        SkinPage* page = makePage();
        const QString before = page->currentPath();
        const QImage shown = page->canvas()->image();
        const QString source = m_env->tempDir() + QStringLiteral("/pick.png");
        QVERIFY(skintest::writeBytes(source, bytes));
        whenModal([source](QWidget* modal) { answerFileDialog(modal, QString(), source); });
        click(page, QStringLiteral("导入 PNG"));
        QVERIFY2(toasts().contains(toast), qPrintable(toasts().join(QLatin1Char('|'))));
        if (taken) {
            QCOMPARE(page->nameLabel()->text(), QStringLiteral("导入的皮肤"));
            QVERIFY(page->currentPath().isEmpty());
            // Compares with the row's name, so renaming the row in import_data would send it into
            // the branch for the striped picture.
            if (QByteArray(QTest::currentDataTag()) == "64x32 in the old layout") {
                // The left leg is the right one mirrored, not a stretched picture.
                const QImage shownNow = page->canvas()->image();
                // In the game's layout the front of the right leg starts at (4, 20) and that of
                // the left leg at (20, 52), both four pixels wide. Mirrored, (20, 52) takes its
                // colour from (7, 20).
                QCOMPARE(shownNow.pixelColor(20, 52), QColor("#3C44AA"));
                QCOMPARE(shownNow.pixelColor(20, 62), QColor("#5E5E5E"));
                QCOMPARE(shownNow.pixelColor(10, 10), QColor("#C08A5F"));
            } else {
                const QColor mixed = page->canvas()->image().pixelColor(10, 10);
                // Wide bounds around the middle: any averaging filter passes, whereas 0 or 255
                // from a skipped column does not.
                QVERIFY2(mixed.red() > 40 && mixed.red() < 215, qPrintable(mixed.name()));
            }
            QCOMPARE(page->canvas()->image().format(), QImage::Format_ARGB32);
        } else {
            QCOMPARE(page->currentPath(), before);
            QCOMPARE(page->canvas()->image(), shown);
        }
        // Nothing reaches the library before a save.
        QCOMPARE(page->list()->count(), 9);
    }

    void cancelledImportChangesNothing()
    {
        SkinPage* page = makePage();
        const QString before = page->currentPath();
        // Queued, so the dialog is rejected on a later turn of its event loop and not in the
        // middle of this callback.
        whenModal([](QWidget* modal) { QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection); });
        click(page, QStringLiteral("导入 PNG"));
        QCOMPARE(page->currentPath(), before);
        QVERIFY(toasts().isEmpty());
    }

    // After a deletion the entry that moves up into the row is loaded, or the one before it when
    // the last row went. Deleting row 1 of s2, s1, s0 loads s0; deleting row 2 loads s1. When
    // nothing is left the page falls back to a new skin.
    void deletionNeighbours_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("loaded");   // empty: a new skin
        QTest::newRow("row 1 of 3") << 3 << 1 << QStringLiteral("s0");
        QTest::newRow("last row") << 3 << 2 << QStringLiteral("s1");
        QTest::newRow("only entry") << 1 << 0 << QString();
    }
    void deletionNeighbours()
    {
        QFETCH(int, entries);
        QFETCH(int, row);
        QFETCH(QString, loaded);
        // A pack without skins keeps the presets out, so the list holds just the entries made
        // here.
        QVERIFY(skintest::writePack(false));
        QVERIFY(skintest::writeBytes(skin(QStringLiteral(".presets-v3")), "3"));
        // s2 newest, s0 oldest: rows s2, s1, s0.
        for (int i = 0; i < entries; ++i) {
            QVERIFY(writeSkin(QStringLiteral("s%1.png").arg(i), skintest::skin(Qt::white, QColor::fromHsv(i * 90, 255, 255))));
            // s0 becomes 10 minutes old, s1 9 and s2 8, which sorts the highest number first.
            age(skin(QStringLiteral("s%1.png").arg(i)), 10 - i);
        }
        SkinPage* page = makePage();
        QListWidget* list = page->list();
        QCOMPARE(list->count(), entries);
        list->setCurrentRow(row);
        // Copied now, because the current item is another one after the deletion.
        const QString gone = list->currentItem()->text();
        confirmNext(QStringLiteral("删除"));
        click(page, QStringLiteral("删除选中皮肤"));
        QVERIFY(!QFile::exists(skin(gone + QStringLiteral(".png"))));
        QCOMPARE(list->count(), entries - 1);
        if (loaded.isEmpty()) {
            QCOMPARE(page->nameLabel()->text(), QStringLiteral("未命名"));
            QVERIFY(page->currentPath().isEmpty());
            QVERIFY(!page->applyButton()->isEnabled());
        } else {
            QCOMPARE(list->currentItem()->text(), loaded);
            QCOMPARE(page->nameLabel()->text(), loaded);
            QCOMPARE(page->currentPath(), skin(loaded + QStringLiteral(".png")));
            QVERIFY(page->applyButton()->isEnabled());
        }
    }

    void cancelledDeleteKeepsTheFile()
    {
        SkinPage* page = makePage();
        const QString path = page->currentPath();
        confirmNext(QStringLiteral("取消"));
        click(page, QStringLiteral("删除选中皮肤"));
        QVERIFY(QFile::exists(path));
        QCOMPARE(page->list()->count(), 9);
    }

    // Starting a new skin clears the selection but leaves the list's current row at 0, and
    // deletion goes by the current row. The file that was open before is therefore the one
    // removed.
    void newThenDeleteActsOnTheOldEntry()
    {
        SkinPage* page = makePage();
        QListWidget* list = page->list();
        const QString first = list->item(0)->data(Qt::UserRole).toString();
        click(page, QStringLiteral("新建"));
        QVERIFY(list->selectedItems().isEmpty());
        QCOMPARE(list->currentRow(), 0);
        QVERIFY(!page->applyButton()->isEnabled());
        confirmNext(QStringLiteral("删除"));
        click(page, QStringLiteral("删除选中皮肤"));
        QVERIFY(!QFile::exists(first));
        // Eight of the nine presets are left.
        QCOMPARE(list->count(), 8);
        // The entry that followed is loaded in full.
        QCOMPARE(page->currentPath(), list->item(0)->data(Qt::UserRole).toString());
        QVERIFY(page->applyButton()->isEnabled());
    }

    void listMenuLoadsThenDeletes()
    {
        SkinPage* page = makePage();
        QListWidget* list = page->list();
        QListWidgetItem* target = list->item(3);
        // Path and text are copied before the menu opens, since the item does not outlive the
        // deletion.
        const QString path = target->data(Qt::UserRole).toString();
        const QString text = target->text();
        const QPoint pos = list->visualItemRect(target).center();
        QString menuText;
        QString loadedWhenOpen;
        // The menu runs its own event loop inside sendEvent below, so this timer fires while it is
        // open. The locals captured by reference are filled before sendEvent returns.
        QTimer::singleShot(200, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            menuText = menu->actions().value(0)->text();
            loadedWhenOpen = page->currentPath();
            // Arranged before Return is pressed, because triggering the action opens the
            // confirmation box.
            confirmNext(QStringLiteral("删除"));
            menu->setActiveAction(menu->actions().value(0));
            QTest::keyClick(menu, Qt::Key_Return);
        });
        // The position is relative to the viewport, the same system visualItemRect uses, so the
        // event goes to the viewport and not to the list.
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(list->viewport(), &event);
        QCOMPARE(menuText, QStringLiteral("删除「%1」").arg(text));
        // The entry under the pointer was loaded before the menu appeared, so the deletion acts on
        // the skin the user pointed at and not on the one open earlier.
        QCOMPARE(loadedWhenOpen, path);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(list->count(), 8);
    }

    void toolsSwatchesAndPickChip()
    {
        SkinPage* page = makePage();
        SkinCanvas* c = page->canvas();
        click(page, QStringLiteral("橡皮"));
        QVERIFY(c->isErasing());
        QVERIFY(button(page, QStringLiteral("橡皮"))->isChecked());
        QVERIFY(!button(page, QStringLiteral("画笔"))->isChecked());
        QCOMPARE(button(page, QStringLiteral("橡皮"))->property("kind").toString(), QStringLiteral("segOn"));
        // A swatch paints again while the eraser still shows as chosen.
        QPushButton* swatch = nullptr;
        for (QPushButton* b : page->findChildren<QPushButton*>())
            if (b->toolTip() == QLatin1String("#B02E26"))
                swatch = b;
        QVERIFY(swatch);
        QTest::mouseClick(swatch, Qt::LeftButton);
        QVERIFY(!c->isErasing());
        QCOMPARE(c->penColor(), QColor("#B02E26"));
        QVERIFY(button(page, QStringLiteral("橡皮"))->isChecked());
        QCOMPARE(page->colorLabel()->text(), QStringLiteral("当前颜色"));
        // The chip shows the pen's new colour, not the one before.
        QVERIFY(page->colorChip()->styleSheet().startsWith(QStringLiteral("background:%1;").arg(fixedCssColour(QColor("#B02E26")))));
        // Reads the drawn pixel as well, since a correct style sheet text does not prove that the
        // chip was painted with it.
        QCOMPARE(page->colorChip()->grab().toImage().pixelColor(30, 20), QColor("#B02E26"));

        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // Half transparent on purpose: the label and the chip show the plain colour, while the pen
        // keeps the alpha of 128.
        image.setPixelColor(3, 3, QColor(0xC0, 0x8A, 0x5F, 128));
        c->setImage(image);
        const QRect grid = c->gridRect();
        // One pixel inside the cell's corner, which is enough to hit cell (3, 3).
        const QPoint at(grid.left() + 3 * c->cellSize() + 1, grid.top() + 3 * c->cellSize() + 1);
        QTest::mousePress(c, Qt::LeftButton, Qt::AltModifier, at);
        QTest::mouseRelease(c, Qt::LeftButton, Qt::AltModifier, at);
        QCOMPARE(page->colorLabel()->text(), QStringLiteral("#C08A5F 已取色"));
        QVERIFY(page->colorChip()->styleSheet().startsWith(QStringLiteral("background:%1;").arg(fixedCssColour(QColor("#C08A5F")))));
        QCOMPARE(page->colorChip()->grab().toImage().pixelColor(30, 20), QColor("#C08A5F"));
        QCOMPARE(c->penColor().alpha(), 128);

        click(page, QStringLiteral("画笔"));
        QVERIFY(button(page, QStringLiteral("画笔"))->isChecked());
        QCOMPARE(button(page, QStringLiteral("画笔"))->property("kind").toString(), QStringLiteral("segOn"));
        QCOMPARE(button(page, QStringLiteral("橡皮"))->property("kind").toString(), QStringLiteral("seg"));
    }

    // A new skin has no file that the account could refer to. Apply is enabled only after the
    // first stroke, and it then saves under the automatic name before storing that path.
    void applyPaintedNewSkinSavesItFirst()
    {
        configureAccount(QString());
        SkinPage* page = makePage();
        // Connected before the click, as a spy records only what is emitted after it was made.
        QSignalSpy applied(page, &SkinPage::skinApplied);
        click(page, QStringLiteral("新建"));
        QVERIFY(!page->applyButton()->isEnabled());
        paintCell(page, 5, 5);
        QVERIFY(page->applyButton()->isEnabled());
        click(page, QStringLiteral("应用到当前账户"));
        const QString path = skin(QStringLiteral("skin_0305_140709.png"));
        QCOMPARE(applied.count(), 1);
        QCOMPARE(applied.at(0).at(0).toString(), path);
        QCOMPARE(RiviviziConfig::instance().accounts.at(0).skin, path);
        QCOMPARE(QImage(path).pixelColor(5, 5), QColor("#C08A5F"));
        QVERIFY(toasts().contains(QStringLiteral("已应用到 Alex")));
        // Saved in the file as well.
        QVERIFY(fileBytes(RiviviziConfig::configPath()).contains("skin_0305_140709.png"));
    }

    // Apply does not save strokes on a skin that already has a file. The account gets the path,
    // and the file keeps its bytes until the user saves.
    void applyAfterPaintingAppliesTheStoredFile()
    {
        configureAccount(QString());
        SkinPage* page = makePage();
        const QString path = page->currentPath();
        const QByteArray stored = fileBytes(path);
        paintCell(page, 0, 0);
        click(page, QStringLiteral("应用到当前账户"));
        QCOMPARE(RiviviziConfig::instance().accounts.at(0).skin, path);
        QCOMPARE(fileBytes(path), stored);
    }

    void applyFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("toast");
        QTest::newRow("vanished, cannot be rewritten") << "vanished" << QStringLiteral("保存失败，检查目录权限");
        QTest::newRow("new, cannot be written") << "new" << QStringLiteral("保存失败，检查目录权限");
        QTest::newRow("configuration not written") << "config" << QStringLiteral("保存失败");
    }
    // Whichever write fails, the account keeps its old skin, the signal is not emitted and no
    // success is announced. That includes the configuration case, where the value in memory must
    // not run ahead of the file.
    void applyFailures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, toast);
        // Only a path to compare with; the file itself is not created.
        const QString old = skin(QStringLiteral("old.png"));
        configureAccount(old);
        SkinPage* page = makePage();
        QSignalSpy applied(page, &SkinPage::skinApplied);
        if (fault == QLatin1String("vanished")) {
            // Gone, and a folder of its name keeps it from being written again.
            const QString shown = page->currentPath();
            QVERIFY(QFile::remove(shown));
            // A folder blocks the write even for a user whom permission bits would not stop.
            QVERIFY(QDir().mkpath(shown));
        } else if (fault == QLatin1String("new")) {
            click(page, QStringLiteral("新建"));
            paintCell(page, 1, 1);
            // The fixed clock makes the name of the coming save known, so it can be blocked in
            // advance.
            QVERIFY(QDir().mkpath(skin(QStringLiteral("skin_0305_140709.png"))));
        } else {
            const QString file = RiviviziConfig::configPath();
            QVERIFY(QFile::remove(file));
            QVERIFY(QDir().mkpath(file));
        }
        click(page, QStringLiteral("应用到当前账户"));
        QVERIFY2(toasts().contains(toast), qPrintable(toasts().join(QLatin1Char('|'))));
        QCOMPARE(applied.count(), 0);
        QCOMPARE(RiviviziConfig::instance().accounts.at(0).skin, old);
        QVERIFY(!toasts().contains(QStringLiteral("已应用到 Alex")));
    }

    void hostileLibraryFiles()
    {
        QVERIFY(skintest::writeBytes(skin(QStringLiteral(".presets-v3")), "3"));
        // mkfifo does not create parent folders, so the skins folder has to exist first.
        QVERIFY(QDir().mkpath(skintest::skinsDir()));
        // Opening a FIFO for reading blocks until someone writes to it, so a page that treated it
        // as a normal file would hang here.
        QCOMPARE(::mkfifo(QFile::encodeName(skin(QStringLiteral("pipe.png"))).constData(), 0644), 0);
        QVERIFY(skintest::writeBytes(skin(QStringLiteral("huge.png")), skintest::pngHeaderOnly(10000, 10000)));
        SkinPage* page = makePage();   // returns: the FIFO is never opened
        const QStringList names = listNames(page->list());
        QVERIFY(!names.contains(QStringLiteral("pipe")));
        QVERIFY(!names.contains(QStringLiteral("huge")));
        QCOMPARE(page->list()->count(), 9);
        // Goes round the list, so loadSkin itself has to turn the FIFO away.
        page->loadSkin(skin(QStringLiteral("pipe.png")));
        QVERIFY(page->currentPath() != skin(QStringLiteral("pipe.png")));
    }
};

// The class with Q_OBJECT is defined in a source file, so its generated .moc has to be included
// after it.
VR_UI_TEST_MAIN(SkinPageTest)
#include "tst_skinpage.moc"
