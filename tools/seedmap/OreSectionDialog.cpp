/*
 * Shows one vertical ore section at a time and turns clicks on it into teleport commands. A slider
 * or zoom change sets dirty and restarts a timer, which leads to startRender; that hands copies of
 * the inputs to a worker, and the watcher brings the result back to onRenderDone on the dialog's
 * own thread. There the section is either displayed and described in shown, or dropped for a new
 * run if a change came in meanwhile. Clicks are resolved from shown, so they follow the picture
 * rather than the slider.
 */
#include "tools/seedmap/OreSectionDialog.h"

#include "foundation/RiviviziConfig.h"
#include "tools/seedmap/TeleportCommand.h"
#include "ui/Card.h"
#include "ui/TesselComboBox.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtConcurrent>

#include <algorithm>

namespace {

constexpr int kWidth = 640;
constexpr int kTop = 319;
constexpr int kBottom = -64;

// Numbers other than -1 and 1 count as the overworld, and legendItems falls through in the same
// way.
QString dimensionTitle(int dim)
{
    return dim == -1 ? QStringLiteral("下界") : dim == 1 ? QStringLiteral("末地") : QStringLiteral("主世界");
}

struct LegendItem {
    const char* name;
    const char* colour;
};

QList<LegendItem> legendItems(int dim)
{
    if (dim == -1)
        return {{"远古残骸", "#6E5B4F"}, {"下界金矿", "#E6B84B"}, {"石英矿", "#E8E2D6"}, {"下界岩", "#6B3B33"}, {"熔岩", "#E0531F"}};
    if (dim == 1)
        return {{"末地石", "#E8E3C8"}};
    return {{"煤炭", "#2B2B2B"}, {"铁", "#E8C9A0"}, {"铜", "#C87F4A"}, {"金", "#FCE05A"}, {"红石", "#E0322B"},
            {"青金石", "#2E5BD7"}, {"钻石", "#5FE0E6"}, {"绿宝石", "#36D96B"}, {"深板岩", "#3A3A45"}, {"石头", "#7C7C7C"}};
}

} // namespace

OreSectionDialog::OreSectionDialog(quint64 seed, int mc, int dim, int x, int z, QWidget* parent)
    : ToolDialog(QStringLiteral("矿石 / 矿脉剖面 · %1").arg(dimensionTitle(dim)), parent)
    , seed(seed)
    , mc(mc)
    , dim(dim)
    , x(x)
    , z(z)
{
    setMinimumSize(760, 620);
    if (RiviviziConfig::instance().windowWidth > 900)
        resize(900, 720);
    auto* layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    infoLabel = new QLabel(content());
    infoLabel->setObjectName(QStringLiteral("tiny"));
    infoLabel->setWordWrap(true);
    infoLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for two lines from the start, because the status text switches between one line and two
    // and would otherwise move the picture up and down.
    infoLabel->setMinimumHeight(infoLabel->fontMetrics().lineSpacing() * 2 + 4);
    infoLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    layout->addWidget(infoLabel);

    auto* controls = new QWidget(content());
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addStretch(1);
    row->addWidget(new QLabel(QStringLiteral("Z 切片"), controls));
    zSlider = new QSlider(Qt::Horizontal, controls);
    zSlider->setRange(-4000, 4000);
    // Set before valueChanged is connected, so it starts no render. Only the handle is clamped:
    // with z = 5000 it stands at 4000 while the member keeps 5000.
    zSlider->setValue(std::clamp(z, -4000, 4000));
    zSlider->setFixedWidth(260);
    row->addWidget(zSlider);
    row->addWidget(new QLabel(QStringLiteral("缩放"), controls));
    zoomCombo = new TesselComboBox(controls);
    for (int i = 1; i <= 4; ++i)
        zoomCombo->addItem(QStringLiteral("%1×").arg(i), i);
    zoomCombo->setCurrentIndex(1);
    row->addWidget(zoomCombo);
    layout->addWidget(controls);

    m_scroll = new QScrollArea(content());
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The label has to keep the picture's size instead of the viewport's, or there would be
    // nothing to scroll.
    m_scroll->setWidgetResizable(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:%1;border:none;}QScrollArea>QWidget>QWidget{background:%1;}")
                                .arg(themeColor(ThemeRole::CardBackground).name()));
    imageLabel = new QLabel;
    // eventFilter takes label coordinates as picture coordinates, which holds only while the
    // picture sits in the top-left corner.
    imageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    imageLabel->setCursor(Qt::PointingHandCursor);
    imageLabel->setToolTip(QStringLiteral("点任意一格，复制传送到那个方块坐标的指令"));
    imageLabel->setStyleSheet(QStringLiteral("background:transparent;"));
    imageLabel->installEventFilter(this);
    m_scroll->setWidget(imageLabel);
    layout->addWidget(m_scroll, 1);

    legendCard = new Card(content());
    auto* legendLayout = new QHBoxLayout(legendCard);
    legendLayout->setContentsMargins(12, 8, 12, 8);
    legendLayout->setSpacing(14);
    layout->addWidget(legendCard);
    buildLegend();

    renderTimer = new QTimer(this);
    // Each start() begins the 120 ms again, so changes at 0, 50 and 100 ms give a single timeout
    // at about 220 ms.
    renderTimer->setSingleShot(true);
    renderTimer->setInterval(120);
    connect(renderTimer, &QTimer::timeout, this, &OreSectionDialog::startRender);
    watcher = new QFutureWatcher<SeedMap::SectionResult>(this);
    connect(watcher, &QFutureWatcher<SeedMap::SectionResult>::finished, this, &OreSectionDialog::onRenderDone);

    connect(zSlider, &QSlider::valueChanged, this, [this](int v) {
        // Without this-> the name would mean the constructor's parameter, which hides the member.
        this->z = v;
        dirty = true;
        renderTimer->start();
    });
    // Zoom is not an input of the section: the same blocks are computed again and onRenderDone
    // scales them by the new factor.
    connect(zoomCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) {
        dirty = true;
        renderTimer->start();
    });
    startRender();
}

