#pragma once

#include <QString>

namespace net {

// Moves from over dest in one step (rename), so that an existing dest is
// never missing or half-replaced while the new copy takes its place.
bool replaceFile(const QString& from, const QString& dest);

} // namespace net
