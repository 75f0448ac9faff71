/*
 * Keeps a fixed table of potions and a dialog that shows one of them at a time. A row of the list
 * is also an index into the table, and a change of row leads to showRecipe, which empties the
 * right-hand pane and fills it again from that entry. The brewing steps are not stored whole:
 * brewSteps derives them from which fields of the entry hold a dash or are empty. currentPotion
 * remembers what the pane shows, so the two list signals do not build it twice.
 */
#include "tools/items/BrewDialog.h"

#include "tools/ToolFormWidgets.h"
#include "ui/Card.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Most effect potions start from an awkward potion.
const char* const kAwkward = "材料槽放 <b>下界疣</b> → 得到 <b>粗制的药水</b>。";

} // namespace

// The order here is the order of the list and the index brewSteps and showRecipe take. brewSteps
// compares the duration fields with "—" exactly, so a blank or another dash would count as a form
// that exists. An entry beyond kBrewRecipeCount does not compile, while a missing one leaves a row
// of null pointers at the end.
const BrewRecipe brewRecipes[kBrewRecipeCount] = {
    {"治疗药水", "粗制的药水", "闪烁的西瓜", "瞬间", "—", "瞬间（II）", "荧石粉强化后治疗量翻倍；对亡灵生物造成伤害。",
     kAwkward, nullptr},
    {"伤害药水", "治疗药水 / 剧毒药水 + 发酵蛛眼", "发酵蛛眼", "瞬间", "—", "瞬间（II）",
     "只能由治疗药水或剧毒药水加发酵蛛眼翻转得到。",
     "先酿出 <b>治疗药水</b> 或 <b>剧毒药水</b>（用 II 级的得到伤害 II，用延长的剧毒药水得到普通伤害药水）。", nullptr},
    {"生命恢复", "粗制的药水", "恶魂之泪", "0:45", "1:30", "0:22（II）", "每 2.5 秒回 1 点，II 级每 1.25 秒回 1 点。",
     kAwkward, nullptr},
    {"力量", "粗制的药水", "烈焰粉", "3:00", "8:00", "1:30（II）", "I 级 +3 攻击力，II 级 +6；与锋利附魔叠加。", kAwkward,
     nullptr},
    {"迅捷", "粗制的药水", "糖", "3:00", "8:00", "1:30（II）", "I 级 +20% 移速，II 级 +40%；可与跳跃提升叠用。", kAwkward,
     nullptr},
    {"缓慢", "迅捷 / 跳跃提升药水 + 发酵蛛眼", "发酵蛛眼", "1:30", "4:00", "0:20（IV）",
     "由迅捷或跳跃提升翻转而来；荧石粉可强化为 IV 级。",
     "先酿出 <b>迅捷药水</b> 或 <b>跳跃提升药水</b>（用红石延长过的得到延长的缓慢药水）。", nullptr},
    {"跳跃提升", "粗制的药水", "兔子脚", "3:00", "8:00", "1:30（II）", "II 级跳跃高度 +2 格，落地不摔伤（跳跃高度内）。",
     kAwkward, nullptr},
    {"夜视", "粗制的药水", "金胡萝卜", "3:00", "8:00", "—", "下界/洞穴探索必备；到期前 10 秒屏幕会闪烁提示。", kAwkward,
     nullptr},
    {"隐身", "夜视药水 + 发酵蛛眼", "发酵蛛眼", "3:00", "8:00", "—", "只隐藏身体，盔甲/手持物/粒子仍然可见。",
     "先酿出 <b>夜视药水</b>（用红石延长过的得到延长的隐身药水）。", nullptr},
    {"抗火", "粗制的药水", "岩浆膏", "3:00", "8:00", "—", "免疫火焰与岩浆伤害，可以在岩浆里游动，只是视野很差。", kAwkward,
     nullptr},
    {"水下呼吸", "粗制的药水", "河豚", "3:00", "8:00", "—", "效果期间在水下不消耗氧气、不会溺水；不提供水下视野。", kAwkward,
     nullptr},
    {"中毒", "粗制的药水", "蜘蛛眼", "0:45", "1:30", "0:21（II）", "不会致死，最低留 1 点血；对亡灵无效。", kAwkward, nullptr},
    {"虚弱", "水瓶 + 发酵蛛眼", "发酵蛛眼", "1:30", "4:00", "—", "攻击力 -4；也是治疗僵尸村民（虚弱 + 金苹果）的关键材料。", "",
     nullptr},
    {"缓降", "粗制的药水", "幻翼膜", "1:30", "4:00", "—", "下落速度大幅降低，末地探索很实用。", kAwkward, nullptr},
    {"海龟大师", "粗制的药水", "海龟壳", "0:20", "0:40", "0:20（II）",
     "缓慢 IV + 抗性提升 III；II 级为缓慢 VI + 抗性提升 IV，持续很短。", kAwkward, nullptr},
    // The four of 1.21: no longer or stronger forms.
    {"蓄风", "粗制的药水", "旋风棒", "3:00", "—", "—", "1.21 起可酿。带着效果死亡时爆出一阵风，像风弹一样把周围的实体吹飞。",
     kAwkward, nullptr},
    {"盘丝", "粗制的药水", "蜘蛛网", "3:00", "—", "—", "1.21 起可酿。带着效果死亡时在周围结出蜘蛛网；效果期间穿过蜘蛛网更快。",
     kAwkward, nullptr},
    {"渗浆", "粗制的药水", "黏液块", "3:00", "—", "—", "1.21 起可酿。带着效果死亡时生成 2 只中型史莱姆。", kAwkward, nullptr},
    {"寄生", "粗制的药水", "石头", "3:00", "—", "—", "1.21 起可酿。受到伤害时有 10% 的几率生成蠹虫。", kAwkward, nullptr},
    {"粗制的药水", "水瓶 + 下界疣", "下界疣", "—", "—", "—", "所有效果药水的通用基底，先酿这个再加原料。", "", nullptr},
    {"平凡的药水", "水瓶 + 闪烁的西瓜 / 恶魂之泪等", "—", "—", "—", "—",
     "无效果，也不能再酿成别的药水（虚弱药水是水瓶直接加发酵蛛眼）。", "", "闪烁的西瓜、恶魂之泪、红石等（不放下界疣）"},
    {"浓稠的药水", "水瓶 + 荧石粉", "荧石粉", "—", "—", "—", "无效果，仅用于酿造。", "", nullptr},
};

