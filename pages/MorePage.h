#pragma once

#include <QList>
#include <QWidget>

class AboutPage;
class EdgeShadow;
class LuckyPage;
class QFrame;
class QStackedWidget;
class SchematicPage;
class SettingsPage;
class SkinLookupPage;
class ToolHubPage;
class ToolsPage;
class TutorialPage;

// The main window's last page: a rail of its own beside a stack of the five
// secondary pages (settings, toolbox, lucky, tutorial, about), which it
// creates and owns. A few environment hooks preselect a page at start.
class MorePage : public QWidget {
    Q_OBJECT
public:
    explicit MorePage(QWidget* parent = nullptr);
    ~MorePage() override;

    // Shows page `index` and marks its rail entry; other indexes are ignored.
    void setPage(int index);
    int currentPage() const;

    SettingsPage* settingsPage() const { return settings; }
    ToolHubPage* toolHub() const { return toolHubPage; }
    LuckyPage* luckyPage() const { return lucky; }
    TutorialPage* tutorialPage() const { return tutorial; }
    AboutPage* aboutPage() const { return about; }
    ToolsPage* toolsPage() const;
    SkinLookupPage* skinLookupPage() const;
    SchematicPage* schematicPage() const;

    void showSettings();
    void showSeedMap();
    void showSkinLookup();
    void showSchematic();
    void showLucky();
    void showTutorial();
    void showAbout();

    QFrame* rail = nullptr;
    // Made only when shadows were on at construction.
    EdgeShadow* railShadow = nullptr;
    SettingsPage* settings = nullptr;
    ToolHubPage* toolHubPage = nullptr;
    LuckyPage* lucky = nullptr;
    TutorialPage* tutorial = nullptr;
    AboutPage* about = nullptr;
    QStackedWidget* stack = nullptr;
    QList<QWidget*> entries;

signals:
    // A skin looked up in the toolbox became the account's skin.
    void accountChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showToolHubPage(int index);
};
