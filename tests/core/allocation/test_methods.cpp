// Step-down and reciprocal in whole cents, and the direct reciprocal solution.

#include "allocation/methods.h"
#include "allocation/runs.h"
#include "common/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace orvane::allocation {
namespace {

// Builds a pool whose name equals its id. Only finals get a cost bucket; overheads always get an
// empty one.
CostPool pool(const std::string& id, const std::string& type, double total, const std::string& bucket = "OP") {
    CostPool p;
    p.costCenterId = id;
    p.costCenterName = id;
    p.costCenterType = type;
    p.costBucket = type == "final" ? bucket : "";
    p.totalCost = total;
    return p;
}

// Every step built here uses TotalExp, which is why violation messages below name "Total
// Expenses".
AllocationStep step(const std::string& from, std::map<std::string, double> values) {
    AllocationStep s;
    s.fromCostCenter = from;
    s.statistic = "TotalExp";
    s.statisticValues = std::move(values);
    return s;
}

// Throws when the id has no result, so a missing centre fails the test rather than returning a
// dangling reference.
const store::AllocationResult& resultOf(const MethodResult& r, const std::string& id) {
    for (const auto& x : r.results)
        if (x.costCenterId == id) return x;
    throw std::runtime_error("no result for " + id);
}

std::int64_t cents(double amount) { return money::toCents(amount); }

// Two overheads that serve each other and two finals.
const std::vector<CostPool> kMutual = {pool("A", "overhead", 1000), pool("B", "overhead", 500),
                                       pool("F1", "final", 2000), pool("F2", "final", 3000)};
// A splits its pool 1:2:1 across B, F1 and F2. B splits 1:1:3 across A, F1 and F2, so each
// overhead feeds the other.
const std::vector<AllocationStep> kMutualSteps = {step("A", {{"B", 1}, {"F1", 2}, {"F2", 1}}),
                                                  step("B", {{"A", 1}, {"F1", 1}, {"F2", 3}})};

TEST(StepDown, ClosesAnOverheadOnceItHasSentItsPool) {
    const auto r = runStepDownAllocation(kMutual, kMutualSteps);
    // A sends 1000 as 250 / 500 / 250; B then sends 750 to the finals only (A is closed): 187.50 / 562.50.
    EXPECT_EQ(cents(resultOf(r, "A").finalCost), 0);
    EXPECT_EQ(cents(resultOf(r, "B").finalCost), 0);
    EXPECT_EQ(cents(resultOf(r, "F1").finalCost), 2000'00 + 500'00 + 187'50);
    EXPECT_EQ(cents(resultOf(r, "F2").finalCost), 3000'00 + 250'00 + 562'50);
    // A is closed by the time B sends, so B's share for A is dropped and A records no entry from
    // B.
    EXPECT_FALSE(resultOf(r, "A").receivedAllocations.contains("B"));
    // A final's allocatedCost carries the opposite sign of what it received: F1 received 500.00 +
    // 187.50 and shows -687.50.
    EXPECT_EQ(cents(resultOf(r, "F1").allocatedCost), -(500'00 + 187'50));
    EXPECT_EQ(r.summary.allocationMethod, "step_down");
    // 1500 is the sum of the two original pools (1000 + 500), not the 750 that B actually sent
    // after receiving from A.
    EXPECT_DOUBLE_EQ(r.summary.totalOverheadAllocated, 1500);
    EXPECT_TRUE(checkAllocationRun("step_down", kMutual, kMutualSteps, r.results).violations.empty());
}

TEST(StepDown, SplitsACentByLargestRemainderThenId) {
    const std::vector<CostPool> pools = {pool("oh", "overhead", 100), pool("c", "final", 0), pool("a", "final", 0),
                                         pool("b", "final", 0)};
    // 100.00 split three ways is 33.333… each. That gives 33.33 each plus one leftover cent. All
    // three remainders are equal, so the tie goes to the lowest id, "a", even though it is listed
    // second.
    const auto r = runStepDownAllocation(pools, {step("oh", {{"c", 1}, {"a", 1}, {"b", 1}})});
    EXPECT_EQ(cents(resultOf(r, "a").finalCost), 33'34);
    EXPECT_EQ(cents(resultOf(r, "b").finalCost), 33'33);
    EXPECT_EQ(cents(resultOf(r, "c").finalCost), 33'33);
}

TEST(StepDown, NegativeAndZeroPoolsMoveNothing) {
    const std::vector<CostPool> pools = {pool("neg", "overhead", -50), pool("zero", "overhead", 0),
                                         pool("F", "final", 10)};
    // Neither the -50 pool nor the 0 pool is sent, so F keeps exactly its own 10.00 and has no
    // received entries.
    const auto r = runStepDownAllocation(pools, {step("neg", {{"F", 1}}), step("zero", {{"F", 1}})});
    EXPECT_EQ(cents(resultOf(r, "neg").finalCost), -50'00);
    EXPECT_EQ(cents(resultOf(r, "F").finalCost), 10'00);
    EXPECT_TRUE(resultOf(r, "F").receivedAllocations.empty());
    // The negative pool stays on its overhead, which the run's checks refuse.
    const auto checks = checkAllocationRun("step_down", pools, {}, r.results);
    EXPECT_FALSE(checks.overheadsCleared);
    ASSERT_FALSE(checks.violations.empty());
    EXPECT_EQ(checks.violations.front(), "neg keeps -50.00 after allocation.");
}

TEST(StepDown, AnOverheadWhoseRecipientsAreAllClosedKeepsItsPoolAndFailsTheChecks) {
    const std::vector<CostPool> pools = {pool("A", "overhead", 100), pool("B", "overhead", 40), pool("F", "final", 0)};
    const std::vector<AllocationStep> steps = {step("A", {{"B", 1}, {"F", 1}}), step("B", {{"A", 1}})};
    // A sends 50 to B and 50 to F, so B holds 40 + 50 = 90. B's only recipient, A, is already
    // closed, so the 90 stays on B.
    const auto r = runStepDownAllocation(pools, steps);
    EXPECT_EQ(cents(resultOf(r, "B").finalCost), 90'00);
    const auto checks = checkAllocationRun("step_down", pools, steps, r.results);
    EXPECT_FALSE(checks.overheadsCleared);
    ASSERT_EQ(checks.violations.size(), 1u);
    EXPECT_EQ(checks.violations[0],
              "B keeps 90.00 after allocation. None of its recipients under Total Expenses was still open when its turn "
              "came; choose a statistic that reaches a final cost center.");
}

TEST(Reciprocal, MutualOverheadsConvergeToTheDirectSolution) {
    const auto r = runReciprocalAllocation(kMutual, kMutualSteps);
    // The mutual service needs more than two passes to settle but stays under the cap.
    ASSERT_TRUE(r.summary.iterationsRequired);
    EXPECT_GT(*r.summary.iterationsRequired, 2);
    EXPECT_LT(*r.summary.iterationsRequired, kMaxReciprocalIterations);
    EXPECT_EQ(cents(resultOf(r, "A").finalCost), 0);
    EXPECT_EQ(cents(resultOf(r, "B").finalCost), 0);
    // For an overhead, allocatedCost is its original pool of 1000, not the larger amount it sends
    // once B's share is added.
    EXPECT_EQ(cents(resultOf(r, "A").allocatedCost), 1000'00);
    // Together the finals absorb all four pools: 2000 + 3000 + 1000 + 500.
    EXPECT_EQ(cents(resultOf(r, "F1").finalCost) + cents(resultOf(r, "F2").finalCost), 6500'00);

    const auto checks = checkAllocationRun("reciprocal", kMutual, kMutualSteps, r.results);
    EXPECT_TRUE(checks.violations.empty()) << checks.violations.front();
    ASSERT_TRUE(checks.exactSolved.value_or(false));
    ASSERT_EQ(checks.exactComparison.size(), 2u);
    EXPECT_LT(*checks.maxExactDifference, 0.05);
    // x_A = 1000 + x_B/5, x_B = 500 + x_A/4  =>  x_A = 1157.894..., x_B = 789.473...
    const double xA = 1100.0 / 0.95, xB = 500 + xA / 4;
    // exactComparison has one entry per final, and the first is F1. F1 receives 2/4 of A's total
    // and 1/5 of B's.
    EXPECT_NEAR(checks.exactComparison[0].exactFinalCost, 2000 + xA / 2 + xB / 5, 1e-6);
}

TEST(Reciprocal, StopsAtTheIterationCapAndPutsTheResidualOnTheLargestFinal) {
    // Overheads that pass almost everything back and forth converge too slowly for 100 iterations.
    const std::vector<CostPool> pools = {pool("A", "overhead", 1'000'000), pool("B", "overhead", 0),
                                         pool("small", "final", 10), pool("big", "final", 50)};
    // Each overhead passes 999 of every 1000 to the other. Only a thousandth leaves for a final on
    // each hand-off, so 100 passes are far too few.
    const std::vector<AllocationStep> steps = {step("A", {{"B", 999}, {"small", 1}}), step("B", {{"A", 999}, {"big", 1}})};
    const auto r = runReciprocalAllocation(pools, steps);
    EXPECT_EQ(r.summary.iterationsRequired, kMaxReciprocalIterations);
    const auto checks = checkAllocationRun("reciprocal", pools, steps, r.results);
    EXPECT_TRUE(checks.conserved);
    EXPECT_TRUE(checks.overheadsCleared);
    EXPECT_TRUE(checks.receivedBalanced) << (checks.violations.empty() ? "" : checks.violations.front());
    // Most of the pool is still circulating at the cap; it lands as the residual on the final with the
    // larger total (here "small", which A feeds directly).
    EXPECT_GT(resultOf(r, "small").finalCost, 900'000);
    // Because the residual went to "small", "big" stays far below the bulk of the million.
    EXPECT_LT(resultOf(r, "big").finalCost, 100'000);
    ASSERT_TRUE(checks.maxExactDifference);
    EXPECT_GT(*checks.maxExactDifference, 1.0);  // the comparison shows the auditor it did not converge
}

TEST(Reciprocal, NothingToMoveStopsAfterTheFirstIteration) {
    const std::vector<CostPool> pools = {pool("A", "overhead", 0), pool("F", "final", 25)};
    // A's pool is 0, so the first pass moves nothing and the run stops after one iteration.
    const auto r = runReciprocalAllocation(pools, {step("A", {{"F", 1}})});
    EXPECT_EQ(r.summary.iterationsRequired, 1);
    EXPECT_EQ(cents(resultOf(r, "F").finalCost), 25'00);
}

TEST(Reciprocal, NegativeOverheadPoolsAreSentWithTheirSign) {
    const std::vector<CostPool> pools = {pool("A", "overhead", -30), pool("F1", "final", 100), pool("F2", "final", 100)};
    // The -30 is split 1:2 into -10 and -20, which lowers the finals to 90 and 80.
    const auto r = runReciprocalAllocation(pools, {step("A", {{"F1", 1}, {"F2", 2}})});
    EXPECT_EQ(cents(resultOf(r, "F1").finalCost), 90'00);
    EXPECT_EQ(cents(resultOf(r, "F2").finalCost), 80'00);
    EXPECT_EQ(cents(resultOf(r, "F2").receivedAllocations.at("A")), -20'00);
}

TEST(Reciprocal, StepOrderDoesNotChangeTheResult) {
    // Running the steps in either order must give the same finals to the cent for every centre.
    const auto forward = runReciprocalAllocation(kMutual, kMutualSteps);
    const auto backward = runReciprocalAllocation(kMutual, {kMutualSteps[1], kMutualSteps[0]});
    for (const auto& r : forward.results)
        EXPECT_EQ(cents(r.finalCost), cents(resultOf(backward, r.costCenterId).finalCost)) << r.costCenterId;
}

TEST(Reciprocal, OverheadsThatOnlyServeEachOtherHaveNoDirectSolution) {
    const std::vector<CostPool> pools = {pool("A", "overhead", 10), pool("B", "overhead", 10), pool("F", "final", 0)};
    // x_A = 10 + x_B and x_B = 10 + x_A cannot both hold, and nothing reaches F, so there is no
    // exact solution and the result is empty.
    EXPECT_FALSE(solveReciprocalExactly(pools, {step("A", {{"B", 1}}), step("B", {{"A", 1}})}).has_value());
}

}  // namespace
}  // namespace orvane::allocation
