/*
 * Fills a five-column table with the expected chest loot of one structure, under a wrapped note.
 * The constructor builds the note and the empty table, then calls showStructure, which looks the
 * name up in the built-in loot table. A hit gives one line per item, taken from the sorted rows
 * and their ready-made cell texts; a miss leaves the note alone to explain the empty table.
 */
#include "tools/LootDialog.h"

#include "tools/LootTable.h"
#include "ui/Theme.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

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
    m_table->setStyleSheet(
        QStringLiteral("QTableWidget{background:transparent;border:none;font-size:12px;color:%1;}"
                       "QTableWidget::item{padding:4px 6px;border-bottom:1px solid %2;}"
                       "QHeaderView::section{background:%3;color:%4;border:none;padding:6px;font-size:11.5px;"
                       "font-weight:600;}")
            .arg(textLevelColor().name(), themePick("#2C3546", "#DCE5F4").name(), QStringLiteral("#EAF0FB"),
                 dimTextColor().name()));
    // Only four widths for five columns: the last one stretches over whatever space is left, so a
    // fixed width for it would have no effect.
    const int widths[] = {190, 100, 90, 100};
    for (int column = 0; column < 4; ++column)
        m_table->setColumnWidth(column, widths[column]);
    layout->addWidget(m_table, 1);

    // Has to come last, because it writes to both m_note and m_table.
    showStructure(structure);
}

void LootDialog::showStructure(const QString& structure)
{
    const LootStructure* entry = findLootStructure(structure);
    // No known key occurs in the name. The note says so and the table keeps its header but has no
    // rows.
    if (!entry) {
        m_note->setText(QStringLiteral("这个结构没有公开的箱子战利品表（或主要是刷怪 / 装饰结构），可以看地图坐标和生物群系信息。"));
        m_table->setRowCount(0);
        return;
    }
    m_note->setText(QStringLiteral("数据整理自 Minecraft Wiki 的战利品表。概率是「单个箱子中出现至少一次」的机会；"
                                   "「每结构期望」按该结构平均 %1 个箱子折算。实际掉落仍受种子与随机数影响。")
                        .arg(entry->chests));
    const QVector<LootRow> rows = sortedLootRows(*entry);
    const QColor text = textLevelColor();
    // The rows must exist before setItem is called, since the table does not insert an item
    // outside its current size. Once set, the items belong to the table.
    m_table->setRowCount(rows.size());
    for (int row = 0; row < rows.size(); ++row) {
        m_table->setRowHeight(row, 28);
        // Yields five texts in the order of the header labels; a change to one needs the same
        // change to the other.
        const QStringList cells = lootCells(rows[row], entry->chests);
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setForeground(column == 0 ? accent() : text);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            m_table->setItem(row, column, item);
        }
    }
}
