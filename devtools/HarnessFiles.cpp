#include "devtools/HarnessFiles.h"

#include "foundation/RiviviziConfig.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace devmode {

QString configSubdir(const QString& name)
{
    const QString dir = QFileInfo(RiviviziConfig::configPath()).path() + QLatin1Char('/') + name;
    QDir().mkpath(dir);   // a failure shows when the file cannot be written
    return dir;
}

QString fileTimeStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
}

} // namespace devmode
