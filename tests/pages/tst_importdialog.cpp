// The import dialog driven like a player: its file and folder pickers are
// answered by typing into them, its question box by clicking.
#include "foundation/RiviviziConfig.h"
#include "foundation/SafeRemove.h"
#include "pages/ImportDialog.h"
#include "tests/pages/ModalAnswer.h"
#include "tests/pages/PageShots.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/ui/UiTestMain.h"
#include "ui/Motion.h"

#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QStandardPaths>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// Creates the parent folders first, because QFile::open does not. A failed QVERIFY or QCOMPARE in
// here leaves only this helper: the test is marked as failed, but its body runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// A file that cannot be opened gives the marker "<missing>", which keeps it apart from an empty
// file and shows up plainly in a failed comparison.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Reads the log as the user sees it, from top to bottom. Layout items without a widget, or with
// one that is not a label, fall out through the null cast. The placeholder is skipped because it
// sits among the entries without being one.
QStringList logLines(const ImportDialog& dialog)
{
    QStringList out;
    for (int i = 0; i < dialog.logLayout->count(); ++i) {
        auto* label = qobject_cast<QLabel*>(dialog.logLayout->itemAt(i)->widget());
        if (label && label != dialog.placeholderLabel)
            out.append(label->text());
    }
    return out;
}

// Finds a row's button by its caption, in the order findChildren returns them: in these tests 0 is
// the game folder, 1 mods, 2 shader packs and 3 resource packs. A row past the end gives null.
QPushButton* actionButton(ImportDialog& dialog, int row)
{
    QList<QPushButton*> buttons;
    for (QPushButton* b : dialog.content()->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("选择目录") || b->text() == QStringLiteral("选择文件"))
            buttons.append(b);
    }
    return row < buttons.size() ? buttons.at(row) : nullptr;
}

// Hidden entries are listed too, so a leftover temporary file with a leading dot would show.
// Sorting by name lets the result be compared with a fixed list.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// The tests share one temporary folder and the configuration singleton, so init() gives each run
// its own game folder and points the configuration at it. A test then opens a dialog, sets up the
// answer to its picker, clicks a row and reads the outcome from the log, the configuration and the
// disk.
class ImportDialogTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_box;
    // The game folder in force when a test starts, and the one that must still be set after a
    // refused or failed switch.
    QString m_game;
    // Counts runs, data rows included, so that folder names do not meet those of earlier runs: the
    // first gets "game-1", the next "game-2".
    int m_round = 0;

