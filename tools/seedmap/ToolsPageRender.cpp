// The seed map page's render pipeline and its structure list.
#include "tools/seedmap/MapCanvas.h"
#include "tools/seedmap/SeedMapNames.h"
#include "tools/seedmap/ToolsPage.h"
#include "ui/BusyRow.h"
#include "ui/Card.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTileW = 320;
constexpr int kTileH = 300;
// The cache is trimmed only when a render starts, and then by a batch of the oldest tiles: 421
// tiles become 301. Between renders it may grow past the limit.
constexpr int kCacheLimit = 420;
constexpr int kCacheTrim = 120;
// Structures beyond this many get no button; populateStructures only tells how many were left out.
constexpr int kListLimit = 200;

// Hands one tile to the canvas on the GUI thread. The pool thread touches
// neither the canvas nor its guard: it posts to the application object,
// which outlives every page, and the guard is read there.
void relayTile(const QPointer<MapCanvas>& canvas, qint64 token, int px, int py, const QImage& tile, int done,
               int total, bool cached)
{
    // Without an application object there is no event loop to deliver to, so the tile is dropped.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [canvas, token, px, py, tile, done, total, cached] {
            // Checked on delivery, not on posting: the canvas may have been destroyed or begun a
            // newer render while the call was queued, and an old tile would then be painted into
            // the wrong picture.
            if (canvas && canvas->renderToken == token)
                canvas->addTile(px, py, tile, done, total, cached);
        },
        Qt::QueuedConnection);
}

} // namespace

// Starts a render of the current view on the thread pool, one at a time. A request made while one
// is running only sets renderPending, and onMapReady launches again at its end, so ten requests
// during one render lead to a single further render with the latest state.
void ToolsPage::launchRender()
{
    if (renderWatcher->isRunning()) {
        renderPending = true;
        return;
    }
    renderPending = false;
    // If jumpSerial has moved on by the time this render ends, onMapReady keeps the tiles but does
    // not show the result.
    launchJumpSerial = jumpSerial;
    const qint64 token = ++renderToken;
    ++launchCount;
    const int s = std::clamp(scale, 1, 32);
    // Rounds the centre down to a multiple of the scale, for negative coordinates too: at scale 4,
    // -5 becomes -8, where plain integer division would give -4.
    centerX = s * int(std::floor(double(centerX) / s));
    centerZ = s * int(std::floor(double(centerZ) / s));
    // Holds the settings that cached tiles depend on, but not the position. Panning therefore
    // reuses tiles, while a change of any of these values empties the cache.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5").arg(seed).arg(mc).arg(dim).arg(s).arg(relief ? 1 : 0);
    const bool changed = key != renderKey;
    if (changed) {
        renderKey = key;
        renderCache.clear();
        cacheOrder.clear();
    }
    if (renderCache.size() > kCacheLimit) {
        for (int i = 0; i < kCacheTrim && !cacheOrder.isEmpty(); ++i)
            renderCache.remove(cacheOrder.takeFirst());
    }
    keyChanged = changed;
    // Covers three times the widget each way, which leaves a margin of one widget on every side to
    // drag into. The clamp limits it: 500 pixels give 1500, but 600 give 1600 instead of 1800.
    const int w = std::clamp(3 * canvas->width(), 200, 1600);
    const int h = std::clamp(3 * canvas->height(), 200, 1200);
    canvas->beginRender(w, h, centerX, centerZ, s, token, !changed);
    structLoadingTimer->start();

    // The worker gets copies of everything it needs. Naming a member inside the lambda would
    // capture the page itself and have the pool thread read it while the GUI thread changes it.
    const QPointer<MapCanvas> guard(canvas);
    // Copying the hash shares its data until one side writes, so this is cheap, and tiles added to
    // renderCache later do not reach the worker. The pointer handed to render refers to the
    // lambda's own copy, which lasts as long as the task.
    const QHash<QString, QImage> cache = renderCache;
    const quint64 seedCopy = seed;
    const int mcCopy = mc;
    const int dimCopy = dim;
    const int cx = centerX;
    const int cz = centerZ;
    const int viewW = canvas->width();
    const int viewH = canvas->height();
    const bool reliefCopy = relief;
    renderWatcher->setFuture(QtConcurrent::run([=] {
        const SeedMap::TileCallback onTile = [guard, token](int px, int py, int, int, const QImage& tile, int done,
                                                            int total, bool cached) {
            relayTile(guard, token, px, py, tile, done, total, cached);
        };
        return SeedMap::render(seedCopy, mcCopy, dimCopy, cx, cz, w, h, s, viewW, viewH, reliefCopy, kTileW, kTileH,
                               onTile, &cache);
    }));
}

