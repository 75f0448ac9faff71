// The account dialog with real widgets: the working copy, offline accounts,
// skins, Microsoft sign-ins against the HTTPS stand-ins, and the save.
#include "accounts/AccountDialog.h"
#include "accounts/MsLoginDialog.h"
#include "accounts/MsRequest.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Util.h"
#include "tests/accounts/DialogTestKit.h"
#include "tests/support/MsServicesStandIn.h"
#include "tests/support/OtherUser.h"
#include "tests/ui/UiTestMain.h"
#include "ui/Motion.h"
#include "ui/SteveAvatar.h"
#include "ui/TesselButton.h"
#include "ui/WindowMargins.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QThreadPool>

using dialogkit::buttonNamed;
using S = MsServicesStandIn;

namespace {

// The profile the sign-in tests expect to get back, in lower case and without dashes.
// microsoftSignIn also stores it in upper case and gives it to an offline account.
const QString kProfileId = QStringLiteral("069a79f444e94726a5befca90e38aaf5");

// Sets three fields and leaves the others at their defaults; microsoft() builds on it and has to
// turn the offline flag off.
Account offline(const QString& name, const QString& uuid = QString(), const QString& skin = QString())
{
    Account a;
    a.name = name;
    a.uuid = uuid;
    a.skin = skin;
    return a;
}

Account microsoft(const QString& name, const QString& uuid, const QString& skin = QString(),
                  const QString& refreshToken = QString())
{
    Account a = offline(name, uuid, skin);
    a.offline = false;
    a.refreshToken = refreshToken;
    a.accessToken = QStringLiteral("old-access-token");
    // Counted in milliseconds since 1970, as microsoftSignIn compares it, this is one second after
    // the epoch, so the old token is long out of date.
    a.expiresAt = 1000;
    return a;
}

// Puts the accounts into the configuration and on disk.
void configure(const QList<Account>& accounts, int current)
{
    // The configuration is one object shared by all tests, so each test puts its own accounts here
    // before it opens a dialog. A failed QVERIFY leaves only this helper; the calling test is
    // marked as failed but runs on.
    RiviviziConfig& c = RiviviziConfig::instance();
    c.accounts = accounts;
    c.currentAccountIndex = current;
    QVERIFY(c.save());
}

// Gives the raw bytes rather than parsed values, so comparing two results also notices a rewrite
// that changes nothing but the layout. A file that cannot be opened gives an empty array.
QByteArray configBytes()
{
    QFile f(RiviviziConfig::configPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads the working copy, not the labels on the screen. While a name is being typed the two
// differ, as listRowFollowsTheTypedName shows.
QStringList rowNames(AccountDialog& d)
{
    QStringList names;
    for (const Account& a : d.workingAccounts())
        names << a.name;
    return names;
}

// Returns the rows from top to bottom, so an index here matches the account's index. The pointers
// hold only until the list is built again; ask anew after a change instead of keeping them.
QList<QWidget*> rowsOf(AccountDialog& d)
{
    QTest::qWait(20); // rows of a rebuilt list are shown, the old ones deleted
    QList<QWidget*> rows;
    for (QWidget* w : d.findChildren<QWidget*>(QStringLiteral("accountRow")))
        if (w->isVisibleTo(&d))
            rows << w;
    // The order among the child objects need not be the order on the screen, so the rows are
    // sorted by their vertical position.
    std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return rows;
}

// The two fields are told apart only by their order among the dialog's children: name first, UUID
// second. A further QLineEdit ahead of them would shift both helpers. value() gives null when
// there is no such field.
QLineEdit* nameEdit(AccountDialog& d)
{
    return d.findChildren<QLineEdit*>().value(0);
}

QLineEdit* uuidEdit(AccountDialog& d)
{
    return d.findChildren<QLineEdit*>().value(1);
}

// The hint line under the UUID field.
QString hint(AccountDialog& d)
{
    return d.findChild<QLabel*>(QStringLiteral("accountHint"))->text();
}

// Waits until the window is really on the screen, since the mouse and key events that follow need
// one. False when that does not happen in time.
bool showDialog(AccountDialog& d)
{
    d.show();
    return QTest::qWaitForWindowExposed(&d);
}

// Finds the button by its visible text, so a changed caption fails here and the message names it.
// A click that opens a modal dialog returns only after that dialog has closed.
void click(AccountDialog& d, const QString& text)
{
    QAbstractButton* b = buttonNamed(&d, text);
    QVERIFY2(b, qPrintable(text));
    QTest::mouseClick(b, Qt::LeftButton);
}

// Answers the skin file dialog with the path, typed as a player would.
void chooseSkin(AccountDialog& d, const QString& path)
{
    // The answer has to be arranged before the click below: the click does not return while the
    // file dialog runs its own event loop, so nothing after it could close the dialog.
    dialogkit::whenModal(
        [path](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            QVERIFY(files);
            QCOMPARE(files->windowTitle(), QStringLiteral("选择皮肤图片"));
            // This is the object name of the name field in Qt's own file dialog; a native dialog
            // of the desktop would not have it.
            auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            edit->clear();
            QTest::keyClicks(edit, path);
            QTest::keyClick(edit, Qt::Key_Return);
        },
        &d);
    click(d, QStringLiteral("选择图片"));
}

// Returns the path when the image was written and an empty string when not, so the result can be
// used at once as a skin or checked with isEmpty().
QString writeImage(const QString& path, QSize size, QColor colour = QColor("#3c8527"))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image.save(path, "PNG") ? path : QString();
}

// The folder beside config.json in which the tests expect imported skins. Removing it in cleanup
// keeps one test's files out of the next.
QString skinsDir()
{
    return QFileInfo(RiviviziConfig::configPath()).absolutePath() + QStringLiteral("/skins");
}

} // namespace

// The tests drive the dialog with mouse and key events and compare what it shows with three
// places: its working copy, the configuration in memory and the bytes on disk. Only a successful
// save may bring the last two in line with the first.
class AccountDialogTest : public QObject {
    Q_OBJECT

