#pragma once

#include "formats/Litematic.h"

#include <QWidget>

class IsoCanvas;
class QComboBox;
class QFontMetrics;
class QLabel;
class TesselButton;

// The schematic tool: opens ".litematic" files (also ".nbt" by name) on the
// thread pool, shows their statistics over an isometric canvas, offers
// quarter turns, an edit bar with a brush, undo, redo and save, and makes
// new schematics through the create dialog.
class SchematicPage : public QWidget {
    Q_OBJECT
public:
    explicit SchematicPage(QWidget* parent = nullptr);
    ~SchematicPage() override;

    void openFile(const QString& path);
    void applyLoaded(const litematic::Loaded& model, const QString& path);

    IsoCanvas* canvas() const { return m_canvas; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* infoLabel() const { return m_infoLabel; }
    QLabel* sizeLabel() const { return m_sizeLabel; }
    QLabel* hintLabel() const { return m_hintLabel; }
    QWidget* editBar() const { return m_editBar; }
    QComboBox* paletteCombo() const { return m_paletteCombo; }
    TesselButton* editToggle() const { return m_editToggle; }
    TesselButton* undoButton() const { return m_undoButton; }
    TesselButton* redoButton() const { return m_redoButton; }
    TesselButton* saveButton() const { return m_saveButton; }
    TesselButton* importButton() const { return m_importButton; }
    TesselButton* editBarButton() const { return m_editBarButton; }
    TesselButton* createButton() const { return m_createButton; }
    QString currentPath() const { return m_currentPath; }
    int loadGeneration() const { return m_loadGeneration; }
    bool loadPending() const { return m_appliedGeneration < m_loadGeneration; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showInfo(const litematic::Loaded& m);
    // The facts line: a free-text lead (the author, may be empty) and the
    // counts after it.
    void setInfoText(const QString& text, const QString& lead = QString());
    void fitInfoText();
    QString cutInfoText(const QFontMetrics& metrics, int room) const;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void refreshPalette();
    void setEditMode(bool on);
    void saveSchematic();
    void openImportDialog();
    void openCreateDialog();
    void loadFinished(const litematic::Loaded& result, int generation);
    bool backUpOriginal(QString* error);

    IsoCanvas* m_canvas = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_infoLabel = nullptr;
    QString m_infoText;
    QString m_infoLead;
    QLabel* m_sizeLabel = nullptr;
    QLabel* m_hintLabel = nullptr;
    TesselButton* m_importButton = nullptr;
    TesselButton* m_editBarButton = nullptr;
    TesselButton* m_createButton = nullptr;
    QWidget* m_editBar = nullptr;
    QComboBox* m_paletteCombo = nullptr;
    TesselButton* m_editToggle = nullptr;
    TesselButton* m_undoButton = nullptr;
    TesselButton* m_redoButton = nullptr;
    TesselButton* m_saveButton = nullptr;
    QString m_currentPath;
    int m_loadGeneration = 0;
    int m_appliedGeneration = 0; // the newest load whose result was applied (or dropped as failed)
    bool m_originalBackedUp = true; // the file shown was saved by us or already copied to ".bak"
};