// Updates the text for the first tiles, every third one and the last, to spare the label: of 10
// tiles it shows 0, 1, 3, 6, 9 and 10.
void ToolsPage::onTileProgress(int done, int total)
{
    if (total > 0 && (done == total || done < 2 || done % 3 == 0))
        statusLabel->setText(QStringLiteral("正在逐块生成地图，区块 %1 / %2").arg(done).arg(total));
}

// Takes over a finished render: its tiles go into the cache, then the picture and the structures
// to the canvas and the list, and last a waiting request is launched.
void ToolsPage::onMapReady()
{
    // Asking a running watcher for its result would block the GUI thread until the render ends.
    if (!renderWatcher->isFinished())
        return;
    ++readyCount;
    const SeedMap::MapResult r = renderWatcher->result();
    // Tiles made under other settings must not enter the cache of the current ones.
    if (r.key == renderKey) {
        for (auto it = r.tiles.constBegin(); it != r.tiles.constEnd(); ++it) {
            // A key is queued once, when first seen, so a tile rendered again keeps its place.
            // Trimming thus goes by age, not by last use, and a key queued twice would use up two
            // removals for one tile.
            if (!renderCache.contains(it.key()))
                cacheOrder.append(it.key());
            renderCache.insert(it.key(), it.value());
        }
    }
    structLoadingTimer->stop();
    structLoadingShown = false;

    // The view jumped while this render ran, so its picture and structures belong to the old
    // place. The canvas and the list stay as they are.
    if (launchJumpSerial != jumpSerial) {
        keyChanged = false;
    } else {
        // The full image replaces the view only if it has the same settings, token and size;
        // otherwise what the tiles have painted stays.
        if (!keyChanged && canvas->renderToken == renderToken && !r.image.isNull()
            && r.image.size() == canvas->view.size()) {
            canvas->view = r.image;
            canvas->tilesDone = canvas->tilesTotal;
            canvas->update();
        }
        // The selection is an index into a list about to be replaced. The structure itself is
        // copied first and looked up in the new list by equality; if it is no longer there,
        // nothing is selected.
        StructureHit selected;
        const bool hadSelection = canvas->selectedIndex >= 0
                                  && canvas->selectedIndex < canvas->result.structures.size();
        if (hadSelection)
            selected = canvas->result.structures.at(canvas->selectedIndex);
        SeedMap::MapResult& shown = canvas->result;
        shown.structures = r.structures;
        shown.seed = r.seed;
        shown.mc = r.mc;
        shown.dim = r.dim;
        shown.originX = r.originX;
        shown.originZ = r.originZ;
        shown.scale = r.scale;
        shown.width = r.width;
        shown.height = r.height;
        canvas->selectedIndex = hadSelection ? shown.structures.indexOf(selected) : -1;
        canvas->tilesDone = canvas->tilesTotal;
        canvas->update();
        keyChanged = false;
        statusLabel->setText(QStringLiteral("种子 %1（%2），每像素 %3 格，视野内 %4 个结构%5")
                                 .arg(r.seed)
                                 .arg(SeedMap::dimensionName(r.dim))
                                 .arg(r.scale)
                                 .arg(r.structures.size())
                                 .arg(relief ? QStringLiteral(" · 已开 3D 立体") : QString()));
        populateStructures();
    }
    // Must come last: launchRender overwrites keyChanged and launchJumpSerial, which the steps
    // above still read for the finished render.
    if (renderPending)
        launchRender();
}