// The steps carry inline HTML but no numbers; showRecipe wraps them in an ordered list. Index 0
// gives six: water, fuel, awkward potion, ingredient, glowstone, gunpowder. Index 19 has an empty
// `first` and only dashes, so it stops after three.
QStringList brewSteps(int index)
{
    if (index < 0 || index >= kBrewRecipeCount)
        return {};
    const BrewRecipe& r = brewRecipes[index];
    const QString name = QString::fromUtf8(r.name);
    const QString none = QStringLiteral("—");
    const bool stronger = QString::fromUtf8(r.enhanced) != none;
    const bool longer = QString::fromUtf8(r.extended) != none;
    // An instant potion counts through its duration text, and one with "3:00" but two dashes
    // counts too. Only entries with three dashes have no effect and so get no splash step.
    const bool effect = stronger || longer || QString::fromUtf8(r.duration) != none;
    QStringList steps;
    steps << QStringLiteral("玻璃瓶右键水源或炼药锅，装满 <b>3 瓶水</b>，放进酿造台。")
          << QStringLiteral("燃料槽放 <b>烈焰粉</b>（每份可酿 20 次）。");
    const QString first = QString::fromUtf8(r.first);
    // An empty `first` also selects the wording of the next step: the ingredient then goes
    // straight into the water bottles instead of replacing an earlier one.
    if (!first.isEmpty())
        steps << first;
    // `added` is null for entries whose ingredient can be named as it stands; the mundane potion
    // has a dash there and lists its choices in `added`.
    const QString added = QString::fromUtf8(r.added ? r.added : r.ingredient);
    steps << (first.isEmpty() ? QStringLiteral("材料槽直接放 <b>%1</b> → 得到 <b>%2</b>。")
                              : QStringLiteral("换入 <b>%1</b> → 得到 <b>%2</b>。"))
                 .arg(added, name);
    // Only the modifiers the game has for this potion: instant ones have no
    // duration to lengthen, and several have no stronger level.
    const QString level = QString::fromUtf8(r.enhanced).contains(QStringLiteral("IV")) ? QStringLiteral("IV")
                                                                                          : QStringLiteral("II");
    // The level is "IV" only for slowness, whose field reads "0:20（IV）". The glowstone-only
    // wording speaks of instant potions, which fits because healing and harming are the entries
    // with a stronger but no longer form; a timed potion of that shape would need its own text.
    if (stronger && longer)
        steps << QStringLiteral("可选：<b>荧石粉</b> 强化为 %1 级，或 <b>红石</b> 延长时长（二选一）。").arg(level);
    else if (stronger)
        steps << QStringLiteral("可选：<b>荧石粉</b> 强化为 %1 级（瞬间生效的药水没有时长，红石无效）。").arg(level);
    else if (longer)
        steps << QStringLiteral("可选：<b>红石</b> 延长时长（这种药水没有更高等级，荧石粉无效）。");
    if (effect)
        steps << QStringLiteral("可选：<b>火药</b> → 喷溅药水；再用 <b>龙息</b> → 滞留药水。");
    return steps;
}