    TestEnv m_env;

private slots:
    void initTestCase()
    {
        Motion::installStateFades();
        ms::setTimeScaleForTesting(0.02);
        RiviviziConfig::configPath(); // the folder exists before the first save, as after start-up
        RiviviziConfig::instance().msClientId = QStringLiteral("5c1e7a42-0d8b-4f3e-9a61-2b7c9d0e4f18");
    }

    // Runs after every test, a failed one included. Background work has to end first, for up to 30
    // seconds, or it might still use the skins folder while it is being removed.
    void cleanup()
    {
        QThreadPool::globalInstance()->waitForDone(30000);
        QDir(skinsDir()).removeRecursively();
    }

    // Three accounts, the second in use: its row is selected and marked,
    // and the editor follows the kind of the selected account.
    void opensOnTheCurrentAccount()
    {
        // The picture lies outside the skins folder; its file name is looked for further down,
        // once this account is selected.
        const QString skin = writeImage(m_env.tempDir() + QStringLiteral("/alex.png"), QSize(64, 64), QColor("#c05a2c"));
        configure({offline(QStringLiteral("Alex"), QString(), skin), microsoft(QStringLiteral("Notch"), kProfileId),
                   offline(QStringLiteral("Bob"), QStringLiteral("0123456789abcdef0123456789abcdef"))},
                  1);
        AccountDialog d(nullptr);
        // With margins, 14 pixels are added on each side: 640 + 28 = 668 and 500 + 28 = 528.
        const int m = windowMarginsEnabled() ? 14 : 0;
        QCOMPARE(d.size(), QSize(640 + 2 * m, 500 + 2 * m));
        QCOMPARE(d.minimumSize(), d.size());
        if (windowMarginsEnabled())
            QCOMPARE(d.size(), QSize(668, 528));
        QVERIFY(showDialog(d));
        const QList<QWidget*> rows = rowsOf(d);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(d.selectedIndex(), 1);
        // Checks the unselected rows too, so a second row marked by mistake would fail.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(rows.at(i)->property("selected").toBool(), i == 1);
        QVERIFY(dialogkit::labelStarting(rows.at(1), QStringLiteral("微软正版 · 当前使用")));
        QVERIFY(dialogkit::labelStarting(rows.at(0), QStringLiteral("离线账户")));
        QVERIFY(!dialogkit::anyLabelHolds(rows.at(0), QStringLiteral("当前使用")));
        // The selected row: the selection fill and the accent bar at the left edge.
        const QImage row = rows.at(1)->grab().toImage();
        // The first point lies in the bar, one pixel from the left edge. The second is half-way
        // across and close to the bottom, where it should meet the bare fill rather than text.
        QCOMPARE(row.pixelColor(1, 28), accentRef());
        QCOMPARE(row.pixelColor(row.width() / 2, row.height() - 4), themeDark ? QColor("#22324A") : QColor("#E3ECFD"));

        // A Microsoft account: name and UUID come from its profile.
        QVERIFY(nameEdit(d)->isReadOnly() && uuidEdit(d)->isReadOnly());
        QVERIFY(!buttonNamed(&d, QStringLiteral("按名字生成"))->isEnabled());
        QVERIFY(buttonNamed(&d, QStringLiteral("重新登录"))->isVisible());
        QCOMPARE(hint(d), QStringLiteral("正版 UUID 由微软档案同步，改不了"));
        QAbstractButton* library = buttonNamed(&d, QStringLiteral("皮肤库"));
        QVERIFY(!library->isEnabled());
        QCOMPARE(library->toolTip(), QStringLiteral("皮肤库尚未提供"));
        // The picture is a check as well: saveShot fails when it samples 20 colours or fewer,
        // which is how a blank window shows.
        QVERIFY(dialogkit::saveShot(&d, QStringLiteral("account-microsoft")));

        // The right button selects a row like the left one.
        QTest::mouseClick(rows.at(0), Qt::RightButton);
        QCOMPARE(d.selectedIndex(), 0);
        QVERIFY(!nameEdit(d)->isReadOnly() && !uuidEdit(d)->isReadOnly());
        QVERIFY(buttonNamed(&d, QStringLiteral("按名字生成"))->isEnabled());
        QVERIFY(!buttonNamed(&d, QStringLiteral("重新登录"))->isVisible());
        // Alex has no stored UUID, so the hint gives the one derived from the name.
        QCOMPARE(hint(d), QStringLiteral("自动生成：%1").arg(util::offlineUuid(QStringLiteral("Alex"))));
        QVERIFY(dialogkit::anyLabelHolds(&d, QStringLiteral("alex.png")));
        QVERIFY(dialogkit::saveShot(&d, QStringLiteral("account-offline")));
        // Rejecting has to leave saved at false, even after rows were selected.
        d.reject();
        QVERIFY(!d.saved);
    }

