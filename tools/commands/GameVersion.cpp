#include "tools/commands/GameVersion.h"

#include "foundation/GameFolderLayout.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/SafeRead.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

GameVersion GameVersion::parse(const QString& id)
{
    // The game number may follow a loader's own ("fabric-loader-0.16.9-1.21.4")
    // or precede it ("1.20.1-forge-47.2.0"): the first number that reads as
    // a game release, 1.x or a year release from 26 on. Loader numbers such
    // as 0.16, 21.1 (NeoForge) or 47.2 (Forge) do not. A pre-release or
    // candidate follows the number as "-pre2", "-rc1", " Pre-Release 2" or
    // " Release Candidate 1".
    static const QRegularExpression number(
        QStringLiteral("(?:^|[-_ ])(\\d+)\\.(\\d+)(?:\\.(\\d+))?"
                       "(?:(?:-(pre|rc)| (Pre-Release|Release Candidate) )(\\d+))?(?=$|[^.\\d])"),
        QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatchIterator it = number.globalMatch(id.trimmed());
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        bool fits = false;
        const int major = m.captured(1).toInt(&fits);
        if (!fits || !(major == 1 || (major >= 26 && major <= 40)))
            continue;
        // A number past int range would read as 0 and name another release.
        const auto part = [&m, &fits](int n) {
            if (m.capturedLength(n) == 0)
                return 0;
            bool ok = false;
            const int v = m.captured(n).toInt(&ok);
            fits = fits && ok;
            return v;
        };
        GameVersion v{major, part(2), part(3), Release, part(6)};
        if (!fits)
            return {};
        const QString stage = (m.captured(4) + m.captured(5)).toLower();
        if (stage == QLatin1String("pre") || stage == QLatin1String("pre-release"))
            v.stage = PreRelease;
        else if (!stage.isEmpty())
            v.stage = ReleaseCandidate;
        return v;
    }
    return {};
}

QString GameVersion::text() const
{
    QString t = patch == 0 ? QStringLiteral("%1.%2").arg(major).arg(minor)
                           : QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
    if (stage == PreRelease)
        t += QStringLiteral("-pre%1").arg(build);
    else if (stage == ReleaseCandidate)
        t += QStringLiteral("-rc%1").arg(build);
    return t;
}

QString VersionRange::text() const
{
    if (!last.isValid())
        return QStringLiteral("Java %1+").arg(first.text());
    return QStringLiteral("Java %1–%2").arg(first.text(), last.text());
}

namespace {

// The releases the tools know of, newest first: every release from 1.13
// (the command syntax the templates speak) on.
QList<GameVersion> knownReleases()
{
    struct Line {
        int major;
        int minor;
        int lastPatch;
    };
    static const Line lines[] = {{26, 2, 0},  {26, 1, 2},  {1, 21, 11}, {1, 20, 6}, {1, 19, 4}, {1, 18, 2},
                                 {1, 17, 1},  {1, 16, 5},  {1, 15, 2},  {1, 14, 4}, {1, 13, 2}};
    QList<GameVersion> out;
    for (const Line& line : lines) {
        for (int patch = line.lastPatch; patch >= 0; --patch)
            out << gameVersion(line.major, line.minor, patch);
    }
    return out;
}

QJsonObject readJsonObject(const QString& path)
{
    QByteArray bytes;
    if (path.isEmpty() || !util::readRegularFile(path, util::kMaxJsonFileBytes, &bytes))
        return QJsonObject();
    return QJsonDocument::fromJson(bytes).object();
}

// The game version an installed version runs: the one its description
// inherits from (a loader version names its game version there), else its
// own id's number. `release` tells whether it is a release: a vanilla
// description says its type ("snapshot", "old_beta", ...).
GameVersion installedGameVersion(const QString& gameDir, const QString& id, bool* release = nullptr)
{
    const QString description = gameDir.isEmpty() ? QString() : GameFolderLayout(gameDir).versionJson(id);
    const QJsonObject root = readJsonObject(description);
    const GameVersion parent = GameVersion::parse(root.value(QStringLiteral("inheritsFrom")).toString());
    if (release) {
        const QString type = root.value(QStringLiteral("type")).toString();
        *release = parent.isValid() || type.isEmpty() || type == QLatin1String("release");
    }
    return parent.isValid() ? parent : GameVersion::parse(id);
}

} // namespace

QStringList targetVersionIds()
{
    QList<GameVersion> releases = knownReleases();
    const auto offer = [&releases](const GameVersion& v) {
        if (v.isValid() && v.stage == GameVersion::Release && v >= gameVersion(1, 13) && !releases.contains(v))
            releases << v;
    };
    const QString gameDir = RiviviziConfig::instance().gameDir;
    // The launcher keeps the last version manifest it fetched in the game
    // folder; its release entries name releases newer than the tools.
    const QString manifest = gameDir.isEmpty() ? QString() : GameFolderLayout(gameDir).versionManifest();
    const QJsonArray listed = readJsonObject(manifest).value(QStringLiteral("versions")).toArray();
    for (const QJsonValue& value : listed) {
        const QJsonObject entry = value.toObject();
        if (entry.value(QStringLiteral("type")).toString() == QLatin1String("release"))
            offer(GameVersion::parse(entry.value(QStringLiteral("id")).toString()));
    }
    if (!gameDir.isEmpty()) {
        const QStringList installed =
            QDir(GameFolderLayout(gameDir).versionsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& id : installed) {
            bool release = false;
            const GameVersion v = installedGameVersion(gameDir, id, &release);
            if (release)
                offer(v);
        }
    }
    std::sort(releases.begin(), releases.end(), [](const GameVersion& a, const GameVersion& b) { return b < a; });
    QStringList ids;
    for (const GameVersion& v : releases)
        ids << v.text();
    return ids;
}

GameVersion newestKnownFormsVersion()
{
    return gameVersion(1, 21, 11);
}

GameVersion launchGameVersion()
{
    const RiviviziConfig& config = RiviviziConfig::instance();
    const QString id = config.lastVersion.trimmed();
    if (id.isEmpty())
        return newestKnownFormsVersion();
    const GameVersion version = installedGameVersion(config.gameDir, id);
    return version.isValid() ? version : newestKnownFormsVersion();
}
