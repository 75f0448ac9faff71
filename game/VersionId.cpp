/*
 * Judges whether a text can serve as a single file or folder name and words the refusal; the test
 * and the message share one character check, so what is rejected is what the message shows
 * replaced.
 */
#include "game/VersionId.h"

#include "foundation/SafePath.h"

namespace versionid {

namespace {

constexpr int kMaxNameBytes = 255;

bool hidden(QChar c)
{
    return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
}

} // namespace

bool isPlainName(const QString& name)
{
    for (const QChar c : name) {
        if (hidden(c))
            return false;
    }
    // Bytes are counted, not characters: 85 three-byte characters make 255 and pass, 86 make 258
    // and fail.
    return name.toUtf8().size() <= kMaxNameBytes;
}

bool isValid(const QString& id)
{
    return safepath::isSegment(id) && !id.contains(QLatin1String("..")) && isPlainName(id);
}

QString problem(const QString& id)
{
    if (isValid(id))
        return QString();
    QString shown;
    for (const QChar c : id)
        shown += hidden(c) ? QChar(0xFFFD) : c;
    return QStringLiteral("版本名称无效：“%1”").arg(shown);
}

} // namespace versionid
