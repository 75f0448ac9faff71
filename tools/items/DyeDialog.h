#pragma once

#include "tools/items/DyeMixing.h"
#include "ui/ToolDialog.h"

#include <QStringList>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QWidget;
class Swatch;

// The leather dye calculator: the colour a chosen set of dyes gives, shown
// on the four leather pieces, and the dye sets closest to a target colour.
class DyeDialog : public ToolDialog {
    Q_OBJECT
public:
    explicit DyeDialog(QWidget* parent = nullptr);

private:
    void refreshMix();
    void findCombinations();
    void onDyeToggled(int dye, QAbstractButton* button, bool checked);
    void pickTarget();
    void applyCombination(const DyeCandidate& candidate);

    QStringList m_selection; // dye names in the order chosen
    Swatch* m_swatch = nullptr;
    QLabel* m_selectionLabel = nullptr;
    QLineEdit* m_target = nullptr;
    QWidget* m_results = nullptr;
};
