#pragma once
// Allocation runs: preview, run (checked and stored with what it was computed
// from), the period's runs, approval, the bucket view, and the approved run
// that patient costing reads.
//
// For the costing engine: `approvedAllocationRun` gives the newest approved
// run of a period. Each of its `results` of type "final" carries the
// cost centre's bucket and `receivedAllocations` (sending overhead id ->
// amount in AED, two decimals); the amounts of all final results sum to the
// period's overhead pools to the cent.

#include "allocation/allocationdata.h"
#include "allocation/costpools.h"
#include "allocation/methods.h"
#include "common/result.h"
#include "store/records/pipelinerecords.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::allocation {

struct AllocationRequest {
    std::string workspaceId;
    std::string periodId;
    std::string method = "reciprocal";
    std::vector<std::string> overheadOrder;  // empty: the overheads in read order
    StatisticOverrides overrides;
};

// What a preview and a run start from: the period belongs to the workspace
// and is not locked, the method is known, readiness passes and the steps build.
struct PreparedAllocation {
    std::string method;
    AllocationData data;
    CostPools pools;  // points into `data`
    std::vector<AllocationStep> steps;

    PreparedAllocation() = default;
    PreparedAllocation(const PreparedAllocation&) = delete;
    PreparedAllocation& operator=(const PreparedAllocation&) = delete;
    PreparedAllocation(PreparedAllocation&&) = default;
    PreparedAllocation& operator=(PreparedAllocation&&) = default;
};
Result<PreparedAllocation> prepareAllocation(store::Store& store, const AllocationRequest& request);

// ---------------------------------------------------------------- preview

struct PreviewSummary {
    double totalCost = 0;
    double overheadCost = 0;
    double finalCost = 0;
    std::int64_t overheadCostCenterCount = 0;
    std::int64_t finalCostCenterCount = 0;
    double overheadPercentage = 0;
};

struct PreviewShare {
    std::string toCostCenterId;
    std::string toCostCenterName;
    double statisticValue = 0;
    double percentage = 0;
    double amount = 0;  // unrounded
};

struct OverheadPreview {
    std::string costCenterId;
    std::string costCenterName;
    double originalCost = 0;
    std::string selectedStatistic;
    std::vector<std::string> availableStatistics;
    std::vector<PreviewShare> distribution;  // largest amount first
};

struct PreviewWarning {
    std::string type;      // "zero_stats" or "missing_stats"
    std::string severity;  // "warning" or "error"
    std::string costCenterId;
    std::string costCenterName;
    std::string message;
    std::string suggestion;
};

struct AllocationPreview {
    std::string method;
    PreviewSummary summary;
    std::vector<OverheadPreview> overheadPreviews;
    std::vector<PreviewWarning> warnings;
    bool canProceed = false;
};

// A one-level view of each overhead's direct distribution (not a method's result).
Result<AllocationPreview> previewAllocation(store::Store& store, const AllocationRequest& request);

// ---------------------------------------------------------------- runs

// Checks readiness, builds pools and steps, runs the method, checks the result
// and stores it with status "completed", its inputs and its checks. Nothing is
// stored when readiness, the steps or the checks fail.
Result<store::AllocationRun> runAllocation(store::Store& store, const AllocationRequest& request);

// The invariants of a sound run in cents and, for reciprocal, the comparison
// with the direct solution.
store::AllocationRunChecks checkAllocationRun(const std::string& method, const std::vector<CostPool>& pools,
                                              const std::vector<AllocationStep>& steps,
                                              const std::vector<store::AllocationResult>& results);

// Recomputes a stored run from the inputs it recorded and compares every
// final cost and received amount to the cent.
Status reproduceAllocationRun(const store::AllocationRun& run);

// The period's runs, newest `createdAt` first.
std::vector<store::AllocationRun> listAllocationRuns(store::Store& store, const std::string& workspaceId,
                                                     const std::string& periodId);
// The newest approved run of the period (by `createdAt`), if any.
std::optional<store::AllocationRun> approvedAllocationRun(store::Store& store, const std::string& workspaceId,
                                                          const std::string& periodId);

// Approves the latest run of its period: NotFound for an unknown run,
// Conflict for an older run, an approved run or a submitted workspace. An
// empty user name is stored as "Unknown User".
Result<store::AllocationRun> approveAllocationRun(store::Store& store, const std::string& runId,
                                                  const std::string& userName);

// ---------------------------------------------------------------- bucket view

struct BucketSummaryRow {
    std::string bucket;
    double directCost = 0;
    double allocatedCost = 0;
    double totalCost = 0;
    std::int64_t costCenterCount = 0;
    double allocationPercentage = 0;
};
// Final results with a bucket, per bucket, largest total first.
std::vector<BucketSummaryRow> summariseByBucket(const std::vector<store::AllocationResult>& results);

// The results' cards: direct costs and allocated amounts of the final results.
struct RunTotals {
    double directCost = 0;
    double allocated = 0;
    std::int64_t overheadCount = 0;
    std::int64_t finalCount = 0;
};
RunTotals runTotals(const store::AllocationRun& run);

}  // namespace orvane::allocation
