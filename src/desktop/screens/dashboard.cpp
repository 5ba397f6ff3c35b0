/*
 * Builds the dashboard for route "/": the active costing period, three whole-store counts,
 * quick-action buttons and a seven-step progress list. The constructor creates the fixed widgets
 * once. refreshPeriod rewrites the period line from the app state. load calls
 * store::getStorageStats through runLongAction, and the stack shows a spinner (index 0) until
 * showStats switches to the figures (index 1) and rebuilds the progress list. Stats are loaded on
 * every show, and on a workspace change while the screen is visible; m_loading stops a second
 * fetch from starting while one is in flight.
 */
#include "screens/dashboard.h"

#include "common/log.h"
#include "common/text.h"
#include "shell/longaction.h"
#include "shell/screenregistry.h"
#include "shell/shellcontext.h"
#include "shell/spinner.h"
#include "shell/ui.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {

// Ties route "/" to a factory that creates a DashboardScreen for the given context.
const ScreenRegistration reg("/", [](ShellContext& ctx) -> QWidget* { return new DashboardScreen(ctx); });

// One figure card: its caption, the text of its link button, and the route that button opens. The
// order must match the values array in showStats (cost centers, GL accounts, encounters).
struct Figure {
    const char* title;
    const char* link;
    const char* route;
};
const Figure kFigures[3] = {
    {"Cost Centers", "Manage \u2192", "/cost-centers"},
    {"GL Accounts", "Manage \u2192", "/gl-accounts"},
    {"Encounters", "View \u2192", "/encounters"},
};

// Each quick action becomes one button, with the title and the description on two lines.
struct QuickAction {
    const char* title;
    const char* text;
    const char* route;
};
const QuickAction kQuickActions[3] = {
    {"Run Allocation", "Allocate overhead costs to final cost centers", "/allocation"},
    {"Reconciliation", "Verify GL totals match AFS", "/reconciliation"},
    {"Help Center", "Get help with DOH costing standards", "/ask-ai"},
};

// The order is positional: showStats marks the first four steps done from the stats, and the last
// three are never marked done.
const char* const kSteps[7] = {"Set up cost centers",          "Import GL data",         "Import encounters",
                               "Configure allocation drivers", "Run allocation",         "Complete reconciliation",
                               "Generate & submit XML"};

}  // namespace

DashboardScreen::DashboardScreen(ShellContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    setObjectName("dashboardScreen");
    auto* col = ui::scrollingPage(this);
    QWidget* body = col->parentWidget();
    col->setSpacing(16);

    col->addWidget(ui::label("Dashboard", "pageTitle", body));
    col->addWidget(ui::wrapped(
        "Welcome to Orvane Clinical Costing. Here's an overview of your clinical costing progress.", "pageSubtitle",
        body));

    // Active period.
    m_periodBox = ui::card("card", body);
    auto* prow = new QHBoxLayout(m_periodBox);
    prow->setContentsMargins(18, 14, 18, 14);
    auto* pcol = new QVBoxLayout();
    m_periodLabel = ui::label({}, "sectionTitle", m_periodBox);
    m_periodLabel->setObjectName("periodText");
    // Rich text makes the "/setup" anchors written by refreshPeriod clickable; the href of a
    // clicked link goes straight to navigate as a route.
    m_periodLabel->setTextFormat(Qt::RichText);
    m_periodLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
    connect(m_periodLabel, &QLabel::linkActivated, this, [this](const QString& link) { m_ctx.navigate(link); });
    m_deadline = ui::label({}, "muted", m_periodBox);
    pcol->addWidget(m_periodLabel);
    pcol->addWidget(m_deadline);
    prow->addLayout(pcol, 1);
    m_badge = ui::label("Active", "badge", m_periodBox);
    prow->addWidget(m_badge, 0, Qt::AlignTop);
    col->addWidget(m_periodBox);

    // Figures (spinner while loading).
    m_stack = new QStackedWidget(body);
    // The spinner must be added first and the figures row second, because load and showStats
    // switch between them by index 0 and 1.
    m_stack->addWidget(new Spinner({}, m_stack));
    auto* figures = new QWidget(m_stack);
    auto* frow = new QHBoxLayout(figures);
    frow->setContentsMargins(0, 0, 0, 0);
    frow->setSpacing(16);
    for (int i = 0; i < 3; ++i) {
        auto* card = ui::card("card", figures);
        auto* c = new QVBoxLayout(card);
        c->setContentsMargins(18, 14, 18, 14);
        c->addWidget(ui::label(kFigures[i].title, "muted", card));
        m_figures[i] = ui::label("0", "figure", card);
        // The names figure0 to figure2 let each count label be found by object name.
        m_figures[i]->setObjectName(QStringLiteral("figure%1").arg(i));
        c->addWidget(m_figures[i]);
        auto* link = ui::button(kFigures[i].link, "link", card);
        // Each lambda captures its own copy of the route, so every button keeps its own target
        // after the loop.
        const QString route = QString::fromLatin1(kFigures[i].route);
        connect(link, &QPushButton::clicked, this, [this, route] { m_ctx.navigate(route); });
        c->addWidget(link, 0, Qt::AlignLeft);
        frow->addWidget(card, 1);
    }
    m_stack->addWidget(figures);
    // The fixed height keeps the page from shifting when the stack switches between the spinner
    // and the figures.
    m_stack->setFixedHeight(130);
    col->addWidget(m_stack);

    // Quick actions and progress side by side.
    auto* lower = new QHBoxLayout();
    lower->setSpacing(16);
    auto* quick = ui::card("card", body);
    auto* qcol = new QVBoxLayout(quick);
    qcol->setContentsMargins(18, 14, 18, 14);
    qcol->setSpacing(10);
    qcol->addWidget(ui::label("Quick Actions", "sectionTitle", quick));
    for (const auto& qa : kQuickActions) {
        auto* b = ui::button(QString::fromUtf8(qa.title) + "\n" + QString::fromUtf8(qa.text), nullptr, quick);
        b->setStyleSheet("text-align: left; padding: 10px 14px;");
        const QString route = QString::fromLatin1(qa.route);
        connect(b, &QPushButton::clicked, this, [this, route] { m_ctx.navigate(route); });
        qcol->addWidget(b);
    }
    qcol->addStretch(1);
    lower->addWidget(quick, 1);

    auto* progress = ui::card("card", body);
    // Only showStats fills this layout, and it clears the layout and builds it again each time.
    m_steps = new QVBoxLayout(progress);
    m_steps->setContentsMargins(18, 14, 18, 14);
    m_steps->setSpacing(8);
    lower->addWidget(progress, 1);
    col->addLayout(lower);
    col->addStretch(1);

    // The period line is refreshed on every workspace change, but stats are reloaded only while
    // the screen is visible; a hidden screen reloads them in showEvent instead.
    connect(&ctx, &ShellContext::workspaceChanged, this, [this] {
        refreshPeriod();
        if (isVisible()) load();
    });
    refreshPeriod();
    // Shows zero counts and an all-undone list at once, so the figures page rather than the
    // spinner is up until the first load.
    showStats({});
}

