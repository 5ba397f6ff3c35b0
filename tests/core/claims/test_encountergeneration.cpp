// Encounter generation: one encounter per claim ID, cost-centre routes,
// patient types, OP attendance prefill, kept metadata and the period filter.

#include "claims/encountergeneration.h"
#include "claims/encounterreview.h"
#include "claims/encounterrules.h"
#include "common/timeutil.h"
#include "reference/vocabulary.h"

#include "encounterfixture.h"

#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::activities;
using orvane::testing::ClaimRow;
using orvane::testing::EncounterStageTest;
using orvane::testing::EncounterWorkspace;

namespace {

// A final cost centre with only a name and an optional clinical service, so its bucket has to be
// inferred from those.
store::CostCenter named(std::string name, std::optional<std::string> service = std::nullopt) {
    store::CostCenter cc;
    cc.name = std::move(name);
    cc.type = "final";
    cc.clinicalService = std::move(service);
    return cc;
}

// Runs generation for the fixture workspace. The period filter is on by default, and most tests
// pass false so that every claim counts.
claims::GenerationResult generate(store::Store& s, bool activePeriodOnly = true) {
    claims::GenerationOptions o;
    o.activePeriodOnly = activePeriodOnly;
    return claims::generateEncounters(s, EncounterWorkspace::kWs, o);
}

}  // namespace

// The claim stages and costing read claim dates alike. The rows name where
// the plain DoH reading stops: text after the minutes, which a claim date keeps.
TEST(EncounterRules, ClaimDatesIgnoreTextAfterTheMinutes) {
    // Epoch milliseconds for a local wall-clock time with zero seconds, used to express each
    // expected reading.
    const auto at = [](int y, int mo, int d, int h, int mi) { return timeutil::localToEpochMs(y, mo, d, h, mi, 0, 0); };
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::int64_t> plain;  // the DoH reading alone
        std::optional<std::int64_t> claim;
    };
    // The plain reading refuses seconds, fractions, a zone word and a third minute digit. The
    // claim reading keeps the day, hour and minute and drops the rest. Both refuse one-digit
    // minutes and a word after the day.
    const Case cases[] = {
        {"with seconds", "05/03/2024 14:30:59", std::nullopt, at(2024, 3, 5, 14, 30)},
        {"with fractions of a second", "5/3/2024 14:30:59.250", std::nullopt, at(2024, 3, 5, 14, 30)},
        {"with a zone word after a blank", "05/03/2024 09:15 GST", std::nullopt, at(2024, 3, 5, 9, 15)},
        {"a third minute digit is passed over", "05/03/2024 14:305", std::nullopt, at(2024, 3, 5, 14, 30)},
        {"agree: DoH minutes", "05/03/2024 14:30", at(2024, 3, 5, 14, 30), at(2024, 3, 5, 14, 30)},
        {"agree: a day only", " 05/03/2024 ", at(2024, 3, 5, 0, 0), at(2024, 3, 5, 0, 0)},
        {"agree: one-digit minutes stay unreadable", "05/03/2024 14:3", std::nullopt, std::nullopt},
        {"agree: text after the day", "05/03/2024 morning", std::nullopt, std::nullopt},
        {"agree: ISO instant", "2024-03-05T10:00:00Z", timeutil::parseIso8601("2024-03-05T10:00:00Z"),
         timeutil::parseIso8601("2024-03-05T10:00:00Z")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reference::readDohDate(std::string_view(c.text)), c.plain);
        EXPECT_EQ(claims::readClaimDate(c.text), c.claim);
    }
}

TEST(EncounterRules, BucketOfACostCentreFromItsNameAndService) {
    // Names map to buckets by their words (Coronary Care to ICU, Cath Lab to SPS, CT to Imaging).
    // Mortuary matches none and yields no bucket.
    const std::pair<store::CostCenter, std::optional<std::string>> cases[] = {
        {named("ED"), "ED"},
        {named("Main OR Suite"), "OR"},
        {named("Coronary Care Unit"), "ICU"},
        {named("Cath Lab"), "SPS"},
        {named("Main Pharmacy"), "Pharmacy"},
        {named("Clinical Biochemistry"), "Laboratory"},
        {named("CT Scanner"), "Imaging"},
        {named("Surgical Ward"), "Ward"},
        {named("Clinic 4"), "OP"},
        {named("Unit 7", std::string("Physiotherapy")), "Allied"},  // the clinical service counts too
        {named("Specialist Rooms"), "Physician"},
        {named("Mortuary"), std::nullopt},
    };
    for (const auto& [cc, bucket] : cases) {
        SCOPED_TRACE(cc.name);
        EXPECT_EQ(claims::inferCostCenterBucket(cc), bucket);
    }
    // A bucket set on the cost centre overrides the one its name would give: a pharmacy-named
    // centre set to OP reads OP.
    auto withField = named("Main Pharmacy");
    withField.bucket = "OP";
    EXPECT_EQ(claims::costCenterBucket(withField), "OP") << "the bucket field wins over the name";
}

