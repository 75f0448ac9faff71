#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;

// Stand-ins for the pages that are still being built, with the interface
// the main window calls. Each shows the page's name on a card; each is
// replaced by its real page as that page lands.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(const QString& title, QWidget* parent);
};

class VersionsPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit VersionsPage(QWidget* parent = nullptr);
    void ensureManifest() {}
    void refresh() {}
signals:
    void versionChanged();
};

class ModsPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit ModsPage(QWidget* parent = nullptr);
    void refresh() {}
    void showModpacks() {}
signals:
    void modsChanged();
};

class LanPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit LanPage(QWidget* parent = nullptr);
    void refresh() {}
};

class SettingsPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);
    void loadFromConfig() {}
signals:
    void settingsChanged();
    void requestAddGame();
    void debugShot();
    void debugShotAll();
    void debugRecord();
    void debugTour();
};

class MorePage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit MorePage(QWidget* parent = nullptr);
    SettingsPage* settingsPage() const { return m_settings; }
signals:
    void accountChanged();
private:
    SettingsPage* m_settings;
};

// The download bubble's stand-in: never shows, keeps the open flag.
