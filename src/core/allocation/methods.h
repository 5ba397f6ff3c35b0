#pragma once
// The two allocation methods, both in whole cents so that no cent is created
// or lost, and the direct solution of the reciprocal system in double
// precision that an auditor compares the iterated result with.

#include "allocation/costpools.h"
#include "allocation/steps.h"
#include "store/records/pipelinerecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::allocation {

inline constexpr int kMaxReciprocalIterations = 100;

struct MethodSummary {
    double totalOverheadAllocated = 0;  // sum of the positive allocatedCost
    std::string allocationMethod;       // "step_down" or "reciprocal"
    std::optional<std::int64_t> iterationsRequired;  // reciprocal only
};

struct MethodResult {
    std::vector<store::AllocationResult> results;  // one per pool, in pool order
    MethodSummary summary;
};

// Step-down: each overhead in step order sends its current pool (when above 0)
// to its recipients in proportion to their statistic values. An overhead is
// closed once its step has been taken: later steps do not send to it, and its
// share goes to the remaining recipients in proportion to their values.
MethodResult runStepDownAllocation(const std::vector<CostPool>& pools, const std::vector<AllocationStep>& steps);

// Reciprocal: every overhead's total (its pool plus what it receives) is sent
// out again each iteration until the totals in cents repeat (a fixed point or
// a cycle), at most kMaxReciprocalIterations times; the overheads end at 0 and
// a residual from a cycle or the cap goes to the largest final cost centre.
MethodResult runReciprocalAllocation(const std::vector<CostPool>& pools, const std::vector<AllocationStep>& steps);

// The final cost of every pool that is not an overhead, from the reciprocal
// equations solved directly (Gaussian elimination with partial pivoting), in
// pool order; none when the overheads' system is singular (they send
// everything round among themselves).
struct ExactSolution {
    std::vector<std::string> costCenterIds;
    std::vector<double> finalCosts;
};
std::optional<ExactSolution> solveReciprocalExactly(const std::vector<CostPool>& pools,
                                                    const std::vector<AllocationStep>& steps);

}  // namespace orvane::allocation
