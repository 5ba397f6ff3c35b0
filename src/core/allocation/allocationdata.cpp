/*
 * Reads a workspace's cost centres, GL accounts and period-merged statistic values once into an
 * AllocationData snapshot and answers lookups over it. overheads, finals and participants filter
 * costCenters by isActive and type and return pointers into that vector, so the pointers are valid
 * only while costCenters is not resized or destroyed. requireWritablePeriod combines the
 * period-ownership check with the workspace lock check for callers about to write.
 */
#include "allocation/allocationdata.h"

#include "ledger/costcenters.h"
#include "ledger/glentry.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"

namespace orvane::allocation {

bool isActiveOverhead(const store::CostCenter& cc) { return cc.isActive && cc.type == ledger::kTypeOverhead; }
bool isActiveFinal(const store::CostCenter& cc) { return cc.isActive && cc.type == ledger::kTypeFinal; }

std::vector<const store::CostCenter*> AllocationData::overheads() const {
    std::vector<const store::CostCenter*> out;
    for (const auto& cc : costCenters)
        if (isActiveOverhead(cc)) out.push_back(&cc);
    return out;
}

std::vector<const store::CostCenter*> AllocationData::finals() const {
    std::vector<const store::CostCenter*> out;
    for (const auto& cc : costCenters)
        if (isActiveFinal(cc)) out.push_back(&cc);
    return out;
}

std::vector<const store::CostCenter*> AllocationData::participants() const {
    std::vector<const store::CostCenter*> out;
    for (const auto& cc : costCenters)
        if (cc.isActive && cc.type != ledger::kTypeExcluded) out.push_back(&cc);
    return out;
}

// Linear scan that returns the first match, whether active or not; null when no cost centre has
// that id.
const store::CostCenter* AllocationData::find(const std::string& costCenterId) const {
    for (const auto& cc : costCenters)
        if (cc.id == costCenterId) return &cc;
    return nullptr;
}

// Two-level lookup, first by canonical statistic and then by cost centre id; a miss at either
// level gives null.
const store::AllocationStatValue* AllocationData::valueOf(const std::string& statistic,
                                                          const std::string& costCenterId) const {
    const auto byStat = values.find(statistic);
    if (byStat == values.end()) return nullptr;
    const auto it = byStat->second.find(costCenterId);
    return it == byStat->second.end() ? nullptr : &it->second;
}

AllocationData loadAllocationData(store::Store& store, const std::string& workspaceId,
                                  const std::optional<std::string>& periodId) {
    AllocationData d;
    d.workspaceId = workspaceId;
    d.periodId = periodId;
    d.costCenters = ledger::listCostCenters(store, workspaceId);
    d.glAccounts = ledger::listGlAccounts(store, workspaceId);
    d.statistics = loadAllocationStatistics(store, workspaceId, periodId);
    // values is built from statistics, so both hold the same records, only grouped differently.
    d.values = groupStatisticValues(d.statistics);
    return d;
}

Status requireWritablePeriod(store::Store& store, const std::string& workspaceId, const std::string& periodId) {
    const auto period = store.getRecord<store::CostingPeriod>(periodId);
    // A period that exists but belongs to another workspace gets the same NotFound answer as a
    // missing one.
    if (!period || period->workspaceId != workspaceId)
        return Status::failure("Costing period not found for this workspace.", ErrorKind::NotFound);
    if (auto unlocked = ledger::requireUnlocked(store, workspaceId); !unlocked)
        return Status::failure(unlocked.error(), ErrorKind::Conflict);
    return Status::success();
}

}  // namespace orvane::allocation
