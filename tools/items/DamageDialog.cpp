/*
 * A calculator that follows its inputs: a change to any control runs recalc, which gathers the
 * widgets' values into a DamageInput, passes it to computeDamage and shows the two texts that come
 * back. The constructor fills m_materials, m_protection, m_levels and m_levelLabels side by side,
 * in the order of armorPieces(), so index i means the same piece in each. Only armour points and
 * toughness are added up here. The table at the bottom does not depend on the inputs; it is drawn
 * from the same damageSources() as the source box.
 */
#include "tools/items/DamageDialog.h"

#include "tools/items/DamageRules.h"
#include "ui/TesselComboBox.h"
#include "ui/TesselRadio.h"
#include "ui/TesselSlider.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

// With ItemIsEnabled as its only flag, the cell can be neither selected nor edited. The colours
// are stored as item roles, and CellBackgroundDelegate is what gets the background painted.
// setItem passes the cell to the table, which then owns it.
QTableWidgetItem* makeTableCell(const QString& text, const QColor& background, const QColor& foreground)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    item->setBackground(background);
    item->setForeground(foreground);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

namespace {

QString dimName()
{
    return dimTextColor().name();
}

// Paints each cell's own background brush first: the application's item
// rules would otherwise paint over it.
class CellBackgroundDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The fill comes before the base class, which draws the text on top of it. A cell without a
    // background role gives an invalid variant that cannot convert, and is left to the base class
    // alone.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant brush = index.data(Qt::BackgroundRole);
        if (brush.canConvert<QBrush>())
            painter->fillRect(option.rect, brush.value<QBrush>());
        QStyledItemDelegate::paint(painter, option, index);
    }
};

// The application sheet gives a combo box a 30-pixel content height, 40 with
// its padding and border: drawn taller than its 30-pixel place, a box spilled
// over the row below it.
constexpr char kComboCss[] = "min-height:20px;";

// The common minimum width lines up the controls of rows that are separate layouts.
QLabel* rowCaption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setMinimumWidth(120);
    label->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(dimName()));
    return label;
}

} // namespace

