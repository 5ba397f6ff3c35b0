// Reviewing encounters: readiness counts, the paged table, edits, auto-fill,
// confirmation, the stage reset and the missing cost centres.

#include "claims/encountergeneration.h"
#include "claims/encounterminutes.h"
#include "claims/encounterreview.h"

#include "encounterfixture.h"

#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::activities;
using orvane::testing::EncounterStageTest;

namespace {

// A workspace with a ready ED and OP encounter, an ED without triage, an OP
// without attendance, and an inpatient whose cost centre is not final.
class ReviewTest : public EncounterStageTest {
protected:
    // cc-gone is never added, so I-OLDCC is the one encounter counted as missing its cost centre.
    void SetUp() override {
        addFinal("cc-ed", "Emergency");
        addFinal("cc-op", "Clinic");
        addFinal("cc-ward", "Ward");
        put("E-READY", "emergency", 2, "cc-ed", 3, std::nullopt);
        put("E-NOTRIAGE", "emergency", 2, "cc-ed", std::nullopt, std::nullopt);
        // O-READY was filled from a CPT code at confidence 1.0 and is not flagged, while O-FLAGGED
        // carries a low-confidence fallback value flagged for review.
        put("O-READY", "outpatient", 1, "cc-op", std::nullopt, "First Visit", "cpt", 1.0, false);
        put("O-FLAGGED", "outpatient", 1, "cc-op", std::nullopt, "Follow-up Visit", "fallback", 0.4, true);
        put("O-BLANK", "outpatient", 1, "cc-op", std::nullopt, std::nullopt);
        put("I-OLDCC", "inpatient", 3, "cc-gone", std::nullopt, std::nullopt);
        // d-lower has a lower-case number and the patient PAT-xyz, so searches can match without
        // regard to case, on the patient id as well.
        put("d-lower", "day_case", 5, "cc-ward", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            "PAT-xyz");
    }

    // Writes one encounter straight into the store, without generation; its id is "enc-1-" plus
    // the number, which is how the edit tests address it.
    void put(const char* number, const char* type, std::int64_t code, const char* cc, std::optional<std::int64_t> triage,
             std::optional<std::string> op, std::optional<std::string> source = std::nullopt,
             std::optional<double> confidence = std::nullopt, std::optional<bool> review = std::nullopt,
             const char* patient = "P1") {
        store::Encounter e;
        e.id = std::string("enc-1-") + number;
        e.workspaceId = kWs;
        e.encounterNumber = number;
        e.patientId = patient;
        e.type = type;
        e.sourceEncounterTypeCode = code;
        e.admissionDate = "05/03/2024 08:00";
        e.costCenterId = cc;
        e.edTriageLevel = triage;
        e.opAttendanceType = op;
        e.opAttendanceSource = source;
        e.opAttendanceConfidence = confidence;
        e.opAttendanceNeedsReview = review;
        st().insertRecord(e);
    }

    // Keeps the page's rows in the order the store returned them, so a case checks the sort as
    // well as the selection.
    std::vector<std::string> numbers(const claims::ReviewQuery& q) {
        std::vector<std::string> out;
        for (const auto& row : claims::queryReviewPage(st(), kWs, q).rows) out.push_back(row.encounter.encounterNumber);
        return out;
    }
};

}  // namespace

TEST_F(ReviewTest, ReadinessCounts) {
    const auto r = claims::getReviewReadiness(st(), kWs);
    // Each incomplete encounter lacks one thing: E-NOTRIAGE its triage level, O-BLANK its
    // attendance type and I-OLDCC its cost centre. d-lower has neither triage nor attendance and
    // still counts as ready.
    EXPECT_EQ(r.total, 7);
    EXPECT_EQ(r.readyCount, 4);  // E-READY, O-READY, O-FLAGGED, d-lower
    EXPECT_EQ(r.incompleteCount, 3);
    EXPECT_EQ(r.missingTypeCount, 0);
    EXPECT_EQ(r.missingCostCenterCount, 1);
    EXPECT_EQ(r.missingEdTriageCount, 1);
    EXPECT_EQ(r.missingOpAttendanceCount, 1);
    EXPECT_EQ(r.reviewNeededCount, 4);  // the three incomplete and the flagged one
    // Only O-READY has an automatic source at confidence 1.0 with no review flag; O-FLAGGED adds
    // to the review count instead.
    EXPECT_EQ(r.autoFilledHighConfidenceCount, 1);
    EXPECT_EQ(r.emergencyCount, 2);
    EXPECT_EQ(r.outpatientCount, 3);
    EXPECT_EQ(r.inpatientCount, 1);
    EXPECT_EQ(r.dayCaseCount, 1);
}

