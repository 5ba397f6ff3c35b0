/*
 * Builds the main window: a sidebar beside a content column that stacks one page per route above
 * the next-action bar, with a toast stack as a further child. Routes arrive from the context's
 * navigationRequested signal or from window shortcuts and all pass through showRoute. showRoute
 * replaces unknown routes with "/", records the previous route in a history capped at 50, reports
 * the route to the context and shows the page from pageFor. pageFor creates each page once, caches
 * it in m_pages and wraps stage routes other than "/setup" in a StageGuard. The sidebar's
 * collapsed state is read from the preferences at start and written back on each toggle.
 */
#include "shell/mainlayout.h"

#include "shell/nextactionbar.h"
#include "shell/preferences.h"
#include "shell/screenregistry.h"
#include "shell/shellcontext.h"
#include "shell/sidebar.h"
#include "shell/stageguard.h"
#include "shell/toaststack.h"
#include "shell/ui.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {

// Non-stage routes with their titles. isKnownRoute and routeTitle search this table before the
// stage list, so a route listed in both, such as "/setup", takes its title from here.
const char* const kPlainRoutes[][2] = {
    {"/", "Dashboard"}, {"/setup", "Setup"}, {"/ask-ai", "Help Center"}, {"/support", "Support"},
    {"/account", "Account"},
};

// Shown for a route whose screen has not registered yet.
QWidget* placeholder(const QString& title) {
    // Created without a parent; QStackedWidget::addWidget in pageFor reparents it into the stack.
    auto* w = new QWidget();
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(32, 28, 32, 28);
    col->addWidget(ui::label(title, "pageTitle", w));
    col->addWidget(ui::wrapped("This screen is not available in this build yet.", "pageSubtitle", w));
    col->addStretch(1);
    return w;
}

}  // namespace

// Linear search over the table and then the stages; the lists are short and the check runs once
// per navigation.
bool MainLayout::isKnownRoute(const QString& route) {
    for (const auto& r : kPlainRoutes)
        if (route == QLatin1String(r[0])) return true;
    for (const auto& s : workflow::stages())
        if (route == QLatin1String(s.route)) return true;
    return false;
}

// Returns an empty string for an unknown route. Table titles are Latin-1 literals, while stage
// labels are decoded as UTF-8.
QString MainLayout::routeTitle(const QString& route) {
    for (const auto& r : kPlainRoutes)
        if (route == QLatin1String(r[0])) return QString::fromLatin1(r[1]);
    for (const auto& s : workflow::stages())
        if (route == QLatin1String(s.route)) return QString::fromUtf8(s.label);
    return {};
}

MainLayout::MainLayout(ShellContext& ctx, ShellPreferences& prefs, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_prefs(prefs) {
    setObjectName("mainLayout");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new Sidebar(ctx, this);
    row->addWidget(m_sidebar);

    auto* content = new QWidget(this);
    content->setObjectName("contentArea");
    content->setAttribute(Qt::WA_StyledBackground);
    auto* col = new QVBoxLayout(content);
    m_contentColumn = col;
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Stretch 1 gives the stack all the height the bar (and a banner inserted later at index 0)
    // leaves free.
    m_content = new QStackedWidget(content);
    col->addWidget(m_content, 1);
    m_bar = new NextActionBar(ctx, content);
    col->addWidget(m_bar);
    row->addWidget(content, 1);

    // Parented to this widget but added to neither layout, so neither row nor col sizes or
    // positions it.
    m_toasts = new ToastStack(ctx, this);
    // Only the exact value "collapsed" starts collapsed; ShellPreferences already maps every other
    // stored value to "expanded".
    m_sidebar->setCollapsed(prefs.sidebarState() == "collapsed");

    connect(m_sidebar, &Sidebar::toggleRequested, this, &MainLayout::toggleSidebar);
    // A lambda is used so the tab id is passed through to showRoute unchanged.
    connect(&ctx, &ShellContext::navigationRequested, this,
            [this](const QString& route, const QString& tab) { showRoute(route, tab); });

    // Keyboard: Ctrl+0 Dashboard, Ctrl+1..9 the stages, Ctrl+B the sidebar, Alt+Left back.
    auto shortcut = [this](const QKeySequence& keys, std::function<void()> fn) {
        auto* s = new QShortcut(keys, this);
        // Window context lets the keys work wherever focus is inside the window, not only when
        // this widget has focus.
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, fn);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { showRoute("/"); });
    for (const auto& s : workflow::stages()) {
        const QString route = QString::fromUtf8(s.route);
        // Qt::Key_0 through Qt::Key_9 are consecutive, so step 1 gives Ctrl+1 and step 9 gives
        // Ctrl+9.
        shortcut(QKeySequence(Qt::CTRL | (Qt::Key_0 + s.step)), [this, route] { showRoute(route); });
    }
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_B), [this] { toggleSidebar(); });
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Left), [this] { goBack(); });
}

