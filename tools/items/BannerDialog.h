#pragma once

#include "tools/commands/GameVersion.h"
#include "ui/ToolDialog.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QVector>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// One pattern layer of a banner: the game's pattern code, its Chinese name
// and a dye index 0..15.
struct BannerLayer {
    QString code;
    QString name;
    int color = 0;
};

// The sixteen patterns offered, in button order: {code, Chinese name, the
// pattern's id from 1.20.5 on}.
struct BannerPattern {
    const char* code;
    const char* name;  // UTF-8
    const char* id;    // "stripe_top", in the minecraft namespace
};
extern const BannerPattern bannerPatterns[16];

// The sixteen dyes by index (also the number the command writes).
struct BannerDye {
    const char* id;
    const char* name;  // UTF-8
    const char* colour;
};
extern const BannerDye bannerDyes[16];

// Whether the pattern with that code covers pixel (x, y) of the 20 × 40
// banner raster (x from the left, y from the top). Unknown codes cover
// nothing.
bool patternCovers(const QString& code, int x, int y);
// The dye's colour; the index is clamped to 0..15.
QColor bannerColor(int index);
// The 20 × 40 raster: the base colour, then every layer bottom first.
QImage renderBannerImage(int baseColor, const QVector<BannerLayer>& layers);
// The give command of such a banner for a game version: the item NBT of
// 1.13 to 1.20.4 (pattern codes, dye numbers), the banner_patterns
// component from 1.20.5 (pattern ids, dye names); empty before 1.13, whose
// banners were one item with a damage value.
QString bannerCommand(int baseColor, const QVector<BannerLayer>& layers, const GameVersion& version);
// The usage line under the command for that version.
QString bannerHint(const GameVersion& version);
// The dialog's captions: 11 pt UI font in the dim text colour.
QLabel* captionLabel(const QString& text);

// The banner designer: a base colour, up to six pattern layers in any dye,
// a live preview, the layer list (top first) and the give command to copy.
// Keeps nothing; each dialog starts white with no layers. GUI thread only.
class BannerDialog : public ToolDialog {
    Q_OBJECT
public:
    explicit BannerDialog(QWidget* parent = nullptr);
    ~BannerDialog() override;

    // Preview, swatch marks, layer list and command from the state.
    void refresh();
    // A new top layer in the current dye; refused past six layers.
    void addLayer(const QString& code, const QString& name);
    void removeLayer(int index);
    QImage renderBanner() const;
    GameVersion targetVersion() const;

    QLabel* preview = nullptr;
    QListWidget* layerList = nullptr;
    QLineEdit* commandEdit = nullptr;
    QLabel* hintLine = nullptr;
    QComboBox* versionCombo = nullptr; // target game version
    int baseColor = 0;
    int dyeColor = 14;
    QVector<BannerLayer> layers;  // bottom first
    QList<QPushButton*> baseSwatches;
    QList<QPushButton*> dyeSwatches;

private:
    // Two rows of eight dye swatches; a click sets *picked and refreshes.
    QGridLayout* swatchGrid(QList<QPushButton*>* swatches, int* picked);
};
