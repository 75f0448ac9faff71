// The download half of Terracotta: ranked sources, resume, stall watch,
// the digest check and the install into the tools folder.
#include "lan/Terracotta.h"

#include "foundation/ErrorText.h"
#include "foundation/OutsideServices.h"
#include "foundation/Tar.h"
#include "foundation/FileHash.h"
#include "foundation/Trace.h"
#include "foundation/Util.h"
#include "net/Probe.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent>

namespace {

constexpr int kProbeMs = 1800;
constexpr qint64 kProbeBytes = 4194304;
constexpr int kTransferTimeoutMs = 15000;
constexpr int kStallTickMs = 4000;
constexpr int kStallTicks = 2;            // a third idle tick abandons the source
constexpr qint64 kWorthlessBytes = 65535;
constexpr int kProxyCount = 3;
// The release is a few MiB; a source that sends more is not sending it, and
// without this stop one that never ends would fill the disk before the
// digest could refuse it.
constexpr qint64 kMaxReleaseBytes = 64LL * 1024 * 1024;
constexpr char kOverCapProperty[] = "vrOverCap";

// Appends what the reply has to the partial file; false (and the reply
// aborted, marked as too large) once the file passes the release cap.
bool appendWithinCap(QNetworkReply* reply, QFile* part)
{
    part->write(reply->readAll());
    if (part->size() <= kMaxReleaseBytes)
        return true;
    reply->setProperty(kOverCapProperty, true);
    reply->abort();
    return false;
}

QString platformPart()
{
    return util::archName() == QLatin1String("arm64") ? QStringLiteral("linux-arm64") : QStringLiteral("linux-x86_64");
}

} // namespace

QString Terracotta::archiveName()
{
    return QStringLiteral("terracotta-%1-%2-pkg.tar.gz").arg(version(), platformPart());
}

QString Terracotta::releaseUrl()
{
    return services::url(services::Service::CodeHost, QStringLiteral("/%1/releases/download/v%2/%3")
                                                          .arg(QStringLiteral(VR_TERRACOTTA_REPO), version(), archiveName()));
}

QStringList Terracotta::downloadSources()
{
    QStringList out;
    const QString direct = releaseUrl();
    for (QString proxy : services::values(services::Service::DownloadProxies).mid(0, kProxyCount)) {
        if (!proxy.endsWith(QLatin1Char('/')))
            proxy += QLatin1Char('/');
        out << proxy + direct;
    }
    out << direct;
    return out;
}

QString Terracotta::downloadFolder() const
{
    return m_downloadDir ? m_downloadDir->path() : QString();
}

void Terracotta::endDownload(bool ok, const QString& message)
{
    m_downloading = false;
    m_downloadDir.reset();   // no file of the download stays behind
    emit downloadDone(ok, message);
}

bool Terracotta::canDownload() const
{
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    return hex64.match(m_expectedSha256).hasMatch();
}

QString Terracotta::missingDigestText()
{
    return QStringLiteral("未配置陶瓦发行包的校验值，无法自动安装；可手动解压到 ") + toolsDir();
}

void Terracotta::downloadBinary()
{
    if (m_downloading)
        return;
    m_downloading = true;
    m_sources.clear();
    m_sourceIndex = 0;
    m_bytesGot = 0;
    m_bytesTotal = 0;
    // Only checked code is installed: without a digest nothing is fetched.
    if (!canDownload()) {
        endDownload(false, missingDigestText());
        return;
    }
    m_downloadDir = std::make_unique<QTemporaryDir>();
    if (!m_downloadDir->isValid()) {
        endDownload(false, QStringLiteral("无法写入临时文件"));
        return;
    }
    const QStringList given = downloadSources();
    QList<QUrl> urls;
    for (const QString& s : given)
        urls << QUrl(s);
    emit logLine(QStringLiteral("正在测速下载源…"));
    QPointer<Terracotta> self(this);
    (void)QtConcurrent::run([self, urls, given] {
        const QList<QUrl> ranked = probe::rank(urls, kProbeMs, kProbeBytes);
        QStringList order;
        for (const QUrl& u : ranked)
            order << u.toString();
        for (const QString& s : given) {
            if (!order.contains(s))
                order << s;
        }
        if (self) {
            QMetaObject::invokeMethod(self.data(), [self, order] {
                if (!self)
                    return;
                self->m_sources = order;
                self->m_sourceIndex = 0;
                self->tryNextSource();
            }, Qt::QueuedConnection);
        }
    });
}