    // With the UUID field empty, the hint names the UUID of the name as it
    // is typed; a typed UUID turns it to the custom one, and back.
    void uuidHintFollowsTheTypedName()
    {
        configure({offline(QStringLiteral("Alex"))}, 0);
        AccountDialog d(nullptr);
        QVERIFY(showDialog(d));
        QCOMPARE(hint(d), QStringLiteral("自动生成：%1").arg(util::offlineUuid(QStringLiteral("Alex"))));
        nameEdit(d)->selectAll();
        QTest::keyClicks(nameEdit(d), QStringLiteral("Notch"));
        QCOMPARE(hint(d), QStringLiteral("自动生成：%1").arg(util::offlineUuid(QStringLiteral("Notch"))));
        nameEdit(d)->selectAll();
        QTest::keyClick(nameEdit(d), Qt::Key_Backspace);   // an empty name keeps the stored one
        QCOMPARE(hint(d), QStringLiteral("自动生成：%1").arg(util::offlineUuid(QStringLiteral("Alex"))));
        // Four digits are no complete UUID, yet the hint already changes: while typing, the only
        // question is whether the field is empty. The form is judged when the account is to be
        // used, see uuidForms.
        QTest::keyClicks(uuidEdit(d), QStringLiteral("0123"));
        QCOMPARE(hint(d), QStringLiteral("使用自定义 UUID"));
        uuidEdit(d)->selectAll();
        QTest::keyClick(uuidEdit(d), Qt::Key_Backspace);
        QCOMPARE(hint(d), QStringLiteral("自动生成：%1").arg(util::offlineUuid(QStringLiteral("Alex"))));
        d.reject();
    }

    // The list row follows the name as it is typed, before anything is
    // committed; an emptied field shows the name it keeps.
    void listRowFollowsTheTypedName()
    {
        configure({offline(QStringLiteral("Alex")), offline(QStringLiteral("Bob"))}, 0);
        AccountDialog d(nullptr);
        QVERIFY(showDialog(d));
        // Collects what the rows show, where rowNames gives what the working copy holds. Each call
        // fetches the rows again, because typing may have replaced them.
        const auto shownNames = [&d] {
            QStringList names;
            for (QWidget* row : rowsOf(d)) {
                // The row's first label is its name, the second its kind.
                const QList<QLabel*> labels = row->findChildren<QLabel*>();
                names << (labels.isEmpty() ? QString() : labels.first()->text());
            }
            return names;
        };
        // The outer parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(shownNames(), (QStringList{"Alex", "Bob"}));
        nameEdit(d)->selectAll();
        QTest::keyClicks(nameEdit(d), QStringLiteral("Notch"));
        QCOMPARE(shownNames(), (QStringList{"Notch", "Bob"}));
        QCOMPARE(rowNames(d), (QStringList{"Alex", "Bob"}));   // nothing committed yet
        nameEdit(d)->selectAll();
        QTest::keyClick(nameEdit(d), Qt::Key_Backspace);
        QCOMPARE(shownNames(), (QStringList{"Alex", "Bob"}));
        // The field is empty at this point, so the text typed is " Steve " alone; the spaces
        // around it are gone once the name is committed.
        QTest::keyClicks(nameEdit(d), QStringLiteral(" Steve "));
        QTest::mouseClick(rowsOf(d).at(1), Qt::LeftButton);   // leaving the row commits it
        QCOMPARE(rowNames(d), (QStringList{"Steve", "Bob"}));
        QCOMPARE(shownNames(), (QStringList{"Steve", "Bob"}));
        d.reject();
    }

