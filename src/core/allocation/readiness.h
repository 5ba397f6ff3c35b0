#pragma once
// The readiness check run before every preview and every run: errors block,
// warnings do not.

#include "allocation/allocationdata.h"

#include <string>
#include <vector>

namespace orvane::allocation {

struct ReadinessItem {
    std::string code;  // "NO_OVERHEAD_CC", "MISSING_REQUIRED_STAT_VALUES", "DRIVER_FALLBACK_USED", ...
    std::string message;
    std::vector<std::string> affectedCostCenters;  // per-cost-centre items only
};

struct ReadinessReport {
    bool isReady = false;
    std::vector<ReadinessItem> errors;
    std::vector<ReadinessItem> warnings;

    // The first error's message, or "Allocation readiness checks failed.".
    std::string firstErrorMessage() const;
};

ReadinessReport checkAllocationReadiness(const AllocationData& data, const StatisticOverrides& overrides);

}  // namespace orvane::allocation
