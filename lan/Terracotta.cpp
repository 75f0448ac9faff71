#include "lan/Terracotta.h"
#include "foundation/SafeRead.h"

#include "foundation/RiviviziConfig.h"
#include "foundation/Util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QUrlQuery>

namespace {

const char kUserAgent[] = "VelmarRivivizi";

QString stateText(const QString& name)
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("waiting"), QStringLiteral("待机")},
        {QStringLiteral("host-scanning"), QStringLiteral("正在扫描本机游戏端口")},
        {QStringLiteral("host-starting"), QStringLiteral("正在创建房间")},
        {QStringLiteral("host-ok"), QStringLiteral("房间已就绪")},
        {QStringLiteral("guest-connecting"), QStringLiteral("正在连接房主")},
        {QStringLiteral("guest-starting"), QStringLiteral("正在建立隧道")},
        {QStringLiteral("guest-ok"), QStringLiteral("已加入房间")},
    };
    // A name that is not in the table is shown as it came.
    return texts.value(name, name);
}

QString failureText(int type)
{
    switch (type) {
    case 0: return QStringLiteral("无法连接房主（房间已关闭或网络不稳定）");
    case 1: return QStringLiteral("与房主的连接中断");
    case 2: return QStringLiteral("加入方 EasyTier 崩溃");
    case 3: return QStringLiteral("房主 EasyTier 崩溃");
    case 4: return QStringLiteral("房主端的游戏服务器已失联");
    case 5: return QStringLiteral("联机协议错误，请反馈给陶瓦作者");
    default: return QStringLiteral("未知错误");
    }
}

// A whole JSON number, else -1.
int wholeNumber(const QJsonValue& v)
{
    if (!v.isDouble())
        return -1;
    const double d = v.toDouble();
    if (d != double(qint64(d)) || d < 0 || d > 2147483647.0)
        return -1;
    return int(d);
}

// Goes by content, so an archive or a text file that happens to be called terracotta-something is
// passed over. The execute bit is not asked for here, because start() adds it.
bool looksExecutable(const QFileInfo& info)
{
    if (!info.isFile() || info.isSymLink() || info.size() <= 0)
        return false;
    QByteArray head;
    if (!util::readRegularFileHead(info.absoluteFilePath(), 4, &head))
        return false;
    // The literal is split because a hex escape takes in every hex digit that follows, and the E
    // of ELF is one.
    return head == QByteArray("\x7f" "ELF", 4) || head.startsWith("#!");
}

} // namespace

Terracotta& Terracotta::instance()
{
    static Terracotta driver;
    return driver;
}

Terracotta::Terracotta(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_pollTimer(new QTimer(this))
    , m_portTimer(new QTimer(this))
    , m_expectedSha256(QStringLiteral(VR_TERRACOTTA_SHA256).trimmed().toLower())
{
    m_pollTimer->setInterval(kStatePollMs);
    connect(m_pollTimer, &QTimer::timeout, this, &Terracotta::pollState);
    m_portTimer->setInterval(kPortPollMs);
    m_portTimer->setTimerType(Qt::PreciseTimer);   // 90 polls are the 14.56 s the tool gets
    connect(m_portTimer, &QTimer::timeout, this, &Terracotta::checkPortFile);
}

// The signals are cut first, since waiting for the killed process would otherwise deliver finished
// to an object that is being destroyed.
Terracotta::~Terracotta()
{
    if (m_process) {
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(kKillWaitMs);
        }
    }
}

QString Terracotta::version()
{
    return QStringLiteral(VR_TERRACOTTA_VERSION);
}

QString Terracotta::executableName()
{
    return QStringLiteral(VR_TERRACOTTA_EXE);
}

// Creates the folder beside the configuration file if needed, so even a mere lookup through
// exePath() can create it.
QString Terracotta::toolsDir()
{
    const QString dir = QFileInfo(RiviviziConfig::configPath()).absolutePath() + QStringLiteral("/tools");
    util::ensureDir(dir);
    return dir;
}

// The expected file name has priority. After it, names beginning with "terracotta" are tried in
// alphabetical order regardless of case, and the first that looks executable wins.
QString Terracotta::findExecutableIn(const QString& folder)
{
    const QDir dir(folder);
    const QFileInfo exact(dir.filePath(executableName()));
    if (looksExecutable(exact))
        return exact.absoluteFilePath();
    const QFileInfoList candidates = dir.entryInfoList({QStringLiteral("terracotta*")},
                                                       QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& info : candidates) {
        if (looksExecutable(info))
            return info.absoluteFilePath();
    }
    return QString();
}

