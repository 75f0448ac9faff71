// The create-schematic dialog: the four shapes by their counts, the block
// choice, the save dialog's preset, saving through the real writer (and
// reading it back), and saves that fail on a locked folder or a full disk.
#include "foundation/RiviviziConfig.h"
#include "tests/pages/ModalAnswer.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/OtherUser.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "tools/schematics/CreateSchematicDialog.h"
#include "ui/FocusFilter.h"
#include "ui/Motion.h"
#include "ui/TesselButton.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>

namespace {

// A null result means no button has this text; the callers click what they get without checking.
QAbstractButton* buttonOf(QWidget* dialog, const QString& text)
{
    return buttonNamed(dialog, text);
}

// Types a value into a spin box the way a player does.
void typeInto(QSpinBox* spin, int value)
{
    // Selecting everything lets the digits replace the old value; otherwise they would be added to
    // it. The Tab at the end makes the box take the text and moves the focus on, as leaving the
    // field does.
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, QString::number(value));
    QTest::keyClick(spin, Qt::Key_Tab);
}

// Backspace removes the selected text, so the field is truly empty before the new text goes in,
// also when that text is only spaces.
void typeName(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    edit->insert(text); // as typed by an input method (emoji are not key codes)
}

// Types the full path into the save dialog; a "保存失败" box that follows is
// noted in *failure and closed, so a failing save fails the test instead of
// waiting for a click.
void answerSave(QWidget* picker, const QString& path, QString* failure)
{
    // Set up before the path is typed, because a failure box is modal and would hold the test with
    // nobody to close it. The lambda writes through the pointer later, so the caller's string has
    // to live until no modal window is left.
    whenModal([failure](QWidget* box) {
        // The picker is modal too and may be what the watcher meets; it must not be noted as a
        // failure.
        if (qobject_cast<QFileDialog*>(box))
            return;
        *failure = boxTexts(box);
        if (QAbstractButton* b = buttonNamed(box, QStringLiteral("知道了")))
            QTest::mouseClick(b, Qt::LeftButton);
    });
    answerFileDialog(picker, QString(), path);
}

// A file that cannot be opened reads as empty, so a comparison with known bytes fails for a lost
// file as well as for a changed one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The tests work the dialog through its fields and buttons and compare its model and summary with
// counts worked out by hand. Saving opens a modal picker, so whenModal has to be set before the
// save button is clicked. Files that were saved are read back with litematic::load, which checks
// the writer and the reader together.
class CreateSchematicTest : public QObject {
    Q_OBJECT

    QString m_schematics;

private slots:
    void initTestCase()
    {
        // The record is not loaded from a file here: give it this world's game folder.
        RiviviziConfig::instance().gameDir = QDir::homePath() + QStringLiteral("/.minecraft");
    }

    // Runs before every test and every data row. Removing the schematics folder makes sure that a
    // file found there was saved by the test now running.
    void init()
    {
        m_schematics = RiviviziConfig::instance().gameDir + QStringLiteral("/schematics");
        QDir(m_schematics).removeRecursively();
    }

