/*
 * Builds the multiplayer page and keeps it in step with the shared managers. The constructor
 * creates the widgets, connects the managers' signals, draws the present state and then selects
 * the configured mode. setMode() turns a mode number into a stack page and adjusts the mode
 * buttons, the saved choice and the height. A scanner change runs refresh(), which rebuilds the
 * LAN rows if the worlds differ and looks for a game port among them: one announced from this
 * machine's own address is filled in, one on loopback is only offered on a button.
 */
#include "lan/LanPage.h"

#include "foundation/RiviviziConfig.h"
#include "lan/LanPageLabels.h"
#include "lan/LanScanner.h"
#include "lan/RoomManager.h"
#include "lan/Terracotta.h"
#include "lan/Tunnel.h"
#include "ui/Card.h"
#include "ui/LineIcon.h"
#include "ui/Motion.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using lanui::makeLabel;

namespace {

// Every IPv4 address of the interfaces that are up and not loopback, in
// interface order.
QStringList localIPv4Addresses()
{
    // The interfaces are read anew on each call, so adapters that came up or went down since the
    // last one are taken into account.
    QStringList out;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                out.append(entry.ip().toString());
        }
    }
    return out;
}

// Blends two colours channel by channel: wa is the share of a, the rest is b's. With wa 0.22, a
// red of 200 over 26 gives 44 + 20.28, rounded to 64. wa must stay within 0 to 1 to keep the
// channels in range, and the result is opaque whatever the alpha of the inputs.
QColor channelMix(const QColor& a, double wa, const QColor& b)
{
    const double wb = 1.0 - wa;
    return QColor(qRound(a.red() * wa + b.red() * wb), qRound(a.green() * wa + b.green() * wb),
                  qRound(a.blue() * wa + b.blue() * wb));
}

// The empty-state badge of the LAN card: a tinted disc with the grid icon.
QPixmap emptyLanIcon()
{
    const QColor acc = accent();
    const QColor disc = themeDark ? channelMix(acc, 0.22, QColor("#1A212C")) : channelMix(acc, 0.14, QColor(255, 255, 255));
    const QColor glyph = themeDark ? channelMix(acc, 0.45, QColor("#FFFFFF")) : acc.darker(165);
    QPixmap pixmap(56, 56);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(QRectF(0, 0, 56, 56));
    // The offset of 17 centres the 22-pixel icon on the 56-pixel disc: 17 + 22 + 17 = 56.
    paintLineIcon(&p, int(LineIcon::Grid), QRectF(17, 17, 22, 22), glyph, 2.0);
    // Painting is finished explicitly so that no painter is still active on the pixmap when it is
    // returned.
    p.end();
    return pixmap;
}

// The layout comes back without a parent; the caller passes it to setLayout() or addLayout(),
// which takes ownership.
QVBoxLayout* column(int spacing)
{
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

LanPage::LanPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("page"));
    // The widgets have to exist before the connections below, because the connected slots write
    // into them.
    buildUi();

    RoomManager& rooms = RoomManager::instance();
    m_shownGeneration = rooms.generation();
    connect(&rooms, &RoomManager::changed, this, &LanPage::updateRoomPanel);
    connect(&rooms, &RoomManager::logLine, this, &LanPage::appendRoomLog);
    connect(rooms.tunnel(), &Tunnel::stats, this, &LanPage::onTunnelStats);
    LanScanner& scanner = LanScanner::instance();
    connect(&scanner, &LanScanner::changed, this, &LanPage::refresh);
    // Started after its signal is connected, so that a change reported during the start is not
    // missed.
    scanner.start();
    Terracotta& tool = Terracotta::instance();
    connect(&tool, &Terracotta::changed, this, &LanPage::updateTerracottaPanel);
    connect(&tool, &Terracotta::logLine, this, &LanPage::appendTcLog);
    connect(&tool, &Terracotta::progress, this, &LanPage::onTerracottaProgress);
    connect(&tool, &Terracotta::downloadDone, this, &LanPage::onTerracottaDownloaded);

    m_tcNameEdit->setText(RiviviziConfig::instance().playerName);
    // The signals report only later changes, so the state that already exists is drawn once here.
    refresh();
    updateRoomPanel();
    // Comes last because it measures the panels, which the calls above have filled. The mode was
    // just read from the configuration, so it is not saved back.
    setMode(RiviviziConfig::instance().isTerracottaBackend() ? 1 : 0, false);
}

