#pragma once

#include <QJsonArray>
#include <QString>

// The machine a version's rules and libraries are judged for: an OS name as
// the version format writes it ("linux", "windows", "osx") and a processor
// name ("x64", "arm64", "x86").
struct RulesPlatform {
    QString os;
    QString arch;

    // The running machine (util::osName, util::archName).
    static RulesPlatform current();
};

namespace versionrules {

// Whether a rules list lets its item through on the platform: an empty list
// allows; otherwise every rule that applies sets the answer to its action,
// so a later rule overrides an earlier one. No feature is ever enabled.
bool allows(const QJsonArray& rules, const RulesPlatform& platform);

} // namespace versionrules
