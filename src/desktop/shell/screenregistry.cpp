/*
 * Holds one process-wide map from route to screen factory. Static ScreenRegistration objects fill
 * it when they are constructed, and lookups return an empty factory for routes that have none.
 */
#include "shell/screenregistry.h"

namespace orvane::desktop {

ScreenRegistry& ScreenRegistry::instance() {
    // A function-local static is built on first use, so registrations made during other files'
    // static initialisation find it already constructed.
    static ScreenRegistry registry;
    return registry;
}

void ScreenRegistry::add(const QString& route, ScreenFactory factory) { m_factories[route] = std::move(factory); }

ScreenFactory ScreenRegistry::find(const QString& route) const {
    const auto it = m_factories.find(route);
    // Returns a copy of the stored factory, or an empty std::function when the route is missing.
    return it == m_factories.end() ? ScreenFactory() : it->second;
}

QStringList ScreenRegistry::routes() const {
    QStringList out;
    for (const auto& [route, factory] : m_factories) out << route;
    return out;
}

ScreenRegistration::ScreenRegistration(const char* route, ScreenFactory factory) {
    ScreenRegistry::instance().add(QString::fromUtf8(route), std::move(factory));
}

}  // namespace orvane::desktop
