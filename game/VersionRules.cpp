/*
 * Decides whether an ordered rules list admits its item on a given OS and processor. allows()
 * walks the list, asks ruleApplies() about each rule's conditions, and archMatches() settles the
 * processor name. The outcome depends on the arguments alone; only current() looks at the running
 * machine.
 */
#include "game/VersionRules.h"

#include "foundation/Util.h"

#include <QJsonObject>

RulesPlatform RulesPlatform::current()
{
    return RulesPlatform{util::osName(), util::archName()};
}

namespace versionrules {

namespace {

bool archMatches(const QString& wanted, const QString& arch)
{
    if (wanted == QLatin1String("x86"))
        return arch == QLatin1String("x86");
    // Two spellings in the rules stand for the one name "x64" that the platform carries.
    if (wanted == QLatin1String("x86_64") || wanted == QLatin1String("x64"))
        return arch == QLatin1String("x64");
    if (wanted == QLatin1String("arm64"))
        return arch == QLatin1String("arm64");
    return true; // an architecture the format may name but this launcher does not distinguish
}

bool ruleApplies(const QJsonObject& rule, const RulesPlatform& platform)
{
    // An absent condition restricts nothing, so a rule with neither "os" nor "features" applies on
    // every platform.
    if (rule.contains(QLatin1String("os"))) {
        const QJsonObject os = rule.value(QLatin1String("os")).toObject();
        if (os.contains(QLatin1String("name")) && os.value(QLatin1String("name")).toString() != platform.os)
            return false;
        if (os.contains(QLatin1String("arch")) && !archMatches(os.value(QLatin1String("arch")).toString(), platform.arch))
            return false;
    }
    if (rule.contains(QLatin1String("features"))) {
        const QJsonObject features = rule.value(QLatin1String("features")).toObject();
        for (auto it = features.constBegin(); it != features.constEnd(); ++it) {
            // A feature required to be true rules the rule out; one listed as false matches.
            if (it.value().toBool())
                return false;
        }
    }
    return true;
}

} // namespace

bool allows(const QJsonArray& rules, const RulesPlatform& platform)
{
    if (rules.isEmpty())
        return true;
    // A non-empty list starts from refusal: a lone allow for "osx" gives false on "linux", while a
    // general allow followed by a disallow for "osx" gives true on "linux" and false on "osx".
    bool allowed = false;
    for (const QJsonValue& value : rules) {
        const QJsonObject rule = value.toObject();
        if (ruleApplies(rule, platform))
            allowed = rule.value(QLatin1String("action")).toString() == QLatin1String("allow");
    }
    return allowed;
}

} // namespace versionrules
