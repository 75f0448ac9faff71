#pragma once

#include "pages/SettingsPage.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QStackedWidget;
class ToolHubPage;

// Stand-ins for the pages that are still being built, with the interface
// the main window calls. Each shows the page's name on a card; each is
// replaced by its real page as that page lands.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(const QString& title, QWidget* parent);
};

class ModsPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit ModsPage(QWidget* parent = nullptr);
    void refresh() {}
    void showModpacks() {}
    void showMods() {}
    void setCategory(int) {}
signals:
    void modsChanged();
};

// Until the More page with its other pages lands, it shows the settings,
// and the tool hub (made on first use) for the seed map and the schematics.
class MorePage : public QWidget {
    Q_OBJECT
public:
    explicit MorePage(QWidget* parent = nullptr);
    SettingsPage* settingsPage() const { return m_settings; }
    ToolHubPage* toolHub();
    void showSeedMap();
    void showSchematic();
    void showTutorial() {}
    void showLucky() {}
signals:
    void accountChanged();
private:
    SettingsPage* m_settings;
    QStackedWidget* m_stack;
    ToolHubPage* m_toolHub = nullptr;
};

// The download bubble's stand-in: never shows, keeps the open flag.