TEST_F(ReviewTest, ThePageIsFilteredCountedAndSortedInTheStore) {
    struct Case {
        const char* what;
        claims::ReviewQuery query;
        std::vector<std::string> expected;
        std::int64_t total;
    };
    // With no sort column the rows come in stored order, as the combined search case shows.
    // totalCount counts every match before offset and limit apply, hence 7 both for a page of two
    // and for a page past the end.
    const Case cases[] = {
        {"needs review", {.needsReviewOnly = true, .sortColumn = claims::ReviewSortColumn::EncounterNumber},
         {"E-NOTRIAGE", "I-OLDCC", "O-BLANK", "O-FLAGGED"}, 4},
        {"type", {.type = "outpatient", .sortColumn = claims::ReviewSortColumn::EncounterNumber, .descending = true},
         {"O-READY", "O-FLAGGED", "O-BLANK"}, 3},
        {"search in encounter number or patient, without regard to case", {.search = "XYZ"}, {"d-lower"}, 1},
        {"search and needs review together, in stored order", {.needsReviewOnly = true, .search = "o-"},
         {"O-FLAGGED", "O-BLANK"}, 2},
        {"a page", {.sortColumn = claims::ReviewSortColumn::EncounterNumber, .offset = 2, .limit = 2},
         {"I-OLDCC", "O-BLANK"}, 7},
        {"past the end", {.offset = 10, .limit = 5}, {}, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(numbers(c.query), c.expected);
        EXPECT_EQ(claims::queryReviewPage(st(), kWs, c.query).totalCount, c.total);
    }
    // I-OLDCC's cost centre has no record, so its row shows an empty name rather than failing.
    const auto page = claims::queryReviewPage(st(), kWs, {.search = "I-OLDCC"});
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_FALSE(page.rows[0].ready);
    EXPECT_TRUE(page.rows[0].needsReview);
    EXPECT_EQ(page.rows[0].costCenterName, "");
}

TEST_F(ReviewTest, EditingTriageAndAttendance) {
    // The workspace is marked as reviewed first, so the test can see which edits clear that mark.
    st().updateRecord<store::Workspace>(kWs, store::Json{{"encountersReviewedAt", "2024-01-01T00:00:00.000Z"}});
    struct Case {
        const char* what;
        const char* id;
        claims::EncounterMetadataChanges changes;
        std::optional<ErrorKind> error;
    };
    // A triage of 0 or 6 is refused as invalid input, while 1 and 4 are accepted below; an unknown
    // id is reported as not found.
    const Case cases[] = {
        {"triage out of range", "enc-1-E-NOTRIAGE", {.edTriageLevel = std::optional<std::int64_t>(6)},
         ErrorKind::InvalidInput},
        {"triage zero", "enc-1-E-NOTRIAGE", {.edTriageLevel = std::optional<std::int64_t>(0)}, ErrorKind::InvalidInput},
        {"unknown encounter", "enc-nope", {.edTriageLevel = std::optional<std::int64_t>(1)}, ErrorKind::NotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = claims::updateEncounterMetadata(st(), c.id, c.changes);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.errorKind(), *c.error);
    }
    EXPECT_FALSE(st().getRecord<store::Encounter>("enc-1-E-NOTRIAGE")->edTriageLevel) << "a refused edit writes nothing";
    EXPECT_TRUE(workspace().encountersReviewedAt);

    auto r = claims::updateEncounterMetadata(st(), "enc-1-E-NOTRIAGE", {.edTriageLevel = std::optional<std::int64_t>(4)});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->edTriageLevel, 4);
    EXPECT_FALSE(workspace().encountersReviewedAt) << "an edit clears the confirmation";

    // A manual attendance is trimmed of surrounding blanks and stamped as manual, with confidence
    // 1.0 and no review flag, replacing O-FLAGGED's fallback values.
    r = claims::updateEncounterMetadata(st(), "enc-1-O-FLAGGED", {.opAttendanceType = "  Walk-in "});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->opAttendanceType, "Walk-in") << "kept as a legacy value";
    EXPECT_EQ(r->opAttendanceSource, "manual");
    EXPECT_EQ(r->opAttendanceConfidence, 1.0);
    EXPECT_EQ(r->opAttendanceNeedsReview, false);

    // An empty type clears the type together with its source, confidence, review flag and update
    // time.
    r = claims::updateEncounterMetadata(st(), "enc-1-O-FLAGGED", {.opAttendanceType = ""});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->opAttendanceType || r->opAttendanceSource || r->opAttendanceConfidence ||
                 r->opAttendanceNeedsReview || r->opAttendanceUpdatedAt);

    // Passing an explicitly empty level, rather than leaving the field out, asks for the level to
    // be removed.
    r = claims::updateEncounterMetadata(st(), "enc-1-E-READY", {.edTriageLevel = std::optional<std::int64_t>()});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->edTriageLevel) << "an empty choice removes the level";
}