QWidget* ToolsPage::buildStructuresCard()
{
    auto* card = new Card(this);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);
    layout->addWidget(sectionHeader(QStringLiteral("视野内结构"), QStringLiteral("点一下把地图中心挪到那里")));
    auto* scroll = new QScrollArea(card);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(84);
    structureListWidget = new QWidget(scroll);
    structureList = new QVBoxLayout(structureListWidget);
    structureList->setContentsMargins(0, 0, 0, 0);
    structureList->setSpacing(4);
    // Same arrangement as in the marks card: entries go in before this stretch, so a short list
    // stays at the top.
    structureList->addStretch(1);
    scroll->setWidget(structureListWidget);
    layout->addWidget(scroll, 1);
    return card;
}

// Swaps the list for a busy row while a render is running. The flag keeps repeated calls from
// rebuilding the row; onMapReady and populateStructures clear it.
void ToolsPage::showStructLoading()
{
    if (structLoadingShown || !renderWatcher || !renderWatcher->isRunning())
        return;
    structLoadingShown = true;
    clearList(structureList);
    auto* row = new BusyRow(18, structureListWidget);
    row->setObjectName(QStringLiteral("tiny"));
    row->setText(QStringLiteral("正在扫描这一片的结构…"));
    row->setWordWrap(true);
    QFont font(uiFontFamily());
    font.setPointSize(11);
    font.setWeight(50);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    row->setTextFont(font);
    row->setTextStyleSheet(
        QStringLiteral("color:%1;background:transparent;").arg(themeColor(ThemeRole::TextDim).name()));
    row->setBusy(true);
    structureList->insertWidget(0, row);
}

// Fills the list from the canvas result, nearest to its origin first, with a hint in place of an
// empty list.
void ToolsPage::populateStructures()
{
    structLoadingShown = false;
    clearList(structureList);
    const SeedMap::MapResult shown = canvas->result;
    if (shown.structures.isEmpty()) {
        auto* empty = new QLabel(
            QStringLiteral("这一片暂时没扫到结构。拖地图换个位置、滚轮缩小看大范围，或者换个种子试试。"),
            structureListWidget);
        empty->setObjectName(QStringLiteral("tiny"));
        empty->setWordWrap(true);
        structureList->insertWidget(0, empty);
        return;
    }
    QVector<StructureHit> sorted(shown.structures.begin(), shown.structures.end());
    const qint64 ox = shown.originX;
    const qint64 oz = shown.originZ;
    // Compares squared distances, which order the same as distances and need no root. They are
    // 64-bit because an offset of 60000 blocks already squares to 3.6 billion, more than an int
    // holds.
    auto dist2 = [ox, oz](const StructureHit& h) {
        const qint64 dx = h.x - ox;
        const qint64 dz = h.z - oz;
        return dx * dx + dz * dz;
    };
    // Stable, so structures equally far away, such as offsets (3, 4) and (5, 0), keep the order of
    // the result.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&dist2](const StructureHit& a, const StructureHit& b) { return dist2(a) < dist2(b); });
    const QString css = QStringLiteral("QPushButton{text-align:left;padding:5px 8px;border:none;background:transparent;"
                                       "border-radius:6px;color:%1;}QPushButton:hover{background:%2;}")
                            .arg(themeColor(ThemeRole::TextPrimary).name(), QStringLiteral("#EAF0FB"));
    const int listed = std::min(int(sorted.size()), kListLimit);
    for (int i = 0; i < listed; ++i) {
        const StructureHit hit = sorted.at(i);
        auto* entry = new QPushButton(
            QStringLiteral("● %1  (%2, %3)").arg(SeedMap::structureName(hit.type)).arg(hit.x).arg(hit.z),
            structureListWidget);
        entry->setFlat(true);
        entry->setCursor(Qt::PointingHandCursor);
        entry->setStyleSheet(css);
        // The button holds its own copy of the structure, so a click still works after the canvas
        // result has been replaced.
        connect(entry, &QPushButton::clicked, this, [this, hit] { selectStructure(hit, true); });
        structureList->insertWidget(structureList->count() - 1, entry);
    }
    // With 230 structures, 200 have buttons and this label reports the other 30.
    if (sorted.size() > kListLimit) {
        auto* more = new QLabel(QStringLiteral("视野里还有 %1 个结构没列出来，缩小地图或拖到别处再看。")
                                    .arg(sorted.size() - kListLimit),
                                structureListWidget);
        more->setObjectName(QStringLiteral("tiny"));
        more->setWordWrap(true);
        structureList->insertWidget(structureList->count() - 1, more);
    }
}
