/*
 * Owns the store and the application state built on it, and acts as the signal hub that screens
 * share. Toasts get an id, are announced by signal and are dismissed by a timer. Workflow
 * recomputation runs through runLongAction; the running and pending flags merge overlapping
 * requests, and a generation counter drops results that have been overtaken. applyWorkflowResult
 * stores the snapshot and emits workflowStateChanged, and notifyWorkspaceChanged clears that state
 * before asking again. Navigation is only emitted as a request for the main layout to act on.
 */
#include "shell/shellcontext.h"

#include "common/keys.h"
#include "shell/longaction.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace orvane::desktop {

ShellContext::ShellContext(std::unique_ptr<store::Store> store, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_appState(std::make_unique<store::AppState>(*m_store)) {}

ShellContext::~ShellContext() = default;

std::optional<std::string> ShellContext::activeWorkspaceId() const {
    const auto& ws = m_appState->activeWorkspace();
    if (!ws) return std::nullopt;
    return ws->id;
}

std::optional<std::string> ShellContext::activePeriodId() const {
    const auto p = m_appState->stagePeriod();
    if (!p) return std::nullopt;
    return p->id;
}

// ---------------------------------------------------------------- toasts

QString ShellContext::showToast(Toast toast) {
    // Any id the caller put in the toast is replaced by a freshly made key.
    toast.id = QString::fromStdString(keys::makeKey("toast"));
    emit toastShown(toast);
    if (toast.durationMs > 0) {
        const QString id = toast.id;
        // Using this as the timer context means the dismissal is dropped if the context is
        // destroyed first.
        QTimer::singleShot(toast.durationMs, this, [this, id] { dismissToast(id); });
    }
    return toast.id;
}

void ShellContext::dismissToast(const QString& id) { emit toastDismissed(id); }

QString ShellContext::success(const QString& title, const QString& message) {
    return showToast({{}, ToastType::Success, title, message, kDefaultToastMs});
}
QString ShellContext::error(const QString& title, const QString& message) {
    // Error toasts use kErrorToastMs; the other three kinds use kDefaultToastMs.
    return showToast({{}, ToastType::Error, title, message, kErrorToastMs});
}
QString ShellContext::warning(const QString& title, const QString& message) {
    return showToast({{}, ToastType::Warning, title, message, kDefaultToastMs});
}
QString ShellContext::info(const QString& title, const QString& message) {
    return showToast({{}, ToastType::Info, title, message, kDefaultToastMs});
}

// ---------------------------------------------------------------- workflow

void ShellContext::refreshWorkflowState() {
    if (m_workflowRunning) {
        // Dropping the request would leave the gates showing the data from
        // before the change that asked for it; run once more afterwards instead.
        m_workflowPending = true;
        return;
    }
    startWorkflowComputation();
}

void ShellContext::startWorkflowComputation() {
    const auto workspaceId = activeWorkspaceId();
    const auto periodId = activePeriodId();
    // The generation rises on every start, including the no-workspace path, so any worker result
    // still in flight becomes stale.
    const std::uint64_t generation = ++m_workflowGeneration;
    if (!workspaceId) {
        // Without a workspace the state is known without reading anything.
        applyWorkflowResult({}, periodId, workflow::refreshWorkflowState(*m_store, "", std::nullopt));
        return;
    }
    m_workflowRunning = true;
    // Pending is cleared here because this run reads the latest data.
    m_workflowPending = false;
    using Snap = std::optional<workflow::WorkflowSnapshot>;
    runLongAction<Snap, ProgressSnapshot>(
        *this, this,
        [ws = *workspaceId, periodId](store::Store& st, Progress<ProgressSnapshot>&, const CancelToken&) {
            return workflow::refreshWorkflowState(st, ws, periodId);
        },
        {},
        [this, generation, ws = *workspaceId, periodId](LongActionOutcome<Snap> outcome) {
            // Cleared before the generation check so that a pending rerun below can start.
            m_workflowRunning = false;
            if (generation == m_workflowGeneration) {
                Snap snap;
                // A failed or cancelled run leaves snap empty, which resets the state and sets
                // progress to 0 in applyWorkflowResult.
                if (outcome.ok()) snap = std::move(*outcome.value);
                applyWorkflowResult(ws, periodId, std::move(snap));
            }
            if (m_workflowPending) {
                m_workflowPending = false;
                startWorkflowComputation();
            }
        });
}

void ShellContext::applyWorkflowResult(const std::string& workspaceId, const std::optional<std::string>& periodId,
                                       std::optional<workflow::WorkflowSnapshot> snapshot) {
    // A result for a workspace that is no longer active is of no use.
    if (activeWorkspaceId().value_or("") != workspaceId) return;
    // The period id is passed in but only the workspace id is checked here.
    if (snapshot) {
        m_workflowState = snapshot->state;
        m_nextAction = snapshot->nextAction;
        m_progress = snapshot->progress;
    } else {
        m_workflowState.reset();
        m_nextAction.reset();
        m_progress = 0;
    }
    // Settled is set even when the snapshot is empty, which marks a failed computation as
    // finished.
    m_workflowSettled = true;
    emit workflowStateChanged();
}

void ShellContext::refreshWorkflowStateNow() {
    refreshWorkflowState();
    // Returns at once when the result was applied synchronously (no workspace) and nothing is
    // running.
    if (!m_workflowRunning) return;
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto conn = connect(this, &ShellContext::workflowStateChanged, &loop, [this, &loop] {
        // A pending rerun keeps m_workflowRunning true, so the wait continues through it until the
        // last run ends.
        if (!m_workflowRunning) loop.quit();
    });
    // After 60000 ms the guard stops the wait even if a computation is still running.
    guard.start(60000);
    while (m_workflowRunning && guard.isActive()) loop.exec();
    disconnect(conn);
}

// ---------------------------------------------------------------- workspaces

void ShellContext::notifyWorkspaceChanged() {
    // The state is cleared before the signals are emitted, so listeners see no state and progress
    // 0 until the new computation settles.
    m_workflowState.reset();
    m_nextAction.reset();
    m_progress = 0;
    m_workflowSettled = false;
    emit workspaceChanged();
    emit workflowStateChanged();
    refreshWorkflowState();
}

// ---------------------------------------------------------------- navigation

void ShellContext::navigate(const QString& route, const QString& tabId) { emit navigationRequested(route, tabId); }

void ShellContext::setCurrentRoute(const QString& route) {
    // An unchanged route emits nothing, so the bar and sidebar skip a redundant refresh.
    if (route == m_currentRoute) return;
    m_currentRoute = route;
    emit currentRouteChanged(route);
}

void ShellContext::requestRestart() { emit restartRequested(); }

}  // namespace orvane::desktop
