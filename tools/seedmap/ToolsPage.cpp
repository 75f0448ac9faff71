/*
 * Builds the seed map page and turns its controls and the canvas's signals into page state and
 * render requests. Changes of seed, version, dimension or relief go through regenerate(), which
 * rereads the inputs, clears the selection, replaces the biome sampler and starts renderTimer.
 * Moves of the map only change the centre or scale and start that same timer, whose timeout calls
 * launchRender(). Clicks, hovers and coordinate queries read biomes through the sampler and write
 * to the labels. The constructor must create the canvas and watcher before anything can trigger a
 * full regeneration.
 */
#include "tools/seedmap/ToolsPage.h"

#include "foundation/EnvSwitches.h"
#include "tools/seedmap/MapCanvas.h"
#include "tools/seedmap/SeedMapNames.h"
#include "tools/seedmap/SeedMapSeed.h"
#include "tools/seedmap/StructureFinderDialog.h"
#include "ui/Card.h"
#include "ui/FlowRow.h"
#include "ui/LineIcon.h"
#include "ui/LineIconMaker.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QString dimText()
{
    return QStringLiteral("color:%1;font-size:12px;").arg(themeColor(ThemeRole::TextDim).name());
}

// Starting such a timer again while it runs restarts the interval, so a burst of events ends in
// one timeout. The page uses this to hold back renders, seed edits and hover lookups.
QTimer* singleShotTimer(QObject* parent, int ms)
{
    auto* t = new QTimer(parent);
    t->setSingleShot(true);
    t->setInterval(ms);
    return t;
}

// A button as wide as its text needs, whatever the style sheet's font says.
void fitToText(TesselButton* b, int extra)
{
    // An icon is allowed 22 pixels: text 48 wide with an icon and an extra of 30 gives a minimum
    // width of 100.
    const int icon = b->icon().isNull() ? 0 : 22;
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + icon + extra);
}

// The side panel's width for a page `pageWidth` wide: its full 292 where
// the map keeps room, down to 220 on a narrow page.
int sidePanelWidth(int pageWidth)
{
    // The 2 * 18 and the 10 are the page's side margins and the gap between map and panel, so they
    // must follow the constructor's layout values. The panel gets two fifths of the rest: a 700
    // wide page gives 654 * 2 / 5 = 261, 900 is held to 292 and 500 is raised to 220.
    return std::clamp((pageWidth - 2 * 18 - 10) * 2 / 5, 220, 292);
}

// Rounds down for negative coordinates too: -1 gives -1 and -9 gives -2, where integer division
// would give 0 and -1.
int floorDiv8(int v)
{
    return int(std::floor(v / 8.0));
}

} // namespace

