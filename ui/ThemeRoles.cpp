/*
 * Keeps one table of (dark, light) literals per role and reads the member that themeDark selects,
 * either as a QColor or as the literal text. Both public functions go through pairOf, so a role's
 * painted colour and its style sheet colour cannot drift apart.
 */
#include "ui/ThemeRoles.h"

#include "ui/Theme.h"

namespace {

struct Pair {
    const char* dark;
    const char* light;
};

Pair pairOf(ThemeRole role)
{
    switch (role) {
    case ThemeRole::TextPrimary:
        // The pairs for TextPrimary, TextDim, CardBackground and WindowBackground are also written
        // out in the inline functions of Theme.h; change both places together.
        return {"#E7EDF7", "#16202E"};
    case ThemeRole::TextDim:
        return {"#B7C2D5", "#47546B"};
    case ThemeRole::TextMuted:
        return {"#8C99AF", "#77849B"};
    case ThemeRole::TextDisabled:
        return {"#647086", "#97A3B8"};
    case ThemeRole::Border:
        return {"#2C3546", "#DCE5F4"};
    case ThemeRole::BorderStrong:
        return {"#3B475C", "#C4D2E8"};
    case ThemeRole::FrameEdge:
        return {"#26303F", "#DEE7F5"};
    case ThemeRole::HoverFill:
        return {"#222A38", "#EAF0FB"};
    case ThemeRole::RowHover:
        return {"#212938", "#FAFCFF"};
    case ThemeRole::CardBackground:
        return {"#1A212C", "#FFFFFF"};
    case ThemeRole::PopupBackground:
        return {"#151B24", "#FFFFFF"};
    case ThemeRole::WindowBackground:
        return {"#0E1319", "#F2F6FD"};
    case ThemeRole::Danger:
        return {"#F2685C", "#C5372C"};
    case ThemeRole::Warning:
        return {"#E0A93B", "#9A6400"};
    case ThemeRole::Link:
        // A fixed pair: the light member equals the initial accent but does not follow
        // accentRef().
        return {"#7EA8FF", "#167CD6"};
    case ThemeRole::FabricText:
        return {"#B58BF0", "#7B3FC4"};
    }
    return {"#000000", "#000000"};
}

} // namespace

QColor themeColor(ThemeRole role)
{
    const Pair pair = pairOf(role);
    return themePick(pair.dark, pair.light);
}

QString themeColorName(ThemeRole role)
{
    const Pair pair = pairOf(role);
    // Returns the literal itself because QColor::name() would give lower-case digits.
    return QString::fromLatin1(themeDark ? pair.dark : pair.light);
}
