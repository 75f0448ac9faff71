#include "game/GameRivivizi.h"

#include "foundation/RiviviziConfig.h"
#include "game/Natives.h"
#include "game/TokenMask.h"

#include <QPointer>
#include <QProcessEnvironment>
#include <QTimer>

namespace {

// Output lines kept for the crash analysis.
constexpr int kRecentLineLimit = 400;
// A line longer than this without a line feed is passed on in one piece.
constexpr int kOutputBufferLimit = 65536;
constexpr int kStartTimeoutMs = 8000;
constexpr int kKillDelayMs = 3000;

const char* const kWindowMarkers[] = {"Backend library: LWJGL", "Setting user", "Backend library: OpenGL",
                                      "[Render thread"};

// One output line as text: UTF-8 up to the first NUL byte.
QString decodeLine(QByteArray bytes)
{
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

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
        process = new QProcess(this);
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
        const QString reason = process->errorString();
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
    outputBuffer.append(process->readAll());
    int end;
    while ((end = outputBuffer.indexOf('\n')) >= 0) {
        QByteArray raw = outputBuffer.left(end);
        outputBuffer.remove(0, end + 1);
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = tokenmask::mask(decodeLine(raw), m_secrets);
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
    while (outputBuffer.size() > kOutputBufferLimit) {
        const int cut = tokenmask::safeCut(outputBuffer, kOutputBufferLimit, m_secrets);
        emitLog(decodeLine(outputBuffer.left(cut)));
        outputBuffer.remove(0, cut);
    }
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

void GameRivivizi::onError(QProcess::ProcessError error)
{
    emitLog(QStringLiteral("[启动器] 进程错误：%1").arg(static_cast<int>(error)));
    onFinished(-1);
}

void GameRivivizi::onFinished(int exitCode)
{
    if (finishHandled.exchange(true))
        return;
    emitLog(QStringLiteral("[启动器] 游戏进程已退出（代码 %1）").arg(exitCode));

    RiviviziConfig& config = RiviviziConfig::instance();
    if (windowSeen && startTime.isValid()) {
        const qint64 seconds = qMax<qint64>(0, startTime.secsTo(QDateTime::currentDateTime()));
        config.playSeconds += seconds;
        config.lastPlayAt = QDateTime::currentSecsSinceEpoch();
        config.save();
        emitLog(QStringLiteral("[启动器] 本次游玩 %1 分钟，累计 %2 小时")
                    .arg(seconds / 60)
                    .arg(QString::number(config.playSeconds / 3600.0, 'f', 1)));
    }

    const CrashAnalysis analysis =
        CrashAnalysis::analyze(config, versionId, startTime, exitCode, javaPath, recentLines);
    // A game that never started did not crash: the launch itself reports why.
    if (m_runStarted && !stopRequested && analysis.crashed && (exitCode != 0 || !analysis.reportPath.isEmpty())) {
        emitLog(QStringLiteral("[启动器] 检测到异常退出：%1").arg(analysis.title));
        emit crashed(analysis);
    }
    emit exited(exitCode);
}
