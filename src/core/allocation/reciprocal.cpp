/*
 * Allocates overhead pools reciprocally by iterating in whole cents, and separately solves the
 * same system in floating point for comparison. Both paths start from indexPools and indexSteps,
 * and rateSteps turns each step's statistic values into rates that sum to one. The iteration
 * re-apportions each sender's gross total from the previous pass until a state repeats or the cap
 * is reached. Leftover cents are then given to the largest final pool. The exact solver reduces (I
 * - A) x = O over the senders by Gauss-Jordan elimination.
 */
#include "allocation/methods.h"

#include "allocation/methodsupport.h"
#include "common/money.h"
#include "ledger/costcenters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace orvane::allocation {

namespace {

// Holds one sender's rates along with the cents it sent in the most recent pass. `sent` is reused
// on every pass and is read after the loop ends.
struct RateStep {
    std::uint32_t sender = 0;
    std::vector<std::uint32_t> recipients;
    std::vector<double> rates;
    std::vector<std::uint32_t> tieOrder;
    std::vector<std::int64_t> sent;  // cents per recipient in the latest iteration
};

std::vector<RateStep> rateSteps(const std::vector<detail::IndexedStep>& steps) {
    std::vector<RateStep> out;
    for (const auto& s : steps) {
        const double sum = std::accumulate(s.values.begin(), s.values.end(), 0.0);
        // A step whose values sum to zero, to a negative amount or to NaN is dropped, so it sends
        // nothing. Values 30 and 10 give rates 0.75 and 0.25.
        if (!(sum > 0)) continue;
        RateStep r;
        r.sender = s.sender;
        r.recipients = s.recipients;
        r.tieOrder = s.tieOrder;
        r.rates.reserve(s.values.size());
        for (double v : s.values) r.rates.push_back(v / sum);
        r.sent.assign(s.recipients.size(), 0);
        out.push_back(std::move(r));
    }
    return out;
}

// The first index with the largest value (by `key`), or -1 for an empty range.
template <class Key>
long firstLargest(std::size_t count, Key key) {
    long best = -1;
    for (std::size_t i = 0; i < count; ++i)
        if (best < 0 || key(i) > key(static_cast<std::size_t>(best))) best = static_cast<long>(i);
    return best;
}

struct Received {
    std::uint32_t sender;
    std::int64_t cents;
};

}  // namespace

MethodResult runReciprocalAllocation(const std::vector<CostPool>& pools, const std::vector<AllocationStep>& steps) {
    const auto indexed = detail::indexPools(pools);
    auto senders = rateSteps(detail::indexSteps(steps, indexed));
    const std::size_t n = pools.size();
    const auto& original = indexed.originalCents;

    std::vector<std::int64_t> totals = original;
    std::vector<std::int64_t> previous;
    std::vector<std::vector<std::int64_t>> seen;
    std::int64_t iterations = 0;
    // Each pass restarts every total from the original cost and adds what the senders apportion
    // from their previous-pass totals. A sender's own total is never reduced by what it sends, so
    // it stays its gross cost, including what it received.
    for (int iteration = 1; iteration <= kMaxReciprocalIterations; ++iteration) {
        iterations = iteration;
        previous.swap(totals);
        totals = original;
        for (auto& step : senders) {
            std::fill(step.sent.begin(), step.sent.end(), 0);
            const std::int64_t pool = previous[step.sender];
            // A zero pool leaves this step's sent cents at zero. Otherwise the pool is split into
            // whole cents by the rates, with tieOrder passed along.
            if (pool == 0) continue;
            money::apportionCentsInto(pool, step.rates, step.tieOrder, step.sent);
            for (std::size_t j = 0; j < step.recipients.size(); ++j) totals[step.recipients[j]] += step.sent[j];
        }
        // If nothing moved in the first pass, every later pass would produce the same totals.
        if (iteration == 1 && totals == previous) break;
        // The loop ends when any earlier state recurs. A repeat of the previous state means
        // convergence, and an older one means a cycle in the cent rounding. In either case `sent`
        // holds this last pass's amounts, which are the only ones used below.
        if (std::find(seen.begin(), seen.end(), totals) != seen.end()) break;
        seen.push_back(totals);
    }

    std::vector<std::vector<Received>> received(n);
    for (const auto& step : senders)
        for (std::size_t j = 0; j < step.recipients.size(); ++j)
            if (step.sent[j] != 0) received[step.recipients[j]].push_back({step.sender, step.sent[j]});

    std::vector<std::int64_t> finals(n, 0);
    std::int64_t residual = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Overhead pools end at zero, and the others keep their iterated totals. The residual is
        // every cent of the original total that did not reach a non-overhead pool in the last
        // pass.
        if (!indexed.overhead[i]) finals[i] = totals[i];
        residual += original[i] - finals[i];
    }
    if (residual != 0) {
        // Only final-type pools can take the residual, because every other pool scores the
        // minimum. With no final pool, index 0 comes back and the type check below rejects it.
        // Ties go to the first pool.
        const long target = firstLargest(n, [&](std::size_t i) {
            return pools[i].costCenterType == ledger::kTypeFinal ? finals[i] : std::numeric_limits<std::int64_t>::min();
        });
        if (target >= 0 && pools[static_cast<std::size_t>(target)].costCenterType == ledger::kTypeFinal) {
            finals[static_cast<std::size_t>(target)] += residual;
            auto& entries = received[static_cast<std::size_t>(target)];
            const long entry = firstLargest(entries.size(), [&](std::size_t k) { return std::llabs(entries[k].cents); });
            // Adding the residual to the target's largest received entry keeps its received
            // amounts in step with its raised final cost.
            if (entry >= 0) entries[static_cast<std::size_t>(entry)].cents += residual;
        }
    }

    MethodResult out;
    out.results.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto r = detail::resultFor(pools[i]);
        r.originalCost = money::fromCents(original[i]);
        r.finalCost = money::fromCents(finals[i]);
        auto& entries = received[i];
        if (indexed.overhead[i]) {
            r.allocatedCost = r.originalCost;
        } else {
            std::int64_t sum = 0;
            for (const auto& e : entries) sum += e.cents;
            // Any gap between the rise in final cost and the summed entries goes to the entry with
            // the largest absolute amount, when there is one. This makes receivedAllocations add
            // up to final minus original to the cent.
            const std::int64_t gap = (finals[i] - original[i]) - sum;
            if (gap != 0) {
                const long entry = firstLargest(entries.size(), [&](std::size_t k) { return std::llabs(entries[k].cents); });
                if (entry >= 0) entries[static_cast<std::size_t>(entry)].cents += gap;
            }
        }
        for (const auto& e : entries)
            if (e.cents != 0) r.receivedAllocations[pools[e.sender].costCenterId] = money::fromCents(e.cents);
        out.results.push_back(std::move(r));
    }
    out.summary.allocationMethod = "reciprocal";
    out.summary.iterationsRequired = iterations;
    out.summary.totalOverheadAllocated = detail::totalPositiveAllocated(out.results);
    return out;
}

