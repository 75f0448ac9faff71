#pragma once

#include <QString>
#include <QStringList>

// The build of a dedicated-server jar that the versions page downloads.
struct ServerBuild {
    QString fileName; // a single file name, safe to join with the servers folder
    QString url;
    QString sha256;  // hex as published; empty when the service gives none
    qint64 size = 0; // 0 when not given
    int build = 0;   // 0 when not given
    QString channel; // "STABLE" for stable builds
};

// Dedicated-server jars of the Paper family from the PaperMC download API.
// Stateless; the network calls block the calling thread, so callers run them
// on a worker.
namespace serverjar {

// "Paper", "Purpur", "Folia", in display order.
QStringList projects();

// The API id of a display name; any unknown text maps to "paper".
QString projectId(const QString& name);

// The configured game folder + "/servers" (not created here).
QString serversDir();

// The game versions the project supports, groups in key order; empty on
// failure with the reason in *error.
QStringList versions(const QString& project, QString* error = nullptr);

// The first STABLE build for the game version (or the first build of any
// channel when none is stable). False with the reason in *error, *out
// unchanged.
bool latestStableBuild(const QString& project, const QString& mcVersion, ServerBuild* out, QString* error = nullptr);

} // namespace serverjar
