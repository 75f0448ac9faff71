#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QStackedWidget;
class SchematicPage;
class SkinLookupPage;
class ToolDialog;
class ToolsPage;

// Makes one new tool dialog without a parent.
using ToolFactory = std::function<ToolDialog*()>;

// The toolbox: a rail with the three embedded tools (seed map, skin lookup,
// schematic workshop), which share one stack beside it, and the nine small
// tools, each click opening a new window of its own.
class ToolHubPage : public QWidget {
    Q_OBJECT
public:
    explicit ToolHubPage(QWidget* parent = nullptr);

    // Shows embedded page `index` and marks its rail button; other indexes
    // are ignored.
    void setPage(int index);
    int currentPage() const { return current; }
    ToolsPage* toolsPage() const { return tools; }
    SkinLookupPage* skinLookupPage() const { return skinLookup; }
    SchematicPage* schematicPage() const { return schematic; }

    // The rail labels and factories of the small tools, in rail order.
    static const QList<QPair<QString, ToolFactory>>& launchers();

    QList<QWidget*> entries;
    QStackedWidget* stack = nullptr;
    ToolsPage* tools = nullptr;
    SkinLookupPage* skinLookup = nullptr;
    SchematicPage* schematic = nullptr;
    int current = 0;

signals:
    // A looked-up skin was saved to `path` and made the account's skin.
    void skinApplied(QString path);

private:
    static void launch(const ToolFactory& factory);
};
