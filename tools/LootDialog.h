#pragma once

#include "ui/ToolDialog.h"

class QLabel;
class QTableWidget;

// What the chests of one structure type are expected to hold, per chest and
// per structure, worked out from the installed game's own chest loot tables
// (through GameAssets). Without game data it says how to get it and shows
// no table. Built once and only shown.
class LootDialog : public ToolDialog {
    Q_OBJECT
public:
    // `structure` is the Chinese structure name as the caller shows it; the
    // longest structure key it contains picks the structure.
    LootDialog(const QString& structure, QWidget* parent = nullptr);

private:
    void showStructure(const QString& structure);

    QTableWidget* m_table = nullptr;
    QLabel* m_note = nullptr;
    QWidget* m_dataNotice = nullptr;   // only while there is no game data
};
