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

class ModsPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit ModsPage(QWidget* parent = nullptr);
    void refresh() {}
    void showModpacks() {}
signals:
    void modsChanged();
};

// The download bubble's stand-in: never shows, keeps the open flag.
