// The statistic upsert with its override stamps, and the driver grid over it.

#include "allocation/drivergrid.h"
#include "allocation/readinesstable.h"
#include "allocation/statisticchoice.h"
#include "allocation/statvalues.h"
#include "allocationfixture.h"
#include "store/workspaces.h"

#include <gtest/gtest.h>

namespace orvane::allocation {
namespace {

// Builds entries for the fixture's workspace and period. Tests reset periodId themselves when they
// want the workspace-wide slot.
class StatValues : public testing::AllocationTest {
protected:
    StatisticEntry entry(const std::string& cc, const std::string& statistic, double value, const std::string& source) {
        StatisticEntry e;
        e.workspaceId = m_ws;
        e.periodId = m_period;
        e.costCenterId = cc;
        e.statistic = statistic;
        e.value = value;
        e.source = source;
        return e;
    }
};

TEST_F(StatValues, UpsertReplacesByKeyAndStampsManualOverrides) {
    // The userName setting is what a manual save copies into overriddenBy.
    store::updateSettings(*m_store, {{"userName", "Mariam"}});
    // The statistic is given as "total exp". A derived save sets no override stamp.
    auto derived = entry("ward", "total exp", 10, "derived");
    derived.provenance = "derived";
    derived.isApplicable = true;
    upsertAllocationStatistic(*m_store, derived);
    const auto first = stat("ward", "TotalExp");
    ASSERT_TRUE(first);  // the statistic is stored under its canonical code
    EXPECT_FALSE(first->overriddenAt);

    // Same cost centre, statistic and period, so the manual save replaces the record in place and
    // keeps its id.
    upsertAllocationStatistic(*m_store, entry("ward", "TotalExp", 12, "manual"));
    const auto manual = stat("ward", "TotalExp");
    EXPECT_EQ(manual->id, first->id);
    EXPECT_DOUBLE_EQ(manual->value, 12);
    EXPECT_EQ(manual->overriddenBy, "Mariam");
    ASSERT_TRUE(manual->overriddenAt);
    EXPECT_FALSE(manual->provenance);  // a manual save clears what it does not give
    EXPECT_FALSE(manual->isApplicable);

    // Another period and the workspace-wide slot are separate records.
    auto wide = entry("ward", "TotalExp", 1, "manual");
    // Clearing periodId targets the workspace-wide slot instead of the period's record.
    wide.periodId.reset();
    // The batch updates the period record to 13 and adds a second, wide record, which makes two in
    // total. stat() reads the period record here.
    upsertAllocationStatistics(*m_store, {wide, entry("ward", "TotalExp", 13, "manual")});
    EXPECT_EQ(stats().size(), 2u);
    EXPECT_DOUBLE_EQ(stat("ward", "TotalExp")->value, 13);
    EXPECT_EQ(stat("ward", "TotalExp")->overriddenAt, manual->overriddenAt);  // manual over manual: no new stamp
}

// Both "import" and "imported" map to Imported. Each origin also has a fixed display text.
TEST(ValueOrigins, SourcesAndTexts) {
    store::AllocationStatValue r;
    r.value = 5;
    for (const auto& [source, origin, text] : std::vector<std::tuple<const char*, ValueOrigin, const char*>>{
             {"derived", ValueOrigin::Derived, "Auto-derived from GL/encounters"},
             {"import", ValueOrigin::Imported, "Imported from file"},
             {"imported", ValueOrigin::Imported, "Imported from file"},
             {"manual", ValueOrigin::Manual, "Manually entered"}}) {
        r.source = source;
        EXPECT_EQ(valueOrigin(&r), origin) << source;
        EXPECT_EQ(valueOriginText(valueOrigin(&r)), text) << source;
    }
    // A zero value gives None even though the source left from the last loop pass is "manual". A
    // null record gives None as well.
    r.value = 0;
    EXPECT_EQ(valueOrigin(&r), ValueOrigin::None);
    EXPECT_EQ(valueOrigin(nullptr), ValueOrigin::None);
}

// Parsing keeps the leading number. Commas are skipped ("1,234.5" gives 1234.5), leading spaces
// are skipped, and trailing text is ignored. Input with no digits, including a lone "-", gives 0.
// A bare leading or trailing dot is accepted.
TEST(TypedValues, LeadingDecimalNumber) {
    const std::vector<std::pair<const char*, double>> cases = {
        {"1,234.5", 1234.5}, {" 12abc", 12}, {"abc", 0}, {"", 0}, {"-4.5", -4.5}, {".5", 0.5}, {"7.", 7}, {"-", 0}};
    for (const auto& [typed, expected] : cases) EXPECT_DOUBLE_EQ(parseTypedValue(typed), expected) << typed;
}

// Three overheads (clean and hr on Floor, it on Computers), two finals and one excluded centre.
// Each overhead's Floor is marked not applicable with 0. Only ward and icu carry Floor values, and
// only ward carries Computers.
class Grid : public testing::AllocationTest {
protected:
    void SetUp() override {
        AllocationTest::SetUp();
        addCenter("clean", "overhead", {"Floor"});
        addCenter("it", "overhead", {"Computers"});
        addCenter("hr", "overhead", {"Floor"});
        addCenter("icu", "final");
        addCenter("ward", "final");
        addCenter("gift", "excluded");
        addStat("clean", "Floor", 0, "imported", false);
        addStat("it", "Floor", 0, "imported", false);
        addStat("hr", "Floor", 0, "imported", false);
        addStat("ward", "Floor", 400, "derived");
        addStat("icu", "Floor", 200);
        addStat("ward", "Computers", 10, "import");
    }
    // Each call loads from the store again, so a new grid sees saved values but not another grid's
    // unsaved edits.
    DriverGrid grid(const StatisticOverrides& overrides = {}) {
        return DriverGrid(loadAllocationData(*m_store, m_ws, m_period), overrides);
    }
};

// Five rows times two columns gives 10 cells. Filled counts six: three not-applicable Floor cells,
// ward and icu Floor, and ward Computers.
TEST_F(Grid, ColumnsRowsFilterAndCounters) {
    auto g = grid();
    ASSERT_EQ(g.columns().size(), 2u);  // Floor (clean, hr) and Computers (it), in overhead order
    EXPECT_EQ(g.columns()[0].statistic, "Floor");
    EXPECT_EQ(g.columns()[0].overheadIds, (std::vector<std::string>{"clean", "hr"}));
    EXPECT_EQ(g.columns()[1].statistic, "Computers");
    EXPECT_EQ(g.rowCount(), 5u);  // the excluded cost centre is no row
    // Not-applicable cells are resolved; clean, hr, icu and it still miss Computers.
    EXPECT_EQ(g.shownRows().size(), 4u);
    EXPECT_EQ(g.countersText(), "Filled 6/10 | Missing 4");
    // With the unresolved-only filter off, all five rows show.
    g.setUnresolvedOnly(false);
    EXPECT_EQ(g.shownRows().size(), 5u);
    // Floor total is ward 400 plus icu 200, since the not-applicable zeros add nothing.
    EXPECT_DOUBLE_EQ(g.columnTotal(0), 600);
    // The search matches "ward" regardless of case. The counters then cover only the shown row's
    // two cells.
    g.setSearch("WAR");
    ASSERT_EQ(g.shownRows().size(), 1u);
    EXPECT_EQ(g.countersText(), "Filled 2/2 | All required values entered");
    // ward's Computers value was stored with source "import".
    EXPECT_EQ(g.origin(g.shownRows()[0], 1), ValueOrigin::Imported);
}

TEST_F(Grid, EditsStayUnsavedUntilSaved) {
    auto g = grid();
    g.setUnresolvedOnly(false);
    // The icu row index is found with the filter off, so it indexes all five rows.
    std::size_t icu = 0;
    while (g.costCenter(icu).id != "icu") ++icu;
    // The edit lives only in the grid: the store still has no icu/Computers record until
    // saveDriverValues writes the edit entries.
    g.setEdit(icu, 1, 7);
    EXPECT_TRUE(g.isEdited(icu, 1));
    EXPECT_DOUBLE_EQ(g.value(icu, 1), 7);
    EXPECT_FALSE(stat("icu", "Computers"));
    const auto saved = saveDriverValues(*m_store, m_ws, m_period, g.editEntries());
    ASSERT_TRUE(saved.ok()) << saved.error();
    // One edited cell gives one saved record, stored with source "manual".
    EXPECT_EQ(*saved, 1u);
    EXPECT_EQ(stat("icu", "Computers")->source, "manual");
    // A fresh grid reloads from the store, so the 7 now comes from the saved record.
    EXPECT_DOUBLE_EQ(grid().value(icu, 1), 7);
}

// clean and hr are ready because their Floor recipients either have values or are not applicable.
// it's Computers has a value only from ward, so 3 recipients are missing. Two of three ready is
// 66.7%, shown as 67.
TEST_F(Grid, ReadinessTableAndChecklist) {
    const auto t = buildReadinessTable(loadAllocationData(*m_store, m_ws, m_period), {});
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.headline(), "2 of 3 overhead cost centers fully ready for allocation");
    EXPECT_EQ(t.completenessPercent, 67);
    EXPECT_EQ(t.manualCount, 2u);
    EXPECT_EQ(t.missingCount, 1u);
    EXPECT_EQ(t.rows[0].source, "manual");
    const auto& it = t.rows[2];
    EXPECT_EQ(it.costCenterId, "it");
    EXPECT_FALSE(it.ready);
    EXPECT_EQ(it.statistic, "Computers");
    EXPECT_EQ(it.missing, 3u);
    EXPECT_EQ(it.withValues, 1u);
    ASSERT_EQ(t.checklist.size(), 4u);
    EXPECT_FALSE(t.checklist[1].ready);  // Facilities
    ASSERT_EQ(t.missingBlocks.size(), 1u);
    EXPECT_EQ(t.missingBlocks[0].neededBy, (std::vector<std::string>{"it centre"}));
    EXPECT_EQ(t.missingBlocks[0].missingRecipients, 3u);

    // An override of Floor for it becomes its current choice and moves Floor ahead of Computers
    // among the candidates.
    const auto choices = overheadChoices(loadAllocationData(*m_store, m_ws, m_period), {{"it", "Floor"}});
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[2].current, "Floor");
    EXPECT_EQ(choices[2].candidates, (std::vector<std::string>{"Floor", "Computers"}));
    EXPECT_FALSE(choices[2].dohMapped);
    // Ranks are zero-based. 10 gives "11th" because the teens take "th", while 21 gives "22nd".
    EXPECT_EQ(rankLabel(0), "1st");
    EXPECT_EQ(rankLabel(10), "11th");
    EXPECT_EQ(rankLabel(21), "22nd");
}

}  // namespace
}  // namespace orvane::allocation
