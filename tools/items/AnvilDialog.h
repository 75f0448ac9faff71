#pragma once

#include "ui/ToolDialog.h"

#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;

// The anvil rule the calculator follows: the prior-work penalty of an item
// used n times (2^n − 1), the typed enchantment cost (unreadable or negative
// counts as 0) and the total of one operation: both penalties plus the
// enchantment cost, or for op 1 (rename only, right slot empty) the left
// penalty plus 1, at most 39.
qint64 anvilPenalty(int uses);
qint64 anvilEnchantCost(const QString& text);
qint64 anvilTotal(int leftUses, int rightUses, int operation, const QString& enchantCost);

// Estimates the level cost of one anvil operation from the two items' use
// counts, the operation and the enchantment cost, coloured by how close it
// is to the game's limit of 39 levels, with penalty advice. Keeps nothing.
// GUI thread only.
class AnvilDialog : public ToolDialog {
    Q_OBJECT
public:
    explicit AnvilDialog(QWidget* parent = nullptr);
    ~AnvilDialog() override;

    void recalc();

    QComboBox* leftUses = nullptr;
    QComboBox* rightUses = nullptr;
    QComboBox* operation = nullptr;
    QLineEdit* enchantCost = nullptr;
    QLabel* costLabel = nullptr;
    QLabel* explainLabel = nullptr;
};
