#include "game/GameRivivizi.h"

#include "foundation/RiviviziConfig.h"
#include "foundation/Trace.h"
#include "game/GameProcess.h"
#include "game/Natives.h"
#include "game/TokenMask.h"

#include <QPointer>
#include <QProcessEnvironment>
#include <QTimer>

namespace {

// Output lines kept for the crash analysis.
constexpr int kRecentLineLimit = 400;
constexpr int kStartTimeoutMs = 8000;
constexpr int kKillDelayMs = 3000;

const char* const kWindowMarkers[] = {"Backend library: LWJGL", "Setting user", "Backend library: OpenGL",
                                      "[Render thread"};

bool isWindowMarker(const QString& line)
{
    for (const char* marker : kWindowMarkers) {
        if (line.contains(QLatin1String(marker)))
            return true;
    }
    return false;
}

} // namespace

GameRivivizi* GameRivivizi::instance()
{
    static GameRivivizi launcher;
    return &launcher;
}

GameRivivizi::GameRivivizi()
{
    qRegisterMetaType<CrashAnalysis>("CrashAnalysis");
    // An overlong line is passed on in pieces that never split a secret, so
    // masking sees each one whole.
    m_output.setCutRule([this](const QByteArray& text, int limit) { return tokenmask::safeCut(text, limit, m_secrets); });
}

GameRivivizi::~GameRivivizi()
{
    // The process object is deleted with us; its last signals must not reach
    // a half-destroyed launcher.
    if (process)
        process->disconnect(this);
}

bool GameRivivizi::isRunning() const
{
    return process && process->state() != QProcess::NotRunning;
}

bool GameRivivizi::nativesValid(const QString& folder, QStringList& bad)
{
    return natives::valid(folder, &bad);
}

void GameRivivizi::resetRun(const QString& version, const QString& jar)
{
    jarId = jar;
    versionId = version;
    startTime = QDateTime::currentDateTime();
    stopRequested = false;
    windowSeen = false;
    finishHandled.store(false);
    recentLines.clear();
    m_output.clear();
    m_runStarted = false;
}

void GameRivivizi::emitLog(const QString& line)
{
    emit logLine(tokenmask::mask(line, m_secrets));
}

bool GameRivivizi::startProcess(const QString& program, const QStringList& arguments, QString* error)
{
    RiviviziConfig& config = RiviviziConfig::instance();
    if (!process) {
        process = new GameProcess(this);
        process->setProcessChannelMode(QProcess::MergedChannels);
        connect(process, &QProcess::readyReadStandardOutput, this, &GameRivivizi::onOutput);
        connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                [this](int exitCode, QProcess::ExitStatus) { onFinished(exitCode); });
        connect(process, &QProcess::errorOccurred, this, &GameRivivizi::onError);
    }
    process->setProgram(program);
    process->setArguments(arguments);
    process->setWorkingDirectory(config.gameDir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("APPDATA"), config.gameDir);
    process->setProcessEnvironment(environment);

    ++m_runSerial;
    process->start(QIODevice::ReadWrite);
    if (!process->waitForStarted(kStartTimeoutMs)) {
        // Why in the player's words; Qt's text goes to the trace.
        util::trace("[launch] java did not start: %s\n", qUtf8Printable(process->errorString()));
        const QString reason = process->error() == QProcess::FailedToStart
                                   ? QStringLiteral("找不到 Java 或没有权限运行它，请在设置里检查 Java 路径")
                                   : QStringLiteral("Java 没有在限定时间内启动");
        // A start that is still pending must not turn into a game the
        // launcher has already reported as failed.
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(kKillDelayMs);
        }
        if (error)
            *error = QStringLiteral("Java 进程启动失败：") + reason;
        return false;
    }
    m_runStarted = true;
    emitLog(QStringLiteral("[启动器] 游戏已启动"));
    config.launchCount += 1;
    config.save();
    emit started();
    return true;
}

void GameRivivizi::onOutput()
{
    if (!process)
        return;
    QStringList overlong;
    for (const QString& text : m_output.take(process->readAll(), &overlong))
        takeOutputLine(text);
    // Not lines of the game's log: shown, but neither kept nor watched.
    for (const QString& piece : overlong)
        emitLog(piece);
}

void GameRivivizi::takeOutputLine(const QString& text)
{
    const QString line = tokenmask::mask(text, m_secrets);
    recentLines.append(line);
    while (recentLines.size() > kRecentLineLimit)
        recentLines.removeFirst();
    if (!windowSeen && isWindowMarker(line)) {
        windowSeen = true;
        startTime = QDateTime::currentDateTime();
        emit windowReady();
    }
    emit logLine(line);
}

void GameRivivizi::stop()
{
    if (!isRunning())
        return;
    stopRequested = true;
    process->terminate();
    const quint64 run = m_runSerial;
    QTimer::singleShot(kKillDelayMs, Qt::PreciseTimer, this, [this, run] {
        if (run == m_runSerial && isRunning())
            process->kill();
    });
}

void GameRivivizi::addPlayTime()
{
    if (!windowSeen || !startTime.isValid())
        return;
    RiviviziConfig& config = RiviviziConfig::instance();
    const qint64 seconds = qMax<qint64>(0, startTime.secsTo(QDateTime::currentDateTime()));
    config.playSeconds += seconds;
    config.lastPlayAt = QDateTime::currentSecsSinceEpoch();
    config.save();
    emitLog(QStringLiteral("[启动器] 本次游玩 %1 分钟，累计 %2 小时")
                .arg(seconds / 60)
                .arg(QString::number(config.playSeconds / 3600.0, 'f', 1)));
}

void GameRivivizi::release()
{
    if (!isRunning())
        return;
    ++m_runSerial;   // a pending stop timer belongs to the old run
    finishHandled.store(true);
    addPlayTime();
    windowSeen = false;
    emitLog(QStringLiteral("[启动器] 游戏继续运行，启动器不再跟随"));
    // The process object is left alive on purpose: destroying it would kill
    // the game. Without a parent nothing deletes it.
    process->disconnect(this);
    process->setParent(nullptr);
    process = nullptr;
    m_output.clear();
}

void GameRivivizi::onError(QProcess::ProcessError error)
{
    emitLog(QStringLiteral("[启动器] 进程错误：%1").arg(static_cast<int>(error)));
    onFinished(-1);
}

void GameRivivizi::onFinished(int exitCode)
{
    if (finishHandled.exchange(true))
        return;
    // The last output, and what an unfinished line or event left.
    QStringList overlong;
    const QStringList rest = process ? m_output.take(process->readAll(), &overlong) : QStringList();
    for (const QString& text : rest)
        takeOutputLine(text);
    for (const QString& piece : overlong)
        emitLog(piece);
    for (const QString& text : m_output.finish())
        takeOutputLine(text);
    emitLog(QStringLiteral("[启动器] 游戏进程已退出（代码 %1）").arg(exitCode));

    addPlayTime();
    RiviviziConfig& config = RiviviziConfig::instance();

    const CrashAnalysis analysis =
        CrashAnalysis::analyze(config, versionId, startTime, exitCode, javaPath, recentLines);
    // A game that never started did not crash: the launch itself reports why.
    if (m_runStarted && !stopRequested && analysis.crashed && (exitCode != 0 || !analysis.reportPath.isEmpty())) {
        emitLog(QStringLiteral("[启动器] 检测到异常退出：%1").arg(analysis.title));
        emit crashed(analysis);
    }
    emit exited(exitCode);
}