ToolsPage::ToolsPage(QWidget* parent)
    : QWidget(parent)
{
    // A default that can be replaced from outside, as the member is public.
    heightSource = &SeedMap::sampleHeights;
    // The timers exist before the cards are built, since handlers connected there start them.
    renderTimer = singleShotTimer(this, 90);
    structLoadingTimer = singleShotTimer(this, 140);
    connect(renderTimer, &QTimer::timeout, this, &ToolsPage::launchRender);
    connect(structLoadingTimer, &QTimer::timeout, this, &ToolsPage::showStructLoading);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(18, 14, 18, 14);
    page->setSpacing(10);
    page->addWidget(buildToolsCard());
    page->addWidget(buildSeedCard());

    noteLabel = new QLabel(this);
    noteLabel->setObjectName(QStringLiteral("tiny"));
    noteLabel->setWordWrap(true);
    page->addWidget(noteLabel);

    auto* body = new QHBoxLayout;
    body->setSpacing(10);
    auto* mapCard = new Card(this);
    auto* mapLayout = new QVBoxLayout(mapCard);
    mapLayout->setContentsMargins(8, 8, 8, 8);
    mapLayout->setSpacing(6);
    canvas = new MapCanvas(mapCard);
    mapLayout->addWidget(canvas, 1);
    statusLabel = new QLabel(QStringLiteral("地图已就绪 — 滚轮缩放、拖动平移，点一下查坐标，右键加标记。"), mapCard);
    statusLabel->setObjectName(QStringLiteral("tiny"));
    statusLabel->setAlignment(Qt::AlignCenter);
    // A long readout wraps onto a second line on a narrow map.
    statusLabel->setWordWrap(true);
    statusLabel->setMinimumHeight(22);
    statusLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    mapLayout->addWidget(statusLabel);
    body->addWidget(mapCard, 1);
    body->addWidget(buildSidePanel());
    page->addLayout(body, 1);

    // Created before the connections below and before the environment switches, because
    // regenerate() returns early while the watcher is null.
    renderWatcher = new QFutureWatcher<SeedMap::MapResult>(this);
    seedEditTimer = singleShotTimer(this, 260);

    // Typing waits for a pause of 260 ms before regenerate() runs, which then waits another 90 ms
    // on renderTimer. Return skips the first wait.
    connect(seedEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        seedEdit->setToolTip(text.isEmpty() ? QStringLiteral("数字或文字种子") : text);
        seedEditTimer->start();
    });
    connect(seedEditTimer, &QTimer::timeout, this, &ToolsPage::regenerate);
    connect(seedEdit, &QLineEdit::returnPressed, this, &ToolsPage::regenerate);
    connect(versionCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ToolsPage::regenerate);
    // Records the view without asking for a render; recenterRequested below carries the same
    // values and does ask for one.
    connect(canvas, &MapCanvas::viewChanged, this, [this](int cx, int cz, int s) {
        centerX = cx;
        centerZ = cz;
        scale = s;
    });
    connect(canvas, &MapCanvas::recenterRequested, this, [this](int cx, int cz, int s) {
        centerX = cx;
        centerZ = cz;
        scale = s;
        renderTimer->start();
    });
    // Goes straight to the timer, so the selection, the sampler and the seed stay as they are.
    connect(canvas, &MapCanvas::regenerateRequested, renderTimer, QOverload<>::of(&QTimer::start));
    connect(canvas, &MapCanvas::hovered, this, &ToolsPage::onHovered);
    connect(canvas, &MapCanvas::tileProgress, this, &ToolsPage::onTileProgress);
    connect(canvas, &MapCanvas::posClicked, this, &ToolsPage::onPosClicked);
    connect(canvas, &MapCanvas::structureClicked, this,
            [this](const StructureHit& hit) { selectStructure(hit, false); });
    connect(canvas, &MapCanvas::markAddAt, this, &ToolsPage::addMarkAt);
    connect(canvas, &MapCanvas::markClicked, this, &ToolsPage::toggleMark);
    connect(renderWatcher, &QFutureWatcher<SeedMap::MapResult>::finished, this, &ToolsPage::onMapReady);

    if (qEnvironmentVariableIsSet(envswitch::kMarkTest))
        loadSampleMarks();
    // Checking the button emits toggled, and its handler calls regenerate() while the constructor
    // is still running. This block therefore has to stay below the creation of the canvas, the
    // watcher and the input fields.
    if (qEnvironmentVariableIsSet(envswitch::kRelief)) {
        relief = true;
        reliefButton->setChecked(true);
    }
    if (qEnvironmentVariableIsSet(envswitch::kShowall)) {
        showAllButton->setChecked(true);
        canvas->showAllLabels = true;
        canvas->update();
    }

    // onHovered() starts this timer without a null check, which holds because no mouse event is
    // delivered until the constructor has returned.
    hoverTimer = singleShotTimer(this, 120);
    connect(hoverTimer, &QTimer::timeout, this, &ToolsPage::onHoverRest);
    refreshMarks();
    // The first regeneration waits for the event loop, so it runs after construction is complete.
    QTimer::singleShot(0, this, &ToolsPage::regenerate);
}

