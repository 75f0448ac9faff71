/*
 * Runs a Microsoft sign-in behind a modal window while the GUI thread stays free. The constructor
 * builds the widgets and calls setMode(), which calls start(); from there runDeviceCode() fetches
 * a code that showCode() displays and begins to poll with, or a renewal goes straight to
 * runProfileTask(). The blocking calls run on the global thread pool and come back through future
 * watchers, so widgets are touched on the GUI thread only. Workers get copies of their inputs and
 * a shared cancel flag, not a pointer to the dialog, because they can outlive it.
 */
#include "accounts/MsLoginDialog.h"

#include "accounts/DialogParts.h"
#include "accounts/MsSignIn.h"
#include "foundation/OutsideServices.h"
#include "foundation/RiviviziConfig.h"
#include "ui/Spinner.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

// Stands in for the code until the service has answered.
const QString kPlaceholder = QStringLiteral("········");

QColor mutedColour()
{
    return themeColor(ThemeRole::TextMuted);
}

// Only the host part of the device-login address; it may be empty, so verificationPageUrl() tests
// that before it compares.
QString deviceLoginDomain()
{
    return QUrl(services::base(services::Service::MicrosoftDeviceLogin)).host();
}

// A page the service names is opened only over https, or over http on this
// machine (a test server).
bool trustedPage(const QUrl& url)
{
    // A relative or malformed address has no host and is turned down before its scheme matters.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // QUrl keeps the scheme in lower case, so an address written with "HTTPS" matches too.
    if (url.scheme() == QLatin1String("https"))
        return true;
    // QHostAddress reads numeric addresses and looks up no names: a numeric loopback address
    // passes, the name "localhost" does not.
    return url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

MsLoginDialog::SettingsOpener& settingsOpener()
{
    // Built on first use and shared by all dialogs; an empty function means that no opener has
    // been set.
    static MsLoginDialog::SettingsOpener opener;
    return opener;
}

} // namespace

void MsLoginDialog::setSettingsOpener(SettingsOpener opener)
{
    settingsOpener() = std::move(opener);
}

// An empty token selects SignIn, any other Renew. The order of the body matters: buildUi() reads
// m_mode for the header title, and setMode() fills the labels made there and starts the work,
// which needs m_clientId and m_cancelFlag.
MsLoginDialog::MsLoginDialog(QWidget* parent, const QString& refreshToken)
    : TesselDialog(parent)
    , m_refreshToken(refreshToken)
    , m_mode(refreshToken.isEmpty() ? SignIn : Renew)
{
    setModal(true);
    // The system appends the application's display name ("Velmar Rivivizi")
    // to the title; naming it here too showed it twice.
    setWindowTitle(QStringLiteral("微软账号登录"));
    // A configured id made of blanks counts as unset. The built-in id can be empty as well;
    // start() deals with that.
    const QString configured = RiviviziConfig::instance().msClientId.trimmed();
    m_clientId = configured.isEmpty() ? ms::defaultClientId() : configured;
    // Shared ownership lets a poll go on reading the flag after the dialog is gone. The flag goes
    // from false to true and is not reset, so a dialog that was cancelled cannot start a useful
    // poll again.
    m_cancelFlag = std::make_shared<std::atomic<bool>>(false);
    buildUi();
    setMode(m_mode);
}

MsLoginDialog::~MsLoginDialog()
{
    // A poll still running stops within a second; its result is dropped with
    // the watchers.
    m_cancelFlag->exchange(true);
}