// Looks in the folder itself and then one level down, as when an archive was unpacked into its own
// directory. Anything deeper is not found, and linked folders are not entered.
QString Terracotta::findExecutable(const QString& folder)
{
    const QString top = findExecutableIn(folder);
    if (!top.isEmpty())
        return top;
    const QFileInfoList subfolders = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                                                QDir::Name);
    for (const QFileInfo& sub : subfolders) {
        const QString found = findExecutableIn(sub.absoluteFilePath());
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

// With nothing found this still returns the path where the program would be, so a result does not
// mean that the file exists. isInstalled() therefore tests the file itself.
QString Terracotta::exePath()
{
    const QString dir = toolsDir();
    const QString found = findExecutable(dir);
    return found.isEmpty() ? QDir(dir).filePath(executableName()) : found;
}

bool Terracotta::isInstalled()
{
    const QFileInfo info(exePath());
    return info.isFile() && info.size() > 0;
}

// A process that is still starting counts as running.
bool Terracotta::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void Terracotta::start()
{
    if (isRunning()) {
        emit logLine(QStringLiteral("陶瓦已在运行"));
        return;
    }
    if (!isInstalled()) {
        emit logLine(QStringLiteral("未找到陶瓦程序，请先点击「下载陶瓦」"));
        emit changed();
        return;
    }
    // Raised before anything is replaced, so a delayed stop() of the previous run cannot end the
    // new process.
    ++m_generation;
    if (m_process) {
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
    }
    if (m_statePoll) {
        // Disconnected first, because abort() emits finished at once. The pointer must be null
        // afterwards, or pollState() would take the old request for one still under way and never
        // send another.
        m_statePoll->disconnect(this);
        m_statePoll->abort();
        m_statePoll->deleteLater();
        m_statePoll = nullptr;
    }
    m_controlPort = 0;
    m_actions.clear();
    // One below the lowest valid index, so a first state with index 0 counts as new.
    m_lastIndex = -1;
    m_lastStateName.clear();
    m_lastState = QJsonObject();
    m_portTries = 0;
    m_portFilePath = QDir(m_privateDir.path()).filePath(QStringLiteral("vorivizovirevo-terracotta-port.json"));
    // A file left from the previous start would otherwise be read as the new program's port.
    QFile::remove(m_portFilePath);

    const QString exe = exePath();
    // A file extracted without its execute bit is given it for its owner.
    QFile file(exe);
    if (!(file.permissions() & QFileDevice::ExeOwner))
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    m_process = new QProcess(this);
    m_process->setProgram(exe);
    m_process->setArguments({QStringLiteral("--hmcl"), m_portFilePath});
    m_process->setWorkingDirectory(toolsDir());
    m_process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    connect(m_process, &QProcess::readyReadStandardOutput, this,
            [this] { onOutput(QProcess::StandardOutput); });
    connect(m_process, &QProcess::readyReadStandardError, this,
            [this] { onOutput(QProcess::StandardError); });
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus) { onFinished(code); });
    emit logLine(QStringLiteral("正在启动陶瓦 %1 …").arg(version()));
    m_process->start(QIODevice::ReadWrite);
    // Blocks the calling thread until the process is up or kStartWaitMs has passed. The port file
    // is watched only after a successful start.
    if (m_process->waitForStarted(kStartWaitMs))
        m_portTimer->start();
    else
        emit logLine(QStringLiteral("陶瓦启动失败：")
                     + (m_process->error() == QProcess::FailedToStart ? QStringLiteral("程序无法运行（文件缺失或没有执行权限）")
                                                                       : QStringLiteral("程序没有在限定时间内启动")));
    emit changed();
}

