// ED triage levels in bulk: the file import (all rows or none) and the
// bulk set over a filtered review table.

#include "claims/edtriage.h"
#include "claims/encounterreview.h"

#include "encounterfixture.h"
#include "support/claimfiles.h"

#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::EncounterStageTest;
using orvane::testing::writeBytes;

namespace {

// Emergency encounters E1..E3 (E3 has level 5), outpatient O1, all in final cost centres.
class TriageTest : public EncounterStageTest {
protected:
    // E1 (code 2) and E2 (code 4) have no level, and E3 (code 6) has 5. The counts below show that
    // these three are the triage targets and the outpatient O1 is not.
    void SetUp() override {
        addFinal("cc-ed", "Emergency");
        put("E1", 2, std::nullopt);
        put("E2", 4, std::nullopt);
        put("E3", 6, 5);
        store::Encounter o = make("O1", 1, std::nullopt);
        o.opAttendanceType = "First Visit";
        st().insertRecord(o);
    }
    // Builds an encounter whose id is "enc-1-" plus the number. Its type is named from the code (1
    // outpatient, 2 emergency, 4 inpatient, else day_case) and it carries the given level.
    store::Encounter make(const char* number, std::int64_t code, std::optional<std::int64_t> level) {
        store::Encounter e;
        e.id = std::string("enc-1-") + number;
        e.workspaceId = kWs;
        e.encounterNumber = number;
        e.patientId = "P1";
        e.type = code == 1 ? "outpatient" : code == 2 ? "emergency" : code == 4 ? "inpatient" : "day_case";
        e.sourceEncounterTypeCode = code;
        e.admissionDate = "05/03/2024 08:00";
        e.costCenterId = "cc-ed";
        e.edTriageLevel = level;
        return e;
    }
    void put(const char* number, std::int64_t code, std::optional<std::int64_t> level) {
        st().insertRecord(make(number, code, level));
    }
    // Reads the stored level back through the same id form make() builds.
    std::optional<std::int64_t> level(const char* number) {
        return st().getRecord<store::Encounter>(std::string("enc-1-") + number)->edTriageLevel;
    }
    std::filesystem::path file(const std::string& name, const std::string& text) {
        const auto p = m_dir.path() / name;
        writeBytes(p, text);
        return p;
    }
};

}  // namespace

TEST(TriageLevels, LevelForms) {
    // Accepted: 1 to 5, with surrounding blanks, a ".0" fraction, or a "Level" prefix with or
    // without a space. Refused: values out of range, a real fraction, empty text, a word, or
    // anything after the number.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"3", 3}, {" 3.0 ", 3}, {"Level 3", 3}, {"level2", 2}, {"1", 1}, {"5", 5},
        {"0", std::nullopt}, {"6", std::nullopt}, {"2.5", std::nullopt}, {"", std::nullopt}, {"high", std::nullopt},
        {"3 urgent", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(claims::readTriageLevel(text), expected);
    }
}

TEST_F(TriageTest, HeaderVariantsAllRead) {
    // Each header names the claim and triage columns differently, and all must read. The same file
    // is rewritten on each pass, setting E1 to 2 again.
    const char* headers[] = {"ClaimID,EDTriageLevel", "Claim,Triage Level", "Encounter Number,Triage", "claim_id,CTAS",
                             "CLAIM ID,ESI"};
    for (const char* header : headers) {
        SCOPED_TRACE(header);
        const auto r = claims::importEdTriageLevels(st(), kWs, file("t.csv", std::string(header) + "\nE1,2\n"));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->imported, 1);
        EXPECT_EQ(level("E1"), 2);
    }
    // Without a recognised claim column the import fails with a message naming it.
    const auto wrong = claims::importEdTriageLevels(st(), kWs, file("t.csv", "Patient,Level\nE1,2\n"));
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().find("claim ID column"), std::string::npos);
}

TEST_F(TriageTest, AnyFailedRowFailsTheWholeImport) {
    // The header is row 1, so E1 is row 2 and NOPE row 3. Every bad row is reported, joined by " |
    // " in row order: the unknown claim, level 7, the outpatient O1 and the empty ID.
    const auto r = claims::importEdTriageLevels(st(), kWs,
                                                file("t.csv",
                                                     "ClaimID,Triage\n"
                                                     "E1,1\n"
                                                     "NOPE,2\n"
                                                     "E2,7\n"
                                                     "O1,3\n"
                                                     ",3\n"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "Row 3: claim NOPE has no encounter in this workspace | Row 4: triage level \"7\" of claim E2 is not 1 to 5 | "
              "Row 5: claim O1 is not an emergency encounter | Row 6: no claim ID");
    EXPECT_FALSE(level("E1")) << "nothing is written";
}

TEST_F(TriageTest, ImportingEveryEmergencyLevelReadiesTheReview) {
    // Marks the review as confirmed so that the import can be shown to clear it.
    st().updateRecord<store::Workspace>(kWs, store::Json{{"encountersReviewedAt", "2024-01-01T00:00:00.000Z"}});
    // Three rows cover two claims, E1 twice and E2 once, so the count is 2 and E1 ends at 3.
    const auto r = claims::importEdTriageLevels(st(), kWs, file("t.csv", "ClaimID,Triage\nE1,Level 1\nE2,2.0\nE1,3\n"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->message, "Imported 2 triage level(s).");
    EXPECT_EQ(level("E1"), 3) << "a later row of a claim wins";
    EXPECT_FALSE(workspace().encountersReviewedAt);
    // With E1 and E2 set and E3 already at 5, no emergency level is missing, so confirming
    // succeeds.
    EXPECT_EQ(claims::getReviewReadiness(st(), kWs).missingEdTriageCount, 0);
    EXPECT_TRUE(claims::confirmEncountersReview(st(), kWs));
    const auto audit = store::listAuditEntries(st(), kWs, std::nullopt);
    EXPECT_TRUE(std::any_of(audit.begin(), audit.end(), [](const store::AuditEntry& a) {
        return a.action == "ED_TRIAGE_IMPORT" && a.afterValue && (*a.afterValue)["count"] == 2;
    }));
}

TEST_F(TriageTest, BulkSetTakesTheFilterAndKeepsLevelsUnlessOverwriting) {
    // Without overwriting, only E1 and E2, which have no level, count; overwriting adds E3. The
    // search "e2" matches E2 regardless of case.
    EXPECT_EQ(claims::countEdTriageTargets(st(), kWs, {}, false), 2);
    EXPECT_EQ(claims::countEdTriageTargets(st(), kWs, {}, true), 3);
    EXPECT_EQ(claims::countEdTriageTargets(st(), kWs, {.search = "e2"}, false), 1);

    // The type filter keeps only E1, since E2 is stored as inpatient.
    auto r = claims::setEdTriageForEncounters(st(), kWs, {.type = "emergency"}, 4, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->updated, 1);
    EXPECT_EQ(level("E1"), 4);
    EXPECT_FALSE(level("E2")) << "outside the type filter";

    // Overwriting with no filter reaches all three targets and replaces E3's 5, while O1 is left
    // alone.
    r = claims::setEdTriageForEncounters(st(), kWs, {}, 2, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->updated, 3);
    EXPECT_EQ(level("E3"), 2);
    EXPECT_FALSE(level("O1"));

    // Level 0 is outside 1 to 5, so the bulk set is refused.
    EXPECT_FALSE(claims::setEdTriageForEncounters(st(), kWs, {}, 0, true));
}
