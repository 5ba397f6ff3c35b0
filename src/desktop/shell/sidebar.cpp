/*
 * Builds the navigation sidebar and its workspace switcher. The switcher button opens the create
 * dialog when there are no workspaces and a checkable menu of them otherwise; picking one switches
 * in the application state and calls notifyWorkspaceChanged. Sidebar lays out a title with a
 * toggle, the switcher, the Dashboard link, a workflow box with progress and one button per stage,
 * and bottom links. Every link is created by navButton, recorded in m_linkButtons and navigates
 * through the context. refresh rebuilds texts, active and status properties, icons and tooltips on
 * workflow, workspace and route signals and whenever the collapsed state changes.
 */
#include "shell/sidebar.h"

#include "common/text.h"
#include "shell/icons.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"
#include "shell/workspacedialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane::desktop {

using workflow::StageStatus;

namespace {

// Fixed sidebar widths in pixels, applied in setCollapsed.
constexpr int kExpandedWidth = 264;
constexpr int kCollapsedWidth = 68;

// Icons of the stages, in pipeline order (drawn in the collapsed sidebar).
const char* const kStageIcons[] = {"\u2699", "\u25A6", "\u2211", "\u2695", "\u21C4",
                                   "\u25A3", "\u2234", "\u2696", "\u2709"};

}  // namespace

// ---------------------------------------------------------------- switcher

WorkspaceSwitcher::WorkspaceSwitcher(ShellContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_button = new QPushButton(this);
    m_button->setObjectName("workspaceSwitcher");
    m_button->setCursor(Qt::PointingHandCursor);
    col->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, [this] {
        // With no workspaces there is nothing to list, so the click goes straight to creation.
        if (m_ctx.appState().workspaces().empty()) openCreateDialog();
        else openList();
    });
    connect(&ctx, &ShellContext::workspaceChanged, this, [this] { reload(); });
    // Workspaces are loaded before the first reload so that the button text reflects the stored
    // list.
    m_ctx.appState().loadWorkspaces();
    reload();
}

void WorkspaceSwitcher::setCollapsed(bool collapsed) {
    m_collapsed = collapsed;
    reload();
}

void WorkspaceSwitcher::reload() {
    const auto& state = m_ctx.appState();
    const auto& active = state.activeWorkspace();
    // The fallback name is shown only when workspaces exist but none is active.
    const QString name = active ? QString::fromStdString(active->name) : QStringLiteral("Select Workspace");
    if (state.workspaces().empty()) {
        // Collapsed shows only "+" with the full wording as a tooltip; the accessible name is the
        // same in both states.
        m_button->setText(m_collapsed ? QStringLiteral("+") : QStringLiteral("+  Create Workspace"));
        m_button->setToolTip(m_collapsed ? QStringLiteral("Create Workspace") : QString());
        m_button->setAccessibleName("Create Workspace");
        return;
    }
    m_button->setAccessibleName(name);
    if (m_collapsed) {
        // Collapsed shows a single glyph and moves the workspace name into the tooltip.
        m_button->setText(QStringLiteral("\u25A4"));
        m_button->setToolTip(name);
        return;
    }
    const QString facility = active && active->facilityName ? QString::fromStdString(*active->facilityName)
                                                            : QStringLiteral("No facility selected");
    // The button text has two lines: the workspace name above the facility, or above "No facility
    // selected" when the workspace has none.
    m_button->setText(name + QStringLiteral("\n") + facility + QStringLiteral("   \u25BE"));
    m_button->setToolTip({});
}

void WorkspaceSwitcher::openList() {
    QMenu menu(this);
    menu.setObjectName("workspaceMenu");
    const auto& state = m_ctx.appState();
    // Empty when no workspace is active; it is compared against each workspace id to decide which
    // item is checked.
    const QString activeId = state.activeWorkspace() ? QString::fromStdString(state.activeWorkspace()->id) : QString();
    for (const auto& ws : state.workspaces()) {
        const QString text = QString::fromStdString(ws.name) + QStringLiteral("  \u2014  ") +
                             QString::fromStdString(text::groupDigits(ws.encounterCount)) + " encounters";
        QAction* a = menu.addAction(text);
        a->setCheckable(true);
        a->setChecked(QString::fromStdString(ws.id) == activeId);
        // The id is copied into the lambda, so the action does not refer to the list entry after
        // the loop.
        const std::string id = ws.id;
        connect(a, &QAction::triggered, this, [this, id] {
            // On failure an error toast is shown and notifyWorkspaceChanged is skipped, so no
            // listener refreshes.
            if (auto st = m_ctx.appState().switchWorkspace(id); !st.ok()) {
                m_ctx.error("Failed to switch workspace", QString::fromStdString(st.error()));
                return;
            }
            m_ctx.notifyWorkspaceChanged();
        });
    }
    menu.addSeparator();
    QAction* create = menu.addAction("New Workspace");
    connect(create, &QAction::triggered, this, [this] { openCreateDialog(); });
    // exec blocks until the menu closes, so the stack-allocated menu and its actions outlive every
    // triggered handler; the menu opens just below the button.
    menu.exec(m_button->mapToGlobal(QPoint(0, m_button->height())));
}

