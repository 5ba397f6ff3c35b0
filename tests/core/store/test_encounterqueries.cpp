// The review table's reads over the encounters: a page read by walking the
// sort order (from either end) or by collecting the matches first gives the
// same rows, and the bulk triage write keeps body and index column together.

#include "store/encounterqueries.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

using namespace orvane::store;
using orvane::testing::TempDir;

namespace {

// Every query in these tests reads this workspace; the copy in ws-2 must never show up in a page,
// count or group.
constexpr const char* kWs = "ws-1";

// Stores 23 encounters in ws-1 and one copy in ws-2. `expected` computes each page in memory from
// the stored order, as the reference the store's query is compared with.
class EncounterQueriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_store = Store::openInDir(m_dir.path());
        // Stored in this order; the ids' text order differs from it on purpose
        // (enc-10 sorts before enc-2), and patients and cost centres repeat so
        // that ties are broken by stored order.
        const char* types[] = {"outpatient", "emergency", "inpatient", "outpatient", "day_case"};
        std::vector<Encounter> all;
        // Ids run from enc-0 to enc-22 in this order, which is the stored order used to break
        // ties.
        for (int i = 0; i < 23; ++i) {
            Encounter e;
            e.id = "enc-" + std::to_string(i);
            e.workspaceId = kWs;
            // `*` and `%` bind left to right, so this is 100 - (3i mod 17). For i = 7 that is 100
            // - 4 = C96, and for i = 14 it is 100 - 8 = C92. The "-i" suffix added next makes each
            // number unique.
            e.encounterNumber = "C" + std::to_string(100 - i * 3 % 17);  // unique within the workspace
            e.encounterNumber += "-" + std::to_string(i);
            // Patients P0 to P3 and, below, cost centres cc-0 to cc-2 repeat, so sorting by them
            // leaves ties.
            e.patientId = "P" + std::to_string(i % 4);
            // Types cycle every five rows, so the emergency rows are 1, 6, 11, 16 and 21.
            e.type = types[i % 5];
            e.sourceEncounterTypeCode = e.type == "emergency" ? 2 : 1;
            e.costCenterId = "cc-" + std::to_string(i % 3);
            // Rows 0, 7, 14 and 21 get triage level 2, which is 4 rows.
            if (i % 7 == 0) e.edTriageLevel = 2;
            all.push_back(e);
            // Only ws-1 rows are kept here; their index in this vector is the stored order used by
            // `expected`.
            m_stored.push_back(e);
        }
        // A copy of enc-0, with its number and triage level 2, in another workspace.
        Encounter other = all[0];
        other.id = "enc-other";
        other.workspaceId = "ws-2";
        all.push_back(other);
        m_store->insertRecords(all);
    }

    // For the Key sort every row gets the same empty key, so `expected` falls back to stored order
    // alone. That order is not the ids' text order, in which enc-10 comes before enc-2.
    static std::string keyOf(const Encounter& e, EncounterSort sort) {
        switch (sort) {
            case EncounterSort::EncounterNumber: return e.encounterNumber;
            case EncounterSort::PatientId: return e.patientId;
            case EncounterSort::Type: return e.type;
            case EncounterSort::CostCenterId: return e.costCenterId;
            case EncounterSort::Key: break;
        }
        return {};
    }

    static std::string lower(std::string s) {
        // The cast to unsigned char keeps `tolower` defined for bytes above 127.
        for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return s;
    }

    // The expected ids: the matches sorted by the column, ties in stored order.
    std::vector<std::string> expected(const EncounterPageQuery& q) const {
        std::vector<std::pair<std::size_t, Encounter>> rows;
        for (std::size_t i = 0; i < m_stored.size(); ++i) {
            const auto& e = m_stored[i];
            if (!q.type.empty() && e.type != q.type) continue;
            // A search matches case-insensitively anywhere in the encounter number or the patient
            // id; for example "c10" matches "C100-0".
            if (!q.search.empty() && lower(e.encounterNumber).find(lower(q.search)) == std::string::npos &&
                lower(e.patientId).find(lower(q.search)) == std::string::npos)
                continue;
            rows.emplace_back(i, e);
        }
        // Descending reverses both the key and the stored-order tie-break, so a descending page is
        // the exact reverse of the ascending order.
        std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            const auto ka = keyOf(a.second, q.sort), kb = keyOf(b.second, q.sort);
            if (ka != kb) return q.descending ? ka > kb : ka < kb;
            return q.descending ? a.first > b.first : a.first < b.first;
        });
        std::vector<std::string> out;
        // Takes rows from `offset` up to `offset + limit`, stopping at the end of the matches. {6,
        // 10} on a short filter therefore gives a short or empty page.
        for (auto i = q.offset; i < static_cast<std::int64_t>(rows.size()) && i < q.offset + q.limit; ++i)
            out.push_back(rows[static_cast<std::size_t>(i)].second.id);
        return out;
    }

    std::vector<std::string> ids(const EncounterPageQuery& q) {
        std::vector<std::string> out;
        for (const auto& e : queryEncounterPage(*m_store, kWs, q).encounters) out.push_back(e.id);
        return out;
    }

    TempDir m_dir;
    std::unique_ptr<Store> m_store;
    std::vector<Encounter> m_stored;
};

}  // namespace

