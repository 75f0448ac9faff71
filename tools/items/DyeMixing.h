#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QVector>

// The game's leather dye rule, the distance the dye finder ranks by, and the
// search over every set of one to three different dyes.

struct DyeRow {
    const char* name; // Chinese name
    const char* hex;
};
constexpr int kDyeCount = 16;
const DyeRow* dyeTable();
QColor dyeRowColor(int index);
// Undyed leather, and the mix of no dyes.
constexpr QRgb kUndyedLeather = 0xFFA06540;

struct DyeCandidate {
    QVector<int> dyes; // ascending dye indices
    QColor color;
    double distance = 0;
};

// The colour one crafting of leather with these dyes gives: the integer
// average of the dyes' colours, scaled so its largest channel becomes the
// average of the dyes' largest channels, truncated as the game does; order
// does not matter.
QColor mixDyes(const QVector<int>& dyes);
// sqrt(2·dR² + 4·dG² + 3·dB²) / 2.2 on 8-bit channels; alpha ignored.
double dyeDistance(const QColor& a, const QColor& b);

// The search target read from a colour text (trimmed) into `target`; false,
// and `target` untouched, when the text names no colour.
bool dyeTarget(const QString& text, QColor* target);
// All 696 combinations ranked by distance to the target, closest first;
// equal distances keep the enumeration order.
QVector<DyeCandidate> dyeCombinations(const QColor& target);
// The dyes' names in ascending index, joined by " + ".
QString dyeCandidateNames(const DyeCandidate& candidate);

// The picture with every visible pixel recoloured to (hue, saturation) and a
// value from its own brightness, scaled by `value`; all three 0..1.
QImage tintIcon(const QImage& src, double hue, double saturation, double value);