// Runs on each tick of the port timer. A file that is absent, empty or holds no usable port just
// means waiting for the next tick; after kPortPolls such tries, the following tick gives up.
void Terracotta::checkPortFile()
{
    if (++m_portTries > kPortPolls) {
        m_portTimer->stop();
        emit logLine(QStringLiteral("等待陶瓦控制端口超时，请检查程序是否被杀毒软件拦截"));
        return;
    }
    QByteArray content;
    if (!util::readRegularFileHead(m_portFilePath, 4096, &content))
        return;
    if (content.isEmpty())
        return;
    // Two forms are understood: a JSON object such as {"port": 25000} and the bare text 25000. The
    // text form is tried whenever the object gives no port, and the range check below applies to
    // both.
    int port = 0;
    const QJsonDocument doc = QJsonDocument::fromJson(content);
    if (doc.isObject() && !doc.object().isEmpty()) {
        const int p = wholeNumber(doc.object().value(QStringLiteral("port")));
        if (p > 0)
            port = p;
    }
    if (port == 0) {
        bool ok = false;
        const int p = content.trimmed().toInt(&ok, 10);
        if (ok && p > 0)
            port = p;
    }
    if (port <= 0 || port > 65535)
        return;
    m_portTimer->stop();
    m_controlPort = port;
    emit logLine(QStringLiteral("陶瓦控制端口 %1 已就绪").arg(port));
    m_pollTimer->start();
    // Called directly so that the first state does not wait for a whole timer interval.
    pollState();
    emit changed();
}

void Terracotta::pollState()
{
    if (m_controlPort <= 0 || m_statePoll)
        return;   // one poll at a time
    QUrl url(QStringLiteral("http://127.0.0.1:%1/state").arg(m_controlPort));
    QNetworkRequest r(url);
    r.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent));
    r.setTransferTimeout(kStateTimeoutMs);
    QNetworkReply* reply = m_network->get(r);
    m_statePoll = reply;
    const int generation = m_generation;
    // A failed poll is not reported, as the next tick tries again. The generation is compared
    // because a reply may arrive after stopNow(), when its state belongs to a run that has ended.
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] {
        reply->deleteLater();
        if (m_statePoll == reply)
            m_statePoll = nullptr;
        if (generation != m_generation || reply->error() != QNetworkReply::NoError)
            return;
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
        if (doc.isObject() && !doc.object().isEmpty())
            applyState(doc.object());
    });
}

// Drops a state that brings nothing new. After index 7 "waiting", another 7 "waiting" is ignored,
// 8 "waiting" is stored without a log line, and 6 "host-ok" is taken because the name differs,
// with m_lastIndex staying at 7. A state without a usable index gives -1 and is applied every
// time.
void Terracotta::applyState(const QJsonObject& state)
{
    const int index = wholeNumber(state.value(QStringLiteral("index")));
    const QString name = state.value(QStringLiteral("state")).toString();
    if (index >= 0 && index <= m_lastIndex && name == m_lastStateName)
        return;
    m_lastState = state;
    if (name != m_lastStateName) {
        m_lastStateName = name;
        if (name == QLatin1String("exception")) {
            const QJsonValue type = state.value(QStringLiteral("type"));
            // A missing type, or one that is not a whole number, becomes -1 and gets the text for
            // an unknown error.
            emit logLine(QStringLiteral("陶瓦异常：") + failureText(type.isDouble() ? wholeNumber(type) : -1));
        } else if (!name.isEmpty()) {
            emit logLine(QStringLiteral("陶瓦状态：") + stateText(name));
        }
    }
    if (index > m_lastIndex)
        m_lastIndex = index;
    emit changed();
}

// Puts a command in the queue, or drops it when there is no control port yet. The address is fixed
// here, so a queued command keeps the port that was valid when it was made.
void Terracotta::sendAction(const QString& path, const QList<QPair<QString, QString>>& query)
{
    if (m_controlPort <= 0)
        return;
    QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(m_controlPort) + path);
    if (!query.isEmpty()) {
        QUrlQuery q;
        q.setQueryItems(query);
        url.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    QNetworkRequest r(url);
    r.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent));
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A tool that stops answering holds up the queue for a few seconds only.
    r.setTransferTimeout(5000);
    m_actions.append(r);
    sendNextAction();
}

// Sends the oldest command if none is under way, so commands reach the program in the order they
// were made. The flag is cleared before the next call, which would otherwise return at once. The
// reply's content and its errors are ignored; what a command achieved shows in the polled state.
void Terracotta::sendNextAction()
{
    if (m_actionInFlight || m_actions.isEmpty())
        return;
    m_actionInFlight = true;
    QNetworkReply* reply = m_network->get(m_actions.takeFirst());
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->readAll();
        reply->deleteLater();
        m_actionInFlight = false;
        sendNextAction();
    });
}

// Only asks the program to begin; progress arrives later through applyState(). A blank player name
// is left out of the query instead of being sent empty.
void Terracotta::hostRoom(const QString& player)
{
    const QString name = player.trimmed();
    QList<QPair<QString, QString>> query;
    if (!name.isEmpty())
        query.append({QStringLiteral("player"), name});
    sendAction(QStringLiteral("/state/scanning"), query);
    emit logLine(QStringLiteral("已请求创建房间，等待游戏局域网端口…"));
}

