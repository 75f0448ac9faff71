/*
 * Answers the QML scenes' theme reads by asking the widget theme and the configuration afresh on
 * each call, so the object holds no copy that could go stale. The track colour and the interface
 * name are the exceptions, being constants here. The two accent variants are derived from the
 * current accent, so they follow it.
 */
#include "ui/QuickTheme.h"

#include "foundation/RiviviziConfig.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

QuickTheme* QuickTheme::instance()
{
    static QuickTheme* theme = new QuickTheme;
    return theme;
}

bool QuickTheme::dark() const
{
    return themeDark;
}

QColor QuickTheme::bg() const
{
    return windowBackgroundColor();
}

QColor QuickTheme::card() const
{
    return cardSurfaceColor();
}

QColor QuickTheme::panel() const
{
    return themeColor(ThemeRole::PopupBackground);
}

QColor QuickTheme::border() const
{
    return themeColor(ThemeRole::Border);
}

QColor QuickTheme::borderHi() const
{
    return themeColor(ThemeRole::BorderStrong);
}

QColor QuickTheme::text() const
{
    return textLevelColor();
}

QColor QuickTheme::textDim() const
{
    return dimTextColor();
}

QColor QuickTheme::textMute() const
{
    return mutedTextColor();
}

QColor QuickTheme::accent() const
{
    // The leading :: picks the free function; a plain accent() would find this member and recurse
    // without end.
    return ::accent();
}

QColor QuickTheme::accentHi() const
{
    return ::accent().lighter(115);
}

QColor QuickTheme::accentLo() const
{
    return ::accent().darker(150);
}

QColor QuickTheme::track() const
{
    return QColor(QStringLiteral("#C9D5E8"));
}

QString QuickTheme::fontFamily() const
{
    return uiFontFamily();
}

QString QuickTheme::uiName() const
{
    return QStringLiteral("MarrowUI");
}

bool QuickTheme::animations() const
{
    return RiviviziConfig::instance().animations;
}
