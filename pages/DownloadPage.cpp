/*
 * Shows the state of the download batch and of the tasks, and passes the buttons' actions to
 * DownloadCenter and TaskCenter. Change signals of the two lead to refreshStats, which gathers
 * their figures into one input, has downloadstats::view decide texts, tones and enabled states,
 * and writes the result to the widgets. It ends in syncCardsThrottled, which runs syncTaskCards
 * now or postpones it through m_cardTimer. The m_shown fields carry what was last displayed into
 * the next input. A separate half-second timer feeds the speed graph.
 */
#include "pages/DownloadPage.h"

#include "foundation/RiviviziConfig.h"
#include "foundation/TaskCenter.h"
#include "net/DownloadCenter.h"
#include "pages/DownloadLabels.h"
#include "pages/DownloadStatsView.h"
#include "pages/SpeedGraph.h"
#include "ui/Card.h"
#include "ui/LineIcon.h"
#include "ui/Motion.h"
#include "ui/SmoothBar.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/Toast.h"

#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>

namespace {

constexpr qint64 kCardThrottleMs = 120;

QColor amber() { return themeColor(ThemeRole::Warning); }
QColor failRed() { return themeColor(ThemeRole::Danger); }
QColor strongText() { return themeColor(ThemeRole::TextPrimary); }
QColor idleGrey() { return themeColor(ThemeRole::TextMuted); }

QIcon folderIcon()
{
    QPixmap pm(15, 15);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paintLineIcon(&p, LineIcon::Folder, QRectF(0, 0, 15, 15), themeColor(ThemeRole::TextDim), 2.0);
    return QIcon(pm);
}

QPixmap emptyBadge()
{
    QPixmap pm(72, 72);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tonalFill());
    p.drawEllipse(QRectF(0, 0, 72, 72));
    paintLineIcon(&p, LineIcon::Download, QRectF(22, 22, 28, 28), tonalText(), 2.2);
    return pm;
}

// refreshStats runs on each change signal; skipping equal texts spares the widget a needless
// relayout and repaint.
template <typename W>
void setTextIfChanged(W* widget, const QString& text)
{
    if (widget->text() != text)
        widget->setText(text);
}

TesselButton* actionButton(const QString& text)
{
    auto* b = new TesselButton(text, TesselButton::Ghost);
    b->setFixedHeight(34);
    return b;
}

} // namespace

DownloadPage::DownloadPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("page"));
    // The connections below use the buttons, so they have to exist first; the closing refreshStats
    // in turn needs m_cardTimer, which syncCardsThrottled uses.
    buildUi();

    DownloadCenter* dc = DownloadCenter::instance();
    TaskCenter* tc = &TaskCenter::instance();
    // A change signalled from within refreshStats is ignored, or the refresh would start itself
    // over.
    connect(dc, &DownloadCenter::changed, this, [this] {
        if (!m_refreshing)
            refreshStats();
    });
    connect(dc, &DownloadCenter::batchFinished, this, [this] { refreshStats(); });
    connect(tc, &TaskCenter::changed, this, [this] {
        if (!m_refreshing)
            refreshStats();
    });
    connect(m_openDir, &QPushButton::clicked, this, [this] { openDownloadDir(); });
    connect(m_clear, &QPushButton::clicked, this, [] {
        DownloadCenter::instance()->clear();
        TaskCenter::instance().clearFinished();
    });
    connect(m_retry, &QPushButton::clicked, this, [] { DownloadCenter::instance()->retryFailed(); });
    connect(m_cancel, &QPushButton::clicked, this, [] { DownloadCenter::instance()->cancelAll(); });
    connect(m_pause, &QPushButton::clicked, this, [this] {
        DownloadCenter* center = DownloadCenter::instance();
        // The centre's own state picks the action, not the button's text, which may lag behind it.
        if (center->isPaused())
            center->resume();
        else
            center->pause();
        // Redrawn at once, so the button changes its text without waiting for a signal.
        refreshStats();
    });

    m_cardTimer = new QTimer(this);
    m_cardTimer->setSingleShot(true);
    // Passes false, so the postponed sync runs and cannot be postponed a second time.
    connect(m_cardTimer, &QTimer::timeout, this, [this] { syncCardsThrottled(false); });

    m_sampleTimer = new QTimer(this);
    m_sampleTimer->setInterval(500);
    connect(m_sampleTimer, &QTimer::timeout, this, [this] { sampleSpeed(); });
    m_sampleTimer->start();
    refreshStats();
}

