/*
 * Builds a simple one-block shape from a small form and saves it as a Litematica file. Each change
 * to a field rebuilds the whole model in memory and refreshes the summary, so the block count
 * shown comes from the same cells that get written. Saving rebuilds once more, asks for a path,
 * writes the file, and only on success emits created and closes the dialog. A cancelled or failed
 * save leaves the form open with its values.
 */
#include "tools/schematics/CreateSchematicDialog.h"

#include "foundation/GameFolderLayout.h"
#include "foundation/RiviviziConfig.h"
#include "ui/LabelMaker.h"
#include "ui/MessageBox.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Bounds the work of a rebuild: at most 64 × 64 × 64 = 262,144 cells, which are filled again on
// each change, and a product that fits easily in an int.
constexpr int kMaxSide = 64;
constexpr int kFieldHeight = 30;
// The application sheet gives inputs a 30-pixel content height; with its
// padding and border that comes to 40. These fields are 30 high in all.
const char kFieldCss[] = "min-height:20px;";

// Returns the pointer it was given with its own type, so a field can be created, sized and
// assigned in one expression.
template <typename Field>
Field* fixedField(Field* field)
{
    field->setFixedHeight(kFieldHeight);
    field->setStyleSheet(QString::fromLatin1(kFieldCss));
    return field;
}

struct BlockChoice {
    const char* text;
    const char* id;
};

const BlockChoice kBlocks[] = {
    {"石头", "minecraft:stone"},
    {"圆石", "minecraft:cobblestone"},
    {"木板", "minecraft:oak_planks"},
    {"玻璃", "minecraft:glass"},
    {"钻石块", "minecraft:diamond_block"},
    {"金块", "minecraft:gold_block"},
    {"石英块", "minecraft:quartz_block"},
    {"青色混凝土", "minecraft:cyan_concrete"},
    {"红石灯", "minecraft:redstone_lamp"},
    {"树叶", "minecraft:oak_leaves"},
};

// The position in this list is stored as the combo item's data and compared with the shape
// constants in shapeHolds, so the order has to agree with them.
const char* const kShapes[] = {"实心立方体", "空心盒", "平面地板", "金字塔"};

QSpinBox* sideSpin(QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    spin->setRange(1, kMaxSide);
    spin->setValue(9);
    return fixedField(spin);
}

} // namespace

CreateSchematicDialog::CreateSchematicDialog(QWidget* parent)
    : TesselDialog(parent)
{
    setWindowTitle(QStringLiteral("新建投影"));
    baseW = 420;
    baseH = 430;
    // The base size is the visible area; the shadow margin is added on both sides of each
    // dimension.
    const QSize size(baseW + 2 * shadowMargin, baseH + 2 * shadowMargin);
    setMinimumSize(size);
    resize(size);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(12);

    layout->addWidget(makeLabel(QStringLiteral("新建投影"), 18, 75, QString(), LabelPlainText | LabelSheetFont, this,
                                  QStringLiteral("color:%1;").arg(themeColor(ThemeRole::TextPrimary).name())));
    QLabel* subtitle = makeLabel(QStringLiteral("设定尺寸和形状，生成后能直接在游戏里用 Litematica 放置。"), 11, 50, QString(), LabelPlainText | LabelSheetFont, this,
                                   QStringLiteral("color:%1;").arg(themeColor(ThemeRole::TextMuted).name()));
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    m_spinX = sideSpin(this);
    m_spinY = sideSpin(this);
    m_spinZ = sideSpin(this);
    m_shapeCombo = fixedField(new QComboBox(this));
    // The bound is the number of entries in kShapes and has to change along with it.
    for (int i = 0; i < 4; ++i)
        m_shapeCombo->addItem(QString::fromUtf8(kShapes[i]), i);
    m_blockCombo = fixedField(new QComboBox(this));
    // The shown text and the block id travel together in one item, so rebuildModel can read the id
    // from the current data without a lookup.
    for (const BlockChoice& b : kBlocks)
        m_blockCombo->addItem(QString::fromUtf8(b.text), QString::fromLatin1(b.id));
    m_nameEdit = fixedField(new QLineEdit(QStringLiteral("我的投影"), this));
    form->addRow(QStringLiteral("宽 X"), m_spinX);
    form->addRow(QStringLiteral("高 Y"), m_spinY);
    form->addRow(QStringLiteral("深 Z"), m_spinZ);
    form->addRow(QStringLiteral("形状"), m_shapeCombo);
    form->addRow(QStringLiteral("方块"), m_blockCombo);
    form->addRow(QStringLiteral("名称"), m_nameEdit);
    layout->addLayout(form);

    m_summaryLabel = new QLabel(this);
    m_summaryLabel->setObjectName(QStringLiteral("summaryLabel"));
    m_summaryLabel->setTextFormat(Qt::PlainText);
    m_summaryLabel->setWordWrap(true);
    m_summaryLabel->setMinimumHeight(40);
    m_summaryLabel->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:8px;padding:8px;")
                                      .arg(themeColor(ThemeRole::TextDim).name(),
                                           themeColor(ThemeRole::HoverFill).name()));
    layout->addWidget(m_summaryLabel);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new TesselButton(QStringLiteral("取消"), TesselButton::Ghost, this);
    auto* preview = new TesselButton(QStringLiteral("生成预览"), TesselButton::Secondary, this);
    auto* save = new TesselButton(QStringLiteral("保存并预览"), TesselButton::Primary, this);
    for (TesselButton* b : {cancel, preview, save}) {
        b->setFixedHeight(34);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The lambda drops the signal's argument; rebuildModel reads the widgets itself.
    connect(preview, &QPushButton::clicked, this, [this] { rebuildModel(); });
    // The summary follows every field as it changes.
    for (QSpinBox* spin : {m_spinX, m_spinY, m_spinZ})
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { rebuildModel(); });
    for (QComboBox* combo : {m_shapeCombo, m_blockCombo})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { rebuildModel(); });
    connect(m_nameEdit, &QLineEdit::textChanged, this, [this] { rebuildModel(); });
    connect(save, &QPushButton::clicked, this, [this] { saveAndClose(); });

    // The signals were connected after the combos were filled, so nothing has built a model yet.
    // This call gives the first model and summary, and the height measured below then includes the
    // real summary text.
    rebuildModel();

    // Where the UI font needs more room than the base height gives, the
    // dialog grows to its content instead of squeezing the rows.
    ensurePolished(); // the style sheets decide the fonts' sizes
    // The shadow is added here only while the layout margins do not include it yet; otherwise it
    // would be counted twice.
    const int needed = layout->sizeHint().height() + (marginsApplied() ? 0 : 2 * shadowMargin);
    if (needed > height()) {
        setMinimumHeight(needed);
        resize(width(), needed);
    }
}

