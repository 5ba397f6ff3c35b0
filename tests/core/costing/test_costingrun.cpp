/*
 * Tests approval, QA-check acknowledgement and whole costing runs against the store that the
 * CostingRunTest fixture provides. The CostingApproval cases write a product cost run and its
 * manifest directly, so the findings and QA check results are chosen by hand. They then call
 * approveCosting and acknowledgeQaCheck and read back the run, the latest manifest and the audit
 * entries. The CostingRun cases build five buckets with products, an approved allocation and six
 * visits, then go through runCosting via run() and acknowledgeAll(), so each manifest comes from a
 * real run. Order matters throughout: acknowledgements act on the latest manifest, so they must
 * follow the run they refer to.
 */
#include "costing/costingrun.h"

#include "costing/productcosting.h"
#include "store/costingmanifests.h"

#include "costingrunfixture.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace orvane::costing {
namespace {

using store::Json;
using testing::CostingRunTest;
using Strings = std::vector<std::string>;

// Keeps the findings' order, so a test can compare the exact sequence of codes, not just their
// presence.
Strings codesOf(const std::vector<CostingFinding>& findings) {
    Strings out;
    for (const auto& f : findings) out.push_back(f.code);
    return out;
}
// Linear search over the codes; true when at least one finding carries the code, however many do.
bool hasCode(const std::vector<CostingFinding>& findings, const std::string& code) {
    const auto codes = codesOf(findings);
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// ---------------------------------------------------------------- approval and acknowledgement over stored runs

class CostingApproval : public CostingRunTest {
protected:
    // Stores a completed run with a fixed record count and cost. createdAt decides which run
    // counts as the latest, so tests pass ordered stamps to make one run newer than another.
    store::ProductCostRun storedRun(const std::string& id, const std::string& createdAt) {
        store::ProductCostRun run;
        run.id = id;
        run.workspaceId = m_ws.id;
        run.periodId = m_period.id;
        run.status = "completed";
        run.recordCount = 10;
        run.totalCost = 1000;
        run.createdAt = createdAt;
        m_store->putRecord(run);
        return run;
    }

    // A manifest of the run with the findings (code, severity) and the QA checks (id, flag, matches).
    store::CostingRunManifest storedManifest(const std::string& runId, const std::string& createdAt,
                                             const std::vector<std::pair<std::string, std::string>>& findings,
                                             const std::vector<std::tuple<std::string, std::string, int>>& qa = {}) {
        // The id depends only on the run id (for a real run it is "crm-" followed by the run id,
        // as the whole-run test checks), so every manifest stored for one run gets the same id.
        store::CostingRunManifest m;
        m.id = store::costingRunManifestId(runId);
        m.workspaceId = m_ws.id;
        m.periodId = m_period.id;
        m.runId = runId;
        m.createdAt = createdAt;
        // Each pair becomes a finding with a derived message and a fixed path, and its severity
        // picks the counter; any severity other than critical or major counts as minor.
        for (const auto& [code, severity] : findings) {
            m.findings.push_back(toJson(CostingFinding{severity, code, "run", code + " message", "/costing"}));
            if (severity == "critical") ++m.criticalFindingCount;
            else if (severity == "major") ++m.majorFindingCount;
            else ++m.minorFindingCount;
        }
        // Approvable only with no critical and no major findings: one major finding gives
        // canApprove false and approvalBlocked true.
        m.canApprove = m.criticalFindingCount + m.majorFindingCount == 0;
        m.approvalBlocked = !m.canApprove;
        Json checks = Json::array();
        store::CostingQaSummary summary;
        // Fixed at 40 to match a real run's check count, although only the checks passed in qa are
        // listed.
        summary.totalChecks = 40;
        // A check is flagged when its match count is above zero, and only flagged Warning checks
        // raise flaggedWarningChecks: (Warning, 14), (Warning, 2), (Warning, 0) and (Informative,
        // 10) give 2.
        for (const auto& [id, flag, n] : qa) {
            checks.push_back(Json{{"id", id}, {"title", "Title " + id}, {"flag", flag},
                                  {"status", n > 0 ? "flagged" : "ok"}, {"matchCount", n}});
            if (n > 0 && flag == "Warning") ++summary.flaggedWarningChecks;
        }
        m.qaChecks = checks;
        m.qaSummary = summary;
        store::saveCostingRunManifest(*m_store, m);
        return m;
    }
};

// Approval needs a manifest for the latest run and then one without critical or major findings.
// Both refusals are Conflicts, but each maps to a different notice.
TEST_F(CostingApproval, RefusedWithoutAManifestOfTheLatestRunOrWithBlockingFindings) {
    const auto none = approveCosting(*m_store, m_ws.id, m_period.id);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), kNoManifestMessage);
    EXPECT_EQ(none.errorKind(), ErrorKind::Conflict);
    EXPECT_EQ(approvalBlockedNotice(none.errorValue()).message, "Run costing again to generate findings and QA checks.");

