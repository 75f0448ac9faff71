#pragma once

#include <QColor>
#include <QString>

// The colours the interface repeats, each a fixed (dark, light) pair picked
// by the process theme (themeDark). GUI thread only.
enum class ThemeRole {
    TextPrimary,      // #E7EDF7 / #16202E
    TextDim,          // #B7C2D5 / #47546B
    TextMuted,        // #8C99AF / #77849B
    TextDisabled,     // #647086 / #97A3B8
    Border,           // #2C3546 / #DCE5F4
    BorderStrong,     // #3B475C / #C4D2E8
    FrameEdge,        // #26303F / #DEE7F5
    HoverFill,        // #222A38 / #EAF0FB
    RowHover,         // #212938 / #FAFCFF
    CardBackground,   // #1A212C / #FFFFFF
    PopupBackground,  // #151B24 / #FFFFFF
    WindowBackground, // #0E1319 / #F2F6FD
    Danger,           // #F2685C / #C5372C
    Warning,          // #E0A93B / #9A6400
    Link,             // #7EA8FF / #167CD6
    FabricText,       // #B58BF0 / #7B3FC4
};

// The role's colour in the current theme.
QColor themeColor(ThemeRole role);
// The same as "#RRGGBB" in capitals, for style sheets.
QString themeColorName(ThemeRole role);
