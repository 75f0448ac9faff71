#pragma once

#include "tools/seedmap/StructureHit.h"
#include "ui/ToolDialog.h"

#include <QFutureWatcher>
#include <QList>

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

    TesselComboBox* typeCombo = nullptr;
    QSpinBox* radiusSpin = nullptr;
    TesselButton* findButton = nullptr;
    QLabel* statusLabel = nullptr;
    QVBoxLayout* resultLayout = nullptr;
    QFutureWatcher<QList<StructureHit>>* watcher = nullptr;

signals:
    void goTo(int x, int z);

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