QLabel* DownloadPage::makeLabel(const QString& text, int pointSize, int weight, const QString& colour)
{
    QLabel* label = downloadLabel(text, pointSize, weight);
    setDownloadLabelColour(label, themedTextColor(colour));
    return label;
}

void DownloadPage::setLabelColor(QLabel* label, const QString& colour)
{
    setDownloadLabelColour(label, themedTextColor(colour));
}

// Widgets created here without a parent get one when their layout is attached, so this page ends
// up owning them.
void DownloadPage::buildUi()
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 20, 24, 18);
    page->setSpacing(14);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_taskCount = makeLabel(QStringLiteral("共 0 个"), 12, 50, QStringLiteral("#8A8A8A"));
    m_taskCount->setObjectName(QStringLiteral("downloadTaskCount"));
    actions->addWidget(m_taskCount);
    actions->addStretch();
    m_openDir = actionButton(QStringLiteral("下载目录"));
    m_openDir->setIcon(folderIcon());
    m_openDir->setIconSize(QSize(15, 15));
    m_openDir->setObjectName(QStringLiteral("openDownloadDir"));
    m_clear = actionButton(QStringLiteral("清空记录"));
    m_clear->setObjectName(QStringLiteral("clearRecords"));
    m_retry = actionButton(QStringLiteral("重试失败项"));
    m_retry->setObjectName(QStringLiteral("retryFailed"));
    m_cancel = actionButton(QStringLiteral("取消下载"));
    m_cancel->setObjectName(QStringLiteral("cancelDownload"));
    m_pause = actionButton(QStringLiteral("暂停下载"));
    m_pause->setObjectName(QStringLiteral("pauseDownload"));
    for (TesselButton* b : {m_openDir, m_clear, m_retry, m_cancel, m_pause})
        actions->addWidget(b);
    page->addLayout(actions);

    // Statistics card.
    auto* stats = new Card;
    setElevated(stats, true);
    auto* sl = new QVBoxLayout(stats);
    sl->setContentsMargins(20, 16, 20, 18);
    sl->setSpacing(10);
    auto* header = new QHBoxLayout;
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_headline = makeLabel(QStringLiteral("空闲"), 18, 75, QStringLiteral("#E8E8E8"));
    m_subtitle = makeLabel(QStringLiteral("0 个任务 · 0 / 0 文件"), 11, 50, QStringLiteral("#8A8A8A"));
    m_headline->setTextFormat(Qt::PlainText);
    m_headline->setObjectName(QStringLiteral("downloadHeadline"));
    m_subtitle->setObjectName(QStringLiteral("downloadSubtitle"));
    column->addWidget(m_headline);
    column->addWidget(m_subtitle);
    header->addLayout(column);
    header->addStretch();
    m_failures = makeLabel(QString(), 12, 63, failRed().name());
    m_failures->setObjectName(QStringLiteral("downloadFailures"));
    header->addWidget(m_failures);
    sl->addLayout(header);

    m_bar = new SmoothBar;
    m_bar->setObjectName(QStringLiteral("downloadBar"));
    // Thousandths rather than percent, matching view.permille: 456 is 45.6%.
    m_bar->setRange(0, 1000);
    m_bar->jumpTo(0);
    sl->addWidget(m_bar);

    auto* figures = new QHBoxLayout;
    figures->setSpacing(28);
    m_bytes = makeLabel(QStringLiteral("已下载 0 B / 0 B"), 12, 50, QStringLiteral("#B9B9B9"));
    m_speed = makeLabel(QStringLiteral("速度 —"), 12, 63, QStringLiteral("#8A8A8A"));
    m_remaining = makeLabel(QStringLiteral("剩余 --"), 12, 50, QStringLiteral("#8A8A8A"));
    m_bytes->setObjectName(QStringLiteral("downloadBytes"));
    m_speed->setObjectName(QStringLiteral("downloadSpeed"));
    m_remaining->setObjectName(QStringLiteral("downloadRemaining"));
    figures->addWidget(m_bytes);
    figures->addWidget(m_speed);
    figures->addWidget(m_remaining);
    figures->addStretch();
    sl->addLayout(figures);

    auto* statsRow = new QHBoxLayout;
    statsRow->setSpacing(14);
    m_statsLine = makeLabel(QString(), 11, 50, QStringLiteral("#8A8A8A"));
    m_statsLine->setTextFormat(Qt::PlainText);
    m_statsLine->setObjectName(QStringLiteral("downloadStatsLine"));
    statsRow->addWidget(m_statsLine, 1);
    m_graph = new SpeedGraph;
    m_graph->setFixedSize(190, 34);
    m_graph->setToolTip(QStringLiteral("最近一段时间的实时下载速度"));
    statsRow->addWidget(m_graph);
    sl->addLayout(statsRow);
    page->addWidget(stats);

    // Task card.
    auto* tasks = new Card;
    auto* tl = new QVBoxLayout(tasks);
    tl->setContentsMargins(16, 14, 16, 14);
    tl->setSpacing(10);
    auto* taskHeader = new QHBoxLayout;
    taskHeader->addWidget(makeLabel(QStringLiteral("任务"), 14, 75, QStringLiteral("#FFFFFF")));
    taskHeader->addSpacing(10);
    taskHeader->addWidget(makeLabel(QStringLiteral("每条任务按步骤推进 · 右侧 × 可结束"), 11, 50, QStringLiteral("#7C7C7C")));
    taskHeader->addStretch();
    tl->addLayout(taskHeader);

    m_taskStack = new QStackedWidget;
    auto* empty = new QWidget;
    auto* el = new QVBoxLayout(empty);
    el->setContentsMargins(0, 30, 0, 30);
    el->setSpacing(8);
    el->addStretch();
    auto* badge = new QLabel;
    badge->setFixedSize(72, 72);
    badge->setPixmap(emptyBadge());
    el->addWidget(badge, 0, Qt::AlignHCenter);
    el->addSpacing(6);
    QLabel* emptyTitle = makeLabel(QStringLiteral("暂无任务"), 15, 63, QStringLiteral("#B9B9B9"));
    emptyTitle->setAlignment(Qt::AlignCenter);
    el->addWidget(emptyTitle);
    QLabel* emptyHint =
        makeLabel(QStringLiteral("在版本页或模组页开始安装后，这里按步骤显示进度"), 11, 50, QStringLiteral("#8A8A8A"));
    emptyHint->setAlignment(Qt::AlignCenter);
    el->addWidget(emptyHint);
    el->addStretch();
    // Added first, so index 0 is the empty hint and index 1 the scrolling grid; syncTaskCards
    // selects them by these numbers.
    m_taskStack->addWidget(empty);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid = new QWidget;
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(0, 0, 6, 0);
    m_gridLayout->setHorizontalSpacing(10);
    m_gridLayout->setVerticalSpacing(10);
    // Two equal columns, matching the i / 2 and i % 2 placement in syncTaskCards.
    m_gridLayout->setColumnStretch(0, 1);
    m_gridLayout->setColumnStretch(1, 1);
    m_gridLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(m_grid);
    m_taskStack->addWidget(scroll);
    Motion::stackFade(m_taskStack, themeColor(ThemeRole::WindowBackground));
    tl->addWidget(m_taskStack, 1);
    page->addWidget(tasks, 1);
}