TEST(EncounterRules, PatientTypeAndEncounterTypeRoute) {
    struct Case {
        std::int64_t code;
        const char* patientType;
        const char* routeBucket;
    };
    // Patient type and route differ for some codes: 4 is an inpatient routed to ED, 6 is a day
    // case routed to ED, and 41 and 42 are emergencies routed to OP.
    const Case cases[] = {{1, "outpatient", "OP"}, {2, "emergency", "ED"}, {3, "inpatient", "Ward"},
                          {4, "inpatient", "ED"},  {5, "day_case", "OP"},  {6, "day_case", "ED"},
                          {41, "emergency", "OP"}, {42, "emergency", "OP"}, {12, "outpatient", "OP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(claims::patientTypeForEncounterType(c.code), c.patientType);
        EXPECT_EQ(claims::encounterTypeBucket(c.code), c.routeBucket);
    }
}

TEST(EncounterRules, CptEvidenceOfAnActivityList) {
    // Only type 3 activities with five-digit codes count as evidence. 99203 is first-visit
    // evidence, 99213 follow-up, and both together are mixed. Other types, short codes, 99206 and
    // unreadable or empty JSON give none.
    const std::pair<std::string, const char*> cases[] = {
        {activities({{3, "99203"}}), "first"},
        {activities({{3, "99213"}}), "followup"},
        {activities({{3, "99203"}, {3, "99213"}}), "mixed"},
        {activities({{3, " 99205 "}}), "first"},    // trimmed
        {activities({{3, "9920"}}), "none"},        // not five digits
        {activities({{4, "99203"}}), "none"},       // not a CPT activity
        {activities({{3, "99206"}}), "none"},
        {"[{\"type\":3,\"code\":\"\\u0039\\u0039\\u0032\\u0030\\u0033\"}]", "first"},  // escapes are read too
        {"not json", "none"},
        {"", "none"},
    };
    for (const auto& [json, evidence] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(claims::opAttendanceCptEvidence(json), evidence);
    }
}

TEST(EncounterRules, ChronologyRanksOutpatientVisitsPerPatientAndYear) {
    // Only outpatient (code 1) records with a patient and a readable date are ranked, separately
    // per patient and calendar year. P1's 2024 visits C1 and C2 share a time and tie-break by
    // encounter number, giving C1, C2, C3 with a total of 3. C4, alone in 2025, is 1 of 1. C5, C6
    // and C7 drop out, leaving four ranked.
    const std::vector<claims::ChronologyRecord> records = {
        {"C3", "P1", 1, "20/06/2024 10:00"}, {"C1", "P1", 1, "01/02/2024 09:00"}, {"C2", "P1", 1, "01/02/2024 09:00"},
        {"C4", "P1", 1, "05/01/2025 09:00"},  // another year
        {"C5", "P1", 3, "01/03/2024 09:00"},  // not outpatient
        {"C6", "P2", 1, "garbage"},           // unreadable date
        {"C7", "", 1, "01/03/2024 09:00"},    // no patient
    };
    const auto ranks = claims::opAttendanceChronology(records);
    const auto rank = [&](const char* n) { return ranks.contains(n) ? ranks.at(n).rank : 0; };
    EXPECT_EQ(rank("C1"), 1);
    EXPECT_EQ(rank("C2"), 2) << "ties by encounter number";
    EXPECT_EQ(rank("C3"), 3);
    EXPECT_EQ(ranks.at("C3").total, 3);
    EXPECT_EQ(rank("C4"), 1);
    EXPECT_EQ(ranks.at("C4").total, 1);
    EXPECT_EQ(ranks.size(), 4u);
}

TEST(EncounterRules, OpAttendanceSuggestion) {
    // FIRST ranks as a patient's first visit and LATER as a later one.
    const std::unordered_map<std::string, claims::ChronologyRank> chronology = {{"FIRST", {1, 2}}, {"LATER", {2, 2}}};
    const std::string first = activities({{3, "99203"}});
    const std::string mixed = activities({{3, "99203"}, {3, "99213"}});
    struct Case {
        const char* what;
        std::optional<std::string_view> existing;
        std::int64_t type;
        std::string_view number;
        std::optional<std::string_view> json;
        std::optional<claims::OpAttendanceSuggestion> expected;
    };
    // Precedence, from the rows: an entered value wins, even for a non-outpatient type, and is
    // normalised ("new visit" becomes First Visit). Otherwise only outpatients get a suggestion,
    // and CPT evidence beats the chronology (LATER still reads First Visit). Mixed evidence drops
    // to chronology at 0.6 with review, and chronology alone gives 0.8. With nothing known the
    // fallback is Follow-up at 0.4 with review.
    const Case cases[] = {
        {"an entered value is kept, normalised", "new visit", 3, "X", std::nullopt,
         claims::OpAttendanceSuggestion{"First Visit", "manual", 1.0, false}},
        {"not outpatient", std::nullopt, 2, "FIRST", first, std::nullopt},
        {"CPT first", std::nullopt, 1, "LATER", first, claims::OpAttendanceSuggestion{"First Visit", "cpt", 1.0, false}},
        {"mixed CPT falls to chronology, flagged", std::nullopt, 1, "FIRST", mixed,
         claims::OpAttendanceSuggestion{"First Visit", "chronology", 0.6, true}},
        {"chronology alone", std::nullopt, 1, "LATER", std::nullopt,
         claims::OpAttendanceSuggestion{"Follow-up Visit", "chronology", 0.8, false}},
        {"nothing known", std::nullopt, 1, "NONE", std::nullopt,
         claims::OpAttendanceSuggestion{"Follow-up Visit", "fallback", 0.4, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto s = claims::prefillOpAttendance({c.existing, c.type, c.number, c.json, &chronology});
        // Both sides must agree on whether a suggestion exists before its fields are compared.
        ASSERT_EQ(s.has_value(), c.expected.has_value());
        if (!s) continue;
        EXPECT_EQ(s->value, c.expected->value);
        EXPECT_EQ(s->source, c.expected->source);
        EXPECT_DOUBLE_EQ(s->confidence, c.expected->confidence);
        EXPECT_EQ(s->needsReview, c.expected->needsReview);
    }
}

TEST_F(EncounterStageTest, OneEncounterPerClaimIdWithTheEarliestImportsRow) {
    addFinal("cc-op", "Outpatient Clinic");
    // C1 appears twice. Its first row's patient and type 1 are kept, and the later row is only
    // counted.
    addClaim({.claimId = "C1", .encounterType = 1, .patientId = "P-EARLY"});
    addClaim({.claimId = "C2", .encounterType = 3});
    addClaim({.claimId = "C1", .encounterType = 3, .patientId = "P-LATE"});
    const auto r = generate(st(), false);
    ASSERT_TRUE(r.completed) << (r.errors.empty() ? "" : r.errors.front());
    EXPECT_EQ(r.encountersCreated, 2);
    EXPECT_EQ(r.encountersUpdated, 0);
    // Three rows are processed for two encounters.
    EXPECT_EQ(r.claimsProcessed, 3);
    const auto enc = encounters();
    ASSERT_EQ(enc.size(), 2u);
    EXPECT_EQ(enc.at("C1").patientId, "P-EARLY");
    EXPECT_EQ(enc.at("C1").type, "outpatient");
    EXPECT_EQ(enc.at("C1").sourceEncounterTypeCode, 1);
    EXPECT_EQ(enc.at("C2").type, "inpatient");
    // Encounter ids embed the run's start time.
    EXPECT_TRUE(enc.at("C1").id.starts_with("enc-" + std::to_string(r.generationStartMs) + "-"));
    EXPECT_EQ(workspace().encounterCount, 2);
    EXPECT_EQ(workspace().status, "active");
}

TEST(EncounterGeneration, FourCostCentreRoutes) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> finals;  // id, bucket
        ClaimRow claim;
        std::string expected;
        std::vector<std::string> missing;
        std::int64_t fallbacks;
    };
    const Case cases[] = {
        {"(a) activity types in ascending order: CPT before drugs",
         {{"cc-phys", "Physician"}, {"cc-pharm", "Pharmacy"}},
         {.claimId = "C1", .activityTypes = {5, 3}},
         "cc-phys", {}, 0},
        {"(a) a missing bucket is passed over; reported only when the fallback is used",
         {{"cc-pharm", "Pharmacy"}},
         {.claimId = "C1", .activityTypes = {5, 3}},
         "cc-pharm", {}, 0},
        {"(b) the first clinician's specialty",
         {{"cc-lab", "Laboratory"}, {"cc-op", "OP"}},
         {.claimId = "C1", .clinicians = {"GD1", "GD2"}, .activityTypes = {9}},
         "cc-lab", {}, 0},
        {"(c) the encounter type when the specialty's bucket has no cost centre",
         {{"cc-ward", "Ward"}, {"cc-op", "OP"}},
         {.claimId = "C1", .encounterType = 1, .clinicians = {"GD1"}, .activityTypes = {9}},
         "cc-op", {}, 0},
        {"(d) the first final cost centre, with the missing buckets",
         {{"cc-ward", "Ward"}, {"cc-icu", "ICU"}},
         {.claimId = "C1", .encounterType = 1, .activityTypes = {3, 9}},
         "cc-icu", {"Physician", "Other"}, 1},  // the first in stored (key) order
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh workspace per case, so cost centres and mappings from one case do not reach the
        // next.
        EncounterWorkspace w;
        for (const auto& [id, bucket] : c.finals) w.addFinal(id, "Unit " + id, bucket);
        w.mapClinician("GD1", "Clinical pathology");
        w.addClaim(c.claim);
        const auto r = generate(w.st(), false);
        ASSERT_TRUE(r.completed) << (r.errors.empty() ? "" : r.errors.front());
        EXPECT_EQ(w.encounters().at("C1").costCenterId, c.expected);
        // Missing buckets are reported only for an encounter that fell back. In (d) they are
        // Physician and Other, and cc-icu wins over cc-ward by id order.
        EXPECT_EQ(r.missingBuckets, c.missing);
        EXPECT_EQ(r.encountersWithFallbackCC, c.fallbacks);
        // With one encounter, the proper and fallback counts always sum to one.
        EXPECT_EQ(r.encountersWithProperCC, 1 - c.fallbacks);
    }
}

TEST_F(EncounterStageTest, FallbackWarningsAndUnmappedClinicians) {
    addFinal("cc-ward", "General Ward");
    addFinal("cc-ed", "Emergency Department");
    // Two of three encounters find no bucket of theirs: 67% fallback.
    addClaim({.claimId = "C1", .encounterType = 1, .clinicians = {"D100"}, .activityTypes = {3}});
    addClaim({.claimId = "C2", .encounterType = 1, .clinicians = {"N200"}, .activityTypes = {5}});
    addClaim({.claimId = "C3", .encounterType = 2, .clinicians = {"GD300"}});
    mapClinician("N200", "");  // a row without a specialty is not "unmapped" for generation
    const auto r = generate(st(), false);
    ASSERT_TRUE(r.completed);
    EXPECT_EQ(r.encountersWithFallbackCC, 2);
    EXPECT_EQ(r.errors, (std::vector<std::string>{
                            "Warning: 67% of encounters (2) used fallback cost center assignment.",
                            "Missing cost center buckets: Physician, Pharmacy. Go to Cost Centers page to assign buckets."}));
    // D100 and GD300 have no mapping row, so they are listed even though C3 routed properly. N200
    // has a row and is left out.
    EXPECT_EQ(r.unmappedClinicians, (std::vector<std::string>{"D100", "GD300"}));
    EXPECT_EQ(encounters().at("C3").costCenterId, "cc-ed");
}

TEST_F(EncounterStageTest, NoFinalCostCentreLeavesTheCostCentreEmptyAndCountsNothing) {
    // With no final cost centre the encounter is still written, with an empty cost centre, and
    // counts as neither proper nor fallback.
    addClaim({.claimId = "C1"});
    const auto r = generate(st(), false);
    ASSERT_TRUE(r.completed);
    EXPECT_EQ(encounters().at("C1").costCenterId, "");
    EXPECT_EQ(r.encountersWithFallbackCC + r.encountersWithProperCC, 0);
}

TEST_F(EncounterStageTest, OpAttendanceIsPrefilledFromCptThenChronology) {
    addFinal("cc-op", "Clinic");
    // CPT has first-visit evidence. MIXED is PB's only visit, so chronology reads it as first but
    // flags it. NODATE has no readable start and falls back. PD's visits are added as V2, V1, V3
    // but ranked by date (3rd, 4th and 5th of February), so V1 is first. The ED claim is type 2
    // and gets no prefill.
    addClaim({.claimId = "CPT", .start = "01/01/2024 08:00", .patientId = "PA",
              .activitiesJson = activities({{3, "99203"}})});
    addClaim({.claimId = "MIXED", .start = "02/01/2024 08:00", .patientId = "PB",
              .activitiesJson = activities({{3, "99203"}, {3, "99213"}})});
    addClaim({.claimId = "NODATE", .start = "", .patientId = "PC"});
    for (const char* id : {"V2", "V1", "V3"}) {
        const std::string day = id == std::string("V1") ? "03" : id == std::string("V2") ? "04" : "05";
        addClaim({.claimId = id, .start = day + "/02/2024 08:00", .patientId = "PD"});
    }
    addClaim({.claimId = "ED", .encounterType = 2, .patientId = "PD"});
    ASSERT_TRUE(generate(st(), false).completed);
    const auto e = encounters();
    struct Expect {
        const char* id;
        const char* value;
        const char* source;
        double confidence;
        bool review;
    };
    const Expect expected[] = {{"CPT", "First Visit", "cpt", 1.0, false},
                               {"MIXED", "First Visit", "chronology", 0.6, true},
                               {"NODATE", "Follow-up Visit", "fallback", 0.4, true},
                               {"V1", "First Visit", "chronology", 0.8, false},
                               {"V2", "Follow-up Visit", "chronology", 0.8, false},
                               {"V3", "Follow-up Visit", "chronology", 0.8, false}};
    for (const auto& x : expected) {
        SCOPED_TRACE(x.id);
        const auto& enc = e.at(x.id);
        EXPECT_EQ(enc.opAttendanceType, x.value);
        EXPECT_EQ(enc.opAttendanceSource, x.source);
        EXPECT_EQ(enc.opAttendanceConfidence, x.confidence);
        EXPECT_EQ(enc.opAttendanceNeedsReview, x.review);
        EXPECT_TRUE(enc.opAttendanceUpdatedAt);
    }
    EXPECT_FALSE(e.at("ED").opAttendanceType) << "only outpatient encounters are prefilled";
}

TEST_F(EncounterStageTest, RegenerationKeepsTriageAndAttendanceByClaimIdAndClearsTheReview) {
    addFinal("cc-ed", "Emergency");
    addFinal("cc-op", "Clinic");
    addClaim({.claimId = "ED1", .encounterType = 2});
    addClaim({.claimId = "OP1", .encounterType = 1, .activitiesJson = activities({{3, "99213"}})});
    ASSERT_TRUE(generate(st(), false).completed);
    auto e = encounters();
    // Sets a triage level on ED1 and an entered attendance on OP1, then confirms the review, so
    // the rerun can show which of these survive.
    claims::EncounterMetadataChanges triage;
    triage.edTriageLevel = std::optional<std::int64_t>(2);
    ASSERT_TRUE(claims::updateEncounterMetadata(st(), e.at("ED1").id, triage));
    claims::EncounterMetadataChanges attendance;
    attendance.opAttendanceType = "new visit";
    ASSERT_TRUE(claims::updateEncounterMetadata(st(), e.at("OP1").id, attendance));
    ASSERT_TRUE(claims::confirmEncountersReview(st(), kWs));
    ASSERT_TRUE(workspace().encountersReviewedAt);

    const auto r = generate(st(), false);
    ASSERT_TRUE(r.completed);
    e = encounters();
    EXPECT_EQ(e.size(), 2u);
    // Metadata follows the claim ID across regeneration, not the encounter id.
    EXPECT_EQ(e.at("ED1").edTriageLevel, 2);
    EXPECT_EQ(e.at("OP1").opAttendanceType, "First Visit") << "the manual value wins over the CPT evidence";
    EXPECT_EQ(e.at("OP1").opAttendanceSource, "manual");
    // Regeneration clears the review confirmation.
    EXPECT_FALSE(workspace().encountersReviewedAt);
}

TEST_F(EncounterStageTest, ThePeriodFilterUsesTheEffectiveEndOfOpenStays) {
    // Open stays without an end are read to an effective end. Codes 3 and 4, still in hospital,
    // reach into 2024, while an outpatient ends where it starts, in 2023. NO-START has no readable
    // start and is dropped.
    addFinal("cc-ward", "Ward");
    addClaim({.claimId = "IN-2024", .start = "10/03/2024 08:00"});
    addClaim({.claimId = "OUT-2023", .start = "10/03/2023 08:00", .end = "11/03/2023 08:00"});
    addClaim({.claimId = "SPANS", .start = "30/12/2023 08:00", .end = "02/01/2024 08:00"});
    addClaim({.claimId = "OPEN-IP", .encounterType = 3, .start = "20/12/2023 08:00"});  // still in hospital
    addClaim({.claimId = "OPEN-4", .encounterType = 4, .start = "20/12/2023 08:00"});
    addClaim({.claimId = "OPEN-OP", .encounterType = 1, .start = "20/12/2023 08:00"});  // ends where it starts
    addClaim({.claimId = "NO-START", .start = "soon"});
    setActivePeriod(2024);

    auto r = generate(st());
    ASSERT_TRUE(r.completed);
    auto e = encounters();
    std::vector<std::string> ids;
    for (const auto& [id, enc] : e) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"IN-2024", "OPEN-4", "OPEN-IP", "SPANS"}));
    // Four claims pass the filter: IN-2024, SPANS, OPEN-IP and OPEN-4.
    EXPECT_EQ(r.claimsProcessed, 4);

    const auto overlap = claims::claimPeriodOverlap(st(), kWs);
    ASSERT_TRUE(overlap);
    EXPECT_EQ(overlap->inPeriod, 4);
    EXPECT_EQ(overlap->total, 7);
    // Of the three claims outside, OUT-2023 and OPEN-OP fall in 2023. NO-START has no year and
    // counts only in the total of 7.
    EXPECT_EQ(overlap->outsideByYear, (std::map<std::int64_t, std::int64_t>{{2023, 2}}));

    r = generate(st(), false);
    // This run reports all 7 as created, although four encounters existed from the filtered run.
    EXPECT_EQ(r.encountersCreated, 7) << "without the filter every claim counts";
    EXPECT_EQ(encounters().size(), 7u);
}

