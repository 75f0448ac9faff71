#include "tools/SeedMapSeed.h"

#include "tools/worldgen/SeedText.h"

namespace SeedMap {

quint64 seedFromText(const QString& text)
{
    // QString holds UTF-16 code units, exactly what Java hashes.
    return worldgen::parseSeed(text.toStdU16String());
}

} // namespace SeedMap
