#include "tools/GameVersion.h"

#include "foundation/RiviviziConfig.h"
#include "foundation/SafePath.h"
#include "foundation/SafeRead.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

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

QStringList targetVersionIds()
{
    // Every release from 1.13 (the command syntax the templates speak)
    // to the newest the forms know.
    struct Line {
        int minor;
        int lastPatch;
    };
    static const Line lines[] = {{21, 11}, {20, 6}, {19, 4}, {18, 2}, {17, 1}, {16, 5}, {15, 2}, {14, 4}, {13, 2}};
    QStringList ids;
    for (const Line& line : lines) {
        for (int patch = line.lastPatch; patch >= 0; --patch)
            ids << gameVersion(1, line.minor, patch).text();
    }
    return ids;
}

GameVersion newestTargetVersion()
{
    return GameVersion::parse(targetVersionIds().constFirst());
}

GameVersion launchGameVersion()
{
    const RiviviziConfig& config = RiviviziConfig::instance();
    const QString id = config.lastVersion.trimmed();
    if (id.isEmpty())
        return newestTargetVersion();
    // A loader's description names the game version it runs on.
    if (!config.gameDir.isEmpty()) {
        const QString path = safepath::join(config.gameDir, QStringLiteral("versions/%1/%1.json").arg(id));
        QByteArray bytes;
        if (!path.isEmpty() && util::readRegularFile(path, util::kMaxJsonFileBytes, &bytes)) {
            const QJsonObject root = QJsonDocument::fromJson(bytes).object();
            const GameVersion parent = GameVersion::parse(root.value(QStringLiteral("inheritsFrom")).toString());
            if (parent.isValid())
                return parent;
        }
    }
    const GameVersion own = GameVersion::parse(id);
    return own.isValid() ? own : newestTargetVersion();
}
