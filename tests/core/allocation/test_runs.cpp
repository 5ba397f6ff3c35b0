// Readiness, steps, preview, runs with their checks, approval and the bucket view.

#include "allocation/allocationconfig.h"
#include "allocation/readiness.h"
#include "allocation/runs.h"
#include "allocationfixture.h"
#include "common/money.h"
#include "store/workspaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace orvane::allocation {
namespace {

// admin (1000) and clean (600) are overheads; ward (5000), icu (3000) and op (2000) are finals,
// for 11600 in total. TotalExp equals each centre's GL amount. Floor is 50/400/200/100 for
// clean/ward/icu/op, and admin's Floor is stored as 0 and not applicable, so clean sends nothing
// to admin.
class Runs : public testing::AllocationTest {
protected:
    // Two overheads (Admin by TotalExp, Cleaning by Floor), three finals.
    void SetUp() override {
        // The base SetUp must run first, because it creates the store and the workspace the
        // centres are added to.
        AllocationTest::SetUp();
        addCenter("admin", "overhead", {"TotalExp"});
        addCenter("clean", "overhead", {"Floor"});
        addCenter("ward", "final", {}, "Ward");
        addCenter("icu", "final", {}, "ICU");
        addCenter("op", "final", {}, "OP");
        addGl("admin", "OHF", 1000);
        addGl("clean", "OHF", 600);
        addGl("ward", "SWNurs", 5000);
        addGl("icu", "SWNurs", 3000);
        addGl("op", "SWDoc", 2000);
        for (const auto& [cc, exp, floor] : std::vector<std::tuple<std::string, double, double>>{
                 {"admin", 1000, 0}, {"clean", 600, 50}, {"ward", 5000, 400}, {"icu", 3000, 200}, {"op", 2000, 100}}) {
            addStat(cc, "TotalExp", exp);
            if (cc == "admin") addStat(cc, "Floor", 0, "imported", false);
            else addStat(cc, "Floor", floor);
        }
    }
    AllocationRequest request(const std::string& method = "reciprocal") {
        // Empty overhead order and empty overrides, so the stored or default configuration
        // applies.
        return AllocationRequest{m_ws, m_period, method, {}, {}};
    }
};

TEST_F(Runs, RunIsStoredWithItsInputsAndChecks) {
    auto run = runAllocation(*m_store, request());
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->status, "completed");
    EXPECT_EQ(run->configId, "alloccfg-" + m_ws + "-" + m_period);
    // totalOverheadCost is the two overhead pools (1000 + 600). totalAllocatedCost is the whole
    // 11600, now held by the finals.
    EXPECT_DOUBLE_EQ(run->totalOverheadCost, 1600);
    EXPECT_DOUBLE_EQ(run->totalAllocatedCost, 11600);
    ASSERT_TRUE(run->iterations);
    ASSERT_TRUE(run->inputs && run->checks);
    EXPECT_EQ(run->inputs->pools.size(), 5u);
    EXPECT_EQ(run->inputs->steps.size(), 2u);
    EXPECT_TRUE(run->checks->conserved && run->checks->overheadsCleared && run->checks->receivedBalanced);
    EXPECT_LT(*run->checks->maxExactDifference, 0.05);
    EXPECT_TRUE(reproduceAllocationRun(*run).ok());

    const auto stored = m_store->getRecord<store::AllocationRun>(run->id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->results.size(), 5u);
    // The record read back from the store reproduces just as the returned run does.
    EXPECT_TRUE(reproduceAllocationRun(*stored).ok());
    const auto audit = store::listAuditEntries(*m_store, m_ws, m_period);
    ASSERT_FALSE(audit.empty());
    EXPECT_EQ(audit.front().action, "ALLOCATION_RUN");
}

TEST_F(Runs, RerunningTheSameConfigurationReproducesTheRunToTheCent) {
    for (const char* method : {"reciprocal", "step_down"}) {
        auto first = runAllocation(*m_store, request(method));
        auto second = runAllocation(*m_store, request(method));
        ASSERT_TRUE(first.ok() && second.ok());
        // Results are compared by position, so both runs must list their centres in the same
        // order.
        for (std::size_t i = 0; i < first->results.size(); ++i) {
            EXPECT_EQ(money::toCents(first->results[i].finalCost), money::toCents(second->results[i].finalCost));
            EXPECT_EQ(first->results[i].receivedAllocations, second->results[i].receivedAllocations);
        }
    }
}

TEST_F(Runs, AStoredRunThatNoLongerMatchesItsInputsIsReported) {
    auto run = runAllocation(*m_store, request("step_down"));
    ASSERT_TRUE(run.ok());
    // One extra cent on a single result is enough for reproduction to fail with a Conflict.
    run->results[2].finalCost += 0.01;
    const auto again = reproduceAllocationRun(*run);
    EXPECT_FALSE(again.ok());
    EXPECT_EQ(again.errorKind(), ErrorKind::Conflict);
}

