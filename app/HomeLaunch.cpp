// The home page's road from the play button to a running game.

#include "app/HomePage.h"

#include "accounts/MsLoginDialog.h"
#include "app/LaunchOverlay.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/TaskCenter.h"
#include "game/GameRivivizi.h"
#include "game/VersionManager.h"
#include "mods/ModSupport.h"
#include "net/DownloadCenter.h"
#include "ui/TesselButton.h"
#include "ui/Toast.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>

namespace {

// The 340 ms before the file check outlast the 160 ms content fade in beginLaunch, so the page has
// faded out before the repair starts.
constexpr int kRepairDelayMs = 340;
constexpr int kLaunchDelayMs = 260;
constexpr int kWindowFadeDelayMs = 500;
// Fades the overlay 12 s after the process start when no window is reported. If windowReady comes
// first, its 500 ms timer does the fade and this later one finds the overlay gone.
constexpr int kStartFallbackMs = 12000;
constexpr int kCancelFollowUpMs = 320;
constexpr int kCancelLastFollowUpMs = 1200;

} // namespace

// Call once, after m_overlay exists: the last two connects take it as sender, and a second call
// would add every connection again, running each slot twice per signal.
void HomePage::connectLaunchSignals()
{
    GameRivivizi* game = GameRivivizi::instance();
    VersionManager* versions = VersionManager::instance();
    connect(game, &GameRivivizi::started, this, &HomePage::onGameStarted);
    connect(game, &GameRivivizi::windowReady, this, &HomePage::onWindowReady);
    connect(game, &GameRivivizi::exited, this, [this](int) { onGameExited(); });
    connect(game, &GameRivivizi::prepared, this, [this](const QString& javaPath, int major, const QString&) {
        if (m_overlay)
            m_overlay->setJava(javaPath, major);
    });
    connect(versions, &VersionManager::repairStage, this, [this](const QString& text) {
        if (!launchCancelled && overlayLive())
            m_overlay->setStage(text);
    });
    connect(versions, &VersionManager::repairProgress, this, [this](const TransferFigures& figures) {
        if (!launchCancelled && overlayLive())
            m_overlay->setFiles(figures);
    });
    connect(versions, &VersionManager::repairShortfall, this,
            [this](int requiredMissing, int assetsMissing, const QString& cause) {
                // repairConnection is valid from beginLaunch until onRepairFinished disconnects
                // it, and a disconnected handle tests false. The shortfall must therefore arrive
                // before repairFinished, or its counts are dropped.
                if (!repairConnection)
                    return;   // not the repair of the launch under way
                m_repairRequiredMissing = requiredMissing;
                m_repairAssetsMissing = assetsMissing;
                m_repairCause = cause;
            });
    connect(m_overlay, &LaunchOverlay::startAnywayRequested, this, [this] {
        appendLog(QStringLiteral("[启动器] 缺少 %1 个资源文件，按你的选择仍然启动").arg(m_repairAssetsMissing));
        m_overlay->setStage(QStringLiteral("解压运行库"));
        // The token is read when the player answers; launchStep compares it again after 260 ms, so
        // a cancel or a new launch in between stops this one.
        const int token = launchToken;
        QTimer::singleShot(kLaunchDelayMs, this, [this, token] { launchStep(token); });
    });
    connect(m_overlay, &LaunchOverlay::stopRequested, this, &HomePage::stopWithoutAssets);
}

// A failed overlay does not count as live even while visible, so late stage texts and fade timers
// leave the error message on screen.
bool HomePage::overlayLive() const
{
    return m_overlay && m_overlay->isVisible() && !m_overlay->isFailed();
}