// Strips tags with a regex, so the text "No active costing period. <a href=\"/setup\">Set up a new
// period</a>" comes back as "No active costing period. Set up a new period".
QString DashboardScreen::periodText() const {
    QString t = m_periodLabel->text();
    t.remove(QRegularExpression("<[^>]*>"));
    return t;
}

void DashboardScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshPeriod();
    load();
}

void DashboardScreen::refreshPeriod() {
    const auto& app = m_ctx.appState();
    const auto period = app.stagePeriod();
    if (period) {
        m_periodLabel->setText(QStringLiteral("Active Period: %1").arg(period->year));
        // The deadline year is the period's year plus one.
        m_deadline->setText(QStringLiteral("Submission deadline: July 15, %1").arg(period->year + 1));
        m_deadline->show();
        m_badge->show();
        return;
    }
    // Without a period, the deadline and the badge are hidden. The message depends on whether a
    // workspace is active, and both messages link to "/setup".
    m_deadline->hide();
    m_badge->hide();
    if (app.activeWorkspace())
        m_periodLabel->setText("No active costing period. <a href=\"/setup\">Set up a new period</a>");
    else
        m_periodLabel->setText("No workspace selected. <a href=\"/setup\">Create or select a workspace first</a>"
                               " to set up a new period.");
}

void DashboardScreen::load() {
    // While a load is in flight, further calls return at once, for example when a show and a
    // workspace change happen together. m_loading is cleared only in the completion callback.
    if (m_loading) return;
    m_loading = true;
    m_stack->setCurrentIndex(0);
    runLongAction<store::StorageStats, ProgressSnapshot>(
        m_ctx, this,
        [](store::Store& st, Progress<ProgressSnapshot>&, const CancelToken&) { return store::getStorageStats(st); }, {},
        [this](LongActionOutcome<store::StorageStats> outcome) {
            m_loading = false;
            // On failure the error is logged and zero stats are shown, so the screen does not stay
            // on the spinner.
            if (!outcome.ok()) {
                log::write("Dashboard", "Failed to load dashboard data: " + outcome.error.toStdString());
                showStats({});
                return;
            }
            showStats(*outcome.value);
        });
}

void DashboardScreen::showStats(const store::StorageStats& stats) {
    // The order must match kFigures. Each count is formatted with text::groupDigits.
    const std::int64_t values[3] = {stats.costCenters, stats.glAccounts, stats.encounters};
    for (int i = 0; i < 3; ++i) m_figures[i]->setText(QString::fromStdString(text::groupDigits(values[i])));
    m_stack->setCurrentIndex(1);

    // Removes the old list. Each step row is a nested QHBoxLayout, so its widgets are taken out
    // too. Widgets are freed with deleteLater and layout items with delete; the trailing stretch
    // has no widget and no layout, so it is simply deleted.
    while (QLayoutItem* item = m_steps->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        if (item->layout()) {
            while (QLayoutItem* inner = item->layout()->takeAt(0)) {
                if (inner->widget()) inner->widget()->deleteLater();
                delete inner;
            }
        }
        delete item;
    }
    // The heading and the row labels have no parent here; adding them to the progress card's
    // layout reparents them.
    auto* heading = ui::label("Costing Workflow Progress", "sectionTitle");
    m_steps->addWidget(heading);
    // For example, with 12 cost centers and 0 GL accounts, step 1 shows a check mark and
    // struck-out muted text, while step 2 shows the number "2".
    const bool done[7] = {stats.costCenters > 0, stats.glAccounts > 0, stats.encounters > 0,
                          stats.allocationConfigs > 0, false, false, false};
    for (int i = 0; i < 7; ++i) {
        auto* row = new QHBoxLayout();
        auto* number = ui::label(done[i] ? QStringLiteral("\u2713") : QString::number(i + 1), "stepNumber");
        // The done state is also set as a dynamic property on the number label.
        number->setProperty("done", done[i]);
        auto* text = ui::label(QString::fromUtf8(kSteps[i]), done[i] ? "muted" : nullptr);
        if (done[i]) {
            QFont f = text->font();
            f.setStrikeOut(true);
            text->setFont(f);
        }
        row->addWidget(number);
        row->addSpacing(6);
        row->addWidget(text, 1);
        m_steps->addLayout(row);
    }
    m_steps->addStretch(1);
}

}  // namespace orvane::desktop