TEST_F(Runs, ApprovalOfTheLatestRunReplacesTheEarlierApprovedRun) {
    auto first = runAllocation(*m_store, request());
    ASSERT_TRUE(first.ok());
    auto approved = approveAllocationRun(*m_store, first->id, "Dr. Analyst");
    ASSERT_TRUE(approved.ok()) << approved.error();
    EXPECT_EQ(approved->status, "approved");
    EXPECT_EQ(approved->approvedBy, "Dr. Analyst");
    ASSERT_TRUE(approved->approvedAt);

    auto second = runAllocation(*m_store, request("step_down"));
    ASSERT_TRUE(second.ok());
    const auto runs = listAllocationRuns(*m_store, m_ws, m_period);
    ASSERT_EQ(runs.size(), 2u);
    // Runs are listed newest first, so the step-down run comes first while the approved reciprocal
    // run stays last.
    EXPECT_EQ(runs.front().id, second->id);
    EXPECT_EQ(runs.back().status, "approved");  // the older approved run stays in place and in use
    EXPECT_EQ(approvedAllocationRun(*m_store, m_ws, m_period)->id, first->id);

    // Approving the first run again is refused: it is already approved and is no longer the latest
    // run.
    const auto older = approveAllocationRun(*m_store, first->id, "x");
    EXPECT_EQ(older.errorKind(), ErrorKind::Conflict);
    ASSERT_TRUE(approveAllocationRun(*m_store, second->id, "").ok());
    EXPECT_EQ(approvedAllocationRun(*m_store, m_ws, m_period)->id, second->id);
    // An empty approver name is stored as "Unknown User".
    EXPECT_EQ(m_store->getRecord<store::AllocationRun>(second->id)->approvedBy, "Unknown User");
    EXPECT_EQ(approveAllocationRun(*m_store, second->id, "x").errorKind(), ErrorKind::Conflict);
    // Approving the second run a second time is a Conflict, and an unknown run id is NotFound.
    EXPECT_EQ(approveAllocationRun(*m_store, "run-missing", "x").errorKind(), ErrorKind::NotFound);
}