void OreSectionDialog::buildLegend()
{
    QLayout* layout = legendCard->layout();
    // takeAt only detaches an entry, so the widget and the layout item must each be deleted. The
    // trailing stretch has no widget, hence the null check.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (const LegendItem& it : legendItems(dim)) {
        auto* item = new QWidget(legendCard);
        auto* row = new QHBoxLayout(item);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        auto* swatch = new QLabel(item);
        swatch->setFixedSize(12, 12);
        swatch->setStyleSheet(QStringLiteral("background:%1;border-radius:3px;").arg(QLatin1String(it.colour)));
        auto* name = new QLabel(QString::fromUtf8(it.name), item);
        name->setObjectName(QStringLiteral("tiny"));
        row->addWidget(swatch);
        row->addWidget(name);
        layout->addWidget(item);
    }
    // The cast holds because the constructor gives legendCard a QHBoxLayout before calling this
    // method.
    static_cast<QHBoxLayout*>(layout)->addStretch(1);
}

void OreSectionDialog::startRender()
{
    // One section runs at a time. The request survives as dirty, and onRenderDone starts again
    // when it finds the flag set.
    if (watcher->isRunning()) {
        dirty = true;
        return;
    }
    // This section reads the current z and zoom, so a request still waiting
    // on the timer is covered by it.
    renderTimer->stop();
    dirty = false;
    renderedZ = z;
    ++sectionsStarted;
    imageLabel->setPixmap(QPixmap());
    imageLabel->setText(QStringLiteral("正在生成这片地下剖面…"));
    imageLabel->adjustSize();
    infoLabel->setText(QStringLiteral("种子 %1（%2）· 正在算 Z=%3 这一刀…").arg(seed).arg(dimensionTitle(dim)).arg(z));
    const quint64 s = seed;
    const int m = mc;
    const int d = dim;
    // The centre lies at column 320: x = 100 gives a left edge of -220 and a last column of 419.
    const int left = x - kWidth / 2;
    const int at = z;
    // The lambda captures local copies and not the dialog, so the worker never reads members that
    // the slider may be changing.
    watcher->setFuture(QtConcurrent::run([=] { return SeedMap::section(s, m, d, left, at, kWidth, kTop, kBottom, 1, 1); }));
}

