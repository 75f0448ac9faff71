/*
 * Draws a banner from a base dye and stacked pattern layers and writes the give command that
 * produces it. The dialog's state is baseColor, dyeColor and the layers vector; clicks change one
 * of these and then call refresh, which rebuilds the preview, the swatch marks, the layer list and
 * the command from it. The raster and the command are made by free functions that take the state
 * as arguments, so both read the same layers in the same order, bottom first. The layer list is
 * shown the other way round, and its rows therefore carry the vector index. The chosen game
 * version affects the command and the hint but not the picture.
 */
#include "tools/items/BannerDialog.h"

#include "tools/ToolFormWidgets.h"

#include "ui/LabelMaker.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"

#include <QApplication>
#include <QComboBox>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Codes and ids as the game reads them; the names are the game's own for each.
const BannerPattern bannerPatterns[16] = {
    {"ts", "顶部横条", "stripe_top"},        {"bs", "底部横条", "stripe_bottom"},
    {"ms", "中间横条", "stripe_middle"},     {"ls", "左侧竖条", "stripe_left"},
    {"rs", "右侧竖条", "stripe_right"},      {"cs", "中间竖条", "stripe_center"},
    {"sc", "十字", "straight_cross"},        {"cr", "斜十字", "cross"},
    {"bo", "边框", "border"},                {"cbo", "内锯齿边", "curly_border"},
    {"mc", "圆", "circle"},                  {"mr", "菱形", "rhombus"},
    {"vh", "左半", "half_vertical"},         {"hh", "上半", "half_horizontal"},
    {"tt", "顶部三角", "triangle_top"},      {"bt", "底部三角", "triangle_bottom"},
};

// The position in this table is the dye number stored in layers and written by the older command
// syntax, so reordering rows would change the colours of both. The dialog's starting dye, 14, is
// red.
const BannerDye bannerDyes[16] = {
    {"white", "白", "#F9FFFE"},      {"orange", "橙", "#F9801D"}, {"magenta", "品红", "#C74EBD"},
    {"light_blue", "浅蓝", "#3AB3DA"}, {"yellow", "黄", "#FED83D"}, {"lime", "绿", "#80C71F"},
    {"pink", "粉", "#F38BAA"},        {"gray", "灰", "#474F52"},   {"light_gray", "浅灰", "#9D9D97"},
    {"cyan", "青", "#169C9C"},        {"purple", "紫", "#8932B8"}, {"blue", "蓝", "#3C44AA"},
    {"brown", "棕", "#835432"},       {"green", "深绿", "#5E7C16"}, {"red", "红", "#B02E26"},
    {"black", "黑", "#1D1D21"},
};

namespace {

// These two bounds split versions into three ranges: below the first there is no command, from the
// first up to but excluding the second the NBT syntax applies, and from the second on the
// component syntax.
const GameVersion kBannerItems = gameVersion(1, 13);
const GameVersion kBannerComponent = gameVersion(1, 20, 5);

QString patternId(const QString& code)
{
    // "ts" becomes "minecraft:stripe_top"; a code that is not in the table is returned unchanged.
    for (const BannerPattern& p : bannerPatterns) {
        if (code == QLatin1String(p.code))
            return QStringLiteral("minecraft:") + QLatin1String(p.id);
    }
    return code;
}

// Lookups in the dye table go through this, so an index out of range lands on an end of the table
// (-1 on white, 20 on black) instead of reading outside it.
int clampDye(int index) { return std::clamp(index, 0, 15); }

QString dyeName(int index) { return QString::fromUtf8(bannerDyes[clampDye(index)].name); }

QPushButton* swatch(int index, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFixedSize(22, 22);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(dyeName(index));
    // The third rule matches the dynamic property "picked" that markSwatches sets, which lets one
    // style sheet serve both states of the button.
    button->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid rgba(0,0,0,40);border-radius:5px;}"
                                         "QPushButton:hover{border:2px solid %2;}"
                                         "QPushButton[picked=\"true\"]{border:2px solid %2;}")
                              .arg(fixedCssColour(bannerColor(index)), accent().name()));
    return button;
}

