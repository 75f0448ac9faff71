#pragma once

#include "app/NewsItem.h"

#include "foundation/EnvSwitches.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

// The news panel's data: the game-news and Java patch-notes feeds of the
// launcher-content service, merged into one compact document, and the parser
// that turns a document into entries. Nothing here touches a widget.
namespace news {

// Feed bodies and the override file above this are refused.
constexpr qint64 kMaxFeedBytes = 16 * 1024 * 1024;

// Environment variable naming a local feed file shown instead of the network.
inline constexpr const char* kNewsFileEnv = envswitch::kNewsFile;

// Origin of the launcher-content service (feeds and picture paths).
QString newsContentOrigin();
// Origin of the game's web site (article pages).
QString newsSiteOrigin();
// The site's bare domain (its host without a leading "www."), named in texts.
QString newsSiteDomain();
// The site's Chinese news page: the link of every entry that brings none.
QString newsDefaultPage();

// Blocking, for a pool thread. The override file's content unchanged when
// MARROW_NEWS_FILE names a readable file of at most 16 MiB; else both feeds
// fetched, merged newest first, de-duplicated by id (or title) and written
// as {"entries":[...]}; empty when neither feed gave an entry.
QByteArray fetchNewsFeeds();

// The entries of a normalised document or of either raw feed shape, in
// document order; entries without a title are left out.
QVector<NewsItem> parseNewsFeed(const QByteArray& bytes);

// Curly quotes, en and em dashes and no-break spaces made plain; no trimming.
QString normalizeNewsText(const QString& text);

// True when a's "date" text sorts after b's (plain string comparison, so
// ISO 8601 dates compare chronologically).
bool newsDateGreater(const QJsonObject& a, const QJsonObject& b);

} // namespace news