    // A single major finding is enough to block, and the error states the count.
    storedRun("pcrun-1", "2026-01-01T00:00:00.000Z");
    storedManifest("pcrun-1", "2026-01-01T00:00:01.000Z", {{"PREFLIGHT_OPEN_PRODUCT_ISSUES", "major"}});
    const auto blocked = approveCosting(*m_store, m_ws.id, m_period.id);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), "Approval blocked: 1 critical/major finding(s) must be resolved.");
    EXPECT_EQ(approvalBlockedNotice(blocked.errorValue()).message, "Resolve costing findings before approving.");

    // A newer run whose evaluation failed has no manifest: the older manifest does not approve it.
    storedManifest("pcrun-1", "2026-01-01T00:00:02.000Z", {{"RUN_WARNINGS_PRESENT", "minor"}});
    storedRun("pcrun-2", "2026-01-02T00:00:00.000Z");
    // The newer run pcrun-2 has no manifest, so the manifest stored for pcrun-1 is ignored and the
    // no-manifest error comes back.
    const auto stale = approveCosting(*m_store, m_ws.id, m_period.id);
    ASSERT_FALSE(stale.ok());
    EXPECT_EQ(stale.error(), kNoManifestMessage);
    // The refused approval leaves the older run's status as it was and writes no approval audit.
    EXPECT_EQ(m_store->getRecord<store::ProductCostRun>("pcrun-1")->status, "completed");
    EXPECT_TRUE(audits("PRODUCT_COSTING_APPROVE").empty());
}

// Minor findings never block. Approval moves the run to approved, stamps both the run and the
// manifest with the approver, and writes one audit entry recording the QA pass and zero major
// findings.
TEST_F(CostingApproval, OnlyMinorFindingsApproveTheLatestRun) {
    storedRun("pcrun-1", "2026-01-01T00:00:00.000Z");
    storedManifest("pcrun-1", "2026-01-01T00:00:01.000Z",
                   {{"FALLBACK_DRIVER_PROXY", "minor"}, {"RUN_WARNINGS_PRESENT", "minor"}});
    const auto r = approveCosting(*m_store, m_ws.id, m_period.id);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->notice.title, "Costing Approved");
    EXPECT_EQ(r->notice.message, "You can now proceed to Reconciliation.");
    const auto run = m_store->getRecord<store::ProductCostRun>("pcrun-1");
    EXPECT_EQ(run->status, "approved");
    // No user profile is set in this test, so the approver is recorded as "user".
    EXPECT_EQ(run->approvedBy, "user");
    EXPECT_TRUE(run->approvedAt);
    const auto m = store::latestCostingRunManifest(*m_store, m_ws.id, m_period.id);
    EXPECT_EQ(m->approvedBy, "user");
    EXPECT_TRUE(m->approvedAt);
    const auto entries = audits("PRODUCT_COSTING_APPROVE");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].entityType, "productCostRun");
    EXPECT_EQ(entries[0].entityId, "pcrun-1");
    EXPECT_EQ((*entries[0].afterValue)["status"], "approved");
    EXPECT_EQ((*entries[0].afterValue)["qaPassed"], true);
    EXPECT_EQ((*entries[0].afterValue)["majorFindings"], 0);
}