// The watcher is a child object and is deleted by the base class destructor, after this class's
// members are gone, so its link to the page is cut here first.
ToolsPage::~ToolsPage()
{
    sampler.reset();
    // A render still running finishes on the pool; its result reaches no
    // slot, and its tiles find the canvas gone.
    renderWatcher->disconnect(this);
}

quint64 ToolsPage::parseSeed(const QString& text)
{
    return SeedMap::parseSeed(text);
}

// The box has no parent yet; the layout it is added to gives it one, and with that an owner.
QWidget* ToolsPage::sectionHeader(const QString& title, const QString& hint)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* t = new QLabel(title, box);
    t->setObjectName(QStringLiteral("h2"));
    auto* h = new QLabel(hint, box);
    h->setObjectName(QStringLiteral("tiny"));
    h->setWordWrap(true);
    layout->addWidget(t);
    layout->addWidget(h);
    return box;
}

QWidget* ToolsPage::buildToolsCard()
{
    auto* card = new Card(this);
    // Two rows where the page is wide enough: the finder, the coordinate
    // query and "重新生成", then the map display choices. On a narrow page
    // "重新生成" moves to the second line instead of being cut; the query
    // caption, its fields and its button stay together.
    auto* rows = new FlowRow(card, 10, 8);
    rows->setContentsMargins(16, 10, 16, 10);
    finderButton = new TesselButton(QStringLiteral("结构定位"), TesselButton::Secondary, card);
    finderButton->setFixedHeight(32);
    finderButton->setIcon(lineIcon(LineIcon::Search, themeColor(ThemeRole::TextDim), 15));
    finderButton->setToolTip(QStringLiteral("按类型在周围一圈里找结构：能复制传送指令直接传过去，也能一键把地图中心挪过去"));
    connect(finderButton, &QPushButton::clicked, this, &ToolsPage::openFinder);
    rows->addLeading(finderButton);
    auto* query = new QHBoxLayout;
    query->setSpacing(10);
    auto* queryLabel = new QLabel(QStringLiteral("坐标查询"), card);
    queryLabel->setStyleSheet(dimText());
    query->addWidget(queryLabel);
    // Walks over the addresses of the two members, so each new field is stored in xEdit or zEdit,
    // and the address also decides which placeholder it gets.
    for (QLineEdit** edit : {&xEdit, &zEdit}) {
        *edit = new QLineEdit(card);
        (*edit)->setPlaceholderText(edit == &xEdit ? QStringLiteral("X") : QStringLiteral("Z"));
        (*edit)->setFixedWidth(74);
        (*edit)->setValidator(new QIntValidator(-30000000, 30000000, *edit));
        connect(*edit, &QLineEdit::returnPressed, this, &ToolsPage::queryCoordinates);
        query->addWidget(*edit);
    }
    locateButton = new TesselButton(QStringLiteral("定位"), TesselButton::Secondary, card);
    locateButton->setFixedHeight(32);
    locateButton->setToolTip(QStringLiteral("跳到这个坐标，并计算该点的群系、下界对应坐标和传送指令"));
    connect(locateButton, &QPushButton::clicked, this, &ToolsPage::queryCoordinates);
    query->addWidget(locateButton);
    rows->addLeading(query);
    regenButton = new TesselButton(QStringLiteral("重新生成"), TesselButton::Primary, card);
    regenButton->setFixedHeight(32);
    regenButton->setToolTip(QStringLiteral("换种子或版本后，点这里按当前设置重画一遍地图"));
    connect(regenButton, &QPushButton::clicked, this, &ToolsPage::regenerate);
    rows->addTrailing(regenButton);
    // These two buttons get a minimum width measured from their text, and a size policy that lets
    // them grow but not shrink below their size hint.
    for (TesselButton* b : {finderButton, regenButton}) {
        fitToText(b, 30);
        b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    }

    auto* display = new QHBoxLayout;
    display->setSpacing(8);
    auto* showLabel = new QLabel(QStringLiteral("地图显示"), card);
    showLabel->setStyleSheet(dimText());
    display->addWidget(showLabel);
    auto* group = new QWidget(card);
    group->setObjectName(QStringLiteral("segGroup"));
    // The rules are tied to the group's object name and the buttons' kind property, so seg buttons
    // elsewhere, such as the dimension buttons, keep their own look.
    group->setStyleSheet(
        QStringLiteral("#segGroup{background:%1;border-radius:15px;}"
                       "#segGroup QPushButton[kind=\"seg\"]{padding:5px 12px;border-radius:13px;color:%4;}"
                       "#segGroup QPushButton[kind=\"seg\"]:hover{background:%2;color:%3;}"
                       "#segGroup QPushButton[kind=\"segOn\"]{padding:4px 12px;border-radius:13px;}")
            .arg(QStringLiteral("#EAF0FB"), QStringLiteral("#FFFFFF"), QStringLiteral("#1B2635"),
                 QStringLiteral("#5A677D")));
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->setContentsMargins(2, 2, 2, 2);
    groupLayout->setSpacing(2);
    // Makes one button of the group and adds it to the layout; the caller connects it. The width
    // is fitted here, after the text is set.
    auto segButton = [group, groupLayout](const QString& text, const QString& tip, bool checkable) {
        auto* b = new TesselButton(text, TesselButton::Seg, group);
        b->setFixedHeight(30);
        b->setCheckable(checkable);
        b->setToolTip(tip);
        fitToText(b, 18);
        groupLayout->addWidget(b);
        return b;
    };
    reliefButton = segButton(QStringLiteral("3D 立体"), QStringLiteral("用近似高度场做 hillshade，给地图叠加立体浮雕"), true);
    showAllButton = segButton(QStringLiteral("全部结构"), QStringLiteral("显示视野内所有结构的名称标签，不再因密集而省略"), true);
    addMarkButton = segButton(QStringLiteral("+ 标记"), QStringLiteral("在当前鼠标位置添加标记；也可以直接在地图上右键"), false);
    // Relief is part of what gets drawn, so a change runs the full regenerate(), which also clears
    // the selection.
    connect(reliefButton, &QPushButton::toggled, this, [this](bool on) {
        relief = on;
        reliefButton->setKind(on ? TesselButton::SegOn : TesselButton::Seg);
        regenerate();
    });
    // Labels are a matter of painting, so a repaint is enough and no render is started. The canvas
    // does not exist when this is connected, but the button is first toggled after it does.
    connect(showAllButton, &QPushButton::toggled, this, [this](bool on) {
        showAllButton->setKind(on ? TesselButton::SegOn : TesselButton::Seg);
        canvas->showAllLabels = on;
        canvas->update();
    });
    // Uses the last hovered or queried position, which is (0, 0) until there has been one.
    connect(addMarkButton, &QPushButton::clicked, this, [this] { addMarkAt(cursorX, cursorZ); });
    display->addWidget(group);
    rows->addLeading(display);
    return card;
}