void LanPage::buildUi()
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 20, 24, 18);
    page->setSpacing(14);

    auto* modeBar = new QHBoxLayout;
    modeBar->setContentsMargins(0, 0, 0, 0);
    modeBar->addStretch(1);
    // These mode numbers are not stack indexes: there is no button for 2, and setMode() maps 3 to
    // the third page. Each entry also holds the address of the member that receives its button.
    const struct {
        TesselButton** button;
        const char* text;
        const char* name;
        int mode;
    } modes[] = {{&m_modeBuiltin, "Kv 直连", "lanModeP2P", 0},
                 {&m_modeTerracotta, "陶瓦联机", "lanModeTC", 1},
                 {&m_modeRedstone, "红石联机", "lanModeRedstone", 3}};
    for (const auto& m : modes) {
        auto* button = new TesselButton(QString::fromUtf8(m.text), m.mode == 0 ? TesselButton::SegOn : TesselButton::Seg, this);
        button->setObjectName(QLatin1String(m.name));
        button->setFixedSize(94, 34);
        // The click handler outlives this local table, so it captures a copy of the number instead
        // of the entry.
        const int mode = m.mode;
        connect(button, &QPushButton::clicked, this, [this, mode] { setMode(mode, true); });
        modeBar->addWidget(button);
        *m.button = button;
    }
    page->addLayout(modeBar);

    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("lanStack"));
    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("lanScroll"));
    // The stack follows the width of the viewport, while its minimum height, set by setMode() and
    // fitStackHeight(), decides when vertical scrolling begins.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:none;}"));
    scroll->setWidget(m_stack);
    page->addWidget(scroll, 1);

    m_creditLabel = makeLabel(QStringLiteral("陶瓦（Terracotta）由 burningtnt 及社区贡献者"
                                             " 等开发，以 AGPL-3.0 授权；本启动器仅以独立进程方式调用其本地接口"),
                              10, 50, QStringLiteral("#6E6E6E"));
    m_creditLabel->setObjectName(QStringLiteral("creditLabel"));
    m_creditLabel->setWordWrap(true);
    // Hidden until setMode() selects mode 1, the only mode that shows it.
    m_creditLabel->hide();
    page->addWidget(m_creditLabel);

    // The order of these three calls fixes the stack indexes 0, 1 and 2 that setMode() relies on.
    m_stack->addWidget(buildBuiltinPanel());
    m_stack->addWidget(buildTerracottaPanel());
    m_stack->addWidget(buildRedstonePanel());
    Motion::stackFade(m_stack, themeColor(ThemeRole::WindowBackground));

    // The scanner is shared and may already list a world of this machine. If it does not,
    // refresh() tries again for as long as the field is empty.
    if (const int port = detectGamePort())
        m_portEdit->setText(QString::number(port));
}

