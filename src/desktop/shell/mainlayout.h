#pragma once
// The main layout: sidebar, the content area with the current route, the
// next-action bar and the toast stack. Screens are created on first use.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

class QStackedWidget;
class QVBoxLayout;

namespace orvane::desktop {

class NextActionBar;
class ShellContext;
class ShellPreferences;
class Sidebar;
class ToastStack;

class MainLayout : public QWidget {
    Q_OBJECT
public:
    MainLayout(ShellContext& ctx, ShellPreferences& prefs, QWidget* parent = nullptr);

    // Shows a route; an unknown one shows the Dashboard and takes the place
    // of the requested one in the history.
    void showRoute(const QString& route, const QString& tabId = {});
    QString currentRoute() const { return m_route; }
    // The widget shown for a route (a stage guard for stage routes), if created.
    QWidget* routeWidget(const QString& route) const { return m_pages.value(route); }
    void toggleSidebar();
    void goBack();
    // Puts the update banner above the routes (the layout takes it).
    void setUpdateBanner(QWidget* banner);

    Sidebar* sidebar() const { return m_sidebar; }
    NextActionBar* nextActionBar() const { return m_bar; }
    ToastStack* toastStack() const { return m_toasts; }

    static bool isKnownRoute(const QString& route);
    // The title of a route ("Dashboard", "GL Entry", ...).
    static QString routeTitle(const QString& route);

private:
    QWidget* pageFor(const QString& route);

    ShellContext& m_ctx;
    ShellPreferences& m_prefs;
    Sidebar* m_sidebar;
    QStackedWidget* m_content;
    QVBoxLayout* m_contentColumn;
    NextActionBar* m_bar;
    ToastStack* m_toasts;
    QMap<QString, QWidget*> m_pages;
    QString m_route;
    QStringList m_history;
};

}  // namespace orvane::desktop