void markSwatches(const QList<QPushButton*>& swatches, int picked)
{
    for (int i = 0; i < swatches.size(); ++i) {
        QPushButton* s = swatches.at(i);
        const bool on = i == picked;
        // Swatches whose state is unchanged are skipped; a normal click then restyles just the old
        // and the new pick instead of all sixteen.
        if (s->property("picked").toBool() == on)
            continue;
        s->setProperty("picked", on);
        // Qt does not re-evaluate property selectors when a dynamic property changes, so without
        // this unpolish and polish the border would keep its old look.
        s->style()->unpolish(s);
        s->style()->polish(s);
    }
}

} // namespace

bool patternCovers(const QString& code, int x, int y)
{
    // Pixel indices run 0..19 and 0..39, which puts the centre between pixels at 9.5 and 19.5.
    // Dividing by half the width and height scales both axes to just inside -1..1, so the shapes
    // below stretch with the 1:2 raster.
    const double fx = (x - 9.5) / 10.0;
    const double fy = (y - 19.5) / 20.0;
    const double dx = std::abs(x - 9.5);
    if (code == QLatin1String("ts"))
        return y <= 5;
    if (code == QLatin1String("bs"))
        return y >= 34;
    if (code == QLatin1String("ms"))
        return y >= 17 && y <= 22;
    if (code == QLatin1String("ls"))
        return x <= 5;
    if (code == QLatin1String("rs"))
        return x >= 14;
    if (code == QLatin1String("cs"))
        return x >= 6 && x <= 13;
    if (code == QLatin1String("sc"))   // straight cross
        return (x >= 6 && x <= 13) || (y >= 17 && y <= 22);
    // In scaled coordinates the diagonals are fx = fy and fx = -fy, running corner to corner.
    // Pixel (0, 0) has -0.95 and -0.975, a difference of 0.025, and is covered.
    if (code == QLatin1String("cr"))   // diagonal cross
        return std::abs(fx - fy) < 0.14 || std::abs(fx + fy) < 0.14;
    if (code == QLatin1String("bo"))   // border, 3 pixels
        return x < 3 || x > 16 || y < 3 || y > 36;
    if (code == QLatin1String("cbo"))  // curly border, drawn as a 2-pixel frame
        return x < 2 || x > 17 || y < 2 || y > 37;
    // A radius of 0.6 in scaled units is 6 pixels across but 12 down, so the shape is an upright
    // ellipse over x 4..15 and y 8..31.
    if (code == QLatin1String("mc"))
        return fx * fx + fy * fy < 0.36;
    if (code == QLatin1String("mr"))
        return std::abs(fx) + std::abs(fy) < 0.62;
    if (code == QLatin1String("vh"))
        return x <= 9;
    if (code == QLatin1String("hh"))
        return y <= 19;
    // The half width shrinks by 0.62 pixels per row: 11.78 at y = 0 covers the full width, 5.58 at
    // y = 10 covers x 4..15, and 0.62 at y = 18 leaves the two middle columns. Row 19 gets
    // nothing.
    if (code == QLatin1String("tt"))   // base on the top edge, point at the middle
        return y <= 19 && 0.62 * (19 - y) > dx;
    // Mirrors the top triangle: row 20 is empty and row 39 is full.
    if (code == QLatin1String("bt"))   // base on the bottom edge
        return y >= 20 && 0.62 * (y - 20) > dx;
    return false;
}

QColor bannerColor(int index)
{
    return QColor(QLatin1String(bannerDyes[clampDye(index)].colour));
}

QImage renderBannerImage(int baseColor, const QVector<BannerLayer>& layers)
{
    QImage image(20, 40, QImage::Format_ARGB32);
    image.fill(bannerColor(baseColor));
    // A later layer overwrites the pixels it covers without blending, so the order of the vector
    // decides what stays visible.
    for (const BannerLayer& layer : layers) {
        const QRgb colour = bannerColor(layer.color).rgba();
        for (int y = 0; y < 40; ++y) {
            // ARGB32 stores one QRgb per pixel, which is what makes this cast and the direct
            // writes valid.
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < 20; ++x) {
                if (patternCovers(layer.code, x, y))
                    line[x] = colour;
            }
        }
    }
    return image;
}

