// The Microsoft sign-in dialog with real widgets against the HTTPS
// stand-ins of the identity platform, Xbox Live and the game services.
#include "accounts/MsLoginDialog.h"
#include "accounts/MsRequest.h"
#include "foundation/RiviviziConfig.h"
#include "tests/accounts/DialogTestKit.h"
#include "tests/support/MsServicesStandIn.h"
#include "tests/ui/UiTestMain.h"
#include "ui/Motion.h"
#include "ui/Spinner.h"
#include "ui/TesselButton.h"
#include "ui/WindowMargins.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QThreadPool>

using dialogkit::buttonNamed;
using S = MsServicesStandIn;

namespace {

// Tests store this id with whitespace around it and expect exactly this bare form back, both from
// clientId() and in the form sent to the login server.
const QString kClientId = QStringLiteral("5c1e7a42-0d8b-4f3e-9a61-2b7c9d0e4f18");
// Device-code polls arrive at this path, so counting its requests counts the polls. The renewal
// test routes the same path, because a refresh token is exchanged there too.
const QString kTokenPath = QStringLiteral("/consumers/oauth2/v2.0/token");
// Compared in full, so any change to the dialog's wording has to be made here as well.
const QString kNoClientId = QStringLiteral(
    "未配置微软登录客户端 ID：请在 设置 →「微软客户端 ID」填入你在微软身份平台注册的应用 ID（也可写入 config.json 的 msClientId）");

// A snapshot of how many requests for exactly this path the server has recorded so far. Callers
// call it again to see whether the number has moved, as the log keeps growing while a worker
// polls.
int countPath(const FixtureServer& server, const QString& path)
{
    int n = 0;
    for (const FixtureRequest& r : server.requests())
        n += r.path == path ? 1 : 0;
    return n;
}

// Finds the label by its height because the search has no object name to go by. If the dialog
// gives the status line another minimum height, this has to follow, or the result is null.
QLabel* statusOf(QWidget* dialog)
{
    // The status line is the word-wrapped label with the 44 px minimum height.
    const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
    for (QLabel* l : labels)
        if (l->minimumHeight() == 44)
            return l;
    return nullptr;
}

// Takes the last label found under msCodeBox, so the code itself has to stay behind the caption in
// the box. A label added after it would be read as the code instead.
QLabel* codeOf(QWidget* dialog)
{
    return dialog->findChild<QWidget*>(QStringLiteral("msCodeBox"))->findChildren<QLabel*>().last();
}

// Looks for each secret as a substring, so a token buried in a longer error message is found as
// well as one shown on its own.
bool holdsToken(const QString& text)
{
    for (const char* token : {S::kDeviceCode, S::kMsAccess, S::kMsRefresh, S::kUserToken, S::kXstsToken, S::kGameToken})
        if (text.contains(QLatin1String(token)))
            return true;
    return false;
}

} // namespace

// Stands in for the system browser: records the pages the launcher opens.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    // Pages in the order they were opened. The list outlives a single test, so init() empties it.
    QList<QUrl> opened;
public slots:
    void openUrl(const QUrl& url) { opened.append(url); }
};

// Each test builds a real dialog, lets its worker talk to local servers and reads the outcome from
// labels, buttons, the clipboard and the servers' request logs. init() and cleanup() run around
// every data row, so each row starts with fresh servers, a valid client id and shortened waits. A
// test that wants other answers changes the routes or queues polls before it builds the dialog,
// since the sign-in starts without further prompting.
class MsLoginDialogTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    // Rebuilt for every data row, which is what makes exact request counts such as 0 or 3
    // meaningful.
    std::unique_ptr<S> m_s;
    // Registered by address with QDesktopServices, so it lives as long as the test object and not
    // just for one test.
    BrowserStandIn m_browser;

