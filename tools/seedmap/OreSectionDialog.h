#pragma once

#include "tools/seedmap/VeinSection.h"
#include "ui/ToolDialog.h"

#include <QFutureWatcher>
#include <QSize>

class Card;
class QLabel;
class QScrollArea;
class QSlider;
class QTimer;
class TesselComboBox;

// The underground of a seed as a vertical slice at one z: 640 blocks around
// a centre x from y 319 down to -64, with a z slider, a zoom choice and a
// legend. A click on the picture copies a teleport command to that block.
// Sections are computed on the global thread pool; slider moves are
// coalesced so that only the latest z is shown.
class OreSectionDialog : public ToolDialog {
    Q_OBJECT
public:
    OreSectionDialog(quint64 seed, int mc, int dim, int x, int z, QWidget* parent = nullptr);

    // The section on screen, as the click handler reads it.
    struct Shown {
        int firstX = 0;
        int z = 0;
        int topY = 320;
        int blocksPerPixelH = 1;
        int blocksPerPixelV = 1;
        QSize imageSize{0, 0};
        QSize pixmapSize{0, 0};
    };

    quint64 seed;
    int mc;
    int dim;
    int x;
    int z;
    bool dirty = false;
    int renderedZ = 0;
    int sectionsStarted = 0; // sections started and handled, for the harness
    int sectionsDone = 0;
    Shown shown;

    QLabel* infoLabel = nullptr;
    QSlider* zSlider = nullptr;
    TesselComboBox* zoomCombo = nullptr;
    QLabel* imageLabel = nullptr;
    Card* legendCard = nullptr;
    QTimer* renderTimer = nullptr;
    QFutureWatcher<SeedMap::SectionResult>* watcher = nullptr;

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startRender();
    void onRenderDone();
    void buildLegend();
    QScrollArea* m_scroll = nullptr;
};
