// Auto-fill: GL and encounter figures, proxies, and what it must leave alone.

#include "allocation/autofill.h"
#include "allocation/statvalues.h"
#include "allocationfixture.h"
#include "store/workspaces.h"

#include <gtest/gtest.h>

namespace orvane::allocation {
namespace {

// Adds three finals and one overhead to the base fixture. Only ward and icu get GL rows, and
// ward's MS row is excluded. The encounters cover the period edge cases listed below.
class AutoFill : public testing::AllocationTest {
protected:
    void SetUp() override {
        AllocationTest::SetUp();
        for (const char* id : {"ward", "icu", "op"}) addCenter(id, "final");
        addCenter("clean", "overhead", {"Floor"});
        addGl("ward", "SWNurs", 100);
        addGl("ward", "SWDoc", 50);
        addGl("ward", "OHF", 25);
        addGl("ward", "MS", 999, false);
        // ward's included GL is SWNurs 100 + SWDoc 50 + OHF 25 = 175; the excluded MS 999 must not
        // count.
        addGl("icu", "SWAllied", 40);
        // Still in hospital since before the period, a ten-day stay, an outpatient and a day case in the
        // period, one outpatient before it, and one without a cost centre.
        addEncounter("ward", "inpatient", "15/12/2023 08:00");
        addEncounter("ward", "inpatient", "01/03/2024 00:00", "11/03/2024 00:00");
        addEncounter("op", "outpatient", "05/05/2024 10:00");
        addEncounter("op", "day_case", "06/05/2024 10:00", "06/05/2024 15:00");
        // The emergency visit is the third op encounter in the period; the 2023 outpatient falls
        // outside it.
        addEncounter("op", "emergency", "07/05/2024 10:00");
        addEncounter("op", "outpatient", "05/05/2023 10:00");
        // This encounter has no cost centre, so it is not counted for any centre.
        addEncounter("", "inpatient", "01/02/2024 10:00");
    }
    // Returns -1 when no value exists, so a missing statistic fails an equality check instead of
    // matching 0.
    double value(const std::string& cc, const std::string& statistic) {
        const auto s = stat(cc, statistic);
        return s ? s->value : -1;
    }
};

TEST_F(AutoFill, DerivesGlAndEncounterFigures) {
    const auto r = deriveAllocationStatistics(*m_store, m_ws, m_period);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->updated, 27);  // ward, icu and op, nine values each
    EXPECT_EQ(r->skippedManual, 0);
    EXPECT_DOUBLE_EQ(value("ward", "TotalExp"), 175);
    EXPECT_DOUBLE_EQ(value("ward", "ExpSalwageAll"), 150);
    EXPECT_DOUBLE_EQ(value("ward", "ExpSalwageMed"), 50);
    EXPECT_DOUBLE_EQ(value("ward", "ExpSalwageNurse"), 100);
    EXPECT_DOUBLE_EQ(value("icu", "ExpSalwageAH"), 40);
    EXPECT_DOUBLE_EQ(value("icu", "AllPats"), 0);  // zeros are written too
    // The open stay counts the whole (leap) year; the ten-day stay ten days.
    EXPECT_DOUBLE_EQ(value("ward", "OBD"), 376);
    EXPECT_DOUBLE_EQ(value("ward", "AllPats"), 2);
    EXPECT_DOUBLE_EQ(value("ward", "InpatAll"), 2);
    // op counts its three in-period encounters; the 2023 outpatient is left out.
    EXPECT_DOUBLE_EQ(value("op", "AllPats"), 3);
    EXPECT_DOUBLE_EQ(value("op", "OutpatOcc"), 2);
    EXPECT_FALSE(stat("clean", "TotalExp"));  // neither GL nor encounters
    const auto s = stat("ward", "OBD");
    EXPECT_EQ(s->source, "derived");
    EXPECT_EQ(s->provenance, "derived");
    EXPECT_EQ(s->derivedFrom, "Encounters:OBD");