    // "player1" differs from "Player1" only in letter case. The first new account must therefore
    // be Player2, and the next one counts on to Player3.
    void offlineNamesCountUp()
    {
        configure({offline(QStringLiteral("player1"))}, 0);
        AccountDialog d(nullptr);
        QVERIFY(showDialog(d));
        click(d, QStringLiteral("新建离线账户"));
        click(d, QStringLiteral("新建离线账户"));
        QCOMPARE(rowNames(d), (QStringList{"player1", "Player2", "Player3"}));
        QCOMPARE(d.selectedIndex(), 2);
        QCOMPARE(nameEdit(d)->text(), QStringLiteral("Player3"));
        // The new name is ready to be typed over: the field has the focus and its whole text is
        // selected.
        QCOMPARE(d.focusWidget(), nameEdit(d));
        QCOMPARE(nameEdit(d)->selectedText(), QStringLiteral("Player3"));
        // Retries for a while, since rows of the earlier lists may still be waiting for their
        // deletion.
        QTRY_COMPARE(rowsOf(d).size(), 3);
    }

    // Edits live in the working copy; only "使用此账户" writes config.json.
    void editsAreWrittenOnlyByUse()
    {
        configure({offline(QStringLiteral("Alex"), QStringLiteral("0123456789abcdef0123456789abcdef")),
                   offline(QStringLiteral("Bob"))},
                  0);
        const QByteArray before = configBytes();
        {
            // This dialog is cancelled and destroyed at the end of the block, before the second
            // one opens on the same configuration. Both the file and the object in memory must
            // still hold the old name by then.
            AccountDialog d(nullptr);
            QVERIFY(showDialog(d));
            nameEdit(d)->selectAll();
            QTest::keyClicks(nameEdit(d), QStringLiteral("Alexa"));
            uuidEdit(d)->clear();
            // Leaving the row commits the edits and coming back fills the fields again, so the
            // next comparison sees the stored name and not merely the text left in the field.
            QTest::mouseClick(rowsOf(d).at(1), Qt::LeftButton);
            QTest::mouseClick(rowsOf(d).at(0), Qt::LeftButton);
            QCOMPARE(nameEdit(d)->text(), QStringLiteral("Alexa"));
            QCOMPARE(hint(d), QStringLiteral("自动生成：%1").arg(util::offlineUuid(QStringLiteral("Alexa"))));
            // An emptied name keeps the old one.
            nameEdit(d)->clear();
            QTest::mouseClick(rowsOf(d).at(1), Qt::LeftButton);
            QCOMPARE(d.workingAccounts().at(0).name, QStringLiteral("Alexa"));
            QCOMPARE(d.workingAccounts().at(0).uuid, QString());
            QCOMPARE(configBytes(), before);
            click(d, QStringLiteral("取消"));
            QVERIFY(!d.saved);
        }
        QCOMPARE(configBytes(), before);
        QCOMPARE(RiviviziConfig::instance().accounts.at(0).name, QStringLiteral("Alex"));

        AccountDialog d(nullptr);
        QSignalSpy changed(&d, &AccountDialog::accountsChanged);
        QVERIFY(showDialog(d));
        QTest::mouseClick(rowsOf(d).at(1), Qt::LeftButton);
        nameEdit(d)->clear();
        QTest::keyClicks(nameEdit(d), QStringLiteral("Bobby"));
        // No row was changed since the typing, so the button has to work from the text in the
        // field, "Bobby", and not from the committed name "Bob".
        click(d, QStringLiteral("按名字生成"));
        QCOMPARE(uuidEdit(d)->text(), util::offlineUuid(QStringLiteral("Bobby")));
        QCOMPARE(hint(d), QStringLiteral("已按当前名字生成"));
        click(d, QStringLiteral("使用此账户"));
        QVERIFY(d.saved);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(changed.count(), 1);
        // Parses the file itself, which shows what a later start would read. The name of the
        // current account is stored a second time as playerName, and the two have to agree.
        const QJsonObject file = QJsonDocument::fromJson(configBytes()).object();
        QCOMPARE(file.value("currentAccount").toInt(), 1);
        QCOMPARE(file.value("playerName").toString(), QStringLiteral("Bobby"));
        QCOMPARE(file.value("accounts").toArray().at(1).toObject().value("uuid").toString(),
                 util::offlineUuid(QStringLiteral("Bobby")));
    }

    // With an empty field the button takes "Steve", not the stored "Alex". The hint differs here:
    // in uuidHintFollowsTheTypedName it falls back to the stored name.
    void generateWithoutNameUsesSteve()
    {
        configure({offline(QStringLiteral("Alex"))}, 0);
        AccountDialog d(nullptr);
        QVERIFY(showDialog(d));
        nameEdit(d)->clear();
        click(d, QStringLiteral("按名字生成"));
        QCOMPARE(uuidEdit(d)->text(), util::offlineUuid(QStringLiteral("Steve")));
    }