TEST_F(EncounterStageTest, NoClaimInThePeriodChangesNothing) {
    addFinal("cc-ward", "Ward");
    addClaim({.claimId = "C1", .start = "10/03/2023 08:00"});
    ASSERT_TRUE(generate(st()).completed) << "without an active period the filter is off";
    ASSERT_EQ(encounters().size(), 1u);

    // The only claim is in 2023 and the 2024 period excludes it, so the run fails with the period
    // message and writes nothing.
    setActivePeriod(2024);
    const auto r = generate(st());
    EXPECT_FALSE(r.completed);
    EXPECT_EQ(r.encountersCreated, 0);
    EXPECT_EQ(r.errors, (std::vector<std::string>{"No claims overlap the active period. Switch period year in Setup or "
                                                  "disable \"Active-period only\" mode."}));
    EXPECT_EQ(encounters().size(), 1u) << "existing encounters stay";
}

TEST_F(EncounterStageTest, RefusedWithoutClaimsAndForASubmittedWorkspace) {
    auto r = generate(st(), false);
    EXPECT_EQ(r.errors, (std::vector<std::string>{"No claims available to generate encounters."}));
    addClaim({.claimId = "C1"});
    // A submitted workspace refuses generation even once a claim exists.
    st().updateRecord<store::Workspace>(kWs, store::Json{{"status", "submitted"}});
    r = generate(st(), false);
    EXPECT_FALSE(r.completed);
    EXPECT_TRUE(encounters().empty());
}