TEST_F(ReviewTest, ConfirmationNeedsEveryEncounterReady) {
    auto r = claims::confirmEncountersReview(st(), kWs);
    ASSERT_FALSE(r);
    // The message counts the encounters that block confirmation and uses the singular for one, as
    // the next attempt shows.
    EXPECT_EQ(r.error(), "Resolve 3 incomplete encounters before confirming review.");
    EXPECT_FALSE(workspace().encountersReviewedAt);

    // Filling E-NOTRIAGE and O-BLANK leaves only I-OLDCC, whose missing cost centre these edits do
    // not touch, so it is deleted below.
    ASSERT_TRUE(claims::updateEncounterMetadata(st(), "enc-1-E-NOTRIAGE", {.edTriageLevel = std::optional<std::int64_t>(1)}));
    ASSERT_TRUE(claims::updateEncounterMetadata(st(), "enc-1-O-BLANK", {.opAttendanceType = "other"}));
    r = claims::confirmEncountersReview(st(), kWs);
    EXPECT_EQ(r.error(), "Resolve 1 incomplete encounter before confirming review.");

    st().deleteRecord<store::Encounter>("enc-1-I-OLDCC");
    r = claims::confirmEncountersReview(st(), kWs);
    ASSERT_TRUE(r) << r.error();
    // On success the result holds the timestamp written to the workspace, and the audit entry
    // records the six encounters that remained.
    EXPECT_EQ(workspace().encountersReviewedAt, *r);
    const auto audit = store::listAuditEntries(st(), kWs, std::nullopt);
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].action, "ENCOUNTER_REVIEW");
    EXPECT_EQ((*audit[0].afterValue)["encounterCount"], 6);
}