    // Accepted are 32 hexadecimal digits in either letter case. Dashes may stand only at the
    // borders of 8-4-4-4-12, one at each, but need not all be there: "some dashes" has them after
    // digits 8 and 16, while "dash misplaced" has one after digit 7. An empty field is fine too,
    // as the UUID then follows from the name.
    void uuidForms_data()
    {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("32 digits lower") << "0123456789abcdef0123456789abcdef" << true;
        QTest::newRow("32 digits upper") << "0123456789ABCDEF0123456789ABCDEF" << true;
        QTest::newRow("dashed") << "01234567-89ab-cdef-0123-456789abcdef" << true;
        QTest::newRow("some dashes") << "01234567-89abcdef-0123456789abcdef" << true;
        QTest::newRow("spaces around") << "  01234567-89ab-cdef-0123-456789abcdef " << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("31 digits") << "0123456789abcdef0123456789abcde" << false;
        QTest::newRow("33 digits") << "0123456789abcdef0123456789abcdef0" << false;
        QTest::newRow("dash misplaced") << "0123456-789ab-cdef-0123-456789abcdef" << false;
        QTest::newRow("double dash") << "01234567--89ab-cdef-0123-456789abcdef" << false;
        QTest::newRow("not hex") << "0123456789abcdef0123456789abcdeg" << false;
        QTest::newRow("braces") << "{01234567-89ab-cdef-0123-456789abcdef}" << false;
    }

    void uuidForms()
    {
        QFETCH(QString, uuid);
        QFETCH(bool, accepted);
        configure({offline(QStringLiteral("Alex"))}, 0);
        const QByteArray before = configBytes();
        AccountDialog d(nullptr);
        QVERIFY(showDialog(d));
        uuidEdit(d)->clear();
        // Typed key by key, so that anything the field itself refused to take would show in the
        // comparisons below.
        QTest::keyClicks(uuidEdit(d), uuid);
        click(d, QStringLiteral("使用此账户"));
        QCOMPARE(d.saved, accepted);
        // An accepted UUID closes the dialog; a refused one leaves it open for correction.
        QCOMPARE(d.isVisible(), !accepted);
        if (accepted) {
            // Only the spaces around the text go; letter case and dashes are stored as typed.
            QCOMPARE(RiviviziConfig::instance().accounts.at(0).uuid, uuid.trimmed());
            return;
        }
        QCOMPARE(hint(d), QStringLiteral("Alex 的 UUID 格式不对，应为 8-4-4-4-12 的十六进制"));
        QCOMPARE(configBytes(), before);
        QCOMPARE(d.workingAccounts().at(0).uuid, uuid.trimmed()); // the typed value stays in the copy
        d.reject();
    }

    // A bad UUID of an account not shown is found too, and shown.
    void everyOfflineAccountIsChecked()
    {
        // The account with the bad UUID is at index 1 while index 2 is selected. The check must
        // therefore go through the whole list and move the selection, so that the hint stands
        // beside the field it speaks of.
        configure({microsoft(QStringLiteral("Notch"), kProfileId), offline(QStringLiteral("Bad"), QStringLiteral("1234")),
                   offline(QStringLiteral("Fine"))},
                  2);
        const QByteArray before = configBytes();
        AccountDialog d(nullptr);
        QVERIFY(showDialog(d));
        click(d, QStringLiteral("使用此账户"));
        QVERIFY(!d.saved);
        QCOMPARE(d.selectedIndex(), 1);
        QCOMPARE(uuidEdit(d)->text(), QStringLiteral("1234"));
        QCOMPARE(hint(d), QStringLiteral("Bad 的 UUID 格式不对，应为 8-4-4-4-12 的十六进制"));
        // One bad account holds back the whole save, although the selected one is in order.
        QCOMPARE(configBytes(), before);
        QVERIFY(dialogkit::saveShot(&d, QStringLiteral("account-uuid-error")));
        d.reject();
    }

    // The selection moves to the row before the deleted one but not below 0: deleting index 2
    // selects 1, deleting index 1 selects 0, and deleting index 0 stays at 0, where the next
    // account has moved up.
    void deletes_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<int>("selectedAfter");
        QTest::newRow("first of three") << 3 << 0 << QStringList{"B", "C"} << 0;
        QTest::newRow("middle") << 3 << 1 << QStringList{"A", "C"} << 0;
        QTest::newRow("third of three") << 3 << 2 << QStringList{"A", "B"} << 1;
        QTest::newRow("the last one stays") << 1 << 0 << QStringList{"A"} << 0;
    }

    void deletes()
    {
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(QStringList, left);
        QFETCH(int, selectedAfter);
        QList<Account> accounts;
        // The names are letters counted up from A, so three accounts are A, B and C.
        for (int i = 0; i < count; ++i)
            accounts << offline(QString(QChar('A' + i)));
        configure(accounts, selected);
        AccountDialog d(nullptr);
        QVERIFY(showDialog(d));
        click(d, QStringLiteral("删除此账户"));
        QCOMPARE(rowNames(d), left);
        QCOMPARE(d.selectedIndex(), selectedAfter);
        QCOMPARE(nameEdit(d)->text(), left.at(selectedAfter));
        // With a single account the press removes nothing, and the hint gives the reason.
        if (count == 1)
            QCOMPARE(hint(d), QStringLiteral("至少要保留一个账户"));
        QTRY_COMPARE(rowsOf(d).size(), left.size());
    }