QWidget* ToolsPage::buildSeedCard()
{
    auto* card = new Card(this);
    // Seed, version and dimension each keep their caption beside them and
    // break onto a further line when the page is narrow.
    auto* layout = new FlowRow(card, 8, 8);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* seedGroup = new QHBoxLayout;
    seedGroup->setSpacing(8);
    seedGroup->addWidget(new QLabel(QStringLiteral("种子"), card));
    // The starting text is set before textChanged is connected, so it triggers nothing; the
    // constructor's queued regenerate() reads it.
    seedEdit = new QLineEdit(QStringLiteral("114514"), card);
    seedEdit->setPlaceholderText(QStringLiteral("输入种子（数字或文字，自动生成）"));
    seedEdit->setFixedWidth(210);
    seedGroup->addWidget(seedEdit);
    layout->addLeading(seedGroup);
    auto* versionGroup = new QHBoxLayout;
    versionGroup->setSpacing(8);
    versionGroup->addWidget(new QLabel(QStringLiteral("版本"), card));
    versionCombo = new TesselComboBox(card);
    versionCombo->setFixedSize(104, 30);
    // Each item carries its version number as data, and regenerate() takes mc from there rather
    // than from the visible text.
    for (const auto& v : SeedMap::versionList())
        versionCombo->addItem(v.first, v.second);
    versionCombo->setCurrentIndex(0);
    versionGroup->addWidget(versionCombo);
    layout->addLeading(versionGroup);
    auto* dimensionGroup = new QHBoxLayout;
    dimensionGroup->setSpacing(8);
    const QStringList names{QStringLiteral("主世界"), QStringLiteral("下界"), QStringLiteral("末地")};
    // The position in this list is what switchDimension() receives, so the names must stay in the
    // order of its dims table: overworld, nether, end.
    for (int i = 0; i < names.size(); ++i) {
        auto* b = new TesselButton(names.at(i), i == 0 ? TesselButton::SegOn : TesselButton::Seg, card);
        b->setCheckable(true);
        b->setChecked(i == 0);
        b->setFixedHeight(30);
        connect(b, &QPushButton::clicked, this, [this, i] { switchDimension(i); });
        dimButtons.append(b);
        dimensionGroup->addWidget(b);
    }
    layout->addLeading(dimensionGroup);
    return card;
}