// Creates the widgets once and connects the buttons. Texts and visibility that depend on the mode
// or the progress are set later by setMode() and start(); the header title is the exception and is
// fixed here.
void MsLoginDialog::buildUi()
{
    using dialogparts::label;
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Filled in by header(), and needed at the end to connect the close button.
    TesselButton* close = nullptr;
    root->addWidget(dialogparts::header(m_mode == Renew ? QStringLiteral("Velmar Rivivizi · 续期微软登录")
                                                         : QStringLiteral("Velmar Rivivizi · 登录微软账号"),
                                        QStringLiteral("买过 Java 版的账号，游戏里才会显示正版身份"), cornerRadius, this,
                                        &close));

    auto* body = new QWidget(this);
    body->setAttribute(Qt::WA_StyledBackground);
    body->setStyleSheet(QStringLiteral("background:%1;").arg(QStringLiteral("#FFFFFF")));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 16, 24, 10);
    column->setSpacing(10);

    m_introLabel = label(QString(), 12, 50, textLevelColor(), body);
    m_introLabel->setWordWrap(true);
    column->addWidget(m_introLabel);

    m_codeBox = new QWidget(body);
    m_codeBox->setObjectName(QStringLiteral("msCodeBox"));
    m_codeBox->setAttribute(Qt::WA_StyledBackground);
    // The selector by object name limits the frame to this box. A rule without a selector would
    // pass to the labels inside and give them a border as well.
    m_codeBox->setStyleSheet(QStringLiteral("QWidget#msCodeBox{background:%1;border:1px solid %2;border-radius:10px;}")
                                 .arg(QStringLiteral("#EAF0FB"), themeColor(ThemeRole::Border).name()));
    auto* box = new QVBoxLayout(m_codeBox);
    box->setContentsMargins(16, 10, 16, 10);
    box->setSpacing(4);
    box->addWidget(label(QStringLiteral("你的登录代码"), 10, 50, mutedColour(), m_codeBox));
    m_codeLabel = label(kPlaceholder, 26, 75, textLevelColor(), m_codeBox);
    QFont codeFont = uiFont(26, 75);
    // The code font is Consolas where it is installed, else the program's own fixed-width font.
    codeFont.setFamily(QFontDatabase().families().contains(QStringLiteral("Consolas")) ? QStringLiteral("Consolas")
                                                                                       : monoFontFamily());
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    dialogparts::setFont(m_codeLabel, codeFont);
    dialogparts::setColour(m_codeLabel, textLevelColor());
    m_codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->addWidget(m_codeLabel, 0, Qt::AlignHCenter);
    column->addWidget(m_codeBox);

    m_noteLabel = label(QStringLiteral("密码只在微软网站上输入，启动器碰不到。"), 10, 50, mutedColour(), body);
    m_noteLabel->setWordWrap(true);
    column->addWidget(m_noteLabel);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_copyButton = new TesselButton(QStringLiteral("复制代码并前往验证"), TesselButton::Primary, body);
    m_copyButton->setFixedHeight(34);
    // showCode() enables it once there is a code to copy.
    m_copyButton->setEnabled(false);
    buttons->addWidget(m_copyButton, 1);
    // Takes no room beside the copy button; keeps the other two at the
    // right when it is hidden.
    buttons->addStretch(0);
    m_retryButton = new TesselButton(QStringLiteral("重试"), TesselButton::Secondary, body);
    m_retryButton->setFixedSize(70, 34);
    m_retryButton->hide();
    buttons->addWidget(m_retryButton);
    m_settingsButton = new TesselButton(QStringLiteral("前往设置"), TesselButton::Secondary, body);
    m_settingsButton->setFixedSize(88, 34);
    m_settingsButton->hide();
    buttons->addWidget(m_settingsButton);
    m_cancelButton = new TesselButton(QStringLiteral("取消"), TesselButton::Ghost, body);
    m_cancelButton->setFixedSize(70, 34);
    buttons->addWidget(m_cancelButton);
    column->addLayout(buttons);

    auto* status = new QHBoxLayout;
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(8);
    m_spinner = new Spinner(18, body);
    m_spinner->setThickness(2);
    m_spinner->hide();
    status->addWidget(m_spinner, 0, Qt::AlignTop);
    m_statusLabel = label(QString(), 11, 50, dimTextColor(), body);
    m_statusLabel->setWordWrap(true);
    // Keeps room for wrapped text, so the layout stays put when a short status gives way to a
    // longer message.
    m_statusLabel->setMinimumHeight(44);
    m_statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop); // level with the spinner
    status->addWidget(m_statusLabel, 1);
    column->addLayout(status);
    column->addStretch();
    root->addWidget(body, 1);

    QWidget* footer = dialogparts::footer(42, cornerRadius, this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(24, 0, 24, 0);
    m_footerLabel = label(QString(), 10, 50, mutedColour(), footer);
    footerRow->addWidget(m_footerLabel);
    root->addWidget(footer);

    connect(close, &QPushButton::clicked, this, &MsLoginDialog::reject);
    connect(m_cancelButton, &QPushButton::clicked, this, &MsLoginDialog::reject);
    connect(m_copyButton, &QPushButton::clicked, this, &MsLoginDialog::openVerificationPage);
    connect(m_retryButton, &QPushButton::clicked, this, &MsLoginDialog::retry);
    connect(m_settingsButton, &QPushButton::clicked, this, &MsLoginDialog::goToSettings);
}