// Index 0 puts the banner above the route stack in the content column; the layout reparents the
// banner to the content area.
void MainLayout::setUpdateBanner(QWidget* banner) { m_contentColumn->insertWidget(0, banner); }

void MainLayout::toggleSidebar() {
    // The new state is read back from the sidebar, so the toggle button and Ctrl+B stay in step,
    // and it is saved to the preferences at once.
    const bool collapse = !m_sidebar->collapsed();
    m_sidebar->setCollapsed(collapse);
    m_prefs.setSidebarState(collapse ? "collapsed" : "expanded");
}

QWidget* MainLayout::pageFor(const QString& route) {
    // QMap::value returns nullptr on a miss, so each page is built only on the first visit to its
    // route.
    if (QWidget* w = m_pages.value(route)) return w;
    const ScreenFactory factory = ScreenRegistry::instance().find(route);
    QWidget* page = nullptr;
    const workflow::StageInfo* stage = nullptr;
    // The loop keeps the last matching stage and does not stop early.
    for (const auto& s : workflow::stages())
        if (route == QLatin1String(s.route)) stage = &s;
    // "/setup" is a stage route but is never wrapped in a guard. Other stages always get a
    // StageGuard, which receives a placeholder factory when no screen is registered.
    if (stage && route != "/setup") {
        ScreenFactory f = factory ? factory : [route](ShellContext&) { return placeholder(routeTitle(route)); };
        page = new StageGuard(m_ctx, *stage, f);
    } else {
        page = factory ? factory(m_ctx) : nullptr;
        // A registered factory may return null; the placeholder then stands in for it.
        if (!page) page = placeholder(routeTitle(route));
    }
    // For example, "/encounters" gives the object name "route:/encounters".
    page->setObjectName(QStringLiteral("route:") + route);
    m_content->addWidget(page);
    m_pages.insert(route, page);
    return page;
}

void MainLayout::showRoute(const QString& requested, const QString& tabId) {
    QString route = requested;
    // An unknown route is replaced by the Dashboard, so it never enters the history.
    if (!isKnownRoute(route)) route = "/";
    // Re-showing the current route, for example to open another tab, adds no history. On the very
    // first call m_route is empty, so nothing is pushed.
    if (route != m_route) {
        if (!m_route.isEmpty()) m_history << m_route;
        // The cap is 50 entries: pushing a 51st drops the oldest.
        if (m_history.size() > 50) m_history.removeFirst();
    }
    m_route = route;
    // The context emits currentRouteChanged only when the route differs, and it does so before the
    // page is switched.
    m_ctx.setCurrentRoute(route);
    m_content->setCurrentWidget(pageFor(route));
    // Emitted after pageFor, so a screen created on this call already exists to receive the tab
    // request.
    if (!tabId.isEmpty()) emit m_ctx.tabRequested(route, tabId);
}

void MainLayout::goBack() {
    // Back pops without pushing, so repeated presses walk down the history until it is empty;
    // there is no forward list.
    if (m_history.isEmpty()) return;
    // History entries were already replaced by "/" when unknown, so they are shown without
    // checking again.
    const QString route = m_history.takeLast();
    m_route = route;
    m_ctx.setCurrentRoute(route);
    m_content->setCurrentWidget(pageFor(route));
}

}  // namespace orvane::desktop
