#pragma once

#include "ui/ToolDialog.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QScrollArea;
class QVBoxLayout;
class GameDataNotice;
class TesselComboBox;

// The crafting recipe browser: search the craftable items by name or
// ingredient, filter by station, and see every recipe of the chosen item as
// a card. All data comes from the game asset store.
class CraftDialog : public ToolDialog {
    Q_OBJECT
public:
    explicit CraftDialog(QWidget* parent = nullptr);

    // Shows the recipes of an item; an empty id shows the empty state.
    void showItem(const QString& id);

private:
    void refreshList(const QString& query);
    // The store's data changed: the notice follows, and data that arrived
    // fills the list.
    void followData();
    QWidget* recipeCard(int recipeIndex);

    QLineEdit* m_search = nullptr;
    TesselComboBox* m_filter = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_count = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_detail = nullptr;
    QVBoxLayout* m_detailLayout = nullptr;
    QString m_shownId;
    GameDataNotice* m_notice = nullptr;   // while there is nothing to browse
};

// One input or output slot of a recipe card; an empty id is an empty slot.
QWidget* makeCraftSlot(const QString& id, QWidget* parent);
