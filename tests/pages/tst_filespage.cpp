// The files page over a temporary game folder: listings of the seven kinds,
// sizes that arrive after the listing, the ".disabled" switch, save
// backups and deletes, one by one, from the context menu and in batch mode.
#include "foundation/RiviviziConfig.h"
#include "pages/FilesPage.h"
#include "tests/pages/ModalAnswer.h"
#include "tests/pages/PageShots.h"
#include "tests/ui/UiTestMain.h"
#include "ui/TesselButton.h"
#include "ui/ToggleSwitch.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTemporaryDir>

#include <sys/time.h>

namespace {

// Missing parent folders are made first, and WriteOnly empties a file that exists, so a second
// call replaces the content. QVERIFY and QCOMPARE return from the function they stand in: a
// failure here is recorded, but the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// Lays out `entries` below `root`: a trailing "/" makes a folder, anything
// else a file of 10 bytes. Top-level entries listed later are made older, so
// the listing (newest first) shows them in the given order.
void layOut(const QString& root, const QStringList& entries)
{
    // Paths of the entries directly below root; nested ones keep the time they were written.
    QStringList top;
    for (const QString& e : entries) {
        const QString path = root + QLatin1Char('/') + e;
        if (e.endsWith(QLatin1Char('/')))
            QDir().mkpath(path);
        else
            writeFile(path, QByteArray(10, 'x'));
        // "lib/" becomes "lib" and counts as top-level, while "World/level.dat" still holds a
        // slash and is left out.
        const QString clean = e.endsWith(QLatin1Char('/')) ? e.chopped(1) : e;
        if (!clean.contains(QLatin1Char('/')))
            top.append(root + QLatin1Char('/') + clean);
    }
    // Times are set after the whole tree is written, because adding a file to a folder renews that
    // folder's own modification time and would upset the order.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < top.size(); ++i) {
        // Entry 0 is dated 60 seconds back, entry 1 120 seconds, and so on. The wide steps keep
        // the order clear even where times are compared in whole seconds.
        const struct timeval times[2] = {{time_t(now - 60 * (i + 1)), 0}, {time_t(now - 60 * (i + 1)), 0}};
        QCOMPARE(::utimes(QFile::encodeName(top[i]).constData(), times), 0);
    }
}

// Reads column 0 as the user sees it: in batch mode the name is the text of a check box, otherwise
// that of a plain item. A row with neither would be skipped, and the positions after it would no
// longer match table rows.
QStringList names(QTableWidget* table)
{
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (auto* box = qobject_cast<QCheckBox*>(table->cellWidget(row, 0)))
            out.append(box->text());
        else if (QTableWidgetItem* item = table->item(row, 0))
            out.append(item->text());
    }
    return out;
}

// Column 3 holds a container with the row's switch and buttons, found by object name. The result
// is null when the row has no such container or the container no such child, which is how the
// tests tell that a button is absent.
template <typename T>
T* rowWidget(QTableWidget* table, int row, const QString& name)
{
    QWidget* cell = table->cellWidget(row, 3);
    return cell ? cell->findChild<T*>(name) : nullptr;
}

// The whole shown text must match, marks such as "（已禁用）" included. Gives -1 when no row matches,
// which the delete tests use to see that an entry is gone.
int rowOf(QTableWidget* table, const QString& text)
{
    return names(table).indexOf(text);
}

} // namespace

// The window and the temporary folder last for the whole run, while the page and the game folder
// are new for each test and each data row. Toasts are looked up in the shared window, so one may
// still be up when the next case starts.
class FilesPageTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_box;
    QString m_game;
    // Raised before each case to give it a game folder of its own, so no case sees files left by
    // an earlier one.
    int m_round = 0;
    QWidget m_window;
    FilesPage* m_page = nullptr;

    // `rel` takes no leading slash; the result lies in the current round's game folder, so it is
    // valid from init() on.
    QString game(const QString& rel) const { return m_game + QLatin1Char('/') + rel; }

    void settle() { QTest::qWait(300); }   // the content cross-fade ends