// Negative means unknown and gives "--". 75 gives "1 分 15 秒"; from an hour on the seconds are
// dropped, so 3725 gives "1 时 2 分": 3725 / 3600 is 1 and the remaining 125 seconds hold 2 full
// minutes.
QString DownloadPage::formatDuration(qint64 seconds)
{
    if (seconds < 0)
        return QStringLiteral("--");
    if (seconds == 0)
        return QStringLiteral("不到 1 秒");
    if (seconds < 60)
        return QStringLiteral("%1 秒").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 时 %2 分").arg(seconds / 3600).arg((seconds % 3600) / 60);
}

namespace {

QColor toneColour(downloadstats::Tone tone)
{
    switch (tone) {
    case downloadstats::Tone::Amber:
        return amber();
    case downloadstats::Tone::Strong:
        return strongText();
    case downloadstats::Tone::Failure:
        return failRed();
    case downloadstats::Tone::Accent:
        return accent();
    case downloadstats::Tone::Idle:
        break;
    }
    return idleGrey();
}

QString speedColour(int speedTone)
{
    if (speedTone == 3)
        return amber().name();
    return speedTone == 1 ? QStringLiteral("#8A8A8A") : accent().name();
}

// The figures of the two centres, each read once.
downloadstats::Input readCentres()
{
    DownloadCenter* dc = DownloadCenter::instance();
    TaskCenter& tc = TaskCenter::instance();
    const RiviviziConfig& cfg = RiviviziConfig::instance();
    downloadstats::Input in;
    in.busy = dc->isBusy();
    in.paused = dc->isPaused();
    // A batch cancelled by whoever started it is as cancelled as one the
    // player stopped here: it never reads "已完成".
    in.userCancelled = dc->isUserCancelled() || (!in.busy && dc->isBatchCancelled());
    // One set of figures for the bar, the percentage, the bytes and the
    // time left.
    in.figures = dc->figures();
    in.failed = dc->failedCount();
    in.stage = dc->stage();
    in.title = dc->title();
    in.tasks = tc.tasks();
    in.runningTasks = tc.runningCount();
    in.maxConnections = dc->maxConnections();
    in.threadsSetting = cfg.threads;
    in.debugMode = cfg.debugMode;
    in.runningFiles = dc->runningCount();
    in.hosts = dc->activeHosts();
    in.speed = dc->speed();
    in.batchId = dc->batchId();
    return in;
}

} // namespace