    // A Microsoft sign-in updates the entry of the same profile (UUID in any
    // letter case) and keeps its skin; an offline account with that UUID is
    // not matched; a new profile is appended.
    void microsoftSignIn_data()
    {
        // A stored UUID that differs only in letter case must match, which leaves two accounts and
        // selects index 0. With another UUID the profile is new, so it becomes the third account,
        // at index 2.
        QTest::addColumn<QString>("existingUuid");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::newRow("same profile, upper case") << kProfileId.toUpper() << 2 << 0;
        QTest::newRow("another profile") << QStringLiteral("11111111222233334444555555555555") << 3 << 2;
    }

    void microsoftSignIn()
    {
        QFETCH(QString, existingUuid);
        QFETCH(int, count);
        QFETCH(int, index);
        // Declared before the dialog and therefore destroyed after it, so the services are there
        // for as long as the dialog can use them.
        S services(m_env);
        const QString skin = writeImage(m_env.tempDir() + QStringLiteral("/old.png"), QSize(64, 64));
        // Twin is offline, has the profile's UUID and is the current account. A match by UUID
        // alone, or by selection, would overwrite it instead of OldName.
        configure({microsoft(QStringLiteral("OldName"), existingUuid, skin), offline(QStringLiteral("Twin"), kProfileId)}, 1);
        const QByteArray before = configBytes();
        AccountDialog d(nullptr);
        QVERIFY(showDialog(d));
        dialogkit::whenModal(
            [](QWidget* login) {
                QVERIFY(qobject_cast<MsLoginDialog*>(login));
                // The login dialog has to close by itself. The macro keeps handling events while
                // it waits, so the sign-in goes on meanwhile; after 30 seconds the check fails.
                QTRY_VERIFY_WITH_TIMEOUT(!login->isVisible(), 30000);
            },
            &d);
        click(d, QStringLiteral("添加微软账号"));
        const QVector<Account>& accounts = d.workingAccounts();
        QCOMPARE(accounts.size(), count);
        QCOMPARE(d.selectedIndex(), index);
        const Account& a = accounts.at(index);
        QCOMPARE(a.name, QStringLiteral("Notch"));
        QCOMPARE(a.uuid, kProfileId);
        QVERIFY(!a.offline);
        QCOMPARE(a.accessToken, QString::fromLatin1(S::kGameToken));
        QCOMPARE(a.refreshToken, QString::fromLatin1(S::kMsRefresh));
        QCOMPARE(a.xuid, QStringLiteral("2535400000001234"));
        // The stored time was 1000, so a time in the future can only come from this sign-in.
        QVERIFY(a.expiresAt > QDateTime::currentMSecsSinceEpoch());
        // The matched entry keeps the skin it had, while an appended one starts without any.
        QCOMPARE(a.skin, index == 0 ? skin : QString());
        QCOMPARE(accounts.at(1).name, QStringLiteral("Twin"));
        QVERIFY(accounts.at(1).offline);
        QCOMPARE(hint(d), QStringLiteral("Notch 已加进来了，点「使用此账户」切过去。"));
        QCOMPARE(configBytes(), before); // nothing written before "使用此账户"
        QTRY_COMPARE(rowsOf(d).size(), count);
        d.reject();
    }

    void reloginRenewsTheSelectedAccount()
    {
        S services(m_env);
        configure({microsoft(QStringLiteral("OldName"), kProfileId, QStringLiteral("/kept/skin.png"),
                             QString::fromLatin1(S::kMsRefresh))},
                  0);
        AccountDialog d(nullptr);
        QVERIFY(showDialog(d));
        dialogkit::whenModal(
            [](QWidget* login) {
                auto* dialog = qobject_cast<MsLoginDialog*>(login);
                QVERIFY(dialog);
                QCOMPARE(dialog->mode(), int(MsLoginDialog::Renew));
                QTRY_VERIFY_WITH_TIMEOUT(!login->isVisible(), 30000);
            },
            &d);
        click(d, QStringLiteral("重新登录"));
        const Account& a = d.workingAccounts().at(0);
        QCOMPARE(a.name, QStringLiteral("Notch"));
        QCOMPARE(a.accessToken, QString::fromLatin1(S::kGameToken));
        QCOMPARE(a.skin, QStringLiteral("/kept/skin.png"));
        // The field must show the new name at once, without the row being selected again.
        QCOMPARE(nameEdit(d)->text(), QStringLiteral("Notch"));
    }