// More than a setter: after adapting the window to the mode it starts the work, so a second call
// would launch a second run beside the first.
void MsLoginDialog::setMode(int mode)
{
    m_mode = mode;
    baseW = 468;
    baseH = mode == Renew ? 236 : 356;
    // The shadow takes its margin on both sides of the content. Renew gets by with a height of 236
    // instead of 356 because the code box, the note and the copy button are hidden.
    setMinimumSize(baseW + 2 * shadowMargin, baseH + 2 * shadowMargin);
    resize(baseW + 2 * shadowMargin, baseH + 2 * shadowMargin);
    const bool signIn = mode == SignIn;
    m_introLabel->setText(signIn ? QStringLiteral("打开微软验证页，把这串代码填进去，回来等一下就好。")
                                 : QStringLiteral("登录状态过期了，正在用上次授权续期，不用再输一遍账号。"));
    m_codeBox->setVisible(signIn);
    m_noteLabel->setVisible(signIn);
    m_copyButton->setVisible(signIn);
    m_footerLabel->setText(signIn ? QStringLiteral("代码只在 %1 用，不会存进配置。").arg(deviceLoginDomain())
                                  : QStringLiteral("续期在后台完成，不用再操作。"));
    start();
}

// Puts the widgets back into their waiting state and launches one run, the first one from
// setMode() and later ones from retry(). Clearing m_code keeps openVerificationPage() from copying
// the code of an earlier run.
void MsLoginDialog::start()
{
    m_code = ms::DeviceCode();
    m_retryButton->hide();
    m_cancelButton->setText(QStringLiteral("取消"));
    if (m_mode == SignIn) {
        // showError() hides the box, so a retry has to bring it back.
        m_codeBox->show();
        m_codeLabel->setText(kPlaceholder);
        m_copyButton->setEnabled(false);
    }
    // Without a client id there is nobody to sign in as: say so and send nothing.
    if (m_clientId.isEmpty()) {
        showError(QStringLiteral("未配置微软登录客户端 ID：请在 设置 →「微软客户端 ID」填入你在微软身份平台注册的应用 ID（也可写入 config.json 的 msClientId）"));
        // Trying again cannot help until the setting is filled in.
        m_retryButton->hide();
        // Comes after showError(), which shows the retry button but knows nothing of this one.
        // Without an opener the button would lead nowhere and stays hidden.
        m_settingsButton->setVisible(bool(settingsOpener()));
        return;
    }
    if (m_mode == Renew) {
        setStatus(QStringLiteral("正在核对账号…"));
        // The worker gets copies, since the dialog and its members may be gone while it runs.
        const QString clientId = m_clientId;
        const QString refreshToken = m_refreshToken;
        runProfileTask([clientId, refreshToken] { return ms::renewWithRefreshToken(clientId, refreshToken); });
        return;
    }
    setStatus(QStringLiteral("正在向微软申请登录代码…"));
    runDeviceCode();
}

void MsLoginDialog::runDeviceCode()
{
    // A child of the dialog, so it dies with it and showCode() cannot run on a destroyed window.
    // The request itself is not stopped by that; its answer is simply dropped.
    auto* watcher = new QFutureWatcher<ms::DeviceCode>(this);
    // Connected before setFuture(), so that even a task that ends at once is reported.
    connect(watcher, &QFutureWatcher<ms::DeviceCode>::finished, this, [this, watcher] {
        const ms::DeviceCode code = watcher->result();
        // Deleted later because the watcher is still in the middle of emitting this signal.
        watcher->deleteLater();
        showCode(code);
    });
    const QString clientId = m_clientId;
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [clientId] { return ms::requestDeviceCode(clientId); }));
}

void MsLoginDialog::showCode(const ms::DeviceCode& code)
{
    if (!code.ok) {
        showError(code.error);
        return;
    }
    // Kept for openVerificationPage(), whose button is enabled from here on.
    m_code = code;
    m_codeLabel->setText(code.userCode);
    m_copyButton->setEnabled(true);
    QApplication::clipboard()->setText(code.userCode);
    setStatus(QStringLiteral("代码已经复制到剪贴板，点上面的按钮打开验证页。"));
    const QString clientId = m_clientId;
    // The closure holds a share of the flag, which keeps the raw pointer given to pollDeviceCode()
    // valid until the poll returns.
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancelFlag;
    runProfileTask([clientId, code, cancel] { return ms::pollDeviceCode(clientId, code, cancel.get()); });
}

// The common path of the poll and the renewal. The task runs on a pool thread and must not touch
// widgets; its result reaches onProfile() on the GUI thread.
void MsLoginDialog::runProfileTask(std::function<ms::Profile()> task)
{
    auto* watcher = new QFutureWatcher<ms::Profile>(this);
    connect(watcher, &QFutureWatcher<ms::Profile>::finished, this, [this, watcher] {
        const ms::Profile profile = watcher->result();
        watcher->deleteLater();
        onProfile(profile);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(task)));
}

