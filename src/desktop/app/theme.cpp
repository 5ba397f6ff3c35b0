/*
 * Builds the light and dark looks and installs them across the application. lightColors or
 * darkColors fills a ThemeColors, paletteFor maps it onto QPalette roles, and styleSheetFor
 * substitutes its colours into one stylesheet template. applyTheme picks the set, switches to the
 * Fusion style, then installs the palette and the stylesheet, and keeps the set in g_colors for
 * themeColors. systemPrefersDark reads the platform's look on its first call and caches it; a
 * first call made after a palette has been installed would read that installed palette instead.
 */
#include "app/theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace orvane::desktop {

namespace {

// Colours of the look in force. A default QColor is invalid, so an invalid window colour tells
// themeColors that no theme has been applied yet.
ThemeColors g_colors;
// Set by the first systemPrefersDark call. From then on g_platformDark is returned without looking
// at the platform again, so a change of the platform's look later in the run is not seen.
bool g_platformCaptured = false;
bool g_platformDark = false;

// darkColors sets the same fields; keep the two lists in step so both looks define every colour
// the palette and the stylesheet use.
ThemeColors lightColors() {
    ThemeColors c;
    c.dark = false;
    c.window = QColor("#f4f6f9");
    c.surface = QColor("#ffffff");
    c.surfaceAlt = QColor("#f8fafc");
    c.border = QColor("#dfe3ea");
    c.text = QColor("#1c2433");
    c.mutedText = QColor("#5f6b7d");
    c.primary = QColor("#1f6feb");
    c.primaryText = QColor("#ffffff");
    c.success = QColor("#1a7f37");
    c.warning = QColor("#b7791f");
    c.danger = QColor("#c62828");
    c.info = QColor("#0b6bcb");
    c.sidebar = QColor("#ffffff");
    c.sidebarText = QColor("#2b3545");
    c.sidebarActive = QColor("#e8f0fe");
    return c;
}

ThemeColors darkColors() {
    ThemeColors c;
    c.dark = true;
    c.window = QColor("#11161f");
    c.surface = QColor("#1a212d");
    c.surfaceAlt = QColor("#202938");
    c.border = QColor("#2e3848");
    c.text = QColor("#e4e9f1");
    c.mutedText = QColor("#9aa6b8");
    c.primary = QColor("#4c8dff");
    c.primaryText = QColor("#ffffff");
    c.success = QColor("#3fb950");
    c.warning = QColor("#e3a53a");
    c.danger = QColor("#f26b6b");
    c.info = QColor("#58a6ff");
    c.sidebar = QColor("#161c26");
    c.sidebarText = QColor("#cfd7e3");
    c.sidebarActive = QColor("#243149");
    return c;
}

// setColor without a group sets the role for the Active, Inactive and Disabled groups alike. The
// three Disabled calls at the end then override only the text roles, so they must stay after the
// general ones. Dark is the border darkened by a factor of 1.3 (darker(130)).
QPalette paletteFor(const ThemeColors& c) {
    QPalette p;
    p.setColor(QPalette::Window, c.window);
    p.setColor(QPalette::WindowText, c.text);
    p.setColor(QPalette::Base, c.surface);
    p.setColor(QPalette::AlternateBase, c.surfaceAlt);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::Button, c.surface);
    p.setColor(QPalette::ButtonText, c.text);
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, c.primaryText);
    p.setColor(QPalette::ToolTipBase, c.surface);
    p.setColor(QPalette::ToolTipText, c.text);
    p.setColor(QPalette::PlaceholderText, c.mutedText);
    p.setColor(QPalette::Link, c.primary);
    p.setColor(QPalette::Mid, c.border);
    p.setColor(QPalette::Midlight, c.border);
    p.setColor(QPalette::Light, c.surface);
    p.setColor(QPalette::Dark, c.border.darker(130));
    p.setColor(QPalette::Disabled, QPalette::Text, c.mutedText);
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.mutedText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.mutedText);
    return p;
}

