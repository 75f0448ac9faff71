/*
 * Fetches pictures over the network, decodes and scales them, and hands the results to waiting
 * callbacks. A request is answered from the pixmap table when it can be; otherwise its callback
 * waits under a key of address and width while a single download per address runs, and the end of
 * that download serves each width waiting for it. The tables are used without locks, so calls
 * belong on one thread. Once the shut-down routine has run, the manager is null, and that null is
 * what stops new downloads.
 */
#include "app/NewsImageCache.h"

#include "foundation/Trace.h"
#include "net/Http.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// The whole body as an image, or a null one for anything that is not a
// picture of a sane size (HTML error pages, oversized headers).
QImage decode(const QByteArray& body)
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The buffer has no file name to go by, so the format is judged from the bytes.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return QImage();
    const QSize size = reader.size();
    // The size comes from the header, before any pixels are decoded: 9000x10 is refused here
    // without memory for the picture, while 8192x8192 passes. A format that can't tell its size is
    // refused too.
    if (!size.isValid() || size.width() > NewsImageCache::kMaxSide || size.height() > NewsImageCache::kMaxSide) {
        util::trace("[news] picture of %dx%d refused\n", size.width(), size.height());
        return QImage();
    }
    return reader.read();
}

} // namespace

NewsImageCache& NewsImageCache::instance()
{
    static NewsImageCache cache;
    return cache;
}

NewsImageCache::NewsImageCache()
    : manager(new QNetworkAccessManager)
{
    manager->setTransferTimeout(kTransferTimeoutMs);
    // Qt runs this routine while the application object is being destroyed, which is earlier than
    // the destruction of the function-local static.
    qAddPostRoutine([] { instance().shutDown(); });
}

void NewsImageCache::shutDown()
{
    if (!manager)
        return;
    // Cutting the replies off first keeps finish() from being called by the aborts that deleting
    // the manager sets off.
    for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>())
        reply->disconnect(this);
    delete manager;   // aborts what is still running; no callback follows
    manager = nullptr;
    pending.clear();
    inFlight.clear();
}

void NewsImageCache::setTransferTimeout(int ms)
{
    if (manager)
        manager->setTransferTimeout(ms);
}

QString NewsImageCache::keyOf(const QString& address, int width)
{
    // "a.png" at width 320 becomes "a.png@320"; finish() takes this form apart again.
    return address + QLatin1Char('@') + QString::number(width);
}

QPixmap NewsImageCache::cached(const QString& address, int width) const
{
    return pixmaps.value(keyOf(address, width));
}

void NewsImageCache::request(const QString& address, int width, const Callback& callback)
{
    if (address.isEmpty())
        return;
    const QString key = keyOf(address, width);
    const auto stored = pixmaps.constFind(key);
    if (stored != pixmaps.constEnd()) {
        // A stored picture calls back before request() returns, so the caller must be ready for
        // that.
        if (callback)
            callback(stored.value());
        return;
    }
    const QUrl url(address);
    if (!manager || !net::isHttpAddress(url))
        return;

    // The callback joins the waiting list before the check for a running download. Widths 100 and
    // 300 of one address thus make two keys but one download.
    pending[key].append(callback);
    if (inFlight.contains(address))
        return;
    inFlight.insert(address);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, net::userAgent());
    QNetworkReply* reply = manager->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // The total is -1 when the server announces no length, so the bytes received are checked
        // as well. The mark is set before abort(), because the abort leads to finish(), which
        // reads it.
        if (received > kMaxBytes || total > kMaxBytes) {
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, address, reply] { finish(address, reply); });
}

void NewsImageCache::finish(const QString& address, QNetworkReply* reply)
{
    // This runs inside a signal of the reply, so the reply may only be deleted later.
    reply->deleteLater();
    inFlight.remove(address);

    QImage image;
    const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray().toLower();
    if (reply->error() != QNetworkReply::NoError || reply->property("tooLarge").toBool()) {
        util::trace("[news] picture %s: %s\n", qPrintable(address),
                     reply->property("tooLarge").toBool() ? "larger than 20 MiB" : qPrintable(reply->errorString()));
    } else if (!type.startsWith("text/")) {
        // A reply without a content type gets here too, and decode() then judges its bytes.
        image = decode(reply->readAll());
    }

    // The keys of exactly this address: its own text, "@" and a width in
    // digits (an address may itself hold "@").
    const QString prefix = address + QLatin1Char('@');
    // The keys are collected first because take() below changes the hash, and a callback may add
    // to it through request().
    QList<QPair<QString, int>> keys;
    for (auto it = pending.constBegin(); it != pending.constEnd(); ++it) {
        if (!it.key().startsWith(prefix))
            continue;
        bool number = false;
        // For address "a", the key "a@b@50" also has the prefix "a@", but its rest "b@50" is no
        // number, so it's left to its own download.
        const int width = it.key().mid(prefix.size()).toInt(&number);
        if (number)
            keys.append({it.key(), width});
    }

    const QPixmap picture = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    for (const auto& [key, width] : keys) {
        // The waiting callbacks are removed even when there is no picture, so a failed address
        // leaves nothing behind.
        const QList<Callback> callbacks = pending.take(key);
        if (picture.isNull())
            continue;
        // Pictures are never enlarged: one 800 wide is scaled for width 320 but kept as it is for
        // 1000, and also for 0 or less.
        const QPixmap scaled = width > 0 && width < picture.width()
            ? picture.scaledToWidth(width, Qt::SmoothTransformation)
            : picture;
        // Stored before the callbacks run, so one that asks for the same key again finds it.
        pixmaps.insert(key, scaled);
        for (const Callback& callback : callbacks) {
            if (callback)
                callback(scaled);
        }
    }
}
