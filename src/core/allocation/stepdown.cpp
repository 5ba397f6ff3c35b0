/*
 * Runs a step-down allocation in whole cents. Each step's sender, in step order, passes its
 * current balance to recipients that are not yet closed, in proportion to their statistic values,
 * and is then left at zero. Pools and steps are first turned into indexes by the detail helpers,
 * and current, received and closed hold the running state per pool index. The results give each
 * pool's original, final and allocated cost, and what it received from each sender.
 */
#include "allocation/methods.h"

#include "allocation/methodsupport.h"
#include "common/money.h"

#include <map>

namespace orvane::allocation {

MethodResult runStepDownAllocation(const std::vector<CostPool>& pools, const std::vector<AllocationStep>& steps) {
    const auto indexed = detail::indexPools(pools);
    const auto indexedSteps = detail::indexSteps(steps, indexed);
    const std::size_t n = pools.size();
    std::vector<std::int64_t> current = indexed.originalCents;
    std::vector<std::map<std::string, std::int64_t>> received(n);
    std::vector<bool> closed(n, false);

    std::vector<double> rates;
    std::vector<std::uint32_t> ties;
    std::vector<std::uint32_t> open;
    std::vector<std::int64_t> amounts;
    for (const auto& step : indexedSteps) {
        const std::uint32_t s = step.sender;
        // Closed whether or not it sends: a later share would otherwise stay on it.
        closed[s] = indexed.overhead[s];
        // A sender with nothing positive to pass on keeps its balance but is still closed.
        if (current[s] <= 0) continue;
        open.clear();
        double sum = 0;
        for (std::size_t j = 0; j < step.recipients.size(); ++j) {
            // Overhead pools that already had their step are skipped, so cost never flows back to
            // them.
            if (closed[step.recipients[j]]) continue;
            open.push_back(static_cast<std::uint32_t>(j));
            sum += step.values[j];
        }
        // The negated test also catches a NaN sum. With no open recipient or no positive weight,
        // the balance stays on the sender.
        if (!(sum > 0)) continue;
        rates.resize(open.size());
        ties.resize(open.size());
        amounts.resize(open.size());
        for (std::size_t k = 0; k < open.size(); ++k) {
            // For example, open values 30 and 70 give rates 0.3 and 0.7. apportionCentsInto then
            // splits the balance by these rates together with each recipient's tie order.
            rates[k] = step.values[open[k]] / sum;
            ties[k] = step.tieOrder[open[k]];
        }
        money::apportionCentsInto(current[s], rates, ties, amounts);
        for (std::size_t k = 0; k < open.size(); ++k) {
            if (amounts[k] == 0) continue;
            const std::uint32_t r = step.recipients[open[k]];
            current[r] += amounts[k];
            // Amounts are summed per sending cost centre, so repeated steps of one sender add up.
            received[r][pools[s].costCenterId] += amounts[k];
        }
        current[s] = 0;
    }

    MethodResult out;
    out.results.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto r = detail::resultFor(pools[i]);
        r.originalCost = money::fromCents(indexed.originalCents[i]);
        r.finalCost = money::fromCents(current[i]);
        // This is negative for a pool that received more than it sent.
        r.allocatedCost = money::fromCents(indexed.originalCents[i] - current[i]);
        for (const auto& [from, cents] : received[i]) r.receivedAllocations[from] = money::fromCents(cents);
        out.results.push_back(std::move(r));
    }
    out.summary.allocationMethod = "step_down";
    out.summary.totalOverheadAllocated = detail::totalPositiveAllocated(out.results);
    return out;
}

}  // namespace orvane::allocation
