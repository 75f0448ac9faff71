/*
 * Turns dye indices into leather colours, and works backwards from a wanted colour to the dyes
 * that come nearest. The search runs each set of one to three different dyes through the same
 * mixing rule and ranks the results by a weighted RGB distance. A dye index is a position in one
 * constant table, which ties colours and names together. The icon tinting stands apart and uses
 * none of this.
 */
#include "tools/items/DyeMixing.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// The row position is the dye index, so moving a row changes what an index means and how ties are
// ordered in the search.
const DyeRow kDyes[kDyeCount] = {
    {"白色", "#F9FFFE"}, {"淡灰", "#9D9D97"}, {"灰色", "#474F52"}, {"黑色", "#1D1D21"},
    {"棕色", "#835432"}, {"红色", "#B02E26"}, {"橙色", "#F9801D"}, {"黄色", "#FED83D"},
    {"黄绿", "#80C71F"}, {"绿色", "#5E7C16"}, {"青色", "#169C9C"}, {"淡蓝", "#3AB3DA"},
    {"蓝色", "#3C44AA"}, {"紫色", "#8932B8"}, {"品红", "#C74EBD"}, {"粉色", "#F38BAA"},
};

} // namespace

const DyeRow* dyeTable()
{
    return kDyes;
}

QColor dyeRowColor(int index)
{
    if (index < 0 || index >= kDyeCount)
        return QColor(kUndyedLeather);
    return QColor(QLatin1String(kDyes[index].hex));
}

QColor mixDyes(const QVector<int>& dyes)
{
    if (dyes.isEmpty())
        return QColor(kUndyedLeather);
    // The game's own arithmetic: integer sums and integer averages, then
    // the brightness scale in single-precision floats, truncated.
    int sum[3] = {0, 0, 0};
    int top = 0;
    for (int index : dyes) {
        const QColor c = dyeRowColor(index);
        sum[0] += c.red();
        sum[1] += c.green();
        sum[2] += c.blue();
        top += std::max({c.red(), c.green(), c.blue()});
    }
    const int n = dyes.size();
    const int average[3] = {sum[0] / n, sum[1] / n, sum[2] / n};
    // Red (176,46,38) with blue (60,68,170) averages to (118,57,104). Their largest channels
    // average 173, so each channel is multiplied by 173/118, giving (173,83,152).
    const float scale = float(top) / float(n);
    const float largest = float(std::max({average[0], average[1], average[2]}));
    // Only an all-zero average gets here; going on would divide by zero.
    if (largest <= 0)
        return QColor(0, 0, 0);
    int out[3];
    for (int i = 0; i < 3; ++i) {
        const float scaled = float(average[i]) * scale;
        out[i] = std::clamp(int(scaled / largest), 0, 255);
    }
    return QColor(out[0], out[1], out[2]);
}

double dyeDistance(const QColor& a, const QColor& b)
{
    const double dr = a.red() - b.red();
    const double dg = a.green() - b.green();
    const double db = a.blue() - b.blue();
    return std::sqrt(2 * dr * dr + 4 * dg * dg + 3 * db * db) / 2.2;
}

bool dyeTarget(const QString& text, QColor* target)
{
    const QString name = text.trimmed();
    if (!QColor::isValidColor(name))
        return false;
    *target = QColor(name);
    return true;
}

QVector<DyeCandidate> dyeCombinations(const QColor& target)
{
    QVector<DyeCandidate> all;
    all.reserve(696);
    auto add = [&](QVector<int> dyes) {
        DyeCandidate c;
        c.color = mixDyes(dyes);
        c.distance = dyeDistance(c.color, target);
        // The list is moved only after mixDyes has read it.
        c.dyes = std::move(dyes);
        all.append(std::move(c));
    };
    // 16 singles, 120 pairs and 560 triples make the 696 reserved above. Each inner index starts
    // past the outer one, so no set comes up twice in another order.
    for (int i = 0; i < kDyeCount; ++i) {
        add({i});
        for (int j = i + 1; j < kDyeCount; ++j) {
            add({i, j});
            for (int k = j + 1; k < kDyeCount; ++k)
                add({i, j, k});
        }
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const DyeCandidate& a, const DyeCandidate& b) { return a.distance < b.distance; });
    return all;
}

QString dyeCandidateNames(const DyeCandidate& candidate)
{
    QStringList names;
    for (int index : candidate.dyes)
        if (index >= 0 && index < kDyeCount)
            names << QString::fromUtf8(kDyes[index].name);
    return names.join(QStringLiteral(" + "));
}

QImage tintIcon(const QImage& src, double hue, double saturation, double value)
{
    QImage out = src.convertToFormat(QImage::Format_ARGB32);
    const double h = std::clamp(hue, 0.0, 1.0);
    const double s = std::clamp(saturation, 0.0, 1.0);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            if (qAlpha(p) == 0)
                continue;
            const double luma = 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
            double v = (luma / 255.0 * 0.8 + 0.35) * value;
            // At full `value` a black pixel gets 0.35 and so still shows the hue, while white
            // reaches 1.15 and is cut to 1.0.
            v = v > 0 ? std::min(v, 1.0) : 0.0;
            QColor c = QColor::fromHsvF(h, s, v);
            c.setAlpha(qAlpha(p));
            line[x] = c.rgba();
        }
    }
    return out;
}