private slots:
    // The style fades rewrite widget style sheets for the theme, as at start-up.
    void initTestCase() { Motion::installStateFades(); }

    // Qt Test calls this before each test function and each data row. Saving puts the old folder
    // on disk, so a switch that changed only the value in memory is caught when switchGameFolder()
    // loads the file again.
    void init()
    {
        ++m_round;
        m_game = m_box.filePath(QStringLiteral("game-%1").arg(m_round));
        QVERIFY(QDir().mkpath(m_game));
        RiviviziConfig::instance().gameDir = m_game;
        RiviviziConfig::instance().save();
    }

    // Either a libraries or a versions folder is enough to be taken without a question; an empty
    // folder raises one, and both answers are tried. In the second row versions holds a, b and
    // .hidden, and the expected count is 2, so the hidden folder is not a version.
    void switchGameFolder_data()
    {
        QTest::addColumn<QStringList>("folders");   // made inside the chosen folder
        QTest::addColumn<QString>("answer");        // to the question; empty: no question expected
        QTest::addColumn<bool>("switched");
        QTest::addColumn<int>("versions");
        QTest::newRow("libraries only, no question") << QStringList{"libraries"} << QString() << true << 0;
        QTest::newRow("versions counted") << QStringList{"versions/a", "versions/b", "versions/.hidden", "libraries"}
                                          << QString() << true << 2;
        QTest::newRow("empty folder, use anyway") << QStringList{} << "仍然使用" << true << 0;
        QTest::newRow("empty folder, choose again") << QStringList{} << "重新选择" << false << 0;
    }

    // The chooser opens on a folder that exists, named with its closing
    // slash: with a missing downloads folder its name was taken for a file.
    void chooserOpensOnAnExistingFolder()
    {
        // The two calls differ only in whether this folder exists, so the start folder must be
        // worked out at each call and not remembered: first the home folder, then the downloads
        // folder.
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        util::removeTree(downloads);
        QCOMPARE(ImportDialog::chooserStartFolder(), QDir::homePath() + QLatin1Char('/'));
        QVERIFY(QDir().mkpath(downloads));
        QCOMPARE(ImportDialog::chooserStartFolder(), downloads + QLatin1Char('/'));
    }

    // One body serves accepted and refused switches. The answer to the picker is set up before the
    // click, because the picker comes up in response to it, and the answer to the question is set
    // up from within the picker's handler for the same reason.
    void switchGameFolder()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, answer);
        QFETCH(bool, switched);
        QFETCH(int, versions);
        const QString chosen = m_box.filePath(QStringLiteral("other-%1").arg(m_round));
        QDir().mkpath(chosen);
        // With no folders in the row the chosen folder stays empty, which is what makes the dialog
        // ask.
        for (const QString& f : folders)
            QDir().mkpath(chosen + QLatin1Char('/') + f);

        ImportDialog dialog;
        dialog.show();
        QSignalSpy changed(&dialog, &ImportDialog::gameDirChanged);
        // Set only by the inner handler. A row that expects the question fails if the box does not
        // come; a row that expects none installs no handler, and a window left open fails the wait
        // below.
        bool asked = false;
        whenModal([&](QWidget* picker) {
            if (!answer.isEmpty()) {
                whenModal([&](QWidget* box) {
                    asked = true;
                    if (QAbstractButton* b = buttonNamed(box, answer))
                        QTest::mouseClick(b, Qt::LeftButton);
                });
            }
            // The whole path is typed as the answer, so the picker need not be moved to a start
            // folder first.
            answerFileDialog(picker, QString(), chosen);
        });
        QTest::mouseClick(actionButton(dialog, 0), Qt::LeftButton);
        // Runs the event loop until the picker and the question are gone; the checks below are
        // about the finished switch.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(asked, !answer.isEmpty());

        if (switched) {
            QCOMPARE(RiviviziConfig::instance().gameDir, chosen);
            // For a chosen folder with two versions this line ends in "（发现 2 个版本）". Comparing the
            // whole list also proves that nothing else was logged.
            QCOMPARE(logLines(dialog),
                     QStringList{QStringLiteral("✓ 游戏目录已切换：%1（发现 %2 个版本）").arg(chosen).arg(versions)});
            // isHidden() reports the label's own state, whatever its parents do, so it fits both
            // this check and the opposite one below.
            QVERIFY(dialog.placeholderLabel->isHidden());
            QCOMPARE(changed.count(), 1);
            // Reads the file back over the value in memory, so the next comparison is about what
            // was written and not about what was set.
            RiviviziConfig::instance().load();
            QCOMPARE(RiviviziConfig::instance().gameDir, chosen);
        } else {
            // After a refusal the switch must leave no trace: same folder, no log line,
            // placeholder still there, no signal.
            QCOMPARE(RiviviziConfig::instance().gameDir, m_game);
            QVERIFY(logLines(dialog).isEmpty());
            QVERIFY(!dialog.placeholderLabel->isHidden());
            QCOMPARE(changed.count(), 0);
        }
    }

    // The configuration cannot be written (a folder stands where the file
    // goes): the dialog says so and keeps the old game folder.
    void switchWhoseSaveFailsKeepsTheOldFolder()
    {
        const QString chosen = m_box.filePath(QStringLiteral("unsaved"));
        // A version folder makes the choice acceptable without a question, so the picker is the
        // only window to answer.
        QDir().mkpath(chosen + QStringLiteral("/versions/x"));
        const QString config = RiviviziConfig::configPath();
        // The file has to go first, since mkpath cannot make a folder where a file stands.
        QFile::remove(config);
        QVERIFY(QDir().mkpath(config));
        ImportDialog dialog;
        dialog.show();
        QSignalSpy changed(&dialog, &ImportDialog::gameDirChanged);
        whenModal([&](QWidget* picker) { answerFileDialog(picker, QString(), chosen); });
        QTest::mouseClick(actionButton(dialog, 0), Qt::LeftButton);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // Cleared away before the checks: a failed QCOMPARE returns at once and would leave the
        // folder in the way of the save in the next init().
        QDir(config).removeRecursively();
        QCOMPARE(logLines(dialog), QStringList{"✗ 游戏目录没能保存，仍使用原目录"});
        // The value in memory must be the old one too, or the program would run on a folder that
        // is gone at the next start.
        QCOMPARE(RiviviziConfig::instance().gameDir, m_game);
        QCOMPARE(changed.count(), 0);
    }

    // Three imports through one dialog: two mods of which one replaces an old file, a mod picked
    // from the target folder itself, and a shader pack whose folder does not exist yet.
    void copiesReplaceSkipAndCreate()
    {
        const QString source = m_box.filePath(QStringLiteral("source-%1").arg(m_round));
        writeFile(source + QStringLiteral("/a.jar"), "new a");
        writeFile(source + QStringLiteral("/b.jar"), "new b");
        writeFile(m_game + QStringLiteral("/mods/a.jar"), "old a");
        writeFile(m_game + QStringLiteral("/mods/here.jar"), "here");
        ImportDialog dialog;
        dialog.show();

        whenModal([&](QWidget* picker) {
            // Several names go into one picker as quoted words separated by a space, the form Qt's
            // file dialog reads as a multiple choice.
            answerFileDialog(picker, source, QStringLiteral("\"a.jar\" \"b.jar\""));
        });
        QTest::mouseClick(actionButton(dialog, 1), Qt::LeftButton);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        whenModal([&](QWidget* picker) {
            // Source and target are the same file here. It must count neither as imported nor as
            // failed, and its content must survive: removing the target before copying would
            // destroy the source.
            answerFileDialog(picker, m_game + QStringLiteral("/mods"), QStringLiteral("here.jar"));
        });
        QTest::mouseClick(actionButton(dialog, 1), Qt::LeftButton);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        writeFile(source + QStringLiteral("/shade.zip"), "PK");
        whenModal([&](QWidget* picker) { answerFileDialog(picker, source, QStringLiteral("shade.zip")); });
        QTest::mouseClick(actionButton(dialog, 2), Qt::LeftButton);
        QTRY_VERIFY(!QApplication::activeModalWidget());

        const QStringList lines = logLines(dialog);
        QCOMPARE(lines.size(), 3);
        // The first nine characters of each line are left out of the comparison; the counts and
        // the target folder are what matters.
        QCOMPARE(lines[0].mid(9), QStringLiteral("已导入 2 个，失败 0 个 → %1/mods").arg(m_game));
        QCOMPARE(lines[1].mid(9), QStringLiteral("已导入 0 个，失败 0 个 → %1/mods").arg(m_game));
        QCOMPARE(lines[2].mid(9), QStringLiteral("已导入 1 个，失败 0 个 → %1/shaderpacks").arg(m_game));
        QCOMPARE(readFile(m_game + QStringLiteral("/mods/a.jar")), QByteArray("new a"));
        QCOMPARE(readFile(m_game + QStringLiteral("/mods/b.jar")), QByteArray("new b"));
        QCOMPARE(readFile(m_game + QStringLiteral("/mods/here.jar")), QByteArray("here"));
        // The full listing proves that replacing a.jar left no second copy or temporary file
        // beside it.
        QCOMPARE(entriesOf(m_game + QStringLiteral("/mods")), (QStringList{"a.jar", "b.jar", "here.jar"}));
        QCOMPARE(readFile(m_game + QStringLiteral("/shaderpacks/shade.zip")), QByteArray("PK"));
        QVERIFY(saveShot(&dialog, QStringLiteral("import-dialog-log")));
    }

    // The rows and the log fit the dialog at its start size: no scroll bar
    // for a few pixels, the log takes what is left. Squeezed below that, it
    // scrolls (with the gap the dialog base keeps beside its bar).
    void fitsWithoutScrolling()
    {
        ImportDialog dialog;
        dialog.show();
        // Sizes and scroll range are settled only once the window has been laid out and shown.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        {
            const QSize size = dialog.size();
            QScrollBar* bar = dialog.scrollArea()->verticalScrollBar();
            // A maximum of 0 means the content is no taller than the view; the message gives the
            // excess in pixels when it is.
            QVERIFY2(bar->maximum() == 0 && !bar->isVisible(),
                     qPrintable(QStringLiteral("%1×%2 scrolls by %3 px").arg(size.width()).arg(size.height()).arg(bar->maximum())));
            auto* log = dialog.findChild<QWidget*>(QStringLiteral("importLog"));
            QVERIFY(log && log->height() >= 56);
        }
    }

    // A copy that cannot be completed (the disk fills up) leaves the old
    // file whole and no temporary file behind.
    void failedCopyKeepsTheOldFile()
    {
        const QString source = m_box.filePath(QStringLiteral("big-%1").arg(m_round));
        // 256 KiB against the limit of 64 KiB set below: the copy can start but breaks off after a
        // quarter at the latest.
        writeFile(source + QStringLiteral("/big.zip"), QByteArray(256 * 1024, 'n'));
        writeFile(m_game + QStringLiteral("/resourcepacks/big.zip"), "old");
        ImportDialog dialog;
        dialog.show();
        QVERIFY(saveShot(&dialog, QStringLiteral("import-dialog")));
        {
            // The limit object lives in this block only, around the import, so the checks that
            // follow run without it.
            testsupport::FileSizeLimit limit(64 * 1024);
            whenModal([&](QWidget* picker) { answerFileDialog(picker, source, QStringLiteral("big.zip")); });
            QTest::mouseClick(actionButton(dialog, 3), Qt::LeftButton);
            QTRY_VERIFY(!QApplication::activeModalWidget());
        }
        const QStringList lines = logLines(dialog);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].mid(9), QStringLiteral("已导入 0 个，失败 1 个 → %1/resourcepacks").arg(m_game));
        QCOMPARE(readFile(m_game + QStringLiteral("/resourcepacks/big.zip")), QByteArray("old"));
        // big.zip must be the only entry, hidden ones included, so the broken copy has been
        // removed and not just left under another name.
        QCOMPARE(entriesOf(m_game + QStringLiteral("/resourcepacks")), QStringList{"big.zip"});
    }
};

// The moc file is included after this because a class with Q_OBJECT defined in a .cpp file needs
// its meta-object code in the same file.
VR_UI_TEST_MAIN(ImportDialogTest)
#include "tst_importdialog.moc"
