#pragma once

#include "tools/items/LootTable.h"
#include "ui/ToolDialog.h"

#include <QFutureWatcher>

class GameDataNotice;
class QLabel;
class QTableWidget;

// What the chests of one structure type are expected to hold, per chest and
// per structure, worked out from the installed game's own chest loot tables
// (through GameAssets). Without game data it says how to get it (or that it
// is being read) and shows no table until the data arrives. Built once and only shown: the odds are worked out on a pool
// worker, so the constructor returns at once and the rows follow, with a
// line saying they are being worked out until then.
class LootDialog : public ToolDialog {
    Q_OBJECT
public:
    // `structure` is the Chinese structure name as the caller shows it; the
    // longest structure key it contains picks the structure.
    LootDialog(const QString& structure, QWidget* parent = nullptr);

private:
    // The rows of each chest table shown, in the same order.
    using TableRows = QVector<QVector<LootRow>>;

    void showStructure(const QString& structure);
    // Fills the table once the worker is done; `chests` 0 shows no
    // per-structure figure.
    void showRows(const QStringList& tables, const TableRows& rows, int chests);

    QTableWidget* m_table = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_progress = nullptr;      // shown while the odds are worked out
    GameDataNotice* m_dataNotice = nullptr;   // only while there is no game data
    // A child of the dialog: once the dialog is gone the worker's result
    // goes nowhere.
    QFutureWatcher<TableRows>* m_watcher = nullptr;
};