void WorkspaceSwitcher::openCreateDialog() {
    // WA_DeleteOnClose frees the dialog when it closes, and open() returns at once instead of
    // blocking like exec().
    auto* dialog = new WorkspaceDialog(m_ctx, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// ---------------------------------------------------------------- sidebar

Sidebar::Sidebar(ShellContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    setObjectName("sidebar");
    setAttribute(Qt::WA_StyledBackground);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(10, 14, 10, 12);
    col->setSpacing(4);

    auto* top = new QHBoxLayout();
    m_title = new QLabel("Orvane Clinical Costing", this);
    m_title->setObjectName("sidebarTitle");
    m_toggle = new QToolButton(this);
    m_toggle->setObjectName("sidebarToggle");
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setToolTip("Collapse sidebar (Ctrl+B)");
    // The toggle only forwards toggleRequested; the owner decides the new state and calls
    // setCollapsed.
    connect(m_toggle, &QToolButton::clicked, this, &Sidebar::toggleRequested);
    top->addWidget(m_title, 1);
    top->addWidget(m_toggle);
    col->addLayout(top);
    col->addSpacing(8);

    m_switcher = new WorkspaceSwitcher(ctx, this);
    col->addWidget(m_switcher);
    col->addSpacing(8);
    col->addWidget(navButton(QStringLiteral("\u2302"), "Dashboard", "/"));
    col->addSpacing(6);

    m_workflowBox = new QWidget(this);
    auto* wcol = new QVBoxLayout(m_workflowBox);
    wcol->setContentsMargins(0, 0, 0, 0);
    wcol->setSpacing(2);
    m_workflowHeading = new QLabel("COSTING WORKFLOW", m_workflowBox);
    m_workflowHeading->setObjectName("sidebarHeading");
    m_workflowHeading->setAccessibleName("Costing Workflow");
    wcol->addWidget(m_workflowHeading);
    auto* prow = new QHBoxLayout();
    m_progress = new QProgressBar(m_workflowBox);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(8);
    m_progressLabel = new QLabel("0%", m_workflowBox);
    m_progressLabel->setProperty("role", "muted");
    prow->addWidget(m_progress, 1);
    prow->addWidget(m_progressLabel);
    wcol->addLayout(prow);
    wcol->addSpacing(4);
    for (const auto& s : workflow::stages()) {
        // Icons are indexed by step - 1, so step 1 uses the first entry and step 9 the ninth.
        auto* b = navButton(QString::fromUtf8(kStageIcons[s.step - 1]), QString::fromUtf8(s.label),
                            QString::fromUtf8(s.route));
        // Stage buttons are renamed by stage id, for example "stage-" followed by the id,
        // replacing any earlier object name.
        b->setObjectName(QStringLiteral("stage-") + QString::fromUtf8(s.id));
        // m_stageButtons is keyed by stage id, while m_linkButtons, filled by navButton, is keyed
        // by route.
        m_stageButtons.insert(QString::fromUtf8(s.id), b);
        wcol->addWidget(b);
    }
    col->addWidget(m_workflowBox);
    col->addStretch(1);

    auto* sep = new QFrame(this);
    sep->setObjectName("sidebarSeparator");
    sep->setFrameShape(QFrame::NoFrame);
    sep->setFixedHeight(1);
    sep->setAttribute(Qt::WA_StyledBackground);
    col->addWidget(sep);
    col->addWidget(navButton(QStringLiteral("\u260E"), "Support", "/support"));
    col->addWidget(navButton(QStringLiteral("?"), "Help Center", "/ask-ai"));
    col->addWidget(navButton(QStringLiteral("\u263A"), "Account", "/account"));

    connect(&ctx, &ShellContext::workflowStateChanged, this, &Sidebar::refresh);
    connect(&ctx, &ShellContext::workspaceChanged, this, &Sidebar::refresh);
    connect(&ctx, &ShellContext::currentRouteChanged, this, &Sidebar::refresh);
    // Applies the expanded layout and runs the first refresh; the main layout later applies the
    // stored state.
    setCollapsed(false);
}

QPushButton* Sidebar::navButton(const QString& icon, const QString& text, const QString& route) {
    auto* b = new QPushButton(this);
    b->setProperty("role", "nav");
    // The route is kept as a property alongside the map entry.
    b->setProperty("route", route);
    b->setIconSize(QSize(20, 20));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setCursor(Qt::PointingHandCursor);
    b->setAccessibleName(text);
    b->setProperty("navIcon", icon);
    // Icon and label are kept as properties so refresh can rebuild the text whenever the collapsed
    // state changes.
    b->setProperty("label", text);
    connect(b, &QPushButton::clicked, this, [this, route] { m_ctx.navigate(route); });
    // Keyed by route: a second button for the same route would replace the first in the map.
    m_linkButtons.insert(route, b);
    return b;
}

void Sidebar::setCollapsed(bool collapsed) {
    m_collapsed = collapsed;
    // The width is fixed at 68 when collapsed and 264 when expanded; the layout never resizes the
    // sidebar beyond these.
    setFixedWidth(collapsed ? kCollapsedWidth : kExpandedWidth);
    m_title->setVisible(!collapsed);
    m_toggle->setText(collapsed ? QStringLiteral("\u00BB") : QStringLiteral("\u00AB"));
    m_toggle->setToolTip(collapsed ? "Expand sidebar (Ctrl+B)" : "Collapse sidebar (Ctrl+B)");
    m_workflowHeading->setVisible(!collapsed);
    m_progressLabel->setVisible(!collapsed);
    m_switcher->setCollapsed(collapsed);
    // refresh rebuilds every button's text and tooltip for the new width.
    refresh();
}

QString Sidebar::progressText() const { return m_progressLabel->text(); }

void Sidebar::refresh() {
    const bool hasWorkspace = m_ctx.activeWorkspaceId().has_value();
    // The whole workflow box, with its progress and stage buttons, is hidden without an active
    // workspace.
    m_workflowBox->setVisible(hasWorkspace);
    const auto& state = m_ctx.workflowState();
    const QString route = m_ctx.currentRoute();
    // Progress shows 0 until a workflow state exists, even if the context holds another value.
    const int p = state ? m_ctx.progress() : 0;
    m_progress->setValue(p);
    m_progressLabel->setText(QString::number(p) + "%");
    ui::setProp(m_progress, "tone", p >= 100 ? "success" : (p >= 60 ? "" : "warning"));

    for (auto it = m_linkButtons.begin(); it != m_linkButtons.end(); ++it) {
        QPushButton* b = it.value();
        const QString icon = b->property("navIcon").toString();
        const QString label = b->property("label").toString();
        const workflow::StageInfo* stage = nullptr;
        for (const auto& s : workflow::stages())
            if (QString::fromUtf8(s.route) == it.key()) stage = &s;
        // A link is active on its own route or under it. "/" is excluded from the prefix rule,
        // which would otherwise match every route. For example, "/encounters" is active on
        // "/encounters/x" but not on "/encountersx".
        const bool active = it.key() == route || (it.key() != "/" && route.startsWith(it.key() + "/"));
        ui::setProp(b, "active", active ? "true" : "false");
        // Links that are not stages show their glyph alone when collapsed and glyph plus label
        // when expanded.
        if (!stage) {
            b->setText(m_collapsed ? icon : icon + QStringLiteral("   ") + label);
            b->setToolTip(m_collapsed ? label : QString());
            continue;
        }
        // The status depends on the workflow state, the stage id and the current route.
        const StageStatus status = workflow::getStageStatus(state, stage->id, route.toStdString());
        const auto lock = workflow::getStageLockReason(state, stage->id);
        ui::setProp(b, "status", QString::fromLatin1(workflow::statusName(status)));
        // The icon is drawn from the status and step number, so it changes on every status change.
        b->setIcon(QIcon(icons::stageMark(status, stage->step)));
        if (m_collapsed) {
            // Too narrow for a glyph beside the mark: the mark alone stands for the stage.
            b->setText({});
            // For example, step 3 gives a tooltip of "3." followed by the label, with the lock
            // message on a second line when the stage is locked.
            QString tip = QStringLiteral("%1. %2").arg(stage->step).arg(label);
            if (status == StageStatus::Locked && lock) tip += "\n" + QString::fromStdString(lock->message);
            b->setToolTip(tip);
        } else {
            // Expanded stage buttons show the label only; the mark comes from the icon set above.
            b->setText(QStringLiteral("  ") + label);
            b->setToolTip(status == StageStatus::Locked && lock
                              ? QString::fromStdString(lock->message) + "\nClick to see what's needed"
                              : QString());
        }
    }
}

}  // namespace orvane::desktop