void OreSectionDialog::onRenderDone()
{
    ++sectionsDone;
    const SeedMap::SectionResult r = watcher->result();
    // A stale or empty result is not shown. An empty one with no newer request gets a message
    // instead of a restart, since the same inputs could fail again and repeat without end.
    if (dirty || r.z != renderedZ || r.image.isNull()) {
        if (r.image.isNull() && !dirty && r.z == renderedZ) {
            imageLabel->setText(QStringLiteral("这片剖面没画出来，换个切片位置或缩放再试试"));
            imageLabel->adjustSize();
        } else {
            startRender();
        }
        return;
    }
    const int zoom = std::clamp(zoomCombo->currentData().toInt(), 1, 4);
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // Read before the label is resized, because the new size changes the maximum. A value of 300
    // out of 600 is kept as 0.5 and becomes 500 if the new maximum is 1000.
    const double ratio = bar->maximum() > 0 ? double(bar->value()) / bar->maximum() : 0.0;
    QPixmap pixmap = QPixmap::fromImage(r.image);
    // Fast transformation repeats pixels without blending, so each block stays a sharp square in
    // its exact legend colour.
    if (zoom > 1)
        pixmap = pixmap.scaled(pixmap.width() * zoom, pixmap.height() * zoom, Qt::KeepAspectRatio, Qt::FastTransformation);
    imageLabel->setPixmap(pixmap);
    // This minimum outlasts the picture: adjustSize for the next waiting text cannot shrink the
    // label below it, which keeps the scroll position alive until the next result.
    imageLabel->setMinimumSize(pixmap.size());
    imageLabel->resize(pixmap.size());
    imageLabel->adjustSize();
    if (ratio > 0.001) {
        // Deferred to the event loop so that the scroll bar has its new range before the ratio is
        // applied.
        QTimer::singleShot(0, this, [this, ratio] {
            QScrollBar* b = m_scroll->verticalScrollBar();
            b->setValue(int(b->maximum() * ratio));
        });
    }
    // Taken from the result, not from the members, since z may move on while this picture is still
    // displayed.
    shown.firstX = r.x;
    shown.z = r.z;
    shown.topY = r.yHigh;
    shown.blocksPerPixelH = std::max(1, r.blocksPerPixelH);
    shown.blocksPerPixelV = std::max(1, r.blocksPerPixelV);
    shown.imageSize = r.image.size();
    shown.pixmapSize = pixmap.size();
    infoLabel->setText(QStringLiteral("种子 %1（%2）· 这一刀切在 Z=%3，横向从 X %4 到 %5，每像素 %6 格，共 %7 条矿脉\n"
                                      "点图上任意一格可复制传送指令。草、沙、土、石、深板岩是地形，镂空处是洞穴，彩色条纹是矿脉。")
                           .arg(seed)
                           .arg(dimensionTitle(dim))
                           .arg(r.z)
                           .arg(r.x)
                           .arg(r.x + r.image.width() * shown.blocksPerPixelH)
                           .arg(shown.blocksPerPixelH)
                           .arg(r.veinStarts.size()));
    // The floor of 320 avoids an absurdly tall label when the width is still tiny before the first
    // layout.
    infoLabel->setMinimumHeight(infoLabel->heightForWidth(std::max(320, infoLabel->width())));
}

void OreSectionDialog::wheelEvent(QWheelEvent* event)
{
    const int i = zoomCombo->currentIndex();
    // At either end the index stays the same, so currentIndexChanged is not emitted and no section
    // is started.
    if (event->angleDelta().y() > 0)
        zoomCombo->setCurrentIndex(std::min(i + 1, zoomCombo->count() - 1));
    else
        zoomCombo->setCurrentIndex(std::max(i - 1, 0));
    QWidget::wheelEvent(event);
}

bool OreSectionDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == imageLabel && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The sizes are zero until the first section arrives, so a click on the first waiting text
        // copies nothing and cannot divide by zero.
        if (mouse->button() == Qt::LeftButton && shown.imageSize.width() > 0 && shown.imageSize.height() > 0
            && shown.pixmapSize.width() > 0 && shown.pixmapSize.height() > 0) {
            const QPoint p = mouse->localPos().toPoint();
            // Multiplying first keeps the precision of the integer division: at 2× a click at 701
            // in a 1280-pixel picture gives column 640 * 701 / 1280 = 350. The clamp catches a
            // release outside the label after a drag.
            const int column = std::clamp(shown.imageSize.width() * p.x() / shown.pixmapSize.width(), 0,
                                          shown.imageSize.width() - 1);
            const int row = std::clamp(shown.imageSize.height() * p.y() / shown.pixmapSize.height(), 0,
                                       shown.imageSize.height() - 1);
            const int bx = shown.firstX + shown.blocksPerPixelH * column;
            // Rows run downwards from the top, so y falls as the row grows: row 100 under topY 319
            // is y 219.
            const int by = shown.topY - shown.blocksPerPixelV * row;
            const QString command = SeedMap::teleportCommand(dim, bx, by, shown.z);
            QApplication::clipboard()->setText(command);
            infoLabel->setText(QStringLiteral("已复制传送指令：%1\n粘到游戏里回车就能过去；这一刀固定在 Z=%2，点别的格子换坐标。")
                                   .arg(command)
                                   .arg(shown.z));
        }
    }
    return ToolDialog::eventFilter(watched, event);
}
