/*
 * Serves mod icons from memory, then from the disk cache, then from the network, and announces
 * them through iconReady. A download gathers its body in capped pieces and passes it to
 * onIconReply, which decodes it, stores it in both caches or retries once with the PNG address.
 * Addresses that fail for good go into failedIcons and are not tried again until clearIconCache.
 * Throughout, caches and signals use the address the caller asked for, even when the image came
 * from another one.
 */
#include "mods/ModManager.h"
#include "foundation/EnvSwitches.h"
#include "foundation/GameFolderLayout.h"
#include "foundation/SafeRead.h"

#include "foundation/RiviviziConfig.h"
#include "foundation/SafeWrite.h"
#include "foundation/Trace.h"
#include "foundation/Util.h"
#include "mods/ModPlatform.h"
#include "net/Http.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmapCache>

namespace {

constexpr qint64 kIconBodyCap = 8 * 1024 * 1024;
constexpr int kIconMaxSide = 4096;
constexpr int kIconCover = 96;

bool webpDecodable()
{
    // Worked out on the first call and kept for the life of the process, so a later change of the
    // variable has no effect.
    static const bool decodable = !qEnvironmentVariableIsSet(envswitch::kNoWebp)
        && QImageReader::supportedImageFormats().contains("webp");
    return decodable;
}

bool iconDebug()
{
    return qEnvironmentVariableIsSet(envswitch::kDlDebug);
}

// Decodes an icon (format from the content), refusing pictures that would
// take far more memory than any icon needs.
QImage decodeIcon(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the image header, before the pixels are decoded. At the limit of 4096 x
    // 4096 with 4 bytes a pixel, a picture takes 64 MiB; one whose size cannot be told is refused
    // as well.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kIconMaxSide || size.height() > kIconMaxSide)
        return QImage();
    return reader.read();
}

QPixmap coverPixmap(const QImage& image)
{
    // Expanding makes the shorter side 96 and lets the longer one run over: 200 x 100 becomes 192
    // x 96, so a square tile can be filled without gaps.
    return QPixmap::fromImage(
        image.scaled(kIconCover, kIconCover, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
}

QString iconCacheFolder()
{
    return GameFolderLayout(RiviviziConfig::instance().gameDir).iconCacheDir();
}

} // namespace

void ModManager::requestIcon(const QString& url)
{
    if (url.isEmpty())
        return;
    const auto cached = iconCache.constFind(url);
    if (cached != iconCache.constEnd()) {
        // A cached icon is announced before this call returns, so the receiver must be connected
        // to iconReady beforehand.
        emit iconReady(url, cached.value());
        return;
    }
    if (failedIcons.contains(url))
        return;
    QByteArray cachedBytes;
    // A cache file that is missing, over the cap or no longer decodable just falls through to the
    // download, which writes it anew.
    if (util::readRegularFile(iconCacheFolder() + QLatin1Char('/') + modplatform::iconCacheName(url), kIconBodyCap,
                              &cachedBytes)) {
        const QImage image = decodeIcon(cachedBytes);
        if (!image.isNull()) {
            const QPixmap pixmap = coverPixmap(image);
            iconCache.insert(url, pixmap);
            emit iconReady(url, pixmap);
            return;
        }
    }
    QString fetchUrl = url;
    if (!webpDecodable()) {
        const QString png = modplatform::modrinthPngIcon(url);
        if (!png.isEmpty())
            fetchUrl = png;
    }
    downloadIcon(url, fetchUrl, false);
}

void ModManager::downloadIcon(const QString& url, const QString& fetchUrl, bool pngFallback)
{
    QNetworkRequest request{QUrl(fetchUrl)};
    request.setHeader(QNetworkRequest::UserAgentHeader, net::userAgent());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(m_iconTimeoutMs);
    QNetworkReply* reply = network->get(request);
    // Small read buffer: the body is taken piece by piece and cut off at the cap.
    reply->setReadBufferSize(64 * 1024);
    // Both lambdas share the body and the flag, which therefore outlive this function for as long
    // as the reply's connections exist.
    auto body = std::make_shared<QByteArray>();
    auto overCap = std::make_shared<bool>(false);
    const auto take = [this, reply, body, overCap] {
        if (*overCap)
            return;
        // Asking for one byte more than the cap lets a body of exactly 8 MiB pass, while a single
        // byte beyond it proves the excess.
        const QByteArray chunk = reply->read(kIconBodyCap + 1 - body->size());
        m_iconBytesRead += chunk.size();
        body->append(chunk);
        if (body->size() > kIconBodyCap) {
            *overCap = true;
            // The flag has to be up before this call, because abort() makes the reply emit
            // finished, and that handler must see it to discard the body.
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::readyRead, this, take);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, fetchUrl, pngFallback, body, overCap, take] {
        // Bytes may still be waiting after the last readyRead. This final take can itself pass the
        // cap, which is why the flag is tested again below.
        if (!*overCap)
            take();
        if (*overCap)
            body->clear();
        onIconReply(reply, url, fetchUrl, pngFallback, body);
    });
}

void ModManager::onIconReply(QNetworkReply* reply, const QString& url, const QString& fetchUrl, bool pngFallback,
                             const std::shared_ptr<QByteArray>& body)
{
    reply->deleteLater();
    const bool fine = reply->error() == QNetworkReply::NoError && !body->isEmpty();
    const QImage image = fine ? decodeIcon(*body) : QImage();
    if (iconDebug())
        util::trace("[icon] %s -> err=%d bytes=%d ok=%d\n", qPrintable(fetchUrl), int(reply->error()),
                     int(body->size()), image.isNull() ? 0 : 1);
    if (image.isNull()) {
        const QString png = pngFallback ? QString() : modplatform::modrinthPngIcon(url);
        // The retry ends here in three cases: this was already the fallback, the address has no
        // PNG form, or the PNG form is what was just fetched. Without these tests a broken icon
        // would be requested over and over.
        if (png.isEmpty() || png == fetchUrl) {
            failedIcons.insert(url);
            return;
        }
        if (iconDebug())
            util::trace("[icon] 回退 png: %s\n", qPrintable(png));
        downloadIcon(url, png, true);
        return;
    }
    const QPixmap pixmap = coverPixmap(image);
    iconCache.insert(url, pixmap);
    const QString folder = iconCacheFolder();
    util::ensureDir(folder);
    QByteArray png;
    QBuffer buffer(&png);
    // The file holds the decoded image at full size, as PNG whatever format arrived, and is scaled
    // again when loaded. If writing fails, the icon still shows from memory.
    if (buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"))
        util::writeFileAtomically(folder + QLatin1Char('/') + modplatform::iconCacheName(url), png,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                      | QFileDevice::ReadOther);
    emit iconReady(url, pixmap);
}

void ModManager::clearIconCache()
{
    // Files in the disk cache stay, so the next request may be answered from there; clearing the
    // failures gives those addresses another try.
    iconCache.clear();
    failedIcons.clear();
    QPixmapCache::clear();
}
