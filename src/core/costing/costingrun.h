#pragma once
// The Costing stage's actions: a costing run (checklist, patient costing,
// product costing, findings, manifest, audit), its approval, and the
// acknowledgement of a flagged QA warning check.

#include "common/progress.h"
#include "common/result.h"
#include "costing/costingengine.h"
#include "costing/costingfindings.h"
#include "costing/costingpreflight.h"
#include "store/records/pipelinerecords.h"
#include "store/records/qarecords.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::costing {

struct CostingNotice {
    std::string title;
    std::string message;
};

inline constexpr const char* kSubmittedCostingMessage =
    "This workspace is submitted and locked. Costing is view-only.";
inline constexpr const char* kNoManifestMessage =
    "Costing approval requires a run manifest. Re-run costing to generate compliance checks.";
inline constexpr std::size_t kMinAcknowledgementReason = 10;

struct CostingRunOutcome {
    bool blocked = false;  // the checklist stopped the run before anything was costed
    std::string message;   // when blocked: the first failed check's message
    CostingNotice notice;
    CostingPreflight checklist;
    std::vector<std::string> warnings;  // the engine's, then the product run's
    std::optional<PatientCostingResult> engine;
    std::optional<store::ProductCostRun> run;
    CostingFindings findings;  // when blocked: the failed checks only
    std::optional<store::CostingRunManifest> manifest;
};

// "Run Product Costing" for the workspace's active period. A failure after the
// checklist keeps whatever the engine and the product run had stored; the
// run then has no manifest and cannot be approved.
Result<CostingRunOutcome> runCosting(store::Store& store, std::string_view workspaceId, std::string_view periodId,
                                     Progress<ProgressSnapshot>* progress = nullptr,
                                     const CancelToken* cancel = nullptr);

struct ApprovalOutcome {
    store::ProductCostRun run;
    store::CostingRunManifest manifest;
    CostingNotice notice;
};
// What a refused approval notifies, beside the error's message.
CostingNotice approvalBlockedNotice(const Error& error);

// "Approve Costing Results": refused (Conflict) without a manifest of the
// latest run, or while it has critical or major findings.
Result<ApprovalOutcome> approveCosting(store::Store& store, std::string_view workspaceId, std::string_view periodId);

struct AcknowledgementOutcome {
    store::CostingQaAcknowledgement acknowledgement;
    store::CostingRunManifest manifest;  // the latest manifest, its QA findings evaluated again
};
// Acknowledges a check that the latest run flagged as a warning, with a reason
// of at least ten characters. The latest manifest and its run take the new
// finding counts at once, so that an acknowledged check stops blocking
// approval without a new run.
Result<AcknowledgementOutcome> acknowledgeQaCheck(store::Store& store, std::string_view workspaceId,
                                                  std::string_view periodId, std::string_view checkId,
                                                  std::string_view reason);

// The findings of a stored manifest.
std::vector<CostingFinding> manifestFindings(const store::CostingRunManifest& manifest);

}  // namespace orvane::costing
