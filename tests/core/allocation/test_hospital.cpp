// Both methods on a hospital-sized workspace: conservation to the cent, every
// overhead emptied, received entries that explain each final cost, and the
// reciprocal result beside the exact solution.

#include "allocation/runs.h"
#include "common/money.h"
#include "hospitalfixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace orvane::allocation {
namespace {

using money::toCents;

// The fixture supplies m_store, m_ws and m_period, plus the counts of final and overhead centres
// that the test below asserts.
class Hospital : public testing::HospitalTest {};

// The reciprocal system solved independently of the engine: the overheads'
// totals by fixed-point iteration in double precision to convergence, from
// the pools in cents as the run shows them.
std::map<std::string, double> exactFinals(const store::AllocationRunInputs& in) {
    // original holds each centre's pool rounded to whole cents. total starts at the same values
    // and is refined on each pass.
    std::map<std::string, double> original, total;
    std::map<std::string, bool> overhead;
    for (const auto& p : in.pools) {
        original[p.costCenterId] = total[p.costCenterId] = money::fromCents(toCents(p.totalCost));
        overhead[p.costCenterId] = p.costCenterType == "overhead";
    }
    // Each pass rebuilds every total from the original pools plus each overhead's share of its
    // previous-pass total. Updates within a pass therefore never see each other. The loop stops
    // once no total moves by 1e-9 or more, or after 100,000 passes.
    for (int iteration = 0; iteration < 100'000; ++iteration) {
        std::map<std::string, double> next = original;
        for (const auto& step : in.steps) {
            double sum = 0;
            for (const auto& [id, v] : step.statisticValues) sum += v;
            for (const auto& [id, v] : step.statisticValues) next[id] += total[step.fromCostCenter] * v / sum;
        }
        double change = 0;
        // change is the largest absolute movement of any centre's total during this pass.
        for (const auto& [id, v] : next) change = std::max(change, std::fabs(v - total[id]));
        total = std::move(next);
        if (change < 1e-9) break;
    }
    std::map<std::string, double> finals;
    // Overheads are left out: their converged totals are the amounts they send on, not a final
    // cost.
    for (const auto& [id, v] : total)
        if (!overhead[id]) finals[id] = v;
    return finals;
}

TEST_F(Hospital, BothMethodsConserveEveryCentAndEmptyEveryOverhead) {
    // 12 finals plus 26 overheads give the 38 results, and each overhead has exactly one step.
    ASSERT_EQ(m_finals, 12);
    ASSERT_EQ(m_overheads, 26);
    for (const char* method : {"reciprocal", "step_down"}) {
        SCOPED_TRACE(method);
        auto run = runAllocation(*m_store, AllocationRequest{m_ws, m_period, method, {}, {}});
        ASSERT_TRUE(run.ok()) << run.error();
        ASSERT_EQ(run->results.size(), 38u);
        ASSERT_EQ(run->inputs->steps.size(), 26u);
        // The sums are kept in integer cents, so conservation is compared exactly rather than
        // within a tolerance.
        std::int64_t original = 0, final = 0, overheadTotal = 0;
        for (const auto& r : run->results) {
            original += toCents(r.originalCost);
            final += toCents(r.finalCost);
            if (r.costCenterType == "overhead") {
                overheadTotal += toCents(r.originalCost);
                EXPECT_EQ(toCents(r.finalCost), 0) << r.costCenterName;
                continue;
            }
            // For each final, the entries it received must add up, to the cent, to the difference
            // between its final and original cost.
            std::int64_t received = 0;
            for (const auto& [from, amount] : r.receivedAllocations) received += toCents(amount);
            EXPECT_EQ(received, toCents(r.finalCost) - toCents(r.originalCost)) << r.costCenterName;
        }
        EXPECT_EQ(final, original);
        EXPECT_GT(overheadTotal, 10'000'000'00);  // tens of millions of AED move
        EXPECT_TRUE(run->checks->conserved && run->checks->overheadsCleared && run->checks->receivedBalanced);
        // Reproducing the run from its stored inputs must give the same results.
        EXPECT_TRUE(reproduceAllocationRun(*run).ok());

        if (std::string(method) == "reciprocal") {
            // Only the reciprocal method is compared with the independent solution. Each final
            // must lie within 5 cents of it, and the run's own maxExactDifference must match the
            // largest gap seen here.
            const auto exact = exactFinals(*run->inputs);
            ASSERT_EQ(exact.size(), 12u);
            double largest = 0;
            for (const auto& r : run->results) {
                if (r.costCenterType == "overhead") continue;
                const double diff = std::fabs(r.finalCost - exact.at(r.costCenterId));
                EXPECT_LT(diff, 0.05) << r.costCenterName;
                largest = std::max(largest, diff);
            }
            EXPECT_NEAR(*run->checks->maxExactDifference, largest, 1e-6);
            EXPECT_LT(*run->iterations, 100);
        }
    }
}

}  // namespace
}  // namespace orvane::allocation
