/*
 * Decides and shows the bar at the bottom of the content area. The free function nextActionView
 * computes visibility, message and optional action from workspace presence, the current route, the
 * context's next action and the progress value. NextActionBar calls it in refresh, which runs once
 * on construction and again on each workflow-state, route or workspace signal from the context.
 * The bar stores the computed action so its button can navigate to the action's stagePath and
 * optional tab through the context.
 */
#include "shell/nextactionbar.h"

#include "shell/shellcontext.h"
#include "shell/ui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace orvane::desktop {

namespace {

// The stages whose screens carry the bar.
const char* const kBarStages[] = {"gl", "allocation", "products", "encounters", "reconciliation", "submission"};

// Converts to std::string because workflow::isUnderRoute takes standard strings.
bool underRoute(const QString& route, std::string_view base) {
    return workflow::isUnderRoute(route.toStdString(), base);
}

}  // namespace

NextActionView nextActionView(bool hasWorkspace, const QString& route,
                              const std::optional<workflow::NextAction>& nextAction, int progress) {
    NextActionView view;
    // With no workspace the default view applies: hidden, empty message and no action.
    if (!hasWorkspace) return view;
    // The loop does not break early; any route under one of these stages makes the bar visible.
    for (const char* stage : kBarStages)
        if (underRoute(route, workflow::stageRoute(stage))) view.visible = true;
    if (!view.visible) return view;
    auto action = nextAction;
    // Sending the user to where they already are helps nobody.
    if (action && underRoute(route, action->stagePath)) action.reset();
    if (action) {
        view.message = QString::fromStdString(action->message);
        view.action = action;
    } else if (progress >= 100) {
        view.message = "Workflow complete! Your submission is ready.";
    } else {
        view.message = "Continue through the workflow stages to complete your costing submission.";
    }
    return view;
}

NextActionBar::NextActionBar(ShellContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    setObjectName("nextActionBar");
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 10, 24, 10);
    row->setSpacing(12);
    m_message = new QLabel(this);
    m_message->setObjectName("nextActionMessage");
    m_message->setWordWrap(true);
    // Starts with no text; refresh sets the label whenever there is an action.
    m_button = ui::button({}, "primary", this);
    m_button->setObjectName("nextActionButton");
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(160);
    m_progress->setFixedHeight(8);
    m_percent = new QLabel("0%", this);
    m_percent->setProperty("role", "muted");
    row->addWidget(m_message, 1);
    row->addWidget(m_button);
    row->addSpacing(12);
    row->addWidget(m_progress);
    row->addWidget(m_percent);
    connect(m_button, &QPushButton::clicked, this, [this] {
        // m_action is empty whenever the view had no action, so a click then does nothing.
        if (!m_action) return;
        m_ctx.navigate(QString::fromStdString(m_action->stagePath),
                       m_action->tabId ? QString::fromStdString(*m_action->tabId) : QString());
    });
    connect(&ctx, &ShellContext::workflowStateChanged, this, &NextActionBar::refresh);
    connect(&ctx, &ShellContext::currentRouteChanged, this, &NextActionBar::refresh);
    connect(&ctx, &ShellContext::workspaceChanged, this, &NextActionBar::refresh);
    // The first refresh gives the bar its correct visibility before any context signal arrives.
    refresh();
}

QString NextActionBar::messageText() const { return m_message->text(); }

void NextActionBar::refresh() {
    const int p = m_ctx.progress();
    const auto view = nextActionView(m_ctx.activeWorkspaceId().has_value(), m_ctx.currentRoute(),
                                     m_ctx.nextAction(), p);
    setVisible(view.visible);
    // When hidden, the labels, button and progress keep their previous values until the next
    // visible refresh.
    if (!view.visible) return;
    m_action = view.action;
    m_message->setText(view.message);
    // The severity property is cleared when there is no action, so message styling depends only on
    // the current action.
    ui::setProp(m_message, "severity",
                view.action ? QString::fromLatin1(workflow::severityName(view.action->severity)) : QString());
    m_button->setVisible(view.action.has_value());
    if (view.action) m_button->setText(QString::fromStdString(view.action->actionLabel));
    m_progress->setValue(p);
    m_percent->setText(QString::number(p) + "%");
    // Tone thresholds: 100 and above is "success", 60 to 99 is an empty tone, and below 60 is
    // "warning". For example, 45 gives "warning".
    ui::setProp(m_progress, "tone", p >= 100 ? "success" : (p >= 60 ? "" : "warning"));
}

}  // namespace orvane::desktop