QWidget* LanPage::buildBuiltinPanel()
{
    auto* panel = new QWidget;
    auto* layout = column(14);
    panel->setLayout(layout);

    auto* intro = new Card;
    auto* introLayout = new QVBoxLayout(intro);
    introLayout->setContentsMargins(20, 15, 20, 15);
    introLayout->setSpacing(7);
    introLayout->addWidget(makeLabel(QStringLiteral("Kv 直连 · 启动器内置打洞"), 14, 75, QStringLiteral("#FFFFFF")));
    QLabel* introText = makeLabel(QStringLiteral("启动器内置 P2P 打洞（STUN 探测 + 中继兜底），无需公网 IP 或端口映射。"
                                                 "在游戏里「对局域网开放」后创建房间，把 8 位房间码发给好友即可连入。"),
                                  11, 50, QStringLiteral("#B9B9B9"));
    introText->setWordWrap(true);
    introLayout->addWidget(introText);
    layout->addWidget(intro);

    auto* first = new QHBoxLayout;
    first->setSpacing(14);
    Card* create = buildCreateCard();
    Card* join = buildJoinCard();
    create->setMinimumHeight(206);
    join->setMinimumHeight(206);
    first->addWidget(create, 1);
    first->addWidget(join, 1);
    layout->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(14);
    second->addWidget(buildStatusCard(), 6);
    second->addWidget(buildLanCard(), 5);
    layout->addLayout(second, 1);
    return panel;
}

Card* LanPage::buildLanCard()
{
    auto* card = new Card;
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->addWidget(makeLabel(QStringLiteral("局域网房间"), 14, 75, QStringLiteral("#FFFFFF")));
    header->addStretch(1);
    layout->addLayout(header);
    layout->addWidget(makeLabel(QStringLiteral("同网段的房间会自动出现，可直接复制地址直连"), 11, 50, QStringLiteral("#7C7C7C")));

    // The placeholder and the row list share the card. rebuildLanList() switches between them when
    // the set of worlds changes, and it also creates the rows, so the list starts empty.
    m_lanEmpty = new QWidget;
    m_lanEmpty->setObjectName(QStringLiteral("lanEmpty"));
    auto* empty = new QVBoxLayout(m_lanEmpty);
    empty->setContentsMargins(0, 18, 0, 18);
    empty->setSpacing(8);
    auto* icon = new QLabel;
    icon->setFixedSize(56, 56);
    icon->setPixmap(emptyLanIcon());
    empty->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* emptyTitle = makeLabel(QStringLiteral("暂未发现附近房间"), 13, 63, QStringLiteral("#B9B9B9"));
    emptyTitle->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyTitle);
    QLabel* emptyText = makeLabel(QStringLiteral("让房主在游戏内「对局域网开放」，同网段的房间会自动出现在这里。"), 11, 50,
                                  QStringLiteral("#8A8A8A"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    empty->addWidget(emptyText);
    layout->addWidget(m_lanEmpty, 1);

    m_lanList = new QWidget;
    m_lanList->setObjectName(QStringLiteral("lanList"));
    m_lanListLayout = new QVBoxLayout(m_lanList);
    m_lanListLayout->setContentsMargins(0, 0, 0, 0);
    m_lanListLayout->setSpacing(6);
    layout->addWidget(m_lanList, 1);

    // Read once while the card is built; later scans leave this line as it is.
    const QStringList addresses = localIPv4Addresses();
    QLabel* local = makeLabel(addresses.isEmpty() ? QStringLiteral("本机地址：未检测到")
                                                  : QStringLiteral("本机地址：") + addresses.join(QStringLiteral("　·　")),
                              10, 50, QStringLiteral("#6E6E6E"));
    local->setObjectName(QStringLiteral("lanLocalAddress"));
    local->setWordWrap(true);
    layout->addWidget(local);
    return card;
}

void LanPage::setMode(int mode, bool save)
{
    if (mode == 2 || mode < 0)
        mode = 0;
    else if (mode > 3)
        mode = 3;
    // Stored before the check below, so the mode is remembered even when there is no page to
    // switch to.
    m_mode = mode;
    if (!m_stack || m_stack->count() == 0)
        return;
    // The stack indexes have no gap where the modes do: mode 0 is page 0, mode 1 is page 1 and
    // mode 3 is page 2.
    const int target = mode == 1 ? 1 : mode == 3 ? 2 : 0;
    // Done before the height is measured, so that any change it makes to the panel's size is
    // counted.
    if (mode == 3)
        updateRedstoneState();
    const int h = pageHeight(target);
    if (m_stack->minimumHeight() != h)
        m_stack->setMinimumHeight(h);
    // Another panel opens at its top: the scroll position was the old one's.
    const bool newPanel = m_stack->currentIndex() != target;
    // The comparison above must precede this call, since afterwards the current index equals the
    // target. Choosing the mode already on show therefore keeps the scroll position.
    m_stack->setCurrentIndex(target);
    if (newPanel && m_scroll)
        m_scroll->verticalScrollBar()->setValue(0);

    const QList<QPair<TesselButton*, int>> buttons = {{m_modeBuiltin, 0}, {m_modeTerracotta, 1}, {m_modeRedstone, 3}};
    for (const auto& b : buttons) {
        b.first->setKind(b.second == mode ? TesselButton::SegOn : TesselButton::Seg);
        b.first->update();
    }
    if (save) {
        RiviviziConfig& config = RiviviziConfig::instance();
        // Only two values are stored: modes 0 and 3 are both written as "builtin". The constructor
        // likewise chooses only between modes 0 and 1, so the page does not open in mode 3 by
        // itself.
        config.lanBackend = mode == 1 ? QStringLiteral("terracotta") : QStringLiteral("builtin");
        config.save();
    }
    m_creditLabel->setVisible(mode == 1);
    updateTerracottaPanel();
    // The panel update just above may alter the size hint, so the height taken before the switch
    // is checked again.
    fitStackHeight();
}

// Limits a page's preferred height to the range the stack may demand: 300 becomes 360, 800 stays
// 800 and 1500 becomes 1200, with the scroll area covering the rest. A missing page or an invalid
// hint counts as the minimum.
int LanPage::pageHeight(int index) const
{
    QWidget* page = m_stack ? m_stack->widget(index) : nullptr;
    const QSize hint = page ? page->sizeHint() : QSize();
    if (!hint.isValid())
        return kMinStackHeight;
    return qBound(kMinStackHeight, hint.height(), kMaxStackHeight);
}

// Fits the stack to the page on show, not to the tallest one. An unchanged height is not set
// again, which spares a needless layout pass.
void LanPage::fitStackHeight()
{
    if (!m_stack || m_stack->count() == 0)
        return;
    const int h = pageHeight(m_stack->currentIndex());
    if (m_stack->minimumHeight() != h)
        m_stack->setMinimumHeight(h);
}

void LanPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Deferred to the next turn of the event loop, when the children have had their layout for the
    // new width and wrapped labels can report their new height. With the page as context object,
    // the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { fitStackHeight(); });
}

