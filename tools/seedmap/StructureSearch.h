#pragma once

#include "tools/seedmap/StructureHit.h"

#include <QList>

namespace SeedMap {

// The search radius is held within these bounds (blocks).
constexpr int kMinSearchRadius = 64;
constexpr int kMaxSearchRadius = 6000;

// Per-chunk types are tried on at most about this many chunks per side; a
// wider search tries every step-th chunk row and column.
constexpr int kMaxChunkSpan = 260;

// The chunk step of a per-chunk search over a span of chunks.
int chunkStep(int span);

// The structures of one type (type ≥ 0) or of every type of the dimension
// (type < 0) within radius blocks of (centerX, centerZ), nearest first, no
// hit twice, at most maxResults of them.
QList<StructureHit> findStructures(quint64 seed, int mc, int dim, int type, int centerX, int centerZ, int radius,
                                   int maxResults);

} // namespace SeedMap
