// The schematic page on files written by our own writer and by the
// independent Python writer: loading on the pool with superseded loads,
// statistics, drops, the edit bar, saving over the opened file with its
// backup, saving under a new name, the start-up file, and hostile files
// that must fail with the reader's message and leave the disk as it was.
#include "foundation/RiviviziConfig.h"
#include "tests/formats/PythonFixture.h"
#include "tests/pages/ModalAnswer.h"
#include "tests/support/OtherUser.h"
#include "tests/tools/schematics/CanvasEvents.h"
#include "tests/tools/schematics/SchematicModels.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "tools/schematics/CreateSchematicDialog.h"
#include "tools/schematics/IsoCanvas.h"
#include "tools/schematics/SchematicPage.h"
#include "ui/TesselButton.h"
#include "ui/Toast.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

using namespace canvasevents;

namespace {

// An unopenable file gives an empty array, the same as an empty file. Tests that need to know
// whether a file is there ask QFileInfo::exists instead.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces whatever the file held. A failed check here returns only from this helper: the test is
// marked as failed, but its next line still runs. The file is closed on return, so a later read
// sees all the bytes.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// Waits until the page's newest load has been applied.
bool settled(SchematicPage& page)
{
    // Waiting runs the event loop, which a result coming from the pool needs to reach the page.
    // The busy cursor must be gone as well, so a load that ends without restoring it counts as
    // unsettled. Gives false after 60 seconds.
    return QTest::qWaitFor([&] { return !page.loadPending() && !QApplication::overrideCursor(); }, 60000);
}

// The caller owns the result. Qt's drag and drop events only borrow their mime data, so it has to
// outlive the event; both callers hold it in a unique_ptr declared before the event.
QMimeData* urls(const QStringList& paths)
{
    auto* mime = new QMimeData;
    QList<QUrl> list;
    for (const QString& p : paths)
        list.append(QUrl::fromLocalFile(p));
    mime->setUrls(list);
    return mime;
}

bool dragAccepted(SchematicPage& page, const QStringList& paths)
{
    std::unique_ptr<QMimeData> mime(urls(paths));
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    // Start from refused, so that a true result can only come from the page's own handler.
    enter.setAccepted(false);
    QApplication::sendEvent(&page, &enter);
    return enter.isAccepted();
}

// Sends the drop without a drag-enter before it, so the page has to sort the paths again by
// itself. sendEvent returns after the handler has run, which lets callers check the load
// generation on the next line.
void drop(SchematicPage& page, const QStringList& paths)
{
    std::unique_ptr<QMimeData> mime(urls(paths));
    QDropEvent event(QPointF(50, 50), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&page, &event);
}

// One brush stroke on the block at (x, y, z) with edit mode on.
void paintAt(SchematicPage& page, int x, int y, int z, Qt::MouseButton button = Qt::LeftButton)
{
    IsoCanvas* canvas = page.canvas();
    // A negative x means that no visible spot was found for the block. The stroke is then not
    // sent, because a click beside the model would change nothing and make the later checks
    // misleading.
    const QPoint at = topCentre(*canvas, x, y, z);
    QVERIFY2(at.x() >= 0, "block not drawn");
    press(canvas, at, button);
    release(canvas, at, button);
}

void turnEditOn(SchematicPage& page)
{
    // Does nothing when the mode is already on, since another click on the toggle would switch it
    // off. With the bar hidden, the bar button opens it and turns the mode on in one click; with
    // the bar open that button would only hide it, so the toggle is used.
    if (!page.editToggle()->isChecked()) {
        if (page.editBar()->isHidden())
            QTest::mouseClick(page.editBarButton(), Qt::LeftButton);
        else
            QTest::mouseClick(page.editToggle(), Qt::LeftButton);
    }
}

// Notes (and closes) any modal window that comes up while it lives, for
// steps that must not ask anything.
class NoModal {
public:
    // A click that opens a modal dialog with exec() does not return until the dialog closes, but
    // its nested event loop still runs this timer. The poll can therefore note the window and
    // close it, where a check after the click would hang. Callers wait 50 to 100 ms before asking
    // seen(), which leaves room for several polls of 10 ms.
    NoModal()
    {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            m_seen = true;
            // Queued, so the dialog closes from the event loop and not from inside this timer
            // callback.
            QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
        });
        m_poll.start();
    }
    bool seen() const { return m_seen; }

private:
    QTimer m_poll;
    // Once set it stays set, even after the window has gone.
    bool m_seen = false;
};

} // namespace

