/*
 * Computes the level cost of an anvil operation and explains it as the inputs change. The free
 * functions hold the arithmetic, while the dialog reads its widgets, passes the values on and
 * turns the total into a coloured figure and advice. No result is stored: recalc starts from the
 * widgets again on every change. The operation travels as the combo's item data (0 combine, 1
 * rename, 2 same-type merge), and both the total and the explanation branch on that number, so the
 * two must agree on it.
 */
#include "tools/items/AnvilDialog.h"

#include "tools/ToolFormWidgets.h"
#include "ui/Card.h"
#include "ui/Motion.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <limits>

qint64 anvilPenalty(int uses)
{
    // A negative count is treated as an unused item, since a shift by a negative amount is
    // undefined.
    if (uses < 0)
        return 0;
    // Larger counts all give 2^62, which keeps the shift below within a signed 64-bit value.
    if (uses > 61)
        return qint64(1) << 62;
    // Three uses give 8 − 1 = 7 and no uses give 1 − 1 = 0.
    return (qint64(1) << uses) - 1;
}

qint64 anvilEnchantCost(const QString& text)
{
    bool ok = false;
    // Empty text, letters and numbers too large for an int leave ok false and so cost 0; " 5 "
    // reads as 5 after trimming, and "-3" parses but is rejected by the sign test.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok && value > 0 ? value : 0;
}

// A rename after 5 uses costs 31 + 1 = 32; after 6 it would be 63 + 1 = 64 and is cut to 39. The
// right count and the enchantment text have no effect on a rename.
qint64 anvilTotal(int leftUses, int rightUses, int operation, const QString& enchantCost)
{
    // Renaming alone leaves the right slot empty: only the left item's
    // penalty counts, and the game caps such a cost at 39 so that a name
    // can always be changed in survival.
    if (operation == 1)
        return std::min<qint64>(anvilPenalty(leftUses) + 1, 39);
    // Operations 0 and 2 share this sum: 2 left uses, 1 right use and a cost of 4 give 3 + 1 + 4 =
    // 8.
    return anvilPenalty(leftUses) + anvilPenalty(rightUses) + anvilEnchantCost(enchantCost);
}

namespace {

const QString kCostFont = QStringLiteral("font-size:20pt;font-weight:700;");

// The count is stored as item data next to its label, so recalc reads a number and the wording can
// change freely.
QComboBox* usesCombo()
{
    auto* combo = new QComboBox;
    for (int n = 0; n <= 5; ++n)
        combo->addItem(QStringLiteral("%1 次").arg(n), n);
    styleFormCombo(combo);
    return combo;
}

} // namespace

AnvilDialog::AnvilDialog(QWidget* parent)
    : ToolDialog(QStringLiteral("铁砧成本计算"), parent)
{
    resize(820, 520);
    auto* root = new QVBoxLayout(content());
    root->setContentsMargins(0, 4, 0, 0);
    root->setSpacing(10);

    auto* inputCard = new Card(content());
    auto* inputs = cardColumn(inputCard, 16, 14, 16, 14, 9);
    leftUses = usesCombo();
    rightUses = usesCombo();
    operation = new QComboBox;
    operation->addItem(QStringLiteral("合并附魔 / 修复耐久（消耗经验）"), 0);
    operation->addItem(QStringLiteral("仅重命名"), 1);
    operation->addItem(QStringLiteral("合并同类物品（修复）"), 2);
    styleFormCombo(operation);
    enchantCost = styledLineEdit(QStringLiteral("附魔转移成本，普通附魔 1-8，可留空按 0"));
    enchantCost->setText(QStringLiteral("0"));
    inputs->addWidget(labelledRow(QStringLiteral("左侧物品已用铁砧"), leftUses), 0);
    inputs->addWidget(labelledRow(QStringLiteral("右侧物品已用铁砧"), rightUses), 0);
    inputs->addWidget(labelledRow(QStringLiteral("操作类型"), operation), 0);
    inputs->addWidget(labelledRow(QStringLiteral("附魔成本"), enchantCost), 0);
    root->addWidget(inputCard, 0);

    auto* resultCard = new Card(content());
    auto* result = cardColumn(resultCard, 16, 14, 16, 14, 8);
    result->addWidget(sectionLabel(QStringLiteral("结果")));
    costLabel = new QLabel(resultCard);
    costLabel->setObjectName(QStringLiteral("anvilCost"));
    costLabel->setFont(uiFont(20, QFont::Bold));
    // The application style sheet sets every widget's font size, so the
    // size also goes into the label's own style sheet.
    costLabel->setStyleSheet(QStringLiteral("color:%1;%2").arg(textLevelColor().name(), kCostFont));
    result->addWidget(costLabel);
    explainLabel = new QLabel(resultCard);
    // The texts recalc sets contain bold and line-break tags, which plain text would show
    // literally.
    explainLabel->setTextFormat(Qt::RichText);
    explainLabel->setWordWrap(true);
    explainLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    explainLabel->setStyleSheet(QStringLiteral("color:%1;font-size:12px;line-height:1.6;").arg(dimTextColor().name()));
    result->addWidget(explainLabel);
    result->addStretch();
    root->addWidget(resultCard, 1);

    auto* note = new QLabel(QStringLiteral("数值是 Java 版铁砧规则的近似：成本 = 左惩罚 + 右惩罚 + 附魔成本，其中「已用 N 次」的惩罚为 2^N − 1；"
                                           "仅重命名时右侧为空，成本 = 左惩罚 + 1 级，最多 39 级。生存模式超过 39 级就无法操作，创造模式没有这个上限。"),
                            content());
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(mutedTextColor().name()));
    root->addWidget(note, 0);

    // Connected after the combos are filled and both labels exist, so adding the first items does
    // not trigger a calculation on a half-built form.
    for (QComboBox* combo : {leftUses, rightUses, operation})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &AnvilDialog::recalc);
    connect(enchantCost, &QLineEdit::textChanged, this, &AnvilDialog::recalc);
    // No signal has fired yet, so the first result has to be computed by hand.
    recalc();
}

