#pragma once

#include "tools/StructureHit.h"
#include "ui/ToolDialog.h"

#include <QFutureWatcher>
#include <QList>

#include <functional>

class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class TesselButton;
class TesselComboBox;

// Finds structures of one type, or of every type, within a radius around the
// seed map's centre, on the global thread pool, and lists the nearest 120.
// Each row copies a teleport command, opens the structure's chest-loot
// estimate, or centres the map on it (goTo). A search over all types at the
// default radius starts as soon as the dialog opens.
class StructureFinderDialog : public ToolDialog {
    Q_OBJECT
public:
    StructureFinderDialog(quint64 seed, int mc, int dim, int cx, int cz, QWidget* parent = nullptr);

    // Starts a search with the current type and radius; ignored while one runs.
    void doFind();

    // Opens the loot estimate of a structure (by its Chinese name) next to
    // this dialog. Set once by whoever provides the loot dialog; without it
    // the "战利品" buttons only tell the host through lootRequested.
    using LootOpener = std::function<QWidget*(const QString& structureName, QWidget* parent)>;
    static LootOpener& lootOpener();

    TesselComboBox* typeCombo = nullptr;
    QSpinBox* radiusSpin = nullptr;
    TesselButton* findButton = nullptr;
    QLabel* statusLabel = nullptr;
    QVBoxLayout* resultLayout = nullptr;
    QFutureWatcher<QList<StructureHit>>* watcher = nullptr;

signals:
    void goTo(int x, int z);
    void lootRequested(const QString& structureName);

private:
    void showResults();
    void copyTeleport(int x, int z);
    void openLoot(const QString& structureName);
    QWidget* resultRow(const StructureHit& hit);

    quint64 m_seed;
    int m_mc;
    int m_dim;
    int m_centerX;
    int m_centerZ;
};

// The small outlined buttons of the finder's rows.
void styleMiniButton(QPushButton* button, int width);
