#include "game/VersionId.h"

#include "foundation/SafePath.h"

namespace versionid {

bool isValid(const QString& id)
{
    if (!safepath::isSegment(id) || id.contains(QLatin1String("..")))
        return false;
    for (const QChar c : id) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString problem(const QString& id)
{
    if (isValid(id))
        return QString();
    QString shown;
    for (const QChar c : id)
        shown += c.category() == QChar::Other_Control ? QChar(0xFFFD) : c;
    return QStringLiteral("版本名称无效：“%1”").arg(shown);
}

} // namespace versionid