// Builds the armour columns, the effects column and the table, and ends with one recalc. Initial
// values are set before the signals are connected, so nothing is calculated while controls are
// still missing.
DamageDialog::DamageDialog(QWidget* parent)
    : ToolDialog(QStringLiteral("伤害减免计算器"), parent)
{
    resize(1120, 820);
    const QString text = textLevelColor().name();
    const QString muted = mutedTextColor().name();

    auto* root = new QVBoxLayout(content());
    root->setContentsMargins(0, 4, 0, 0);
    root->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(18);
    root->addLayout(top, 3);

    // Armour: four pieces side by side, each with its own enchantment.
    auto* armour = new QVBoxLayout;
    armour->setSpacing(5);
    top->addLayout(armour, 3);
    auto* heading = new QLabel(QStringLiteral("玩家盔甲 · 每件单独附魔"), content());
    heading->setFont(uiFont(13, 75));
    heading->setStyleSheet(QStringLiteral("color:%1;").arg(text) + cssFont(13, 75));
    armour->addWidget(heading);
    auto* pieces = new QHBoxLayout;
    pieces->setSpacing(10);
    armour->addLayout(pieces);
    // Each pass adds exactly one entry to each of the four per-piece lists. armorPoints,
    // armorToughness and recalc match them up by index, so a piece must not be skipped in one of
    // them.
    for (const ArmorPiece& piece : armorPieces()) {
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        pieces->addLayout(column, 1);
        auto* name = new QLabel(QString::fromUtf8(piece.name), content());
        name->setStyleSheet(QStringLiteral("color:%1;font-size:11px;font-weight:600;").arg(dimName()));
        column->addWidget(name);
        // A group for each piece makes its options exclude one another while the other pieces keep
        // their own choice.
        auto* group = new QButtonGroup(this);
        for (int i = 0; i < piece.count; ++i) {
            auto* radio = new TesselRadio(QString::fromUtf8(piece.options[i].name), content());
            radio->setCheckable(true);
            // Option 0 is chosen at the start, and recalc treats it as nothing worn in that place.
            radio->setChecked(i == 0);
            // The button's id is the option's index, which chosenOption uses to find it in
            // piece.options.
            group->addButton(radio, i);
            column->addWidget(radio);
        }
        m_materials << group;
        auto* enchant = new QLabel(QStringLiteral("附魔"), content());
        enchant->setStyleSheet(QStringLiteral("color:%1;font-size:10px;margin-top:3px;").arg(muted));
        column->addWidget(enchant);
        auto* kind = new TesselComboBox(content());
        // The position in the box is the number computeDamage receives as the protection kind, so
        // the entries must keep the order of protectionKinds().
        for (int k = 0; k < kProtectionKinds; ++k) {
            kind->addItem(QString::fromUtf8(protectionKinds()[k].entry));
            kind->setItemData(k, QString::fromUtf8(protectionKinds()[k].tooltip), Qt::ToolTipRole);
        }
        kind->setFixedHeight(30);
        kind->setStyleSheet(QString::fromLatin1(kComboCss));
        kind->setToolTip(QStringLiteral("保护类附魔在同一件盔甲上互斥；选一件盔甲设一种"));
        column->addWidget(kind);
        m_protection << kind;
        auto* levelRow = new QHBoxLayout;
        levelRow->setSpacing(5);
        auto* level = new TesselSlider(content());
        level->setRange(0, 4);
        level->setValue(0);
        level->setFixedHeight(20);
        levelRow->addWidget(level, 1);
        auto* levelLabel = new QLabel(QStringLiteral("0"), content());
        levelLabel->setFixedWidth(14);
        levelLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        levelLabel->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(text));
        levelRow->addWidget(levelLabel);
        column->addLayout(levelRow);
        column->addStretch(); // pieces with fewer options stay aligned at the top
        m_levels << level;
        m_levelLabels << levelLabel;
    }

    // Effects, the hit itself and the result.
    m_rightColumn = new QVBoxLayout;
    m_rightColumn->setSpacing(8);
    top->addLayout(m_rightColumn, 2);
    // addSliderRow appends to m_rightColumn, so the column has to exist by now. In the game each
    // level of Resistance takes off 20%, so level 5 leaves nothing; Breach and Feather Falling end
    // at level 4.
    addSliderRow(QStringLiteral("抗性提升等级"), 5, &m_resistance, &m_resistanceValue, "dmgResist");
    addSliderRow(QStringLiteral("破甲魔咒等级"), 4, &m_breach, &m_breachValue, "dmgPierce");
    addSliderRow(QStringLiteral("摔落缓冲(轻盈)"), 4, &m_feather, &m_featherValue, "dmgFeather");
    auto* featherNote = new QLabel(QStringLiteral("摔落缓冲仅装在靴子、仅对摔落/末影珍珠伤害生效，单独计入 EPF"), content());
    featherNote->setWordWrap(true);
    featherNote->setStyleSheet(QStringLiteral("color:%1;font-size:10px;").arg(muted));
    m_rightColumn->addWidget(featherNote);

    auto* damageRow = new QHBoxLayout;
    damageRow->addWidget(rowCaption(QStringLiteral("原始伤害"), content()));
    m_damage = new QSpinBox(content());
    m_damage->setRange(0, 1000);
    m_damage->setValue(20);
    m_damage->setSuffix(QStringLiteral("  ❤"));
    damageRow->addWidget(m_damage);
    damageRow->addStretch();
    m_rightColumn->addLayout(damageRow);

    auto* sourceRow = new QHBoxLayout;
    sourceRow->addWidget(rowCaption(QStringLiteral("伤害来源"), content()));
    m_source = new TesselComboBox(content());
    // The position in the box is the index into damageSources() that recalc passes on.
    for (int k = 0; k < kDamageSources; ++k)
        m_source->addItem(QString::fromUtf8(damageSources()[k].name));
    m_source->setFixedHeight(30);
    m_source->setStyleSheet(QString::fromLatin1(kComboCss));
    // Its longest entry must not widen the column past the armour pieces'
    // room: the box takes what the row leaves and its pop-up shows the names.
    m_source->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_source->setMinimumContentsLength(6);
    sourceRow->addWidget(m_source, 1);
    m_rightColumn->addLayout(sourceRow);

    auto* line = new QFrame(content());
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(themeColor(ThemeRole::Border).name()));
    m_rightColumn->addWidget(line);

    m_result = new QLabel(QStringLiteral("20.0"), content());
    // A font in a style sheet takes precedence over setFont, so size and weight are written into
    // the label's own sheet as well.
    m_result->setFont(uiFont(36, 75));
    // The accent is kept as it is in the dark theme too.
    m_result->setStyleSheet(QStringLiteral("color:") + fixedCssColour(accent())
                            + QStringLiteral(";background:transparent;") + cssFont(36, 75));
    m_result->setAlignment(Qt::AlignHCenter);
    m_rightColumn->addWidget(m_result);
    m_details = new QLabel(content());
    m_details->setWordWrap(true);
    m_details->setAlignment(Qt::AlignHCenter);
    m_details->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(muted));
    m_rightColumn->addWidget(m_details);
    m_rightColumn->addStretch();

    // These connections wait until all the inputs exist, because recalc reads every one of them
    // whichever control has changed.
    for (QButtonGroup* group : qAsConst(m_materials))
        connect(group, &QButtonGroup::idClicked, this, [this] { recalc(); });
    for (TesselComboBox* box : qAsConst(m_protection))
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { recalc(); });
    // The index is captured by value, so each slider goes on updating the label of its own piece
    // after the loop has ended.
    for (int i = 0; i < m_levels.size(); ++i)
        connect(m_levels[i], &TesselSlider::valueChanged, this, [this, i](int v) {
            m_levelLabels[i]->setText(QString::number(v));
            recalc();
        });
    connect(m_damage, qOverload<int>(&QSpinBox::valueChanged), this, [this] { recalc(); });
    connect(m_source, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { recalc(); });

    // Which reductions count for which kind of damage.
    const QStringList headers = {QStringLiteral("伤害类型"), QStringLiteral("护甲值 / 韧性"), QStringLiteral("保护"),
                                 QStringLiteral("火焰保护"), QStringLiteral("爆炸保护"), QStringLiteral("弹射物保护"),
                                 QStringLiteral("摔落缓冲"), QStringLiteral("抗性提升")};
    // One row for each damage source: its name in column 0, then seven reductions.
    auto* table = new QTableWidget(kDamageSources, headers.size(), content());
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->setVisible(false);
    // Rows are not fitted below the header's minimum section size, so it is lowered to let them
    // get as small as their text allows.
    table->verticalHeader()->setMinimumSectionSize(20);
    // The hidden row header would otherwise set the rows' fitted height.
    table->verticalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section{padding:0px;border:none;font-size:10px;}"));
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setShowGrid(false);
    table->setMinimumHeight(190);
    table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // setItemDelegate does not take ownership; the table as parent is what deletes the delegate.
    table->setItemDelegate(new CellBackgroundDelegate(table));
    const QString sheet =
        QStringLiteral("QTableWidget{background:transparent;border:none;font-size:11px;color:%1;}"
                       "QTableWidget::item{padding:0px 2px;border:none;}"
                       "QHeaderView::section{background:%2;color:%3;border:none;padding:4px;font-size:10.5px;"
                       "font-weight:600;}")
            .arg(text, QStringLiteral("#EAF0FB"), dimName());
    table->setStyleSheet(sheet);
    table->horizontalHeader()->setStyleSheet(sheet); // as in the loot table: else the application's rule wins
    const QColor dim = dimTextColor();
    for (int r = 0; r < kDamageSources; ++r) {
        const DamageSource& source = damageSources()[r];
        QTableWidgetItem* name = makeTableCell(QString::fromUtf8(source.name), Qt::transparent, dim);
        name->setToolTip(QString::fromUtf8(source.tooltip));
        table->setItem(r, 0, name);
        // In the order of the headers after the first: flag c fills column c + 1. A header moved
        // without its flag would put the wrong answers under it.
        const bool flags[] = {source.armor, source.protection, source.fire, source.blast,
                              source.projectile, source.featherFalling, source.resistance};
        for (int c = 0; c < 7; ++c)
            table->setItem(r, c + 1,
                           flags[c] ? makeTableCell(QStringLiteral("减免"), QColor("#DCF2E3"), QColor("#1E6B3A"))
                                    : makeTableCell(QStringLiteral("不影响"), QColor("#EAF0FB"), dim));
        table->setRowHeight(r, 25);
    }
    table->setColumnWidth(0, 168);
    table->resizeRowsToContents();
    // Summed only after resizeRowsToContents, which sets the final heights.
    int rows = 0;
    for (int r = 0; r < kDamageSources; ++r)
        rows += table->rowHeight(r);
    // Header, rows and 22 pixels to spare, but never under 300. A header of 28 and ten rows of 20
    // would need 250 and get 300; with fifteen rows it would be 350.
    table->setFixedHeight(std::max(300, table->horizontalHeader()->sizeHint().height() + rows + 22));
    root->addWidget(table, 2);

    // Replaces the placeholder result and fills the details, which are empty until now.
    recalc();
}

