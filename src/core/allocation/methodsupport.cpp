/*
 * Turns cost pools and allocation steps into pool indexes for the allocation methods. indexPools
 * gives each pool its amount in cents, its overhead flag, its rank by id text and an id-to-index
 * map. indexSteps then resolves every step's sender and recipients through that map, so it needs
 * the IndexedPools from indexPools first. resultFor and totalPositiveAllocated fill in and total
 * the per-pool results.
 */
#include "allocation/methodsupport.h"

#include "common/money.h"

#include <algorithm>
#include <numeric>

namespace orvane::allocation::detail {

IndexedPools indexPools(const std::vector<CostPool>& pools) {
    IndexedPools out;
    const std::size_t n = pools.size();
    out.originalCents.resize(n);
    out.overhead.resize(n);
    out.tieOrder.resize(n);
    std::vector<std::uint32_t> byId(n);
    std::iota(byId.begin(), byId.end(), 0u);
    std::stable_sort(byId.begin(), byId.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return pools[a].costCenterId < pools[b].costCenterId; });
    // The stable sort keeps pool order among equal ids, and each pool gets the position of its
    // index in that order; e.g. ids "b", "a", "c" get ranks 1, 0, 2.
    for (std::uint32_t rank = 0; rank < n; ++rank) out.tieOrder[byId[rank]] = rank;
    for (std::uint32_t i = 0; i < n; ++i) {
        out.originalCents[i] = money::toCents(pools[i].totalCost);
        out.overhead[i] = pools[i].isOverhead();
        // emplace does not overwrite, so when two pools share an id the map keeps the first pool's
        // index.
        out.index.emplace(pools[i].costCenterId, i);
    }
    return out;
}

std::vector<IndexedStep> indexSteps(const std::vector<AllocationStep>& steps, const IndexedPools& pools) {
    std::vector<IndexedStep> out;
    for (const auto& step : steps) {
        const auto sender = pools.index.find(step.fromCostCenter);
        if (sender == pools.index.end()) continue;
        IndexedStep s;
        s.sender = sender->second;
        for (const auto& [id, value] : step.statisticValues) {
            // The negated test also drops NaN values along with zero and negative ones.
            if (!(value > 0)) continue;
            const auto it = pools.index.find(id);
            // Recipients with no pool are dropped, and so is the sender itself, so a step never
            // sends to its own pool.
            if (it == pools.index.end() || it->second == s.sender) continue;
            s.recipients.push_back(it->second);
            s.values.push_back(value);
            s.tieOrder.push_back(pools.tieOrder[it->second]);
        }
        out.push_back(std::move(s));
    }
    return out;
}

store::AllocationResult resultFor(const CostPool& pool) {
    store::AllocationResult r;
    r.costCenterId = pool.costCenterId;
    r.costCenterName = pool.costCenterName;
    r.costCenterType = pool.isOverhead() ? "overhead" : "final";
    r.costBucket = pool.costBucket;
    return r;
}

double totalPositiveAllocated(const std::vector<store::AllocationResult>& results) {
    std::int64_t cents = 0;
    for (const auto& r : results)
        if (r.allocatedCost > 0) cents += money::toCents(r.allocatedCost);
    return money::fromCents(cents);
}

}  // namespace orvane::allocation::detail
