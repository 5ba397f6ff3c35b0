// Computing the workflow state from a store: period scoping, "latest" by
// creation time, clinician ids, encounter review and driver coverage.

#include "workflow/workflowstate.h"

#include "store/records/claimrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/store.h"
#include "store/workspaces.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

namespace orvane::workflow {
namespace {

using namespace orvane::store;

// Fixture for computing the workflow state: each test gets a fresh store in its own temporary
// directory, holding one workspace and that workspace's 2024 costing period.
class WorkflowCompute : public ::testing::Test {
protected:
    void SetUp() override {
        // `dir` is declared before `st`, so the directory already exists when the store opens
        // here. Members are destroyed in reverse order, so the store is closed before the
        // directory goes away.
        st = Store::openInDir(dir.path());
        AppState app(*st);
        // `value()` on the creation result throws if creation failed, so the test fails here
        // instead of running against a missing workspace.
        ws = app.createWorkspace("Hospital 2024", "Hospital", "DOH-1", "hospital").value().id;
        // The period id is stored so that `compute()` can scope the state to it by default.
        period = findOrCreatePeriod(*st, ws, 2024).id;
    }

    // Stores the cost center and returns a copy. A bucket is only set on final centers, so
    // overhead centers never carry one. Passing `std::nullopt` yields a final center with no
    // bucket, which counts as unmapped.
    CostCenter costCenter(const std::string& id, const std::string& type, std::optional<std::string> bucket = "Ward") {
        CostCenter cc;
        cc.id = id;
        cc.workspaceId = ws;
        cc.code = id;
        cc.name = id;
        cc.type = type;
        if (type == "final") cc.bucket = std::move(bucket);
        st->putRecord(cc);
        return cc;
    }

    // Builds an encounter but does not store it, so callers can set type-specific fields such as
    // triage level or attendance type before `putRecords`.
    Encounter encounter(const std::string& id, const std::string& type, const std::string& costCenterId) {
        Encounter e;
        e.id = id;
        e.workspaceId = ws;
        e.encounterNumber = id;
        e.type = type;
        e.costCenterId = costCenterId;
        e.admissionDate = "01/03/2024 10:00";
        return e;
    }

    // `withPeriod == false` passes no period, so a test can compare period-scoped results with
    // unscoped ones, where records from every period compete.
    WorkflowState compute(bool withPeriod = true) {
        return computeWorkflowState(*st, ws, withPeriod ? std::optional<std::string>(period) : std::nullopt);
    }

