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
    const char* first;       // the steps before the ingredient, "" when it goes into water
    const char* added;       // what step four puts in, when more than `ingredient`
};
constexpr int kBrewRecipeCount = 22;
extern const BrewRecipe brewRecipes[kBrewRecipeCount];

// The numbered brewing steps of potion 0..21 as list items: water and fuel,
// what must be brewed first, the ingredient, and only the modifiers and
// forms the game has for that potion. Empty for other values.
QStringList brewSteps(int index);

// A read-only reference of twenty-two potions: names on the left; for the
// chosen one its base and ingredient, the brewing steps, durations, a tip
// and the common variants. GUI thread only.
class BrewDialog : public ToolDialog {
    Q_OBJECT
public:
    explicit BrewDialog(QWidget* parent = nullptr);
    ~BrewDialog() override;

    // Rebuilds the pane for potion 0..21; other values are ignored.
    void showRecipe(int index);
    // One titled card of rich text at the end of the pane.
    void addSection(const QString& title, const QString& html);

    QListWidget* potionList = nullptr;
    QWidget* detailHost = nullptr;
    QVBoxLayout* detailLayout = nullptr;
    int currentPotion = -1;
};