// Once the workspace is submitted, approving, running and acknowledging are each refused with the
// same Conflict message. This holds even though the manifest here has no findings and would
// otherwise approve.
TEST_F(CostingApproval, ASubmittedWorkspaceIsViewOnly) {
    storedRun("pcrun-1", "2026-01-01T00:00:00.000Z");
    storedManifest("pcrun-1", "2026-01-01T00:00:01.000Z", {});
    ASSERT_TRUE(m_app->updateWorkspace(m_ws.id, Json{{"status", "submitted"}}).ok());
    for (const auto& error : {approveCosting(*m_store, m_ws.id, m_period.id).errorValue(),
                              runCosting(*m_store, m_ws.id, m_period.id).errorValue(),
                              acknowledgeQaCheck(*m_store, m_ws.id, m_period.id, "x", "a good long reason").errorValue()}) {
        EXPECT_EQ(error.message, kSubmittedCostingMessage);
        EXPECT_EQ(error.kind, ErrorKind::Conflict);
    }
}

// Of the four stored checks, only the two Warning checks with matches can be acknowledged. The
// major INTERNAL_QA_WARNINGS finding stays until both are acknowledged; after that, the manifest
// and the run are recomputed as approvable.
TEST_F(CostingApproval, AcknowledgingEveryFlaggedWarningCheckUnblocksApproval) {
    // The profile's name is what acknowledgedBy and the audit user name record below.
    m_app->setUserProfile({"Layla Analyst", std::nullopt, std::nullopt});
    storedRun("pcrun-1", "2026-01-01T00:00:00.000Z");
    storedManifest("pcrun-1", "2026-01-01T00:00:01.000Z",
                   {{"RUN_WARNINGS_PRESENT", "minor"}, {"INTERNAL_QA_WARNINGS", "major"}},
                   {{"emergency_frequent_user", "Warning", 14},
                    {"inpatient_high_costs", "Warning", 2},
                    {"inpatient_no_ward_cost", "Warning", 0},
                    {"inpatient_longest_los", "Informative", 10}});

    struct Refusal {
        const char* name;
        const char* check;
        const char* reason;
        ErrorKind kind;
        const char* message;
    };
    // Each row must be refused before anything is stored. "  too short " trims to 9 characters,
    // one short of 10, which is InvalidInput; an id the manifest lacks is NotFound; a check that
    // is ok or only Informative is a Conflict.
    const Refusal refusals[] = {
        {"reason of nine characters after trimming", "emergency_frequent_user", "  too short ", ErrorKind::InvalidInput,
         "Give a reason of at least 10 characters for acknowledging a QA warning check."},
        {"unknown check", "no_such_check", "a good long reason", ErrorKind::NotFound, "Unknown QA check: no_such_check"},
        {"check that is ok", "inpatient_no_ward_cost", "a good long reason", ErrorKind::Conflict,
         "QA check inpatient_no_ward_cost is not a flagged warning check in the latest run."},
        {"informative check", "inpatient_longest_los", "a good long reason", ErrorKind::Conflict,
         "QA check inpatient_longest_los is not a flagged warning check in the latest run."},
    };
    for (const auto& r : refusals) {
        const auto out = acknowledgeQaCheck(*m_store, m_ws.id, m_period.id, r.check, r.reason);
        ASSERT_FALSE(out.ok()) << r.name;
        EXPECT_EQ(out.errorKind(), r.kind) << r.name;
        EXPECT_EQ(out.error(), r.message) << r.name;
    }
    // None of the refusals stored an acknowledgement.
    EXPECT_TRUE(store::listQaAcknowledgements(*m_store, m_ws.id, m_period.id).empty());

    // The reason is stored trimmed, and flaggedCount copies the check's matchCount of 14 at the
    // time of acknowledgement.
    const auto first = acknowledgeQaCheck(*m_store, m_ws.id, m_period.id, "emergency_frequent_user",
                                          "  Dialysis patients attend the ED weekly  ");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->acknowledgement.reason, "Dialysis patients attend the ED weekly");
    EXPECT_EQ(first->acknowledgement.acknowledgedBy, "Layla Analyst");
    EXPECT_EQ(first->acknowledgement.flaggedCount, 14);
    EXPECT_FALSE(first->manifest.canApprove);  // one flagged warning check remains
    // Acknowledging appends INTERNAL_QA_ACKNOWLEDGED after the existing findings.
    // INTERNAL_QA_WARNINGS stays because inpatient_high_costs is still unacknowledged.
    EXPECT_EQ(codesOf(manifestFindings(first->manifest)),
              (Strings{"RUN_WARNINGS_PRESENT", "INTERNAL_QA_WARNINGS", "INTERNAL_QA_ACKNOWLEDGED"}));
    EXPECT_FALSE(approveCosting(*m_store, m_ws.id, m_period.id).ok());

    const auto second = acknowledgeQaCheck(*m_store, m_ws.id, m_period.id, "inpatient_high_costs",
                                           "Two transplant cases, costs verified");
    ASSERT_TRUE(second.ok()) << second.error();
    // With both flagged Warning checks acknowledged, the counts go from one major and one minor to
    // zero major and two minor (RUN_WARNINGS_PRESENT plus INTERNAL_QA_ACKNOWLEDGED). The stored
    // run record is updated to match.
    const auto m = store::latestCostingRunManifest(*m_store, m_ws.id, m_period.id);
    EXPECT_TRUE(m->canApprove);
    EXPECT_FALSE(m->approvalBlocked);
    EXPECT_EQ(m->majorFindingCount, 0);
    EXPECT_EQ(m->minorFindingCount, 2);
    EXPECT_EQ(m->qaAcknowledgements.size(), 2u);
    const auto run = m_store->getRecord<store::ProductCostRun>("pcrun-1");
    EXPECT_EQ(run->majorFindingCount, 0);
    EXPECT_EQ(run->approvalBlocked, false);

    // Audit order is not asserted, so the check ids are compared as a set; each entry must carry
    // the acknowledging user and a reason.
    const auto entries = audits("COSTING_QA_ACKNOWLEDGE");
    ASSERT_EQ(entries.size(), 2u);
    std::set<std::string> checks;
    for (const auto& e : entries) {
        checks.insert(e.entityId);
        EXPECT_EQ(e.userName, "Layla Analyst");
        EXPECT_TRUE(e.reason);
    }
    EXPECT_EQ(checks, (std::set<std::string>{"emergency_frequent_user", "inpatient_high_costs"}));

    // Approval now passes, and its audit lists both acknowledged checks.
    const auto approved = approveCosting(*m_store, m_ws.id, m_period.id);
    ASSERT_TRUE(approved.ok()) << approved.error();
    EXPECT_EQ((*audits("PRODUCT_COSTING_APPROVE")[0].afterValue)["qaPassed"], true);
    EXPECT_EQ((*audits("PRODUCT_COSTING_APPROVE")[0].afterValue)["qaAcknowledgedChecks"].size(), 2u);
}

