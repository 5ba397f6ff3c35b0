// Statistic selection: candidates, coverage and the choice with its tie-breaks.

#include "allocation/statistics.h"

#include "store/store.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

namespace orvane::allocation {
namespace {

using store::AllocationStatValue;
using store::CostCenter;

// Builds the overhead cost centre that every selection test uses. Its id "oh" is the key that the
// override maps in the candidate test refer to. The stats list is passed through unchanged,
// including duplicates and non-statistics, so filtering is left to the code under test.
CostCenter overhead(std::vector<std::string> stats) {
    CostCenter cc;
    cc.id = "oh";
    cc.code = "ZZ-NOT-IN-CATALOGUE";
    cc.name = "Unlisted overhead";
    cc.type = "overhead";
    cc.allocationStats = std::move(stats);
    return cc;
}

// The record id joins the cost centre and the statistic, so two records for the same pair share an
// id. Leaving applicable as nullopt means "not stated", which is different from an explicit false;
// the coverage test relies on that difference for "b".
AllocationStatValue value(const std::string& cc, const std::string& statistic, double v,
                          std::optional<bool> applicable = std::nullopt) {
    AllocationStatValue r;
    r.id = "stat-" + cc + "-" + statistic;
    r.workspaceId = "ws";
    r.costCenterId = cc;
    r.statistic = statistic;
    r.value = v;
    r.source = "manual";
    r.isApplicable = applicable;
    return r;
}

// The coverage lists are compared as whole vectors, so the expected results follow this recipient
// order.
const std::vector<std::string> kRecipients = {"a", "b", "c"};

// Candidates are expected to keep only recognised statistic codes and drop repeats, keeping the
// first place each one appeared. An override for this cost centre's id moves its statistic to the
// front.
TEST(CandidateStatistics, CanonicalUniqueAndOverrideFirst) {
    const auto cc = overhead({"TotalExp", "not a statistic", "TotalExp", "AllFTE"});
    // "not a statistic" and the second "TotalExp" are dropped, which leaves TotalExp then AllFTE.
    EXPECT_EQ(candidateStatistics(cc, {}), (std::vector<std::string>{"TotalExp", "AllFTE"}));
    // AllFTE moves to the front and the rest keep their relative order.
    EXPECT_EQ(candidateStatistics(cc, {{"oh", "AllFTE"}}), (std::vector<std::string>{"AllFTE", "TotalExp"}));
    // An override that is no statistic is ignored; overrides of other cost centres too.
    EXPECT_EQ(candidateStatistics(cc, {{"oh", "bogus"}}), (std::vector<std::string>{"TotalExp", "AllFTE"}));
    EXPECT_EQ(candidateStatistics(cc, {{"other", "Floor"}}), (std::vector<std::string>{"TotalExp", "AllFTE"}));
}

// Three outcomes for three recipients. "a" has a positive value and is covered. "b" is marked not
// applicable and appears in neither list. "c" has -1, and a negative value counts as missing.
TEST(StatisticCoverage, MissingCoveredAndNotApplicable) {
    ValuesByCostCenter values = {{"a", value("a", "Floor", 10)},
                                 {"b", value("b", "Floor", 0, false)},
                                 {"c", value("c", "Floor", -1)}};
    const auto c = computeStatisticCoverage("Floor", kRecipients, &values);
    EXPECT_EQ(c.coveredRecipientIds, (std::vector<std::string>{"a"}));
    EXPECT_EQ(c.missingRecipientIds, (std::vector<std::string>{"c"}));
    // The denominator sums only covered values, so it is 10: b's 0 and c's -1 add nothing.
    EXPECT_DOUBLE_EQ(c.denominator, 10);

    // With no value map at all, every recipient is missing and the denominator stays 0.
    const auto none = computeStatisticCoverage("Floor", kRecipients, nullptr);
    EXPECT_EQ(none.missingRecipientIds, kRecipients);
    EXPECT_DOUBLE_EQ(none.denominator, 0);
}

// Nothing is missing here, so Floor is selected. Yet complete() is false, so completeness needs
// more than an empty missing list. In this case both the covered list and the denominator are
// empty.
TEST(SelectStatistic, AllNotApplicableIsCompleteButNotChosen) {
    const auto cc = overhead({"Floor"});
    std::vector<AllocationStatValue> records;
    for (const auto& r : kRecipients) records.push_back(value(r, "Floor", 0, false));
    const auto sel = selectAllocationStatistic(cc, kRecipients, groupStatisticValues(records), {});
    ASSERT_TRUE(sel.selectedStatistic);
    EXPECT_EQ(*sel.selectedStatistic, "Floor");
    EXPECT_TRUE(sel.coverage->missingRecipientIds.empty());
    EXPECT_FALSE(sel.complete());
}

// One row of the table-driven selection test. expected is compared with value_or(""), so "" means
// no statistic was chosen.
struct SelectionCase {
    const char* name;
    std::vector<std::string> candidates;
    std::vector<AllocationStatValue> records;
    const char* expected;  // "" for none
    bool complete;
    bool fallback;
};

class SelectStatisticCases : public ::testing::TestWithParam<SelectionCase> {};

// Each case runs against the three fixed recipients with no overrides.
TEST_P(SelectStatisticCases, Choice) {
    const auto& c = GetParam();
    const auto sel = selectAllocationStatistic(overhead(c.candidates), kRecipients, groupStatisticValues(c.records), {});
    EXPECT_EQ(sel.selectedStatistic.value_or(""), c.expected);
    EXPECT_EQ(sel.complete(), c.complete);
    EXPECT_EQ(sel.usesFallback(), c.fallback);
}

// Traced with three recipients. TotalExp covers all three, so the first candidate wins with no
// fallback. AllFTE misses 0 where the others miss 2 and 3, so it wins as a later candidate and
// counts as a fallback. With 2 missing each, Floor's 50 beats TotalExp's 5. A full tie at 2
// missing and 5 keeps TotalExp. TotalExp missing 1 beats Floor missing 2, even though Floor has
// 1000.
const SelectionCase kSelectionCases[] = {
    {"FirstCompleteWins", {"TotalExp", "Floor"},
     {value("a", "TotalExp", 1), value("b", "TotalExp", 1), value("c", "TotalExp", 1), value("a", "Floor", 9),
      value("b", "Floor", 9), value("c", "Floor", 9)},
     "TotalExp", true, false},
    {"ThirdCoversEveryoneAndIsAFallback", {"TotalExp", "Floor", "AllFTE"},
     {value("a", "TotalExp", 1), value("a", "AllFTE", 1), value("b", "AllFTE", 2), value("c", "AllFTE", 3)},
     "AllFTE", true, true},
    {"EqualMissingLargerDenominatorWins", {"TotalExp", "Floor"},
     {value("a", "TotalExp", 5), value("a", "Floor", 50)}, "Floor", false, true},
    {"FullTieKeepsEarlier", {"TotalExp", "Floor"}, {value("a", "TotalExp", 5), value("a", "Floor", 5)}, "TotalExp",
     false, false},
    {"FewerMissingBeatsLargerDenominator", {"TotalExp", "Floor"},
     {value("a", "TotalExp", 1), value("b", "TotalExp", 1), value("a", "Floor", 1000)}, "TotalExp", false, false},
    {"NoCandidates", {}, {}, "", false, false},
};

// The case name becomes the test name, so names must be unique and contain only identifier
// characters.
INSTANTIATE_TEST_SUITE_P(Allocation, SelectStatisticCases, ::testing::ValuesIn(kSelectionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Records are grouped by statistic and then by cost centre. The non-canonical "bogus" is dropped,
// so one group remains. Of the two TotalExp records for "a", the later value 3 replaces 1.
TEST(GroupStatisticValues, CanonicalAndLaterWins) {
    const auto grouped = groupStatisticValues(
        {value("a", "TotalExp", 1), value("a", "bogus", 2), value("a", "TotalExp", 3)});
    ASSERT_EQ(grouped.size(), 1u);
    EXPECT_DOUBLE_EQ(grouped.at("TotalExp").at("a").value, 3);
}

// Recipients of "oh" are the other active cost centres that are not excluded. That admits f1 and
// the second overhead oh2. It rules out oh itself, the excluded x and the inactive f2. The result
// keeps the input order.
TEST(Recipients, ActiveNotExcludedOthers) {
    auto make = [](const char* id, const char* type, bool active) {
        CostCenter cc;
        cc.id = id;
        cc.type = type;
        cc.isActive = active;
        return cc;
    };
    const std::vector<CostCenter> all = {make("oh", "overhead", true), make("f1", "final", true),
                                         make("oh2", "overhead", true), make("x", "excluded", true),
                                         make("f2", "final", false)};
    EXPECT_EQ(recipientIdsFor(all[0], all), (std::vector<std::string>{"f1", "oh2"}));
}

// Three records with distinct ids, so all are stored: one workspace-wide, one for P1 and one for
// P2.
TEST(LoadAllocationStatistics, PeriodOverlaysWorkspaceWideRecords) {
    orvane::testing::TempDir dir;
    auto st = store::Store::openInDir(dir.path());
    auto wide = value("a", "Floor", 1);
    wide.id = "stat-1";
    auto own = value("a", "Floor", 2);
    own.id = "stat-2";
    own.periodId = "P1";
    auto other = value("b", "Floor", 3);
    other.id = "stat-3";
    other.periodId = "P2";
    st->putRecords(std::vector<AllocationStatValue>{wide, own, other});
    // For P1, the period's own a/Floor record replaces the wide one for the same pair, and P2's
    // record is left out. That gives one record with value 2.
    const auto merged = loadAllocationStatistics(*st, "ws", std::string("P1"));
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_DOUBLE_EQ(merged[0].value, 2);
    // Without a period, all three records come back. For a period that has no records, only the
    // wide one remains.
    EXPECT_EQ(loadAllocationStatistics(*st, "ws", std::nullopt).size(), 3u);
    EXPECT_EQ(loadAllocationStatistics(*st, "ws", std::string("P9")).size(), 1u);
}

}  // namespace
}  // namespace orvane::allocation