QWidget* ToolsPage::buildSidePanel()
{
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A starting width, replaced by resizeEvent() as soon as the page gets a size.
    scroll->setFixedWidth(292);
    auto* panel = new QWidget(scroll);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* location = new Card(panel);
    auto* locLayout = new QVBoxLayout(location);
    locLayout->setContentsMargins(14, 12, 14, 12);
    locLayout->setSpacing(6);
    locLayout->addWidget(sectionHeader(QStringLiteral("位置信息"), QStringLiteral("点地图任意处看坐标和群系")));
    infoLabel = new QLabel(QStringLiteral("—"), location);
    infoLabel->setWordWrap(true);
    infoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // At least three lines; more where a narrow panel wraps the readout.
    infoLabel->setMinimumHeight(64);
    infoLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    locLayout->addWidget(infoLabel);
    location->setMinimumHeight(136);

    layout->addWidget(location);
    layout->addWidget(buildMarksCard());
    layout->addWidget(buildStructuresCard(), 1);
    // The scroll area takes ownership of the panel and the cards in it.
    scroll->setWidget(panel);
    sidePanel = scroll;
    return scroll;
}

void ToolsPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize may arrive while sidePanel is still null, so it is checked first.
    if (sidePanel)
        sidePanel->setFixedWidth(sidePanelWidth(width()));
}

// Asks for a redraw with the current state. Unlike regenerate(), it keeps the selection, the
// sampler and jumpSerial.
void ToolsPage::scheduleRegen()
{
    renderTimer->start();
}

// Starts over from the inputs. The seed and version are read first, because the notice, the
// sampler and the marks below depend on them. The render itself is merely scheduled, so several
// calls in quick succession lead to one launch.
void ToolsPage::regenerate()
{
    // The relief handler can call this before construction is finished, when these pointers may
    // still be null.
    if (!seedEdit || !renderWatcher || !canvas)
        return;
    seed = parseSeed(seedEdit->text());
    mc = versionCombo->currentData().toInt();
    noteLabel->setText(QStringLiteral("%1 · 本维度能标出 %2 类结构 · %3 · 右键地图可加标记")
                           .arg(SeedMap::approximationNotice())
                           .arg(SeedMap::mapStructureTypes(dim).size())
                           .arg(SeedMap::dimensionName(dim)));
    statusLabel->setText(QStringLiteral("正在生成地图…"));
    // The selection belonged to the map before: its line would name a place
    // of another seed or dimension.
    infoLabel->setText(QStringLiteral("—"));
    // The index points into the structure list of the current result and would pick an unrelated
    // entry in the next one.
    canvas->selectedIndex = -1;
    canvas->pinVisible = false;
    canvas->update();
    // A new sampler replaces the old one, so no biome of the previous seed, version or dimension
    // can be read. Until it reports ready, biomeText() computes the point directly and
    // onHoverRest() leaves its line alone.
    sampler = std::make_unique<SeedMap::Sampler>();
    sampler->init(seed, mc, dim);
    ++jumpSerial;
    refreshMarks();
    renderTimer->start();
}

