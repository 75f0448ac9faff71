#pragma once

#include "formats/StructureModel.h"

#include <QString>

// The game's structure template files, when a player has put them
// (uncompressed) into "data/structures/1.21.4" beside the program.
namespace structures {

// The template of a structure type, relative to the template folder; empty
// for types without one.
QString templateFile(int type);

// The template centred on the column (x, z) and straddling groundY. Only the
// blocks, the extent and the origin are filled; a model without blocks (and
// with extent and origin 0) means the template is missing or unusable.
StructureModel loadTemplate(const QString& relativePath, int x, int z, int groundY);

} // namespace structures
