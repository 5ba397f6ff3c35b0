/*
 * Builds the read-only preview of an allocation and summarises stored results. previewAllocation
 * prepares the request and totals pool costs by type. For each prepared step it works out every
 * recipient's share of the sender's original pool, then adds warnings for steps with no shares and
 * for overheads with no step. Any warning of severity "error" stops the run from proceeding.
 * summariseByBucket and runTotals add result amounts in whole cents.
 */
#include "allocation/allocationconfig.h"
#include "allocation/readiness.h"
#include "allocation/runs.h"
#include "common/money.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace orvane::allocation {

Result<AllocationPreview> previewAllocation(store::Store& store, const AllocationRequest& request) {
    auto prepared = prepareAllocation(store, request);
    if (!prepared) return prepared.errorValue();
    const auto& data = prepared->data;
    const auto& pools = prepared->pools;
    const auto* steps = &prepared->steps;

    AllocationPreview p;
    p.method = prepared->method;
    std::map<std::string, const CostPool*> poolById;
    // Pools that are neither overhead nor "final" add to the total cost only.
    for (const auto& pool : pools.pools) {
        poolById[pool.costCenterId] = &pool;
        p.summary.totalCost += pool.totalCost;
        if (pool.isOverhead()) p.summary.overheadCost += pool.totalCost;
        else if (pool.costCenterType == "final") p.summary.finalCost += pool.totalCost;
    }
    p.summary.overheadCostCenterCount = static_cast<std::int64_t>(pools.overheads.size());
    p.summary.finalCostCenterCount = static_cast<std::int64_t>(pools.finals.size());
    // e.g. overhead 250 of a total of 1,000 gives 25; a total of 0 gives 0 rather than dividing by
    // it.
    p.summary.overheadPercentage = p.summary.totalCost != 0 ? p.summary.overheadCost / p.summary.totalCost * 100 : 0;

    for (const auto& step : *steps) {
        const auto* from = data.find(step.fromCostCenter);
        OverheadPreview o;
        o.costCenterId = step.fromCostCenter;
        o.costCenterName = from ? from->name : step.fromCostCenter;
        // A sender with no pool previews with an original cost of 0.
        o.originalCost = poolById.contains(step.fromCostCenter) ? poolById.at(step.fromCostCenter)->totalCost : 0;
        o.selectedStatistic = step.statistic;
        if (from) o.availableStatistics = candidateStatistics(*from, request.overrides);
        // The sum excludes the sender's own value. Every other entry, including one of 0, gets a
        // share of value over sum; e.g. values 3 and 1 with a pool of 200 give 75% (150) and 25%
        // (50).
        double sum = 0;
        for (const auto& [id, v] : step.statisticValues)
            if (id != step.fromCostCenter) sum += v;
        for (const auto& [id, v] : step.statisticValues) {
            if (id == step.fromCostCenter || !(sum > 0)) continue;
            PreviewShare share;
            share.toCostCenterId = id;
            const auto* to = data.find(id);
            share.toCostCenterName = to ? to->name : id;
            share.statisticValue = v;
            share.percentage = v / sum * 100;
            share.amount = share.percentage / 100 * o.originalCost;
            o.distribution.push_back(std::move(share));
        }
        // Equal amounts (a pool of 0) keep the largest shares first.
        std::stable_sort(o.distribution.begin(), o.distribution.end(), [](const auto& a, const auto& b) {
            return a.amount != b.amount ? a.amount > b.amount : a.percentage > b.percentage;
        });
        // No shares means no entries besides the sender or a sum not above 0. This is only a
        // warning, so it alone does not block proceeding.
        if (o.distribution.empty())
            p.warnings.push_back({"zero_stats", "warning", o.costCenterId, o.costCenterName,
                                  "No valid distribution data for " + o.costCenterName,
                                  "Enter statistic values for receiving cost centers"});
        p.overheadPreviews.push_back(std::move(o));
    }
    // An overhead with no prepared step is an error, which makes canProceed false.
    for (const auto* overhead : pools.overheads) {
        const bool hasStep = std::any_of(steps->begin(), steps->end(),
                                         [&](const auto& s) { return s.fromCostCenter == overhead->id; });
        if (!hasStep)
            p.warnings.push_back({"missing_stats", "error", overhead->id, overhead->name,
                                  overhead->name + " cannot be allocated - no statistic data available",
                                  "Configure allocation statistics for this cost center"});
    }
    p.canProceed = std::none_of(p.warnings.begin(), p.warnings.end(),
                                [](const auto& w) { return w.severity == "error"; });
    return p;
}

// Only "final" results with a bucket are counted. Direct cost is originalCost and allocated cost
// is the sum of receivedAllocations, both added in cents.
std::vector<BucketSummaryRow> summariseByBucket(const std::vector<store::AllocationResult>& results) {
    struct Cents {
        std::int64_t direct = 0, allocated = 0, count = 0;
    };
    std::map<std::string, Cents> byBucket;
    std::vector<std::string> order;
    for (const auto& r : results) {
        if (r.costCenterType != "final" || r.costBucket.empty()) continue;
        auto [it, fresh] = byBucket.try_emplace(r.costBucket);
        if (fresh) order.push_back(r.costBucket);
        it->second.direct += money::toCents(r.originalCost);
        for (const auto& [from, amount] : r.receivedAllocations) it->second.allocated += money::toCents(amount);
        ++it->second.count;
    }
    std::int64_t grand = 0;
    // Each bucket's percentage is its direct plus allocated cents over this grand total; e.g.
    // buckets of 300 and 100 give 75 and 25.
    for (const auto& [bucket, c] : byBucket) grand += c.direct + c.allocated;
    std::vector<BucketSummaryRow> rows;
    for (const auto& bucket : order) {
        const auto& c = byBucket.at(bucket);
        BucketSummaryRow row;
        row.bucket = bucket;
        row.directCost = money::fromCents(c.direct);
        row.allocatedCost = money::fromCents(c.allocated);
        row.totalCost = money::fromCents(c.direct + c.allocated);
        row.costCenterCount = c.count;
        row.allocationPercentage = grand != 0 ? static_cast<double>(c.direct + c.allocated) / static_cast<double>(grand) * 100 : 0;
        rows.push_back(std::move(row));
    }
    // Rows start in order of each bucket's first appearance, and the stable sort by total, largest
    // first, keeps that order among equal totals.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.totalCost > b.totalCost; });
    return rows;
}

// Counts result types and adds direct and received amounts in cents. Any type other than
// "overhead" is counted as final here, unlike summariseByBucket, which requires "final".
RunTotals runTotals(const store::AllocationRun& run) {
    std::int64_t direct = 0, allocated = 0;
    RunTotals t;
    for (const auto& r : run.results) {
        if (r.costCenterType == "overhead") {
            ++t.overheadCount;
            continue;
        }
        ++t.finalCount;
        direct += money::toCents(r.originalCost);
        for (const auto& [from, amount] : r.receivedAllocations) allocated += money::toCents(amount);
    }
    t.directCost = money::fromCents(direct);
    t.allocated = money::fromCents(allocated);
    return t;
}

}  // namespace orvane::allocation
