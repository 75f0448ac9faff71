#include "foundation/TranslateInstallId.h"

#include "foundation/RiviviziConfig.h"

#include <QUuid>

#include <mutex>

namespace xlate {
namespace {

// The one place that reads and keeps the identifier in the configuration.
QString storedOrNewIdentifier()
{
    RiviviziConfig& config = RiviviziConfig::instance();
    if (config.installId.isEmpty()) {
        config.installId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        config.save();
    }
    return config.installId;
}

} // namespace

QString installIdentifier()
{
    static std::once_flag once;
    static QString identifier;
    std::call_once(once, [] { identifier = storedOrNewIdentifier(); });
    return identifier;
}

} // namespace xlate