private slots:
    void initTestCase()
    {
        Motion::installStateFades();
        // Both schemes are caught, so no test launches a real browser whichever page the dialog
        // picks. The slot is looked up by name at run time: renaming openUrl would still compile.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "openUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "openUrl");
    }

    void init()
    {
        // Shrinks the waits between polls. A scale of 0.2 gives one poll a second, so 0.02 gives
        // one roughly every 0.1 s.
        ms::setTimeScaleForTesting(0.02);
        m_s = std::make_unique<S>(m_env);
        // The padding makes every ordinary test depend on the id being trimmed.
        RiviviziConfig::instance().msClientId = QStringLiteral("  ") + kClientId + QStringLiteral(" ");
        m_browser.opened.clear();
    }

    void cleanup()
    {
        // The sign-in work runs on the global pool and may still be using the servers or the time
        // scale after its dialog has gone. It has to drain before the servers are destroyed and
        // the scale is put back.
        QThreadPool::globalInstance()->waitForDone(30000);
        m_s.reset();
        ms::setTimeScaleForTesting(1.0);
    }

    void sizesFollowTheMode_data()
    {
        QTest::addColumn<QString>("refreshToken");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QSize>("card");
        QTest::newRow("new sign-in") << QString() << int(MsLoginDialog::SignIn) << QSize(468, 356);
        QTest::newRow("renewal") << QString::fromLatin1(S::kMsRefresh) << int(MsLoginDialog::Renew) << QSize(468, 236);
        // The mode depends on whether the token string is empty, not on whether it is blank: a
        // single space already selects the renewal. Its lack of a usable token only shows up
        // later, as an error.
        QTest::newRow("a space renews") << QStringLiteral(" ") << int(MsLoginDialog::Renew) << QSize(468, 236);
    }

    void sizesFollowTheMode()
    {
        QFETCH(QString, refreshToken);
        QFETCH(int, mode);
        QFETCH(QSize, card);
        MsLoginDialog d(nullptr, refreshToken);
        QCOMPARE(d.mode(), mode);
        // The shadow margin is added on both sides, so a 468 x 356 card becomes 468 + 28 by 356 +
        // 28, that is 496 x 384. Without window margins the dialog is exactly the card.
        const int m = windowMarginsEnabled() ? 14 : 0;
        QCOMPARE(d.shadowMargin, m);
        QCOMPARE(d.size(), card + QSize(2 * m, 2 * m));
        QCOMPARE(d.minimumSize(), card + QSize(2 * m, 2 * m));
        // Repeats the size check with literal totals, so a margin other than 14 cannot slip
        // through by changing both sides of the sum.
        if (windowMarginsEnabled())
            QCOMPARE(d.size(), mode == MsLoginDialog::SignIn ? QSize(496, 384) : QSize(496, 264));
        // The system shows "<title> — <display name>": the name is not in the
        // title itself.
        QCOMPARE(d.windowTitle(), QStringLiteral("微软账号登录"));
    }

    void clientIdSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("used");
        QTest::newRow("trimmed") << QStringLiteral("  ") + kClientId + QStringLiteral("\t") << kClientId;
        // Expecting an empty id here relies on the test build carrying no client id of its own.
        // With one built in, this row and the next would get that id.
        QTest::newRow("blank falls back to the build's (none)") << QStringLiteral("  ") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void clientIdSetting()
    {
        QFETCH(QString, setting);
        QFETCH(QString, used);
        // Replaces the padded id from init(). It has to be in place before the dialog is
        // constructed, as clientId() is checked right afterwards.
        RiviviziConfig::instance().msClientId = setting;
        MsLoginDialog d(nullptr, QString());
        QCOMPARE(d.clientId(), used);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        if (used.isEmpty()) {
            // Nothing is sent anywhere without a client id.
            QCOMPARE(statusOf(&d)->text(), kNoClientId);
            // Trying again cannot help; with no way to the settings handed
            // in, only "关闭" is left.
            QVERIFY(!buttonNamed(&d, QStringLiteral("重试"))->isVisible());
            // The settings button depends on an opener having been set. None is set here, which is
            // also why the test that sets one takes it away again.
            QVERIFY(!buttonNamed(&d, QStringLiteral("前往设置"))->isVisible());
            QVERIFY(buttonNamed(&d, QStringLiteral("关闭"))->isVisible());
            // Gives a stray request time to arrive. Checked at once, the count could be zero
            // merely because nothing had been sent yet.
            QTest::qWait(300);
            QCOMPARE(m_s->login.requests().size(), 0);
            QVERIFY(dialogkit::saveShot(&d, QStringLiteral("mslogin-noclientid")));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(codeOf(&d)->text(), QStringLiteral("ABCD-1234"), 30000);
        // The code on screen proves that at least one request was answered, so first() has
        // something to return. That first request is the one asking for the device code.
        const QUrlQuery form = S::form(m_s->login.requests().first());
        QCOMPARE(form.queryItemValue(QStringLiteral("client_id")), used);
        // Ends the polling, so cleanup() does not have to wait for a sign-in nobody will approve.
        d.reject();
    }

    // Without a client id the dialog offers the setting instead of a retry;
    // going there leaves this dialog and the one it was opened from.
    void noClientIdLeadsToTheSettings_data()
    {
        QTest::addColumn<QString>("refreshToken");
        QTest::newRow("new sign-in") << QString();
        QTest::newRow("renewal") << QString::fromLatin1(S::kMsRefresh);
    }

    void noClientIdLeadsToTheSettings()
    {
        QFETCH(QString, refreshToken);
        RiviviziConfig::instance().msClientId.clear();
        int opened = 0;
        // The opener is static and shared by all dialogs. It captures a local by reference, so it
        // must be cleared before this function returns.
        MsLoginDialog::setSettingsOpener([&opened] { ++opened; });
        // Plays the dialog the sign-in was opened from. It is shown first, because only a visible
        // dialog can be seen to close.
        QDialog behind;
        behind.show();
        MsLoginDialog d(&behind, refreshToken);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(statusOf(&d)->text(), kNoClientId);
        QVERIFY(!buttonNamed(&d, QStringLiteral("重试"))->isVisible());
        QAbstractButton* settings = buttonNamed(&d, QStringLiteral("前往设置"));
        QVERIFY(settings && settings->isVisible());
        // One picture is enough, so only the new sign-in row saves it.
        if (refreshToken.isEmpty())
            QVERIFY(dialogkit::saveShot(&d, QStringLiteral("mslogin-noclientid-settings")));
        QTest::mouseClick(settings, Qt::LeftButton);
        MsLoginDialog::setSettingsOpener(nullptr);
        QCOMPARE(opened, 1);
        QVERIFY(d.wentToSettings());
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected));
        // This is the telling check for the parent: a QDialog that was never finished also reports
        // Rejected, so the result alone would not show that it was closed.
        QVERIFY(!behind.isVisible());
        QCOMPARE(behind.result(), int(QDialog::Rejected));
        QCOMPARE(m_s->login.requests().size(), 0);
    }

    // The whole new sign-in: code shown and copied, the verification page
    // opened, the approval polled, the profile delivered.
    void newSignInSucceeds()
    {
        // Two polls are told to wait and the third is approved, which gives the three token
        // requests counted at the end.
        m_s->queuePolls({QJsonObject{{"error", "authorization_pending"}}, QJsonObject{{"error", "authorization_pending"}}});
        QApplication::clipboard()->clear();
        MsLoginDialog d(nullptr, QString());
        QLabel* status = statusOf(&d);
        // Eight dots hold the place until the server has issued a code. The copy button stays
        // disabled for as long, since there is nothing to copy.
        QCOMPARE(codeOf(&d)->text(), QStringLiteral("········"));
        TesselButton* copy = buttonNamed<TesselButton>(&d, QStringLiteral("复制代码并前往验证"));
        QVERIFY(!copy->isEnabled());
        // Starts at a value that is neither Accepted (1) nor Rejected (0).
        int result = -1;
        // Has to be set up before exec(), which blocks until the dialog closes. The checks run
        // inside its modal loop, while the sign-in is still moving on.
        dialogkit::whenModal([&](QWidget*) {
            QTRY_COMPARE_WITH_TIMEOUT(codeOf(&d)->text(), QStringLiteral("ABCD-1234"), 30000);
            // The code is copied as soon as it arrives, without a click. The clipboard is then
            // cleared so that the next comparison can only be met by the button.
            QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("ABCD-1234"));
            QVERIFY(copy->isEnabled());
            QCOMPARE(status->text(), QStringLiteral("代码已经复制到剪贴板，点上面的按钮打开验证页。"));
            QApplication::clipboard()->clear();
            QTest::mouseClick(copy, Qt::LeftButton);
            QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("ABCD-1234"));
            // The stand-in's own page is neither the default page nor plain http elsewhere.
            QCOMPARE(m_browser.opened, QList<QUrl>{QUrl(m_s->login.url("/link"))});
            // The success line stays up for a moment before the dialog closes itself. Matching
            // only its ending first means a wrong player name shows up in the full comparison
            // below instead of as a timeout.
            QTRY_VERIFY_WITH_TIMEOUT(status->text().endsWith(QStringLiteral(" 登录好了，正在把账户加进列表…")), 30000);
            QCOMPARE(status->text(), QStringLiteral("Notch 登录好了，正在把账户加进列表…"));
            QVERIFY(!copy->isEnabled());
            QVERIFY(dialogkit::saveShot(&d, QStringLiteral("mslogin-success")));
            QTRY_VERIFY_WITH_TIMEOUT(!d.isVisible(), 10000);
        });
        result = d.exec();
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(d.succeeded());
        QCOMPARE(d.profile().name, QStringLiteral("Notch"));
        QCOMPARE(d.profile().id, QStringLiteral("069a79f444e94726a5befca90e38aaf5"));
        QCOMPARE(d.profile().refreshToken, QString::fromLatin1(S::kMsRefresh));
        // Two pending answers plus the approval. A higher number would mean polling went on after
        // success.
        QCOMPARE(countPath(m_s->login, kTokenPath), 3);
    }

    void codeShownScreenshot()
    {
        QList<QJsonObject> pending;
        // Enough pending answers to keep the dialog in its waiting state: at about 0.1 s each, 200
        // of them last around 20 s.
        for (int i = 0; i < 200; ++i)
            pending << QJsonObject{{"error", "authorization_pending"}};
        m_s->queuePolls(pending);
        MsLoginDialog d(nullptr, QString());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTRY_COMPARE_WITH_TIMEOUT(codeOf(&d)->text(), QStringLiteral("ABCD-1234"), 30000);
        QVERIFY(d.findChild<Spinner*>()->isVisible());
        QVERIFY(dialogkit::saveShot(&d, QStringLiteral("mslogin-code")));
        d.reject();
    }

    // A success that arrives while the dialog is hidden keeps the profile
    // but does not accept.
    void successWhileHiddenDoesNotAccept()
    {
        m_s->queuePolls({QJsonObject{{"error", "authorization_pending"}}, QJsonObject{{"error", "authorization_pending"}}});
        MsLoginDialog d(nullptr, QString());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTRY_COMPARE_WITH_TIMEOUT(codeOf(&d)->text(), QStringLiteral("ABCD-1234"), 30000);
        // hide() only takes the window off the screen and does not finish the dialog, so unlike
        // reject() it leaves the sign-in running.
        d.hide();
        QTRY_VERIFY_WITH_TIMEOUT(d.succeeded(), 30000);
        // Allows for the pause between success and closing that a visible dialog goes through. A
        // late accept would happen within this time.
        QTest::qWait(900);
        // Rejected is also what result() gives before a dialog has been finished, so here it means
        // that accept() was not called.
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }

    // Every way out while polling stops the poll within a second, without
    // another request, and the late "已取消" is never shown.
    void leavingStopsThePoll_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("close button") << QStringLiteral("✕");
        QTest::newRow("cancel button") << QStringLiteral("取消");
        QTest::newRow("escape") << QStringLiteral("escape");
        QTest::newRow("window close") << QStringLiteral("close");
    }

    void leavingStopsThePoll()
    {
        QFETCH(QString, way);
        // Slower than the other tests so that the exit falls into the wait between two polls,
        // where the worker has to be woken or notice the cancel.
        ms::setTimeScaleForTesting(0.2); // a poll every second
        QList<QJsonObject> pending;
        for (int i = 0; i < 200; ++i)
            pending << QJsonObject{{"error", "authorization_pending"}};
        m_s->queuePolls(pending);
        MsLoginDialog d(nullptr, QString());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // Leaves only after a first poll, so the worker is known to be in its polling loop and not
        // still asking for the code.
        QTRY_VERIFY_WITH_TIMEOUT(countPath(m_s->login, kTokenPath) >= 1, 30000);
        // Apart from these two special words, the value of the row is the caption of the button to
        // click.
        if (way == QLatin1String("escape"))
            QTest::keyClick(&d, Qt::Key_Escape);
        else if (way == QLatin1String("close"))
            d.close();
        else
            QTest::mouseClick(buttonNamed(&d, way), Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected));
        // Taken after the dialog has closed; from here on the number must not change.
        const int polls = countPath(m_s->login, kTokenPath);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(3000)); // well within one poll wait plus slack
        // More than two poll intervals of one second, so a poll still alive would have sent at
        // least two requests. The wait also runs the event loop, giving a late result the chance
        // to reach the labels.
        QTest::qWait(2500);
        QCOMPARE(countPath(m_s->login, kTokenPath), polls);
        QVERIFY(!dialogkit::anyLabelHolds(&d, QStringLiteral("已取消")));
        QVERIFY(!d.succeeded());
    }

    void errorsAndRetry_data()
    {
        QTest::addColumn<QString>("refreshToken");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("progress");
        // The rows fail at different points: the server refuses the client id, the server refuses
        // the refresh token, or the token is blank and there is nothing to renew with.
        QTest::newRow("device code refused") << QString() << QStringLiteral("登录用的客户端 ID 不被微软认可，换一个再试。")
                                             << QStringLiteral("正在向微软申请登录代码…");
        QTest::newRow("refresh token revoked") << QStringLiteral("revoked-refresh-token-77")
                                               << QStringLiteral("授权已过期，重新走一遍登录就好。")
                                               << QStringLiteral("正在核对账号…");
        QTest::newRow("no refresh token") << QStringLiteral(" ")
                                          << QStringLiteral("这个账号没有可用的刷新令牌，重新登录一次吧。")
                                          << QStringLiteral("正在核对账号…");
    }

    void errorsAndRetry()
    {
        QFETCH(QString, refreshToken);
        QFETCH(QString, error);
        QFETCH(QString, progress);
        // Only the new sign-in row ends in this refusal. The renewal rows expect errors of their
        // own.
        m_s->login.route(QStringLiteral("/consumers/oauth2/v2.0/devicecode"),
                         FixtureRoute::status(400, S::jsonText({{"error", "invalid_client"},
                                                                  {"error_description", "AADSTS700016: app not found"}}),
                                              "application/json"));
        MsLoginDialog d(nullptr, refreshToken);
        QLabel* status = statusOf(&d);
        // The progress text is already set by the constructor. Reading it before the event loop
        // runs means a quick failure cannot have replaced it.
        QCOMPARE(status->text(), progress);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), error, 30000);
        QWidget* codeBox = d.findChild<QWidget*>(QStringLiteral("msCodeBox"));
        TesselButton* retry = buttonNamed<TesselButton>(&d, QStringLiteral("重试"));
        QVERIFY(retry->isVisible());
        QVERIFY(!codeBox->isVisible());
        QVERIFY(!d.findChild<Spinner*>()->isVisible());
        QVERIFY(buttonNamed(&d, QStringLiteral("关闭")));
        QVERIFY(!holdsToken(status->text()));
        // contains() is true for an empty string, and a single space occurs in ordinary text, so
        // the check only makes sense for a real token.
        if (!refreshToken.trimmed().isEmpty())
            QVERIFY(!status->text().contains(refreshToken));
        QVERIFY(dialogkit::saveShot(&d, refreshToken.isEmpty() ? QStringLiteral("mslogin-error")
                                                               : QStringLiteral("mslogin-renew-error")));

        // Retry starts the mode's road again; the code box comes back only
        // for a new sign-in.
        m_s->serveDefaults();
        QTest::mouseClick(retry, Qt::LeftButton);
        // The click resets the text, the buttons and the code box before it returns, so these
        // checks need no waiting.
        QCOMPARE(status->text(), progress);
        QVERIFY(!retry->isVisible());
        // The way out reads "取消" while work is going on and "关闭" once it has failed.
        QVERIFY(buttonNamed(&d, QStringLiteral("取消")));
        QCOMPARE(codeBox->isVisible(), refreshToken.isEmpty());
        if (refreshToken.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(codeOf(&d)->text(), QStringLiteral("ABCD-1234"), 30000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(status->text(), error, 30000);
        d.reject();
    }

    void renewalSucceeds()
    {
        // The token endpoint answers after a while, so the progress state
        // can be seen; the request bound stays at its full length.
        ms::setTimeScaleForTesting(0.02, 1.0);
        // This answer holds no refresh_token, unlike a full grant, so the profile has to keep the
        // one the dialog was given. The last check of the test rests on that.
        m_s->login.route(kTokenPath, FixtureRoute::json(S::jsonText({{"token_type", "Bearer"},
                                                                      {"access_token", S::kMsAccess},
                                                                      {"expires_in", 3600}}))
                                         .stall(0, 2500));
        MsLoginDialog d(nullptr, QString::fromLatin1(S::kMsRefresh));
        QLabel* status = statusOf(&d);
        QCOMPARE(status->text(), QStringLiteral("正在核对账号…"));
        // The dialog has not been shown yet, so isVisible() would be false for every child.
        // isVisibleTo() tells whether the child would appear once the dialog does.
        QVERIFY(!dialogkit::anyLabelHolds(&d, QStringLiteral("你的登录代码")) ||
                !d.findChild<QWidget*>(QStringLiteral("msCodeBox"))->isVisibleTo(&d));
        QVERIFY(!buttonNamed(&d, QStringLiteral("复制代码并前往验证"))->isVisibleTo(&d));
        QVERIFY(dialogkit::anyLabelHolds(&d, QStringLiteral("Velmar Rivivizi · 续期微软登录")));
        dialogkit::whenModal([&](QWidget*) {
            QCOMPARE(status->text(), QStringLiteral("正在核对账号…"));
            QVERIFY(d.findChild<Spinner*>()->isVisible());
            QVERIFY(dialogkit::saveShot(&d, QStringLiteral("mslogin-renew")));
            // The modal loop ends when the renewal closes the dialog by itself; nothing is clicked
            // here.
            QTRY_VERIFY_WITH_TIMEOUT(!d.isVisible(), 30000);
        });
        QCOMPARE(d.exec(), int(QDialog::Accepted));
        QVERIFY(d.succeeded());
        QCOMPARE(d.profile().refreshToken, QString::fromLatin1(S::kMsRefresh)); // none returned: the old one stays
    }

    void verificationPage_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("opened");
        // The code is only added to the default page, and only if it has no query yet. The
        // comparison ignores letter case in host and path, but the spelling that came in is kept
        // in the result.
        QTest::newRow("default page gets the code") << "https://www.microsoft.com/link" << "ABCD-1234"
                                                    << "https://www.microsoft.com/link?code=ABCD-1234";
        QTest::newRow("any letter case") << "https://WWW.Microsoft.COM/LINK" << "AB CD"
                                         << "https://WWW.Microsoft.COM/LINK?code=AB%20CD";
        // Unencoded, "&" and "=" would split the code into a second parameter and "+" could be
        // read as a space, so they become %26, %3D and %2B.
        QTest::newRow("code percent-encoded") << "https://www.microsoft.com/link" << "a+b&c=d"
                                              << "https://www.microsoft.com/link?code=a%2Bb%26c%3Dd";
        QTest::newRow("a query stays") << "https://www.microsoft.com/link?otc=1" << "X" << "https://www.microsoft.com/link?otc=1";
        QTest::newRow("another https page stays") << "https://login.live.com/oauth20_remoteconnect.srf" << "X"
                                                  << "https://login.live.com/oauth20_remoteconnect.srf";
        QTest::newRow("none: the default page") << "" << "X" << "https://www.microsoft.com/link?code=X";
        // The host only begins like the default one. Plain http is kept for loopback alone, so
        // this page is replaced by the default page with the code added.
        QTest::newRow("plain http elsewhere refused") << "http://www.microsoft.com.evil.test/link" << "X"
                                                      << "https://www.microsoft.com/link?code=X";
        QTest::newRow("loopback http kept") << "http://127.0.0.1:8080/link" << "X" << "http://127.0.0.1:8080/link";
        QTest::newRow("other schemes refused") << "file:///etc/passwd" << "X" << "https://www.microsoft.com/link?code=X";
        QTest::newRow("script refused") << "javascript:alert(1)" << "X" << "https://www.microsoft.com/link?code=X";
    }

    void verificationPage()
    {
        QFETCH(QString, uri);
        QFETCH(QString, code);
        QFETCH(QString, opened);
        // A static function working on strings alone, so no dialog or server is involved.
        QCOMPARE(MsLoginDialog::verificationPageUrl(uri, code), opened);
    }

    // The page of the answer is what the copy button opens.
    void copyButtonOpensTheCheckedPage()
    {
        // The page is plain http on a foreign host, so the default page with "?code=QW-7" has to
        // be opened in its place. The answer also leaves out the polling interval and the expiry
        // time, and the dialog still has to show the code.
        m_s->login.route(QStringLiteral("/consumers/oauth2/v2.0/devicecode"),
                         FixtureRoute::json(S::jsonText({{"user_code", "QW-7"},
                                                         {"device_code", S::kDeviceCode},
                                                         {"verification_uri", "http://phish.test/link"}})));
        QList<QJsonObject> pending;
        for (int i = 0; i < 200; ++i)
            pending << QJsonObject{{"error", "authorization_pending"}};
        m_s->queuePolls(pending);
        MsLoginDialog d(nullptr, QString());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTRY_COMPARE_WITH_TIMEOUT(codeOf(&d)->text(), QStringLiteral("QW-7"), 30000);
        QTest::mouseClick(buttonNamed(&d, QStringLiteral("复制代码并前往验证")), Qt::LeftButton);
        // Comparing the whole list also proves that the page was opened once and that nothing was
        // opened before the click.
        QCOMPARE(m_browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.microsoft.com/link?code=QW-7"))});
        QCOMPARE(statusOf(&d)->text(), QStringLiteral("代码复制好了，验证页也开了。确认代码没问题，点同意，这边会自动接着走。"));
        d.reject();
    }

    // A refused game-services login names the client id, not "HTTP 403",
    // and no token shows anywhere.
    void gameServicesRefusal()
    {
        // No polls are queued, so the sign-in is approved at once and passes the earlier steps
        // before it is turned away at this one.
        m_s->game.route(QStringLiteral("/authentication/login_with_xbox"),
                        FixtureRoute::status(403, S::jsonText({{"error", "FORBIDDEN"}, {"errorMessage", "Invalid app registration"}}),
                                             "application/json"));
        MsLoginDialog d(nullptr, QString());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // The retry button only appears in the error state, so waiting for it makes the status
        // text below the final one.
        QTRY_VERIFY_WITH_TIMEOUT(buttonNamed(&d, QStringLiteral("重试"))->isVisible(), 30000);
        QCOMPARE(statusOf(&d)->text(),
                 QStringLiteral("游戏服务拒绝了这个客户端 ID（新注册的应用需先获准使用游戏服务），请检查设置里的微软客户端 ID"));
        // Goes through every label of the dialog and not just the status line, and prints the
        // offending text if one holds a token.
        for (QLabel* l : d.findChildren<QLabel*>())
            QVERIFY2(!holdsToken(l->text()), qPrintable(l->text()));
        d.reject();
    }
};

// Supplies the program's main(). The .moc include below is needed because the Q_OBJECT classes are
// declared in this source file and not in a header.
VR_UI_TEST_MAIN(MsLoginDialogTest)
#include "tst_mslogindialog.moc"
