// The mods page's installed view over a real mods folder: the text filter,
// the row switches and their renames, "全部启用", deletes after a question,
// the update check against the Modrinth stand-in and the kept scroll place.
#include "foundation/RiviviziConfig.h"
#include "mods/ModManager.h"
#include "mods/ModsPage.h"
#include "tests/mods/ModsPageKit.h"
#include "tests/pages/ModalAnswer.h"
#include "tests/support/ToastProbe.h"
#include "tests/ui/UiTestMain.h"
#include "ui/Badge.h"
#include "ui/TesselButton.h"
#include "ui/LazyRowColumn.h"
#include "ui/Toast.h"
#include "ui/ToggleSwitch.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>

using namespace modspagekit;
using Stand = ModPlatformStandIn;

// The cases put real files into the mods folder, open the installed tab and compare three things:
// the rows, the file names on disk and the count of modsChanged. The small helpers read the rows
// anew on each call, so a list they return is a snapshot that a rebuild can outdate.
class ModsPageInstalledTest : public QObject {
    Q_OBJECT

    PageRig m_rig;
    // These references are bound to members of m_rig, so m_rig has to stay declared above them:
    // members are initialised in the order of declaration.
    ModPlatformStandIn& m_platforms = m_rig.platforms;
    SearchScript& m_script = m_rig.script;
    QWidget& m_window = m_rig.window;
    // A reference to the rig's pointer, not a copy of it, so the cases follow whatever page the
    // rig holds at the time.
    ModsPage*& m_page = m_rig.page;

    QString mod(const QString& name) const { return modsFolder() + QLatin1Char('/') + name; }

    // The rows in view, top to bottom.
    QList<QFrame*> rows() const
    {
        QList<QFrame*> out;
        // The column can hand out widgets that are not mod rows or are hidden at the moment; the
        // object name and isHidden() sort those out.
        for (QWidget* w : m_page->shownInstalledRows()) {
            auto* row = qobject_cast<QFrame*>(w);
            if (row && row->objectName() == QLatin1String("subcard") && !row->isHidden())
                out.append(row);
        }
        return out;
    }

    // The names as displayed, which lack the suffix of a disabled jar: JEI.jar.disabled on disk
    // reads JEI.jar here.
    QStringList rowNames() const
    {
        QStringList out;
        for (QFrame* row : rows())
            out.append(row->findChild<QLabel*>(QStringLiteral("modRowName"))->text());
        return out;
    }

    // Returns the first match, or null when the row is filtered out or not made yet. An enabled
    // and a disabled copy of one jar read the same, so a case with both has to go through rows()
    // instead.
    QFrame* rowNamed(const QString& display) const
    {
        for (QFrame* row : rows()) {
            if (row->findChild<QLabel*>(QStringLiteral("modRowName"))->text() == display)
                return row;
        }
        return nullptr;
    }

    QLabel* emptyLabel() const
    {
        // isHidden() asks about the label's own state, so the answer does not depend on whether
        // the page around it is on screen.
        QLabel* label = m_page->installedEmpty;
        return label && !label->isHidden() ? label : nullptr;
    }

    void openInstalled()
    {
        QTest::mouseClick(m_page->tabs[5], Qt::LeftButton);
        // A failed check leaves only this helper and not the case that called it; the failure is
        // recorded all the same.
        QCOMPARE(m_page->viewStack->currentIndex(), 1);
    }

    // An empty string when no toast is up, so the waiting checks can poll this from the first
    // moment.
    QString lastToast() { const QStringList t = toastTexts(&m_window); return t.isEmpty() ? QString() : t.last(); }

private slots:
    void initTestCase() { QVERIFY(m_rig.start()); }

    void init()
    {
        // A Fabric profile is the launch version, so cases about the vanilla warning have to set
        // lastVersion themselves and refresh.
        QVERIFY(m_rig.startCase(QStringLiteral("1.20.1-fabric-0.15.11"), QStringLiteral("fabric")));
        // Cases that write no jar still meet an existing, empty folder.
        QVERIFY(QDir().mkpath(modsFolder()));
    }

    void cleanup() { m_rig.endCase(); }