void DownloadPage::refreshStats()
{
    // Stays set until the cards are synced, so the changed handlers ignore signals raised anywhere
    // in this pass.
    m_refreshing = true;
    downloadstats::Input in = readCentres();
    // What the page showed last goes in beside the new figures; these fields are overwritten
    // further down, so they have to be read here.
    in.shownPermille = m_shownPermille;
    in.shownTotal = m_shownTotal;
    in.shownBatchId = m_shownBatchId;
    const downloadstats::View view = downloadstats::view(in);

    setTextIfChanged(m_headline, view.headline);
    const QColor colour = toneColour(view.headlineTone);
    // Compared by name, so the tint starts only when the colour differs; starting it on each
    // refresh would keep restarting the animation.
    if (colour.name() != m_headlineColor) {
        m_headlineColor = colour.name();
        // The tint writes the label's style sheet, so the size part goes along, or the text would
        // fall back to the application's font size.
        Motion::tint(m_headline, colour, downloadLabelSize(m_headline), QStringLiteral("color"));
    }
    setTextIfChanged(m_subtitle, view.subtitle);
    setTextIfChanged(m_taskCount, view.taskCount);
    if (m_statsLine->text() != view.statsLine) {
        m_statsLine->setText(view.statsLine);
        m_statsLine->setToolTip(view.statsToolTip);
    }

    m_shownPermille = view.permille;
    if (view.barJumps)
        m_bar->jumpTo(view.permille);
    else
        m_bar->setTarget(view.permille);
    m_shownTotal = in.figures.bytesNeeded;
    m_shownBatchId = in.batchId;

    for (QWidget* w : {static_cast<QWidget*>(m_bar), static_cast<QWidget*>(m_bytes), static_cast<QWidget*>(m_speed),
                       static_cast<QWidget*>(m_remaining)})
        w->setVisible(view.figuresVisible);
    // Has to follow the loop: the time left has its own flag, and the last call counts.
    m_remaining->setVisible(view.remainingVisible);
    setTextIfChanged(m_bytes, view.bytes);

    setTextIfChanged(m_speed, view.speed);
    if (view.speedTone != m_speedTone) {
        m_speedTone = view.speedTone;
        setLabelColor(m_speed, speedColour(view.speedTone));
    }
    setTextIfChanged(m_remaining, view.remaining);
    setTextIfChanged(m_failures, view.failures);
    m_failures->setVisible(view.failuresVisible);
    m_cancel->setEnabled(view.cancelEnabled);
    setTextIfChanged(m_pause, view.pauseText);
    m_pause->setEnabled(view.pauseEnabled);
    m_retry->setEnabled(view.retryEnabled);
    m_clear->setEnabled(view.clearEnabled);
    syncCardsThrottled(view.throttleCards);
    m_refreshing = false;
}

