#pragma once

#include <QString>
#include <QStringList>

// Steps of a loader installer run that stand on their own: the checksum the
// Maven repository publishes beside an installer, and which version folder
// an installer really created.
namespace installer {

// True when the text at installerUrl + ".sha1" begins with the SHA-1 of the
// file (any letter case). A checksum that cannot be fetched counts as a
// mismatch.
bool matchesPublishedSha1(const QString& installerUrl, const QString& file);

// The folder names under <gameDir>/versions.
QStringList versionFolders(const QString& gameDir);

// The id an installer run created: expectedId when its description exists;
// otherwise the first folder (by name) that is not in `before` and whose
// description inherits from the game version; otherwise expectedId.
QString installedVersionId(const QString& gameDir, const QStringList& before, const QString& expectedId,
                           const QString& mcVersion);

} // namespace installer
