#pragma once

#include <QString>

namespace net {

// What sits at a download's destination, learnt from a single stat (and a
// hash only for a file of the right size): nothing, a regular file that
// passes util::verifyFile's rules, or anything else.
enum class ExistingFile { Missing, Valid, Other };
ExistingFile inspectDestination(const QString& dest, const QString& sha1, qint64 size);

} // namespace net