QString bannerCommand(int baseColor, const QVector<BannerLayer>& layers, const GameVersion& version)
{
    if (version < kBannerItems)
        return QString();
    const int base = clampDye(baseColor);
    const QString item = QStringLiteral("minecraft:%1_banner").arg(QLatin1String(bannerDyes[base].id));
    QStringList entries;
    // A white banner with one red top stripe ends here as
    // minecraft:white_banner[banner_patterns=[{pattern:"minecraft:stripe_top",color:"red"}]].
    if (version >= kBannerComponent) {
        // The banner's colour is its item; the layers are a component.
        for (const BannerLayer& layer : layers)
            entries << QStringLiteral("{pattern:\"%1\",color:\"%2\"}")
                           .arg(patternId(layer.code), QLatin1String(bannerDyes[clampDye(layer.color)].id));
        // Without layers the component is left out and the plain item is given.
        if (entries.isEmpty())
            return QStringLiteral("/give @p ") + item;
        return QStringLiteral("/give @p %1[banner_patterns=[%2]]").arg(item, entries.join(QLatin1Char(',')));
    }
    // The same white banner with a red top stripe gives
    // {BlockEntityTag:{Base:0b,Patterns:[{Pattern:"ts",Color:14b}]}} here. This syntax takes the
    // short code and the dye number, not the ids.
    for (const BannerLayer& layer : layers)
        entries << QStringLiteral("{Pattern:\"%1\",Color:%2b}").arg(layer.code).arg(layer.color);
    // The leading comma belongs to the optional part, so a banner without layers ends cleanly
    // after Base.
    const QString patterns = entries.isEmpty() ? QString() : QStringLiteral(",Patterns:[%1]").arg(entries.join(QLatin1Char(',')));
    return QStringLiteral("/give @p %1{BlockEntityTag:{Base:%2b%3}}").arg(item, QString::number(base), patterns);
}

QString bannerHint(const GameVersion& version)
{
    if (version < kBannerItems)
        return QStringLiteral("%1 的旗帜还是带数据值的同一种物品，这里的命令从 1.13 起才适用，请选 1.13 或更高的版本。")
            .arg(version.text());
    // Tests the same bounds as bannerCommand, so the hint describes the syntax actually shown;
    // change them together.
    if (version < kBannerComponent)
        return QStringLiteral("图层最多 6 层；命令为 1.13–1.20.4 的物品 NBT 语法（BlockEntityTag 与图案代码）。");
    return QStringLiteral("图层最多 6 层；命令为 1.20.5 起的 banner_patterns 组件语法（图案 ID 与染料名）。");
}

QLabel* captionLabel(const QString& text)
{
    return makeLabel(text, 11, QFont::Normal, dimTextColor().name(), 0, nullptr, QStringLiteral("font-size:11pt;"));
}