BrewDialog::BrewDialog(QWidget* parent)
    : ToolDialog(QStringLiteral("药水酿造"), parent)
{
    resize(940, 620);
    auto* root = new QHBoxLayout(content());
    root->setContentsMargins(0, 4, 0, 0);
    root->setSpacing(16);

    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    left->addWidget(sectionLabel(QStringLiteral("药水")));
    potionList = new QListWidget(content());
    potionList->setFixedWidth(190);
    potionList->setStyleSheet(
        QStringLiteral("QListWidget{background:transparent;border:none;font-size:12px;color:%1;outline:none;}"
                       "QListWidget::item{padding:9px 12px;border-radius:10px;margin:2px 0;}"
                       "QListWidget::item:selected{background:%2;color:%3;font-weight:600;}")
            .arg(textLevelColor().name(), tonalFill().name(), tonalText().name()));
    // Adding the names in table order is what makes a list row usable as a recipe index. Sorting
    // the list would break that.
    for (const BrewRecipe& r : brewRecipes)
        potionList->addItem(QString::fromUtf8(r.name));
    // Selected before the signals are connected, as detailLayout does not exist yet; the first
    // pane is built by the explicit call at the end.
    potionList->setCurrentRow(0);
    left->addWidget(potionList, 1);
    root->addLayout(left, 0);

    auto* scroll = new QScrollArea(content());
    // Lets the host follow the width of the viewport, so the word-wrapped labels have a width to
    // wrap to.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:none;}"));
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    detailHost = new QWidget;
    detailLayout = new QVBoxLayout(detailHost);
    detailLayout->setContentsMargins(0, 0, 6, 0);
    detailLayout->setSpacing(10);
    scroll->setWidget(detailHost);
    root->addWidget(scroll, 1);

    // A row change sends both signals, in either order; the pane is built
    // for whichever comes first.
    connect(potionList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row != currentPotion)
            showRecipe(row);
    });
    connect(potionList, &QListWidget::itemSelectionChanged, this, [this] {
        // If the list still reports the old row here, nothing happens and currentRowChanged does
        // the work. A row of -1, with no current item, gets through this test but is turned away
        // by showRecipe.
        if (potionList->currentRow() != currentPotion)
            showRecipe(potionList->currentRow());
    });
    showRecipe(0);
}

