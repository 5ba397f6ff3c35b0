// Explaining a claim's cost lines: each line's pool with the GL cost centres
// and overheads that fed it, the claim's weight, the bucket's denominator and
// the share, computed from the stored inputs without writing anything.

#include "costing/costingengine.h"

#include "reference/vocabulary.h"
#include "store/records/pipelinerecords.h"

#include "costingrunfixture.h"

#include <fmt/format.h>

#include <stdexcept>

namespace orvane::costing {
namespace {

using testing::CostingRunTest;

// Sets up one laboratory centre with 900 of SWNurs and 300 of MS on its GL, and two overhead
// centres. An approved allocation sends the lab 60 from HR and 30 from CORP, and four claims each
// use the Laboratory code.
class CostLineageTest : public CostingRunTest {
protected:
    void SetUp() override {
        CostingRunTest::SetUp();
        const auto lab = addCenter("LAB", "Laboratory", "Pathology");
        const auto hr = addCenter("HR", std::nullopt, "Human Resources", "overhead");
        const auto corp = addCenter("CORP", std::nullopt, "Corporate Services", "overhead");
        addGl(lab.id, "SWNurs", 900);
        addGl(lab.id, "MS", 300);
        store::AllocationRun run;
        run.id = "run-1";
        run.workspaceId = m_ws.id;
        run.periodId = m_period.id;
        run.status = "approved";
        run.createdAt = "2026-01-01T00:00:00.000Z";
        store::AllocationResult r;
        r.costCenterId = lab.id;
        r.costCenterType = "final";
        r.costBucket = "Laboratory";
        r.receivedAllocations = {{hr.id, 60}, {corp.id, 30}};
        run.results = {r};
        m_store->putRecord(run);
        m_labId = lab.id;
        const auto code = cptOf("Laboratory");
        // X has two units of the code and Y one. OLD falls outside the active period and NOENC has
        // no encounter, so the period's laboratory units total 4.
        claim("c1", "X", "01/03/2025 08:00", {code, code});
        claim("c2", "Y", "02/03/2025 08:00", {code});
        claim("c3", "OLD", "02/03/2023 08:00", {code});
        claim("c4", "NOENC", "03/03/2025 08:00", {code}, false);
    }
    // Builds the activities JSON by hand, one type-3 activity of quantity 1 per code. Every
    // encounter points at the same cost centre id.
    void claim(const std::string& key, const std::string& claimId, const std::string& start,
               const std::vector<std::string>& codes, bool encounter = true) {
        store::Claim c;
        c.id = key;
        c.workspaceId = m_ws.id;
        c.importId = "imp";
        c.claimId = claimId;
        c.encounterType = 1;
        c.encounterStart = start;
        c.encounterEnd = start;
        c.activitiesJson = "[";
        for (std::size_t i = 0; i < codes.size(); ++i)
            c.activitiesJson += fmt::format("{}{{\"type\":3,\"code\":\"{}\",\"quantity\":1}}", i ? "," : "", codes[i]);
        c.activitiesJson += "]";
        m_store->putRecord(c);
        if (!encounter) return;
        store::Encounter e;
        e.id = "enc-" + claimId;
        e.workspaceId = m_ws.id;
        e.encounterNumber = claimId;
        e.costCenterId = "cc-src";
        m_store->putRecord(e);
    }
    // Throws when no line matches, so a missing line fails the test with its bucket and type
    // instead of returning nothing.
    const LineLineage& line(const CostLineage& x, const std::string& bucket, const std::string& type) {
        for (const auto& l : x.lines)
            if (l.bucket == bucket && l.costType == type) return l;
        throw std::logic_error("no line " + bucket + " " + type);
    }
    std::string m_labId;
};

// X's share is its 2 units over the 4 period units, so each pool splits in half: 900 of SWNurs
// gives 450, HR's 60 gives 30 and CORP's 30 gives 15.
TEST_F(CostLineageTest, EachLineShowsItsPoolSourcesWeightAndShare) {
    auto x = explainCostLines(*m_store, m_ws.id, "X");
    ASSERT_TRUE(x.ok()) << x.error();
    EXPECT_EQ(x->encounterId, "enc-X");
    EXPECT_EQ(x->periodClaims, 3);
    EXPECT_DOUBLE_EQ(x->driverUnits.at("Laboratory"), 2);

    const auto& nurses = line(*x, "Laboratory", "SWNurs");
    EXPECT_FALSE(nurses.stored);  // costing has not run yet
    EXPECT_DOUBLE_EQ(nurses.pool, 900);
    EXPECT_DOUBLE_EQ(nurses.weight, 2);
    EXPECT_DOUBLE_EQ(nurses.denominator, 4);  // Y's unit and that of the claim without an encounter too
    EXPECT_DOUBLE_EQ(nurses.computed, 450);
    ASSERT_EQ(nurses.sources.size(), 1u);
    EXPECT_EQ(nurses.sources[0].costCenterId, m_labId);
    EXPECT_DOUBLE_EQ(nurses.sources[0].amount, 900);

    const auto& facility = line(*x, "Laboratory", "OHF");
    EXPECT_TRUE(facility.isAllocated);
    EXPECT_DOUBLE_EQ(facility.computed, 30);
    ASSERT_EQ(facility.sources.size(), 1u);
    EXPECT_EQ(facility.sources[0].costCenterName, "Human Resources");
    EXPECT_EQ(facility.sources[0].receiverId, m_labId);
    const auto& corporate = line(*x, "Laboratory", "OHC");
    EXPECT_DOUBLE_EQ(corporate.computed, 15);
    EXPECT_EQ(corporate.sources[0].costCenterName, "Corporate Services");

    // Nothing was written; after a run the stored lines are the computed ones.
    EXPECT_TRUE(m_store->getRecord<store::Encounter>("enc-X")->costs.empty());
    // Patient costing now stores cost lines; each must equal the computed one, and together they
    // must sum to the encounter's total.
    ASSERT_TRUE(runPatientCosting(*m_store, m_ws.id).ok());
    x = explainCostLines(*m_store, m_ws.id, "X");
    ASSERT_TRUE(x.ok());
    double stored = 0;
    for (const auto& l : x->lines) {
        SCOPED_TRACE(l.bucket + " " + l.costType);
        EXPECT_TRUE(l.stored);
        EXPECT_TRUE(l.computedNow);
        EXPECT_DOUBLE_EQ(l.storedAmount, l.computed);
        // The computed amount may differ from pool times share by at most 0.0005.
        EXPECT_NEAR(l.computed, l.pool * l.share, 0.0005);
        stored += l.storedAmount;
    }
    EXPECT_DOUBLE_EQ(stored, *m_store->getRecord<store::Encounter>("enc-X")->totalCost);
}

// Three refusals, all NotFound: a claim id absent from the workspace, a claim dated outside the
// active period, and a claim without an encounter.
TEST_F(CostLineageTest, ClaimsThatCannotBeExplained) {
    const std::pair<const char*, const char*> cases[] = {
        {"NOPE", "Claim NOPE not found in this workspace."},
        {"OLD", "Claim OLD is not in the active costing period."},
        {"NOENC", "No encounter for claim NOENC. Generate encounters first."},
    };
    for (const auto& [claim, message] : cases) {
        SCOPED_TRACE(claim);
        const auto x = explainCostLines(*m_store, m_ws.id, claim);
        ASSERT_FALSE(x.ok());
        EXPECT_EQ(x.error(), message);
        EXPECT_EQ(x.errorValue().kind, ErrorKind::NotFound);
    }
}

}  // namespace
}  // namespace orvane::costing