// Placeholders in the template start with @ and are filled by plain text substitution below. An
// @name with no entry in vars stays in the CSS as written. Literal colours in the template, such
// as the white text on danger buttons, are the same in both looks.
QString styleSheetFor(const ThemeColors& c) {
    QString css = QStringLiteral(R"(
* { font-size: 10pt; }
QToolTip { background: @surface; color: @text; border: 1px solid @border; padding: 6px; }
QLabel[role="pageTitle"] { font-size: 18pt; font-weight: 600; }
QLabel[role="pageSubtitle"], QLabel[role="muted"] { color: @muted; }
QLabel[role="sectionTitle"] { font-size: 12pt; font-weight: 600; }
QLabel[role="figure"] { font-size: 22pt; font-weight: 600; }
QLabel[role="badge"] { background: @successSoft; color: @success; border-radius: 9px; padding: 2px 10px; font-weight: 600; }
QLabel[role="warningBadge"] { background: @warningSoft; color: @warning; border-radius: 9px; padding: 2px 10px; font-weight: 600; }
QLabel[role="error"] { color: @danger; }
QLabel a { color: @primary; }
QFrame[role="card"] { background: @surface; border: 1px solid @border; border-radius: 10px; }
QFrame[role="softCard"] { background: @surfaceAlt; border: 1px solid @border; border-radius: 8px; }
QFrame[role="warningCard"] { background: @warningSoft; border: 1px solid @warning; border-radius: 8px; }
QFrame[role="dangerCard"] { background: @dangerSoft; border: 1px solid @danger; border-radius: 8px; }
QPushButton { background: @surface; border: 1px solid @border; border-radius: 6px; padding: 6px 14px; color: @text; }
QPushButton:hover { background: @surfaceAlt; border-color: @primary; }
QPushButton:focus { border: 1px solid @primary; }
QPushButton:disabled { color: @muted; background: @surfaceAlt; border-color: @border; }
QPushButton[role="primary"] { background: @primary; color: @primaryText; border: 1px solid @primary; font-weight: 600; }
QPushButton[role="primary"]:hover { background: @primaryHover; }
QPushButton[role="primary"]:disabled { background: @primaryDisabled; border-color: @primaryDisabled; color: @primaryText; }
QPushButton[role="danger"] { background: @danger; color: #ffffff; border: 1px solid @danger; font-weight: 600; }
QPushButton[role="danger"]:disabled { background: @dangerSoft; color: @muted; border-color: @border; }
QPushButton[role="link"] { background: transparent; border: none; color: @primary; padding: 0; text-align: left; }
QPushButton[role="link"]:hover { text-decoration: underline; }
QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox, QPlainTextEdit, QTextEdit {
  background: @surface; border: 1px solid @border; border-radius: 6px; padding: 5px 8px; color: @text;
  selection-background-color: @primary; }
QLineEdit:focus, QComboBox:focus, QPlainTextEdit:focus { border: 1px solid @primary; }
QComboBox QAbstractItemView { background: @surface; border: 1px solid @border; selection-background-color: @sidebarActive; selection-color: @text; }
QTableView, QTreeView, QListView { background: @surface; alternate-background-color: @surfaceAlt; border: 1px solid @border;
  border-radius: 6px; gridline-color: @border; selection-background-color: @sidebarActive; selection-color: @text; }
QHeaderView::section { background: @surfaceAlt; color: @muted; border: none; border-bottom: 1px solid @border; padding: 6px; font-weight: 600; }
QProgressBar { background: @surfaceAlt; border: 1px solid @border; border-radius: 4px; text-align: center; height: 10px; color: @text; }
QProgressBar::chunk { background: @primary; border-radius: 3px; }
QProgressBar[tone="success"]::chunk { background: @success; }
QProgressBar[tone="warning"]::chunk { background: @warning; }
QScrollArea { border: none; background: transparent; }
QScrollArea > QWidget > QWidget { background: transparent; }
QCheckBox, QRadioButton { spacing: 8px; }

#sidebar { background: @sidebar; border-right: 1px solid @border; }
#sidebar QLabel { color: @sidebarText; }
#sidebarTitle { font-size: 12pt; font-weight: 700; }
#sidebarHeading { color: @muted; font-size: 8pt; font-weight: 700; letter-spacing: 1px; }
#sidebar QPushButton[role="nav"] { border: none; border-radius: 6px; padding: 7px 10px; text-align: left; color: @sidebarText; background: transparent; }
#sidebar QPushButton[role="nav"]:hover { background: @surfaceAlt; }
#sidebar QPushButton[role="nav"]:focus { background: @surfaceAlt; }
#sidebar QPushButton[role="nav"][active="true"] { background: @sidebarActive; color: @primary; font-weight: 600; }
#sidebar QPushButton[role="nav"][status="locked"] { color: @muted; }
#sidebar QToolButton#sidebarToggle { border: none; border-radius: 6px; padding: 4px; background: transparent; }
#sidebar QToolButton#sidebarToggle:hover { background: @surfaceAlt; }
#sidebarSeparator { background: @border; border: none; max-height: 1px; min-height: 1px; }
#workspaceSwitcher { background: @surfaceAlt; border: 1px solid @border; border-radius: 8px; padding: 6px 10px; text-align: left; color: @text; }
#workspaceSwitcher:hover { border-color: @primary; }

#contentArea { background: @window; }
#nextActionBar { background: @surface; border-top: 1px solid @border; }
#nextActionBar QLabel[severity="blocking"] { color: @danger; font-weight: 600; }
#nextActionBar QLabel[severity="warning"] { color: @warning; font-weight: 600; }
#nextActionBar QLabel[severity="info"] { color: @info; font-weight: 600; }

#gatedTabStrip QToolButton { border: none; border-bottom: 2px solid transparent; padding: 8px 14px; color: @muted; background: transparent; font-weight: 600; }
#gatedTabStrip QToolButton:hover { color: @text; }
#gatedTabStrip QToolButton[status="current"] { color: @primary; border-bottom: 2px solid @primary; }
#gatedTabStrip QToolButton[status="complete"] { color: @success; }
#gatedTabStrip QToolButton[status="warning"] { color: @warning; }
#gatedTabStrip QToolButton[status="locked"] { color: @muted; }
#tabLockPopup, #guidancePanel { background: @surface; border: 1px solid @border; border-radius: 8px; }

QFrame[role="toast"] { background: @surface; border: 1px solid @border; border-left: 4px solid @info; border-radius: 8px; }
QFrame[role="toast"][toastType="success"] { border-left-color: @success; }
QFrame[role="toast"][toastType="error"] { border-left-color: @danger; }
QFrame[role="toast"][toastType="warning"] { border-left-color: @warning; }
QFrame[role="toast"] QLabel[role="toastTitle"] { font-weight: 600; }
QFrame[role="toast"] QToolButton { border: none; background: transparent; color: @muted; }

QFrame[role="stepMarker"] { border-radius: 5px; background: @border; }
QFrame[role="stepMarker"][filled="true"] { background: @primary; }
QLabel[role="stepNumber"] { background: @surfaceAlt; border: 1px solid @border; border-radius: 12px; min-width: 24px; max-width: 24px; min-height: 24px; max-height: 24px; qproperty-alignment: AlignCenter; font-weight: 600; }
QLabel[role="stepNumber"][done="true"] { background: @successSoft; border-color: @success; color: @success; }
QLabel[role="stepNumber"][state="blocker"] { background: @warningSoft; border-color: @warning; color: @warning; }
QLabel[role="stepNumber"][state="here"] { background: @primary; border-color: @primary; color: @primaryText; }
QLabel[role="highlight"] { color: @danger; font-weight: 700; }

#updateBanner { background: @sidebarActive; border-bottom: 1px solid @border; }
QLabel[role="bannerTitle"] { font-weight: 600; }
#updateOverlay { background: rgba(8,12,20,150); }
#updateDialog { border-radius: 12px; }
QFrame[role="chatUser"] { background: @sidebarActive; border: 1px solid @border; border-radius: 12px; }
QFrame[role="chatAssistant"] { background: @surface; border: 1px solid @border; border-radius: 12px; }
QLabel[role="chatAuthor"] { font-weight: 600; }
QLabel[role="chatSection"] { color: @muted; font-weight: 600; font-size: 9pt; }
QLabel[role="thinking"] { color: @muted; font-style: italic; }
QLabel[role="chip"] { background: @surfaceAlt; border: 1px solid @border; border-radius: 10px; padding: 2px 10px; }
QLabel[role="infoBadge"] { background: @infoSoft; color: @info; border-radius: 9px; padding: 2px 10px; font-weight: 600; }
QPushButton[role="chip"] { background: @surface; border: 1px solid @border; border-radius: 15px; padding: 6px 14px; }
QPushButton[role="chip"]:hover { border-color: @primary; color: @primary; }
#chatInput { border: none; background: transparent; padding: 4px; }
)");
    // Turns a colour into a translucent rgba() string; col is taken by value, so the ThemeColors
    // member is untouched. The default alpha is 60 of 255 on dark and 36 on light, so success on
    // light, #1a7f37, becomes rgba(26,127,55,36).
    auto soft = [&](QColor col, int alpha = -1) {
        col.setAlpha(alpha >= 0 ? alpha : (c.dark ? 60 : 36));
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(col.red()).arg(col.green()).arg(col.blue()).arg(col.alpha());
    };
    // Hover moves the primary colour away from the background: 15% lighter on dark, 15% darker on
    // light.
    const QColor primaryHover = c.dark ? c.primary.lighter(115) : c.primary.darker(115);
    // Replacement runs in this order, and each name must come before any shorter name that is its
    // prefix: @primaryHover, @primaryDisabled and @primaryText before @primary, @surfaceAlt before
    // @surface, @sidebarActive and @sidebarText before @sidebar, and each Soft name before its
    // base. If @primary went first, @primaryHover would become the primary hex followed by Hover.
    // @primaryDisabled uses a fixed alpha of 120 in both looks.
    const std::pair<const char*, QString> vars[] = {
        {"@primaryHover", primaryHover.name()},
        {"@primaryDisabled", soft(c.primary, 120)},
        {"@primaryText", c.primaryText.name()},
        {"@primary", c.primary.name()},
        {"@successSoft", soft(c.success)},
        {"@warningSoft", soft(c.warning)},
        {"@dangerSoft", soft(c.danger)},
        {"@infoSoft", soft(c.info)},
        {"@surfaceAlt", c.surfaceAlt.name()},
        {"@surface", c.surface.name()},
        {"@sidebarActive", c.sidebarActive.name()},
        {"@sidebarText", c.sidebarText.name()},
        {"@sidebar", c.sidebar.name()},
        {"@window", c.window.name()},
        {"@border", c.border.name()},
        {"@text", c.text.name()},
        {"@muted", c.mutedText.name()},
        {"@success", c.success.name()},
        {"@warning", c.warning.name()},
        {"@danger", c.danger.name()},
        {"@info", c.info.name()},
    };
    // QString::replace changes every occurrence, so one pass per entry covers the whole template.
    for (const auto& [name, value] : vars) css.replace(QLatin1String(name), value);
    return css;
}

}  // namespace

