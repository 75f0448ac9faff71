/*
 * Lets the user search for structures around a fixed centre and act on each one found. The
 * constructor builds the widgets and starts the first search; doFind clears the list and hands the
 * work to a pool thread, and the watcher's finished signal brings control back to showResults on
 * the dialog's own thread. That makes one resultRow per hit, whose buttons lead to copyTeleport,
 * openLoot or the goTo signal. The result layout always ends in a stretch, which both clearing and
 * inserting rely on.
 */
#include "tools/seedmap/StructureFinderDialog.h"

#include "tools/items/LootDialog.h"
#include "tools/seedmap/SeedMapNames.h"
#include "tools/seedmap/StructureSearch.h"
#include "tools/seedmap/TeleportCommand.h"
#include "ui/Card.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <cmath>

namespace {

// The status text in showResults spells out 120 as well, so the two must change together.
constexpr int kMaxHits = 120;

QString dimensionTitle(int dim)
{
    // Any value other than -1 and 1 is titled as the overworld.
    return dim == -1 ? QStringLiteral("下界") : dim == 1 ? QStringLiteral("末地") : QStringLiteral("主世界");
}

} // namespace

// The border and text colours are read from the theme at the time of the call and written into the
// style sheet as fixed values.
void styleMiniButton(QPushButton* button, int width)
{
    button->setFixedWidth(width);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:6px;padding:0px;"
                                         "font-size:11px;color:%3;}QPushButton:hover{border-color:%4;color:#FFFFFF;}")
                              .arg(QStringLiteral("#EAF0FB"), themeColor(ThemeRole::Border).name(),
                                   themeColor(ThemeRole::TextDim).name(), themeColor(ThemeRole::BorderStrong).name()));
}

// Seed, version, dimension and centre stay fixed for the dialog's life; only type and radius can
// change between searches.
StructureFinderDialog::StructureFinderDialog(quint64 seed, int mc, int dim, int cx, int cz, QWidget* parent)
    : ToolDialog(QStringLiteral("结构定位 · %1").arg(dimensionTitle(dim)), parent)
    , m_seed(seed)
    , m_mc(mc)
    , m_dim(dim)
    , m_centerX(cx)
    , m_centerZ(cz)
{
    setMinimumSize(560, 560);
    resize(620, 640);
    auto* layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* intro = new QLabel(
        QStringLiteral("从地图中心 (%1, %2) 出发，找种子 %3 周围的结构").arg(cx).arg(cz).arg(seed), content());
    intro->setObjectName(QStringLiteral("tiny"));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    typeCombo = new TesselComboBox(content());
    typeCombo->setFixedHeight(32);
    // The item data is what doFind passes on as the type; -1 asks for all of them.
    typeCombo->addItem(QStringLiteral("全部结构"), -1);
    for (const SeedMap::StructType& t : SeedMap::structureTypes(dim))
        typeCombo->addItem(t.dense ? t.name + QStringLiteral("（密集）") : t.name, t.type);
    row->addWidget(typeCombo, 1);
    row->addWidget(new QLabel(QStringLiteral("半径"), content()));
    radiusSpin = new QSpinBox(content());
    radiusSpin->setRange(256, 4000);
    radiusSpin->setSingleStep(256);
    radiusSpin->setValue(1536);
    radiusSpin->setSuffix(QStringLiteral(" 格"));
    radiusSpin->setFixedSize(110, 32);
    row->addWidget(radiusSpin);
    findButton = new TesselButton(QStringLiteral("查找"), TesselButton::Primary, content());
    findButton->setFixedSize(84, 32);
    connect(findButton, &QPushButton::clicked, this, &StructureFinderDialog::doFind);
    row->addWidget(findButton);
    layout->addLayout(row);

    statusLabel = new QLabel(QStringLiteral("选好结构类型和半径，点「查找」就行。矿井、宝藏、沙漠水井这类密集结构数量很多，会自动只留下离中心最近的那些。"),
                             content());
    statusLabel->setObjectName(QStringLiteral("tiny"));
    statusLabel->setWordWrap(true);
    layout->addWidget(statusLabel);

    auto* card = new Card(content());
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(6, 6, 6, 6);
    cardLayout->setSpacing(0);
    auto* scroll = new QScrollArea(card);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    resultLayout = new QVBoxLayout(list);
    resultLayout->setContentsMargins(2, 2, 2, 2);
    resultLayout->setSpacing(3);
    // Takes up the spare height so that rows gather at the top. It must remain the last item: rows
    // are inserted at count() - 1, just before it.
    resultLayout->addStretch(1);
    scroll->setWidget(list);
    cardLayout->addWidget(scroll);
    layout->addWidget(card, 1);

    // The watcher has to exist and be connected before doFind, which uses it at once. As a child
    // of the dialog it is deleted with it.
    watcher = new QFutureWatcher<QList<StructureHit>>(this);
    connect(watcher, &QFutureWatcher<QList<StructureHit>>::finished, this, &StructureFinderDialog::showResults);
    doFind();
}