// Adds a row with caption, slider and value to the right column and hands the slider and the value
// label back through the two pointers. valueLabel must point to something that lives as long as
// the connection, such as a member of the dialog, because the handler keeps that address.
void DamageDialog::addSliderRow(const QString& label, int max, TesselSlider** slider, QLabel** valueLabel,
                                const char* objectName)
{
    auto* row = new QHBoxLayout;
    row->addWidget(rowCaption(label, content()));
    auto* s = new TesselSlider(content());
    s->setObjectName(QLatin1String(objectName));
    s->setRange(0, max);
    // Set before the signal is connected. recalc also reads the damage and source boxes, which the
    // constructor makes only after these rows.
    s->setValue(0);
    s->setFixedHeight(22);
    row->addWidget(s, 1);
    auto* value = new QLabel(QStringLiteral("0"), content());
    value->setFixedWidth(26);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value);
    m_rightColumn->addLayout(row);
    *slider = s;
    *valueLabel = value;
    // The handler captures the address passed in by the caller, not the local label, and looks the
    // label up through it on each change.
    connect(s, &TesselSlider::valueChanged, this, [this, valueLabel](int v) {
        if (*valueLabel)
            (*valueLabel)->setText(QString::number(v));
        recalc();
    });
}

namespace {

// Returns a reference into piece.options, not to a copy; recalc compares its address to tell
// whether the piece is worn.
const ArmorOption& chosenOption(const QButtonGroup* group, const ArmorPiece& piece)
{
    const int id = group->checkedId();
    // checkedId is -1 when no button is checked, which counts as option 0. An id past the end is
    // brought down to the last option.
    if (id < 0)
        return piece.options[0];
    return piece.options[std::min(id, piece.count - 1)];
}

} // namespace

