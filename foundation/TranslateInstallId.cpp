#include "foundation/TranslateInstallId.h"

#include <QUuid>

#include <mutex>

namespace xlate {
namespace {

// The one place that reads and keeps the identifier in the configuration.
// Until the configuration record is wired in, each process draws a fresh
// random value, which keeps the contact anonymous but not stable.
QString storedOrNewIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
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
