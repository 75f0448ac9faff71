#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// The news pictures, downloaded once per address on the GUI thread, scaled
// down to each width a caller asks for and kept in memory until exit.
// Failures call nothing: the waiting widget keeps its placeholder, and the
// next request of that address tries again.
class NewsImageCache : public QObject {
    Q_OBJECT

public:
    using Callback = std::function<void(const QPixmap&)>;

    static constexpr qint64 kMaxBytes = 20 * 1024 * 1024;
    static constexpr int kMaxSide = 8192;          // per side, as the picture's header announces it
    static constexpr int kTransferTimeoutMs = 15000;   // without a byte arriving

    static NewsImageCache& instance();

    // The stored picture of (address, width), or a null pixmap; never downloads.
    QPixmap cached(const QString& address, int width) const;

    // Calls back with the picture of (address, width): at once when stored,
    // else once its download finishes and decodes. Only http and https
    // addresses are fetched; an empty or other address does nothing.
    void request(const QString& address, int width, const Callback& callback);

    // Lets tests shorten the 15 s transfer time-out.
    void setTransferTimeout(int ms);

private:
    NewsImageCache();
    void finish(const QString& address, QNetworkReply* reply);
    void shutDown();
    static QString keyOf(const QString& address, int width);

    // Deleted with the application object, so its network thread never
    // outlives Qt; requests after that do nothing.
    QNetworkAccessManager* manager = nullptr;
    QHash<QString, QPixmap> pixmaps;
    QHash<QString, QList<Callback>> pending;
    QSet<QString> inFlight;
};