private slots:
    // Shown once and kept open: the simulated clicks, popups and screenshots need a window that is
    // really on screen.
    void initTestCase()
    {
        m_window.resize(1100, 720);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void init()
    {
        ++m_round;
        m_game = m_box.filePath(QStringLiteral("game-%1").arg(m_round));
        QVERIFY(QDir().mkpath(m_game));
        // The configuration is a singleton shared by the process, so it is pointed at the new
        // folder before the page is built.
        RiviviziConfig::instance().gameDir = m_game;
        // Without a download folder of its own, the "downloads" case expects the page to list
        // "downloads" below the game folder.
        RiviviziConfig::instance().downloadDir.clear();
        m_page = new FilesPage(&m_window);
        m_page->setGeometry(0, 0, 1100, 720);
        m_page->show();
    }

    void cleanup()
    {
        // The page is deleted here and not left to its parent window, which outlives the case;
        // otherwise old pages would pile up below it.
        delete m_page;
        m_page = nullptr;
    }

    // Pairs on both sides of each unit border. The unit is chosen from the byte count before
    // rounding: 1048575 / 1024 is 1023.999, which prints as "1024.0 KB" and does not move up to
    // "1.0 MB". Gigabytes carry two decimals, the smaller units one or none.
    void fileSizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("1073741823") << qint64(1073741823) << "1024.0 MB";
        QTest::newRow("1073741824") << qint64(1073741824) << "1.00 GB";
    }

    void fileSizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(FilesPage::fileSizeText(bytes), text);
    }

    // `kind` is the number of the segment and `folder` the name expected below the game folder.
    // `toggles` and `backups` list rows by their shown text, marks included.
    void kinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("toggles");   // names of the rows with a switch
        QTest::addColumn<QStringList>("backups");   // names of the rows with "备份"

        // Versions are folders: the loose file and the dot folder are both dropped.
        QTest::newRow("versions") << 0 << "versions" << QStringList{"1.20.4/", "stray.txt", "1.19/", ".hidden/"}
                                  << QStringList{"1.20.4", "1.19"} << QStringList{} << QStringList{};
        // Mods show files and folders, but a folder gets no switch. The mark for a disabled file
        // depends on case: "f.JAR.DISABLED" is listed as an ordinary file, though it still has a
        // switch. Dot files are left out.
        QTest::newRow("mods") << 1 << "mods"
                              << QStringList{"a.jar.disabled", "b.jar.part", "c.jar", "d.jar.tdl-part", "lib/",
                                             ".e.jar", "f.JAR.DISABLED"}
                              << QStringList{"a.jar.disabled   （已禁用）", "b.jar.part   （未完成）", "c.jar",
                                             "d.jar.tdl-part   （未完成）", "lib", "f.JAR.DISABLED"}
                              << QStringList{"a.jar.disabled   （已禁用）", "b.jar.part   （未完成）", "c.jar",
                                             "d.jar.tdl-part   （未完成）", "f.JAR.DISABLED"}
                              << QStringList{};
        QTest::newRow("shaderpacks") << 2 << "shaderpacks" << QStringList{"s.zip", "folder/"}
                                     << QStringList{"s.zip", "folder"} << QStringList{"s.zip"} << QStringList{};
        QTest::newRow("resourcepacks") << 3 << "resourcepacks" << QStringList{"r.zip", "p/"}
                                       << QStringList{"r.zip", "p"} << QStringList{} << QStringList{};
        // Saves are folders, so a loose "level.dat" is not listed, and this is the one kind whose
        // rows offer a backup.
        QTest::newRow("saves") << 4 << "saves" << QStringList{"World/", "level.dat", "Other/"}
                               << QStringList{"World", "Other"} << QStringList{} << QStringList{"World", "Other"};
        // An unfinished download carries the same mark as an unfinished mod, but has no switch.
        QTest::newRow("downloads") << 5 << "downloads" << QStringList{"x.zip.part"}
                                   << QStringList{"x.zip.part   （未完成）"} << QStringList{} << QStringList{};
        QTest::newRow("servers") << 6 << "servers" << QStringList{"server.jar"} << QStringList{"server.jar"}
                                 << QStringList{} << QStringList{};
    }

    void kinds()
    {
        QFETCH(int, kind);
        QFETCH(QString, folder);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, toggles);
        QFETCH(QStringList, backups);
        layOut(game(folder), entries);
        m_page->selectKind(kind);
        // Choosing a segment that is already on reads nothing, so the explicit refresh guarantees
        // a listing made after the files were laid out, whichever kind the page started with.
        m_page->refresh();
        QCOMPARE(m_page->pathLabel->text(), game(folder));
        QCOMPARE(names(m_page->table), shown);
        // The rows that have a widget are collected by name and compared as lists, so a switch
        // missing from one row and a switch too many on another both show up.
        QStringList withToggle;
        QStringList withBackup;
        for (int row = 0; row < m_page->table->rowCount(); ++row) {
            if (rowWidget<ToggleSwitch>(m_page->table, row, QStringLiteral("fileToggle")))
                withToggle.append(names(m_page->table).at(row));
            if (rowWidget<QPushButton>(m_page->table, row, QStringLiteral("rowBak")))
                withBackup.append(names(m_page->table).at(row));
            QVERIFY(rowWidget<QPushButton>(m_page->table, row, QStringLiteral("rowDel")));
        }
        QCOMPARE(withToggle, toggles);
        QCOMPARE(withBackup, backups);
        // The button for the backup folder belongs to the saves (kind 4) and stays hidden
        // elsewhere. isHidden() looks at the widget's own flag, not at whether its parents are on
        // screen.
        QCOMPARE(m_page->backupFolderButton->isHidden(), kind != 4);
        // Exactly one of the seven segments is lit, the chosen one.
        for (int k = 0; k < 7; ++k)
            QCOMPARE(m_page->segmentButtons[k]->kind(), k == kind ? int(TesselButton::SegOn) : int(TesselButton::Seg));
        // The folder sizes come in later. Once the "正在统计" note is gone the count line is final,
        // and its start can be checked without fixing the total.
        QTRY_VERIFY(!m_page->countLabel->text().contains(QStringLiteral("正在统计")));
        QVERIFY2(m_page->countLabel->text().startsWith(QStringLiteral("共 %1 项 · ").arg(shown.size())),
                 qPrintable(m_page->countLabel->text()));
        settle();
        QVERIFY(saveShot(m_page, QStringLiteral("files-page-%1").arg(folder)));
    }

    // A size stays on one line in its column: the delegate's one-line size
    // of the cell, with the table's style sheet, fits the column.
    void sizesStayOnOneLine()
    {
        layOut(game(QStringLiteral("mods")), {QStringLiteral("a.jar")});
        // Replaces the 10 bytes from layOut(): 138752 / 1024 = 135.5, hence "135.5 KB" below.
        writeFile(game(QStringLiteral("mods/a.jar")), QByteArray(138752, 'x'));
        m_page->selectKind(1);
        m_page->refresh();
        QTableWidget* table = m_page->table;
        QTableWidgetItem* size = table->item(0, 1);
        QVERIFY(size);
        QCOMPARE(size->text(), QStringLiteral("135.5 KB"));
        // Long texts from the KB, MB and GB ranges are put into the cell by hand, as real files of
        // that size would be impractical.
        for (const QString& text : {QStringLiteral("135.5 KB"), QStringLiteral("1024.0 MB"), QStringLiteral("1023.99 GB")}) {
            size->setText(text);
            QStyleOptionViewItem option;
            // The option is filled from the viewport, the table's font and the table itself, so
            // the delegate measures with the style sheet that is used for painting.
            option.initFrom(table->viewport());
            option.font = table->font();
            option.widget = table;
            const QSize needed = table->itemDelegate()->sizeHint(option, table->model()->index(0, 1));
            QVERIFY2(needed.width() <= table->columnWidth(1),
                     qPrintable(QStringLiteral("%1 needs %2 px, the column has %3").arg(text).arg(needed.width()).arg(table->columnWidth(1))));
        }
        QVERIFY(table->columnWidth(1) >= 96);
        // The real size is put back so that the screenshot shows a true listing.
        size->setText(QStringLiteral("135.5 KB"));
        settle();
        QVERIFY(saveShot(m_page, QStringLiteral("files-page-sizes")));
    }

    void missingAndEmptyFolders()
    {
        m_page->selectKind(6);
        QCOMPARE(m_page->countLabel->text(), QStringLiteral("目录不存在"));
        // The hint is an ordinary table row, so names() finds it as the single entry.
        QCOMPARE(names(m_page->table), QStringList{"这个目录还不存在，运行一次对应操作后会自动创建"});
        // Looking at a missing folder must not create it.
        QVERIFY(!QFileInfo::exists(game(QStringLiteral("servers"))));
        QDir().mkpath(game(QStringLiteral("servers")));
        m_page->selectKind(6);   // the same segment again reads nothing
        QCOMPARE(m_page->countLabel->text(), QStringLiteral("目录不存在"));
        m_page->refresh();
        // The refresh now finds the folder: the text changes from "does not exist" to zero entries
        // with zero bytes, and the hint row changes with it.
        QCOMPARE(m_page->countLabel->text(), QStringLiteral("共 0 项 · 0 B"));
        QCOMPARE(names(m_page->table), QStringList{"这个分类下还没有文件"});
        settle();
        QVERIFY(saveShot(m_page, QStringLiteral("files-page-empty")));
    }

    void sizesArriveAfterTheListing()
    {
        QStringList entries;
        // Each world holds two files of 10 bytes, one of them in a dot folder. Hidden files count
        // towards the size, which gives 20 B per row and 7 × 20 = 140 B in total.
        for (int i = 0; i < 7; ++i)
            entries << QStringLiteral("w%1/").arg(i) << QStringLiteral("w%1/level.dat").arg(i)
                    << QStringLiteral("w%1/.hidden/data").arg(i);
        layOut(game(QStringLiteral("saves")), entries);
        m_page->selectKind(4);
        // Read straight after the selection, before the event loop has run again: the rows must be
        // there at once, with the total still being worked out.
        QCOMPARE(m_page->countLabel->text(), QStringLiteral("共 7 项 · 正在统计体积…"));
        QTRY_COMPARE(m_page->countLabel->text(), QStringLiteral("共 7 项 · 140 B"));
        for (int row = 0; row < 7; ++row)
            QCOMPARE(m_page->table->item(row, 1)->text(), QStringLiteral("20 B"));
    }

    void quickSwitchDropsTheOldSizes()
    {
        QStringList entries;
        // 7 × 300 = 2100 files make the size count long enough to be still running when the kind
        // is switched.
        for (int i = 0; i < 7; ++i) {
            entries << QStringLiteral("w%1/").arg(i);
            for (int f = 0; f < 300; ++f)
                entries << QStringLiteral("w%1/region/r%2").arg(i).arg(f);
        }
        layOut(game(QStringLiteral("saves")), entries);
        m_page->selectKind(4);
        m_page->selectKind(6);
        QCOMPARE(m_page->countLabel->text(), QStringLiteral("目录不存在"));
        // A fixed wait, because the test looks for something that must not happen: QTRY_COMPARE
        // would succeed at once, before a late result could overwrite the text.
        QTest::qWait(1500);
        QCOMPARE(m_page->countLabel->text(), QStringLiteral("目录不存在"));
        // Just the hint row: no save from the kind left behind has come back.
        QCOMPARE(m_page->table->rowCount(), 1);
    }

    void disabledSwitch()
    {
        layOut(game(QStringLiteral("mods")), {"a.jar.disabled", "b.jar.part"});
        m_page->selectKind(1);
        // Row 0 is "a.jar.disabled", since layOut() makes the first entry the newest.
        auto* toggle = rowWidget<ToggleSwitch>(m_page->table, 0, QStringLiteral("fileToggle"));
        // A checked switch means enabled, so a file with the suffix starts unchecked.
        QVERIFY(toggle && !toggle->isChecked());
        QCOMPARE(toggle->toolTip(), QStringLiteral("当前已禁用，打开即启用"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_VERIFY(QFileInfo::exists(game(QStringLiteral("mods/a.jar"))));
        QVERIFY(!QFileInfo::exists(game(QStringLiteral("mods/a.jar.disabled"))));
        QTRY_VERIFY(names(m_page->table).contains(QStringLiteral("a.jar")));

        // The unfinished file is on; switching it off appends the suffix.
        const int part = rowOf(m_page->table, QStringLiteral("b.jar.part   （未完成）"));
        toggle = rowWidget<ToggleSwitch>(m_page->table, part, QStringLiteral("fileToggle"));
        QVERIFY(toggle && toggle->isChecked());
        QTest::mouseClick(toggle, Qt::LeftButton);
        // With both endings, "b.jar.part.disabled" carries the disabled mark and not the
        // unfinished one.
        QTRY_VERIFY(names(m_page->table).contains(QStringLiteral("b.jar.part.disabled   （已禁用）")));

        // A target that exists already: the switch snaps back, nothing moves.
        writeFile(game(QStringLiteral("mods/a.jar.disabled")), "other");
        m_page->refresh();
        const int row = rowOf(m_page->table, QStringLiteral("a.jar.disabled   （已禁用）"));
        toggle = rowWidget<ToggleSwitch>(m_page->table, row, QStringLiteral("fileToggle"));
        QString said;
        // The answer is prepared before the click, since a modal box may hold up the click until
        // it is closed.
        whenModal([&](QWidget* box) {
            said = boxTexts(box);
            if (QAbstractButton* ok = buttonNamed(box, QStringLiteral("知道了")))
                QTest::mouseClick(ok, Qt::LeftButton);
        });
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY2(said.contains(QStringLiteral("无法切换")) && said.contains(QStringLiteral("目标文件已存在。")),
                 qPrintable(said));
        // This reads the very switch that was clicked, so it relies on a refused rename leaving
        // the row in place.
        QVERIFY(!toggle->isChecked());
        QVERIFY(QFileInfo::exists(game(QStringLiteral("mods/a.jar"))));
        QVERIFY(QFileInfo::exists(game(QStringLiteral("mods/a.jar.disabled"))));
    }

    void saveBackups()
    {
        layOut(game(QStringLiteral("saves")), {"World/", "World/level.dat", "World/session.lock",
                                               "World/region/r.0.0.mca", "World/.keep", "Locked/",
                                               "Locked/session.lock"});
        m_page->selectKind(4);
        const int world = rowOf(m_page->table, QStringLiteral("World"));
        auto* backup = rowWidget<QPushButton>(m_page->table, world, QStringLiteral("rowBak"));
        QTest::mouseClick(backup, Qt::LeftButton);
        // Two backups within one second must still end up in two folders and not merge into one.
        QTest::mouseClick(backup, Qt::LeftButton);   // most likely within the same second
        const QDir backups(game(QStringLiteral("backups")));
        // Read without waiting: the copies must be finished when the click returns. Sorting by
        // name lets `made` be compared with the later listing.
        const QStringList made = backups.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        QCOMPARE(made.size(), 2);
        for (const QString& folder : made) {
            QVERIFY(folder.startsWith(QStringLiteral("World-")));
            const QDir copy(backups.filePath(folder));
            QVERIFY(copy.exists(QStringLiteral("level.dat")));
            QVERIFY(copy.exists(QStringLiteral("region/r.0.0.mca")));
            QVERIFY(copy.exists(QStringLiteral(".keep")));
            // "session.lock" is left out and the hidden ".keep" is copied, so of World's four
            // files the toast below counts three.
            QVERIFY(!copy.exists(QStringLiteral("session.lock")));
        }
        QTRY_VERIFY(toastTexts(&m_window).contains(QStringLiteral("已备份 3 个文件到 %1").arg(made.last())));

        const int locked = rowOf(m_page->table, QStringLiteral("Locked"));
        QTest::mouseClick(rowWidget<QPushButton>(m_page->table, locked, QStringLiteral("rowBak")), Qt::LeftButton);
        QTRY_VERIFY(toastTexts(&m_window).contains(QStringLiteral("备份失败：没有可复制的文件")));
        // "Locked" holds nothing but its lock file, so there is nothing to copy, and the failed
        // backup must leave no empty folder behind.
        QCOMPARE(backups.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name), made);
    }

    void rowAndContextMenuDeletes()
    {
        layOut(game(QStringLiteral("mods")), {"keep.jar", "row.jar", "menu.jar.disabled", "dir/", "dir/inner.txt"});
        m_page->selectKind(1);

        QString asked;
        // Set up first, because `asked` is read right after the click: the question has to be
        // answered while the click is still being handled.
        whenModal([&](QWidget* box) {
            asked = boxTexts(box);
            QTest::mouseClick(buttonNamed(box, QStringLiteral("删除")), Qt::LeftButton);
        });
        const int row = rowOf(m_page->table, QStringLiteral("row.jar"));
        QTest::mouseClick(rowWidget<QPushButton>(m_page->table, row, QStringLiteral("rowDel")), Qt::LeftButton);
        QVERIFY(asked.contains(QStringLiteral("确定删除「row.jar」？")));
        QVERIFY(!QFileInfo::exists(game(QStringLiteral("mods/row.jar"))));
        // The file is already gone, but the listing may follow later, so this check waits.
        QTRY_COMPARE(rowOf(m_page->table, QStringLiteral("row.jar")), -1);

        // The menu names the entry with its display suffix.
        const int menuRow = rowOf(m_page->table, QStringLiteral("menu.jar.disabled   （已禁用）"));
        const QPoint at = m_page->table->visualItemRect(m_page->table->item(menuRow, 0)).center();
        // The menu runs its own event loop inside showContextMenu(), so the code that drives it
        // must be scheduled beforehand. The captured locals stay valid because the call returns
        // after the menu has closed.
        QTimer::singleShot(200, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            QStringList texts;
            for (QAction* a : menu->actions())
                texts << a->text();
            // The empty text is the separator above the delete entry.
            QCOMPARE(texts, (QStringList{"打开", "打开所在文件夹", "", "删除"}));
            whenModal([&](QWidget* box) {
                asked = boxTexts(box);
                QTest::mouseClick(buttonNamed(box, QStringLiteral("删除")), Qt::LeftButton);
            });
            // Delete is the last action. Making it active and pressing Return triggers it without
            // needing its position on screen.
            menu->setActiveAction(menu->actions().last());
            QTest::keyClick(menu, Qt::Key_Return);
        });
        m_page->showContextMenu(at);
        QVERIFY2(asked.contains(QStringLiteral("确定删除「menu.jar.disabled   （已禁用）」？")), qPrintable(asked));
        QVERIFY(!QFileInfo::exists(game(QStringLiteral("mods/menu.jar.disabled"))));
        QTRY_VERIFY(toastTexts(&m_window).contains(QStringLiteral("已删除")));
        QTRY_COMPARE(names(m_page->table), (QStringList{"keep.jar", "dir"}));

        // The placeholder row opens no menu.
        QDir(game(QStringLiteral("shaderpacks"))).mkpath(QStringLiteral("."));
        m_page->selectKind(2);
        m_page->showContextMenu(m_page->table->visualItemRect(m_page->table->item(0, 0)).center());
        QVERIFY(!QApplication::activePopupWidget());
    }

    // A save that is a link to a folder elsewhere, and a save holding such a
    // link: each delete path removes the link itself and leaves the folder it
    // points to whole, and the page says the entry is gone.
    void deletesRemoveLinksNotTheirTargets_data()
    {
        // Three ways into deletion, each checked against the same links and the same end state.
        QTest::addColumn<QString>("how");
        QTest::newRow("row button") << QStringLiteral("row");
        QTest::newRow("context menu") << QStringLiteral("menu");
        QTest::newRow("batch") << QStringLiteral("batch");
    }

    void deletesRemoveLinksNotTheirTargets()
    {
        QFETCH(QString, how);
        // Outside the game folder but inside the temporary one, so it is cleaned up with it. The
        // round number gives each data row an untouched target.
        const QString elsewhere = m_box.filePath(QStringLiteral("elsewhere-%1").arg(m_round));
        layOut(elsewhere, {"precious/", "precious/level.dat", "precious/region/r.0.0.mca"});
        layOut(game(QStringLiteral("saves")), {"inner/", "inner/level.dat"});
        // One link is an entry of its own, the other sits inside a real folder: the first tests
        // deleting a link, the second a recursive delete that meets one.
        QVERIFY(QFile::link(elsewhere + QStringLiteral("/precious"), game(QStringLiteral("saves/linked"))));
        QVERIFY(QFile::link(elsewhere + QStringLiteral("/precious"), game(QStringLiteral("saves/inner/link"))));
        m_page->selectKind(4);
        QTRY_VERIFY(rowOf(m_page->table, QStringLiteral("linked")) >= 0);
        QVERIFY(rowOf(m_page->table, QStringLiteral("inner")) >= 0);

        // Every question is answered with its delete button; any other box
        // (a failure report) is noted and closed, so none blocks the test.
        QStringList otherBoxes;
        // A repeating timer instead of a single prepared answer, as the row and menu ways ask one
        // question per entry and a failure could add more boxes.
        QTimer answerer;
        answerer.setInterval(20);
        connect(&answerer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // The property marks a box as handled, so a box that is still closing at the next tick
            // is not clicked twice.
            if (!modal || !modal->isVisible() || modal->property("answered").toBool())
                return;
            modal->setProperty("answered", true);
            const QString texts = boxTexts(modal);
            QAbstractButton* ok = buttonNamed(modal, QStringLiteral("删除"));
            // A single entry is confirmed with "删除", the two entries of the batch with "删除 2 项".
            if (!ok)
                ok = buttonNamed(modal, QStringLiteral("删除 2 项"));
            if (texts.contains(QStringLiteral("确定删除")) && ok) {
                QTest::mouseClick(ok, Qt::LeftButton);
            } else {
                otherBoxes.append(texts);
                // Queued, so the box is closed from the event loop after this slot has returned.
                QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
            }
        });
        answerer.start();
        if (how == QLatin1String("row")) {
            for (const QString& name : {QStringLiteral("linked"), QStringLiteral("inner")}) {
                // The row number is looked up anew for each name, because the first delete moves
                // the rows.
                QTest::mouseClick(rowWidget<QPushButton>(m_page->table, rowOf(m_page->table, name), QStringLiteral("rowDel")),
                                  Qt::LeftButton);
            }
        } else if (how == QLatin1String("menu")) {
            for (const QString& name : {QStringLiteral("linked"), QStringLiteral("inner")}) {
                QTRY_VERIFY(rowOf(m_page->table, name) >= 0);
                const QPoint at = m_page->table->visualItemRect(m_page->table->item(rowOf(m_page->table, name), 0)).center();
                QTimer::singleShot(200, [&] {
                    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                    if (!menu)
                        return;
                        menu->setActiveAction(menu->actions().last());
                    QTest::keyClick(menu, Qt::Key_Return);
                });
                m_page->showContextMenu(at);
            }
        } else {
            // Batch mode turns the names in column 0 into check boxes, which the loop below then
            // ticks.
            QTest::mouseClick(m_page->batchButton, Qt::LeftButton);
            for (const QString& name : {QStringLiteral("linked"), QStringLiteral("inner")}) {
                auto* box = qobject_cast<QCheckBox*>(m_page->table->cellWidget(rowOf(m_page->table, name), 0));
                QVERIFY(box);
                box->setChecked(true);
            }
            QTest::mouseClick(m_page->deleteSelectedButton, Qt::LeftButton);
        }

        QVERIFY(QFileInfo::exists(elsewhere + QStringLiteral("/precious/level.dat")));
        QVERIFY(QFileInfo::exists(elsewhere + QStringLiteral("/precious/region/r.0.0.mca")));
        // isSymLink() asks about the link itself; exists() would follow it and answer for the
        // target.
        QVERIFY(!QFileInfo(game(QStringLiteral("saves/linked"))).isSymLink());
        QVERIFY(!QFileInfo::exists(game(QStringLiteral("saves/inner"))));
        QTRY_COMPARE(rowOf(m_page->table, QStringLiteral("linked")), -1);
        QTRY_COMPARE(rowOf(m_page->table, QStringLiteral("inner")), -1);
        answerer.stop();
        QVERIFY2(otherBoxes.isEmpty(), qPrintable(otherBoxes.join(QLatin1Char('|'))));
        for (const QString& toast : toastTexts(&m_window)) {   // earlier cases may leave other toasts up
            QVERIFY2(!toast.contains(QStringLiteral("删除失败")) && !toast.contains(QStringLiteral("项失败")),
                     qPrintable(toast));
        }
    }

    void batchDeletes()
    {
        layOut(game(QStringLiteral("saves")), {"A/", "B/", "B/level.dat", "C/"});
        m_page->selectKind(4);
        QTest::mouseClick(m_page->batchButton, Qt::LeftButton);
        QVERIFY(m_page->batchMode);
        QCOMPARE(m_page->batchButton->text(), QStringLiteral("退出批量"));
        QVERIFY(!m_page->selectAllButton->isHidden());
        QVERIFY(!m_page->deleteSelectedButton->isHidden());
        for (int row = 0; row < 3; ++row) {
            // In batch mode the single delete buttons give way to the common one, while the backup
            // buttons stay.
            QVERIFY(rowWidget<QPushButton>(m_page->table, row, QStringLiteral("rowDel"))->isHidden());
            QVERIFY(!rowWidget<QPushButton>(m_page->table, row, QStringLiteral("rowBak"))->isHidden());
        }
        settle();
        QVERIFY(saveShot(m_page, QStringLiteral("files-page-batch")));

        // With nothing ticked, the button must answer with a toast and not with a question.
        QTest::mouseClick(m_page->deleteSelectedButton, Qt::LeftButton);
        QTRY_VERIFY(toastTexts(&m_window).contains(QStringLiteral("请先勾选要删除的文件")));

        // Finds the check box by name at each call, so it still works after a delete has rebuilt
        // the rows. Gives null outside batch mode or for an unknown name.
        const auto boxAt = [this](const QString& name) {
            return qobject_cast<QCheckBox*>(m_page->table->cellWidget(rowOf(m_page->table, name), 0));
        };
        for (const QString& name : {QStringLiteral("A"), QStringLiteral("B")}) {
            QCheckBox* box = boxAt(name);
            QStyleOptionButton option;
            option.initFrom(box);
            // The click goes to the middle of the tick mark as the style places it. The centre of
            // a wide check box can lie outside the area that reacts to clicks.
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
            QVERIFY(box->isChecked());
        }
        QString asked;
        // Noted here and checked after the click: a QVERIFY inside the lambda would leave just the
        // lambda, not the test.
        bool buttonRight = false;
        whenModal([&](QWidget* box) {
            asked = boxTexts(box);
            QAbstractButton* ok = buttonNamed(box, QStringLiteral("删除 2 项"));
            buttonRight = ok != nullptr;
            if (ok)
                QTest::mouseClick(ok, Qt::LeftButton);
        });
        QTest::mouseClick(m_page->deleteSelectedButton, Qt::LeftButton);
        QVERIFY2(asked.contains(QStringLiteral("确定删除所选的 2 项？")), qPrintable(asked));
        QVERIFY(buttonRight);
        QVERIFY(!QFileInfo::exists(game(QStringLiteral("saves/A"))));
        // B holds a file, so this also shows that folders are deleted with their content, while C,
        // not ticked, must survive.
        QVERIFY(!QFileInfo::exists(game(QStringLiteral("saves/B"))));
        QVERIFY(QFileInfo::exists(game(QStringLiteral("saves/C"))));
        QTRY_VERIFY(toastTexts(&m_window).contains(QStringLiteral("已删除 2 项")));
        QTRY_COMPARE(names(m_page->table), QStringList{"C"});

        // One checked entry is named; "全选" checks every row.
        QTest::mouseClick(m_page->selectAllButton, Qt::LeftButton);
        // The button now offers the reverse. Batch mode is still on after the delete, or boxAt()
        // would find no check box for C.
        QCOMPARE(m_page->selectAllButton->text(), QStringLiteral("取消全选"));
        QVERIFY(boxAt(QStringLiteral("C"))->isChecked());
        whenModal([&](QWidget* box) {
            asked = boxTexts(box);
            // Answered with cancel this time, so C must still be there at the end.
            QTest::mouseClick(buttonNamed(box, QStringLiteral("取消")), Qt::LeftButton);
        });
        QTest::mouseClick(m_page->deleteSelectedButton, Qt::LeftButton);
        QVERIFY(asked.contains(QStringLiteral("确定删除「C」？")));
        QVERIFY(QFileInfo::exists(game(QStringLiteral("saves/C"))));
    }
};

// The class carries Q_OBJECT inside a .cpp file, so its generated .moc file has to be included
// below, after the class is complete.
VR_UI_TEST_MAIN(FilesPageTest)
#include "tst_filespage.moc"