BannerDialog::BannerDialog(QWidget* parent)
    : ToolDialog(QStringLiteral("旗帜设计器"), parent)
{
    resize(820, 600);
    auto* root = new QVBoxLayout(content());
    root->setContentsMargins(0, 4, 0, 0);
    root->setSpacing(12);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(18);
    root->addLayout(columns, 1);

    auto* first = new QVBoxLayout;
    first->setSpacing(8);
    first->addWidget(captionLabel(QStringLiteral("预览")));
    preview = new QLabel(content());
    preview->setFixedSize(140, 260);
    preview->setAlignment(Qt::AlignCenter);
    preview->setStyleSheet(QStringLiteral("background:#D8E0EC;border:1px solid %1;border-radius:10px;")
                               .arg(themeColor(ThemeRole::BorderStrong).name()));
    first->addWidget(preview, 0, Qt::AlignHCenter);
    first->addSpacing(4);
    first->addWidget(captionLabel(QStringLiteral("底色")));
    // The grid gets the address of the member it sets, so the same builder serves the base colour
    // here and the layer dye further down.
    first->addLayout(swatchGrid(&baseSwatches, &baseColor));
    first->addStretch();
    columns->addLayout(first, 0);

    auto* second = new QVBoxLayout;
    second->setSpacing(8);
    second->addWidget(captionLabel(QStringLiteral("染料（新图层的颜色）")));
    second->addLayout(swatchGrid(&dyeSwatches, &dyeColor));
    second->addSpacing(6);
    second->addWidget(captionLabel(QStringLiteral("图案（点一下叠到最上层，最多 6 层）")));
    auto* patternGrid = new QGridLayout;
    patternGrid->setSpacing(6);
    // Three buttons a row: pattern 4 goes to row 1, column 1, and the sixteenth stands alone in
    // the last row.
    for (int i = 0; i < 16; ++i) {
        const QString code = QLatin1String(bannerPatterns[i].code);
        const QString name = QString::fromUtf8(bannerPatterns[i].name);
        auto* button = new TesselButton(name, TesselButton::Secondary, content());
        button->setFixedHeight(30);
        button->setMinimumWidth(96);
        button->setCursor(Qt::PointingHandCursor);
        button->setObjectName(QStringLiteral("pattern_") + code);
        patternGrid->addWidget(button, i / 3, i % 3);
        // Code and name are captured by value because the loop variables are gone by the time of a
        // click.
        connect(button, &QPushButton::clicked, this, [this, code, name] { addLayer(code, name); });
    }
    second->addLayout(patternGrid);
    second->addStretch();
    columns->addLayout(second, 1);

    auto* third = new QVBoxLayout;
    third->setSpacing(8);
    third->addWidget(captionLabel(QStringLiteral("图层（从上到下）")));
    layerList = new QListWidget(content());
    layerList->setFixedWidth(200);
    layerList->setStyleSheet(
        QStringLiteral("QListWidget{background:%1;border:1px solid %2;border-radius:10px;font-size:12px;color:%3;"
                       "outline:none;padding:4px;}QListWidget::item{padding:7px 9px;border-radius:7px;}"
                       "QListWidget::item:selected{background:%4;color:%5;}")
            .arg(themeColor(ThemeRole::HoverFill).name(), themeColor(ThemeRole::Border).name(),
                 textLevelColor().name(), tonalFill().name(), tonalText().name()));
    third->addWidget(layerList, 1);
    auto* remove = new TesselButton(QStringLiteral("删除选中图层"), TesselButton::Secondary, content());
    remove->setObjectName(QStringLiteral("removeLayer"));
    remove->setFixedHeight(30);
    third->addWidget(remove);
    columns->addLayout(third, 0);
    connect(remove, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* item = layerList->currentItem(); item && layerList->currentRow() >= 0) {
            // Rows run top first, so the row number is not the layer index; the index comes from
            // the item's data. The placeholder row has none, and its invalid value stops the
            // removal.
            const QVariant index = item->data(Qt::UserRole);
            if (index.isValid())
                removeLayer(index.toInt());
        }
    });

    auto* commandRow = new QHBoxLayout;
    commandRow->setSpacing(8);
    commandEdit = new QLineEdit(content());
    commandEdit->setReadOnly(true);
    commandEdit->setFont(QFont(QStringLiteral("monospace"), 10));
    commandEdit->setStyleSheet(QStringLiteral("QLineEdit{font-family:monospace;font-size:10pt;}"));
    commandRow->addWidget(commandEdit, 1);
    commandRow->addWidget(captionLabel(QStringLiteral("游戏版本")));
    versionCombo = targetVersionCombo(content());
    commandRow->addWidget(versionCombo);
    auto* copy = new TesselButton(QStringLiteral("复制"), TesselButton::Primary, content());
    copy->setObjectName(QStringLiteral("copyBanner"));
    copy->setFixedHeight(30);
    commandRow->addWidget(copy);
    root->addLayout(commandRow, 0);
    connect(copy, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(commandEdit->text(), QClipboard::Clipboard);
        // This message stays until another one or a version change replaces it, because refresh
        // does not touch the hint line.
        hintLine->setText(QStringLiteral("已复制到剪贴板"));
    });

    // targetVersion reads versionCombo, so the combo has to exist before this line.
    hintLine = captionLabel(bannerHint(targetVersion()));
    hintLine->setTextFormat(Qt::PlainText);
    hintLine->setWordWrap(true);
    root->addWidget(hintLine);

    connect(versionCombo, &QComboBox::currentTextChanged, this, [this] {
        hintLine->setText(bannerHint(targetVersion()));
        refresh();
    });

    // Comes last because refresh writes to the preview, the list and the command field and reads
    // the version combo.
    refresh();
}

