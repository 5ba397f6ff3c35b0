#pragma once
// Screens by route. A stage folder registers its screen from its own .cpp:
//
//   static const orvane::desktop::ScreenRegistration reg(
//       "/encounters", [](orvane::desktop::ShellContext& ctx) -> QWidget* { return new EncountersScreen(ctx); });
//
// The shell creates the screen the first time its route is shown; a route
// without a registration shows a placeholder with the stage title.

#include <QString>
#include <QStringList>

#include <functional>
#include <map>

class QWidget;

namespace orvane::desktop {

class ShellContext;

using ScreenFactory = std::function<QWidget*(ShellContext&)>;

class ScreenRegistry {
public:
    static ScreenRegistry& instance();
    // A later registration for the same route replaces the earlier one.
    void add(const QString& route, ScreenFactory factory);
    // Empty when the route has no screen.
    ScreenFactory find(const QString& route) const;
    QStringList routes() const;

private:
    std::map<QString, ScreenFactory> m_factories;
};

struct ScreenRegistration {
    ScreenRegistration(const char* route, ScreenFactory factory);
};

}  // namespace orvane::desktop
