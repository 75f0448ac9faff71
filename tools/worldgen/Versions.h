#pragma once

namespace worldgen {

// Generator rule sets by number, as the seed map names them. Any other number
// is clamped into kOldestRules..kNewestRules; the layer knows no rules before
// 1.12 or after the newest set.
enum RuleSet : int {
    kRules1_12 = 15,
    kRules1_13 = 16,
    kRules1_14 = 17,
    kRules1_15 = 18,
    kRules1_16_1 = 19,
    kRules1_16 = 20,
    kRules1_17 = 21,
    kRules1_18 = 22,
    kRules1_19_2 = 23,
    kRules1_19 = 24,
    kRules1_20 = 25,
    kRules1_21_1 = 26,
    kRules1_21_3 = 27,
    kRules1_21_4 = 28,
    kOldestRules = kRules1_12,
    kNewestRules = kRules1_21_4,
};

inline int clampRules(int mc)
{
    return mc < kOldestRules ? int(kOldestRules) : mc > kNewestRules ? int(kNewestRules) : mc;
}

// Dimensions: 0 overworld, -1 nether, every other number the end.
enum Dimension : int { kNether = -1, kOverworld = 0, kEnd = 1 };

inline int normalDimension(int dim)
{
    return dim == kOverworld || dim == kNether ? dim : int(kEnd);
}

} // namespace worldgen