// Runs the checks in order and stops at the first that fails. Before beginLaunch nothing on the
// page has been faded or disabled and no busy signal sent, so an early return needs no clean-up.
void HomePage::startLaunch()
{
    RiviviziConfig& config = RiviviziConfig::instance();
    if (currentVersion.isEmpty()) {
        appendLog(QStringLiteral("[启动器] 还没有可启动的版本"));
        showToast(this, QStringLiteral("还没有安装任何版本，先去版本页装一个"), ToastWarning, 2800);
        emit gotoVersions();
        return;
    }
    const QString description = VersionManager::versionJsonPath(currentVersion);
    if (description.isEmpty() || !QFileInfo::exists(description)) {
        appendLog(QStringLiteral("[启动器] 版本信息缺失，正在重新安装…"));
        VersionManager::instance()->installVanilla(currentVersion);
        return;
    }
    if (GameRivivizi::instance()->isRunning())
        return;
    config.lastVersion = currentVersion;
    config.save();
    if (!ensureModLoader()) {
        appendLog(QStringLiteral("[启动器] 已取消启动"));
        return;
    }
    // ensureModLoader may have changed currentVersion, so the choice is saved again; the save
    // before it keeps the player's pick when the offer is cancelled.
    config.lastVersion = currentVersion;
    config.save();

    const Account& account = config.currentAccount();
    // Offline accounts skip this. expiresAt is in milliseconds since the epoch and a token
    // expiring exactly now counts as expired; one with a millisecond left still passes.
    if (!account.offline
        && (account.accessToken.isEmpty() || account.expiresAt <= QDateTime::currentMSecsSinceEpoch())) {
        if (!renewSignIn())
            return;
    }
    appendLog(QStringLiteral("[启动器] 准备启动 %1（%2 线程下载引擎就绪）").arg(currentVersion).arg(config.threads));
    beginLaunch();
}

// Blocks in the modal dialog. The account is written only after an accepted, successful sign-in;
// on false this function has not touched the stored name or tokens, and startLaunch ends.
bool HomePage::renewSignIn()
{
    RiviviziConfig& config = RiviviziConfig::instance();
    MsLoginDialog dialog(this, config.currentAccount().refreshToken);
    QWidget* top = window();
    dialog.move(top->mapToGlobal(QPoint((top->width() - dialog.width()) / 2, (top->height() - dialog.height()) / 2)));
    const int result = dialog.exec();
    if (result != QDialog::Accepted || !dialog.succeeded()) {
        appendLog(QStringLiteral("[启动器] 微软登录没能续上，去账户里重新登录一次"));
        // A player who left for the settings is not sent to the accounts.
        if (!dialog.wentToSettings())
            openAccounts();
        return false;
    }
    const ms::Profile& profile = dialog.profile();
    Account& account = config.currentAccount();
    account.name = profile.name;
    account.uuid = profile.id;
    account.accessToken = profile.accessToken;
    account.refreshToken = profile.refreshToken;
    account.xuid = profile.xuid;
    account.expiresAt = profile.expiresAt;
    config.save();
    refreshStats();
    emit accountChanged();
    return true;
}

bool HomePage::ensureModLoader()
{
    const QString asked = currentVersion;
    QString launchId = asked;
    if (!modsupport::ensure(this, asked, &launchId))
        return false;
    // The page follows every install, so the one the offer ran (or another
    // ending meanwhile) may already have moved the choice; the launch goes on
    // with what the offer handed back.
    if (currentVersion != launchId) {
        currentVersion = launchId;
        RiviviziConfig::instance().lastVersion = launchId;
        reloadVersions();
    }
    if (launchId != asked) {
        appendLog(QStringLiteral("[启动器] 已切换到 %1（Fabric），模组会被加载").arg(launchId));
        setStatusText(QStringLiteral("已切换到 %1，模组会被加载").arg(launchId));
    }
    return true;
}