    // The sizes lie just outside the limits: 63 is one pixel short of 64, and 4097 one above 4096.
    // The default QSize is not valid, which tells the test to write plain text under the .png name
    // instead of an image.
    void skinImagesRefused_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("32 x 32") << QSize(32, 32);
        QTest::newRow("63 x 64") << QSize(63, 64);
        QTest::newRow("wider than 4096") << QSize(4097, 64);
        QTest::newRow("not an image") << QSize();
    }

    void skinImagesRefused()
    {
        QFETCH(QSize, size);
        configure({offline(QStringLiteral("Alex"))}, 0);
        QString path = m_env.tempDir() + QStringLiteral("/refused.png");
        if (size.isValid()) {
            QVERIFY(!writeImage(path, size).isEmpty());
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a png at all");
        }
        AccountDialog d(nullptr);
        QVERIFY(showDialog(d));
        chooseSkin(d, path);
        QCOMPARE(hint(d), QStringLiteral("这张图不是有效的皮肤（需要 64×64 或 64×32）"));
        QCOMPARE(d.workingAccounts().at(0).skin, QString());
        // A refused picture must leave no copy behind in the skins folder.
        QVERIFY(!QFile::exists(skinsDir() + QStringLiteral("/refused.png")));
        // cleanup empties only the skins folder, so the picture in the temporary folder is removed
        // here.
        QFile::remove(path);
    }

    // The picture has the flat 64 by 32 form, the smaller of the two sizes named in the hint of a
    // refusal, and must arrive in the skins folder with its size unchanged.
    void skinImported()
    {
        configure({offline(QStringLiteral("Alex"))}, 0);
        const QString path = writeImage(m_env.tempDir() + QStringLiteral("/wide.png"), QSize(64, 32), QColor("#6a3d9a"));
        AccountDialog d(nullptr);
        QVERIFY(showDialog(d));
        chooseSkin(d, path);
        const QString target = skinsDir() + QStringLiteral("/wide.png");
        QCOMPARE(hint(d), QStringLiteral("皮肤已保存到启动器目录"));
        QCOMPARE(d.workingAccounts().at(0).skin, target);
        QVERIFY(dialogkit::anyLabelHolds(&d, QStringLiteral("wide.png")));
        QCOMPARE(QImage(target).size(), QSize(64, 32));

        // The file is already where an import would put it, so it is taken as it is, and the hint
        // says so instead of reporting a copy.
        chooseSkin(d, target);
        QCOMPARE(hint(d), QStringLiteral("皮肤已在启动器目录"));
        QCOMPARE(d.workingAccounts().at(0).skin, target);

        click(d, QStringLiteral("恢复默认"));
        QCOMPARE(d.workingAccounts().at(0).skin, QString());
        QVERIFY(dialogkit::anyLabelHolds(&d, QStringLiteral("默认皮肤")));
        QVERIFY(QFile::exists(target)); // the file stays for later
    }

    // The first two names must fit whole, the second with its 29 characters; the third has 63 and
    // must be shortened.
    void skinNameFitsItsRow_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("elided");
        QTest::newRow("short") << "alex.png" << false;
        QTest::newRow("from the skin library") << "skin_1227_215930_4f2a9c81.png" << false;
        QTest::newRow("longer than the column") << "skin_1227_215930_4f2a9c81_0123456789abcdef_0123456789abcdef.png" << true;
    }

    // The name beside the three skin buttons is whole, or elided in the
    // middle with the whole name in its tool tip; never cut at the edge.
    void skinNameFitsItsRow()
    {
        QFETCH(QString, file);
        QFETCH(bool, elided);
        QVERIFY(QDir().mkpath(skinsDir()));
        const QString skin = writeImage(skinsDir() + QLatin1Char('/') + file, QSize(64, 64));
        configure({offline(QStringLiteral("Alex"), QString(), skin)}, 0);
        AccountDialog d(nullptr);
        QVERIFY(showDialog(d));
        auto* name = d.findChild<QLabel*>(QStringLiteral("accountSkinName"));
        QVERIFY(name);
        // This character is the ellipsis. None of the file names contains it, so finding it means
        // that the label shortened the text.
        QCOMPARE(name->text().contains(QChar(0x2026)), elided);
        QCOMPARE(name->toolTip(), elided ? file : QString());
        // Cutting in the middle keeps the end of the name, so the file type can still be read.
        if (elided)
            QVERIFY(name->text().endsWith(QStringLiteral(".png")));
        else
            QCOMPARE(name->text(), file);
        // Measured with the label's own font: a text wider than the label's contents would be cut
        // at the edge. The message gives both for a failing row.
        QVERIFY2(name->fontMetrics().horizontalAdvance(name->text()) <= name->contentsRect().width(),
                 qPrintable(QStringLiteral("%1 in %2 px").arg(name->text()).arg(name->contentsRect().width())));
        // A widget's geometry is given in its parent's coordinates, so the parent's area has to
        // start at 0, 0 here and not at its own position.
        const QRect room(QPoint(0, 0), name->parentWidget()->size());
        QVERIFY(room.contains(name->geometry()));
        // The data row's name becomes part of the file name, with dashes for spaces:
        // "account-skin-longer-than-the-column".
        QVERIFY(dialogkit::saveShot(&d, QStringLiteral("account-skin-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
        d.reject();
    }

    // A copy that cannot be written leaves both the old skin file and the
    // account's skin as they were.
    void failedSkinCopyKeepsTheOldSkin()
    {
        QVERIFY(QDir().mkpath(skinsDir()));
        const QString target = skinsDir() + QStringLiteral("/steve.png");
        QVERIFY(!writeImage(target, QSize(64, 64), QColor("#111111")).isEmpty());
        // The old picture is dark and the new one light, so an overwritten file could not have the
        // same bytes.
        const QByteArray oldBytes = [&] { QFile f(target); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        configure({offline(QStringLiteral("Alex"), QString(), target)}, 0);
        // It has the same file name as the skin in use but lies in another folder, so the import
        // aims at the very file that must survive.
        const QString newer = m_env.tempDir() + QStringLiteral("/pick/steve.png");
        QVERIFY(QDir().mkpath(QFileInfo(newer).path()));
        QVERIFY(!writeImage(newer, QSize(64, 64), QColor("#eeeeee")).isEmpty());
        // The file is picked as another user, who has to reach both files; what should fail is
        // only the writing into the skins folder.
        otheruser::openWayTo(newer);
        otheruser::openWayTo(target);
        QFile::setPermissions(newer, QFile::permissions(newer) | QFileDevice::ReadOther);
        // Nobody may write in the folder now, while reading and entering stay possible. Permission
        // bits do not hold back root, so the copy is also tried as another user.
        QVERIFY(QFile::setPermissions(skinsDir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                      QFileDevice::ExeOther));
        AccountDialog d(nullptr);
        QVERIFY(showDialog(d));
        {
            // The block confines the other user to the picking and copying. The step after it
            // gives the folder its write permission back, which only the owner or root can do.
            otheruser::AsOtherUser other;
            QVERIFY(other.ok());
            chooseSkin(d, newer);
        }
        // Restored before the comparisons, because a failing one leaves the function at once and
        // cleanup could then be unable to empty the folder.
        QFile::setPermissions(skinsDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(hint(d), QStringLiteral("皮肤保存失败，请检查目标目录权限"));
        QCOMPARE(d.workingAccounts().at(0).skin, target);
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), oldBytes);
        // Hidden files are listed as well, so a half-written temporary file left beside the skin
        // would show.
        QCOMPARE(QDir(skinsDir()).entryList(QDir::Files | QDir::Hidden), QStringList{"steve.png"});
    }

    // A configuration that cannot be written keeps the dialog open with a
    // red hint, and the record in memory as it was.
    void failingSaveKeepsTheDialogOpen()
    {
        configure({offline(QStringLiteral("Alex")), offline(QStringLiteral("Bob"))}, 0);
        const QByteArray before = configBytes();
        const QString dir = QFileInfo(RiviviziConfig::configPath()).absolutePath();
        otheruser::openWayTo(RiviviziConfig::configPath());
        // The folder itself loses its write permission, so no new file can be created beside
        // config.json.
        QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther));
        AccountDialog d(nullptr);
        // One spy covers both presses: it must count 0 after the failed save and 1 after the
        // successful one.
        QSignalSpy changed(&d, &AccountDialog::accountsChanged);
        QVERIFY(showDialog(d));
        QTest::mouseClick(rowsOf(d).at(1), Qt::LeftButton);
        nameEdit(d)->clear();
        QTest::keyClicks(nameEdit(d), QStringLiteral("Bobby"));
        {
            // Opening the dialog and typing ran as the usual user; only the press that saves runs
            // as the other one.
            otheruser::AsOtherUser other;
            QVERIFY(other.ok());
            click(d, QStringLiteral("使用此账户"));
        }
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(d.isVisible());
        QVERIFY(!d.saved);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(hint(d), QStringLiteral("账户没能保存，请检查配置目录权限"));
        QCOMPARE(configBytes(), before);
        RiviviziConfig& c = RiviviziConfig::instance();
        // The shared configuration must still agree with the file: neither the new index nor the
        // new name may stay in it after a failed save.
        QCOMPARE(c.currentAccountIndex, 0);
        QCOMPARE(c.accounts.at(1).name, QStringLiteral("Bob"));
        QVERIFY(dialogkit::saveShot(&d, QStringLiteral("account-save-failed")));

        // Once the folder is writable again the same press saves.
        click(d, QStringLiteral("使用此账户"));
        // The typed name was not entered again, so the dialog has to have kept the edits through
        // the failure.
        QVERIFY(d.saved);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(QJsonDocument::fromJson(configBytes()).object().value("playerName").toString(), QStringLiteral("Bobby"));
    }
};

// The macro stands where main would be. The class with Q_OBJECT is defined in a .cpp file, so its
// generated moc code has to be included after it.
VR_UI_TEST_MAIN(AccountDialogTest)
#include "tst_accountdialog.moc"
