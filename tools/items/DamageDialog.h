#pragma once

#include "ui/ToolDialog.h"

#include <QList>

class QButtonGroup;
class QColor;
class QLabel;
class QSpinBox;
class QTableWidgetItem;
class QVBoxLayout;
class TesselComboBox;
class TesselSlider;

// How much of a hit is left after armour, protection enchantments and the
// resistance effect; every change of an input recomputes at once.
class DamageDialog : public ToolDialog {
    Q_OBJECT
public:
    explicit DamageDialog(QWidget* parent = nullptr);

private:
    void recalc();
    int armorPoints() const;
    int armorToughness() const;
    void addSliderRow(const QString& label, int max, TesselSlider** slider, QLabel** valueLabel, const char* objectName);

    QList<QButtonGroup*> m_materials;
    QList<TesselComboBox*> m_protection;
    QList<TesselSlider*> m_levels;
    QList<QLabel*> m_levelLabels;
    TesselSlider* m_feather = nullptr;
    QLabel* m_featherValue = nullptr;
    TesselSlider* m_resistance = nullptr;
    QLabel* m_resistanceValue = nullptr;
    TesselSlider* m_breach = nullptr;
    QLabel* m_breachValue = nullptr;
    QSpinBox* m_damage = nullptr;
    TesselComboBox* m_source = nullptr;
    QLabel* m_result = nullptr;
    QLabel* m_details = nullptr;
    QVBoxLayout* m_rightColumn = nullptr; // where addSliderRow puts its rows
};

// A centred table cell in the given colours that cannot be selected or edited.
QTableWidgetItem* makeTableCell(const QString& text, const QColor& background, const QColor& foreground);
