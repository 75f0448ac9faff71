/*
 * Feeds short text descriptions of mods to modgraph::build and compares the resulting graph, again
 * as text, so that a whole case fits in one table row. mods() turns the specs into ModJarInfo
 * values, and nodesText() and edgesText() flatten the result; both print node indices, so the
 * expected strings also fix the order of the nodes. The slots after the table cover what such rows
 * show badly: depth, the duplicate marks and the platform id list.
 */
#include "mods/ModGraph.h"
#include "tests/support/TestMain.h"

namespace {

// "id:dep1,dep2" per mod; a name after "=" sets the display name.
QList<ModJarInfo> mods(const QStringList& lines)
{
    QList<ModJarInfo> out;
    for (const QString& line : lines) {
        ModJarInfo m;
        QString head = line.section(QLatin1Char(':'), 0, 0);
        // The name is everything after the first "=", so "dup=First" gives id "dup" and name
        // "First". A spec without "=" leaves the name empty, and the label expected for it is the
        // id.
        m.id = head.section(QLatin1Char('='), 0, 0);
        m.name = head.section(QLatin1Char('='), 1);
        const QString deps = line.section(QLatin1Char(':'), 1);
        for (const QString& d : deps.split(QLatin1Char(','), Qt::SkipEmptyParts))
            m.depends.append({d, QStringLiteral("*")});
        out.append(m);
    }
    return out;
}

// "id/label/level[/missing]: deps" per node, and "a>b" per edge by index.
QStringList nodesText(const modgraph::Graph& g)
{
    QStringList out;
    for (const ModGraphNode& n : g.nodes) {
        QStringList deps;
        for (int d : n.deps)
            deps << QString::number(d);
        out << QStringLiteral("%1/%2/%3%4:%5")
                   .arg(n.id, n.label)
                   .arg(n.level)
                   .arg(n.missing ? QStringLiteral("/missing") : QString())
                   .arg(deps.join(QLatin1Char(',')));
    }
    return out;
}

QStringList edgesText(const modgraph::Graph& g)
{
    QStringList out;
    for (const auto& e : g.edges)
        out << QStringLiteral("%1>%2").arg(e.first).arg(e.second);
    return out;
}

} // namespace

class ModGraphTest : public QObject {
    Q_OBJECT

private slots:
    void build_data()
    {
        QTest::addColumn<QStringList>("mods");
        QTest::addColumn<QStringList>("nodes");
        QTest::addColumn<QStringList>("edges");

        QTest::newRow("empty") << QStringList() << QStringList() << QStringList();
        // Ten of the eleven dependencies are platform ids in mixed case, with dashes or
        // underscores, and leave neither node nor edge. Only fabric-api remains, as missing node
        // 1, which puts a at level 1.
        QTest::newRow("platform ids in any case")
            << QStringList{QStringLiteral("a=Alpha:minecraft,FabricLoader,JAVA,Fabric-Loader,quilt_loader,"
                                          "QuiltLoader,forge,NeoForge,Cloth-Config,cloth_config,fabric-api")}
            << QStringList{QStringLiteral("a/Alpha/1:1"), QStringLiteral("fabric-api/fabric-api/0/missing:")}
            << QStringList{QStringLiteral("0>1")};
        // A level is one more than the highest level among the dependencies: lib is 0, a is 0 + 1
        // = 1, and b takes the larger of lib and a, 1 + 1 = 2. Missing nodes follow the mods, and
        // both users point to the same index 2.
        QTest::newRow("shared missing node")
            << QStringList{QStringLiteral("a:lib"), QStringLiteral("b:lib,a")}
            << QStringList{QStringLiteral("a/a/1:2"), QStringLiteral("b/b/2:2,0"),
                           QStringLiteral("lib/lib/0/missing:")}
            << QStringList{QStringLiteral("0>2"), QStringLiteral("1>2"), QStringLiteral("1>0")};
        // The node keeps its own index among its deps and gets level 1, but no edge leads from a
        // node to itself.
        QTest::newRow("self dependency")
            << QStringList{QStringLiteral("self:self")} << QStringList{QStringLiteral("self/self/1:0")}
            << QStringList();
        // A cycle has no longest chain, so the levels depend on where the walk begins. They fit a
        // walk from a: it reaches b, whose link back to the unfinished a leaves b at 1, and a
        // becomes 2.
        QTest::newRow("two-mod cycle")
            << QStringList{QStringLiteral("a:b"), QStringLiteral("b:a")}
            << QStringList{QStringLiteral("a/a/2:1"), QStringLiteral("b/b/1:0")}
            << QStringList{QStringLiteral("0>1"), QStringLiteral("1>0")};
        // Edges go by id, so the dependencies of both jars end up on node 1: x from the first and
        // y from the second. Node 0 keeps its name but has no deps and stays at level 0.
        QTest::newRow("later duplicate takes the edges")
            << QStringList{QStringLiteral("dup=First:x"), QStringLiteral("dup=Second:y"), QStringLiteral("x"),
                           QStringLiteral("y")}
            << QStringList{QStringLiteral("dup/First/0:"), QStringLiteral("dup/Second/1:2,3"), QStringLiteral("x/x/0:"),
                           QStringLiteral("y/y/0:")}
            << QStringList{QStringLiteral("1>2"), QStringLiteral("1>3")};
        QTest::newRow("dependency on a duplicate id goes to the later jar")
            << QStringList{QStringLiteral("user:dup"), QStringLiteral("dup=One"), QStringLiteral("dup=Two")}
            << QStringList{QStringLiteral("user/user/1:2"), QStringLiteral("dup/One/0:"), QStringLiteral("dup/Two/0:")}
            << QStringList{QStringLiteral("0>2")};
        QTest::newRow("missing ids match exactly")
            << QStringList{QStringLiteral("a:Lib,lib")}
            << QStringList{QStringLiteral("a/a/1:1,2"), QStringLiteral("Lib/Lib/0/missing:"),
                           QStringLiteral("lib/lib/0/missing:")}
            << QStringList{QStringLiteral("0>1"), QStringLiteral("0>2")};
        QTest::newRow("longest chain wins")
            << QStringList{QStringLiteral("top:base,mid"), QStringLiteral("mid:base"), QStringLiteral("base")}
            << QStringList{QStringLiteral("top/top/2:2,1"), QStringLiteral("mid/mid/1:2"), QStringLiteral("base/base/0:")}
            << QStringList{QStringLiteral("0>2"), QStringLiteral("0>1"), QStringLiteral("1>2")};
    }

