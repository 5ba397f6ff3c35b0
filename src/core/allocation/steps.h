#pragma once
// Allocation steps: for each overhead cost centre in step order, the selected
// statistic and the positive value of every covered recipient.

#include "allocation/allocationdata.h"
#include "common/result.h"
#include "store/records/pipelinerecords.h"

#include <string>
#include <vector>

namespace orvane::allocation {

using AllocationStep = store::AllocationRunStep;

// "No statistic configured" when nothing is selected, else the statistic's label.
std::string statisticDisplayLabel(const std::optional<std::string>& statistic);

// The recipients and the statistic selection of one overhead cost centre.
struct OverheadSelection {
    const store::CostCenter* overhead = nullptr;
    std::vector<std::string> recipients;
    StatisticSelection selection;
};
OverheadSelection selectForOverhead(const AllocationData& data, const store::CostCenter& overhead,
                                    const StatisticOverrides& overrides);

// The active overheads in the given order (ids that name no active overhead
// are dropped; one missing from a non-empty order gets no step), or in read
// order when the order is empty.
std::vector<const store::CostCenter*> orderedOverheads(const AllocationData& data,
                                                       const std::vector<std::string>& overheadOrder);

// Fails (InvalidInput) on the first overhead whose selection is incomplete,
// naming it, the statistic and the number of missing recipients.
Result<std::vector<AllocationStep>> buildAllocationSteps(const AllocationData& data,
                                                         const std::vector<std::string>& overheadOrder,
                                                         const StatisticOverrides& overrides);

}  // namespace orvane::allocation