TEST_F(Runs, CorporateAndFacilityOverheadsReachEachFinalAsSeparateEntries) {
    // The costing engine splits what a final received into facility (OHF) and corporate (OHC) overhead by
    // sending cost centre, so each final keeps one entry per sender, summing to what it received.
    addCenter("corp", "overhead", {"TotalExp"});
    m_store->updateRecord<store::CostCenter>("corp", {{"name", "Corporate Head Office"}});
    addGl("corp", "OHC", 450);
    addStat("corp", "TotalExp", 450);
    addStat("corp", "Floor", 0, "imported", false);
    for (const char* method : {"reciprocal", "step_down"}) {
        auto run = runAllocation(*m_store, request(method));
        ASSERT_TRUE(run.ok()) << method << ": " << run.error();
        std::int64_t fromCorp = 0;
        for (const auto& r : run->results) {
            if (r.costCenterType != "final") continue;
            EXPECT_TRUE(r.receivedAllocations.contains("corp")) << method << " " << r.costCenterId;
            EXPECT_TRUE(r.receivedAllocations.contains("admin")) << method << " " << r.costCenterId;
            EXPECT_TRUE(r.receivedAllocations.contains("clean")) << method << " " << r.costCenterId;
            fromCorp += money::toCents(r.receivedAllocations.at("corp"));
        }
        if (std::string(method) == "step_down") EXPECT_GE(fromCorp, 450'00);  // its own pool and what reached it first
    }
}

TEST_F(Runs, ReadinessFailureStoresNothing) {
    // Overwrites ward's Floor with 0, leaving clean one recipient short.
    addStat("ward", "Floor", 0);  // a recipient without a value
    const auto run = runAllocation(*m_store, request());
    ASSERT_FALSE(run.ok());
    // Readiness fails before anything is computed, so no run is stored.
    EXPECT_EQ(run.error(), "clean centre is missing required values for Floor Space (sqm) (1 recipient cost centers).");
    EXPECT_TRUE(listAllocationRuns(*m_store, m_ws, m_period).empty());
}

TEST_F(Runs, ASubmittedWorkspaceIsLocked) {
    lockWorkspace();
    // Once the workspace is locked, both running and saving a configuration are refused as
    // Conflict.
    EXPECT_EQ(runAllocation(*m_store, request()).errorKind(), ErrorKind::Conflict);
    EXPECT_EQ(saveAllocationConfig(*m_store, m_ws, m_period, "reciprocal", {}, {}).errorKind(), ErrorKind::Conflict);
}

TEST_F(Runs, PreviewShowsEachOverheadsDirectDistribution) {
    const auto p = previewAllocation(*m_store, request("step_down"));
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_TRUE(p->canProceed);
    // Totals come straight from the pools: 11600 overall, of which 1600 (about 13.79%) is
    // overhead.
    EXPECT_DOUBLE_EQ(p->summary.totalCost, 11600);
    EXPECT_DOUBLE_EQ(p->summary.overheadCost, 1600);
    EXPECT_NEAR(p->summary.overheadPercentage, 1600.0 / 11600 * 100, 1e-9);
    EXPECT_EQ(p->summary.finalCostCenterCount, 3);
    ASSERT_EQ(p->overheadPreviews.size(), 2u);
    // clean is the second overhead preview. It shares over ward, icu and op by Floor 400/200/100,
    // so ward takes 400/700 ≈ 57.14% and 600 × 400/700 ≈ 342.86.
    const auto& clean = p->overheadPreviews[1];
    EXPECT_EQ(clean.selectedStatistic, "Floor");
    ASSERT_EQ(clean.distribution.size(), 3u);  // admin is not applicable
    EXPECT_EQ(clean.distribution[0].toCostCenterId, "ward");
    EXPECT_NEAR(clean.distribution[0].percentage, 400.0 / 700 * 100, 1e-9);
    EXPECT_NEAR(clean.distribution[0].amount, 600 * 400.0 / 700, 1e-9);

    // A pool of 0 moves nothing, yet the shares still read largest first.
    addGl("clean", "OHF", 0);
    const auto empty = previewAllocation(*m_store, request("step_down"));
    ASSERT_TRUE(empty.ok()) << empty.error();
    std::vector<std::string> order;
    for (const auto& share : empty->overheadPreviews[1].distribution) order.push_back(share.toCostCenterId);
    EXPECT_EQ(order, (std::vector<std::string>{"ward", "icu", "op"}));
}

TEST_F(Runs, BucketViewOfARun) {
    auto run = runAllocation(*m_store, request("step_down"));
    ASSERT_TRUE(run.ok());
    // One row per final cost bucket, with Ward first. Each row's total is its direct plus
    // allocated cost, the totals add up to 11600 and the percentages to 100.
    const auto rows = summariseByBucket(run->results);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].bucket, "Ward");
    double total = 0, percent = 0;
    for (const auto& r : rows) {
        EXPECT_DOUBLE_EQ(r.totalCost, r.directCost + r.allocatedCost);
        total += r.totalCost;
        percent += r.allocationPercentage;
    }
    EXPECT_NEAR(total, 11600, 1e-6);
    EXPECT_NEAR(percent, 100, 1e-9);
    const auto totals = runTotals(*run);
    // Direct cost is the three finals' own GL (5000 + 3000 + 2000), and the allocated 1600 is the
    // two overhead pools.
    EXPECT_DOUBLE_EQ(totals.directCost, 10000);
    EXPECT_DOUBLE_EQ(totals.allocated, 1600);
}

TEST_F(Runs, ConfigurationRoundTripKeepsTheOrderToTheActiveOverheads) {
    // The saved order names a centre that does not exist ("gone") and leaves out admin. The
    // override points admin at AllFTE.
    ASSERT_TRUE(saveAllocationConfig(*m_store, m_ws, m_period, "step_down", {"gone", "clean"}, {{"admin", "AllFTE"}}).ok());
    const auto data = loadAllocationData(*m_store, m_ws, m_period);
    const auto config = loadStageConfig(*m_store, data);
    EXPECT_EQ(config.method, "step_down");
    // Loading drops "gone" and appends admin after the saved entries, so every active overhead
    // appears exactly once.
    EXPECT_EQ(config.overheadOrder, (std::vector<std::string>{"clean", "admin"}));
    EXPECT_EQ(config.overrides.at("admin"), "AllFTE");
    const auto stored = loadAllocationConfig(*m_store, m_ws, m_period);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Allocation Config " + m_period);
    // The name is derived from the period, and no per-overhead drivers were saved.
    EXPECT_TRUE(stored->drivers.empty());
}

struct ReadinessCase {
    // A named fixture change with the first readiness error and first warning it should produce;
    // an empty string means none.
    const char* name;
    void (*change)(testing::AllocationTest&);
    const char* firstError;  // "" when ready
    const char* warning;     // "" when none
};

class ReadinessCases : public Runs, public ::testing::WithParamInterface<ReadinessCase> {};

