#pragma once

#include "foundation/RiviviziConfig.h"
#include "tools/seedmap/SeedMapQueries.h"
#include "tools/seedmap/SeedMapRender.h"
#include "tools/seedmap/StructureHit.h"

#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

class MapCanvas;
class QLabel;
class QLineEdit;
class QResizeEvent;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class TesselButton;
class TesselComboBox;

// The seed map page: a seed, a game version and a dimension drawn as a biome
// map with its structures, the player's marks, relief shading on demand, a
// location readout, a coordinate query and the structure finder. Renders run
// one at a time on the global thread pool and stream their tiles to the
// canvas; tiles of one render key are kept for the next render.
//
// The state below is open for the developer harness and the tests to read;
// everything is changed only through the page's own handlers.
class ToolsPage : public QWidget {
    Q_OBJECT
public:
    explicit ToolsPage(QWidget* parent = nullptr);
    ~ToolsPage() override;

    // The seed of a seed text (see SeedMap::parseSeed).
    static quint64 parseSeed(const QString& text);

    // The marks of the page's seed and dimension, in configuration order.
    QVector<MapMark> currentMarks() const;
    // The configuration index of the n-th mark (0-based) of that seed and
    // dimension, or -1.
    static int markIndex(quint64 seed, int dim, int n);

    // Shows a structure in the location card and selects it on the map;
    // with recenter, also moves the map there.
    void selectStructure(const StructureHit& hit, bool recenter);

    // Where a mark's teleport command finds the ground: SeedMap::sampleHeights
    // unless replaced.
    using HeightSource = std::function<bool(quint64 seed, int mc, int dim, int x, int z, int n, QVector<float>* heights,
                                            QVector<int>* biomes)>;
    HeightSource heightSource;

    quint64 seed = 0;
    int mc = 28;
    int dim = 0;
    int centerX = 0;
    int centerZ = 0;
    int scale = 4;
    int cursorX = 0;
    int cursorZ = 0;
    QPoint hoverPoint;
    bool relief = false;
    std::unique_ptr<SeedMap::Sampler> sampler;
    quint64 jumpSerial = 0;

    QString renderKey;
    QHash<QString, QImage> renderCache;
    QList<QString> cacheOrder;
    quint64 launchJumpSerial = 0;
    qint64 renderToken = 0;
    bool renderPending = false;
    bool keyChanged = false;
    QFutureWatcher<SeedMap::MapResult>* renderWatcher = nullptr;
    bool structLoadingShown = false;
    int launchCount = 0; // renders started and finished, for the harness
    int readyCount = 0;

    QTimer* renderTimer = nullptr;
    QTimer* structLoadingTimer = nullptr;
    QTimer* hoverTimer = nullptr;
    QTimer* seedEditTimer = nullptr;

    QLineEdit* seedEdit = nullptr;
    TesselComboBox* versionCombo = nullptr;
    QList<TesselButton*> dimButtons;
    TesselButton* finderButton = nullptr;
    TesselButton* locateButton = nullptr;
    TesselButton* regenButton = nullptr;
    TesselButton* reliefButton = nullptr;
    TesselButton* showAllButton = nullptr;
    TesselButton* addMarkButton = nullptr;
    QLineEdit* xEdit = nullptr;
    QLineEdit* zEdit = nullptr;
    QLabel* noteLabel = nullptr;
    MapCanvas* canvas = nullptr;
    QLabel* infoLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QWidget* structureListWidget = nullptr;
    QVBoxLayout* structureList = nullptr;
    QScrollArea* marksScroll = nullptr;
    QWidget* marksListWidget = nullptr;
    QVBoxLayout* marksList = nullptr;
    // The side panel with the location, marks and structure cards.
    QScrollArea* sidePanel = nullptr;

protected:
    // The side panel narrows on a narrow page so that the map keeps room.
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void regenerate();
    void launchRender();
    void onMapReady();
    void populateStructures();
    void showStructLoading();
    void scheduleRegen();
    void addMarkAt(int wx, int wz);
    void toggleMark(int index);
    void deleteMark(int index);
    void copyMarkTp(int index);
    void refreshMarks();

private:
    QWidget* sectionHeader(const QString& title, const QString& hint);
    QWidget* buildToolsCard();
    QWidget* buildSeedCard();
    QWidget* buildSidePanel();
    QWidget* buildMarksCard();
    QWidget* buildStructuresCard();
    void switchDimension(int index);
    void onHovered(int wx, int wz);
    void onHoverRest();
    void onPosClicked(int wx, int wz);
    void onTileProgress(int done, int total);
    void queryCoordinates();
    void openFinder();
    QString biomeText(int x, int z) const;
    void clearList(QVBoxLayout* list);
    void loadSampleMarks();
};
