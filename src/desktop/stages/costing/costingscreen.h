#pragma once
// The Costing stage (route "/costing"): the heading, the error area and the
// gated tabs "Run Costing", "Review Results" and "Approve". The screen owns
// the stage's state (the checklist, the latest run with its manifest and
// totals, what the last press of the run button gave) and runs every action
// on a worker thread; the tabs show that state.

#include "costing/costingengine.h"
#include "costing/costingfindings.h"
#include "costing/costingpreflight.h"
#include "costing/productcostsummary.h"
#include "store/records/pipelinerecords.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace orvane::desktop {

class ApproveTab;
class GatedTabs;
class LongActionHandle;
class ReviewTab;
class RunTab;
class ShellContext;

// What the stage reads from the store for the active period.
struct CostingStageData {
    costing::CostingPreflight checklist;
    std::optional<store::ProductCostRun> run;                // the latest
    std::optional<store::CostingRunManifest> manifest;       // the latest
    std::optional<costing::ProductCostSummary> summary;      // of the latest run
    std::string summaryRunId;
};

class CostingScreen : public QWidget {
    Q_OBJECT
public:
    explicit CostingScreen(ShellContext& ctx, QWidget* parent = nullptr);

    ShellContext& context() { return m_ctx; }
    GatedTabs* tabs() const { return m_tabs; }
    RunTab* runTab() const { return m_runTab; }
    ReviewTab* reviewTab() const { return m_reviewTab; }
    ApproveTab* approveTab() const { return m_approveTab; }

    // ------------------------------------------------------------ state the tabs show
    const CostingStageData& data() const { return m_data; }
    bool loaded() const { return m_loaded; }
    bool submitted() const;
    // Busy while the store is read or an action runs.
    bool busy() const { return m_loading || m_action != Action::None; }
    bool running() const { return m_action == Action::Run; }
    bool approving() const { return m_action == Action::Approve; }
    LongActionHandle* runHandle() const { return m_runHandle; }
    // Whether the latest run can be approved: its manifest exists and blocks nothing.
    bool approvalBlocked() const;
    std::int64_t blockingFindingCount() const;
    // The findings the review lists: those of the last press, else the latest manifest's.
    std::vector<costing::CostingFinding> findings() const;
    // The warnings of the last press of "Run Product Costing".
    const std::vector<std::string>& pressWarnings() const { return m_pressWarnings; }
    const std::optional<costing::CostLineage>& lineage() const { return m_lineage; }
    QString lineageError() const { return m_lineageError; }
    bool explaining() const { return m_action == Action::Explain; }
    // The text of the error area (empty when hidden).
    QString errorText() const;
    // The year of the active period, or empty.
    QString periodYear() const;

    // ------------------------------------------------------------ actions
    void runCosting();
    void approveCosting();
    // Refused (with its message in the error area) for a reason under ten characters.
    bool acknowledgeCheck(const QString& checkId, const QString& reason);
    // Asks for a file, then writes the latest run's product cost CSV there.
    void exportCsv();
    void exportCsvTo(const QString& path);
    QString defaultExportName() const;
    void explainClaim(const QString& claimId);
    // Re-reads the store on a worker thread and redraws every tab.
    void reload();

signals:
    // After a load or an action has finished (tests wait on this).
    void actionFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Action { None, Run, Approve, Export, Explain };
    void buildFrame();
    void renderFrame();
    void refreshTabs();
    void applyGating();
    void showError(const QString& message);
    void clearError();
    void finishAction();

    ShellContext& m_ctx;
    QLabel* m_subtitle = nullptr;
    QWidget* m_lockNotice = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QWidget* m_blocker = nullptr;
    QVBoxLayout* m_blockerLayout = nullptr;
    QLabel* m_loadingLabel = nullptr;
    GatedTabs* m_tabs = nullptr;
    RunTab* m_runTab = nullptr;
    ReviewTab* m_reviewTab = nullptr;
    ApproveTab* m_approveTab = nullptr;

    std::string m_scopeKey;
    CostingStageData m_data;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_reloadPending = false;
    std::uint64_t m_loadGeneration = 0;
    Action m_action = Action::None;
    LongActionHandle* m_runHandle = nullptr;
    std::optional<std::vector<costing::CostingFinding>> m_pressFindings;
    std::vector<std::string> m_pressWarnings;
    std::optional<costing::CostLineage> m_lineage;
    QString m_lineageError;
    QString m_pendingTab;
};

}  // namespace orvane::desktop