    void build()
    {
        QFETCH(QStringList, mods);
        const modgraph::Graph g = modgraph::build(::mods(mods));
        QTEST(nodesText(g), "nodes");
        QTEST(edgesText(g), "edges");
        // Building gives structure only: the position of each node must still be the default
        // point, since placing them is a separate step.
        for (const ModGraphNode& n : g.nodes)
            QCOMPARE(n.pos, QPointF());
    }

    // A 20-level chain listed top first, and a long chain that a recursive
    // walk would not survive.
    void chains()
    {
        QStringList lines;
        for (int i = 19; i > 0; --i)
            lines << QStringLiteral("m%1:m%2").arg(i).arg(i - 1);
        lines << QStringLiteral("m0");
        modgraph::Graph g = modgraph::build(mods(lines));
        QCOMPARE(g.nodes.size(), 20);
        for (int i = 0; i < 20; ++i)
            QCOMPARE(g.nodes.at(i).level, 19 - i);
        QCOMPARE(g.edges.size(), 19);

        QList<ModJarInfo> deep;
        for (int i = 0; i < 200000; ++i) {
            ModJarInfo m;
            m.id = QString::number(i);
            // Mod i depends on i + 1, so the last one asks for id 200000, which no mod has. That
            // adds one missing node, 200001 in all, and puts the first mod at level 200000.
            m.depends.append({QString::number(i + 1), QString()});
            deep.append(m);
        }
        g = modgraph::build(deep);
        QCOMPARE(g.nodes.size(), 200001);
        QCOMPARE(g.nodes.first().level, 200000);
        QVERIFY(g.nodes.last().missing);
        QCOMPARE(g.nodes.last().level, 0);
    }

    // Jars sharing a mod id keep the game from starting: every such jar's
    // node carries the mark, and each id lists its jars once.
    void duplicates()
    {
        QList<ModJarInfo> list = mods({QStringLiteral("dup=One"), QStringLiteral("solo:dup"), QStringLiteral("dup=Two"),
                                       QStringLiteral("other"), QStringLiteral("dup=Three"), QStringLiteral("other")});
        // mods() sets no path, while the duplicate list is made of file names, so each jar gets a
        // path here; the folder part is expected to be dropped.
        for (int i = 0; i < list.size(); ++i)
            list[i].path = QStringLiteral("/mods/m%1.jar").arg(i);
        const modgraph::Graph g = modgraph::build(list);
        QList<bool> marks;
        for (const ModGraphNode& n : g.nodes)
            marks << n.duplicate;
        // Only solo is unmarked: depending on a duplicated id does not make a node a duplicate.
        QCOMPARE(marks, (QList<bool>{true, false, true, true, true, true}));
        QCOMPARE(g.duplicates.size(), 2);
        QCOMPARE(g.duplicates.at(0).id, QStringLiteral("dup"));
        QCOMPARE(g.duplicates.at(0).files, (QStringList{"m0.jar", "m2.jar", "m4.jar"}));
        QCOMPARE(g.duplicates.at(1).id, QStringLiteral("other"));
        QCOMPARE(g.duplicates.at(1).files, (QStringList{"m3.jar", "m5.jar"}));

        // A missing dependency is one node whatever the number of mods naming it.
        QVERIFY(modgraph::build(mods({QStringLiteral("a:lib"), QStringLiteral("b:lib")})).duplicates.isEmpty());
    }

    void platformIdsList()
    {
        QCOMPARE(platformModIds().size(), 10);
        QCOMPARE(platformModIds().first(), QStringLiteral("fabricloader"));
        QCOMPARE(platformModIds().last(), QStringLiteral("cloth_config"));
    }
};

VR_TEST_MAIN(ModGraphTest)
#include "tst_modgraph.moc"
