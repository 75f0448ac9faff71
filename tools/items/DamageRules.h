#pragma once

#include <QString>

#include <array>

// The game's damage reduction by armour, protection enchantments and the
// resistance effect, as built-in tables and one computation.

struct ArmorOption {
    const char* name;
    int armor;
    int toughness;
};

struct ProtectionKind {
    const char* entry;     // the box entry
    const char* tooltip;
    const char* shortName; // in the breakdown
    int weight;            // per level, towards the protection factor
};

struct DamageSource {
    const char* name;
    const char* tooltip;
    bool armor, protection, fire, blast, projectile, featherFalling, resistance;
};

// Pieces in the order helmet, chestplate, leggings, boots.
constexpr int kArmorPieces = 4;
struct ArmorPiece {
    const char* name; // "头盔"
    const char* tag;  // one letter in the breakdown
    const ArmorOption* options;
    int count;        // options[0] is no piece
};
const std::array<ArmorPiece, kArmorPieces>& armorPieces();

constexpr int kProtectionKinds = 5; // 0 is none
const ProtectionKind* protectionKinds();
constexpr int kDamageSources = 9;
const DamageSource* damageSources();

struct DamageInput {
    int damage = 20;
    int source = 0;     // clamped into the table
    int armor = 0;      // summed armour points of the pieces
    int toughness = 0;
    // Whether each piece is worn: the enchantments of one that is not
    // (Feather Falling without boots) count for nothing.
    std::array<bool, kArmorPieces> worn{{true, true, true, true}};
    std::array<int, kArmorPieces> protection{}; // kind index per piece
    std::array<int, kArmorPieces> level{};      // its level
    int featherFalling = 0;                     // on the boots
    int resistance = 0;
    int breach = 0;
};

struct DamageResult {
    double afterArmor = 0;
    double afterProtection = 0;
    double final = 0;
    QString result;  // the final damage, 2 decimals
    QString details; // three lines of breakdown
};

DamageResult computeDamage(const DamageInput& in);