    const auto audit = store::listAuditEntries(*m_store, m_ws, m_period);
    ASSERT_FALSE(audit.empty());
    // Auto-fill records one ALLOC_CONFIG audit entry against the period, holding the count of
    // values it updated.
    EXPECT_EQ(audit.front().action, "ALLOC_CONFIG");
    EXPECT_EQ(audit.front().entityId, m_period);
    EXPECT_EQ((*audit.front().afterValue)["updated"], 27);
}

TEST_F(AutoFill, ManualImportedAndNotApplicableValuesSurvive) {
    addStat("ward", "TotalExp", 42, "manual");
    addStat("ward", "AllFTE", 9, "manual");
    addStat("ward", "HeadcountAll", 12, "imported");
    addStat("icu", "AllFTE", 5, "manual");
    addStat("icu", "Floor", 30, "import");
    addStat("icu", "Floorfrq", 90, "imported");
    addStat("op", "AllPats", 0, "derived", false);
    addStat("clean", "Floor", 20, "manual", std::nullopt, true);  // workspace-wide
    const auto r = deriveAllocationStatistics(*m_store, m_ws, m_period);
    ASSERT_TRUE(r.ok()) << r.error();
    // Seven of the eight preset values are kept as they are, which excludes the manual "clean"
    // Floor value that only exists workspace-wide.
    EXPECT_EQ(r->skippedManual, 7);
    EXPECT_EQ(r->updated, 27 - 2 + 1);  // the manual TotalExp and the marked AllPats kept; icu's headcount proxy added
    EXPECT_DOUBLE_EQ(value("ward", "TotalExp"), 42);
    EXPECT_DOUBLE_EQ(value("ward", "HeadcountAll"), 12);
    EXPECT_EQ(stat("ward", "HeadcountAll")->source, "imported");
    EXPECT_DOUBLE_EQ(value("icu", "Floorfrq"), 90);
    EXPECT_FALSE(stat("op", "AllPats")->isApplicable.value_or(true));
    // icu has a manual AllFTE of 5 and no headcount, so Auto-fill adds HeadcountAll = 5 as a proxy
    // and records its source in derivedFrom.
    const auto proxy = stat("icu", "HeadcountAll");
    ASSERT_TRUE(proxy);
    EXPECT_DOUBLE_EQ(proxy->value, 5);
    EXPECT_EQ(proxy->provenance, "proxy");
    EXPECT_EQ(proxy->derivedFrom, "Proxy:HeadcountAll<-AllFTE");
}

TEST_F(AutoFill, RepeatingReplacesDerivedValuesInPlace) {
    ASSERT_TRUE(deriveAllocationStatistics(*m_store, m_ws, m_period).ok());
    const auto before = stat("ward", "TotalExp");
    // The same cost type reuses the GL id, so OHF 25 is replaced by 125 and ward's total goes from
    // 175 to 275.
    addGl("ward", "OHF", 125);
    ASSERT_TRUE(deriveAllocationStatistics(*m_store, m_ws, m_period).ok());
    const auto after = stat("ward", "TotalExp");
    // The derived value is updated in place: the record id stays the same instead of a second
    // record being added.
    EXPECT_EQ(after->id, before->id);
    EXPECT_DOUBLE_EQ(after->value, 275);
}

TEST_F(AutoFill, RefusesAForeignPeriodAndALockedWorkspace) {
    // This period belongs to another workspace, so the request is refused as NotFound even though
    // the period exists.
    const auto other = store::findOrCreatePeriod(*m_store, "ws-other", 2024);
    const auto r = deriveAllocationStatistics(*m_store, m_ws, other.id);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.errorKind(), ErrorKind::NotFound);
    EXPECT_EQ(r.error(), "Costing period not found for this workspace.");
    lockWorkspace();
    EXPECT_EQ(deriveAllocationStatistics(*m_store, m_ws, m_period).errorKind(), ErrorKind::Conflict);
    // Neither refused call wrote any statistic.
    EXPECT_TRUE(stats().empty());
}

TEST(CountEncounter, PeriodRules) {
    // The period runs from day 1000 to the last millisecond before day 1010, so a stay that runs
    // to the end counts just under ten days.
    const std::int64_t day = 86'400'000, start = 1000 * day, end = 1010 * day - 1;
    struct Case {
        const char* name;
        const char* type;
        std::optional<std::int64_t> admission, discharge;
        bool counts;
        double obd;
    };
    const Case cases[] = {
        {"open inpatient from before the period", "inpatient", 990 * day, std::nullopt, true, (end - start) / double(day)},
        {"open outpatient before the period", "outpatient", 990 * day, std::nullopt, false, 0},
        {"discharged before the period", "inpatient", 990 * day, 999 * day, false, 0},
        {"admitted after the period", "inpatient", 1011 * day, std::nullopt, false, 0},
        {"stay across the period end", "inpatient", 1008 * day, 1020 * day, true, (end - 1008 * day) / double(day)},
        {"no admission", "inpatient", std::nullopt, 1005 * day, false, 0},
    };
    for (const auto& c : cases) {
        EncounterVolumes v;
        // countEncounter returns whether the encounter counts and adds its bed days to v.obd; a
        // fresh EncounterVolumes per case keeps the totals separate.
        EXPECT_EQ(countEncounter(v, c.type, c.admission, c.discharge, start, end), c.counts) << c.name;
        EXPECT_DOUBLE_EQ(v.obd, c.obd) << c.name;
    }
}

}  // namespace
}  // namespace orvane::allocation
