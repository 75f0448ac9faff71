/*
 * Holds the built-in tables of armour, protection enchantments and damage causes, and works out
 * how much of a hit gets through. computeDamage picks a source row, whose flags decide which
 * reductions apply, then takes the damage through armour, enchantments and resistance in that
 * order, each stage scaling what the previous one left. The numbers come back together with ready
 * display text. The tables are constant and no state is kept between calls.
 */
#include "tools/items/DamageRules.h"

#include <QStringList>

#include <algorithm>
#include <iterator>

namespace {

// Entry 0 here and in the next three tables is the empty slot with zero points. The last rows add
// up to 3+8+6+3 = 20 armour and 4×3 = 12 toughness.
const ArmorOption kHelmets[] = {
    {"无头盔", 0, 0}, {"皮革帽子", 1, 0}, {"铜头盔", 2, 0}, {"金头盔", 2, 0}, {"锁链头盔", 2, 0},
    {"铁头盔", 2, 0}, {"海龟壳", 2, 0}, {"钻石头盔", 3, 2}, {"下界合金头盔", 3, 3},
};
const ArmorOption kChestplates[] = {
    {"无胸甲", 0, 0}, {"皮革外套", 3, 0}, {"铜胸甲", 4, 0}, {"金胸甲", 5, 0},
    {"锁链胸甲", 5, 0}, {"铁胸甲", 6, 0}, {"钻石胸甲", 8, 2}, {"下界合金胸甲", 8, 3},
};
const ArmorOption kLeggings[] = {
    {"无护腿", 0, 0}, {"皮革裤子", 2, 0}, {"铜护腿", 3, 0}, {"金护腿", 3, 0},
    {"锁链护腿", 4, 0}, {"铁护腿", 5, 0}, {"钻石护腿", 6, 2}, {"下界合金护腿", 6, 3},
};
const ArmorOption kBoots[] = {
    {"无靴子", 0, 0}, {"皮革靴子", 1, 0}, {"铜靴子", 1, 0}, {"金靴子", 1, 0},
    {"锁链靴子", 1, 0}, {"铁靴子", 2, 0}, {"钻石靴子", 3, 2}, {"下界合金靴子", 3, 3},
};

// The row index is the kind stored in DamageInput::protection and also the case number in
// protects(), so rows and cases must move together.
const ProtectionKind kProtection[kProtectionKinds] = {
    {"无", "这一件不附加保护类魔咒", "", 0},
    {"保护", "保护：对除饥饿·虚空·监守者远程·/kill 外的所有伤害生效，权重 1", "保护", 1},
    {"火焰", "火焰保护：仅对着火·熔岩·岩浆块·小火球生效，权重 2", "火焰保护", 2},
    {"爆炸", "爆炸保护：仅对爆炸生效，权重 2", "爆炸保护", 2},
    {"弹射物", "弹射物保护：仅对箭·三叉戟等弹射物生效，权重 2", "弹射物保护", 2},
};

// The flags are positional: armour, protection, fire, blast, projectile, feather falling,
// resistance. Reordering the struct's fields would change their meaning without a compile error.
const DamageSource kSources[kDamageSources] = {
    {"其他", "除下列项外的所有伤害类型", true, true, false, false, false, false, true},
    {"饥饿 / 虚空 / kill", "饥饿、虚空、/kill 命令", false, false, false, false, false, false, false},
    {"监守者（远程）", "监守者的远程音波攻击", false, false, false, false, false, false, true},
    {"窒息 / 魔法 / 冰冻", "窒息、溺水、魔法、动能伤害、冰冻", false, true, false, false, false, false, true},
    {"着火", "着火（火焰持续伤害）", false, true, true, false, false, false, true},
    {"熔岩 / 岩浆块", "熔岩、岩浆块、小火球", true, true, true, false, false, false, true},
    {"爆炸", "爆炸", true, true, false, true, false, false, true},
    {"弹射物", "弹射物（箭、三叉戟等）", true, true, false, false, true, false, true},
    {"摔落", "摔落伤害", false, true, false, false, false, true, true},
};

// 1 − 0.8 as the game's doubles give it.
constexpr double kCappedFactor = 0.19999999999999996;

bool protects(const DamageSource& source, int kind)
{
    switch (kind) {
    case 1: return source.protection;
    case 2: return source.fire;
    case 3: return source.blast;
    case 4: return source.projectile;
    default: return false;
    }
}

} // namespace

const std::array<ArmorPiece, kArmorPieces>& armorPieces()
{
    // Boots must stay last: computeDamage finds them at kArmorPieces - 1 when it checks Feather
    // Falling.
    static const std::array<ArmorPiece, kArmorPieces> pieces = {{
        {"头盔", "盔", kHelmets, int(std::size(kHelmets))},
        {"胸甲", "甲", kChestplates, int(std::size(kChestplates))},
        {"护腿", "腿", kLeggings, int(std::size(kLeggings))},
        {"靴子", "靴", kBoots, int(std::size(kBoots))},
    }};
    return pieces;
}