// ---------------------------------------------------------------- whole runs

class CostingRun : public CostingRunTest {
protected:
    // Each of the five buckets gets a product before the allocation is approved. Each of the six
    // visits C0 to C5 carries the Physician, Laboratory and Imaging codes, while OP and Other get
    // no visit activity.
    void SetUp() override {
        CostingRunTest::SetUp();
        for (const char* b : {"Physician", "Laboratory", "Imaging", "OP", "Other"}) bucketWithProduct(b, 10'000);
        approvedAllocation();
        for (int i = 0; i < 6; ++i)
            visit("C" + std::to_string(i), {cptOf("Physician"), cptOf("Laboratory"), cptOf("Imaging")});
    }

    // A failed call becomes an exception that stops the test. A blocked outcome is marked as a
    // test failure but still returned, so the caller can inspect it.
    CostingRunOutcome run() {
        auto r = runCosting(*m_store, m_ws.id, m_period.id);
        if (!r) throw std::runtime_error(r.error());
        EXPECT_FALSE(r->blocked) << r->message;
        return std::move(*r);
    }

    // Acknowledges every flagged warning check of the latest run.
    void acknowledgeAll() {
        // Reads the latest manifest, so it must be called after run(). It acknowledges only checks
        // that are flagged and of Warning flag, the only kind acknowledgeQaCheck accepts.
        const auto m = store::latestCostingRunManifest(*m_store, m_ws.id, m_period.id);
        for (const auto& s : qaCheckStatuses(*m->qaChecks))
            if (s.status == "flagged" && s.flag == "Warning")
                ASSERT_TRUE(acknowledgeQaCheck(*m_store, m_ws.id, m_period.id, s.id, "Checked with the finance team").ok())
                    << s.id;
    }
};

// A normal run stores a manifest keyed by the run id and snapshots its inputs: 6 claims, 5 active
// products and 6 checked encounters. It lists all 40 QA checks, copies the finding counts onto the
// run, and audits them. Whether it can approve depends on which checks the visits flag, so the
// notice title is checked for either outcome.
TEST_F(CostingRun, StoresTheManifestUpdatesTheRunAndAudits) {
    const auto out = run();
    ASSERT_TRUE(out.run && out.manifest);
    const auto& m = *out.manifest;
    EXPECT_EQ(m.id, "crm-" + out.run->id);
    EXPECT_EQ(m.runId, out.run->id);
    EXPECT_EQ((*m.inputsSnapshot)["overlapClaims"], 6);
    EXPECT_EQ((*m.inputsSnapshot)["activePatientProducts"], 5);
    EXPECT_EQ((*m.semanticSummary)["checkedEncounters"], 6);
    ASSERT_TRUE(m.qaChecks);
    EXPECT_EQ(m.qaChecks->size(), 40u);
    EXPECT_EQ(m.qaSummary->totalChecks, 40);
    EXPECT_EQ(m.canApprove, !m.approvalBlocked);
    EXPECT_EQ(m.criticalFindingCount, 0) << codesOf(out.findings.findings).size();

    const auto stored = m_store->getRecord<store::ProductCostRun>(out.run->id);
    EXPECT_EQ(stored->majorFindingCount, m.majorFindingCount);
    EXPECT_EQ(stored->approvalBlocked, m.approvalBlocked);
    const auto latest = store::latestCostingRunManifest(*m_store, m_ws.id, m_period.id);
    EXPECT_EQ(latest->id, m.id);

    const auto entries = audits("PRODUCT_COSTING_RUN");
    // Several PRODUCT_COSTING_RUN entries may exist; the one written with the findings is the one
    // whose after value holds criticalFindings.
    const auto mine = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
        return e.afterValue && e.afterValue->contains("criticalFindings");
    });
    ASSERT_NE(mine, entries.end());
    EXPECT_EQ(mine->entityId, out.run->id);
    EXPECT_EQ((*mine->afterValue)["majorFindings"], m.majorFindingCount);
    EXPECT_EQ((*mine->afterValue)["qaPassed"], out.findings.qaGate.passed());
    if (m.canApprove) EXPECT_EQ(out.notice.title, "Costing Complete");
    else EXPECT_EQ(out.notice.title, "Costing completed with findings");
}

