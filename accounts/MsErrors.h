#pragma once

#include <QString>

namespace ms {

// The player's text for a raw service or transport error: known Xbox error
// numbers, identity-platform codes and OAuth words become advice, any other
// text stays as it is, an empty one becomes the network text.
QString friendlyError(const QString& raw);

} // namespace ms
