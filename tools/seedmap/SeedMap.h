#pragma once

// The seed map's functions over the world-generation layer.
#include "tools/seedmap/SeedMapNames.h"
#include "tools/seedmap/SeedMapQueries.h"
#include "tools/seedmap/SeedMapRender.h"
#include "tools/seedmap/SeedMapSeed.h"
#include "tools/seedmap/StructureHit.h"
#include "tools/seedmap/StructureSearch.h"
#include "tools/seedmap/VeinSection.h"
