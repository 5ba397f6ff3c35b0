/*
 * Keeps shell preferences in an INI file named shell-preferences.ini inside the given data folder,
 * through one QSettings object. Every setter calls sync right away, so the values reach the file
 * before the next read or restart.
 */
#include "shell/preferences.h"

namespace orvane::desktop {

ShellPreferences::ShellPreferences(const std::filesystem::path& dataDir)
    : m_settings(std::make_unique<QSettings>(QString::fromStdString((dataDir / "shell-preferences.ini").string()),
                                             QSettings::IniFormat)) {}

QString ShellPreferences::sidebarState() const {
    const QString s = m_settings->value("shell/sidebar", "expanded").toString();
    // Any stored value other than "collapsed", including a misspelled one, reads back as
    // "expanded".
    return s == "collapsed" ? s : QStringLiteral("expanded");
}

void ShellPreferences::setSidebarState(const QString& state) {
    m_settings->setValue("shell/sidebar", state);
    // sync writes the file now instead of waiting for QSettings to flush later.
    m_settings->sync();
}

void ShellPreferences::mirrorTheme(const QString& theme) {
    m_settings->setValue("shell/theme", theme);
    m_settings->sync();
}

void ShellPreferences::mirrorProfile(const QString& name, const QString& email, const QString& role) {
    m_settings->setValue("profile/userName", name);
    m_settings->setValue("profile/userEmail", email);
    m_settings->setValue("profile/userRole", role);
    m_settings->sync();
}

// Returns "system" when no theme has been stored yet.
QString ShellPreferences::theme() const { return m_settings->value("shell/theme", "system").toString(); }

}  // namespace orvane::desktop