    orvane::testing::TempDir dir;
    std::unique_ptr<Store> st;
    std::string ws;
    std::string period;
};

// Progress 10 is the workspace's 5 (see OverallProgress in the gate tests) plus 5 for the costing
// period. The GL stage is locked and points back to cost centers.
TEST_F(WorkflowCompute, FreshWorkspaceUnlocksCostCentersOnly) {
    const auto s = compute();
    EXPECT_TRUE(s.hasWorkspace);
    EXPECT_TRUE(s.hasCostingPeriod);
    EXPECT_FALSE(s.hasCostCenters);
    EXPECT_TRUE(isStageAccessible(s, "cost-centers"));
    const auto gl = getStageLockReason(s, "gl");
    ASSERT_TRUE(gl);
    EXPECT_EQ(gl->message, "Create cost centers first");
    EXPECT_EQ(*gl->actionLabel, "Go to Cost Centers");
    EXPECT_EQ(computeOverallProgress(s), 10);
}

// An unknown workspace id yields no workspace. A period that belongs to a different workspace is
// not accepted as this workspace's costing period.
TEST_F(WorkflowCompute, UnknownWorkspaceAndForeignPeriod) {
    EXPECT_FALSE(computeWorkflowState(*st, "ws-missing", std::nullopt).hasWorkspace);
    AppState app(*st);
    const auto other = app.createWorkspace("Other", "", "DOH-2", "hospital").value().id;
    const auto foreign = findOrCreatePeriod(*st, other, 2024).id;
    EXPECT_FALSE(computeWorkflowState(*st, ws, foreign).hasCostingPeriod);
}

// Two final centers, one of them unmapped because its bucket is `nullopt`, and one overhead
// center. Of the three GL rows, only `gl-1` counts: `gl-2` has a zero balance and `gl-3` is
// excluded. That gives 1 row totalling 1500.5.
TEST_F(WorkflowCompute, CostCentersAndGlRows) {
    costCenter("cc-f1", "final");
    costCenter("cc-f2", "final", std::nullopt);
    costCenter("cc-oh", "overhead");
    GlAccount included;
    included.id = "gl-1";
    included.workspaceId = ws;
    included.costCenterId = "cc-f1";
    included.costType = "SWNurs";
    included.adjustedBalance = 1500.5;
    // The copies keep the center and cost type of `included` and differ from it in one field each,
    // so each copy isolates one exclusion rule.
    GlAccount zero = included;
    zero.id = "gl-2";
    zero.adjustedBalance = 0;
    GlAccount excluded = included;
    excluded.id = "gl-3";
    excluded.isIncluded = false;
    st->putRecords(std::vector<GlAccount>{included, zero, excluded});

    const auto s = compute();
    EXPECT_EQ(s.costCenterCount, 3);
    EXPECT_EQ(s.finalCCCount, 2);
    EXPECT_EQ(s.overheadCCCount, 1);
    EXPECT_EQ(s.unmappedBucketCount, 1);
    EXPECT_EQ(s.glRowCount, 1);
    EXPECT_DOUBLE_EQ(s.glTotalAmount, 1500.5);
    // With one unmapped center the message uses the singular "cost center".
    EXPECT_EQ(getStageLockReason(s, "gl")->message, "Map 1 cost center to DOH buckets");
}

// Only the import with the later `importedAt` counts. Its claims carry the ids GD1, GD2, GD2 plus
// blanks, and blanks are ignored, which gives 2 distinct clinicians. GD1 has a mapping, so 1 is
// unmapped. The computation writes the ids and counts back onto the newer import's stored record.
TEST_F(WorkflowCompute, ClinicianIdsAreBackfilledOntoLatestImport) {
    ClaimsImport older;
    older.id = "cimp-1";
    older.workspaceId = ws;
    older.importedAt = "2024-01-01T00:00:00.000Z";
    ClaimsImport newer = older;
    newer.id = "cimp-2";
    newer.importedAt = "2024-02-01T00:00:00.000Z";
    st->putRecords(std::vector<ClaimsImport>{older, newer});
    std::vector<Claim> claims;
    for (int i = 0; i < 3; ++i) {
        Claim c;
        // Claim record ids follow the pattern workspace, import id, claim id.
        c.id = ws + "-cimp-2-C" + std::to_string(i);
        c.workspaceId = ws;
        c.importId = "cimp-2";
        c.claimId = "C" + std::to_string(i);
        // Claim 0 names GD1 and claims 1 and 2 name GD2. Each claim also lists an empty id, which
        // must not be counted as a clinician.
        c.clinicianIds = {i == 0 ? "GD1" : "GD2", ""};
        claims.push_back(c);
    }
    st->putRecords(claims);
    ClinicianMapping m;
    m.id = "cmap-1";
    m.workspaceId = ws;
    m.clinicianId = "GD1";
    st->putRecord(m);

    const auto s = compute();
    EXPECT_EQ(s.claimCount, 3);
    EXPECT_EQ(s.clinicianCount, 2);
    EXPECT_EQ(s.unmappedClinicianCount, 1);
    const auto stored = st->getRecord<ClaimsImport>("cimp-2");
    EXPECT_EQ(stored->clinicianIds, (std::vector<std::string>{"GD1", "GD2"}));
    EXPECT_EQ(stored->claimCount, 3);
    // The stored encounter count equals the 3 claims of that import.
    EXPECT_EQ(stored->encounterCount, 3);
    // The older import is left untouched by the back-fill.
    EXPECT_TRUE(st->getRecord<ClaimsImport>("cimp-1")->clinicianIds.empty());
}

// Review needs both the workspace's `encountersReviewedAt` stamp and every stored encounter being
// complete. One incomplete encounter clears the flag again.
TEST_F(WorkflowCompute, ReviewCountsOnlyWhileEveryEncounterIsComplete) {
    costCenter("cc-f1", "final");
    auto ip = encounter("e1", "inpatient", "cc-f1");
    auto ed = encounter("e2", "emergency", "cc-f1");
    // Across these cases, an emergency encounter needs a triage level, and an outpatient one needs
    // a source type code plus an attendance type. The inpatient encounter needs neither.
    ed.edTriageLevel = 3;
    auto op = encounter("e3", "outpatient", "cc-f1");
    op.sourceEncounterTypeCode = 1;
    op.opAttendanceType = "new";
    st->putRecords(std::vector<Encounter>{ip, ed, op});
    EXPECT_FALSE(compute().hasEncountersReviewed);  // not confirmed yet

    // Sets the confirmation stamp through a partial JSON update of the workspace record.
    st->updateRecord<Workspace>(ws, Json{{"encountersReviewedAt", "2024-05-01T00:00:00.000Z"}});
    EXPECT_TRUE(compute().hasEncountersReviewed);

    struct Breaks {
        const char* name;
        std::function<void(Encounter&)> change;
    };
    // Each case breaks a copy of the inpatient encounter in one way. Triage 6 is rejected where 3
    // above was accepted. Source type code 4 makes the encounter an emergency one that then lacks
    // a triage level. An attendance type of only spaces counts as blank.
    const Breaks cases[] = {
        {"no type", [](Encounter& e) { e.type.clear(); }},
        {"overhead cost centre", [](Encounter& e) { e.costCenterId = "cc-other"; }},
        {"triage out of range", [](Encounter& e) {
             e.type = "emergency";
             e.edTriageLevel = 6;
         }},
        {"emergency by code without triage", [](Encounter& e) { e.sourceEncounterTypeCode = 4; }},
        {"outpatient blank attendance", [](Encounter& e) {
             e.sourceEncounterTypeCode = 1;
             e.opAttendanceType = "  ";
         }},
    };
    for (const auto& c : cases) {
        auto broken = ip;
        c.change(broken);
        // Same id, so this replaces `e1`. Putting `ip` back afterwards means each case is judged
        // with only its own fault present.
        st->putRecord(broken);
        EXPECT_FALSE(compute().hasEncountersReviewed) << c.name;
        st->putRecord(ip);
    }
    // After every case is restored, the flag comes back, so none of the breaks left residue in the
    // store.
    EXPECT_TRUE(compute().hasEncountersReviewed);
}

// The newest run by `createdAt` is chosen only among the requested period's runs. For 2024 the
// approved run wins. Unscoped, the newer "completed" run from 2023 is latest, so approval is
// false.
TEST_F(WorkflowCompute, LatestRunsAreScopedToThePeriod) {
    const auto other = findOrCreatePeriod(*st, ws, 2023).id;
    AllocationRun approved;
    approved.id = "run-1";
    approved.workspaceId = ws;
    approved.periodId = period;
    approved.status = "approved";
    approved.createdAt = "2024-03-01T00:00:00.000Z";
    AllocationRun newerElsewhere = approved;
    newerElsewhere.id = "run-2";
    newerElsewhere.periodId = other;
    newerElsewhere.status = "completed";
    newerElsewhere.createdAt = "2024-04-01T00:00:00.000Z";
    st->putRecords(std::vector<AllocationRun>{approved, newerElsewhere});
    EXPECT_TRUE(compute().allocationApproved);
    EXPECT_FALSE(compute(false).allocationApproved);  // without a period the newest of all counts

    // A report with no `createdAt` sorts as oldest, so the dated "failed" report with 3.2%
    // variance is latest. The dated one has the smaller id, so id order could not produce this
    // result.
    ReconciliationReport undated;
    undated.id = "recon-1";
    undated.workspaceId = ws;
    undated.periodId = period;
    undated.status = "passed";
    ReconciliationReport dated = undated;
    dated.id = "recon-0";
    dated.status = "failed";
    dated.variancePercent = 3.2;
    dated.createdAt = "2024-01-01T00:00:00.000Z";
    st->putRecords(std::vector<ReconciliationReport>{undated, dated});
    const auto s = compute();
    EXPECT_TRUE(s.hasReconRun);
    EXPECT_FALSE(s.reconPassed);  // the undated report counts as oldest
    EXPECT_DOUBLE_EQ(s.variancePercent, 3.2);
}

// Without a `warningCount`, the warning count is the length of the `warnings` list, here 2. With
// no manifest, QA passes. Once a manifest linked by `runId` carries 2 major findings and that QA
// summary, QA fails.
TEST_F(WorkflowCompute, CostingRunAndManifest) {
    ProductCostRun run;
    run.id = "pcrun-1";
    run.workspaceId = ws;
    run.periodId = period;
    run.status = "approved";
    run.recordCount = 12;
    run.totalCost = 99.5;
    run.warnings = {"a", "b"};
    run.createdAt = "2024-03-01T00:00:00.000Z";
    st->putRecord(run);
    auto s = compute();
    EXPECT_TRUE(s.costingApproved);
    EXPECT_EQ(s.costingWarningCount, 2);  // no warningCount: the list's length
    EXPECT_TRUE(s.costingQaPass);         // no manifest

    CostingRunManifest manifest;
    manifest.id = "crm-pcrun-1";
    manifest.workspaceId = ws;
    manifest.periodId = period;
    manifest.runId = run.id;
    manifest.majorFindingCount = 2;
    manifest.qaSummary = CostingQaSummary{5, 5, 1, 1};
    manifest.createdAt = run.createdAt;
    st->putRecord(manifest);
    s = compute();
    EXPECT_EQ(s.costingMajorFindings, 2);
    EXPECT_FALSE(s.costingQaPass);
}

// Counted products are the active, patient-scope ones: p1, p2 and p3. Default products count, but
// p4 is inactive and p5 is non-patient. p3's zero RVU leaves 2 with RVUs. p1 is mapped by activity
// types and p2 by a code-pattern rule, leaving p3 without mapping. The open issue alone keeps
// mapping incomplete.
TEST_F(WorkflowCompute, ProductsCountOnlyActivePatientOnes) {
    auto product = [&](const std::string& id) {
        CostingProduct p;
        p.id = id;
        p.workspaceId = ws;
        return p;
    };
    auto mapped = product("p1");
    mapped.activityTypes = {3};
    auto ruleMapped = product("p2");
    ruleMapped.productScope = "patient";
    ruleMapped.inclusionRules.push_back(ProductInclusionRule{});
    ruleMapped.inclusionRules.back().activityCodePatterns = {"99*"};
    auto unmapped = product("p3");
    unmapped.rvuWeight = 0;
    auto inactive = product("p4");
    inactive.isActive = false;
    auto nonPatient = product("p5");
    nonPatient.productScope = "non-patient";
    st->putRecords(std::vector<CostingProduct>{mapped, ruleMapped, unmapped, inactive, nonPatient});
    // The issue is written as raw JSON into the `productMappingIssues` collection, with no typed
    // record.
    Json issue = {{"id", "pmi-1"}, {"workspaceId", ws}, {"status", "open"}};
    st->putJson("productMappingIssues", issue);

    const auto s = compute();
    EXPECT_EQ(s.productCount, 3);
    EXPECT_EQ(s.productsWithRVU, 2);
    EXPECT_EQ(s.productsWithActivityCodes, 2);
    EXPECT_EQ(s.productsWithoutMapping, 1);
    EXPECT_EQ(s.openProductMappingIssueCount, 1);
    EXPECT_FALSE(s.productMappingComplete);
}

// The overhead center requires the TotalExp driver and the two final centers are its recipients.
// With no values at all, there is no stat data and 1 overhead center lacks coverage.
TEST_F(WorkflowCompute, MissingDriverCoverage) {
    costCenter("cc-f1", "final");
    costCenter("cc-f2", "final");
    auto oh = costCenter("cc-oh", "overhead");
    // The helper already stored `cc-oh`, so it is stored again with its driver list.
    oh.allocationStats = std::vector<std::string>{"TotalExp"};
    st->putRecord(oh);
    EXPECT_FALSE(compute().hasStatData);
    EXPECT_EQ(compute().missingStatCount, 1);

    auto stat = [&](const std::string& cc, double value, std::optional<std::string> p) {
        AllocationStatValue v;
        // The id embeds the period, or "all" for a workspace-wide value. A period value for the
        // same center therefore gets its own record and does not overwrite the workspace-wide one.
        v.id = "stat-" + cc + (p ? *p : "all");
        v.workspaceId = ws;
        v.periodId = std::move(p);
        v.costCenterId = cc;
        v.statistic = "TotalExp";
        v.value = value;
        v.source = "manual";
        return v;
    };
    // A workspace-wide value and a period value: together they cover both recipients.
    st->putRecords(std::vector<AllocationStatValue>{stat("cc-f1", 10, std::nullopt), stat("cc-f2", 5, period)});
    const auto s = compute();
    EXPECT_TRUE(s.hasStatData);
    EXPECT_EQ(s.missingStatCount, 0);
    EXPECT_TRUE(isTabAccessible(s, "preview"));

    // The period's own zero replaces the workspace-wide value.
    st->putRecord(stat("cc-f1", 0, period));
    EXPECT_EQ(compute().missingStatCount, 1);
}

// An approximated prior-year cost counts as an issue until its approximation is acknowledged, so 1
// of the 2 is open. Any submission run row for the period sets `xmlGenerated`.
TEST_F(WorkflowCompute, WipIssuesAndSubmissionRuns) {
    WipPriorYearCost acknowledged;
    acknowledged.id = ws + "|" + period + "|C1";
    acknowledged.workspaceId = ws;
    acknowledged.periodId = period;
    acknowledged.claimId = "C1";
    acknowledged.mode = "total_only";
    acknowledged.isApproximated = true;
    acknowledged.acknowledgedApproximation = true;
    WipPriorYearCost open = acknowledged;
    open.id = ws + "|" + period + "|C2";
    open.claimId = "C2";
    // Clearing the acknowledgement leaves it unset rather than false.
    open.acknowledgedApproximation.reset();
    st->putRecords(std::vector<WipPriorYearCost>{acknowledged, open});
    st->putJson("submissionRuns", Json{{"id", "subrun-1"}, {"workspaceId", ws}, {"periodId", period}});

    auto s = compute();
    EXPECT_TRUE(s.hasWIPData);
    EXPECT_EQ(s.wipIssueCount, 1);
    EXPECT_TRUE(s.xmlGenerated);
    // Unscoped, WIP records still show as present but no issues are counted.
    s = compute(false);
    EXPECT_EQ(s.wipIssueCount, 0);  // only counted for a period
    EXPECT_TRUE(s.hasWIPData);
}

// Refreshing bundles the state with its progress and next action. Workspace plus cost centers but
// no period gives 15: 5 for the workspace and 10 for cost centers, given the fresh test's
// workspace plus period equals 10. The missing period is the next action.
TEST(WorkflowRefresh, SnapshotCarriesProgressAndNextAction) {
    orvane::testing::TempDir dir;
    auto st = Store::openInDir(dir.path());
    AppState app(*st);
    const auto ws = app.createWorkspace("W", "", "DOH-1", "hospital").value().id;
    // A bare JSON row with only id, workspace and type is enough to count as a cost center.
    st->putJson("costCenters", Json{{"id", "cc-1"}, {"workspaceId", ws}, {"type", "final"}});
    const auto snap = refreshWorkflowState(*st, ws, std::nullopt);
    ASSERT_TRUE(snap.has_value());
    EXPECT_TRUE(snap->state.hasCostCenters);
    EXPECT_EQ(snap->progress, 15);
    ASSERT_TRUE(snap->nextAction);
    EXPECT_EQ(snap->nextAction->message, "Create a costing period");
}

}  // namespace
}  // namespace orvane::workflow
