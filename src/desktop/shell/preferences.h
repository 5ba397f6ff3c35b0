#pragma once
// Shell preferences kept across restarts: the sidebar state and copies of the
// theme and user profile. One small INI file in the data folder, so that each
// data folder (and each test) has its own.

#include <QSettings>
#include <QString>

#include <filesystem>
#include <memory>

namespace orvane::desktop {

class ShellPreferences {
public:
    explicit ShellPreferences(const std::filesystem::path& dataDir);

    QString sidebarState() const;  // "expanded" (default) or "collapsed"
    void setSidebarState(const QString& state);
    void mirrorTheme(const QString& theme);
    void mirrorProfile(const QString& name, const QString& email, const QString& role);
    QString theme() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

}  // namespace orvane::desktop