void Terracotta::tryNextSource()
{
    if (m_sources.isEmpty())
        m_sources = downloadSources();
    if (m_sourceIndex >= m_sources.size()) {
        endDownload(false, QStringLiteral("下载失败：所有加速源都没通。挂代理后再试，或手动把陶瓦解压到 ") + toolsDir());
        return;
    }
    const QUrl url(m_sources.at(m_sourceIndex++));
    emit logLine(QStringLiteral("下载陶瓦（源 %1/%2 · %3）").arg(m_sourceIndex).arg(m_sources.size()).arg(url.host()));
    QNetworkRequest r(url);
    r.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("VelmarRivivizi"));
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    r.setTransferTimeout(kTransferTimeoutMs);
    const QString partPath = QDir(downloadFolder()).filePath(QStringLiteral("vorivizovirevo-terracotta-") + archiveName()
                                                             + QStringLiteral(".part"));
    m_partFile = new QFile(partPath, this);
    bool opened = false;
    if (m_bytesGot > 0) {
        r.setRawHeader("Range", "bytes=" + QByteArray::number(m_bytesGot) + "-");
        opened = m_partFile->open(QIODevice::WriteOnly | QIODevice::Append);
    } else {
        opened = m_partFile->open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    if (!opened) {
        delete m_partFile;
        m_partFile = nullptr;
        endDownload(false, QStringLiteral("无法写入临时文件"));
        return;
    }
    m_download = m_network->get(r);
    m_resumeOffset = m_bytesGot;
    QNetworkReply* reply = m_download;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (m_partFile && reply == m_download)
            appendWithinCap(reply, m_partFile);
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        if (reply != m_download)
            return;
        m_bytesGot = m_resumeOffset + received;
        if (total > 0 && m_bytesTotal <= 0)
            m_bytesTotal = total + m_resumeOffset;
        emit progress(m_bytesGot, m_bytesTotal);
    });
    m_stallTimer = new QTimer(this);
    m_stallTimer->setInterval(kStallTickMs);
    auto last = std::make_shared<qint64>(m_bytesGot);
    auto idle = std::make_shared<int>(0);
    QTimer* timer = m_stallTimer;
    connect(timer, &QTimer::timeout, this, [this, reply, timer, last, idle] {
        if (m_bytesGot > *last) {
            *last = m_bytesGot;
            *idle = 0;
        } else if (++*idle > kStallTicks) {
            timer->stop();
            emit logLine(QStringLiteral("这个源 12 秒没有数据，换下一个"));
            reply->abort();
        }
    });
    m_stallTimer->start();
    connect(reply, &QNetworkReply::finished, this, &Terracotta::onSourceFinished);
}

bool Terracotta::digestMatches(const QString& path) const
{
    const QString digest = util::fileDigest(path, QCryptographicHash::Sha256);
    return !digest.isEmpty() && digest == m_expectedSha256;
}

void Terracotta::onSourceFinished()
{
    QNetworkReply* reply = m_download;
    m_download = nullptr;
    if (m_stallTimer) {
        m_stallTimer->stop();
        m_stallTimer->deleteLater();
        m_stallTimer = nullptr;
    }
    if (reply->bytesAvailable() > 0 && m_partFile && !reply->property(kOverCapProperty).toBool())
        appendWithinCap(reply, m_partFile);
    const bool overCap = reply->property(kOverCapProperty).toBool();
    const QString partPath = m_partFile ? m_partFile->fileName() : QString();
    if (m_partFile) {
        m_partFile->close();
        m_partFile->deleteLater();
        m_partFile = nullptr;
    }
    const QNetworkReply::NetworkError error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // In the player's words; Qt's own text stays in the trace. A transfer
    // that ended well and still failed brought too little to be the release.
    const QString errorText = error == QNetworkReply::NoError
                                  ? QStringLiteral("下载到的文件过小，不是发行包")
                                  : util::networkFailureText(error, status, reply->url().host());
    if (error != QNetworkReply::NoError)
        util::trace("[terracotta] %s: %s\n", qUtf8Printable(reply->url().toString()),
                     qUtf8Printable(reply->errorString()));
    reply->deleteLater();

    if (overCap) {
        emit logLine(QStringLiteral("这个源发来的数据超过 64 MiB，不是陶瓦发行包，换下一个"));
        QFile::remove(partPath);
        m_bytesGot = 0;
        m_bytesTotal = 0;   // that source's length says nothing of the release
        tryNextSource();
        return;
    }
    if (m_resumeOffset > 0 && status == 200) {
        // The whole file came instead of the range: the same source from 0.
        QFile::remove(partPath);
        --m_sourceIndex;
        m_bytesGot = 0;
        tryNextSource();
        return;
    }
    const bool cancelled = error == QNetworkReply::OperationCanceledError;
    const bool complete = error == QNetworkReply::NoError || (cancelled && m_bytesTotal > 0 && m_bytesGot >= m_bytesTotal);
    if (complete && QFileInfo(partPath).size() > kWorthlessBytes) {
        if (!digestMatches(partPath)) {
            emit logLine(QStringLiteral("这个源的发行包校验不符（可能被篡改或损坏），换下一个"));
            QFile::remove(partPath);
            m_bytesGot = 0;
            tryNextSource();
            return;
        }
        const QString archivePath = partPath.left(partPath.size() - 5);
        QFile::remove(archivePath);
        const bool renamed = QFile::rename(partPath, archivePath);
        if (renamed) {
            installArchive(archivePath);
        } else {
            endDownload(false, QStringLiteral("临时文件改名失败"));
        }
        return;
    }
    if (!cancelled || complete)
        emit logLine(QStringLiteral("这个源没通：") + errorText + QStringLiteral("，换下一个"));
    if (QFileInfo(partPath).size() <= kWorthlessBytes)
        QFile::remove(partPath);
    m_bytesGot = QFileInfo::exists(partPath) ? qMin(m_bytesGot, QFileInfo(partPath).size()) : 0;
    tryNextSource();
}

void Terracotta::installArchive(const QString& archivePath)
{
    QString error;
    const bool ok = util::extractTarGz(archivePath, toolsDir(), &error);
    QFile::remove(archivePath);
    if (!ok) {
        endDownload(false, QStringLiteral("解压失败：") + (error.isEmpty() ? QStringLiteral("发行包损坏") : error));
        return;
    }
    const QString exe = findExecutable(toolsDir());
    if (exe.isEmpty()) {
        endDownload(false, QStringLiteral("发行包里没有找到 terracotta 可执行文件"));
        return;
    }
    emit logLine(QStringLiteral("陶瓦已安装：") + exe);
    endDownload(true, QStringLiteral("陶瓦 %1 已就绪").arg(version()));
    emit changed();
}
