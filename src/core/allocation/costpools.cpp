/*
 * Builds one cost pool per participating cost centre, in participant order, then adds each
 * included GL row's adjusted balance to the pool of its cost centre. The overhead and final lists
 * are copied through unchanged from the allocation data.
 */
#include "allocation/costpools.h"

#include "ledger/costcenters.h"

#include <unordered_map>

namespace orvane::allocation {

bool CostPool::isOverhead() const { return costCenterType == ledger::kTypeOverhead; }

CostPools buildCostPools(const AllocationData& data) {
    CostPools out;
    out.overheads = data.overheads();
    out.finals = data.finals();
    // Maps a cost centre id to its pool's position; GL rows of cost centres that do not
    // participate find no entry and are skipped, so their amounts reach no pool.
    std::unordered_map<std::string, std::size_t> index;
    for (const auto* cc : data.participants()) {
        index[cc->id] = out.pools.size();
        CostPool p;
        p.costCenterId = cc->id;
        p.costCenterName = cc->name;
        p.costCenterType = cc->type;
        p.costBucket = cc->bucket.value_or("");
        out.pools.push_back(std::move(p));
    }
    for (const auto& gl : data.glAccounts) {
        if (!gl.isIncluded) continue;
        const auto it = index.find(gl.costCenterId);
        if (it == index.end()) continue;
        auto& pool = out.pools[it->second];
        pool.totalCost += gl.adjustedBalance;
        pool.costTypeBreakdown[gl.costType] += gl.adjustedBalance;
    }
    return out;
}

}  // namespace orvane::allocation