void DownloadPage::syncCardsThrottled(bool throttle)
{
    // -1 stands for a clock not yet started, so the first sync is never put off.
    const qint64 since = m_cardClock.isValid() ? m_cardClock.elapsed() : -1;
    // A throttled call 40 ms after the last sync starts the timer with 120 - 40 + 1 = 81 ms, which
    // fires just outside the window. A timer already running is left alone; restarting it on each
    // call would let a steady stream of changes put the sync off for good.
    if (throttle && since >= 0 && since <= kCardThrottleMs) {
        // A change inside the window still reaches the cards once it is over,
        // so no card is left showing a state its task has left.
        if (!m_cardTimer->isActive())
            m_cardTimer->start(static_cast<int>(kCardThrottleMs - since) + 1);
        return;
    }
    m_cardTimer->stop();
    m_cardClock.restart();
    syncTaskCards();
}

void DownloadPage::sampleSpeed()
{
    DownloadCenter* dc = DownloadCenter::instance();
    // An idle centre counts as 0, so the curve drops instead of holding the last speed.
    m_graph->addSample(dc->isBusy() ? dc->speed() : 0);
}

void DownloadPage::openDownloadDir()
{
    const RiviviziConfig& cfg = RiviviziConfig::instance();
    // A blank download folder falls back to the game folder; with both blank the button does
    // nothing.
    const QString folder = cfg.downloadDir.trimmed().isEmpty() ? cfg.gameDir : cfg.downloadDir;
    if (folder.trimmed().isEmpty())
        return;
    // A download folder that does not exist yet is made, so the file browser
    // has something to show.
    QDir().mkpath(folder);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        showToast(this, QStringLiteral("无法打开：%1").arg(folder), ToastWarning);
}

// Makes an empty card owned by m_grid; updateTaskCard fills it. The struct holds pointers, so
// copying it between the lists moves no widget, and the copies refer to the same card.
DownloadPage::TaskCard DownloadPage::createTaskCard()
{
    TaskCard card;
    card.root = new Card(m_grid);
    card.root->setFixedHeight(88);
    auto* layout = new QVBoxLayout(card.root);
    layout->setContentsMargins(13, 11, 12, 10);
    layout->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    card.name = makeLabel(QString(), 13, 63, QStringLiteral("#E8E8E8"));
    card.name->setObjectName(QStringLiteral("taskName"));
    card.name->setTextFormat(Qt::PlainText);
    card.name->setMinimumWidth(0);
    // Ignored lets the column be narrower than the text; a long title is cut off and stays
    // readable in the tooltip.
    card.name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    top->addWidget(card.name, 1);
    card.state = makeLabel(QString(), 11, 63, QStringLiteral("#8A8A8A"));
    card.state->setObjectName(QStringLiteral("taskState"));
    card.state->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(card.state);
    card.close = new TesselButton(QStringLiteral("×"), TesselButton::Ghost);
    card.close->setObjectName(QStringLiteral("taskClose"));
    card.close->setFont(uiFont(14, 63));
    card.close->setFixedSize(22, 22);
    card.close->setToolTip(QStringLiteral("结束任务"));
    top->addWidget(card.close, 0, Qt::AlignTop);
    layout->addLayout(top);

    card.summary = makeLabel(QString(), 11, 50, QStringLiteral("#8A8A8A"));
    card.summary->setObjectName(QStringLiteral("taskSummary"));
    card.summary->setTextFormat(Qt::PlainText);
    card.summary->setMinimumWidth(0);
    card.summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(card.summary);
    layout->addStretch(1);

    // The handler keeps the root widget, not the local struct, and reads the id at the click: a
    // recycled card belongs to another task by then. A card with no id yet reads 0 and is ignored.
    Card* root = card.root;
    connect(card.close, &QPushButton::clicked, this, [root] {
        const int id = root->property("taskId").toInt();
        if (id > 0)
            TaskCenter::instance().cancel(id);
    });
    return card;
}