// Dark when either the application palette or the style's standard palette has a window lightness
// under 128 on the 0 to 255 scale. With no style, the standard side counts as white, so only the
// application palette decides.
bool systemPrefersDark() {
    if (!g_platformCaptured) {
        // The platform's own palette, read before ours replaces it.
        const QColor window = QApplication::style() ? QApplication::style()->standardPalette().color(QPalette::Window)
                                                    : QColor(Qt::white);
        const QColor appWindow = QGuiApplication::palette().color(QPalette::Window);
        g_platformDark = appWindow.lightness() < 128 || window.lightness() < 128;
        g_platformCaptured = true;
    }
    return g_platformDark;
}

void applyTheme(const QString& theme) {
    // Only the exact strings "dark" and "light" force a look. "system", an empty string or any
    // other value falls back to systemPrefersDark, and only in that case is the platform's look
    // read.
    const bool dark = theme == QLatin1String("dark") || (theme != QLatin1String("light") && systemPrefersDark());
    g_colors = dark ? darkColors() : lightColors();
    // If the Fusion style cannot be created, the current style stays, but the palette and the
    // stylesheet are still installed. The palette goes in before the stylesheet, and the
    // stylesheet is set on the whole application, so it reaches every widget.
    if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setPalette(paletteFor(g_colors));
    qApp->setStyleSheet(styleSheetFor(g_colors));
}

// Before any applyTheme, this stores and returns the light set without asking the platform; after
// that it returns whatever applyTheme last chose. The reference stays valid, but its contents
// change on the next applyTheme, so a copy taken earlier keeps the old colours.
const ThemeColors& themeColors() {
    if (!g_colors.window.isValid()) g_colors = lightColors();
    return g_colors;
}

}  // namespace orvane::desktop
