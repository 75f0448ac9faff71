/*
 * Shows the expected chest loot of one structure in a table, with a note above it that explains
 * the figures or why there are none. The constructor builds the widgets, then showStructure picks
 * the structure's loot tables and hands the calculation to a pool thread; showRows fills the table
 * back on the dialog's thread. If the game data is missing, a notice is put up instead, and a
 * callback runs showStructure again once the data is ready. A non-null m_dataNotice is what marks
 * that waiting state.
 */
#include "tools/items/LootDialog.h"

#include "formats/GameAssets.h"
#include "tools/GameDataFollow.h"
#include "tools/items/LootTable.h"
#include "ui/GameDataNotice.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>

LootDialog::LootDialog(const QString& structure, QWidget* parent)
    : ToolDialog(QStringLiteral("%1 · 宝箱战利品期望").arg(structure), parent)
{
    auto* layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(8);

    m_note = new QLabel(content());
    m_note->setWordWrap(true);
    m_note->setStyleSheet(QStringLiteral("color:%1;font-size:11.5px;").arg(mutedTextColor().name()));
    layout->addWidget(m_note, 0);

    m_progress = new QLabel(QStringLiteral("正在计算各物品的出现概率…"), content());
    m_progress->setObjectName(QStringLiteral("lootProgress"));
    m_progress->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(dimTextColor().name()));
    m_progress->hide();
    layout->addWidget(m_progress, 0);

    m_table = new QTableWidget(0, 5, content());
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("物品"), QStringLiteral("出现概率"), QStringLiteral("数量"), QStringLiteral("单箱期望"),
         QStringLiteral("每结构期望")});
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setMinimumSectionSize(20); // rows are 28 whatever the font asks
    m_table->setShowGrid(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QString sheet =
        QStringLiteral("QTableWidget{background:transparent;border:none;font-size:12px;color:%1;}"
                       "QTableWidget::item{padding:4px 6px;border-bottom:1px solid %2;}"
                       "QHeaderView::section{background:%3;color:%4;border:none;padding:6px;font-size:11.5px;"
                       "font-weight:600;}")
            .arg(textLevelColor().name(), themeColor(ThemeRole::Border).name(), QStringLiteral("#EAF0FB"),
                 dimTextColor().name());
    m_table->setStyleSheet(sheet);
    // The header's own copy: the application's header rule would win over
    // the one inherited from the table.
    m_table->horizontalHeader()->setStyleSheet(sheet);
    // Four widths for five columns: the last one stretches over the space that is left.
    const int widths[] = {190, 100, 90, 100};
    for (int column = 0; column < 4; ++column)
        m_table->setColumnWidth(column, widths[column]);
    layout->addWidget(m_table, 1);

    // This has to come after the widgets are built, since it writes to the note, the table and the
    // progress line.
    showStructure(structure);
    // Acts only while a notice is up. A notice means the earlier showStructure returned before it
    // started a worker, so the second run cannot start a competing one or add the rows twice.
    followGameData(this, [this, structure] {
        if (!m_dataNotice)
            return;
        GameAssets* assets = GameAssets::instance();
        const GameDataNotice::DataState state = gameDataState(assets->ok && !assets->chestLoot.isEmpty());
        m_dataNotice->showState(state);
        if (state != GameDataNotice::DataState::Ready)
            return;
        // Deletion waits for the event loop, but the pointer is cleared at once so that further
        // calls of this callback return at the top.
        m_dataNotice->deleteLater();
        m_dataNotice = nullptr;
        m_note->show();
        showStructure(structure);
    });
}