// Brings the cards in line with the task list, one card per task in the same order. A task keeps
// its card by id, a new task takes over a free one, and a card is built only when none is free, so
// there are never more cards than the largest number of tasks shown at once. For instance, with
// cards for 1, 2 and 3 and a list of 2, 3 and 4, card 1 is handed to task 4.
void DownloadPage::syncTaskCards()
{
    const QVector<TaskInfo> tasks = TaskCenter::instance().tasks();
    // Live cards come after the spares, so the backward search below tries them first, and on a
    // repeated id the index keeps the live one.
    QVector<TaskCard> pool = m_spareCards + m_cards;
    const QVector<TaskCard> old = m_cards;
    m_spareCards.clear();
    m_cards.clear();

    QHash<int, int> index;
    for (int i = 0; i < pool.size(); ++i)
        index.insert(pool.at(i).taskId, i);
    QVector<bool> taken(pool.size(), false);
    QVector<bool> matched(pool.size(), false);
    // Marks the cards whose task is still listed before any card is given away. Without this pass
    // a new task early in the list could take the card of a task further down.
    for (const TaskInfo& t : tasks) {
        auto it = index.find(t.id);
        if (it != index.end())
            matched[it.value()] = true;
    }

    QVector<TaskCard> next;
    next.reserve(tasks.size());
    for (const TaskInfo& t : tasks) {
        TaskCard card;
        auto it = index.find(t.id);
        if (it != index.end()) {
            card = pool.at(it.value());
            taken[it.value()] = true;
            // Removed from the index, so a repeated id cannot receive the same card twice.
            index.erase(it);
        } else {
            int free = -1;
            for (int i = pool.size() - 1; i >= 0; --i) {
                if (!taken.at(i) && !matched.at(i)) {
                    free = i;
                    break;
                }
            }
            if (free >= 0) {
                card = pool.at(free);
                // The kept state belongs to another task; -1 makes updateTaskCard set text and
                // colour afresh.
                card.shownState = -1;
                taken[free] = true;
            } else {
                card = createTaskCard();
            }
        }
        card.taskId = t.id;
        next.append(card);
    }

    for (int i = 0; i < pool.size(); ++i) {
        if (taken.at(i))
            continue;
        // Cards left over are hidden and kept with their task id, so a task that comes back can
        // find its own card.
        pool[i].root->hide();
        m_gridLayout->removeWidget(pool.at(i).root);
        m_spareCards.append(pool.at(i));
    }

    // The grid is laid out again only if the cards or their order changed; a mere progress update
    // leaves it alone.
    bool same = next.size() == old.size();
    for (int i = 0; same && i < next.size(); ++i)
        same = next.at(i).root == old.at(i).root;
    if (!same) {
        for (const TaskCard& c : qAsConst(next))
            m_gridLayout->removeWidget(c.root);
        // takeAt hands over the layout item, which has to be deleted here; its widget stays, owned
        // by m_grid.
        while (QLayoutItem* item = m_gridLayout->takeAt(0)) {
            if (QWidget* w = item->widget())
                w->hide();
            delete item;
        }
        for (int i = 0; i < next.size(); ++i) {
            // Fills row by row: the card at index 3 lands in row 1, column 1.
            m_gridLayout->addWidget(next.at(i).root, i / 2, i % 2);
            next.at(i).root->show();
        }
    }

    // Runs before next is stored, because updateTaskCard records shownState in the struct it is
    // given. next and tasks have the same length and order.
    for (int i = 0; i < next.size(); ++i)
        updateTaskCard(next[i], tasks.at(i));

    m_cards = next;
    const int page = tasks.isEmpty() ? 0 : 1;
    if (m_taskStack->currentIndex() != page)
        m_taskStack->setCurrentIndex(page);
}

