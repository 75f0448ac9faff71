#pragma once

#include "mods/ModJarInfo.h"

#include <QList>
#include <QPair>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

// The dependency graph of the installed mods: one node per jar, then one per
// dependency that no jar provides, and an edge from each mod to what it needs.

struct ModGraphNode {
    QString id;
    QString label;
    QList<int> deps;   // indices of the nodes this one depends on, in metadata order
    int level = 0;     // length of the longest dependency chain below the node
    QPointF pos;       // scene position of the top-left corner, set by the layout
    bool missing = false;  // no jar in the folder provides this id
    bool duplicate = false;  // another jar in the folder declares the same id: the game refuses to start
};

// Dependency ids that never enter the graph (loaders, the game, Java and the
// config library every mod pulls in), compared without regard to case.
const QStringList& platformModIds();

namespace modgraph {

// One mod id that more than one jar declares, with those jars' file names.
struct DuplicateId {
    QString id;
    QStringList files;
};

struct Graph {
    QVector<ModGraphNode> nodes;
    QList<QPair<int, int>> edges;  // (dependent mod's node, dependency's node)
    QList<DuplicateId> duplicates;  // in order of the first jar of each id
};

// Nodes, edges and levels for the reader's records, in their order.
Graph build(const QList<ModJarInfo>& mods);

} // namespace modgraph
