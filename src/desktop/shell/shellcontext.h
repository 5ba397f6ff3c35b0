#pragma once
// What the shell gives every screen: the application state and its store,
// toasts, the workflow refresh and navigation.
//
// The store held here belongs to the GUI thread. Work on another thread opens
// its own connection with `store::Store::open(ctx.storeFile())`, which is what
// runLongAction (shell/longaction.h) does for you.

#include "shell/toast.h"
#include "store/store.h"
#include "store/workspaces.h"
#include "workflow/workflowstate.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>

class QWidget;

namespace orvane::desktop {

class ShellContext : public QObject {
    Q_OBJECT
public:
    // Takes the store opened by the start-up; the application state is built on it.
    ShellContext(std::unique_ptr<store::Store> store, QObject* parent = nullptr);
    ~ShellContext() override;

    store::AppState& appState() { return *m_appState; }
    store::Store& store() { return *m_store; }
    std::filesystem::path storeFile() const { return m_store->file(); }

    // The active workspace id, and the active period id when it belongs to it.
    std::optional<std::string> activeWorkspaceId() const;
    std::optional<std::string> activePeriodId() const;

    // ------------------------------------------------------------ toasts
    // Shows a toast (its id is assigned here); dismissed after its duration when that is above 0.
    QString showToast(Toast toast);
    void dismissToast(const QString& id);
    QString success(const QString& title, const QString& message = {});
    QString error(const QString& title, const QString& message = {});
    QString warning(const QString& title, const QString& message = {});
    QString info(const QString& title, const QString& message = {});

    // ------------------------------------------------------------ workflow
    // Recomputes the workflow state of the active workspace and period on a
    // worker thread. A request while a computation runs is run once after it.
    void refreshWorkflowState();
    // Same, but waits for the result (start-up, tests, screenshots).
    void refreshWorkflowStateNow();
    // None until the first computation succeeded (then only Setup is open).
    const workflow::MaybeState& workflowState() const { return m_workflowState; }
    const std::optional<workflow::NextAction>& nextAction() const { return m_nextAction; }
    int progress() const { return m_progress; }
    bool workflowComputing() const { return m_workflowRunning; }
    // True once a computation for the current workspace has finished (successfully or not).
    bool workflowSettled() const { return m_workflowSettled; }

    // ------------------------------------------------------------ workspaces
    // Call after the active workspace or period changed (switch, create,
    // period picker): notifies the sidebar and screens and refreshes the workflow.
    void notifyWorkspaceChanged();

    // ------------------------------------------------------------ navigation
    // Shows a route; with a tab id, asks the screen to open that tab.
    void navigate(const QString& route, const QString& tabId = {});
    QString currentRoute() const { return m_currentRoute; }
    // Set by the main layout when a route is shown.
    void setCurrentRoute(const QString& route);

    // The main window (parent for dialogs); may be null in tests.
    QWidget* window() const { return m_window; }
    void setWindow(QWidget* window) { m_window = window; }

    // Asks the application to restart its start-up from the beginning (after clearing all data).
    void requestRestart();
    // Call after the theme or the user profile was stored, so that the shell keeps its copies.
    void notifyPreferencesChanged() { emit preferencesChanged(); }

signals:
    void toastShown(const orvane::desktop::Toast& toast);
    void toastDismissed(const QString& id);
    void workflowStateChanged();
    void workspaceChanged();
    void navigationRequested(const QString& route, const QString& tabId);
    // Screens with tabs listen for this to open a tab chosen elsewhere (next-action bar).
    void tabRequested(const QString& route, const QString& tabId);
    void currentRouteChanged(const QString& route);
    void restartRequested();
    void preferencesChanged();

private:
    void startWorkflowComputation();
    void applyWorkflowResult(const std::string& workspaceId, const std::optional<std::string>& periodId,
                             std::optional<workflow::WorkflowSnapshot> snapshot);

    std::unique_ptr<store::Store> m_store;
    std::unique_ptr<store::AppState> m_appState;
    QPointer<QWidget> m_window;
    QString m_currentRoute = QStringLiteral("/");

    workflow::MaybeState m_workflowState;
    std::optional<workflow::NextAction> m_nextAction;
    int m_progress = 0;
    bool m_workflowRunning = false;
    bool m_workflowPending = false;
    bool m_workflowSettled = false;
    std::uint64_t m_workflowGeneration = 0;
};

}  // namespace orvane::desktop
