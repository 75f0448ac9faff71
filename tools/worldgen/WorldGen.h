#pragma once

// The whole world-generation layer (see Generator.h for what it is and is not).
#include "tools/worldgen/BiomeIds.h"
#include "tools/worldgen/Generator.h"
#include "tools/worldgen/Heights.h"
#include "tools/worldgen/JavaRandom.h"
#include "tools/worldgen/SeedText.h"
#include "tools/worldgen/Strongholds.h"
#include "tools/worldgen/Structures.h"
#include "tools/worldgen/Versions.h"