CreateSchematicDialog::~CreateSchematicDialog() = default;

// Decides whether one cell belongs to the shape. The coordinates must already lie within 0 to size
// - 1, as the solid and floor cases do not check them.
bool CreateSchematicDialog::shapeHolds(int shape, int x, int y, int z, int sizeX, int sizeY, int sizeZ)
{
    switch (shape) {
    case Solid:
        return true;
    case Hollow:
        // A cell on any of the six faces counts. A 9 × 9 × 9 box keeps 729 - 343 = 386 blocks; if
        // one side is 1 or 2, there is no inside and the box is solid.
        return x == 0 || x == sizeX - 1 || y == 0 || y == sizeY - 1 || z == 0 || z == sizeZ - 1;
    case Floor:
        return y == 0;
    case Pyramid:
        // Each layer draws in by one cell on all four sides. With a 9 × 9 base the layers hold 81,
        // 49, 25, 9 and 1 blocks, 165 in all, and layers from y = 5 up stay empty however high the
        // model is.
        return y <= x && x < sizeX - y && y <= z && z < sizeZ - y;
    default:
        return false;
    }
}

void CreateSchematicDialog::rebuildModel()
{
    const int sx = m_spinX->value();
    const int sy = m_spinY->value();
    const int sz = m_spinZ->value();
    const int shape = m_shapeCombo->currentData().toInt();

    // Starting from a new object drops the old cells and block count; nonAir is only ever
    // incremented below.
    m_model = litematic::Loaded();
    m_model.name = m_nameEdit->text().trimmed();
    m_model.author = QStringLiteral("Velmar Rivivizi");
    m_model.sizeX = sx;
    m_model.sizeY = sy;
    m_model.sizeZ = sz;
    // The palette holds just the chosen block, so the cells need two values: 0 for empty and 1 for
    // that block.
    m_model.palette = {m_blockCombo->currentData().toString()};
    m_model.blocks = QVector<quint16>(sx * sy * sz, 0);
    for (int y = 0; y < sy; ++y) {
        for (int z = 0; z < sz; ++z) {
            for (int x = 0; x < sx; ++x) {
                if (!shapeHolds(shape, x, y, z, sx, sy, sz))
                    continue;
                // x runs fastest, then z, then y. In a 9 × 9 × 9 model the cell x = 2, y = 1, z =
                // 3 is at (1 × 9 + 3) × 9 + 2 = 110.
                m_model.blocks[(y * sz + z) * sx + x] = 1;
                ++m_model.nonAir;
            }
        }
    }
    // The arguments are filled in one after another, so a text containing "%5" would be hit by a
    // later call. The shape and block texts come from the fixed lists above, and the typed name is
    // kept out.
    m_summaryLabel->setText(QStringLiteral("尺寸 %1 × %2 × %3　·　形状：%4　·　共 %5 个方块\n方块：%6")
                                .arg(sx)
                                .arg(sy)
                                .arg(sz)
                                .arg(m_shapeCombo->currentText())
                                .arg(m_model.nonAir)
                                .arg(m_blockCombo->currentText()));
}

// Writes the model as it stands, so rebuildModel must have run before. Returns the chosen path, or
// an empty string both when the user cancels and when writing fails.
QString CreateSchematicDialog::saveModel()
{
    const QString folder = GameFolderLayout(RiviviziConfig::instance().gameDir).schematicsDir();
    // Creates the folder, with missing parents, before the file dialog is opened on it.
    QDir().mkpath(folder);
    // A blank name was trimmed to nothing and would leave a file called just ".litematic"; the
    // name inside the model stays blank.
    QString base = m_model.name.isEmpty() ? QStringLiteral("projection") : m_model.name;
    // The preset is one file name inside the folder, whatever the name holds.
    base.replace(QLatin1Char('/'), QLatin1Char('_'));

    QFileDialog dialog(this, QStringLiteral("保存投影"), folder,
                       QStringLiteral("Litematica 投影 (*.litematic);;所有文件 (*)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(folder + QLatin1Char('/') + base + QStringLiteral(".litematic"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString path = dialog.selectedFiles().constFirst();
    if (path.isEmpty())
        return QString();

    QString error;
    // The user is told about a failed write here, so the caller needs no message of its own.
    if (!litematic::save(path, m_model, &error)) {
        msg::info(this, QStringLiteral("保存失败"), error, QString(), 1);
        return QString();
    }
    return path;
}

void CreateSchematicDialog::saveAndClose()
{
    // Makes sure the file holds what the fields show at this moment.
    rebuildModel();
    const QString path = saveModel();
    if (path.isEmpty())
        return;
    // Emitted before accept, so listeners get the path before the dialog reports that it has
    // finished.
    emit created(path);
    accept();
}