void StructureFinderDialog::doFind()
{
    // One watcher follows one search, so a second call leaves the running search and its list
    // alone.
    if (watcher->isRunning())
        return;
    const int type = typeCombo->currentData().toInt();
    const int radius = radiusSpin->value();
    findButton->setEnabled(false);
    findButton->setText(QStringLiteral("查找中…"));
    statusLabel->setText(QStringLiteral("正在扫这颗种子的结构，稍等一下…"));
    // Stops at one item, the stretch. takeAt hands over the layout item, which is deleted here,
    // but the row widget still belongs to the list; it is hidden at once because deleteLater only
    // takes effect when the event loop runs again.
    while (resultLayout->count() > 1) {
        QLayoutItem* item = resultLayout->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Copied into locals so that the lambda captures plain values and not this: the worker thread
    // never touches the dialog, which may be closed while the search runs.
    const quint64 seed = m_seed;
    const int mc = m_mc;
    const int dim = m_dim;
    const int cx = m_centerX;
    const int cz = m_centerZ;
    watcher->setFuture(QtConcurrent::run(
        [=] { return SeedMap::findStructures(seed, mc, dim, type, cx, cz, radius, kMaxHits); }));
}

// Runs when the watcher reports the end of a search. Re-enables the button and shows either a
// single notice or one row per hit.
void StructureFinderDialog::showResults()
{
    findButton->setEnabled(true);
    findButton->setText(QStringLiteral("查找"));
    const QString typeText = typeCombo->currentText();
    const int radius = radiusSpin->value();
    const QList<StructureHit> hits = watcher->result();
    if (hits.isEmpty()) {
        statusLabel->setText(
            QStringLiteral("在 %1 格范围内没找着「%2」，可以把半径调大或换个类型试试。").arg(radius).arg(typeText));
        auto* none = new QLabel(QStringLiteral("没找到"), resultLayout->parentWidget());
        none->setObjectName(QStringLiteral("tiny"));
        none->setAlignment(Qt::AlignCenter);
        // The notice sits in the list like a row, so the next doFind removes it the same way.
        resultLayout->insertWidget(resultLayout->count() - 1, none);
        return;
    }
    // The arguments fill the markers by number, not by place in the text: type is %1, radius %2
    // and count %3.
    statusLabel->setText(QStringLiteral("在 %2 格范围内找到 %3 个「%1」，按离中心远近排好了（最多 120 个）")
                             .arg(typeText)
                             .arg(radius)
                             .arg(hits.size()));
    // Each row goes in just before the stretch, so the rows keep the order of hits.
    for (const StructureHit& hit : hits)
        resultLayout->insertWidget(resultLayout->count() - 1, resultRow(hit));
}

// Builds the row of one hit: colour swatch, name with position and distance, and three buttons.
// Its parent is the list widget, which owns it once showResults has inserted it.
QWidget* StructureFinderDialog::resultRow(const StructureHit& hit)
{
    auto* row = new QWidget(resultLayout->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 5, 6, 5);
    layout->setSpacing(8);
    auto* swatch = new QLabel(row);
    swatch->setFixedSize(12, 12);
    // The marker's own colour in both themes, as on the map: the dark
    // transform of a "#RRGGBB" background made light swatches (the
    // mineshaft's brown) dark and lost on the dark card.
    swatch->setStyleSheet(
        QStringLiteral("background:%1;border-radius:6px;").arg(fixedCssColour(SeedMap::structureColor(hit.type))));
    layout->addWidget(swatch);
    // Converted to double before subtracting, so that neither the difference nor the squares can
    // overflow an int.
    const double dx = double(hit.x) - m_centerX;
    const double dz = double(hit.z) - m_centerZ;
    const QString name = SeedMap::structureName(hit.type);
    auto* text = new QLabel(QStringLiteral("%1  (%2, %3)  ·  %4 格")
                                .arg(name)
                                .arg(hit.x)
                                .arg(hit.z)
                                .arg(int(std::sqrt(dx * dx + dz * dz))),
                            row);
    text->setStyleSheet(QStringLiteral("color:%1;").arg(themeColor(ThemeRole::TextPrimary).name()));
    layout->addWidget(text, 1);
    auto* tp = new QPushButton(QStringLiteral("tp"), row);
    styleMiniButton(tp, 34);
    tp->setToolTip(QStringLiteral("复制传送指令"));
    // hit is captured by value, since the list it refers to is local to showResults and gone by
    // the time of a click.
    connect(tp, &QPushButton::clicked, this, [this, hit] { copyTeleport(hit.x, hit.z); });
    layout->addWidget(tp);
    auto* loot = new QPushButton(QStringLiteral("战利品"), row);
    styleMiniButton(loot, 60);
    loot->setToolTip(QStringLiteral("查看这个结构宝箱的物品概率与期望"));
    connect(loot, &QPushButton::clicked, this, [this, name] { openLoot(name); });
    layout->addWidget(loot);
    auto* centre = new QPushButton(QStringLiteral("居中"), row);
    styleMiniButton(centre, 48);
    centre->setToolTip(QStringLiteral("在主地图居中到该结构"));
    // The dialog doesn't move the map itself; whoever is connected to goTo does.
    connect(centre, &QPushButton::clicked, this, [this, hit] { emit goTo(hit.x, hit.z); });
    layout->addWidget(centre);
    return row;
}

// Puts the command on the clipboard and shows it in the status label, in place of the search
// summary.
void StructureFinderDialog::copyTeleport(int x, int z)
{
    // A hit carries no height, so y is a fixed value per dimension: 80 for -1, 70 for 1, otherwise
    // 100.
    const int y = m_dim == -1 ? 80 : m_dim == 1 ? 70 : 100;
    const QString command = SeedMap::teleportCommand(m_dim, x, y, z);
    QApplication::clipboard()->setText(command);
    statusLabel->setText(QStringLiteral("传送指令已复制：") + command);
}

// Opens the loot window without blocking the finder, so several can be open at once. Each deletes
// itself when closed, or goes with the finder, its parent.
void StructureFinderDialog::openLoot(const QString& structureName)
{
    auto* loot = new LootDialog(structureName, this);
    loot->setAttribute(Qt::WA_DeleteOnClose);
    // Polish and lay it out first, so the size it is centred with is the size it shows with.
    loot->ensurePolished();
    if (loot->layout())
        loot->layout()->activate();
    loot->adjustSize();
    const QRect frame = frameGeometry();
    const QRect own = loot->frameGeometry();
    // Centres one frame on the other: a finder at x = 100 and 620 wide with a loot window 400 wide
    // gives 100 + 310 - 200 = 210.
    loot->move(frame.x() + frame.width() / 2 - own.width() / 2, frame.y() + frame.height() / 2 - own.height() / 2);
    loot->show();
}