TEST_F(EncounterStageTest, CancellingBeforeTheWriteKeepsTheOldEncounters) {
    addFinal("cc-ward", "Ward");
    addClaim({.claimId = "C1"});
    ASSERT_TRUE(generate(st(), false).completed);
    const auto before = encounters().at("C1").id;
    // The token is requested before the call, so generation stops before writing and C1 keeps its
    // old id.
    AtomicCancelToken cancel;
    cancel.request();
    const auto r = claims::generateEncounters(st(), kWs, {false}, nullptr, &cancel);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(encounters().at("C1").id, before);
}

// Cancelling while the new encounters are being written leaves the old ones,
// their metadata and the review confirmation exactly as they were.
TEST_F(EncounterStageTest, CancellingDuringTheWriteChangesNothing) {
    addFinal("cc-op", "Clinic");
    // With 1200 claims the write reports well past 500 done, so the cancel lands partway through
    // the write rather than at its end.
    for (int i = 0; i < 1200; ++i) addClaim({.claimId = "C" + std::to_string(i)});
    ASSERT_TRUE(generate(st(), false).completed);
    const auto before = encounters();
    claims::EncounterMetadataChanges attendance;
    // The metadata and review confirmation set here must survive the cancelled run.
    attendance.opAttendanceType = "Other";
    ASSERT_TRUE(claims::updateEncounterMetadata(st(), before.at("C7").id, attendance));
    ASSERT_TRUE(claims::confirmEncountersReview(st(), kWs));
    const auto reviewedAt = workspace().encountersReviewedAt;

    // Cancels once the write has reported its first 500 encounters.
    struct CancelInTheWrite final : Progress<ProgressSnapshot> {
        AtomicCancelToken token;
        void report(const ProgressSnapshot& p) override {
            // Requests cancellation only on a write-phase report that is not the last one, once
            // 500 encounters are done.
            if (p.done >= 500 && p.done < p.total && p.message == std::string("Generating encounters")) token.request();
        }
    } progress;
    const auto r = claims::generateEncounters(st(), kWs, {false}, &progress, &progress.token);
    ASSERT_TRUE(progress.token.requested()) << "the write was reached";
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.errors, (std::vector<std::string>{claims::kGenerationCancelledMessage}));
    const auto after = encounters();
    ASSERT_EQ(after.size(), before.size());
    // C0 still has the same id, so the old encounters were not replaced.
    EXPECT_EQ(after.at("C0").id, before.at("C0").id);
    EXPECT_EQ(after.at("C7").opAttendanceType, "Other");
    EXPECT_EQ(workspace().encountersReviewedAt, reviewedAt);
}