void LanPage::refresh()
{
    rebuildLanList();
    updateTerracottaPanel();
    // Only an empty field is filled, so a port the player typed survives every scan.
    if (m_portEdit && m_portEdit->text().isEmpty()) {
        if (const int port = detectGamePort())
            m_portEdit->setText(QString::number(port));
    }
    // Runs after the field may have been filled, because the offer depends on whether it is still
    // empty.
    updateListedPortOffer();
}

int LanPage::detectGamePort() const
{
    // Loopback interfaces are left out of this list, so a world announced from a loopback address
    // does not match here and is left to listedLoopbackPort().
    const QStringList own = localIPv4Addresses();
    for (const LanWorld& world : LanScanner::instance().worlds) {
        if (world.port > 0 && own.contains(world.host))
            return world.port;
    }
    return 0;
}

int LanPage::listedLoopbackPort() const
{
    for (const LanWorld& world : LanScanner::instance().worlds) {
        // A host that does not parse as an address yields a null QHostAddress, which is not
        // loopback, so such a world is passed over.
        if (world.port > 0 && world.port <= 65535 && QHostAddress(world.host).isLoopback())
            return world.port;
    }
    return 0;
}

void LanPage::updateListedPortOffer()
{
    if (!m_listedPortButton || !m_portEdit)
        return;
    // The offer needs both an empty field and no world on this machine's own addresses; otherwise
    // the port becomes 0 and the button is hidden. With an empty field and only a loopback world
    // on port 25565, the button offers 25565.
    const int port = m_portEdit->text().trimmed().isEmpty() && detectGamePort() == 0 ? listedLoopbackPort() : 0;
    if (port > 0) {
        m_listedPortButton->setText(QStringLiteral("使用端口 %1").arg(port));
        m_listedPortButton->setToolTip(QStringLiteral("局域网列表里本机 127.0.0.1 上的世界用的端口"));
    }
    m_listedPortButton->setVisible(port > 0);
}