AnvilDialog::~AnvilDialog() = default;

void AnvilDialog::recalc()
{
    // The cost label is null until the result card has been built.
    if (!costLabel)
        return;
    const int left = leftUses->currentData().toInt();
    const int right = rightUses->currentData().toInt();
    const int op = operation->currentData().toInt();
    const qint64 total = anvilTotal(left, right, op, enchantCost->text());
    // The total is 64-bit and can pass the int range: a typed 2147483647 plus two penalties of 31
    // is shown as 2147483647.
    costLabel->setText(QStringLiteral("%1 级").arg(std::min<qint64>(total, std::numeric_limits<int>::max())));

    // Three bands: up to 30 in the accent colour, 31 to 39 as a warning, 40 and above as refused.
    QColor colour;
    if (total > 39)
        colour = themeColor(ThemeRole::Danger);
    else if (total >= 31)
        colour = QColor(QStringLiteral("#C9822B"));
    else
        colour = accent();
    Motion::tint(costLabel, colour, kCostFont, QStringLiteral("color"));

    // A rename does not get here, because its total is capped at 39.
    if (total > 39) {
        explainLabel->setText(
            QStringLiteral("<b>超过 39 级上限，铁砧会拒绝操作（显示「过于昂贵」）。</b><br>处理办法：<br>"
                           "· 用<b>附魔书</b>逐本合并 —— 新得到的附魔书（附魔台附出或战利品里的）惩罚计数从 0 开始，"
                           "「物品 + 书」的成本远低于「物品 + 物品」；在铁砧上合并过的书带着它自己的累积惩罚。<br>"
                           "· 合并顺序<b>从低等级到高等级</b>，先合便宜附魔，最后合主附魔。<br>"
                           "· 已经爆过几次的物品别再修，直接换新的重做附魔。"));
        return;
    }
    // The game raises the prior-work penalty only when the result costs more
    // than the rename: a rename alone leaves the item's count as it was.
    const int count = op == 1 ? left : std::max(left, right) + 1;
    QString text = op == 1
        ? QStringLiteral("只改名字不会增加累积惩罚，该物品仍为 <b>%1 次</b>。").arg(count)
        : QStringLiteral("合并后该物品的累积惩罚变为 <b>%1 次</b>（下次再动铁砧会更贵）。").arg(count);
    // Starts at a count of 4, where this item's penalty alone is 15 levels in the next operation.
    if (count > 3)
        text += QStringLiteral("<br><b>惩罚已很高</b>：继续合并会很快撞上 39 级上限，剩下的一两本附魔建议用铁砧书 + 经验修补慢慢补，或者重做物品。");
    if (op == 2)
        text += QStringLiteral("<br>同类物品合并时，右侧物品上与左侧兼容的附魔会<b>并到左侧物品上</b>（同种同级的升一级，"
                               "最高到该附魔的上限；等级不同时取较高的），这些附魔的成本就是上面填的附魔成本；"
                               "左侧物品同时按右侧的剩余耐久（另加耐久上限的 12%）修复，有损耗时这次修复另需 2 级，"
                               "请一并计入附魔成本。");
    else if (op == 1)
        text += QStringLiteral("<br>重命名只花 1 级加上物品已有的惩罚；同一次操作里若还合并了物品或附魔，惩罚照常增加。");
    explainLabel->setText(text);
}
