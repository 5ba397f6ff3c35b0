#pragma once
// The workflow state that gates the costing pipeline: which stages and tabs
// are open, their statuses, the next action and the overall progress. It is
// computed from a workspace's records and never stored.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::workflow {

// ---------------------------------------------------------------- pipeline stages

struct StageInfo {
    int step;                // 1-based position in the pipeline
    const char* id;          // "setup", "cost-centers", "gl", ...
    const char* label;       // "Setup", "Cost Centers", "GL Entry", ...
    const char* route;       // "/setup", "/cost-centers", "/gl-accounts", ...
    const char* dohNumeral;  // DoH costing stage ("i".."vi"), or "" when none applies
};

// The nine stages in pipeline order. The table is constant data, so screens
// may read it while static objects are being constructed.
std::span<const StageInfo> stages();
const StageInfo* findStage(std::string_view stageId);
// The route of a stage ("gl" -> "/gl-accounts"); empty for an unknown id.
std::string_view stageRoute(std::string_view stageId);
// Whether `route` is `base` or a route below it ("/encounters/x" is under "/encounters").
bool isUnderRoute(std::string_view route, std::string_view base);
// The stage whose route equals `route` or is a prefix of it ("/encounters/x" -> encounters).
const StageInfo* stageForRoute(std::string_view route);

// ---------------------------------------------------------------- the state

struct WorkflowState {
    bool hasWorkspace = false;
    bool hasCostingPeriod = false;

    bool hasCostCenters = false;
    std::int64_t costCenterCount = 0;
    std::int64_t finalCCCount = 0;
    std::int64_t overheadCCCount = 0;
    std::int64_t unmappedBucketCount = 0;

    bool hasGLData = false;
    std::int64_t glRowCount = 0;
    double glTotalAmount = 0;

    bool hasClaimsImported = false;
    std::int64_t claimCount = 0;
    std::int64_t clinicianCount = 0;
    std::int64_t unmappedClinicianCount = 0;

    std::int64_t encounterCount = 0;
    bool hasEncountersGenerated = false;
    bool hasEncountersReviewed = false;

    bool hasStatData = false;
    std::int64_t missingStatCount = 0;

    bool hasAllocationRun = false;
    bool allocationApproved = false;
    bool canGenerateXML = false;

    bool hasProductsConfigured = false;
    std::int64_t productCount = 0;
    std::int64_t productsWithRVU = 0;
    std::int64_t productsWithActivityCodes = 0;
    std::int64_t productsWithoutMapping = 0;
    std::int64_t unmappedProductCount = 0;
    std::int64_t openProductMappingIssueCount = 0;
    bool productMappingComplete = false;

    bool hasCostingRun = false;
    bool costingApproved = false;
    std::optional<std::string> costingRunId;
    double costingTotalCost = 0;
    std::int64_t costingRecordCount = 0;
    std::int64_t costingWarningCount = 0;
    std::int64_t costingCriticalFindings = 0;
    std::int64_t costingMajorFindings = 0;
    bool costingQaPass = true;

    bool hasReconRun = false;
    bool reconPassed = false;
    double variancePercent = 0;
    bool glVerified = false;
    bool signedOff = false;
    std::optional<std::string> signedOffBy;
    std::optional<std::string> signedOffAt;

    bool hasWIPData = false;
    std::int64_t wipIssueCount = 0;

    bool xmlGenerated = false;
    bool isSubmitted = false;
};

// ---------------------------------------------------------------- gate results

// The status of a stage or tab (named so that it does not hide orvane::Status, the result type).
enum class StageStatus { Current, Complete, Warning, Available, Locked, Optional };
// "current", "complete", "warning", "available", "locked", "optional"
const char* statusName(StageStatus status);

enum class Severity { Blocking, Warning, Info };
const char* severityName(Severity severity);  // "blocking", "warning", "info"

struct NextAction {
    std::string message;
    std::string actionLabel;
    std::string stagePath;
    std::optional<std::string> tabId;
    Severity severity = Severity::Info;
};

struct LockReason {
    std::string message;
    std::vector<std::string> blockedBy;  // stage or tab ids; the first is the one to go to
    std::optional<std::string> actionLabel;
    std::optional<std::string> actionPath;
};

// "{n} {word}{s}" pieces: the plural ending only when n > 1.
std::string pluralS(std::int64_t n);

// ---------------------------------------------------------------- stage gating
// A state of std::nullopt means "not computed yet": only Setup is open then.

using MaybeState = std::optional<WorkflowState>;

inline constexpr const char* kLoadingWorkflowMessage = "Loading workflow state...";

bool isStageAccessible(const MaybeState& state, std::string_view stageId);
std::optional<LockReason> getStageLockReason(const MaybeState& state, std::string_view stageId);
StageStatus getStageStatus(const MaybeState& state, std::string_view stageId, std::string_view currentRoute);

// The first unmet pipeline requirement, as a lock reason blocked by its stage.
std::optional<LockReason> firstUnmetRequirement(const WorkflowState& state, std::string* stageId = nullptr);

std::optional<NextAction> computeNextAction(const WorkflowState& state);
// Whole percent of 100 from the weighted facts.
int computeOverallProgress(const WorkflowState& state);

// ---------------------------------------------------------------- tab gating
// Encounters tabs: import, clinicians, generate, review.
// Allocation tabs: stats, config, preview, results.

bool isTabAccessible(const MaybeState& state, std::string_view tabId);
std::optional<LockReason> getTabLockReason(const MaybeState& state, std::string_view tabId);
// `currentTab` is the tab that is open on the screen.
StageStatus getTabStatus(const MaybeState& state, std::string_view tabId, std::string_view currentTab);

// ---------------------------------------------------------------- computation

// Computes the state for a workspace and optionally one of its periods. Reads
// counts and streams the big tables; throws store::StoreError on store failure.
WorkflowState computeWorkflowState(store::Store& store, const std::string& workspaceId,
                                   const std::optional<std::string>& periodId);

struct WorkflowSnapshot {
    WorkflowState state;
    std::optional<NextAction> nextAction;
    int progress = 0;
    std::string computedAt;  // ISO-8601 UTC
};

// computeWorkflowState plus next action and progress. On failure logs
// "[WorkflowStore] Failed to refresh workflow state: ..." and returns none.
std::optional<WorkflowSnapshot> refreshWorkflowState(store::Store& store, const std::string& workspaceId,
                                                     const std::optional<std::string>& periodId);

}  // namespace orvane::workflow