// Group i belongs to piece i. If the groups are not all there, the answer is 0 and not the sum of
// a part of the armour.
int DamageDialog::armorPoints() const
{
    if (m_materials.size() != kArmorPieces)
        return 0;
    int sum = 0;
    for (int i = 0; i < kArmorPieces; ++i)
        sum += chosenOption(m_materials[i], armorPieces()[size_t(i)]).armor;
    return sum;
}

// Added up in the same way as the points, piece by piece, since the materials can be mixed.
int DamageDialog::armorToughness() const
{
    if (m_materials.size() != kArmorPieces)
        return 0;
    int sum = 0;
    for (int i = 0; i < kArmorPieces; ++i)
        sum += chosenOption(m_materials[i], armorPieces()[size_t(i)]).toughness;
    return sum;
}

// Reads all the inputs anew each time and keeps nothing from the last result, so the order in
// which controls were changed makes no difference.
void DamageDialog::recalc()
{
    DamageInput in;
    in.damage = m_damage->value();
    // An empty selection is -1, which the clamp turns into source 0, so the index stays within
    // damageSources().
    in.source = std::clamp(m_source->currentIndex(), 0, kDamageSources - 1);
    in.armor = armorPoints();
    in.toughness = armorToughness();
    for (int i = 0; i < kArmorPieces && i < m_materials.size(); ++i) {
        const ArmorPiece& piece = armorPieces()[size_t(i)];
        // Compares addresses, not figures: choosing option 2 gives true, and option 0 gives false
        // even if another option had the same values.
        in.worn[size_t(i)] = &chosenOption(m_materials[i], piece) != &piece.options[0];
    }
    // Kind and level are passed on even for a piece that is not worn; the worn flag goes along, so
    // computeDamage can tell the two cases apart.
    for (int i = 0; i < kArmorPieces && i < m_protection.size() && i < m_levels.size(); ++i) {
        in.protection[size_t(i)] = m_protection[i]->currentIndex();
        in.level[size_t(i)] = m_levels[i]->value();
    }
    in.featherFalling = m_feather->value();
    in.resistance = m_resistance->value();
    in.breach = m_breach->value();
    // The result comes back as finished text, so no rounding or wording is done here.
    const DamageResult out = computeDamage(in);
    m_result->setText(out.result);
    m_details->setText(out.details);
}