// Resets the state of the last launch, fades the page out under the overlay and schedules the
// repair. From there onRepairFinished leads to launchStep, and the game's signals finish the run.
void HomePage::beginLaunch()
{
    const RiviviziConfig& config = RiviviziConfig::instance();
    const QString loader = currentVersion.contains(QLatin1String("-fabric-")) ? QStringLiteral("Fabric")
                                                                              : QStringLiteral("原版");
    // Delayed callbacks capture this number and give up when it has moved on. launchCancelled
    // alone would not do, since it is cleared here: a timer left from launch 4 would then act on
    // launch 5.
    const int token = ++launchToken;
    launchCancelled = false;
    m_fadeForRunningGame = -1;
    m_repairRequiredMissing = 0;
    m_repairAssetsMissing = 0;
    m_repairCause.clear();
    emit launchBusyChanged(true);

    if (m_contentFade) {
        m_contentFade->stop();
        m_contentFade->deleteLater();
        m_contentFade = nullptr;
    }
    if (!m_contentEffect) {
        m_contentEffect = new QGraphicsOpacityEffect(m_content);
        m_contentEffect->setOpacity(1.0);
        m_content->setGraphicsEffect(m_contentEffect);
    }
    auto* fade = new QPropertyAnimation(m_contentEffect.data(), "opacity", this);
    fade->setDuration(160);
    fade->setEasingCurve(QEasingCurve::InCubic);
    // Starts from the present opacity: a fade cut off at 0.4 goes on from 0.4 instead of jumping
    // back to 1.0.
    fade->setStartValue(m_contentEffect->opacity());
    fade->setEndValue(0.0);
    m_contentFade = fade;
    QPointer<QPropertyAnimation> guard(fade);
    connect(fade, &QPropertyAnimation::finished, this, [this, token, guard] {
        // Hides the page only if it is still fully faded; finishLaunchUi may have restored or
        // removed the effect by the time this runs.
        if (token == launchToken && guard && m_contentEffect && m_contentEffect->opacity() == 0.0)
            m_content->hide();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);

    m_playButton->setEnabled(false);
    m_overlay->setGeometry(rect());
    m_overlay->begin(currentVersion, loader, config.maxMemory, config.threads);
    m_overlay->setStage(QStringLiteral("补全游戏文件"));

    // Drops the connection of an earlier launch whose repair has not reported, which would
    // otherwise call onRepairFinished twice for one signal.
    disconnect(repairConnection);
    repairConnection = connect(VersionManager::instance(), &VersionManager::repairFinished, this,
                               &HomePage::onRepairFinished);
    QTimer::singleShot(kRepairDelayMs, this, [this, token] {
        if (token == launchToken && !launchCancelled)
            m_repairId = VersionManager::instance()->repairVersion(currentVersion);
    });
}

// Picks one of three ways on. Two required files missing: the launch fails. None required but 15
// assets missing: the player is asked. Otherwise, even after a failed repair with no counted
// shortfall, launchStep follows.
void HomePage::onRepairFinished(bool ok, int fixed, const QString& error)
{
    disconnect(repairConnection);
    m_repairId = 0;
    if (launchCancelled)
        return;
    if (fixed > 0)
        appendLog(QStringLiteral("[启动器] 已补全 %1 个缺失文件").arg(fixed));
    if (!ok && m_repairRequiredMissing > 0) {
        // The game cannot start without these files; the command-line check
        // would only name a consequence of the failed download.
        const QString message = QStringLiteral("%1（%2 个必需的游戏文件没能补全，请检查网络后重试）")
                                    .arg(m_repairCause)
                                    .arg(m_repairRequiredMissing);
        appendLog(QStringLiteral("[错误] ") + error + QStringLiteral("：") + m_repairCause);
        setStatusText(message);
        m_overlay->fail(message);
        m_playButton->setEnabled(true);
        emit launchBusyChanged(false);
        return;
    }
    if (!ok && !error.isEmpty())
        appendLog(QStringLiteral("[警告] ") + error
                  + (m_repairCause.isEmpty() ? QString() : QStringLiteral("：") + m_repairCause)
                  + QStringLiteral("，仍尝试启动游戏"));
    if (!ok && m_repairAssetsMissing > 0 && m_overlay && !m_overlay->isFailed()) {
        // Without its assets the game runs silent, untranslated or with
        // missing textures: the player decides.
        m_overlay->askToStartWithout(QStringLiteral("还缺 %1 个资源文件（%2）。不补全也能启动，但声音、语言或材质可能缺失。")
                                         .arg(m_repairAssetsMissing)
                                         .arg(m_repairCause));
        // The launch pauses here with the play button disabled and the page still busy, until the
        // overlay's startAnywayRequested or stopRequested arrives.
        return;
    }
    if (m_overlay && !m_overlay->isFailed())
        m_overlay->setStage(QStringLiteral("解压运行库"));
    const int token = launchToken;
    QTimer::singleShot(kLaunchDelayMs, this, [this, token] { launchStep(token); });
}

void HomePage::launchStep(int token)
{
    if (token != launchToken || launchCancelled)
        return;
    if (m_overlay) {
        if (m_overlay->isFailed())
            return;
        m_overlay->setStage(QStringLiteral("组装启动参数"));
    }
    QString error;
    // An exited signal sent while launch is still on the stack finds this flag set, and
    // onGameExited leaves the failed overlay alone. It must be cleared right after, or real exits
    // would be ignored.
    m_inLaunchCall = true;
    const bool started = GameRivivizi::instance()->launch(currentVersion, &error);
    m_inLaunchCall = false;
    if (started)
        return;
    appendLog(QStringLiteral("[错误] ") + error);
    setStatusText(error);
    m_overlay->fail(error);
    m_playButton->setEnabled(true);
    emit launchBusyChanged(false);
}

void HomePage::stopWithoutAssets()
{
    setStatusText(QStringLiteral("已停止启动：资源文件不全"));
    appendLog(QStringLiteral("[启动器] 缺少 %1 个资源文件，已停止启动").arg(m_repairAssetsMissing));
    finishLaunchUi();
}

void HomePage::onGameStarted()
{
    m_playButton->setText(QStringLiteral("游戏运行中"));
    m_playButton->setEnabled(false);
    setStatusText(QStringLiteral("游戏进程已启动 · 关闭游戏后可再次启动"));
    if (!overlayLive())
        return;
    m_overlay->setStage(QStringLiteral("等待游戏窗口出现"));
    armFade(kStartFallbackMs);
}

void HomePage::onWindowReady()
{
    if (!overlayLive())
        return;
    m_overlay->setStage(QStringLiteral("游戏窗口已出现"));
    armFade(kWindowFadeDelayMs);
}

// Each call adds a timer; the first to fire starts the fade. The game is tested at that moment, so
// one that quit during the delay leaves no mark and finishLaunchUi does not close the launcher.
void HomePage::armFade(int ms)
{
    const int token = launchToken;
    QTimer::singleShot(ms, this, [this, token] {
        if (token != launchToken || !overlayLive() || launchCancelled)
            return;
        // This fade ends a launch that reached a running game.
        if (GameRivivizi::instance()->isRunning())
            m_fadeForRunningGame = token;
        m_overlay->fadeOut();
    });
}

void HomePage::onGameExited()
{
    // Cleared before the fade below, so that the end of a game's run is not mistaken for the end
    // of a launch, which could close the window.
    m_fadeForRunningGame = -1;
    // A start that failed also reports an exit; the failed overlay must
    // stay for the player to read.
    if (m_inLaunchCall)
        return;
    updatePlayButtonText();
    m_playButton->setEnabled(true);
    updateHero();
    refreshStats();
    if (m_overlay && m_overlay->isVisible())
        m_overlay->fadeOut();
}

// The flag goes up first, so signals raised by stopping the repair or the game meet a cancelled
// launch. Two timers then bring the page back, both void once a new launch has raised the token.
void HomePage::cancelLaunch()
{
    launchCancelled = true;
    m_fadeForRunningGame = -1;
    m_overlay->showCancelling();
    if (m_repairId > 0)
        VersionManager::instance()->cancelRepair(m_repairId);
    GameRivivizi::instance()->stop();
    setStatusText(QStringLiteral("已取消启动"));
    appendLog(QStringLiteral("[启动器] 已取消启动"));
    emit launchBusyChanged(false);
    const int token = launchToken;
    QTimer::singleShot(kCancelFollowUpMs, this, [this, token] {
        if (token != launchToken)
            return;
        if (!m_overlay->isVisible())
            finishLaunchUi();
        else if (!m_overlay->isFailed())
            m_overlay->fadeOut();
    });
    QTimer::singleShot(kCancelLastFollowUpMs, this, [this, token] {
        if (token == launchToken && overlayLive())
            finishLaunchUi();
    });
}

// Puts the page back as it was before beginLaunch. Repeated calls do no harm: the pointers are
// null by then and the mark is cleared before closeAfterLaunch.
void HomePage::finishLaunchUi()
{
    if (m_contentFade) {
        m_contentFade->stop();
        m_contentFade->deleteLater();
        m_contentFade = nullptr;
    }
    m_overlay->hide();
    m_content->show();
    if (m_contentEffect) {
        m_contentEffect->setOpacity(1.0);
        m_content->setGraphicsEffect(nullptr);
        m_contentEffect = nullptr;
    }
    updatePlayButtonText();
    m_playButton->setEnabled(!GameRivivizi::instance()->isRunning());
    emit launchBusyChanged(false);
    if (m_fadeForRunningGame == launchToken) {
        m_fadeForRunningGame = -1;
        closeAfterLaunch();
    }
}

void HomePage::closeAfterLaunch()
{
    if (!RiviviziConfig::instance().closeOnLaunch || !GameRivivizi::instance()->isRunning())
        return;
    // Running downloads keep the launcher open. The close is not retried when they end, because
    // finishLaunchUi has already cleared the mark.
    if (DownloadCenter::instance()->isBusy() || TaskCenter::instance().hasRunning()) {
        appendLog(QStringLiteral("[启动器] 还有下载任务在进行，启动器暂不自动关闭"));
        return;
    }
    GameRivivizi::instance()->release();
    window()->close();
}