void LanPage::rebuildLanList()
{
    if (!m_lanListLayout)
        return;
    const QList<LanWorld> worlds = LanScanner::instance().worlds;
    QString signature;
    // Hosts and ports in list order identify what is on show. A scan that finds the same worlds in
    // the same order thus leaves the rows alone, along with the state of their copy buttons. The
    // announcement text is not part of the comparison.
    for (const LanWorld& w : worlds)
        signature += w.host + QLatin1Char(':') + QString::number(w.port) + QLatin1Char('|');
    if (signature == m_lanSignature)   // null and empty are equal here
        return;
    m_lanSignature = signature;
    while (QLayoutItem* item = m_lanListLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater() destroys the row only once control is back in the event loop, so it is
            // hidden now to keep it from showing among the new rows.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the item over to the caller. This also disposes of the trailing stretch,
        // which has no widget.
        delete item;
    }
    m_lanEmpty->setVisible(worlds.isEmpty());
    m_lanList->setVisible(!worlds.isEmpty());
    for (const LanWorld& world : worlds) {
        QFrame* row = lanui::makeSubcard(50);
        row->setObjectName(QStringLiteral("subcard"));
        row->setProperty("lanAddress", world.host + QLatin1Char(':') + QString::number(world.port));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(12, 6, 10, 6);
        rowLayout->setSpacing(10);
        auto* texts = column(1);
        QLabel* motd = makeLabel(world.motd.isEmpty() ? QStringLiteral("Minecraft 局域网世界") : world.motd, 12, 63,
                                 QStringLiteral("#FFFFFF"));
        motd->setObjectName(QStringLiteral("lanMotd"));
        // A long announcement must not widen the page; the row shows its start.
        motd->setMinimumWidth(0);
        // With this policy the layout disregards the text's preferred width, and the label gets
        // whatever the column has left beside the button.
        motd->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(motd);
        QLabel* address = makeLabel(QStringLiteral("%1:%2").arg(world.host).arg(world.port), 10, 50, QStringLiteral("#8A8A8A"));
        address->setObjectName(QStringLiteral("lanHostPort"));
        texts->addWidget(address);
        rowLayout->addLayout(texts, 1);
        auto* copy = new TesselButton(QStringLiteral("复制"), TesselButton::Ghost, row);
        copy->setObjectName(QStringLiteral("lanCopy"));
        copy->setFixedSize(58, 26);
        const QString text = world.host + QLatin1Char(':') + QString::number(world.port);
        // The address is captured by value because the list of worlds is local to this call. The
        // button is its own context object, so the connection ends with it when the row is
        // removed.
        connect(copy, &QPushButton::clicked, copy, [copy, text] {
            QApplication::clipboard()->setText(text);
            // No timer puts the old text back here; a rebuilt row starts with a fresh button.
            copy->setText(QStringLiteral("已复制"));
        });
        rowLayout->addWidget(copy);
        m_lanListLayout->addWidget(row);
    }
    // Takes up the spare height so that the rows stay together at the top. The loop above removes
    // it on the next rebuild, so stretches do not pile up.
    m_lanListLayout->addStretch(1);
}