void MsLoginDialog::onProfile(const ms::Profile& profile)
{
    m_spinner->hide();
    if (!profile.ok) {
        // This is the exact text pollDeviceCode() returns after a cancel, when the player has
        // already left and needs no message. Changed in one place only, a cancel would show up as
        // an error.
        if (profile.error != QStringLiteral("已取消"))
            showError(profile.error);
        return;
    }
    m_profile = profile;
    m_succeeded = true;
    dialogparts::setColour(m_statusLabel, accentRef(), true);
    m_statusLabel->setText(QStringLiteral("%1 登录好了，正在把账户加进列表…").arg(profile.name));
    m_copyButton->setEnabled(false);
    // The half second leaves the success line readable. If the window is closed meanwhile,
    // accept() is skipped; if the dialog is destroyed, the timer is dropped with it.
    QTimer::singleShot(500, this, [this] {
        if (isVisible())
            accept();
    });
}

// Showing the spinner and resetting the colour also undoes what showError() left behind.
void MsLoginDialog::setStatus(const QString& text)
{
    m_spinner->show();
    dialogparts::setColour(m_statusLabel, dimTextColor());
    m_statusLabel->setText(text);
}

// The end state of a failed run: the code is of no more use and is hidden, and retry is offered.
// start() reverses these changes.
void MsLoginDialog::showError(const QString& text)
{
    m_spinner->hide();
    dialogparts::setColour(m_statusLabel, QColor(themedTextColor(QStringLiteral("#C96A62"))), true);
    m_statusLabel->setText(text);
    m_copyButton->setEnabled(false);
    m_codeBox->hide();
    m_retryButton->show();
    m_cancelButton->setText(QStringLiteral("关闭"));
}

QString MsLoginDialog::verificationPageUrl(const QString& serviceUri, const QString& userCode)
{
    QString url = serviceUri;
    // An address that trustedPage() turns down is replaced, not reported, so the player still gets
    // a page to open.
    if (url.isEmpty() || !trustedPage(QUrl(url, QUrl::TolerantMode)))
        url = services::url(services::Service::MicrosoftDeviceLogin, QStringLiteral("/link"));
    const QString domain = deviceLoginDomain();
    // An address that already has a query is left alone. Escaping keeps the code in one piece:
    // "A+B" is appended as "?code=A%2BB".
    if (!domain.isEmpty() && url.contains(domain + QStringLiteral("/link"), Qt::CaseInsensitive) &&
        !url.contains(QLatin1Char('?')))
        url += QStringLiteral("?code=") + QString::fromLatin1(QUrl::toPercentEncoding(userCode));
    return url;
}

void MsLoginDialog::openVerificationPage()
{
    if (m_code.userCode.isEmpty())
        return;
    // Copied again, since the clipboard may have changed after showCode(). The poll has been
    // running since then, so nothing needs to be started here.
    QApplication::clipboard()->setText(m_code.userCode);
    QDesktopServices::openUrl(QUrl(verificationPageUrl(m_code.verificationUri, m_code.userCode), QUrl::TolerantMode));
    setStatus(QStringLiteral("代码复制好了，验证页也开了。确认代码没问题，点同意，这边会自动接着走。"));
}

void MsLoginDialog::retry()
{
    m_retryButton->hide();
    start();
}

void MsLoginDialog::goToSettings()
{
    // Set first, so that whoever learns of the rejection already finds it true.
    m_wentToSettings = true;
    // The dialogs this one was opened from would stand in front of the
    // settings page: they are left too, as with their own cancel.
    QList<QPointer<QDialog>> behind;
    // The chain of parents is gathered before anything closes, while the parent pointers are still
    // good.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(up); dialog && dialog->isVisible())
            behind.append(dialog);
    }
    reject();
    // Closing one dialog may destroy another; its QPointer is then null and it is skipped. From
    // here on no member is used, so this dialog may be gone too.
    for (const QPointer<QDialog>& dialog : qAsConst(behind)) {
        if (dialog)
            dialog->reject();
    }
    if (settingsOpener())
        settingsOpener()();
}

// Only a request to stop: the poll looks at the flag between its short waits. A web request in
// flight runs to its end, and so does a renewal, which is given no flag.
void MsLoginDialog::cancelWork()
{
    m_cancelFlag->exchange(true);
}

void MsLoginDialog::reject()
{
    // Every way out without success (✕, "取消", Escape, closing the window)
    // ends here and stops the poll.
    cancelWork();
    TesselDialog::reject();
}

void MsLoginDialog::closeEvent(QCloseEvent* event)
{
    // Sets the flag here too, so stopping the poll does not depend on the base class calling
    // reject(). Setting it twice does no harm.
    cancelWork();
    TesselDialog::closeEvent(event);
}