// A period claim stored without an encounter produces three things: a warning that starts with its
// count and ends with the regenerate hint, a blocking UNASSIGNED_PERIOD_CLAIMS finding, and a
// count of 1 in the inputs snapshot.
TEST_F(CostingRun, PeriodClaimsWithoutAnEncounterAreReportedAndBlock) {
    visit("NOENC", {cptOf("Physician")}, 1, "outpatient", "11/03/2025 09:00", false);
    const auto out = run();
    const auto warning = std::find_if(out.warnings.begin(), out.warnings.end(), [](const std::string& w) {
        return w.starts_with("1 period claim(s) have no encounter; ") && w.ends_with(" Regenerate encounters.");
    });
    EXPECT_NE(warning, out.warnings.end());
    EXPECT_TRUE(hasCode(out.findings.findings, "UNASSIGNED_PERIOD_CLAIMS"));
    EXPECT_FALSE(out.manifest->canApprove);
    EXPECT_EQ((*out.manifest->inputsSnapshot)["periodClaimsWithoutEncounter"], 1);
}

// An acknowledgement survives a rerun over unchanged data but lapses once a later run flags more
// matches than were acknowledged. The lapse records that run's id and the higher count, and it is
// audited.
TEST_F(CostingRun, AcknowledgementsHoldAcrossRunsUntilMoreEncountersAreFlagged) {
    const auto first = run();
    // Without a flagged Warning check there is nothing to acknowledge, and the rest of the test
    // would prove nothing.
    ASSERT_GT(first.findings.qaGate.flaggedWarningChecks, 0) << "the visits must flag a QA warning check";
    acknowledgeAll();
    EXPECT_FALSE(hasCode(manifestFindings(*store::latestCostingRunManifest(*m_store, m_ws.id, m_period.id)),
                         "INTERNAL_QA_WARNINGS"));

    // The same data again: the acknowledgements hold.
    const auto second = run();
    EXPECT_FALSE(hasCode(second.findings.findings, "INTERNAL_QA_WARNINGS"));
    EXPECT_TRUE(hasCode(second.findings.findings, "INTERNAL_QA_ACKNOWLEDGED"));
    // The manifest's acknowledgements are exactly those the QA gate counted as acknowledged.
    EXPECT_EQ(second.manifest->qaAcknowledgements.size(), second.findings.qaGate.acknowledged.size());

    // More visits like the first ones: every check that flagged them flags more, and lapses.
    for (int i = 0; i < 3; ++i)
        visit("M" + std::to_string(i), {cptOf("Physician"), cptOf("Laboratory"), cptOf("Imaging")});
    const auto third = run();
    EXPECT_TRUE(hasCode(third.findings.findings, "INTERNAL_QA_WARNINGS"));
    EXPECT_FALSE(third.findings.qaGate.lapsed.empty());
    // Only lapsed acknowledgements are checked. Each must name the third run and hold a flagged
    // count above the count it was acknowledged at.
    for (const auto& a : store::listQaAcknowledgements(*m_store, m_ws.id, m_period.id)) {
        if (!a.lapsedAt) continue;
        EXPECT_EQ(a.lapsedByRunId, third.run->id);
        EXPECT_GT(*a.lapsedFlaggedCount, a.flaggedCount);
    }
    EXPECT_FALSE(audits("COSTING_QA_ACKNOWLEDGEMENT_LAPSED").empty());
}

