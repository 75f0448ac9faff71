#include "tools/seedmap/SeedMapSeed.h"

#include "tools/worldgen/SeedText.h"

namespace SeedMap {

quint64 parseSeed(const QString& text)
{
    // QString holds UTF-16 code units, exactly what Java hashes.
    return worldgen::parseSeed(text.toStdU16String());
}

quint64 seedFromText(const QString& text)
{
    return parseSeed(text);
}

} // namespace SeedMap