BrewDialog::~BrewDialog() = default;

void BrewDialog::showRecipe(int index)
{
    // Returns before currentPotion changes, so the index and the visible pane stay in step.
    if (index < 0 || index >= kBrewRecipeCount)
        return;
    currentPotion = index;
    // takeAt gives up ownership of the item but not of its widget, so both are disposed of
    // separately. The closing stretch is an item without a widget.
    while (QLayoutItem* item = detailLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater waits for the event loop; until then the old card is still a child of
            // detailHost and would show among the new ones.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const BrewRecipe& r = brewRecipes[index];
    const QString name = QString::fromUtf8(r.name);
    const QString ingredient = QString::fromUtf8(r.ingredient);

    auto* header = new Card(detailHost);
    auto* headerLayout = cardColumn(header, 16, 14, 16, 14, 6);
    auto* title = new QLabel(name, header);
    title->setFont(uiFont(19, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color:%1;font-size:19pt;font-weight:700;").arg(textLevelColor().name()));
    headerLayout->addWidget(title);
    auto* basics = new QLabel(QStringLiteral("基础：%1　·　主原料：%2").arg(QString::fromUtf8(r.base), ingredient), header);
    basics->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(mutedTextColor().name()));
    headerLayout->addWidget(basics);
    detailLayout->addWidget(header);

    // The separator closes one list item and opens the next, and the outer string supplies the
    // first and last tags.
    addSection(QStringLiteral("酿造步骤"), QStringLiteral("<ol style='margin:0;padding-left:18px;'><li>%1</li></ol>")
                                               .arg(brewSteps(index).join(QStringLiteral("</li><li>"))));
    addSection(QStringLiteral("时长"),
               QStringLiteral("<table cellspacing='0' cellpadding='6' style='font-size:12px;'><tr><td>普通</td><td><b>%1</b></td>"
                              "<td style='padding-left:24px;'>红石延时</td><td><b>%2</b></td><td style='padding-left:24px;'>荧石强化</td>"
                              "<td><b>%3</b></td></tr></table>")
                   .arg(QString::fromUtf8(r.duration), QString::fromUtf8(r.extended), QString::fromUtf8(r.enhanced)));
    addSection(QStringLiteral("提示"), QString::fromUtf8(r.note));
    addSection(QStringLiteral("常用变体"),
               QStringLiteral("喷溅药水（火药）：可投掷，命中范围内的实体都生效，酿造成本最低的群体治疗手段。<br>"
                              "滞留药水（龙息 + 喷溅药水）：落地生成 30 秒药水云，走进去就中效果。<br>"
                              "翻转（发酵蛛眼）：把正面效果翻成负面 —— 迅捷→缓慢、夜视→隐身、治疗→伤害。"));
    // Keeps short content at the top. It must come last, since addSection appends and a later card
    // would land below the stretch.
    detailLayout->addStretch(1);
}

void BrewDialog::addSection(const QString& title, const QString& html)
{
    auto* card = new Card(detailHost);
    auto* layout = cardColumn(card, 16, 13, 16, 13, 6);
    auto* heading = new QLabel(title, card);
    heading->setFont(uiFont(12, QFont::Bold));
    heading->setStyleSheet(QStringLiteral("color:%1;font-size:12pt;font-weight:700;").arg(textLevelColor().name()));
    layout->addWidget(heading);
    auto* body = new QLabel(html, card);
    // Set explicitly so that no text is left to format detection; a literal "<" in a table note
    // would therefore be read as markup.
    body->setTextFormat(Qt::RichText);
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setStyleSheet(QStringLiteral("color:%1;font-size:12px;line-height:1.6;").arg(dimTextColor().name()));
    layout->addWidget(body);
    detailLayout->addWidget(card);
}