// With every QA warning acknowledged and product costing raising nothing, a single open mapping
// issue leaves PREFLIGHT_OPEN_PRODUCT_ISSUES as the only critical or major finding. Approval then
// reports a count of exactly one.
TEST_F(CostingRun, OneOpenMappingIssueBlocksApprovalAsTheOnlyMajorFinding) {
    // Encounters without a cost centre of their own take every linked product,
    // and only buckets the visits' activities fall in carry cost, so product
    // costing maps all of it and raises no finding itself.
    for (auto e : m_store->queryWhere<store::Encounter>("workspaceId", {store::iv(m_ws.id)})) {
        e.costCenterId.clear();
        m_store->putRecord(e);
    }
    for (const auto& cc : m_store->queryWhere<store::CostCenter>("workspaceId", {store::iv(m_ws.id)}))
        if (cc.code == "OP-CC" || cc.code == "Other-CC") addGl(cc.id, "SWNurs", 10'000, false);
    // The first run plus acknowledgeAll clears the QA warnings, so in the second run only the open
    // issue can raise a major finding.
    run();
    acknowledgeAll();
    openIssue("ZZZ99");
    const auto out = run();
    const auto majors = std::count_if(out.findings.findings.begin(), out.findings.findings.end(),
                                      [](const auto& f) { return f.severity == "critical" || f.severity == "major"; });
    // On failure this prints every finding code, showing which other finding slipped in.
    ASSERT_EQ(majors, 1) << ::testing::PrintToString(codesOf(out.findings.findings));
    EXPECT_TRUE(hasCode(out.findings.findings, "PREFLIGHT_OPEN_PRODUCT_ISSUES"));
    EXPECT_TRUE(out.manifest->approvalBlocked);
    const auto approval = approveCosting(*m_store, m_ws.id, m_period.id);
    ASSERT_FALSE(approval.ok());
    EXPECT_EQ(approval.error(), "Approval blocked: 1 critical/major finding(s) must be resolved.");
}

}  // namespace
}  // namespace orvane::costing