void ToolsPage::switchDimension(int index)
{
    // Maps the button order to dimension numbers: index 1 is the nether (-1) and index 2 the end
    // (1).
    static const int dims[] = {0, -1, 1};
    dim = dims[index];
    for (int j = 0; j < dimButtons.size(); ++j) {
        // All buttons are set again, since a click on a checkable button flips it by itself;
        // clicking the active dimension would otherwise leave it unchecked.
        dimButtons.at(j)->setChecked(j == index);
        dimButtons.at(j)->setKind(j == index ? TesselButton::SegOn : TesselButton::Seg);
    }
    regenerate();
}

// Answers at once in either case: from the sampler when it is ready, otherwise by a direct lookup
// with the same seed, version and dimension.
QString ToolsPage::biomeText(int x, int z) const
{
    const int biome = sampler && sampler->isReady() ? sampler->sample(x, z) : SeedMap::biomeAt(seed, mc, dim, x, z);
    return SeedMap::biomeName(biome);
}

// Runs for each hover signal, so it writes just the coordinates and scale and leaves the biome to
// onHoverRest(), 120 ms after the last movement. The QPoint's y holds the block z.
void ToolsPage::onHovered(int wx, int wz)
{
    cursorX = wx;
    cursorZ = wz;
    hoverPoint = QPoint(wx, wz);
    statusLabel->setText(QStringLiteral("坐标 %1, %2　·　每像素 %3 格（滚轮缩放、拖动平移，右键加标记）")
                             .arg(wx)
                             .arg(wz)
                             .arg(scale));
    hoverTimer->start();
}

void ToolsPage::onHoverRest()
{
    // There is no direct lookup here as in biomeText(); without a ready sampler the coordinates
    // from onHovered() stay on show.
    if (!sampler || !sampler->isReady())
        return;
    statusLabel->setText(QStringLiteral("坐标 %1, %2　·　%3　·　每像素 %4 格")
                             .arg(hoverPoint.x())
                             .arg(hoverPoint.y())
                             .arg(SeedMap::biomeName(sampler->sample(hoverPoint.x(), hoverPoint.y())))
                             .arg(scale));
}

void ToolsPage::onPosClicked(int wx, int wz)
{
    infoLabel->setText(QStringLiteral("位置 %1, %2　·　%3\n群系：%4")
                           .arg(wx)
                           .arg(wz)
                           .arg(SeedMap::dimensionName(dim), biomeText(wx, wz)));
    // The location card now describes a bare position, so no structure stays highlighted.
    canvas->selectedIndex = -1;
    canvas->update();
}