TEST_F(EncounterStageTest, AutoFillFillsBlankOutpatientAttendance) {
    addFinal("cc-op", "Clinic");
    // A has code 99213 on an activity of type 3, and B is a later visit for the same patient. C
    // has no start date and its own patient, and ED is an emergency claim the fill must leave
    // alone.
    addClaim({.claimId = "A", .start = "01/02/2024 08:00", .patientId = "P1", .activitiesJson = activities({{3, "99213"}})});
    addClaim({.claimId = "B", .start = "02/02/2024 08:00", .patientId = "P1"});
    addClaim({.claimId = "C", .start = "", .patientId = "P2"});
    addClaim({.claimId = "ED", .encounterType = 2});
    ASSERT_TRUE(claims::generateEncounters(st(), kWs, {false}).completed);
    // Each non-emergency encounter is blanked with an empty type first, so the fill has attendance
    // to supply.
    for (auto& [id, e] : encounters()) {
        if (id == "ED") continue;
        ASSERT_TRUE(claims::updateEncounterMetadata(st(), e.id, {.opAttendanceType = ""}));
    }
    const auto r = claims::autoFillOpAttendance(st(), kWs);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->title, "OP Attendance Auto-Filled");
    // One encounter comes from each route: B by following A for patient P1, C through the
    // fallback, and so A from its CPT code.
    EXPECT_EQ(r->message, "3 encounters updated (CPT: 1, Chronology: 1, Fallback: 1). 1 flagged for review.");
    const auto e = encounters();
    EXPECT_EQ(e.at("A").opAttendanceType, "Follow-up Visit");
    EXPECT_EQ(e.at("B").opAttendanceType, "Follow-up Visit");
    EXPECT_EQ(e.at("B").opAttendanceSource, "chronology");
    EXPECT_EQ(e.at("C").opAttendanceSource, "fallback");

    // A second run finds no blank attendance, updates nothing and reports that under a different
    // title.
    const auto again = claims::autoFillOpAttendance(st(), kWs);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->updated, 0);
    EXPECT_EQ(again->title, "No Missing OP Attendance");
}

TEST_F(EncounterStageTest, ResetDeletesTheIntakeButLeavesMinutesAndOtherWorkspaces) {
    addFinal("cc-op", "Clinic");
    // Two claims with clinicians, one clinician mapping, one activity code mapping and C1's
    // minutes give the reset something in each table; claim X in ws-2 must survive.
    addClaim({.claimId = "C1", .clinicians = {"D1"}});
    addClaim({.claimId = "C2", .clinicians = {"D2"}});
    mapClinician("D1", "Dental");
    store::ActivityCodeMapping acm;
    acm.activityType = 3;
    acm.codePattern = "9921*";
    acm.costBucket = "OP";
    ASSERT_TRUE(claims::saveActivityCodeMapping(st(), kWs, acm));
    ASSERT_TRUE(claims::generateEncounters(st(), kWs, {false}).completed);
    store::EncounterMinutes m;
    m.claimId = "C1";
    m.icuMinutes = 30;
    claims::saveEncounterMinutes(st(), kWs, {m});
    store::Claim other;
    other.id = "claim-other";
    other.workspaceId = "ws-2";
    other.claimId = "X";
    st().insertRecord(other);

    const auto preview = claims::resetPreview(st(), kWs);
    EXPECT_EQ(preview.claimsDeleted, 2);
    // The preview reports counts; the reset then removes this workspace's claims, encounters and
    // mappings.
    const auto r = claims::resetEncountersData(st(), kWs);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->message, "Cleared 2 claims, 1 clinicians, and 2 encounters.");
    // countAll counts across workspaces, so the remaining claim is ws-2's X, and the minutes row
    // for C1 outlives the reset.
    EXPECT_EQ(st().countAll("claims"), 1);
    EXPECT_EQ(st().countAll("encounters"), 0);
    EXPECT_EQ(st().countAll("clinicianMappings"), 0);
    EXPECT_EQ(st().countAll("claimsImports"), 0);
    EXPECT_EQ(st().countAll("activityCodeMappings"), 0);
    EXPECT_EQ(st().countAll("encounterMinutes"), 1) << "minutes records go with the workspace only";
    const auto audit = store::listAuditEntries(st(), kWs, std::nullopt);
    ASSERT_FALSE(audit.empty());
    // The first audit entry listed is the reset, recording the two deleted encounters.
    EXPECT_EQ(audit[0].action, "ENCOUNTER_RESET");
    EXPECT_EQ((*audit[0].afterValue)["encountersDeleted"], 2);

    // Once the workspace status is submitted, a reset is refused as a conflict.
    st().updateRecord<store::Workspace>(kWs, store::Json{{"status", "submitted"}});
    const auto locked = claims::resetEncountersData(st(), kWs);
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.errorKind(), ErrorKind::Conflict);
}