void LootDialog::showStructure(const QString& structure)
{
    // Each early return below leaves the table empty, with the note or the notice giving the
    // reason.
    m_table->setRowCount(0);
    // Points into the static structure table, so it stays valid after this call.
    const LootStructure* entry = findLootStructure(structure);
    if (!entry) {
        m_note->setText(QStringLiteral("这个结构没有公开的箱子战利品表（或主要是刷怪 / 装饰结构），可以看地图坐标和生物群系信息。"));
        return;
    }
    if (!entry->noChests.isEmpty()) {
        m_note->setText(entry->noChests);
        return;
    }
    GameAssets* assets = GameAssets::instance();
    assets->ensureLoaded();
    if (!assets->ok || assets->chestLoot.isEmpty()) {
        // No table is made up: the shared notice says where the data comes
        // from and leads to the versions page.
        m_note->setText(GameDataNotice::text());
        m_note->hide();   // the notice itself says it, with the way to the versions page
        if (!m_dataNotice)
            m_dataNotice = GameDataNotice::cover(m_table);
        m_dataNotice->showState(gameDataState(false));
        return;
    }
    // The keys of a hash come in no fixed order; lootTablesOf sorts them, which keeps the order of
    // the headings stable.
    const QStringList tables = lootTablesOf(*entry, assets->chestLoot.keys());
    if (tables.isEmpty()) {
        m_note->setText(QStringLiteral("已安装的 %1 版本里没有这个结构的箱子战利品表。").arg(assets->version));
        return;
    }
    // The structure's chest count is used only when a single table matches. With several, nothing
    // tells how many chests use each table, so a per-structure figure would be invented.
    const bool several = tables.size() > 1;
    QString note = QStringLiteral("按已安装的 %1 版本自带的箱子战利品表计算。概率是「单个箱子中出现至少一次」的机会。")
                       .arg(assets->version);
    if (several)
        note += QStringLiteral("这个结构有 %1 种箱子，分别列出；各种箱子有几个不在战利品表里，所以只给单箱期望。")
                    .arg(tables.size());
    else if (entry->chests <= 0)
        note += QStringLiteral("这个结构的箱子数不固定，所以只给单箱期望。");
    else
        note += QStringLiteral("「每结构期望」按该结构约 %1 个箱子估算（箱子数是估计值）。").arg(entry->chests);
    note += QStringLiteral("实际掉落仍受随机数影响。");
    m_note->setText(note);

    // The worker gets its own implicitly shared copy, so it reads neither the dialog nor
    // GameAssets while it runs.
    const QHash<QString, QJsonObject> loot = assets->chestLoot;
    // 0 makes lootCells print a dash in the last column.
    const int chests = several ? 0 : std::max(entry->chests, 0);
    m_progress->show();
    m_watcher = new QFutureWatcher<TableRows>(this);
    // Connected before setFuture, so that a calculation that ends very quickly cannot finish
    // unnoticed.
    connect(m_watcher, &QFutureWatcherBase::finished, this,
            [this, tables, chests] { showRows(tables, m_watcher->result(), chests); });
    m_watcher->setFuture(QtConcurrent::run([tables, loot] {
        TableRows out;
        // The empty function leaves item ids in the rows. showRows turns them into names later,
        // which keeps displayName off the pool thread.
        for (const QString& table : tables)
            out.append(chestLootRows(table, loot, {}));
        return out;
    }));
}

void LootDialog::showRows(const QStringList& tables, const TableRows& rows, int chests)
{
    m_progress->hide();
    GameAssets* assets = GameAssets::instance();
    const bool several = tables.size() > 1;
    const QColor text = textLevelColor();
    // The worker appends one row list per table, so index `t` pairs a heading with its rows.
    for (int t = 0; t < tables.size() && t < rows.size(); ++t) {
        if (several) {
            const int row = m_table->rowCount();
            m_table->insertRow(row);
            m_table->setRowHeight(row, 28);
            auto* heading = new QTableWidgetItem(QStringLiteral("箱子 · minecraft:chests/%1").arg(tables[t]));
            heading->setForeground(dimTextColor());
            QFont bold = heading->font();
            bold.setBold(true);
            heading->setFont(bold);
            heading->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            m_table->setItem(row, 0, heading);
            m_table->setSpan(row, 0, 1, 5);
        }
        // Taken by value because the item id is overwritten with the shown name below.
        for (LootRow lootRow : rows[t]) {
            lootRow.item = lootItemName(lootRow.item, lootRow.potion, lootRow.nameKey,
                                        [assets](const QString& id) { return assets->displayName(id); });
            const int row = m_table->rowCount();
            m_table->insertRow(row);
            m_table->setRowHeight(row, 28);
            // Five cells normally. A refused row has two, so its reason starts in column 1 and is
            // spanned over 5 - 2 + 1 = 4 columns.
            const QStringList cells = lootCells(lootRow, chests);
            for (int column = 0; column < cells.size(); ++column) {
                auto* item = new QTableWidgetItem(cells[column]);
                item->setForeground(column == 0 ? accent() : text);
                item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                m_table->setItem(row, column, item);
            }
            // A refused row: its reason runs over the figures' columns.
            if (cells.size() < m_table->columnCount())
                m_table->setSpan(row, cells.size() - 1, 1, m_table->columnCount() - cells.size() + 1);
        }
    }
}