// Qt Test runs the slots in the order they are declared, with initTestCase() once at the start and
// init() before each test and each data row. Every test builds its own page, so what they share is
// on disk: the files in m_box, the schematics folder and the game folder setting. A test that
// works on m_big or m_small must leave them unchanged for the ones after it.
class SchematicPageTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_box;
    QString m_cases;    // the Python writer's files
    QString m_big;      // a large model of our own writer, slow to read
    QString m_small;    // a small one
    // Lies under the game folder set in initTestCase(). init() deletes it, so a test that needs
    // the folder has to create it first.
    QString m_schematics;

    // Gives a test its own writable copy, so that saving never touches the file in m_cases. The
    // second name changes what the page sees: nameless.v2.litematic copied as tower.nbt has the
    // same bytes under another suffix. A backup left beside an earlier copy is not removed.
    QString copyCase(const QString& name, const QString& as = QString())
    {
        const QString target = m_box.filePath(QStringLiteral("work/") + (as.isEmpty() ? name : as));
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy refuses to overwrite, so a copy left by an earlier test has to go first.
        QFile::remove(target);
        QFile::copy(m_cases + QLatin1Char('/') + name, target);
        // A copy takes over the permissions of its source, which may be read-only; the saving
        // tests need to write to it.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return target;
    }

    // A failed save only prints a warning and the path is returned all the same, so the failure
    // shows up where the file is next read.
    QString saveModel(const litematic::Loaded& m, const QString& name)
    {
        const QString path = m_box.filePath(QStringLiteral("work/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QString error;
        if (!litematic::save(path, m, &error))
            qWarning("save failed: %s", qPrintable(error));
        return path;
    }

    // A page as wide as given in host, showing m once it is read.
    SchematicPage* showAuthored(QWidget& host, int width, const litematic::Loaded& m, const QString& file)
    {
        // The host owns the page, so the pointer is good only while the host lives. A null return
        // means that the window did not come up or that the load did not settle in time; callers
        // check it before they use the page.
        auto* page = new SchematicPage(&host);
        if (!uitest::showWindow(&host, QSize(width, 620)))
            return nullptr;
        // Placed by hand, without a layout in the host, so tests can later resize the page alone
        // while the window keeps its size.
        page->setGeometry(0, 0, width, 620);
        page->openFile(saveModel(m, file));
        return settled(*page) ? page : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_box.isValid());
        m_cases = m_box.filePath(QStringLiteral("cases"));
        // Has to come before the copy below: the script is given the cases folder as its argument,
        // and nothing here creates that folder.
        const pythonfixture::Run made = pythonfixture::run(QStringLiteral("schematic_cases.py"), {m_cases});
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        QFile::copy(QStringLiteral(VR_FIXTURES_DIR "/formats/mod_two_bit.litematic"), m_cases + QStringLiteral("/mod_two_bit.litematic"));
        // 160 × 96 × 160 is 2,457,600 cells: within the 8 million that the reader accepts, yet
        // slow enough for a second action to fall into the load. The small model has 3 × 2 × 3 =
        // 18 cells, and sizeX, 160 or 3, tells the tests which of the two is shown.
        m_big = saveModel(schematicmodels::terrain(160, 96, 160), QStringLiteral("big.litematic"));
        litematic::Loaded small = schematicmodels::solid(3, 2, 3);
        // Differs from the file name on purpose: a title of 小屋 proves that the name stored in the
        // file was used, not "small".
        small.name = QStringLiteral("小屋");
        m_small = saveModel(small, QStringLiteral("small.litematic"));
        // The record is not loaded from a file here: give it this world's game folder.
        RiviviziConfig::instance().gameDir = QDir::homePath() + QStringLiteral("/.minecraft");
        m_schematics = RiviviziConfig::instance().gameDir + QStringLiteral("/schematics");
    }

    void init()
    {
        // Deletes the folder and everything in it. It lies under the home folder, so the tests
        // have to run with a home of their own.
        QDir(m_schematics).removeRecursively();
        // Also cleared here because a failing start-up test returns before its own cleanup, and
        // each later page would then load that file as well.
        qunsetenv("MARROW_SCHEMATIC_FILE");
    }

    void startsEmpty()
    {
        SchematicPage page;
        QVERIFY(uitest::showWindow(&page, QSize(1000, 720)));
        QCOMPARE(page.objectName(), QStringLiteral("page"));
        QVERIFY(page.acceptDrops());
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("未载入投影"));
        QVERIFY(page.infoLabel()->text().isEmpty());
        QVERIFY(page.sizeLabel()->text().isEmpty());
        QVERIFY(!page.saveButton()->isEnabled());
        QVERIFY(!page.undoButton()->isEnabled());
        QVERIFY(!page.redoButton()->isEnabled());
        QVERIFY(page.editBar()->isHidden());
        QCOMPARE(page.hintLabel()->text(), QStringLiteral("按住左键横向拖动旋转 · 右键拖动平移 · 滚轮缩放"));
    }

    // With no name in the file, the title is the file name up to its first dot:
    // "nameless.v2.litematic" gives "nameless", not "nameless.v2".
    void namelessFileTitledByItsName()
    {
        SchematicPage page;
        QVERIFY(uitest::showWindow(&page, QSize(1000, 720)));
        const QString path = copyCase(QStringLiteral("nameless.v2.litematic"));
        page.openFile(path);
        // openFile() returns before the file is read. The title and the busy cursor are set within
        // the call, so they are checked here before the event loop gets a chance to deliver the
        // result.
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("正在解析 nameless.v2.litematic …"));
        QVERIFY(QApplication::overrideCursor());
        QVERIFY(settled(page));
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("nameless"));
        QCOMPARE(page.infoLabel()->text(),
                 QStringLiteral("作者 py　·　1 个区域　·　调色板 2 种方块　·　8 格非空气"));
        // The box has 3 × 2 × 2 = 12 cells and 8 of them hold a block. The size line counts the
        // visible ones, the line above it those that are not air; here both are 8.
        QCOMPARE(page.sizeLabel()->text(), QStringLiteral("8 格可见 · 3×2×2"));
        QCOMPARE(page.paletteCombo()->count(), 2);
        QCOMPARE(page.paletteCombo()->itemText(0), QStringLiteral("minecraft:stone"));
        // The brush starts on the first palette row, and paint values run one ahead of the rows:
        // row 0 paints 1, row 1 paints 2.
        QCOMPARE(page.canvas()->paintValue(), quint16(1));
        QCOMPARE(page.currentPath(), path);
        QVERIFY(!page.saveButton()->isEnabled());
    }

    // Each row ends in a different message, so a file refused for the wrong reason fails the test
    // too. The column types must match those in the QFETCH lines of the test.
    void hostileFilesFailPlainly_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("structure nbt") << QStringLiteral("structure.nbt") << QStringLiteral("文件里没有区域（Regions 为空）");
        QTest::newRow("truncated gzip") << QStringLiteral("truncated.litematic")
                                        << QStringLiteral("解压失败（不是有效的 .litematic）");
        QTest::newRow("index beyond palette") << QStringLiteral("badindex.litematic")
                                              << QStringLiteral("方块数据解码失败（调色板下标越界）");
        QTest::newRow("nine million cells") << QStringLiteral("huge.litematic")
                                            << QStringLiteral("体积太大（9000000 格），只支持 800 万格以内");
    }

    void hostileFilesFailPlainly()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        SchematicPage page;
        QVERIFY(uitest::showWindow(&page, QSize(1000, 720)));
        // A good model goes in first, so the checks below show that a failed load clears the old
        // picture, size and history and does not leave them under the error.
        page.openFile(m_small);
        QVERIFY(settled(page));
        const QString path = copyCase(file);
        const QByteArray before = readAll(path);
        page.openFile(path);
        QVERIFY(settled(page));
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("载入失败"));
        QCOMPARE(page.infoLabel()->text(), message);
        QVERIFY(page.sizeLabel()->text().isEmpty());
        QVERIFY(!page.canvas()->hasModel());
        QVERIFY(page.canvas()->image().isNull());
        QVERIFY(!page.undoButton()->isEnabled());
        QVERIFY(toastTexts(&page).contains(message));
        // The path already names the file that failed, so the disabled save button is what keeps
        // the page from writing over it.
        QCOMPARE(page.currentPath(), path);
        QVERIFY(!page.saveButton()->isEnabled());
        QCOMPARE(readAll(path), before);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".bak")));
    }

    // Drags are judged by name alone, so a folder ending in .litematic is accepted and only
    // reading it fails.
    void droppedFolderNamedLikeASchematic()
    {
        SchematicPage page;
        QVERIFY(uitest::showWindow(&page, QSize(1000, 720)));
        const QString folder = m_box.filePath(QStringLiteral("work/x.litematic"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(dragAccepted(page, {folder}));
        drop(page, {folder});
        QVERIFY(settled(page));
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("载入失败"));
        // The wording is left open here; it only has to be present and the same in the label and
        // the toast.
        QVERIFY(!page.infoLabel()->text().isEmpty());
        QVERIFY(toastTexts(&page).contains(page.infoLabel()->text()));
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(QDir(folder).isEmpty());
    }

    void emojiNamesArePlainText()
    {
        SchematicPage page;
        QVERIFY(uitest::showWindow(&page, QSize(1000, 720)));
        page.openFile(copyCase(QStringLiteral("emoji.litematic")));
        QVERIFY(settled(page));
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("城堡🏰"));
        // The name comes from the file. In its default mode a QLabel would show text that looks
        // like HTML as formatted text.
        QCOMPARE(page.titleLabel()->textFormat(), Qt::PlainText);
        QVERIFY(page.infoLabel()->text().startsWith(QStringLiteral("作者 😀　·　")));
    }

    void laterOpenWins()
    {
        SchematicPage page;
        QVERIFY(uitest::showWindow(&page, QSize(1000, 720)));
        page.openFile(m_big);
        page.openFile(m_small);
        // Every open raises the generation, whether or not the load before it has finished; two
        // calls in a row give 2. No events run between them, so the result of the big file cannot
        // have been applied yet.
        QCOMPARE(page.loadGeneration(), 2);
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("正在解析 small.litematic …"));
        QVERIFY(settled(page));
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("小屋"));
        QCOMPARE(page.canvas()->model().sizeX, 3);
        // The older result arrives, or has arrived, and changes nothing.
        QTest::qWait(300);
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("小屋"));
        QCOMPARE(page.canvas()->model().sizeX, 3);
        // Override cursors form a stack in Qt: each one set needs its own restore. Two opens with
        // a single restore would leave the busy cursor on for good.
        QVERIFY(!QApplication::overrideCursor());
    }

    void drops()
    {
        SchematicPage page;
        QVERIFY(uitest::showWindow(&page, QSize(1000, 720)));
        const QString text = m_box.filePath(QStringLiteral("work/notes.txt"));
        writeBytes(text, "hello");
        // The suffix is matched without regard to case, and the title still drops it: A.LITEMATIC
        // becomes "A".
        const QString upper = copyCase(QStringLiteral("nameless.v2.litematic"), QStringLiteral("A.LITEMATIC"));
        QVERIFY(!dragAccepted(page, {text}));
        drop(page, {text});
        // A drop with nothing suitable in it starts no load at all, so the generation stays at 0.
        QCOMPARE(page.loadGeneration(), 0);
        QVERIFY(dragAccepted(page, {text, upper}));
        drop(page, {text, upper});
        // The text file comes first in the list and is passed over; the schematic behind it is the
        // one that opens. The path changes at once, before the file has been read.
        QCOMPARE(page.loadGeneration(), 1);
        QCOMPARE(page.currentPath(), upper);
        QVERIFY(settled(page));
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("A"));
        // A drag without URLs is refused.
        QMimeData plain;
        // Text that merely looks like a schematic's name does not count as a file.
        plain.setText(QStringLiteral("x.litematic"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &plain, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QApplication::sendEvent(&page, &enter);
        QVERIFY(!enter.isAccepted());
    }

    void editBarButton()
    {
        SchematicPage page;
        QVERIFY(uitest::showWindow(&page, QSize(1000, 720)));
        QTest::mouseClick(page.editBarButton(), Qt::LeftButton);
        QVERIFY(page.editBar()->isVisible());
        QVERIFY(page.editToggle()->isChecked());
        QVERIFY(page.canvas()->editMode());
        QCOMPARE(page.hintLabel()->text(), QStringLiteral("编辑态：左键重涂 / 拖动连续重涂 · 右键擦除 · 撤销可回退"));
        // The second click only puts the bar away. The mode stays on, so hiding the bar does not
        // stop an edit in progress.
        QTest::mouseClick(page.editBarButton(), Qt::LeftButton);
        QVERIFY(page.editBar()->isHidden());
        QVERIFY(page.editToggle()->isChecked());
        QVERIFY(page.canvas()->editMode());
        // The bar has to be open again before its toggle can be clicked. The toggle is what ends
        // the mode, and the hint goes back to the viewing text with it.
        QTest::mouseClick(page.editBarButton(), Qt::LeftButton);
        QTest::mouseClick(page.editToggle(), Qt::LeftButton);
        QVERIFY(!page.canvas()->editMode());
        QCOMPARE(page.hintLabel()->text(), QStringLiteral("按住左键横向拖动旋转 · 右键拖动平移 · 滚轮缩放"));
    }

    // In a narrow window the facts line gives way to the size beside it
    // (cut, the whole line in its tool tip) and the edit bar's buttons
    // take a second row rather than run over the brush list; wide, both are
    // one line again.
    void narrowHeaderAndEditBar()
    {
        // As the tool hub holds it in the smallest window: narrower than the
        // page's own minimum.
        QWidget host;
        // 5 × 4 × 3 gives the 60 blocks expected in the line below. The long author makes that
        // line too wide for a page of 460 pixels.
        litematic::Loaded m = schematicmodels::solid(5, 4, 3);
        m.author = QStringLiteral("Velmar 与 Rivivizi 的建筑小组");
        SchematicPage* held = showAuthored(host, 460, m, QStringLiteral("cabin.litematic"));
        QVERIFY(held);
        SchematicPage& page = *held;
        QTest::mouseClick(page.editBarButton(), Qt::LeftButton);
        QTest::qWait(50);
        // Brings every widget into the page's coordinates, since widgets with different parents
        // cannot be compared by their own geometry.
        const auto place = [&page](QWidget* w) { return QRect(w->mapTo(&page, QPoint(0, 0)), w->size()); };
        const QString full = QStringLiteral("作者 Velmar 与 Rivivizi 的建筑小组　·　1 个区域　·　调色板 1 种方块　·　60 格非空气");
        QVERIFY(!place(page.infoLabel()).intersects(place(page.sizeLabel())));
        QVERIFY(!place(page.infoLabel()).intersects(place(page.titleLabel())));
        // Cut, but the block count whole.
        QVERIFY2(page.infoLabel()->text().contains(QChar(0x2026)), qPrintable(page.infoLabel()->text()));
        QVERIFY(page.infoLabel()->text().endsWith(QStringLiteral("　60 格非空气")));
        QCOMPARE(page.infoLabel()->toolTip(), full);
        // The text itself must fit the label. Checking only for the ellipsis would miss a line
        // that is still clipped at the label's edge.
        QVERIFY(page.infoLabel()->fontMetrics().horizontalAdvance(page.infoLabel()->text()) <= page.infoLabel()->width());
        QVERIFY(page.sizeLabel()->text().endsWith(QStringLiteral(" 格可见 · 5×4×3")));
        QVERIFY(page.sizeLabel()->fontMetrics().horizontalAdvance(page.sizeLabel()->text()) <= page.sizeLabel()->width());
        QVERIFY(page.paletteCombo()->width() >= 180);
        const QList<QWidget*> bar = {page.editToggle(), page.paletteCombo(), page.saveButton()};
        for (QWidget* w : bar)
            for (QWidget* other : bar)
                if (w != other)
                    QVERIFY(!place(w).intersects(place(other)));
        // The second row: the save button begins below the bottom edge of the brush list. Once the
        // page is wide again, both have the same top.
        QVERIFY(place(page.saveButton()).top() > place(page.paletteCombo()).bottom());

        page.resize(1000, 620);
        QTest::qWait(50);
        QCOMPARE(page.infoLabel()->text(), full);
        QVERIFY(page.infoLabel()->toolTip().isEmpty());
        QCOMPARE(place(page.saveButton()).top(), place(page.paletteCombo()).top());
    }

    // Where the whole facts line does not fit, the author gives way and
    // every count stays whole: a block count cut to "1…" says nothing.
    void countsStayWholeWhenTheLineIsCut()
    {
        QWidget host;
        // 12 × 12 × 12 is 1728, a count of four digits, so a cut inside the number would be seen.
        litematic::Loaded m = schematicmodels::solid(12, 12, 12);
        m.author = QStringLiteral("Velmar 与 Rivivizi 的建筑小组，还有他们的朋友们和邻居们");
        SchematicPage* held = showAuthored(host, 640, m, QStringLiteral("block.litematic"));
        QVERIFY(held);
        SchematicPage& page = *held;
        QTest::qWait(50);
        const QString counts = QStringLiteral("1 个区域　·　调色板 1 种方块　·　1728 格非空气");
        QLabel* info = page.infoLabel();
        // At 640 pixels the line is cut, so the tool tip holds all of it. That also fixes the full
        // text against which the shortened forms are checked.
        QCOMPARE(info->toolTip(), QStringLiteral("作者 Velmar 与 Rivivizi 的建筑小组，还有他们的朋友们和邻居们　·　") + counts);
        // Wide enough for the counts: only the author is cut.
        page.resize(1000, 620);
        QTest::qWait(50);
        QVERIFY2(info->text().startsWith(QStringLiteral("作者 ")), qPrintable(info->text()));
        // The ellipsis ends the shortened author and the separator follows it, with all three
        // counts behind it untouched.
        QVERIFY(info->text().endsWith(QStringLiteral("…　·　") + counts));
        QVERIFY(info->fontMetrics().horizontalAdvance(info->text()) <= info->width());
        // Narrower: the counts give way from the front, the block count last
        // and whole.
        page.resize(760, 620);
        QTest::qWait(50);
        QVERIFY2(info->text().startsWith(QStringLiteral("…　·　")), qPrintable(info->text()));
        QVERIFY(info->text().endsWith(QStringLiteral("　1728 格非空气")));
        QVERIFY2(counts.endsWith(info->text().mid(4)), qPrintable(info->text()));
        QVERIFY(info->fontMetrics().horizontalAdvance(info->text()) <= info->width());
    }

    void editsThenAnotherFile()
    {
        SchematicPage page;
        QVERIFY(uitest::showWindow(&page, QSize(1000, 720)));
        page.openFile(copyCase(QStringLiteral("mod_two_bit.litematic")));
        QVERIFY(settled(page));
        turnEditOn(page);
        // The brush: the second palette entry.
        page.paletteCombo()->setFocus();
        // The key moves the list from row 0 to row 1, and the brush must follow to paint value 2.
        QTest::keyClick(page.paletteCombo(), Qt::Key_Down);
        QCOMPARE(page.canvas()->paintValue(), quint16(2));
        // Taken from the canvas's own hits, so the stroke lands on a drawn block whatever shape
        // the model has.
        const IsoHit hit = page.canvas()->hits().last();
        paintAt(page, hit.x, hit.y, hit.z);
        QVERIFY(page.undoButton()->isEnabled());
        QVERIFY(page.saveButton()->isEnabled());
        QVERIFY(!page.redoButton()->isEnabled());
        // There is just one edit, so undoing it empties the undo side and fills the redo side. The
        // redo click below turns that round.
        QTest::mouseClick(page.undoButton(), Qt::LeftButton);
        QVERIFY(page.redoButton()->isEnabled());
        QVERIFY(!page.undoButton()->isEnabled());
        QTest::mouseClick(page.redoButton(), Qt::LeftButton);
        QVERIFY(page.undoButton()->isEnabled());

        page.openFile(m_small);
        // Saving is shut off by openFile() itself, before the new file has been read. The history
        // is checked only after the load, when it must be empty.
        QVERIFY(!page.saveButton()->isEnabled());
        QVERIFY(settled(page));
        QVERIFY(!page.undoButton()->isEnabled());
        QVERIFY(!page.redoButton()->isEnabled());
        QVERIFY(!page.saveButton()->isEnabled());
        // The bar and the mode stay as they were.
        QVERIFY(page.editBar()->isVisible());
        QVERIFY(page.canvas()->editMode());
    }

    void overwriteKeepsTheOriginal()
    {
        SchematicPage page;
        QVERIFY(uitest::showWindow(&page, QSize(1000, 720)));
        const QString path = copyCase(QStringLiteral("mod_two_bit.litematic"), QStringLiteral("keep.litematic"));
        const QByteArray original = readAll(path);
        // A backup from earlier times is in the way. The first save has to replace it with the
        // file as it was opened, neither keeping it nor failing on it.
        writeBytes(path + QStringLiteral(".bak"), "an older backup");
        page.openFile(path);
        QVERIFY(settled(page));
        turnEditOn(page);
        const IsoHit first = page.canvas()->hits().last();
        paintAt(page, first.x, first.y, first.z, Qt::RightButton);

        {
            NoModal none;
            QTest::mouseClick(page.saveButton(), Qt::LeftButton);
            QTest::qWait(100);
            QVERIFY(!none.seen());
        }
        QCOMPARE(readAll(path + QStringLiteral(".bak")), original);
        QVERIFY(toastTexts(&page).contains(QStringLiteral("已保存 keep.litematic")));
        QVERIFY(!page.saveButton()->isEnabled());
        QVERIFY(page.undoButton()->isEnabled()); // the history survives the save
        // Read back from disk and compared with the model on the canvas, so the toast alone does
        // not count as proof of a save.
        litematic::Loaded back;
        QVERIFY2(litematic::load(path, &back), qPrintable(back.error));
        QCOMPARE(back.blocks, page.canvas()->model().blocks);

        // A second save of the same load leaves the backup alone.
        const IsoHit second = page.canvas()->hits().first();
        paintAt(page, second.x, second.y, second.z, Qt::RightButton);
        {
            NoModal none;
            QTest::mouseClick(page.saveButton(), Qt::LeftButton);
            QTest::qWait(100);
            QVERIFY(!none.seen());
        }
        // The backup holds the file as it was before the first save. A second backup would have
        // copied the result of that save and lost the original.
        QCOMPARE(readAll(path + QStringLiteral(".bak")), original);
        QVERIFY2(litematic::load(path, &back), qPrintable(back.error));
        QCOMPARE(back.blocks, page.canvas()->model().blocks);
        QDir().remove(path + QStringLiteral(".bak"));
    }

    void nbtModelAsksForAName()
    {
        SchematicPage page;
        QVERIFY(uitest::showWindow(&page, QSize(1000, 720)));
        // A schematic stored under an ".nbt" name reads as well.
        const QString path = copyCase(QStringLiteral("nameless.v2.litematic"), QStringLiteral("tower.nbt"));
        const QByteArray before = readAll(path);
        page.openFile(path);
        QVERIFY(settled(page));
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("tower"));
        turnEditOn(page);
        paintAt(page, 0, 0, 0, Qt::RightButton);
        // init() has removed the folder, and the file dialog is expected to start in it.
        QVERIFY(QDir().mkpath(m_schematics));
        QString caption;
        QString folder;
        // Set up before the click, because the click does not return while the dialog is open. The
        // lambda writes to the local variables by reference, so they must live until the dialog
        // has closed.
        whenModal([&](QWidget* modal) {
            caption = modal->windowTitle();
            if (auto* picker = qobject_cast<QFileDialog*>(modal))
                folder = QDir(picker->directory()).absolutePath();
            // Typed without a suffix; the saved file is expected as named.litematic.
            answerFileDialog(modal, QString(), QStringLiteral("named"));
        });
        QTest::mouseClick(page.saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(caption, QStringLiteral("保存投影"));
        QCOMPARE(folder, QDir(m_schematics).absolutePath());
        const QString saved = m_schematics + QStringLiteral("/named.litematic");
        QVERIFY(QFileInfo::exists(saved));
        // The page now belongs to the new file, which is why the next save needs no name. The .nbt
        // file it came from is neither written nor backed up.
        QCOMPARE(page.currentPath(), saved);
        QVERIFY(toastTexts(&page).contains(QStringLiteral("已保存 named.litematic")));
        QCOMPARE(readAll(path), before);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".bak")));
        // Saved once under its new name, the next save goes there quietly.
        paintAt(page, 2, 0, 0, Qt::RightButton);
        {
            NoModal none;
            QTest::mouseClick(page.saveButton(), Qt::LeftButton);
            QTest::qWait(100);
            QVERIFY(!none.seen());
        }
        // No backup either after the second save: the page created this file itself, so there is
        // no opened original to keep.
        QVERIFY(!QFileInfo::exists(saved + QStringLiteral(".bak")));
    }

    void readOnlySchematicsFolder()
    {
        SchematicPage page;
        QVERIFY(uitest::showWindow(&page, QSize(1000, 720)));
        const QString path = copyCase(QStringLiteral("nameless.v2.litematic"), QStringLiteral("locked.nbt"));
        page.openFile(path);
        QVERIFY(settled(page));
        turnEditOn(page);
        paintAt(page, 0, 0, 0, Qt::RightButton);
        QVERIFY(QDir().mkpath(m_schematics));
        // Takes the write permission from everyone, leaving the folder readable so that the dialog
        // can still list it.
        QVERIFY(QFile::setPermissions(m_schematics, QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                        | QFileDevice::ReadOther | QFileDevice::ExeOther));
        otheruser::openWayTo(m_schematics + QStringLiteral("/x"));
        otheruser::openWayTo(path);
        whenModal([&](QWidget* modal) { answerFileDialog(modal, QString(), QStringLiteral("blocked")); });
        {
            // Permission bits do not hold back a superuser, so the save is tried as another user.
            // The click is inside this block because the dialog is answered and the file is
            // written before it returns.
            otheruser::AsOtherUser other;
            QVERIFY(other.ok());
            QTest::mouseClick(page.saveButton(), Qt::LeftButton);
        }
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY2(toastTexts(&page).contains(QStringLiteral("保存失败：无法写入文件")),
                 qPrintable(toastTexts(&page).join(QLatin1Char('|'))));
        // Hidden files are listed too, so a temporary file with a leading dot left by the failed
        // save would be found.
        QVERIFY(QDir(m_schematics).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // The edit is still unsaved and the page still belongs to the old file, so the user can
        // try again elsewhere.
        QVERIFY(page.saveButton()->isEnabled());
        QCOMPARE(page.currentPath(), path);
        // Gives the write permission back, since later tests put files into this folder.
        QFile::setPermissions(m_schematics, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void noSaveWhileLoading()
    {
        SchematicPage page;
        QVERIFY(uitest::showWindow(&page, QSize(1000, 720)));
        const QString first = copyCase(QStringLiteral("nameless.v2.litematic"), QStringLiteral("first.litematic"));
        const QByteArray firstBytes = readAll(first);
        const QByteArray bigBytes = readAll(m_big);
        page.openFile(first);
        QVERIFY(settled(page));
        turnEditOn(page);
        paintAt(page, 0, 0, 0, Qt::RightButton);
        QVERIFY(page.saveButton()->isEnabled());

        // The path switches to the new file at once while the old model is still on the canvas. A
        // save in this gap would write the old model over the big file.
        page.openFile(m_big);
        QVERIFY(!page.saveButton()->isEnabled());
        // An edit of the old model while the new file loads, then save.
        paintAt(page, 2, 0, 0, Qt::RightButton);
        // Proves that the stroke and the click below really fall into the load. If the big file
        // were read before this point, the rest would test nothing.
        QVERIFY(page.loadPending());
        {
            NoModal none;
            QTest::mouseClick(page.saveButton(), Qt::LeftButton);
            QTest::qWait(50);
            QVERIFY(!none.seen());
        }
        QVERIFY(settled(page));
        // Neither file may change: not the one being loaded, and not the one whose edits were left
        // unsaved.
        QCOMPARE(readAll(m_big), bigBytes);
        QCOMPARE(readAll(first), firstBytes);
        QVERIFY(!QFileInfo::exists(m_big + QStringLiteral(".bak")));
        // The stroke made during the load did not stop the new model from being applied.
        QCOMPARE(page.canvas()->model().sizeX, 160);
    }

    void startupFile()
    {
        // Set before the page is built. The load is not started inside the constructor: the
        // generation is still 0 on the next lines and reaches 1 only once the event loop runs.
        qputenv("MARROW_SCHEMATIC_FILE", m_small.toUtf8());
        SchematicPage page;
        QCOMPARE(page.loadGeneration(), 0);
        QTRY_COMPARE(page.loadGeneration(), 1);
        QVERIFY(settled(page));
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("小屋"));
        qunsetenv("MARROW_SCHEMATIC_FILE");
    }

    // The card's shadow under the page stays as drawn while the view redraws
    // and a toast comes in below it: Qt drew the shadow between them again
    // over itself, into a dark strip under the page.
    void shadowUnderTheCardStaysAsDrawn()
    {
        QWidget window;
        window.resize(1000, 720);
        auto* page = new SchematicPage(&window);
        page->setGeometry(0, 0, 1000, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(300);
        // Takes the pixels from the screen. Rendering the widgets afresh would draw the shadow
        // once, cleanly, and so hide what repeated partial redraws have left.
        const auto onScreen = [&window] { return window.screen()->grabWindow(window.winId()).toImage(); };
        QWidget* card = page->canvas()->parentWidget();
        const QRect cardRect(card->mapTo(&window, QPoint(0, 0)), card->size());
        // Left of where toasts come, clear of the rounded corner.
        const QRect strip(cardRect.left() + 16, cardRect.bottom() + 1, cardRect.width() / 3, 720 - cardRect.bottom() - 1);
        // The strip begins one row below the card's last row and ends at the window's edge. With a
        // card bottom of 703 it starts at 704 and is 720 - 703 - 1 = 16 rows high. Fewer than 8
        // rows would leave too little shadow to compare.
        QVERIFY(strip.height() >= 8);
        const QImage before = onScreen().copy(strip);
        showToast(&window, QStringLiteral("版本清单获取失败"), ToastError, 2800);
        QWidget* toast = window.findChild<QWidget*>(QStringLiteral("toastCard"));
        QVERIFY(toast);
        // Both in one frame, as when the view turns while the toast moves.
        for (int i = 0; i < 12; ++i) {
            // update() only asks for a repaint. Both requests are made before the wait, so Qt can
            // serve them in one pass, which is the case under test.
            page->canvas()->update();
            toast->update();
            QTest::qWait(25);
        }
        // The toast is shown for 2800 ms and only about 700 ms have gone by, so it should still be
        // up when the strip is compared.
        QTest::qWait(400);
        QCOMPARE(onScreen().copy(strip), before);
    }

    void importAndCreate()
    {
        SchematicPage page;
        QVERIFY(uitest::showWindow(&page, QSize(1000, 720)));
        QVERIFY(QDir().mkpath(m_schematics));
        QVERIFY(QFile::copy(m_small, m_schematics + QStringLiteral("/house.litematic")));
        QString folder;
        whenModal([&](QWidget* modal) {
            if (auto* picker = qobject_cast<QFileDialog*>(modal))
                folder = QDir(picker->directory()).absolutePath();
            answerFileDialog(modal, QString(), QStringLiteral("house.litematic"));
        });
        QTest::mouseClick(page.importButton(), Qt::LeftButton);
        QTRY_VERIFY(page.loadGeneration() == 1);
        QCOMPARE(folder, QDir(m_schematics).absolutePath());
        QVERIFY(settled(page));
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("小屋"));

        // A new schematic is saved by the dialog and read back from disk.
        QTest::mouseClick(page.createButton(), Qt::LeftButton);
        // The click has returned with the dialog open, so it does not block and can be found among
        // the page's children.
        auto* dialog = page.findChild<CreateSchematicDialog*>();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Becomes null when the dialog is deleted, which is how the wait below learns that saving
        // worked.
        QPointer<CreateSchematicDialog> guard(dialog);
        QString failure;
        whenModal([&](QWidget* modal) {
            // Armed from inside the first answer, to catch a message box that may follow the file
            // dialog. Its text is kept and its button pressed, so a failed save ends the test with
            // the reason and not with a hang. The file dialog itself may still be the active
            // window, and is skipped.
            whenModal([&](QWidget* box) {
                if (qobject_cast<QFileDialog*>(box))
                    return;
                failure = boxTexts(box);
                if (QAbstractButton* b = buttonNamed(box, QStringLiteral("知道了")))
                    QTest::mouseClick(b, Qt::LeftButton);
            });
            answerFileDialog(modal, QString(), m_schematics + QStringLiteral("/我的投影.litematic"));
        });
        QTest::mouseClick(buttonNamed(dialog, QStringLiteral("保存并预览")), Qt::LeftButton);
        // Ends on either outcome: the dialog is gone, or a message box has left its text. The
        // check after it tells the two apart.
        QTRY_VERIFY(!guard || !failure.isEmpty());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(page.currentPath(), QDir(m_schematics).absoluteFilePath(QStringLiteral("我的投影.litematic")));
        QVERIFY(settled(page));
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("我的投影"));
        QVERIFY(page.infoLabel()->text().contains(QStringLiteral("729 格非空气")));
    }
};

// The class with Q_OBJECT is defined in this source file, so moc's output has to be included here,
// after the full definition.
VR_UI_TEST_MAIN(SchematicPageTest)
#include "tst_schematicpage.moc"