// Writes one task into its card, whether the card is new, recycled or unchanged; what a former
// task left behind has to be replaced on each path.
void DownloadPage::updateTaskCard(TaskCard& card, const TaskInfo& task)
{
    if (card.name->text() != task.title) {
        card.name->setText(task.title);
        card.name->setToolTip(task.title);
    }

    QString summary;
    const auto running = std::find_if(task.steps.cbegin(), task.steps.cend(),
                                      [](const TaskStep& s) { return s.state == TaskStep::Running; });
    // An ended task's own words (a failure, or files an install could not
    // fetch) say more than its step count.
    if (task.state >= TaskInfo::Succeeded && !task.message.isEmpty()) {
        // The >= relies on the ended states being numbered from Succeeded upwards.
        summary = task.message;
    } else if (running != task.steps.cend()) {
        // A negative percentage means there is none to show. A step "A" at 40 with detail "3/8"
        // reads "A · 40% · 3/8"; at -1 it reads "A · 3/8".
        QString extra = running->percent >= 0 ? QStringLiteral("%1%").arg(running->percent) : QString();
        if (!running->detail.isEmpty())
            extra = extra.isEmpty() ? running->detail : extra + QStringLiteral(" · ") + running->detail;
        summary = extra.isEmpty() ? running->name : running->name + QStringLiteral(" · ") + extra;
    } else if (!task.steps.isEmpty()) {
        // With no step running, 2 done out of 5 reads "已完成 2/5 步"; without any steps the summary
        // stays empty.
        const int doneSteps = static_cast<int>(
            std::count_if(task.steps.cbegin(), task.steps.cend(), [](const TaskStep& s) { return s.state == TaskStep::Done; }));
        summary = QStringLiteral("已完成 %1/%2 步").arg(doneSteps).arg(task.steps.size());
    }
    setTextIfChanged(card.summary, summary);
    card.summary->setToolTip(summary);

    // Read by the × button. Left stale on a recycled card, it would make the button cancel the
    // wrong task.
    card.root->setProperty("taskId", task.id);
    card.close->setVisible(task.state == TaskInfo::Running && task.cancellable);

    // A task still running while the downloads are paused is waiting for
    // the resume (a version install), as the headline says.
    constexpr int kWaitingOutPause = 5;
    // The value shares the switch with the TaskInfo states, so it has to differ from each of them.
    // While paused, Running alone is replaced; an ended task keeps its own state.
    const int shown = task.state == TaskInfo::Running && DownloadCenter::instance()->isPaused() ? kWaitingOutPause : task.state;
    // Text and tint are touched only when the shown state changes, so repeated refreshes do not
    // restart the animation.
    if (shown != card.shownState) {
        card.shownState = shown;
        QString text;
        QColor colour;
        switch (shown) {
        case kWaitingOutPause:
            text = QStringLiteral("已暂停");
            colour = amber();
            break;
        case TaskInfo::Running:
            text = QStringLiteral("进行中");
            colour = themeColor(ThemeRole::Link);
            break;
        case TaskInfo::Succeeded:
            text = QStringLiteral("已完成");
            colour = accent();
            break;
        case TaskInfo::Failed:
            text = QStringLiteral("失败");
            colour = failRed();
            break;
        case TaskInfo::Cancelled:
            text = QStringLiteral("已取消");
            colour = amber();
            break;
        default:
            text = QStringLiteral("等待中");
            colour = idleGrey();
            break;
        }
        card.state->setText(text);
        Motion::tint(card.state, colour, downloadLabelSize(card.state), QStringLiteral("color"));
    }
    // Outside the check above, since a message can change while the state stays; it also clears a
    // former task's text.
    card.state->setToolTip(task.state == TaskInfo::Failed && !task.message.isEmpty() ? task.message : QString());
}
