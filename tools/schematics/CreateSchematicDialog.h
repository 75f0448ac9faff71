#pragma once

#include "formats/Litematic.h"
#include "ui/TesselDialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// Makes a new schematic of one block type in one of four shapes (solid box,
// hollow box, flat floor, step pyramid), shows its summary and saves it as a
// ".litematic" file; after a successful save it emits created(path) and
// closes.
class CreateSchematicDialog : public TesselDialog {
    Q_OBJECT
public:
    enum Shape { Solid = 0, Hollow = 1, Floor = 2, Pyramid = 3 };

    explicit CreateSchematicDialog(QWidget* parent = nullptr);
    ~CreateSchematicDialog() override;

    const litematic::Loaded& model() const { return m_model; }
    QSpinBox* spinX() const { return m_spinX; }
    QSpinBox* spinY() const { return m_spinY; }
    QSpinBox* spinZ() const { return m_spinZ; }
    QComboBox* shapeCombo() const { return m_shapeCombo; }
    QComboBox* blockCombo() const { return m_blockCombo; }
    QLineEdit* nameEdit() const { return m_nameEdit; }
    QLabel* summaryLabel() const { return m_summaryLabel; }

    // The cells a shape sets in a box of X by Y by Z (the rule of one cell).
    static bool shapeHolds(int shape, int x, int y, int z, int sizeX, int sizeY, int sizeZ);

signals:
    void created(QString path);

private:
    void rebuildModel();
    QString saveModel();
    void saveAndClose();

    QSpinBox* m_spinX = nullptr;
    QSpinBox* m_spinY = nullptr;
    QSpinBox* m_spinZ = nullptr;
    QComboBox* m_shapeCombo = nullptr;
    QComboBox* m_blockCombo = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QLabel* m_summaryLabel = nullptr;
    litematic::Loaded m_model;
};
