#pragma once
// The Allocation stage (route "/allocation"): the stage frame with its
// counters and blocking states, the error banner, and the gated tabs
// "Readiness", "Enter Data", "Preview" and "Results". The screen owns the
// stage's state (the data snapshot, the method, order and statistic choices,
// the preview and the runs) and runs every action; the tabs show that state.

#include "allocation/allocationconfig.h"
#include "allocation/allocationdata.h"
#include "allocation/runs.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvane::desktop {

class EnterDataTab;
class GatedTabs;
class PreviewTab;
class ReadinessTab;
class ResultsTab;
class ShellContext;

class AllocationScreen : public QWidget {
    Q_OBJECT
public:
    explicit AllocationScreen(ShellContext& ctx, QWidget* parent = nullptr);

    ShellContext& context() { return m_ctx; }
    GatedTabs* tabs() const { return m_tabs; }
    ReadinessTab* readinessTab() const { return m_readiness; }
    EnterDataTab* enterDataTab() const { return m_enterData; }
    PreviewTab* previewTab() const { return m_previewTab; }
    ResultsTab* resultsTab() const { return m_results; }

    // ------------------------------------------------------------ state the tabs show
    const allocation::AllocationData& data() const { return m_data; }
    const allocation::StageConfig& config() const { return m_config; }
    const std::optional<allocation::AllocationPreview>& preview() const { return m_preview; }
    const std::vector<store::AllocationRun>& runs() const { return m_runs; }
    // The run the Results tab shows: the one picked in the history, else the newest.
    const store::AllocationRun* shownRun() const;
    bool busy() const { return m_busy; }
    // Changes whenever the data snapshot or the statistic choices change.
    std::uint64_t stateVersion() const { return m_stateVersion; }
    // The text of the error banner (empty when hidden).
    QString errorText() const;

    // ------------------------------------------------------------ actions
    void setMethod(const std::string& method);
    // Sets (or with none removes) an overhead's statistic choice.
    void setOverride(const std::string& costCenterId, const std::optional<std::string>& statistic);
    void showRun(const std::string& runId);
    void autoFill();
    void generatePreview();
    void runAllocation();
    void approveShownRun();
    bool exportDriverTemplate(const QString& path);
    void importDriverTemplate(const QString& path);
    void importMinutes(const QString& path);
    // Re-reads the store (after an outside change) and redraws every tab.
    void reload();

signals:
    // After an action has finished (tests wait on this).
    void actionFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildFrame();
    void renderFrame();
    void refreshTabs();
    void applyGating();
    bool saveConfig();
    void showError(const QString& message, const QString& code);
    void clearError();
    // Runs `work` on a worker thread unless another action runs; `done` gets the outcome on this thread.
    template <class R>
    void startAction(std::function<R(store::Store&)> work, std::function<void(R)> done, const QString& fallbackError);

    ShellContext& m_ctx;
    QVBoxLayout* m_column = nullptr;
    QLabel* m_counters = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QLabel* m_bannerMeaning = nullptr;
    QWidget* m_blocker = nullptr;
    QVBoxLayout* m_blockerLayout = nullptr;
    GatedTabs* m_tabs = nullptr;
    ReadinessTab* m_readiness = nullptr;
    EnterDataTab* m_enterData = nullptr;
    PreviewTab* m_previewTab = nullptr;
    ResultsTab* m_results = nullptr;

    std::string m_scopeKey;  // workspace and period the state belongs to
    allocation::AllocationData m_data;
    allocation::StageConfig m_config;
    std::optional<allocation::AllocationPreview> m_preview;
    std::vector<store::AllocationRun> m_runs;
    std::string m_shownRunId;
    QString m_pendingTab;  // opened once the workflow state allows it
    bool m_busy = false;
    std::uint64_t m_stateVersion = 0;
};

}  // namespace orvane::desktop
