// Costing runs through the command line: the checklist, a blocked run, the
// findings and QA of a stored run, acknowledging a QA warning and approval.

#include "cli/hospitalcli.h"

#include "store/costingmanifests.h"
#include "store/records/pipelinerecords.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
namespace st = orvane::store;

// Adds a helper that writes a completed costing run and its manifest straight into the store, so
// the findings, QA, acknowledgement and approval commands have a run to work on without a real
// costing.
class CostingCli : public orvane::testing::HospitalCli {
protected:

    // A completed run whose manifest has one flagged QA warning check as its only major finding.
    void storeRunWithQaWarning() {
        // Dereferencing activePeriodId requires the fixture's workspace to have an active period.
        auto s = st::Store::openInDir(m_dir.path());
        const auto period = *st::getSettings(*s).activePeriodId;
        st::ProductCostRun r;
        r.id = "pcrun-1";
        r.workspaceId = m_ws;
        r.periodId = period;
        r.status = "completed";
        r.recordCount = 3;
        r.totalCost = 900;
        r.createdAt = "2025-01-10T00:00:00.000Z";
        s->putRecord(r);
        st::CostingRunManifest m;
        // The manifest's ID is derived from the run's ID, which is how the commands find the
        // manifest of a run.
        m.id = st::costingRunManifestId(r.id);
        m.workspaceId = m_ws;
        m.periodId = period;
        m.runId = r.id;
        m.createdAt = "2025-01-10T00:00:01.000Z";
        m.findings = {json{{"severity", "major"}, {"code", "INTERNAL_QA_WARNINGS"}, {"entityType", "qa"},
                           {"message", "Internal QA flagged 1 warning check(s)."}, {"actionPath", "/costing"}}};
        // The count and the blocked flag agree with the single major finding above, so approval
        // starts blocked.
        m.majorFindingCount = 1;
        m.approvalBlocked = true;
        // The flagged check's ID is the one the acknowledge command names later. Its sample
        // encounter IDs are what --samples prints.
        m.qaChecks = json::array({json{{"id", "emergency_frequent_user"}, {"title", "Frequent User"},
                                       {"flag", "Warning"}, {"status", "flagged"}, {"matchCount", 11},
                                       {"sampleEncounterIds", {"E1", "E2"}}, {"note", "Patients flagged: 1"}}});
        m.qaSummary = st::CostingQaSummary{40, 35, 1, 1};
        st::saveCostingRunManifest(*s, m);
    }
};

TEST_F(CostingCli, AnUnreadyWorkspaceShowsTheChecklistAndRefusesToRun) {
    const auto preflight = run("costing preflight");
    EXPECT_EQ(preflight.exitCode, 1);
    EXPECT_NE(preflight.out.find("Pre-run Checklist"), std::string::npos);
    EXPECT_NE(preflight.out.find("[FAIL] critical Approved allocation run: Run and approve allocation"),
              std::string::npos)
        << preflight.out;
    EXPECT_NE(preflight.err.find("critical checks failed"), std::string::npos);

    const auto asJson = run("--json costing preflight");
    const json j = json::parse(asJson.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << asJson.out;
    // Twelve checks in total, with canRun false because a critical one fails.
    EXPECT_EQ(j["checks"].size(), 12u);
    EXPECT_EQ(j["canRun"], false);

    const auto blocked = run("costing run");
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_NE(blocked.out.find("Costing blocked: Resolve critical preflight checks before running costing."),
              std::string::npos);

    struct Refusal {
        const char* args;
        const char* error;
    };
    // Without a stored run every command refuses. "too short" is 9 characters, one under the 10 a
    // reason needs. Leaving out --reason is refused on its own.
    const Refusal refusals[] = {
        {"costing findings", "No costing run available. Run costing first."},
        {"costing qa", "No costing run available. Run costing first."},
        {"costing approve", "Costing approval requires a run manifest."},
        {"costing acknowledge emergency_frequent_user --reason \"too short\"", "at least 10 characters"},
        {"costing acknowledge emergency_frequent_user", "--reason is required"},
    };
    for (const auto& r : refusals) {
        const auto out = run(r.args);
        // Only a non-zero exit is required, so this holds whether a refusal is a usage error or a
        // failure.
        EXPECT_NE(out.exitCode, 0) << r.args;
        EXPECT_NE(out.err.find(r.error), std::string::npos) << r.args << "\n" << out.err;
    }
}

TEST_F(CostingCli, AcknowledgingTheFlaggedWarningLetsTheRunBeApproved) {
    storeRunWithQaWarning();
    const auto findings = run("costing findings");
    EXPECT_EQ(findings.exitCode, 0) << findings.err;
    EXPECT_NE(findings.out.find("[major] INTERNAL_QA_WARNINGS: Internal QA flagged 1 warning check(s)."),
              std::string::npos)
        << findings.out;
    EXPECT_NE(findings.out.find("Meaning: Internal QA checks detected quality issues"), std::string::npos);

    const auto qa = run("costing qa --samples");
    EXPECT_EQ(qa.exitCode, 0) << qa.err;
    EXPECT_NE(qa.out.find("emergency_frequent_user"), std::string::npos);
    EXPECT_NE(qa.out.find("E1, E2"), std::string::npos);

    // Approval stays blocked while the major finding is unresolved.
    EXPECT_NE(run("costing approve").err.find("Approval blocked: 1 critical/major finding(s) must be resolved."),
              std::string::npos);

    // The reason is 31 characters, enough for the 10-character minimum.
    const auto ack =
        run("costing acknowledge emergency_frequent_user --reason \"Dialysis patients attend weekly\"");
    ASSERT_EQ(ack.exitCode, 0) << ack.err;
    EXPECT_NE(ack.out.find("Ready To Approve"), std::string::npos) << ack.out;
    // After acknowledgement the finding shows as INTERNAL_QA_ACKNOWLEDGED with the reason. It is
    // listed only with --all, and approval then succeeds.
    const auto after = run("costing findings --all");
    EXPECT_NE(after.out.find("INTERNAL_QA_ACKNOWLEDGED"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("Dialysis patients attend weekly"), std::string::npos);
    EXPECT_NE(run("costing qa").out.find("flagged (acknowledged)"), std::string::npos);

    const auto approved = run("costing approve");
    EXPECT_EQ(approved.exitCode, 0) << approved.err;
    EXPECT_NE(approved.out.find("Costing Approved: You can now proceed to Reconciliation."), std::string::npos);
}

}  // namespace