    void textFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("shown");
        // Blanks around the text are dropped and case is ignored, so " JEI " finds both spellings.
        // The expected order puts the upper case name first.
        QTest::newRow("JEI with spaces") << " JEI " << QStringList{"JEI.jar", "jei-1.20.1.jar"};
        QTest::newRow("lower case") << "sod" << QStringList{"sodium.jar"};
        // The filter looks at the file name on disk: the suffix matches although the row shows
        // just JEI.jar.
        QTest::newRow("suffix counts") << ".disabled" << QStringList{"JEI.jar"};
        QTest::newRow("none") << "zzz" << QStringList{};
        // Blanks alone count as no filter, so the three jars are listed.
        QTest::newRow("empty") << "   " << QStringList{"JEI.jar", "jei-1.20.1.jar", "sodium.jar"};
    }

    void textFilter()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, shown);
        // notes.txt appears in no expected list, not even with an empty filter: what is not a jar
        // gets no row.
        for (const char* f : {"jei-1.20.1.jar", "JEI.jar.disabled", "sodium.jar", "notes.txt"})
            QVERIFY(writeFile(mod(QString::fromLatin1(f))));
        openInstalled();
        QTest::keyClicks(m_page->localFilter, filter);
        QCOMPARE(rowNames(), shown);
        if (shown.isEmpty()) {
            QVERIFY(emptyLabel());
            QCOMPARE(emptyLabel()->text(), QStringLiteral("mods 目录为空，可在模组页安装"));
        }
    }

    // Keystrokes show and hide the rows already made; a jar that appeared
    // in the folder meanwhile is there after the next one.
    void filterKeepsRowsUntilTheFolderChanges()
    {
        for (const char* f : {"jei-1.20.1.jar", "sodium.jar", "lithium.jar"})
            QVERIFY(writeFile(mod(QString::fromLatin1(f))));
        openInstalled();
        // The row pointers are kept, not the names, so the comparisons below tell a reused row
        // from a new one that looks the same.
        const QList<QFrame*> made = rows();
        QCOMPARE(made.size(), 3);
        QTest::keyClicks(m_page->localFilter, QStringLiteral("um"));
        QCOMPARE(rowNames(), (QStringList{"lithium.jar", "sodium.jar"}));
        // The three rows are jei, lithium and sodium in that order; "um" leaves the last two,
        // which is made.mid(1), as the same widgets.
        QCOMPARE(rows(), made.mid(1));
        // Two backspaces take back the two letters of "um", and the full list returns with its old
        // widgets.
        QTest::keyClick(m_page->localFilter, Qt::Key_Backspace);
        QTest::keyClick(m_page->localFilter, Qt::Key_Backspace);
        QCOMPARE(rows(), made);
        QVERIFY(writeFile(mod(QStringLiteral("iris.jar"))));
        QTest::keyClicks(m_page->localFilter, QStringLiteral("i"));
        // All four names contain an "i", so the filter hides nothing and the new jar has to show
        // up in its sorted place.
        QCOMPARE(rowNames(), (QStringList{"iris.jar", "jei-1.20.1.jar", "lithium.jar", "sodium.jar"}));
        // The changed folder led to a rebuild, so the old row of jei is no longer among those
        // shown.
        QVERIFY(!rows().contains(made.first()));
    }

    void rowSwitchRenamesOnDisk()
    {
        QVERIFY(writeFile(mod("sodium.jar"), QByteArray(2048, 's')));
        QVERIFY(writeFile(mod("zeta.jar")));
        openInstalled();
        QSignalSpy changed(m_page, &ModsPage::modsChanged);
        QFrame* row = rowNamed(QStringLiteral("sodium.jar"));
        QVERIFY(row);
        // The switch and the info label are looked up once and used across both renames. This
        // works because the row is updated in place; a rebuild on each click would leave these
        // pointers to rows that are gone.
        auto* toggle = row->findChild<ToggleSwitch*>(QStringLiteral("modRowSwitch"));
        auto* info = row->findChild<QLabel*>(QStringLiteral("modRowInfo"));
        QVERIFY(toggle->isChecked());
        QVERIFY(m_page->enableAllSwitch->isChecked());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!toggle->isChecked());
        QVERIFY(QFile::exists(mod("sodium.jar.disabled")));
        QVERIFY(!QFile::exists(mod("sodium.jar")));
        QVERIFY(info->text().endsWith(QStringLiteral("　·　已禁用")));
        // One signal for each successful rename; the way back below brings it to two.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!m_page->enableAllSwitch->isChecked());   // one off: not all on
        QVERIFY(QFile::exists(mod("zeta.jar")));           // the others untouched
        // The same row again, under its new name.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(toggle->isChecked());
        QVERIFY(QFile::exists(mod("sodium.jar")));
        QVERIFY(!info->text().contains(QStringLiteral("已禁用")));
        QVERIFY(m_page->enableAllSwitch->isChecked());
        QCOMPARE(changed.count(), 2);
    }

    // Both names taken: the rename fails and the switch snaps back.
    void takenNameSnapsBack()
    {
        // The two files differ in content, so the last checks would notice a rename that overwrote
        // or swapped them.
        QVERIFY(writeFile(mod("a.jar"), "enabled copy"));
        QVERIFY(writeFile(mod("a.jar.disabled"), "disabled copy"));
        openInstalled();
        QSignalSpy changed(m_page, &ModsPage::modsChanged);
        QList<ToggleSwitch*> toggles;
        for (QFrame* row : rows())
            toggles.append(row->findChild<ToggleSwitch*>(QStringLiteral("modRowSwitch")));
        QCOMPARE(toggles.size(), 2);
        // Each switch wants the name the other file holds: turning a.jar off needs a.jar.disabled,
        // and turning that one on needs a.jar. Both renames are refused, whichever row comes
        // first.
        for (ToggleSwitch* toggle : toggles) {
            const bool was = toggle->isChecked();
            QTest::mouseClick(toggle, Qt::LeftButton);
            QCOMPARE(toggle->isChecked(), was);
        }
        // A refused rename is no change, so nobody is told to look at the folder again.
        QCOMPARE(changed.count(), 0);
        QFile a(mod("a.jar")), b(mod("a.jar.disabled"));
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), QByteArray("enabled copy"));
        QCOMPARE(b.readAll(), QByteArray("disabled copy"));
    }

    void enableAllFollowsTheFolder()
    {
        QVERIFY(writeFile(mod("a.jar.disabled")));
        QVERIFY(writeFile(mod("b.jar")));
        openInstalled();
        // With one jar off and one on, the switch can be used but is not checked; it is checked
        // only when no jar is disabled.
        QVERIFY(m_page->enableAllSwitch->isEnabled());
        QVERIFY(!m_page->enableAllSwitch->isChecked());
        QSignalSpy changed(m_page, &ModsPage::modsChanged);
        // No filter is set, so no rows are hidden and the click acts without asking.
        QTest::mouseClick(m_page->enableAllSwitch, Qt::LeftButton);
        QVERIFY(QFile::exists(mod("a.jar")) && QFile::exists(mod("b.jar")));
        QCOMPARE(changed.count(), 1);
        QVERIFY(m_page->enableAllSwitch->isChecked());
        QTest::mouseClick(m_page->enableAllSwitch, Qt::LeftButton);
        // Now both jars change, b.jar too. The rows still read a.jar and b.jar, since the suffix
        // is not displayed.
        QVERIFY(QFile::exists(mod("a.jar.disabled")) && QFile::exists(mod("b.jar.disabled")));
        QCOMPARE(rowNames(), (QStringList{"a.jar", "b.jar"}));
        // Emptied behind the page's back: the next rebuild disables the switch.
        QFile::remove(mod("a.jar.disabled"));
        QFile::remove(mod("b.jar.disabled"));
        m_page->refresh();
        QVERIFY(!m_page->enableAllSwitch->isEnabled());
        QVERIFY(!m_page->enableAllSwitch->isChecked());
        QVERIFY(emptyLabel());
    }

    // "全部启用" acts on the whole folder; when the filter hides rows it
    // would change, it says how many first, and cancelling changes nothing.
    void filteredEnableAllAsksFirst_data()
    {
        QTest::addColumn<QStringList>("disabledFirst");   // of m00..m09
        QTest::addColumn<QString>("answer");              // empty: no box is expected
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("allOff");                 // the outcome: every jar off, or every jar on
        QTest::addColumn<bool>("changed");
        // The ten jars start enabled and the filter leaves m03 in view, so turning all off changes
        // 10, of which 10 - 1 = 9 are hidden.
        const QString ten = QStringLiteral("将改变 10 个模组（其中 9 个被过滤隐藏）");
        QTest::newRow("off, cancelled") << QStringList{} << "取消" << ten << false << false;
        QTest::newRow("off, closed") << QStringList{} << "" << ten << false << false;
        QTest::newRow("off, accepted") << QStringList{} << "全部禁用" << ten << true << true;
        // Only disabled jars count as changed when turning on: three here, with m03 in view, which
        // leaves 3 - 1 = 2 hidden.
        QTest::newRow("on, accepted") << QStringList{"m03", "m05", "m07"} << "全部启用"
                                      << QStringLiteral("将改变 3 个模组（其中 2 个被过滤隐藏）") << false << true;
        // Only the row in view would change: nothing hidden, nothing asked.
        QTest::newRow("on, nothing hidden changes") << QStringList{"m03"} << "" << QString() << false << true;
    }

    void filteredEnableAllAsksFirst()
    {
        QFETCH(QStringList, disabledFirst);
        QFETCH(QString, answer);
        QFETCH(QString, asked);
        QFETCH(bool, allOff);
        QFETCH(bool, changed);
        QStringList before;
        for (int i = 0; i < 10; ++i) {
            // The number is padded to two digits, so 3 becomes m03. Sorted by name the files then
            // keep their numeric order, and the lists built here can be compared directly with the
            // folder listing.
            const QString stem = QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'));
            const QString name = stem + (disabledFirst.contains(stem) ? QStringLiteral(".jar.disabled") : QStringLiteral(".jar"));
            QVERIFY(writeFile(mod(name)));
            before.append(name);
        }
        openInstalled();
        QTest::keyClicks(m_page->localFilter, QStringLiteral("m03"));
        QCOMPARE(rowNames(), QStringList{"m03.jar"});
        // Kept because the starting state differs by row: on when no jar is disabled, off
        // otherwise. A cancelled question has to bring back exactly this state.
        const bool wasOn = m_page->enableAllSwitch->isChecked();
        QSignalSpy modsChanged(m_page, &ModsPage::modsChanged);
        QString seen;
        bool unasked = false;   // a box where none belongs, closed so the case ends
        // A modal box would hold mouseClick until someone closes it. The timer still fires inside
        // the box's own event loop, so an unexpected box becomes a failed check instead of a hang.
        QTimer guard;
        guard.setInterval(20);
        connect(&guard, &QTimer::timeout, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                unasked = true;
                // Queued, so the box is closed after this handler has returned and not from within
                // it.
                QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
            }
        });
        // Whether a box is expected depends on the asked text, not on the answer: "off, closed"
        // has an empty answer and still expects the question.
        if (asked.isEmpty())
            guard.start();
        else
            whenModal([&](QWidget* box) {
                seen = boxTexts(box);
                // With an empty answer no button is pressed, so the box ends without a choice.
                if (QAbstractButton* b = answer.isEmpty() ? nullptr : buttonNamed(box, answer))
                    b->click();
            });
        // The handler has to be in place before this click, which returns only after a box has
        // been dealt with.
        QTest::mouseClick(m_page->enableAllSwitch, Qt::LeftButton);
        guard.stop();
        QVERIFY(!unasked);
        if (!asked.isEmpty())
            QVERIFY2(seen.contains(asked), qPrintable(seen));
        // The real folder is listed, so the jars hidden by the filter are checked along with m03.
        QStringList after = QDir(modsFolder()).entryList(QDir::Files, QDir::Name);
        if (!changed) {
            QCOMPARE(after, before);
            QCOMPARE(m_page->enableAllSwitch->isChecked(), wasOn);
            QCOMPARE(modsChanged.count(), 0);
            return;
        }
        QStringList expected;
        // The outcome is uniform whatever the jars started as: m00.jar.disabled to
        // m09.jar.disabled when turned off, m00.jar to m09.jar when turned on.
        for (int i = 0; i < 10; ++i)
            expected.append(QStringLiteral("m%1.jar").arg(i, 2, 10, QLatin1Char('0')) + (allOff ? ".disabled" : ""));
        QCOMPARE(after, expected);
        QCOMPARE(m_page->enableAllSwitch->isChecked(), !allOff);
        // One signal for the whole action, even when ten files were renamed.
        QCOMPARE(modsChanged.count(), 1);
    }

    // Jars copied into the folder while the page is open (the folder button
    // invites it): the list, the status line and the vanilla warning follow
    // without a click, and so does the list met again on the way back.
    void jarsCopiedInAreFollowed()
    {
        // Set before the refresh, which is when the page takes up the launch version; with the
        // Fabric profile of init() there would be no warning to follow.
        RiviviziConfig::instance().lastVersion = QStringLiteral("1.20.1");
        for (const char* f : {"a.jar", "b.jar"})
            QVERIFY(writeFile(mod(QString::fromLatin1(f))));
        m_page->refresh();
        QVERIFY(PageRig::settled(m_page));
        openInstalled();
        QCOMPARE(rowNames().size(), 2);
        QCOMPARE(m_page->warnLabel->text(), QStringLiteral("当前启动版本 1.20.1 是原版，mods 里的 2 个模组不会加载"));
        for (int i = 0; i < 5; ++i)
            QVERIFY(writeFile(mod(QStringLiteral("copied%1.jar").arg(i))));
        // Nothing is clicked and no refresh is called, so the check has to wait for the page to
        // notice the files by itself: 2 + 5 = 7.
        QTRY_COMPARE(rowNames().size(), 7);
        QTRY_COMPARE(m_page->warnLabel->text(), QStringLiteral("当前启动版本 1.20.1 是原版，mods 里的 7 个模组不会加载"));
        QCOMPARE(m_page->statusLabel->text(), QStringLiteral("已安装 7 个模组"));

        // On the search tab, then hidden: the next look shows the folder as it is.
        QTest::mouseClick(m_page->tabs[0], Qt::LeftButton);
        // The folder changes while the page is hidden, so showing it again has to be enough to
        // bring the counts up to date.
        m_page->hide();
        QVERIFY(QFile::remove(mod("a.jar")));
        QVERIFY(writeFile(mod("late.jar.disabled")));
        QVERIFY(writeFile(mod("later.jar")));
        m_page->show();
        // One jar removed and two added makes 7 - 1 + 2 = 8. The disabled one counts too.
        QTRY_COMPARE(m_page->warnLabel->text(), QStringLiteral("当前启动版本 1.20.1 是原版，mods 里的 8 个模组不会加载"));
        openInstalled();
        QVERIFY(rowNames().contains(QStringLiteral("late.jar")));
        QVERIFY(!rowNames().contains(QStringLiteral("a.jar")));
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("gone");
        QTest::newRow("declined") << "取消" << false;
        QTest::newRow("confirmed") << "删除" << true;
    }

    void deleteAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(bool, gone);
        // A disabled jar is used to show that the question names it without the suffix while the
        // delete has to hit the file with it.
        QVERIFY(writeFile(mod("jei.jar.disabled")));
        openInstalled();
        QSignalSpy changed(m_page, &ModsPage::modsChanged);
        QString asked;
        // Set up before the click, since the question blocks mouseClick; after the click the
        // answer has already been carried out.
        whenModal([&](QWidget* box) {
            asked = boxTexts(box);
            if (QAbstractButton* b = buttonNamed(box, answer))
                b->click();
        });
        QTest::mouseClick(rows().first()->findChild<QPushButton*>(QStringLiteral("modRowDelete")), Qt::LeftButton);
        QVERIFY2(asked.contains(QStringLiteral("确定删除 jei.jar 吗？")), qPrintable(asked));
        QVERIFY(asked.contains(QStringLiteral("只删 mods 目录里的这一个 jar，配置与存档不受影响。")));
        QCOMPARE(QFile::exists(mod("jei.jar.disabled")), !gone);
        QCOMPARE(changed.count(), gone ? 1 : 0);
        // The row goes together with the file, without a refresh from the case.
        QCOMPARE(rowNames().size(), gone ? 0 : 1);
    }

    // The status line and the vanilla warning count what the folder holds
    // after a delete, not what it held when the tab was opened.
    void countsFollowTheFolder_data()
    {
        QTest::addColumn<QStringList>("jars");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("warning");   // empty: the bar is hidden
        QTest::newRow("one of two deleted") << QStringList{"a.jar", "b.jar"} << QStringLiteral("已安装 1 个模组")
                                            << QStringLiteral("当前启动版本 1.20.1 是原版，mods 里的 1 个模组不会加载");
        // With the last jar gone there is nothing the vanilla version would fail to load, so the
        // bar disappears instead of naming a count of 0.
        QTest::newRow("the last deleted") << QStringList{"a.jar"} << QStringLiteral("已安装 0 个模组") << QString();
    }
    void countsFollowTheFolder()
    {
        QFETCH(QStringList, jars);
        QFETCH(QString, status);
        QFETCH(QString, warning);
        for (const QString& jar : jars)
            QVERIFY(writeFile(mod(jar)));
        // The warning needs a vanilla launch version, and the page has to be refreshed to see it
        // before the tab is opened.
        RiviviziConfig::instance().lastVersion = QStringLiteral("1.20.1");
        m_page->refresh();
        QVERIFY(PageRig::settled(m_page));
        // isVisibleTo() asks whether the bar would show whenever the page does, so the result does
        // not hang on the state of the window.
        QVERIFY(m_page->warnBar->isVisibleTo(m_page));
        openInstalled();
        QCOMPARE(m_page->statusLabel->text(), QStringLiteral("已安装 %1 个模组").arg(jars.size()));
        whenModal([](QWidget* box) {
            if (QAbstractButton* b = buttonNamed(box, QStringLiteral("删除")))
                b->click();
        });
        QTest::mouseClick(rows().first()->findChild<QPushButton*>(QStringLiteral("modRowDelete")), Qt::LeftButton);
        QCOMPARE(rowNames().size(), jars.size() - 1);
        QCOMPARE(m_page->statusLabel->text(), status);
        QCOMPARE(m_page->warnBar->isVisibleTo(m_page), !warning.isEmpty());
        if (!warning.isEmpty())
            QCOMPARE(m_page->warnLabel->text(), warning);
    }

    void nothingToCheck()
    {
        openInstalled();
        QVERIFY(!m_page->enableAllSwitch->isEnabled());
        QTest::mouseClick(m_page->checkUpdatesButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(lastToast(), QStringLiteral("mods 目录里没有可检查的模组"), 30000);
        QVERIFY(m_page->applyUpdatesButton->isHidden());
        // The button is hidden, so a mouse click could not reach it; click() runs its handler
        // anyway and shows that it copes with an empty list of updates.
        m_page->applyUpdatesButton->click();
        QCOMPARE(lastToast(), QStringLiteral("没有可更新的模组"));
    }

    void twoUpdatesFoundAndApplied()
    {
        // Adds a project with a new and an old version and writes the bytes of the old one into
        // the folder. The check recognises a jar by its content, so the file name can be chosen
        // freely, also with the suffix of a disabled jar.
        const auto installed = [this](const QString& id, const QString& fileName) {
            Stand::Project p(id, id.toLower(), id);
            Stand::Version old = Stand::version(id + "-old", {"1.20.1"}, {"fabric"}, id + "-old.jar");
            p.versions << Stand::version(id + "-new", {"1.20.1"}, {"fabric"}, id + "-new.jar") << old;
            // The new version was put in first, so this is its number and the one the badge has to
            // show.
            p.versions.first().number = QStringLiteral("2.0.0");
            m_platforms.addProject(p);
            return writeFile(mod(fileName), old.files.first().bytes);
        };
        QVERIFY(installed("AA", "aa-old.jar"));
        QVERIFY(installed("BB", "bb-old.jar.disabled"));
        // These bytes belong to no project, so of three jars only two count as checked, and this
        // one gets no badge.
        QVERIFY(writeFile(mod("unknown.jar"), "not on the platform"));
        openInstalled();
        QTest::mouseClick(m_page->checkUpdatesButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(lastToast(), QStringLiteral("已检查 2 个模组，2 个可更新"), 30000);
        QVERIFY(!m_page->applyUpdatesButton->isHidden());
        QStringList badges;
        for (QFrame* row : rows()) {
            if (auto* badge = row->findChild<Badge*>(QStringLiteral("modRowUpdate")))
                badges.append(row->findChild<QLabel*>(QStringLiteral("modRowName"))->text() + '=' + badge->text());
        }
        QCOMPARE(badges, (QStringList{"aa-old.jar=可更新 2.0.0", "bb-old.jar=可更新 2.0.0"}));

        // The spy is created before the click so that it cannot miss the signal, and the downloads
        // run on after the click has returned.
        QSignalSpy applied(ModManager::instance(), &ModManager::updatesApplied);
        QTest::mouseClick(m_page->applyUpdatesButton, Qt::LeftButton);
        QVERIFY(applied.wait(60000));
        QCOMPARE(lastToast(), QStringLiteral("已更新 2 个模组"));
        QVERIFY(m_page->applyUpdatesButton->isHidden());
        QVERIFY(m_page->updates.isEmpty());
        // The new files have taken the place of the old ones under their own names, and the
        // unknown jar is still there.
        QCOMPARE(rowNames(), (QStringList{"AA-new.jar", "BB-new.jar", "unknown.jar"}));
        // Row 1 is BB, which was disabled before; an update must not switch a mod back on.
        QVERIFY(rows().at(1)->findChild<QLabel*>(QStringLiteral("modRowInfo"))->text().contains(QStringLiteral("已禁用")));
    }

    void failedCheckSaysSo()
    {
        QVERIFY(writeFile(mod("x.jar")));
        // A server error has to be told apart from an answer without updates, so the toast names
        // the failure and no button to apply is offered.
        m_platforms.modrinth.route(QStringLiteral("/v2/version_files"), FixtureRoute::status(500));
        openInstalled();
        QTest::mouseClick(m_page->checkUpdatesButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(lastToast(), QStringLiteral("检查失败：网络或 Modrinth 接口不可用"), 30000);
        QVERIFY(m_page->applyUpdatesButton->isHidden());
    }

    // Both lines of a row get the height their font needs, inside the row:
    // squeezed, the file name lost its descenders ("jar" read "iar").
    void rowLinesAreNotCut()
    {
        QVERIFY(writeFile(mod("jei-1.20.1_fabric.jar")));
        QVERIFY(writeFile(mod("sodium.jar.disabled")));
        // Entered before the tab is opened, so the row is built with its update badge and the
        // lines are measured with that extra widget beside them. The key is the file name, the
        // value the new version.
        m_page->updates.insert(QStringLiteral("jei-1.20.1_fabric.jar"), QStringLiteral("2.0.0"));
        openInstalled();
        QCOMPARE(rows().size(), 2);
        for (QFrame* row : rows()) {
            for (const char* name : {"modRowName", "modRowInfo"}) {
                auto* label = row->findChild<QLabel*>(QString::fromLatin1(name));
                QVERIFY2(label->height() >= label->sizeHint().height(), name);
                QVERIFY2(row->rect().contains(label->geometry()), name);
            }
        }
    }

    // A long folder: rows are made as they come into view, each the entry
    // of its place, and a row made late works like any other.
    void longFolderRowsComeWithTheirPlace()
    {
        // Three digits keep the name order equal to the number order, so the row at place n is the
        // one of jar n.
        for (int i = 0; i < 300; ++i)
            QVERIFY(writeFile(mod(QStringLiteral("m%1.jar").arg(i, 3, 10, QLatin1Char('0')))));
        openInstalled();
        QCOMPARE(m_page->localList.size(), 300);
        // The list knows all 300 entries while fewer than 60 have a widget.
        QVERIFY(rows().size() < 60);
        QCOMPARE(rowNames().first(), QStringLiteral("m000.jar"));
        QScrollBar* bar = m_page->installedScroll->verticalScrollBar();
        // Rows are 64 pixels apart, so 300 of them need a range above 299 * 64 = 19136 less the
        // height of the viewport. The range is set by the layout, which may come later, so the
        // check waits.
        QTRY_VERIFY(bar->maximum() > 299 * 64 - m_page->installedScroll->viewport()->height());
        bar->setValue(bar->maximum());
        QCOMPARE(rowNames().last(), QStringLiteral("m299.jar"));
        for (QFrame* row : rows()) {
            // Row positions are relative to the long column; subtracting the scroll value gives
            // the place in the viewport. Rows may be made up to 200 pixels beyond its edges.
            const QRect seen = row->geometry().translated(0, -bar->value());
            QVERIFY(seen.intersects(m_page->installedScroll->viewport()->rect().adjusted(0, -200, 0, 200)));
        }
        // Stepped down the whole list: rows far out of view are let go, and
        // the rows in view are still those of their places.
        for (int value = 0; value <= bar->maximum(); value += 200) {
            bar->setValue(value);
            // The row at the upper edge follows from the height of 64: a value of 200 gives 200 /
            // 64 = 3 and m003.jar, a value of 400 gives 6 and m006.jar.
            const int firstInView = value / 64;
            QVERIFY(rowNames().contains(QStringLiteral("m%1.jar").arg(firstInView, 3, 10, QLatin1Char('0'))));
        }
        bar->setValue(bar->maximum());
        // Rows let go with deleteLater() remain children until this event is delivered, so without
        // the call the count below would include them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Rows still alive are counted here, shown or not; a page that kept each row it had made
        // on the way down would come to about 300.
        QVERIFY(m_page->installedColumn->findChildren<QFrame*>(QStringLiteral("subcard")).size() < 250);
        QFrame* last = rowNamed(QStringLiteral("m299.jar"));
        // The last row was made long after the tab was opened; its switch has to rename its own
        // file and leave the neighbour alone.
        QTest::mouseClick(last->findChild<ToggleSwitch*>(QStringLiteral("modRowSwitch")), Qt::LeftButton);
        QVERIFY(QFile::exists(mod("m299.jar.disabled")));
        QVERIFY(QFile::exists(mod("m298.jar")));
        QTest::keyClicks(m_page->localFilter, QStringLiteral("m15"));
        // "m15" fits m150 to m159, ten entries. m015 does not contain it.
        QCOMPARE(m_page->localList.size(), 10);
        QVERIFY(!rows().isEmpty());
        for (const QString& name : rowNames())
            QVERIFY2(name.startsWith(QLatin1String("m15")), qPrintable(name));
        QCOMPARE(rowNames().last(), QStringLiteral("m159.jar"));   // the view keeps to the end it was at
        bar->setValue(0);
        QCOMPARE(rowNames().first(), QStringLiteral("m150.jar"));
        // The shorter list starts at the top of the column, with no gap left from the places of
        // the hidden entries.
        QCOMPARE(rows().first()->geometry().top(), 0);
    }

    // The update check shows at once that it works, and its end replaces
    // the busy state with the outcome.
    void updateCheckShowsItIsWorking_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("kind");
        // The empty object recognises none of the jars, so the outcome is a notice that there was
        // nothing to check, not an error.
        QTest::newRow("answered") << 200 << QStringLiteral("mods 目录里没有可检查的模组") << int(ToastInfo);
        QTest::newRow("failed") << 500 << QStringLiteral("检查失败：网络或 Modrinth 接口不可用") << int(ToastError);
    }
    void updateCheckShowsItIsWorking()
    {
        QFETCH(int, status);
        QFETCH(QString, toast);
        QFETCH(int, kind);
        QVERIFY(writeFile(mod("x.jar")));
        // The answer is held back for 800 ms, so the busy state can be checked right after the
        // click, before the end of the check replaces it.
        m_platforms.modrinth.route(QStringLiteral("/v2/version_files"),
                                   (status == 200 ? FixtureRoute::json("{}") : FixtureRoute::status(status)).delayHeaders(800));
        openInstalled();
        QTest::mouseClick(m_page->checkUpdatesButton, Qt::LeftButton);
        // A disabled button also keeps a second check from being started while the first is
        // running.
        QVERIFY(!m_page->checkUpdatesButton->isEnabled());
        QCOMPARE(m_page->checkUpdatesButton->text(), QStringLiteral("正在检查…"));
        QCOMPARE(m_page->statusLabel->text(), QStringLiteral("正在检查模组更新…"));
        QTRY_COMPARE_WITH_TIMEOUT(lastToast(), toast, 30000);
        QCOMPARE(shownToasts(&m_window).last().kind, kind);
        // Both outcomes have to restore the button and the status line; a failure must not leave
        // the page busy.
        QVERIFY(m_page->checkUpdatesButton->isEnabled());
        QCOMPARE(m_page->checkUpdatesButton->text(), QStringLiteral("检查更新"));
        QCOMPARE(m_page->statusLabel->text(), QStringLiteral("已安装 1 个模组"));
    }

    void rebuildKeepsTheScrollPlace()
    {
        for (int i = 0; i < 40; ++i)
            QVERIFY(writeFile(mod(QStringLiteral("m%1.jar").arg(i, 2, 10, QLatin1Char('0')))));
        openInstalled();
        QScrollBar* bar = m_page->installedScroll->verticalScrollBar();
        // A scroll bar cuts a value down to its present maximum, so 300 is set only after the
        // layout has made room for it.
        QTRY_VERIFY(bar->maximum() > 400);
        bar->setValue(300);
        m_page->reloadInstalled();
        QTRY_COMPARE(bar->value(), 300);
        // A late layout could still move the view after the value was right once, so it is checked
        // again a little later.
        QTest::qWait(50);
        QCOMPARE(bar->value(), 300);
        // The top is a place to keep as well: the 300 remembered from the rebuild before must not
        // come back.
        bar->setValue(0);
        m_page->reloadInstalled();
        QTest::qWait(50);
        QCOMPARE(bar->value(), 0);
    }
};

VR_UI_TEST_MAIN(ModsPageInstalledTest)
#include "tst_modspageinstalled.moc"
