#pragma once
// What an allocation reads from the store, read once: the workspace's cost
// centres, its GL rows and the period-merged statistic values. Readiness,
// pools, steps, preview, run, the readiness table and the driver grid all
// work on this snapshot.

#include "allocation/statistics.h"
#include "common/result.h"
#include "store/records/ledgerrecords.h"
#include "store/records/pipelinerecords.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::allocation {

struct AllocationData {
    std::string workspaceId;
    std::optional<std::string> periodId;
    std::vector<store::CostCenter> costCenters;  // every cost centre of the workspace, in read order
    std::vector<store::GlAccount> glAccounts;    // every GL row of the workspace
    std::vector<store::AllocationStatValue> statistics;  // period-merged
    ValuesByStatistic values;                            // the same, grouped by canonical statistic

    // Active overhead / final cost centres, in read order.
    std::vector<const store::CostCenter*> overheads() const;
    std::vector<const store::CostCenter*> finals() const;
    // Active cost centres that are not excluded (the pools and recipients), in read order.
    std::vector<const store::CostCenter*> participants() const;
    const store::CostCenter* find(const std::string& costCenterId) const;
    // The value record of a cost centre under a canonical statistic, or null.
    const store::AllocationStatValue* valueOf(const std::string& statistic, const std::string& costCenterId) const;
};

AllocationData loadAllocationData(store::Store& store, const std::string& workspaceId,
                                  const std::optional<std::string>& periodId);

// The period belongs to the workspace (else NotFound, "Costing period not
// found for this workspace.") and the workspace is not submitted (else Conflict).
Status requireWritablePeriod(store::Store& store, const std::string& workspaceId, const std::string& periodId);

bool isActiveOverhead(const store::CostCenter& cc);
bool isActiveFinal(const store::CostCenter& cc);

}  // namespace orvane::allocation