void Terracotta::joinRoom(const QString& room, const QString& player)
{
    const QString code = room.trimmed();
    const QString name = player.trimmed();
    QList<QPair<QString, QString>> query{{QStringLiteral("room"), code}};
    if (!name.isEmpty())
        query.append({QStringLiteral("player"), name});
    sendAction(QStringLiteral("/state/guesting"), query);
    emit logLine(QStringLiteral("正在加入房间 %1 …").arg(code));
}

void Terracotta::resetState()
{
    sendAction(QStringLiteral("/state/ide"), {});
    // With name and index forgotten, the next polled state is applied and logged even if it equals
    // the last one.
    m_lastStateName.clear();
    m_lastIndex = -1;
}

// Asks the program to quit and returns at once. Whatever still runs after kGraceMs is ended by the
// timer below, and until then isRunning() can stay true. With no process running, only the timers
// and the control state are cleared.
void Terracotta::stop()
{
    if (!isRunning()) {
        m_pollTimer->stop();
        m_portTimer->stop();
        m_controlPort = 0;
        m_actions.clear();
    m_actions.clear();
        emit changed();
        return;
    }
    if (m_controlPort > 0)
        sendAction(QStringLiteral("/panic"), {{QStringLiteral("peaceful"), QStringLiteral("true")}});
    // If the program quits by itself and start() is called within the grace time, the generation
    // goes from 3 to 4, say, and the timer holding 3 leaves the new run alone. The QPointer covers
    // a process object deleted in between.
    const int generation = m_generation;
    QPointer<QProcess> process(m_process);
    QTimer::singleShot(kGraceMs, this, [this, generation, process] {
        if (generation != m_generation)
            return;
        if (process && process->state() != QProcess::NotRunning) {
            // terminate() is a request that the program may ignore, so kill() follows after
            // kKillWaitMs. Both waits block the calling thread.
            process->terminate();
            if (!process->waitForFinished(kKillWaitMs)) {
                process->kill();
                process->waitForFinished(kKillWaitMs);
            }
        }
        m_pollTimer->stop();
        m_portTimer->stop();
        m_controlPort = 0;
        m_actions.clear();
    m_actions.clear();
        m_lastState = QJsonObject();
        emit changed();
    });
}

// The blocking counterpart of stop(): it sends no quit command, has no grace time, and returns
// after at most about twice termWaitMs. onFinished() can run during the wait, so listeners may get
// changed() more than once.
void Terracotta::stopNow(int termWaitMs)
{
    ++m_generation;   // a pending graceful stop has nothing left to do
    m_pollTimer->stop();
    m_portTimer->stop();
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(termWaitMs)) {
            m_process->kill();
            m_process->waitForFinished(termWaitMs);
        }
    }
    m_controlPort = 0;
    m_actions.clear();
    m_lastState = QJsonObject();
    emit changed();
}

// Empty when the last state has no such text, and also after a stop or exit, because m_lastState
// is cleared then.
QString Terracotta::difficulty() const
{
    const QJsonValue v = m_lastState.value(QStringLiteral("difficulty"));
    return v.isString() ? v.toString() : QString();
}

void Terracotta::onOutput(QProcess::ProcessChannel channel)
{
    if (!m_process)
        return;
    // readAll() takes from the current read channel only, so it has to be switched to the one that
    // signalled.
    m_process->setReadChannel(channel);
    QByteArray bytes = m_process->readAll();
    // Everything from the first zero byte of this read onwards is discarded.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    const QStringList pieces = QString::fromUtf8(bytes).trimmed().split(QLatin1Char('\n'));
    for (const QString& piece : pieces) {
        const QString line = piece.trimmed();
        if (!line.isEmpty())
            emit logLine(QStringLiteral("[陶瓦] ") + line);
    }
}

// Reached on any exit of a process that is still connected, whether asked for or not. With the
// port at 0, later commands are dropped. The QProcess object is kept until the next start()
// replaces it.
void Terracotta::onFinished(int exitCode)
{
    emit logLine(QStringLiteral("陶瓦进程已退出（code %1）").arg(exitCode));
    m_controlPort = 0;
    m_actions.clear();
    m_pollTimer->stop();
    m_lastState = QJsonObject();
    emit changed();
}
