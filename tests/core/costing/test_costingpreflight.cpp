/*
 * Tests runCostingPreflight against a store seeded through the CostingRunTest fixture helpers.
 * Preflight returns every check with its pass state and message, the failed subset, counts by
 * severity, canRun, and a summary of claims, encounters and product coverage. The tests cover a
 * ready workspace that passes all checks, a single critical failure that stops runCosting before
 * anything is costed, how overlap claims, encounters and buckets are counted, and how an empty
 * workspace or an unknown period fails.
 */
#include "costing/costingpreflight.h"

#include "costing/costingrun.h"

#include "costingrunfixture.h"

namespace orvane::costing {
namespace {

using testing::CostingRunTest;
using Strings = std::vector<std::string>;

class CostingPreflightTest : public CostingRunTest {
protected:
    // Throws on an unknown id, so a check that was never produced fails the test.
    const PreflightCheck& check(const CostingPreflight& p, const std::string& id) {
        for (const auto& c : p.checks)
            if (c.id == id) return c;
        throw std::runtime_error("no check " + id);
    }
    Strings failedIds(const CostingPreflight& p) {
        Strings out;
        for (const auto& c : p.failedChecks) out.push_back(c.id);
        return out;
    }
};

TEST_F(CostingPreflightTest, AReadyWorkspacePassesEveryCheck) {
    bucketWithProduct("Physician", 1000);
    approvedAllocation();
    visit("C1", {cptOf("Physician")});
    const auto p = runCostingPreflight(*m_store, m_ws.id, m_period.id);
    EXPECT_TRUE(p.canRun);
    EXPECT_EQ(failedIds(p), Strings{});
    ASSERT_EQ(p.checks.size(), 12u);
    EXPECT_EQ(check(p, "workspace").message, "Workspace selected: Al Noor Hospital");
    EXPECT_EQ(check(p, "period").message, "Active period: 2025");
    EXPECT_EQ(check(p, "gl-data").message, "1 included GL row(s) available.");
    // rfind at position 0 is a prefix test; only the start is compared because the approval time
    // is not fixed.
    EXPECT_EQ(check(p, "allocation-approved").message.rfind("Allocation approved on 2026-01-0", 0), 0u);
    EXPECT_EQ(check(p, "product-linkage-coverage").message, "Linked products cover all overlap activity buckets.");
    EXPECT_EQ(p.summary.overlapActivityBuckets, Strings{"Physician"});
    // One overlap bucket with linked coverage gives 1; the coverage test gets 0 when both overlap
    // buckets lack it.
    EXPECT_EQ(p.coveredBuckets(), 1);
}

TEST_F(CostingPreflightTest, OneInactiveProductOnlyBlocksTheRun) {
    const auto cc = addCenter("PHY", std::string("Physician"));
    addGl(cc.id, "SWDoc", 500);
    auto p = product("P1", "Physician", {3}, {}, cc.id);
    // The only product is inactive, which fails active-products as the one critical check.
    p.isActive = false;
    save(p);
    approvedAllocation();
    visit("C1", {cptOf("Physician")});

    const auto checklist = runCostingPreflight(*m_store, m_ws.id, m_period.id);
    EXPECT_FALSE(checklist.canRun);
    EXPECT_FALSE(check(checklist, "active-products").passed);
    EXPECT_EQ(check(checklist, "active-products").message, "Create or activate at least one patient-scoped product.");
    EXPECT_EQ(checklist.criticalCount, 1);

    // A blocked run still returns ok, with blocked set, the failing check's message, and that
    // check as its first finding.
    const auto run = runCosting(*m_store, m_ws.id, m_period.id);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_TRUE(run->blocked);
    EXPECT_EQ(run->message, "Create or activate at least one patient-scoped product.");
    EXPECT_EQ(run->notice.title, "Costing blocked");
    ASSERT_FALSE(run->findings.findings.empty());
    EXPECT_EQ(run->findings.findings.front().code, "PREFLIGHT_ACTIVE_PRODUCTS");
    // An empty encounter total shows the run stopped before costing.
    EXPECT_FALSE(m_store->getRecord<store::Encounter>("enc-C1")->totalCost);  // nothing was costed
}

TEST_F(CostingPreflightTest, CountsOverlapCoverageAndOutOfPeriodData) {
    const auto lab = addCenter("LAB", std::string("Laboratory"));
    addGl(lab.id, "Laboratory", 100);
    bucketWithProduct("Physician", 1000);
    save(product("P-IMG-UNLINKED", "Imaging", {3}));    // not linked: no coverage
    save(product("P-LAB-UNMAPPED", "Laboratory", {}, {}, lab.id));  // linked, not mapped
    approvedAllocation();
    // A mapping sends one Physician-range code to Imaging; the longer pattern wins over "*".
    store::ActivityCodeMapping all{"map-1", m_ws.id, 3, "*", "Laboratory", 1, true, ""};
    store::ActivityCodeMapping one{"map-2", m_ws.id, 3, " " + cptOf("Physician") + " ", "Imaging", 0, true, ""};
    // map-3 is inactive, so its OR bucket never shows among the overlap buckets.
    store::ActivityCodeMapping off{"map-3", m_ws.id, 3, cptOf("Physician") + "*", "OR", 9, false, ""};
    m_store->putRecords(std::vector<store::ActivityCodeMapping>{all, one, off});

    visit("C1", {cptOf("Physician"), "ABC"});
    // A claim with no encounter: counted among overlap claims but adds no encounter.
    visit("C2", {"XYZ"}, 1, "outpatient", "10/03/2025 09:00", false);  // no encounter
    visit("C1", {"XYZ"});                                               // a second import of C1: counted once
    visit("OLD", {"XYZ"}, 1, "outpatient", "10/03/2023 09:00");         // out of period, with its encounter
    const auto p = runCostingPreflight(*m_store, m_ws.id, m_period.id);

    // C1 counts once and joins C2 and OLD for 3 claims; C1 and C2 overlap the period; encounters
    // are C1 and OLD, and only C1 overlaps.
    EXPECT_EQ(p.summary.totalClaims, 3);
    EXPECT_EQ(p.summary.overlapClaims, 2);
    EXPECT_EQ(p.summary.totalEncounters, 2);
    EXPECT_EQ(p.summary.overlapEncounters, 1);
    // The Physician code is sent to Imaging, and "ABC" and "XYZ" go to Laboratory through "*";
    // neither bucket has a linked product that takes their activity.
    EXPECT_EQ(p.summary.overlapActivityBuckets, (Strings{"Imaging", "Laboratory"}));
    EXPECT_EQ(p.summary.uncoveredActivityBuckets, (Strings{"Imaging", "Laboratory"}));
    // Three active patient products: the fixture's Physician product plus the two saved here, of
    // which the imaging one has no cost centre.
    EXPECT_EQ(p.summary.activePatientProducts, 3);
    EXPECT_EQ(p.summary.linkedPatientProducts, 2);
    EXPECT_EQ(p.summary.unlinkedPatientProducts, 1);
    EXPECT_EQ(p.summary.productsWithoutMapping, 1);
    // Only major and minor checks failed, so the run may still go ahead.
    EXPECT_TRUE(p.canRun);
    EXPECT_EQ(failedIds(p), (Strings{"product-mapping", "product-linkage-coverage", "out-of-period-claims",
                                     "out-of-period-encounters"}));
    EXPECT_EQ(check(p, "product-linkage-coverage").message,
              "Missing linked product coverage for bucket(s): Imaging, Laboratory.");
    EXPECT_EQ(check(p, "product-mapping").message, "1 active product(s) are missing activity mapping.");
    EXPECT_EQ(check(p, "out-of-period-claims").message, "1 claim(s) are outside the active period and will be ignored.");
    EXPECT_EQ(check(p, "out-of-period-encounters").message,
              "1 encounter(s) are outside active-period overlap and will be ignored.");
    EXPECT_EQ(check(p, "out-of-period-encounters").actionPath, "/encounters");
    EXPECT_EQ(p.majorCount, 2);
    EXPECT_EQ(p.minorCount, 2);
    EXPECT_EQ(p.coveredBuckets(), 0);
}

// Only an open mapping issue is seeded, and the period id does not belong to the workspace; the
// workspace check still passes.
TEST_F(CostingPreflightTest, AnEmptyWorkspaceAndAForeignPeriodFailTheirChecks) {
    openIssue("99999");
    const auto p = runCostingPreflight(*m_store, m_ws.id, "period-elsewhere-2025");
    EXPECT_FALSE(p.canRun);
    EXPECT_EQ(failedIds(p), (Strings{"period", "gl-data", "period-overlap-claims", "period-overlap-encounters",
                                     "allocation-approved", "active-products", "open-product-issues"}));
    // With nothing to inspect, the coverage and out-of-period checks pass with their empty-state
    // messages.
    EXPECT_EQ(check(p, "product-linkage-coverage").message, "No overlap activities detected yet.");
    EXPECT_EQ(check(p, "out-of-period-claims").message, "All imported claims are in the active period.");

    // An unknown workspace fails its check and also fails the period check.
    const auto none = runCostingPreflight(*m_store, "ws-missing", m_period.id);
    EXPECT_EQ(check(none, "workspace").message, "Select a workspace before running costing.");
    EXPECT_FALSE(check(none, "period").passed);
}

}  // namespace
}  // namespace orvane::costing
