// The ICU / ventilation / OR minutes feed.

#include "allocation/minutesfeed.h"
#include "allocationfixture.h"
#include "sheets/sheets.h"
#include "store/workspaces.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane::allocation {
namespace {

class MinutesFeed : public testing::AllocationTest {
protected:
    // Binary mode writes the text byte for byte, with no newline translation, so the parser sees
    // exactly the given line endings.
    std::filesystem::path file(const std::string& name, const std::string& text) {
        const auto path = m_dir.path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::optional<store::EncounterMinutes> minutes(const std::string& claim) {
        // Records are keyed by workspace id, "|" and the claim id; the result is empty when the
        // claim has no record.
        return m_store->getRecord<store::EncounterMinutes>(m_ws + "|" + claim);
    }
    std::int64_t count() { return m_store->countAll<store::EncounterMinutes>(); }
};

TEST_F(MinutesFeed, CsvRowsReplaceTheClaimsRecords) {
    // The blank line and the row with no claim id are skipped. C2's zeros carry an ICU level, so
    // C2 is kept. C3 has only a zero and a note, so it stores nothing. The second C1 row replaces
    // the first.
    const auto path = file("minutes.csv",
                           "Claim ID,ICU Minutes,Vent Minutes,OR Minutes,Anesthesia Time,ICU Level,Time Category,Notes\n"
                           "C1,120,,45.5,30,,,first\n"
                           "\n"
                           "C2,0,0,0,0,Level 2,,\n"
                           "C3,0,,,,,,nothing to keep\n"
                           "C1,\"1,200\",60,,,,After hours,second wins\n"
                           ",100,,,,,,no claim\n");
    const auto r = importMinutesFeed(*m_store, m_ws, m_period, path);
    ASSERT_TRUE(r.ok()) << r.error();
    // Only C1 and C2 are counted.
    EXPECT_EQ(r->recordCount, 2);
    EXPECT_EQ(r->message, "Successfully imported 2 minute records.");
    const auto c1 = minutes("C1");
    ASSERT_TRUE(c1);
    // The quoted "1,200" is read with its thousands separator removed.
    EXPECT_EQ(c1->icuMinutes, 1200);
    EXPECT_EQ(c1->ventilationMinutes, 60);
    EXPECT_FALSE(c1->procedureMinutes);  // the later row replaced the whole record
    EXPECT_EQ(c1->procedureTimeCategory, "after-hours");
    EXPECT_EQ(c1->source, "imported");
    EXPECT_EQ(c1->sourceFile, path.string());
    const auto c2 = minutes("C2");
    ASSERT_TRUE(c2);
    EXPECT_EQ(c2->icuClassification, "level2");
    // C2's zero ICU minutes are stored as absent, not as 0.
    EXPECT_FALSE(c2->icuMinutes);
    EXPECT_FALSE(minutes("C3"));

    // The newest audit entry records the import against the workspace entity, together with its
    // record count.
    const auto audit = store::listAuditEntries(*m_store, m_ws, m_period);
    ASSERT_FALSE(audit.empty());
    EXPECT_EQ(audit.front().action, "MINUTES_IMPORT");
    EXPECT_EQ(audit.front().entityId, "ws:" + m_ws);
    EXPECT_EQ((*audit.front().afterValue)["recordCount"], 2);
}

TEST_F(MinutesFeed, WorkbookCellsAndTheFirstNonEmptyMatchingColumn) {
    const auto path = m_dir.path() / "minutes.xlsx";
    sheets::WriteSheet sheet;
    sheet.name = "Feed";
    // Both CriticalCareMinutes and ICUMinutes map to ICU minutes, and the first non-empty one in
    // column order wins. A-1 has no critical-care value, so its 89.5 ICU minutes are used and
    // rounded to 90. A-2 takes 30 and ignores 999.
    sheet.rows = {{"ClaimID", "CriticalCareMinutes", "ICUMinutes", "ProcedureMinutes"},
                  {"A-1", "", 89.5, 10},
                  {"A-2", 30, 999, ""}};
    ASSERT_TRUE(sheets::writeXlsx(path, {sheet}).ok());
    const auto r = importMinutesFeed(*m_store, m_ws, m_period, path);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(minutes("A-1")->icuMinutes, 90);
    EXPECT_EQ(minutes("A-1")->procedureMinutes, 10);
    EXPECT_EQ(minutes("A-2")->icuMinutes, 30);
}

TEST_F(MinutesFeed, BadFilesChangeNothing) {
    struct Case {
        const char* name;
        const char* file;
        std::string content;
        std::string error;
    };
    // An empty trailing VentMinutes value is allowed; only text that is not a number fails. Row
    // numbers count the header as row 1. An empty file gets the same message as a file with no
    // minutes columns.
    const Case cases[] = {
        {"no usable rows", "a.csv", "ClaimID,Notes\nC1,hello\n",
         "No usable rows found. Expected ClaimID plus minutes columns."},
        {"text where minutes belong", "b.csv", "ClaimID,ICUMinutes,VentMinutes\nC1,10,\nC2,ten,\nC3,5,n/a\n",
         "Row 3: Invalid ICUMinutes value \"ten\" (expected a number of minutes). | "
         "Row 4: Invalid VentMinutes value \"n/a\" (expected a number of minutes)."},
        {"empty file", "c.csv", "", "No usable rows found. Expected ClaimID plus minutes columns."},
    };
    for (const auto& c : cases) {
        const auto r = importMinutesFeed(*m_store, m_ws, m_period, file(c.file, c.content));
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
    const auto broken = importMinutesFeed(*m_store, m_ws, m_period, file("d.xlsx", "PK\x03\x04 broken"));
    ASSERT_FALSE(broken.ok());
    EXPECT_FALSE(broken.error().empty());
    // Neither a record nor an audit entry survives any of the failing files.
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(store::listAuditEntries(*m_store, m_ws, m_period).empty());
}

TEST(MinutesRules, ClassificationCategoryAndHeaders) {
    // Levels are trimmed and lower-cased. A range such as "L2/3" maps to the higher level.
    // Unrecognised text yields an empty result.
    EXPECT_EQ(icuClassificationOf(" Level 3 "), "level3");
    EXPECT_EQ(icuClassificationOf("L2/3"), "level3");
    EXPECT_EQ(icuClassificationOf("level1"), "level1");
    EXPECT_FALSE(icuClassificationOf("high"));
    EXPECT_EQ(procedureTimeCategoryOf("After Hours"), "after-hours");
    EXPECT_EQ(procedureTimeCategoryOf("in hours"), "in-hours");
    EXPECT_FALSE(procedureTimeCategoryOf("weekend"));
    EXPECT_EQ(minutesFieldOfHeader("Theatre Minutes"), MinutesField::ProcedureMinutes);
    EXPECT_EQ(minutesFieldOfHeader("claim"), MinutesField::ClaimId);
    // "ICU" alone is not recognised as a minutes header; "Theatre Minutes" and "claim" are.
    EXPECT_FALSE(minutesFieldOfHeader("ICU"));
}

}  // namespace
}  // namespace orvane::allocation
