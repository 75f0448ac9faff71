#pragma once

#include "ui/ToolDialog.h"

class QListWidget;
class QVBoxLayout;

// One potion of the brewing reference; "—" marks what does not apply.
struct BrewRecipe {
    const char* name;
    const char* base;        // what the ingredient is added to
    const char* ingredient;  // the main ingredient
    const char* duration;
    const char* extended;    // after redstone
    const char* enhanced;    // after glowstone, with its level
    const char* note;
};
extern const BrewRecipe brewRecipes[18];

// A read-only reference of eighteen potions: names on the left; for the
// chosen one its base and ingredient, the brewing steps, durations, a tip
// and the common variants. GUI thread only.
class BrewDialog : public ToolDialog {
    Q_OBJECT
public:
    explicit BrewDialog(QWidget* parent = nullptr);
    ~BrewDialog() override;

    // Rebuilds the pane for potion 0..17; other values are ignored.
    void showRecipe(int index);
    // One titled card of rich text at the end of the pane.
    void addSection(const QString& title, const QString& html);

    QListWidget* potionList = nullptr;
    QWidget* detailHost = nullptr;
    QVBoxLayout* detailLayout = nullptr;
    int currentPotion = -1;
};