TEST_P(ReadinessCases, FirstErrorAndWarning) {
    const auto& c = GetParam();
    // The change is applied to this fixture before the data is loaded, so every case starts from
    // the Runs setup.
    c.change(*this);
    const auto r = checkAllocationReadiness(loadAllocationData(*m_store, m_ws, m_period), {});
    // The workspace counts as ready exactly when no first error is expected. Only the first error
    // and the first warning are compared.
    EXPECT_EQ(r.isReady, std::string(c.firstError).empty());
    EXPECT_EQ(r.errors.empty() ? "" : r.errors.front().message, c.firstError);
    EXPECT_EQ(r.warnings.empty() ? "" : r.warnings.front().message, c.warning);
}

// Ready: the unchanged fixture. OverheadWithoutStatistic: misc is an overhead that lists no
// statistic. EveryRecipientNotApplicable: all of clean's Floor recipients are switched off, so the
// denominator is zero. FallbackDriver: hr has no HeadcountAll values and falls back to TotalExp
// with only a warning. NegativeIncludedGlRow: -12.5 is reported as "ward-Recovery=-12.50".
const ReadinessCase kReadinessCases[] = {
    {"Ready", [](testing::AllocationTest&) {}, "", ""},
    {"OverheadWithoutStatistic",
     [](testing::AllocationTest& t) {
         t.addCenter("misc", "overhead");
         t.addStat("misc", "TotalExp", 10);
         t.addStat("misc", "Floor", 10);
     },
     "misc centre has no DOH allocation statistic configured.", ""},
    {"EveryRecipientNotApplicable",
     [](testing::AllocationTest& t) {
         for (const char* cc : {"admin", "ward", "icu", "op"}) t.addStat(cc, "Floor", 0, "imported", false);
     },
     "clean centre has no positive driver denominator for Floor Space (sqm).", ""},
    {"FallbackDriver",
     [](testing::AllocationTest& t) {
         t.addCenter("hr", "overhead", {"HeadcountAll", "TotalExp"});
         t.addStat("hr", "TotalExp", 10);
         t.addStat("hr", "Floor", 10);
     },
     "", "hr centre is using fallback driver Total Expenses because the preferred driver is incomplete."},
    {"NegativeIncludedGlRow", [](testing::AllocationTest& t) { t.addGl("ward", "Recovery", -12.5); },
     "Negative included GL amounts detected. Resolve recoveries/offsets before allocation. Examples: "
     "ward-Recovery=-12.50",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Allocation, ReadinessCases, ::testing::ValuesIn(kReadinessCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Runs, ReadinessOfAnEmptyWorkspace) {
    // Another period has no statistics. That gives NO_STAT_DATA, plus one ZERO_STAT_DENOMINATOR
    // for each of the two overheads.
    const auto r = checkAllocationReadiness(loadAllocationData(*m_store, m_ws, "period-other"), {});
    std::vector<std::string> codes;
    for (const auto& e : r.errors) codes.push_back(e.code);
    EXPECT_EQ(codes, (std::vector<std::string>{"NO_STAT_DATA", "ZERO_STAT_DENOMINATOR", "ZERO_STAT_DENOMINATOR"}));
    m_store->clearTable<store::CostCenter>();
    m_store->clearTable<store::GlAccount>();
    codes.clear();
    for (const auto& e : checkAllocationReadiness(loadAllocationData(*m_store, m_ws, m_period), {}).errors)
        codes.push_back(e.code);
    // With no cost centres and no GL rows, the errors report the missing overheads, finals and GL
    // data in that order.
    EXPECT_EQ(codes, (std::vector<std::string>{"NO_OVERHEAD_CC", "NO_FINAL_CC", "NO_GL_DATA"}));
}

TEST_F(Runs, StepsFollowTheOrderAndNameTheFirstIncompleteOverhead) {
    const auto data = loadAllocationData(*m_store, m_ws, m_period);
    // With clean placed first, its Floor step leaves out the not-applicable admin. admin's
    // TotalExp step reaches the other four centres.
    auto steps = buildAllocationSteps(data, {"clean", "admin"}, {});
    ASSERT_TRUE(steps.ok()) << steps.error();
    ASSERT_EQ(steps->size(), 2u);
    EXPECT_EQ((*steps)[0].fromCostCenter, "clean");
    EXPECT_FALSE((*steps)[0].statisticValues.contains("admin"));  // not applicable
    EXPECT_EQ((*steps)[1].statisticValues.size(), 4u);

    addStat("ward", "Floor", 0);
    // With no order given, the steps fail on clean's Floor, whose one recipient (ward) now has no
    // value.
    const auto missing = buildAllocationSteps(loadAllocationData(*m_store, m_ws, m_period), {}, {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "clean centre is missing required allocation driver values for Floor Space (sqm). Missing recipients: 1.");
}

}  // namespace
}  // namespace orvane::allocation
