#pragma once
// The light and dark looks: a Fusion palette plus one stylesheet. Widgets
// choose their role through object names and dynamic properties ("role",
// "status", "severity"), never through colours of their own.

#include <QColor>
#include <QString>

namespace orvane::desktop {

struct ThemeColors {
    bool dark = false;
    QColor window, surface, surfaceAlt, border, text, mutedText;
    QColor primary, primaryText, success, warning, danger, info;
    QColor sidebar, sidebarText, sidebarActive;
};

// "system", "light" or "dark"; "system" follows the platform's look at the
// moment of the call. Anything else counts as "system".
void applyTheme(const QString& theme);
// The colours in force (for widgets that paint themselves).
const ThemeColors& themeColors();
// Whether "system" currently means dark.
bool systemPrefersDark();

}  // namespace orvane::desktop