TEST_F(EncounterStageTest, ActivityVolumesOfTheKeptClaimsForCosting) {
    addFinal("cc-op", "Clinic");
    // C1's " ab12 " and C2's "AB12" merge after trimming and uppercasing into one volume of 2 + 3
    // = 5, with C1 as the sample. The type 0 activity and the empty code are left out.
    addClaim({.claimId = "C1", .activityTypes = {3, 5},
              .activitiesJson = "[{\"type\":3,\"code\":\" ab12 \",\"quantity\":2},{\"type\":5,\"code\":\"X\"},"
                                "{\"type\":0,\"code\":\"IGNORED\"},{\"type\":3,\"code\":\"\"}]"});
    addClaim({.claimId = "C2", .activityTypes = {3}, .activitiesJson = "[{\"type\":3,\"code\":\"AB12\",\"quantity\":3}]"});
    // The broken JSON yields no volumes, yet the claim's activity type 9 is still observed.
    addClaim({.claimId = "C3", .activityTypes = {9}, .activitiesJson = "{broken"});
    const auto r = generate(st(), false);
    ASSERT_TRUE(r.completed);
    EXPECT_EQ(r.observedActivityTypes, (std::set<std::int64_t>{3, 5, 9}));
    ASSERT_EQ(r.activityVolumes.size(), 2u);
    // The volumes come in type order here, 3 before 5.
    EXPECT_EQ(r.activityVolumes[0].activityType, 3);
    EXPECT_EQ(r.activityVolumes[0].code, "AB12");
    EXPECT_EQ(r.activityVolumes[0].volume, 5);
    EXPECT_EQ(r.activityVolumes[0].sampleClaimId, "C1");
    EXPECT_EQ(r.activityVolumes[1].code, "X");
    EXPECT_EQ(r.activityVolumes[1].volume, 1) << "an activity without a quantity counts 1";
}
