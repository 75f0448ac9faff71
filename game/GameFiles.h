#pragma once

#include "net/DownloadJob.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

struct LibraryEntry;

// The files one version needs in the game folder, as download jobs: client
// jar, libraries, asset index, log configuration and asset objects. Install,
// repair and the integrity scan all list them here, so every name that comes
// from a description or an asset index is confined to the game folder in one
// place: asset hashes must be 40 hex digits, index and log-configuration ids
// single path segments, library paths relative without "..". Anything else
// refuses the whole list with a Chinese text, since a hostile index or
// description must never make the launcher delete or write outside the
// game folder.
namespace gamefiles {

enum class Kind { ClientJar, Library, AssetIndex, LogConfig, AssetObject };

struct Candidate {
    Kind kind = Kind::Library;
    DownloadJob job;   // size -1 when the source gives none
};

// 40 hexadecimal digits, either letter case.
bool isAssetHash(const QString& hash);

// The official asset host's address of one object.
QUrl assetObjectUrl(const QString& hash);

// The quick test of an asset object: it exists and has the expected size,
// any size when the expected one is below 1. Reads no content.
bool assetPresent(const QString& path, qint64 expectedSize);

// The "size" of a JSON object, -1 when absent.
qint64 sizeOf(const QJsonObject& object);

// "assetIndex" / "id" of a description; with fallbackToAssets, the "assets"
// string when there is no id.
QString assetIndexId(const QJsonObject& description, bool fallbackToAssets);

// <gameDir>/assets/indexes/<indexId>.json; empty with a text for an id that
// is not a single path segment.
QString assetIndexPath(const QString& gameDir, const QString& indexId, QString* error);

// The client jar (of version jarId), the libraries, the asset index (named
// indexId) and the log configuration of a description, in that order, each
// only when the description has it. False, with nothing appended, when a
// name is refused.
bool coreFiles(const QJsonObject& description, const QString& jarId, const QString& indexId,
               const QList<LibraryEntry>& libraries, const QString& gameDir, QList<Candidate>* out,
               QString* error);

// The log configuration of a description ("logging" / "client" / "file")
// as a job, with an empty destination when there is none. False with a
// text when its id is refused.
bool logConfigJob(const QJsonObject& description, const QString& gameDir, DownloadJob* job, QString* error);

// Every entry of an asset index's "objects", in key order. False, with
// nothing appended, when any hash is refused.
bool assetObjects(const QJsonObject& index, const QString& gameDir, QList<Candidate>* out, QString* error);

// The first candidate of a kind, or null.
const Candidate* findKind(const QList<Candidate>& files, Kind kind);

} // namespace gamefiles
