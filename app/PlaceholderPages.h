#pragma once

#include "pages/SettingsPage.h"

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

// Until the More page with its other pages lands, it shows the settings.
class MorePage : public QWidget {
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
