#include "mods/ModGraph.h"

#include <QFileInfo>
#include <QHash>

const QStringList& platformModIds()
{
    static const QStringList ids{QStringLiteral("fabricloader"), QStringLiteral("fabric-loader"),
                                 QStringLiteral("minecraft"),    QStringLiteral("java"),
                                 QStringLiteral("quilt_loader"), QStringLiteral("quiltloader"),
                                 QStringLiteral("forge"),        QStringLiteral("neoforge"),
                                 QStringLiteral("cloth-config"), QStringLiteral("cloth_config")};
    return ids;
}

namespace modgraph {
namespace {

enum class Mark { Unvisited, OnPath, Done };

// The longest chain below each node, walked without recursion so that a
// folder of thousands of chained mods cannot exhaust the stack. A node met
// again while it is on the current path counts as 0: the cycle is cut there.
void assignLevels(QVector<ModGraphNode>& nodes)
{
    QVector<Mark> marks(nodes.size(), Mark::Unvisited);
    struct Frame {
        int node;
        int next;  // next entry of deps to look at
        int best;
    };
    QVector<Frame> stack;
    for (int start = 0; start < nodes.size(); ++start) {
        if (marks[start] != Mark::Unvisited)
            continue;
        marks[start] = Mark::OnPath;
        stack.append({start, 0, 0});
        while (!stack.isEmpty()) {
            Frame& top = stack.last();
            const QList<int>& deps = nodes[top.node].deps;
            if (top.next < deps.size()) {
                const int dep = deps.at(top.next++);
                if (marks[dep] == Mark::Done) {
                    top.best = qMax(top.best, nodes[dep].level + 1);
                } else if (marks[dep] == Mark::OnPath) {
                    top.best = qMax(top.best, 1);
                } else {
                    marks[dep] = Mark::OnPath;
                    stack.append({dep, 0, 0});
                }
                continue;
            }
            const int node = top.node;
            const int level = top.best;
            nodes[node].level = level;
            marks[node] = Mark::Done;
            stack.removeLast();
            if (!stack.isEmpty())
                stack.last().best = qMax(stack.last().best, level + 1);
        }
    }
}

bool isPlatformId(const QString& id)
{
    return platformModIds().contains(id, Qt::CaseInsensitive);
}

// Jar node `later` declares the id of jar node `earlier`: both are marked and
// the id's entry names every jar that declares it.
void markDuplicate(Graph& graph, int earlier, const QList<ModJarInfo>& mods, int later)
{
    const QString id = mods.at(later).id;
    const QString file = QFileInfo(mods.at(later).path).fileName();
    graph.nodes[earlier].duplicate = true;
    for (DuplicateId& entry : graph.duplicates) {
        if (entry.id == id) {
            entry.files.append(file);
            return;
        }
    }
    graph.duplicates.append({id, {QFileInfo(mods.at(earlier).path).fileName(), file}});
}

} // namespace

Graph build(const QList<ModJarInfo>& mods)
{
    Graph graph;
    QHash<QString, int> indexOf;
    for (const ModJarInfo& mod : mods) {
        ModGraphNode node;
        node.id = mod.id;
        node.label = mod.name.isEmpty() ? mod.id : mod.name;
        const int earlier = indexOf.value(mod.id, -1);
        node.duplicate = earlier >= 0;
        indexOf.insert(mod.id, graph.nodes.size());  // a later jar with the same id takes it over
        graph.nodes.append(node);
        if (earlier >= 0)
            markDuplicate(graph, earlier, mods, graph.nodes.size() - 1);
    }

    for (const ModJarInfo& mod : mods) {
        const int from = indexOf.value(mod.id);
        for (const ModJarDep& dep : mod.depends) {
            if (isPlatformId(dep.id))
                continue;
            auto found = indexOf.constFind(dep.id);
            int to;
            if (found == indexOf.constEnd()) {
                ModGraphNode missing;
                missing.id = dep.id;
                missing.label = dep.id;
                missing.missing = true;
                to = graph.nodes.size();
                graph.nodes.append(missing);
                indexOf.insert(dep.id, to);
            } else {
                to = found.value();
            }
            if (to != from)
                graph.edges.append(qMakePair(from, to));
            graph.nodes[from].deps.append(to);
        }
    }

    assignLevels(graph.nodes);
    return graph;
}

} // namespace modgraph