std::optional<ExactSolution> solveReciprocalExactly(const std::vector<CostPool>& pools,
                                                    const std::vector<AllocationStep>& steps) {
    const auto indexed = detail::indexPools(pools);
    const auto senders = rateSteps(detail::indexSteps(steps, indexed));
    const std::size_t m = senders.size();
    std::vector<long> position(pools.size(), -1);
    for (std::size_t a = 0; a < m; ++a) position[senders[a].sender] = static_cast<long>(a);

    // x_a = O_a + sum_b rate(b -> a) x_b over the senders, as (I - A) x = O.
    std::vector<std::vector<double>> matrix(m, std::vector<double>(m + 1, 0.0));
    // Example: overheads A with 100 and B with 50, where A sends 20% to B and B sends 10% to A,
    // give x_A = 105 / 0.98 ≈ 107.14 and x_B ≈ 71.43.
    for (std::size_t a = 0; a < m; ++a) {
        matrix[a][a] = 1.0;
        matrix[a][m] = money::fromCents(indexed.originalCents[senders[a].sender]);
    }
    for (std::size_t b = 0; b < m; ++b)
        for (std::size_t j = 0; j < senders[b].recipients.size(); ++j)
            if (const long a = position[senders[b].recipients[j]]; a >= 0)
                matrix[static_cast<std::size_t>(a)][b] -= senders[b].rates[j];
    // Gauss-Jordan elimination with partial pivoting clears each column from every other row,
    // leaving a diagonal matrix. A pivot smaller than 1e-12 in magnitude means there is no unique
    // solution, and nullopt is returned.
    for (std::size_t col = 0; col < m; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < m; ++r)
            if (std::fabs(matrix[r][col]) > std::fabs(matrix[pivot][col])) pivot = r;
        if (std::fabs(matrix[pivot][col]) < 1e-12) return std::nullopt;
        std::swap(matrix[pivot], matrix[col]);
        for (std::size_t r = 0; r < m; ++r) {
            if (r == col || matrix[r][col] == 0) continue;
            const double f = matrix[r][col] / matrix[col][col];
            for (std::size_t c = col; c <= m; ++c) matrix[r][c] -= f * matrix[col][c];
        }
    }
    std::vector<double> sent(m);
    for (std::size_t a = 0; a < m; ++a) sent[a] = matrix[a][m] / matrix[a][a];

    std::vector<double> finals(pools.size(), 0.0);
    for (std::size_t i = 0; i < pools.size(); ++i) finals[i] = money::fromCents(indexed.originalCents[i]);
    for (std::size_t b = 0; b < m; ++b)
        for (std::size_t j = 0; j < senders[b].recipients.size(); ++j)
            finals[senders[b].recipients[j]] += senders[b].rates[j] * sent[b];
    ExactSolution out;
    // Only non-overhead pools are returned, in pool order, as unrounded amounts in currency units.
    // With no senders, they equal the original costs.
    for (std::size_t i = 0; i < pools.size(); ++i) {
        if (indexed.overhead[i]) continue;
        out.costCenterIds.push_back(pools[i].costCenterId);
        out.finalCosts.push_back(finals[i]);
    }
    return out;
}

}  // namespace orvane::allocation
