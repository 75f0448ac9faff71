#pragma once

#include <QString>
#include <QStringList>

// Whether a listed version has on disk every file its launch needs: each
// description of its inheritsFrom chain, the client jar, the libraries and
// natives archives for this machine (rules applied as the launch applies
// them) and the asset index the description names. Only existence and the
// declared size are looked at, nothing is hashed, so the pages can ask for
// every row. A version folder copied in from elsewhere passes when its
// files are there; no install marker is needed. Asset objects are not
// asked for: the repair before every launch fetches those.
namespace versioncompleteness {

struct Report {
    QStringList missing;   // absolute paths, in the order checked
    bool complete() const { return missing.isEmpty(); }
    int missingCount() const { return missing.size(); }
};

// Checks the version below the current game folder. GUI thread or any
// thread (it reads the resolved-description cache only).
Report check(const QString& versionId);

} // namespace versioncompleteness