const ProtectionKind* protectionKinds()
{
    return kProtection;
}

const DamageSource* damageSources()
{
    return kSources;
}

DamageResult computeDamage(const DamageInput& in)
{
    const DamageSource& source = kSources[std::clamp(in.source, 0, kDamageSources - 1)];
    const double damage = in.damage;
    DamageResult out;

    double armorFraction = 0;
    out.afterArmor = damage;
    // Each breach level takes 15% off the armour points; from level 7 the product is no longer
    // positive and the stage below is skipped.
    const double armor = (1.0 - 0.15 * in.breach) * in.armor;
    if (source.armor && armor > 0) {
        // Bigger hits wear armour down, but never below a fifth of its points. With damage 20,
        // armour 20 and toughness 8, x = max(20 − 20/4, 4) = 15, so 15/25 = 60% is removed and 8
        // is left.
        const double x = std::max(armor - damage / (in.toughness * 0.25 + 2.0), armor / 5.0);
        if (x > 20) {
            armorFraction = 0.8;
            out.afterArmor = kCappedFactor * damage;
        } else {
            armorFraction = x / 25.0;
            out.afterArmor = (1.0 - x / 25.0) * damage;
        }
    }

    double epf = 0;
    QStringList terms;
    for (int piece = 0; piece < kArmorPieces; ++piece) {
        const int kind = in.protection[size_t(piece)];
        const int level = in.level[size_t(piece)];
        // An out-of-range kind is skipped here, unlike the source index, which is clamped.
        if (!in.worn[size_t(piece)] || kind < 1 || kind >= kProtectionKinds || level <= 0 || !protects(source, kind))
            continue;
        const int points = kProtection[kind].weight * level;
        terms << QStringLiteral("%1%2·%3=%4")
                     .arg(QString::fromUtf8(armorPieces()[size_t(piece)].tag),
                          QString::fromUtf8(kProtection[kind].shortName))
                     .arg(level)
                     .arg(points);
        epf += points;
    }
    // Feather Falling is a boots enchantment: without boots there is none.
    if (source.featherFalling && in.featherFalling > 0 && in.worn[size_t(kArmorPieces - 1)]) {
        terms << QStringLiteral("摔落缓冲%1·%2").arg(in.featherFalling).arg(3 * in.featherFalling);
        epf += 3 * in.featherFalling;
    }

    double epfFraction = 0;
    double epfShown = epf;
    // Points count up to 20. Four pieces at kind 1, level 4 give 16, so 64% goes and 8 becomes
    // 2.88; the same set at weight 2 gives 32 and is capped at 80%.
    if (epf > 20) {
        epfFraction = 0.8;
        epfShown = 20;
        out.afterProtection = out.afterArmor * kCappedFactor;
    } else {
        epfFraction = epf / 25.0;
        out.afterProtection = (1.0 - epf / 25.0) * out.afterArmor;
    }

    double resistFraction = 0;
    out.final = out.afterProtection;
    if (source.resistance) {
        // Above level 4 the hit is cancelled outright, since the formula would turn negative past
        // level 5.
        if (in.resistance > 4) {
            resistFraction = 1;
            out.final = 0;
        } else {
            resistFraction = 0.2 * in.resistance;
            out.final = (1.0 - 0.2 * in.resistance) * out.afterProtection;
        }
    }

    out.result = QString::number(out.final, 'f', 2);
    // Each arg() fills the lowest marker left, so the calls must follow the numbering. The armour
    // shown is the input value, before breach.
    out.details = QStringLiteral("护甲 %1（韧性 %2）减免 %3%　·　原始 %4 → 护甲后 %5\n"
                                 "附魔 EPF %6/20 减免 %7%　→　保护后 %8\n%9\n"
                                 "抗性 %10 级减免 %11%　→　最终 %12")
                      .arg(in.armor)
                      .arg(in.toughness)
                      .arg(100.0 * armorFraction, 0, 'f', 1)
                      .arg(damage, 0, 'f', 1)
                      .arg(out.afterArmor, 0, 'f', 2)
                      .arg(epfShown, 0, 'f', 0)
                      .arg(100.0 * epfFraction, 0, 'f', 1)
                      .arg(out.afterProtection, 0, 'f', 2)
                      .arg(terms.isEmpty() ? QStringLiteral("无生效附魔") : terms.join(QStringLiteral("  ")))
                      .arg(in.resistance)
                      .arg(100.0 * resistFraction, 0, 'f', 0)
                      .arg(out.final, 0, 'f', 2);
    return out;
}