    void opensWithASolidStoneBox()
    {
        CreateSchematicDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, dialog.size()));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("新建投影"));
        // The window is larger than the card it shows, with the shadow margin added once on each
        // side.
        QCOMPARE(dialog.minimumWidth(), 420 + 2 * dialog.shadowMargin);
        QVERIFY(dialog.minimumHeight() >= 430 + 2 * dialog.shadowMargin);
        // The rows keep their height: nothing overlaps where the font needs more room.
        const QList<QWidget*> fields = {dialog.spinX(), dialog.spinY(), dialog.spinZ(), dialog.shapeCombo(),
                                        dialog.blockCombo(), dialog.nameEdit(), dialog.summaryLabel()};
        // The fields are listed from top to bottom. Each of the first six must be exactly 30 high
        // and end above the top of the next, down to the summary label, whose height is left open.
        for (int i = 0; i + 1 < fields.size(); ++i) {
            QCOMPARE(fields[i]->height(), i < 6 ? 30 : fields[i]->height());
            QVERIFY(fields[i]->geometry().bottom() < fields[i + 1]->geometry().top());
        }
        QCOMPARE(dialog.summaryLabel()->text(),
                 QStringLiteral("尺寸 9 × 9 × 9　·　形状：实心立方体　·　共 729 个方块\n方块：石头"));
        QCOMPARE(dialog.model().nonAir, qint64(729));
        QCOMPARE(dialog.model().author, QStringLiteral("Velmar Rivivizi"));
        QCOMPARE(dialog.model().name, QStringLiteral("我的投影"));
        QCOMPARE(dialog.shapeCombo()->count(), 4);
        QCOMPARE(dialog.blockCombo()->count(), 10);
        // The summary follows each field as it changes, before any click.
        typeInto(dialog.spinX(), 3);
        // 3 × 9 × 9 = 243. The model has already changed although the preview button has not been
        // clicked.
        QCOMPARE(dialog.model().nonAir, qint64(243));
        QCOMPARE(dialog.model().sizeX, 3);
        QCOMPARE(dialog.summaryLabel()->text(),
                 QStringLiteral("尺寸 3 × 9 × 9　·　形状：实心立方体　·　共 243 个方块\n方块：石头"));
        dialog.shapeCombo()->setFocus();
        QTest::keyClick(dialog.shapeCombo(), Qt::Key_Down);
        QCOMPARE(dialog.summaryLabel()->text(),
                 QStringLiteral("尺寸 3 × 9 × 9　·　形状：%1　·　共 %2 个方块\n方块：石头")
                     .arg(dialog.shapeCombo()->currentText())
                     .arg(dialog.model().nonAir));
        // The second shape is the hollow box. At 3 × 9 × 9 its inside is 1 × 7 × 7 = 49, which
        // leaves 194 blocks, fewer than the solid 243.
        QVERIFY(dialog.model().nonAir < 243);
        dialog.blockCombo()->setFocus();
        QTest::keyClick(dialog.blockCombo(), Qt::Key_Down);
        QVERIFY(dialog.summaryLabel()->text().endsWith(QStringLiteral("方块：") + dialog.blockCombo()->currentText()));
        // value(0) gives an empty string for an empty palette, so that case fails the comparison
        // where an index would stop the program.
        QCOMPARE(dialog.model().palette.value(0), dialog.blockCombo()->currentData().toString());
        typeName(dialog.nameEdit(), QStringLiteral("塔楼"));
        QCOMPARE(dialog.model().name, QStringLiteral("塔楼"));
        // The preview click must keep the fields as they are; a reset would bring the width back
        // to 9.
        QTest::mouseClick(buttonOf(&dialog, QStringLiteral("生成预览")), Qt::LeftButton);
        QCOMPARE(dialog.model().sizeX, 3);
    }

    // A spin box and its editor are one field with one outline: hovering
    // it and typing into it light the box's ring, and no second ring is
    // drawn inside it (an edited box showed a doubled border).
    void editedSpinBoxDrawsOneOutline()
    {
        Motion::installFocusRings();
        CreateSchematicDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, dialog.size()));
        // A widget gets keyboard focus only in the active window, so the focus checks below would
        // hang on the window manager without this wait.
        QApplication::setActiveWindow(&dialog);
        QTRY_VERIFY(dialog.isActiveWindow());
        // This search goes through all descendants, so a second ring on the inner editor would be
        // counted too.
        for (QSpinBox* spin : {dialog.spinX(), dialog.spinY(), dialog.spinZ()})
            QCOMPARE(spin->findChildren<FocusRing*>().size(), 1);
        QSpinBox* spin = dialog.spinX();
        auto* editor = spin->findChild<QLineEdit*>();
        // Direct children only: the ring has to belong to the spin box itself and not to its
        // editor.
        FocusRing* ring = spin->findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(editor && ring);
        // The focus is moved away first, so the ring starts from 0 and the hover value can be told
        // from the focus value.
        dialog.nameEdit()->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(ring->value(), 0.0, 2000);
        uitest::hover(editor);
        // Hovering lights the ring to 0.35 and focus to 1.0. The ring fades between values, so
        // each one is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(ring->value(), 0.35, 2000);
        QTest::mouseClick(editor, Qt::LeftButton);
        QTRY_VERIFY(editor->hasFocus());
        // Select all first, or the typed 12 would be put next to the digits already there.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral("12"));
        QCOMPARE(spin->value(), 12);
        QTRY_COMPARE_WITH_TIMEOUT(ring->value(), 1.0, 2000);
        // The next field clicked: this one's outline goes, and stays alone.
        auto* next = dialog.spinY()->findChild<QLineEdit*>();
        // The pointer has to leave as well as the focus, since hovering alone would hold the first
        // ring at 0.35.
        uitest::hover(next);
        QTest::mouseClick(next, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ring->value(), 0.0, 2000);
        QCOMPARE(spin->findChildren<FocusRing*>().size(), 1);
    }

    void shapes_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("sx");
        QTest::addColumn<int>("sy");
        QTest::addColumn<int>("sz");
        QTest::addColumn<qint64>("count");
        // 9³ less the inside of 7³ is 729 − 343 = 386.
        QTest::newRow("hollow 9") << 1 << 9 << 9 << 9 << qint64(386);
        // A side of 1 or 2 leaves no inside, so a hollow box that thin is full: 1 × 7 × 5 = 35,
        // and likewise 72 and 40 in the next two rows.
        QTest::newRow("hollow x 1") << 1 << 1 << 7 << 5 << qint64(35);
        QTest::newRow("hollow y 2") << 1 << 6 << 2 << 6 << qint64(72);
        QTest::newRow("hollow z 2") << 1 << 5 << 4 << 2 << qint64(40);
        QTest::newRow("floor 9") << 2 << 9 << 9 << 9 << qint64(81);
        // Each layer is two narrower than the one below: 81 + 49 + 25 + 9 + 1 = 165.
        QTest::newRow("pyramid 9") << 3 << 9 << 9 << 9 << qint64(165);
        // The height cuts the pyramid off after its first layer, 64 × 64 = 4096.
        QTest::newRow("pyramid 64x1x64") << 3 << 64 << 1 << 64 << qint64(4096);
        // The shorter side decides where it ends: 3 × 7 = 21, then 1 × 5 = 5, and nothing above
        // that.
        QTest::newRow("pyramid narrow") << 3 << 3 << 5 << 7 << qint64(21 + 5);
        QTest::newRow("solid 64") << 0 << 64 << 64 << 64 << qint64(262144);
    }

    void shapes()
    {
        QFETCH(int, shape);
        QFETCH(int, sx);
        QFETCH(int, sy);
        QFETCH(int, sz);
        QFETCH(qint64, count);
        CreateSchematicDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, dialog.size()));
        typeInto(dialog.spinX(), sx);
        typeInto(dialog.spinY(), sy);
        typeInto(dialog.spinZ(), sz);
        dialog.shapeCombo()->setFocus();
        // One Down key for each step from the first entry; the check below confirms that the list
        // order and the stored shape numbers agree.
        for (int i = 0; i < shape; ++i)
            QTest::keyClick(dialog.shapeCombo(), Qt::Key_Down);
        QCOMPARE(dialog.shapeCombo()->currentData().toInt(), shape);
        QTest::mouseClick(buttonOf(&dialog, QStringLiteral("生成预览")), Qt::LeftButton);

        const litematic::Loaded& m = dialog.model();
        QCOMPARE(m.nonAir, count);
        QCOMPARE(m.blocks.size(), sx * sy * sz);
        QCOMPARE(m.palette, QVector<QString>{QStringLiteral("minecraft:stone")});
        qint64 set = 0;
        for (int y = 0; y < sy; ++y)
            for (int z = 0; z < sz; ++z)
                for (int x = 0; x < sx; ++x) {
                    // Cells are stored with x running fastest, then z, then y. A value of 0 is air
                    // and 1 is the first palette entry, so palette indexes are shifted by one.
                    const quint16 v = m.blocks[(y * sz + z) * sx + x];
                    QVERIFY(v == 0 || v == 1);
                    set += v;
                    if (shape == 2 && y > 0)
                        QCOMPARE(v, quint16(0));
                    // A pyramid has (shorter side + 1) / 2 layers: for 9 that is 5, and for the 3
                    // × 7 base it is 2.
                    if (shape == 3 && y >= (qMin(sx, sz) + 1) / 2)
                        QCOMPARE(v, quint16(0)); // pyramid 9: layers 5..8 empty
                }
        // The stored cells are counted independently, so a nonAir figure that does not match the
        // blocks is caught.
        QCOMPARE(set, count);
        QVERIFY(dialog.summaryLabel()->text().contains(QStringLiteral("共 %1 个方块").arg(count)));
        QVERIFY(dialog.summaryLabel()->text().contains(dialog.shapeCombo()->currentText()));
    }

    void sizesStayWithinSixtyFour()
    {
        CreateSchematicDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, dialog.size()));
        typeInto(dialog.spinX(), 99);
        typeInto(dialog.spinY(), 0);
        // Only the limits are checked, because the box may refuse a digit as it is typed or
        // correct the value on Tab, and either is fine.
        QVERIFY(dialog.spinX()->value() <= 64);
        QVERIFY(dialog.spinY()->value() >= 1);
    }

    void blockChoiceMakesTheOnlyPaletteEntry()
    {
        CreateSchematicDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, dialog.size()));
        dialog.blockCombo()->setFocus();
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(dialog.blockCombo(), Qt::Key_Down);
        QTest::mouseClick(buttonOf(&dialog, QStringLiteral("生成预览")), Qt::LeftButton);
        QCOMPARE(dialog.model().palette, QVector<QString>{QStringLiteral("minecraft:diamond_block")});
        QVERIFY(dialog.summaryLabel()->text().endsWith(QStringLiteral("方块：钻石块")));
    }

    void blankNamePresetsProjectionAndSavesEqual()
    {
        CreateSchematicDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, dialog.size()));
        typeName(dialog.nameEdit(), QStringLiteral("   "));
        // A height that differs from the other two sides makes swapped axes show up when the file
        // is read back.
        typeInto(dialog.spinY(), 3);
        QSignalSpy created(&dialog, &CreateSchematicDialog::created);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QString preset;
        QString caption;
        QString folder;
        QString failure;
        whenModal([&](QWidget* modal) {
            auto* picker = qobject_cast<QFileDialog*>(modal);
            if (!picker)
                return;
            // Caption, preset and folder are read before the picker is answered, since answering
            // closes it.
            caption = picker->windowTitle();
            if (auto* edit = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                preset = edit->text();
            folder = QDir(picker->directory()).absolutePath();
            answerSave(picker, m_schematics + QLatin1Char('/') + preset, &failure);
        });
        QTest::mouseClick(buttonOf(&dialog, QStringLiteral("保存并预览")), Qt::LeftButton);
        // The strings filled by the lambdas are locals of this test, so nothing is compared until
        // every modal window is gone.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(created.size(), 1);
        QCOMPARE(folder, QDir(m_schematics).absolutePath());
        QCOMPARE(caption, QStringLiteral("保存投影"));
        QCOMPARE(preset, QStringLiteral("projection.litematic"));
        // A name of spaces only counts as empty in the model; projection is used for the file name
        // alone.
        QVERIFY(dialog.model().name.isEmpty());
        QCOMPARE(accepted.size(), 1);
        QVERIFY(!dialog.isVisible());

        // The signal's first argument is the path that was written, and the file is read back from
        // there.
        const QString path = created.first().first().toString();
        QCOMPARE(QFileInfo(path).absoluteFilePath(), QDir(m_schematics).absoluteFilePath(QStringLiteral("projection.litematic")));
        litematic::Loaded back;
        QVERIFY2(litematic::load(path, &back), qPrintable(back.error));
        QCOMPARE(back.sizeX, 9);
        QCOMPARE(back.sizeY, 3);
        QCOMPARE(back.sizeZ, 9);
        QCOMPARE(back.palette, dialog.model().palette);
        QCOMPARE(back.blocks, dialog.model().blocks);
        QCOMPARE(back.nonAir, dialog.model().nonAir);
    }

    void floorKeepsItsHeightAndNameOnDisk()
    {
        CreateSchematicDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, dialog.size()));
        // The spaces at both ends must go and the one emoji must stay. It takes two QString units,
        // so code that cuts or filters single units would break it in the file name or in the
        // stored name.
        typeName(dialog.nameEdit(), QStringLiteral(" 地板🏰 "));
        dialog.shapeCombo()->setCurrentIndex(2);
        QSignalSpy created(&dialog, &CreateSchematicDialog::created);
        QString preset;
        QString failure;
        whenModal([&](QWidget* modal) {
            auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!edit)
                return;
            preset = edit->text();
            answerSave(modal, m_schematics + QLatin1Char('/') + preset, &failure);
        });
        QTest::mouseClick(buttonOf(&dialog, QStringLiteral("保存并预览")), Qt::LeftButton);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(created.size(), 1);
        QCOMPARE(preset, QStringLiteral("地板🏰.litematic"));
        litematic::Loaded back;
        QVERIFY2(litematic::load(created.first().first().toString(), &back), qPrintable(back.error));
        QCOMPARE(back.name, QStringLiteral("地板🏰"));
        // Only the lowest layer holds blocks, 9 × 9 = 81, but the eight empty layers above it
        // still belong to the saved size.
        QCOMPARE(back.sizeY, 9);
        QCOMPARE(back.nonAir, qint64(81));
    }

    void cancelledSaveKeepsTheDialog()
    {
        CreateSchematicDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, dialog.size()));
        QSignalSpy created(&dialog, &CreateSchematicDialog::created);
        whenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
        QTest::mouseClick(buttonOf(&dialog, QStringLiteral("保存并预览")), Qt::LeftButton);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(created.size(), 0);
        QVERIFY(dialog.isVisible());
        // A folder that does not exist also lists as empty, so this holds whether or not the
        // dialog created it.
        QVERIFY(QDir(m_schematics).entryList(QDir::Files).isEmpty());
        QTest::mouseClick(buttonOf(&dialog, QStringLiteral("取消")), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void failedSaves_data()
    {
        QTest::addColumn<bool>("locked"); // true: a read-only folder, false: a full disk
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only folder") << true << QStringLiteral("无法写入文件");
        // No reason is given for this row, so only the general failure title is required there.
        QTest::newRow("write cut short") << false << QString();
    }

    void failedSaves()
    {
        QFETCH(bool, locked);
        QFETCH(QString, reason);
        QTemporaryDir box;
        const QString folder = box.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(folder));
        const QString old = folder + QStringLiteral("/old.litematic");
        const QString target = folder + QStringLiteral("/new.litematic");
        {
            // This neighbouring file must come through the failed save unchanged. The inner block
            // closes it before the folder is locked.
            QFile file(old);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old bytes");
        }
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                  | QFileDevice::ExeOther));
        // QTemporaryDir makes a folder that only its owner can enter, so the way in has to be
        // opened or the other user would fail before reaching the locked folder.
        otheruser::openWayTo(folder + QStringLiteral("/x"));

        CreateSchematicDialog dialog;
        QVERIFY(uitest::showWindow(&dialog, dialog.size()));
        // The largest model the fields allow, so that the write has plenty to store when the size
        // limit applies.
        typeInto(dialog.spinX(), 64);
        typeInto(dialog.spinY(), 64);
        typeInto(dialog.spinZ(), 64);
        QSignalSpy created(&dialog, &CreateSchematicDialog::created);
        QString said;
        whenModal([&](QWidget* picker) {
            // The inner watcher for the message box is set before the picker is answered, because
            // the save fails as a result of that answer.
            whenModal([&](QWidget* box) {
                said = box->windowTitle() + QLatin1Char('\n') + boxTexts(box);
                if (QAbstractButton* b = buttonNamed(box, QStringLiteral("知道了")))
                    QTest::mouseClick(b, Qt::LeftButton);
            });
            answerFileDialog(picker, QString(), target);
        });
        {
            // Both helpers live in this block only. The checks after it read files and change
            // permissions, so the other user and the size limit have to be gone by then, also when
            // a check inside returns early.
            std::unique_ptr<otheruser::AsOtherUser> other;
            std::unique_ptr<testsupport::FileSizeLimit> limit;
            if (locked) {
                other = std::make_unique<otheruser::AsOtherUser>();
                QVERIFY(other->ok());
            } else {
                // The folder was made read-only above. Without the owner's write right back, this
                // row would fail for the same reason as the locked one and never reach the size
                // limit.
                QVERIFY(QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::WriteOwner));
                limit = std::make_unique<testsupport::FileSizeLimit>(40);
            }
            QTest::mouseClick(buttonOf(&dialog, QStringLiteral("保存并预览")), Qt::LeftButton);
            // Waiting inside the block keeps the lock or the limit in force until the failure has
            // been reported.
            QTRY_VERIFY(!said.isEmpty());
        }
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY2(said.contains(QStringLiteral("保存失败")), qPrintable(said));
        if (!reason.isEmpty())
            QVERIFY2(said.contains(reason), qPrintable(said));
        QCOMPARE(created.size(), 0);
        QVERIFY(dialog.isVisible());
        QCOMPARE(readAll(old), QByteArray("old bytes"));
        // Hidden files are listed too, so a half-written target or a temporary file left behind
        // fails the test.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.litematic")});
        // The write right is given back so that QTemporaryDir can delete the folder's contents
        // when it goes out of scope.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};

VR_UI_TEST_MAIN(CreateSchematicTest)
#include "tst_createschematic.moc"
