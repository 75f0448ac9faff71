#pragma once

// The seed map's functions over the world-generation layer.
#include "tools/SeedMapNames.h"
#include "tools/SeedMapQueries.h"
#include "tools/SeedMapRender.h"
#include "tools/SeedMapSeed.h"
#include "tools/StructureHit.h"
#include "tools/StructureSearch.h"
#include "tools/VeinSection.h"
