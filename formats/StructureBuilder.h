#pragma once

#include "formats/StructureModel.h"

#include <QPair>
#include <QString>
#include <QVector>

// The block model of one structure for display: its underground profile,
// the game's own template placed at the column, or a procedural drawing on
// a disc of terrain. Dimensions are 0 overworld, 1 nether, 2 end.
namespace structures {

StructureModel buildModel(int type, quint64 seed, int dimension, int x, int z, int groundY, bool underground);

// (block id, count) of the blocks, most frequent first, ids ascending among
// equal counts. Procedural blocks are named by their catalog row's id.
QVector<QPair<QString, int>> legend(const QVector<StructureBlock>& blocks);

} // namespace structures