// Moves the map to the typed position, describes it and pins it. Nothing changes when the input is
// rejected except the status line. An empty field is rejected too, because toInt() reports failure
// on it.
void ToolsPage::queryCoordinates()
{
    bool okX = false;
    bool okZ = false;
    const int x = xEdit->text().trimmed().toInt(&okX, 10);
    const int z = zEdit->text().trimmed().toInt(&okZ, 10);
    // The validator lets intermediate texts through (a lone "-", a value
    // being typed); only whole numbers inside the world border count.
    const int border = 30000000;
    if (!okX || !okZ || std::abs(qint64(x)) > border || std::abs(qint64(z)) > border) {
        statusLabel->setText(QStringLiteral("请输入有效的 X / Z 坐标"));
        return;
    }
    // Counts a jump made by the page itself; a recenter coming from the canvas does not raise it.
    ++jumpSerial;
    centerX = x;
    centerZ = z;
    renderTimer->start();
    QString correspondence;
    // One nether block stands for eight overworld blocks. From the overworld, x = -100 is -12.5
    // and becomes -13; from the nether, -13 becomes -104. The end has no counterpart, so the text
    // stays empty.
    if (dim == 0)
        correspondence = QStringLiteral("　·　下界对应 (%1, %2)").arg(floorDiv8(x)).arg(floorDiv8(z));
    else if (dim == -1)
        correspondence = QStringLiteral("　·　主世界对应 (%1, %2)").arg(qint64(x) * 8).arg(qint64(z) * 8);
    // Depends on the coordinates alone, so it need not wait for the render scheduled above.
    const QString biome = biomeText(x, z);
    infoLabel->setText(QStringLiteral("位置 %1, %2　·　%3\n群系：%4%5")
                           .arg(x)
                           .arg(z)
                           .arg(SeedMap::dimensionName(dim), biome, correspondence));
    // %1 and %2 occur twice and each arg() fills both places: x = 100 and z = -20 end in "/tp @s
    // 100 ~ -20".
    statusLabel->setText(QStringLiteral("已定位到 (%1, %2) · 群系 %3 · 传送 /tp @s %1 ~ %2").arg(x).arg(z).arg(biome));
    // The add-mark button reads the cursor position, so it now places a mark at the queried point
    // until the mouse moves over the map.
    cursorX = x;
    cursorZ = z;
    canvas->selectedIndex = -1;
    canvas->pin = QPoint(x, z);
    canvas->pinVisible = true;
    canvas->update();
}

// Opens the finder for the page's present seed, version, dimension and centre. show() does not
// wait, so the dialog deletes itself on closing, and being a child it also goes when the page
// does.
void ToolsPage::openFinder()
{
    auto* finder = new StructureFinderDialog(seed, mc, dim, centerX, centerZ, this);
    finder->setAttribute(Qt::WA_DeleteOnClose);
    // A jump from the finder changes the centre but not the scale, and does not touch the
    // selection or the location card.
    connect(finder, &StructureFinderDialog::goTo, this, [this](int x, int z) {
        ++jumpSerial;
        centerX = x;
        centerZ = z;
        renderTimer->start();
        statusLabel->setText(QStringLiteral("地图中心已经挪到 (%1, %2)").arg(x).arg(z));
    });
    finder->show();
}

void ToolsPage::selectStructure(const StructureHit& hit, bool recenter)
{
    infoLabel->setText(QStringLiteral("选中：%1\n坐标 %2, %3　·　%4")
                           .arg(SeedMap::structureName(hit.type))
                           .arg(hit.x)
                           .arg(hit.z)
                           .arg(SeedMap::dimensionName(dim)));
    // Looks the hit up by value, so one that comes from elsewhere still matches. If the current
    // result does not hold it, indexOf() gives -1 and nothing is highlighted, while the card still
    // shows it.
    canvas->selectedIndex = canvas->result.structures.indexOf(hit);
    canvas->update();
    // Schedules a render instead of calling regenerate(), which would wipe the text and selection
    // just set.
    if (recenter) {
        ++jumpSerial;
        centerX = hit.x;
        centerZ = hit.z;
        renderTimer->start();
    }
}

// Empties a list layout down to its last item, which stays in place. Taking from index 0 removes
// the entries from the top.
void ToolsPage::clearList(QVBoxLayout* list)
{
    while (list->count() > 1) {
        QLayoutItem* item = list->takeAt(0);
        if (QWidget* w = item->widget()) {
            // Deletion is put off to the event loop, which lets a handler of a widget in this row
            // finish first. Until then the widget would still be drawn, so it is hidden now.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting it does not delete the widget it held.
        delete item;
    }
}