BannerDialog::~BannerDialog() = default;

GameVersion BannerDialog::targetVersion() const
{
    return chosenTargetVersion(versionCombo);
}

QGridLayout* BannerDialog::swatchGrid(QList<QPushButton*>* swatches, int* picked)
{
    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    for (int i = 0; i < 16; ++i) {
        QPushButton* s = swatch(i, content());
        grid->addWidget(s, i / 8, i % 8);
        // Appended in dye order, so the position in the list equals the dye index that
        // markSwatches compares with.
        swatches->append(s);
        // picked points at a member of this dialog, and the connection ends with the dialog, so
        // the pointer stays valid for as long as the click handler can run.
        connect(s, &QPushButton::clicked, this, [this, picked, i] {
            *picked = i;
            refresh();
        });
    }
    return grid;
}

QImage BannerDialog::renderBanner() const
{
    return renderBannerImage(baseColor, layers);
}

void BannerDialog::refresh()
{
    // An exact sixfold enlargement of 20 × 40; the fast mode repeats pixels, so pattern edges stay
    // hard instead of blurring.
    QImage scaled = renderBanner().scaled(120, 240, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    {
        // The inner scope ends the painter before the image is turned into a pixmap.
        QPainter p(&scaled);
        p.setPen(QPen(QColor(0, 0, 0, 60), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.setBrush(Qt::NoBrush);
        // The half-pixel offset centres the one-pixel pen on the outermost pixels, which keeps the
        // whole outline inside the 120 × 240 image.
        p.drawRect(QRectF(0.5, 0.5, 119, 239));
    }
    preview->setPixmap(QPixmap::fromImage(scaled));

    markSwatches(baseSwatches, baseColor);
    markSwatches(dyeSwatches, dyeColor);

    layerList->clear();
    if (layers.isEmpty()) {
        // With no flags the row can be neither selected nor enabled, and it carries no layer
        // index.
        auto* only = new QListWidgetItem(QStringLiteral("（只有底色）"), layerList);
        only->setFlags(Qt::NoItemFlags);
    } else {
        // Walks from the top layer down: with three layers, row 0 stores index 2.
        for (int i = layers.size() - 1; i >= 0; --i) {
            const BannerLayer& layer = layers.at(i);
            auto* item = new QListWidgetItem(QStringLiteral("%1 · %2").arg(layer.name, dyeName(layer.color)), layerList);
            // Darkened dye on the light list; on the dark list the darkened
            // blues, reds and black would not be readable, so lightened there.
            const QColor dye = bannerColor(layer.color);
            item->setForeground(QBrush(themeDark ? mixColor(dye, QColor(Qt::white), 0.45) : dye.darker(180)));
            item->setData(Qt::UserRole, i);
        }
    }

    commandEdit->setText(bannerCommand(baseColor, layers, targetVersion()));
    // Setting the text leaves the cursor at its end; moving it back shows the start of a long
    // command.
    commandEdit->setCursorPosition(0);
}

void BannerDialog::addLayer(const QString& code, const QString& name)
{
    // A refused layer changes the hint and nothing else, so the state and the command stay as they
    // were.
    if (layers.size() >= 6) {
        hintLine->setText(QStringLiteral("原版旗帜最多 6 层图案"));
        return;
    }
    // The layer keeps the dye number chosen at this moment; picking another dye later affects new
    // layers, not this one.
    layers.append({code, name, dyeColor});
    refresh();
}

void BannerDialog::removeLayer(int index)
{
    // QVector::remove needs a valid index, so anything else is ignored.
    if (index < 0 || index >= layers.size())
        return;
    // Layers above the removed one move down by one, which makes the indices stored in the list
    // rows outdated until refresh rebuilds them.
    layers.remove(index);
    refresh();
}