// Every filter, sort, direction, page and plan must give exactly the reference ids. So
// WalkSortOrder, MatchesFirst and Auto may differ in how they read, but not in what they return.
TEST_F(EncounterQueriesTest, EveryPlanReadsTheSamePage) {
    struct Filter {
        const char* name;
        std::string type;
        std::string search;
    };
    const Filter filters[] = {{"all", "", ""},
                              {"outpatient", "outpatient", ""},
                              {"search", "", "P1"},
                              {"search without regard to case", "", "c10"},
                              {"type and search", "outpatient", "-1"}};
    const EncounterSort sorts[] = {EncounterSort::Key, EncounterSort::EncounterNumber, EncounterSort::PatientId,
                                   EncounterSort::Type, EncounterSort::CostCenterId};
    // The first page, one nearer the end (read from the end), and a short last one.
    const std::pair<std::int64_t, std::int64_t> pages[] = {{0, 4}, {5, 3}, {6, 10}};
    for (const auto& f : filters)
        for (const auto sort : sorts)
            for (const bool descending : {false, true})
                for (const auto& [offset, limit] : pages)
                    for (const auto plan : {EncounterPagePlan::WalkSortOrder, EncounterPagePlan::MatchesFirst,
                                            EncounterPagePlan::Auto}) {
                        EncounterPageQuery q;
                        q.type = f.type;
                        q.search = f.search;
                        q.sort = sort;
                        q.descending = descending;
                        q.offset = offset;
                        q.limit = limit;
                        q.plan = plan;
                        SCOPED_TRACE(std::string(f.name) + " sort " + std::to_string(static_cast<int>(sort)) +
                                     (descending ? " desc" : " asc") + " offset " + std::to_string(offset) + " plan " +
                                     std::to_string(static_cast<int>(plan)));
                        EXPECT_EQ(ids(q), expected(q));
                    }
}

TEST_F(EncounterQueriesTest, CountsAndTheKeepPredicate) {
    // A limit of 0 returns no rows but still counts all 23 matches in ws-1.
    EXPECT_EQ(queryEncounterPage(*m_store, kWs, {.limit = 0}).totalCount, 23);
    EncounterPageQuery q;
    q.keep = [](const EncounterReviewColumns& c) { return c.edTriageLevel.has_value(); };
    q.limit = 100;
    // Only the four rows with a triage level pass the predicate. In stored order enc-7 is the
    // second of enc-0, enc-7, enc-14 and enc-21.
    const auto page = queryEncounterPage(*m_store, kWs, q);
    EXPECT_EQ(page.totalCount, 4);  // 0, 7, 14, 21
    ASSERT_EQ(page.encounters.size(), 4u);
    EXPECT_EQ(page.encounters[1].id, "enc-7");
    EXPECT_EQ(encounterRowsMatching(*m_store, kWs, q).size(), 4u);

    // The count asks the predicate per group of equal review columns; with a
    // type or a search beside it the count must still be of the matches alone.
    struct Case {
        const char* name;
        std::string type;
        std::string search;
        std::int64_t count;
    };
    // `q` is reused, so the triage predicate stays on for every case. Inpatient rows are 2, 7, 12,
    // 17 and 22, and of those only 7 has a level. Of the rows with a level, 21 is C88 and 0 is
    // C100, so only 7 and 14 match "c9". Of those two, only 14 is a day case.
    const Case cases[] = {
        {"with a type", "inpatient", "", 1},              // 7
        {"with a search", "", "c9", 2},                   // C96-7, C92-14
        {"with a type and a search", "day_case", "c9", 1},  // C92-14
        {"with a type that has none", "unknown", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        q.type = c.type;
        q.search = c.search;
        q.limit = 0;
        EXPECT_EQ(queryEncounterPage(*m_store, kWs, q).totalCount, c.count);
    }
}

TEST_F(EncounterQueriesTest, ReviewGroupsAddUpToTheEncounters) {
    std::int64_t total = 0, withLevel = 0, groups = 0;
    // The callback gets each distinct set of review columns once, with `n` the number of ws-1
    // encounters that share it.
    forEachEncounterReviewGroup(*m_store, kWs, [&](const EncounterReviewColumns& c, std::int64_t n) {
        ++groups;
        total += n;
        if (c.edTriageLevel == 2) withLevel += n;
    });
    EXPECT_EQ(total, 23) << "the other workspace is left out";
    EXPECT_EQ(withLevel, 4);
    // Five types over three cost centres, with or without a level: fewer groups than encounters.
    EXPECT_LT(groups, 23);
}

TEST_F(EncounterQueriesTest, TriageWritesKeepBodyAndColumnTogether) {
    std::vector<TriageLevelWrite> writes;
    // Each write names a row handle from the walk rather than an id. The emergency rows are
    // collected to get level 4.
    forEachEncounterRow(*m_store, kWs, [&](const EncounterRowView& row) {
        if (row.columns.type == "emergency") writes.push_back({row.row, 4});
    });
    ASSERT_EQ(writes.size(), 5u);  // 1, 6, 11, 16, 21
    // The return value is the number of rows written.
    EXPECT_EQ(setEncounterTriageLevels(*m_store, writes), 5);

    const auto e = m_store->getRecord<Encounter>("enc-6");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->edTriageLevel, 4);
    EXPECT_EQ(e->encounterNumber, m_stored[6].encounterNumber) << "the rest of the record is kept";
    EXPECT_EQ(e->costCenterId, m_stored[6].costCenterId);
    // enc-5 is an outpatient row without a level at the start, and it was not written.
    EXPECT_FALSE(m_store->getRecord<Encounter>("enc-5")->edTriageLevel);
    // The ws-2 copy keeps the level 2 it was stored with; the walk only visits ws-1.
    EXPECT_EQ(m_store->getRecord<Encounter>("enc-other")->edTriageLevel, 2) << "another workspace";

    std::int64_t fromColumns = 0;
    // This reads the index columns, not the bodies. All five emergency rows, including 21 which
    // had level 2, must now show 4.
    forEachEncounterReviewColumns(*m_store, kWs, [&](const EncounterReviewColumns& c) {
        if (c.edTriageLevel == 4) ++fromColumns;
    });
    EXPECT_EQ(fromColumns, 5) << "the index column follows the body";
}
