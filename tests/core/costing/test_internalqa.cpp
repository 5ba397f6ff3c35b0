/*
 * Tests the internal QA screen, which runs a fixed catalogue of checks over encounters. For each
 * check it reports a status, a match count, sample encounter ids and a note, and it adds a summary
 * across all checks. The test helper builds store encounters and turns each one into a QA view
 * with qaEncounterView. screen then runs runInternalQaChecks over those views together with a
 * minutes map, and Screened looks up one check's result by id. The tests cover catalogue order and
 * wording, a table of per-check conditions, triage rounding, the not-evaluated cases, frequent
 * users, the minutes feed, longest stays, sample truncation and summary counts.
 */
#include "costing/internalqa.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orvane::costing {
namespace {

// One cost line given as bucket, cost type and amount; encounter copies each into a
// store::CostLine in the order given.
struct Line {
    const char* bucket;
    const char* costType;
    double amount;
};

// An encounter as the engine leaves it: type, dates, triage and cost lines.
store::Encounter encounter(const std::string& id, const std::string& type, std::vector<Line> lines = {},
                           std::optional<std::int64_t> triage = std::nullopt,
                           const std::string& admission = "01/03/2024 08:00",
                           std::optional<std::string> discharge = std::string("01/03/2024 20:00"),
                           const std::string& patient = "") {
    // The defaults give an untriaged 12-hour stay on one day, with dates written day/month/year.
    // Samples in the tests are the bare ids such as "E1", so checks report the encounter number,
    // not the "enc-" record id.
    store::Encounter e;
    e.id = "enc-" + id;
    e.encounterNumber = id;
    // An empty patient argument gives every encounter its own "P-" id, so only encounters passed
    // the same explicit patient share one.
    e.patientId = patient.empty() ? "P-" + id : patient;
    e.type = type;
    e.edTriageLevel = triage;
    e.admissionDate = admission;
    // Passing std::nullopt leaves the stay with no discharge date, which several checks treat as
    // an unreadable stay.
    e.dischargeDate = std::move(discharge);
    for (const auto& l : lines) {
        store::CostLine c;
        c.bucket = l.bucket;
        c.costType = l.costType;
        c.amount = l.amount;
        e.costs.push_back(c);
    }
    return e;
}

// Holds one run's result so that each test can read checks by id rather than by catalogue
// position.
struct Screened {
    InternalQaResult result;
    // Scans linearly and throws on an unknown id, so a misspelt check id fails the test instead of
    // reading some other check.
    const QaCheckResult& check(const std::string& id) const {
        for (const auto& r : result.results)
            if (r.id == id) return r;
        throw std::runtime_error("no check " + id);
    }
    // Sample ids are capped at 25 (see the sixty-match test), so this equals the full match list
    // only for small sets.
    std::vector<std::string> matches(const std::string& id) const { return check(id).sampleEncounterIds; }
};

// minutes defaults to an empty map whose address is passed, so the minutes checks see an empty
// feed rather than a null one. The map outlives the call because it is a parameter of screen.
Screened screen(const std::vector<store::Encounter>& encounters, const QaMinutesMap& minutes = {}) {
    std::vector<QaEncounterView> views;
    for (const auto& e : encounters) views.push_back(qaEncounterView(e));
    return Screened{runInternalQaChecks({views, &minutes})};
}

using Ids = std::vector<std::string>;

// Runs on no encounters at all. It pins the catalogue size (40), ids at positions 0, 8, 25 and 39,
// that exactly one check is Informative, and sample tolerance and patient-type texts.
TEST(InternalQa, CatalogueHasFortyChecksInOrderWithOneInformative) {
    const auto s = screen({});
    ASSERT_EQ(s.result.results.size(), 40u);
    EXPECT_EQ(s.result.results.front().id, "emergency_high_cost_low_triage");
    EXPECT_EQ(s.result.results[8].id, "inpatient_low_los_costs");
    EXPECT_EQ(s.result.results[25].id, "outpatient_high_clinic_costs");
    EXPECT_EQ(s.result.results.back().id, "outpatient_unexpected_cost_buckets");
    int informative = 0;
    // Each bool comparison adds 1 for a match, so this counts the Informative checks.
    for (const auto& r : s.result.results) informative += r.flag == "Informative";
    EXPECT_EQ(informative, 1);
    EXPECT_EQ(s.check("inpatient_longest_los").flag, "Informative");
    EXPECT_EQ(s.check("inpatient_high_costs").tolerance, "Total encounter cost is \u2265 500,000 Dhs by DRG");
    EXPECT_EQ(s.check("emergency_no_physician_cost").tolerance, "");
    EXPECT_EQ(s.check("outpatient_no_supplies_cost").patientType, "Outpatient");
}

// Each row screens a small set of encounters and names the check and what it must list.
struct Case {
    const char* name;
    std::vector<store::Encounter> encounters;
    const char* check;
    Ids expected;
};

TEST(InternalQa, ChecksListTheEncountersThatMeetTheirCondition) {
    // Shared lines reused by rows: a physician cost of 200 and an ED cost of 100.
    const Line physician{"Physician", "SWDoc", 200};
    const Line ed{"ED", "SWNurs", 100};
    const Case cases[] = {
        {"triage 4 with 12,000 is high cost low triage",
         {encounter("E1", "emergency", {{"ED", "SWNurs", 12'000}}, 4), encounter("E2", "emergency", {{"ED", "MS", 9'000}}, 4)},
         "emergency_high_cost_low_triage", {"E1"}},
        {"triage 1 below 500 is low cost high triage",
         {encounter("E1", "emergency", {{"ED", "MS", 499}}, 1), encounter("E2", "emergency", {{"ED", "MS", 500}}, 2)},
         "emergency_low_cost_high_triage", {"E1"}},
        {"triage 2 above 20,000 is high cost high triage",
         {encounter("E1", "emergency", {{"ED", "MS", 20'001}}, 2), encounter("E2", "emergency", {{"ED", "MS", 20'001}}, 3)},
         "emergency_high_cost_high_triage", {"E1"}},
        {"triage 0 and 6 are untriaged",
         {encounter("E1", "emergency", {}, 0), encounter("E2", "emergency", {}, 6), encounter("E3", "emergency", {}, 3)},
         "emergency_no_triage", {"E1", "E2"}},
        {"physician within a fil of zero counts as none",
         {encounter("E1", "emergency", {{"Physician", "SWDoc", 0.01}, ed}, 3),
          encounter("E2", "emergency", {physician, ed}, 3)},
         "emergency_no_physician_cost", {"E1"}},
        {"same-day stay of 100 is low LOS cost",
         {encounter("I1", "inpatient", {{"Ward", "SWNurs", 100}}), encounter("I2", "inpatient", {{"Ward", "SWNurs", 101}})},
         "inpatient_low_los_costs", {"I1"}},
        {"stay without a readable discharge counts as same day",
         {encounter("I1", "inpatient", {{"Ward", "SWNurs", 50}}, {}, "01/03/2024 08:00", std::nullopt)},
         "inpatient_low_los_costs", {"I1"}},
        {"2.2 days at 1,400 costs 1,400 / 3 per day",
         {encounter("I1", "inpatient", {{"Ward", "SWNurs", 1'400}}, {}, "01/03/2024 00:00", "03/03/2024 04:48"),
          encounter("I2", "inpatient", {{"Ward", "SWNurs", 1'600}}, {}, "01/03/2024 00:00", "03/03/2024 04:48")},
         "inpatient_low_multi_day_costs", {"I1"}},
        {"half-day stay is not multi-day",
         {encounter("I1", "inpatient", {{"Ward", "SWNurs", 50}})}, "inpatient_low_multi_day_costs", {}},
        {"500,000 is a high cost",
         {encounter("I1", "inpatient", {{"Ward", "SWNurs", 500'000}}), encounter("I2", "inpatient", {{"Ward", "SWNurs", 499'999}})},
         "inpatient_high_costs", {"I1"}},
        {"OR without anaesthesia",
         {encounter("I1", "inpatient", {{"OR", "SWNurs", 10}}), encounter("I2", "inpatient", {{"OR", "SWNurs", 10}, {"Anaesthesia", "SWDoc", 5}})},
         "inpatient_or_cost_no_anaesthesia_cost", {"I1"}},
        {"nursing is a cost type, not a bucket",
         {encounter("I1", "inpatient", {{"Ward", "MS", 10}}), encounter("I2", "inpatient", {{"Physician", "SWNurs", 10}})},
         "inpatient_no_nursing_cost_type", {"I1"}},
        {"stay over 90 days",
         {encounter("I1", "inpatient", {}, {}, "01/01/2024 00:00", "01/04/2024 01:00"),
          encounter("I2", "inpatient", {}, {}, "01/01/2024 00:00", "30/03/2024 00:00")},
         "inpatient_los_gt_3_months", {"I1"}},
        {"every copy of a repeated inpatient ID",
         {encounter("I1", "inpatient"), encounter("I2", "inpatient"), encounter("I1", "inpatient"), encounter("I2", "outpatient")},
         "inpatient_duplicate_encounter_ids", {"I1", "I1"}},
        {"clinic is outpatient led by OP or Physician",
         {encounter("O1", "outpatient", {{"OP", "SWNurs", 3'001}}), encounter("O2", "outpatient", {{"Physician", "SWDoc", 3'500}}),
          encounter("O3", "outpatient", {{"Laboratory", "Laboratory", 3'500}}), encounter("O4", "day_case", {{"OP", "SWNurs", 3'500}})},
         "outpatient_high_clinic_costs", {"O1", "O2"}},
        {"clinic with ED cost is unexpected",
         {encounter("O1", "outpatient", {{"OP", "SWNurs", 100}, {"ED", "MS", 1}}), encounter("O2", "outpatient", {{"OP", "SWNurs", 100}})},
         "outpatient_unexpected_clinic_costs", {"O1"}},
        {"day case led by Laboratory is a day procedure",
         {encounter("D1", "day_case", {{"Laboratory", "Laboratory", 400}})}, "outpatient_low_day_procedure_costs", {"D1"}},
        {"day case led by Laboratory is a laboratory encounter",
         {encounter("D1", "day_case", {{"Laboratory", "Laboratory", 1'200}})}, "outpatient_high_laboratory_costs", {"D1"}},
        {"costs below a fil leave no dominant bucket",
         {encounter("O1", "outpatient", {{"OP", "SWNurs", 0.005}, {"Laboratory", "Laboratory", 0.004}})},
         "outpatient_low_clinic_costs", {}},
        {"costs below a fil are not a laboratory encounter",
         {encounter("O1", "outpatient", {{"Laboratory", "Laboratory", 0.005}})}, "outpatient_low_laboratory_costs", {}},
        {"imaging encounter with ward cost",
         {encounter("O1", "outpatient", {{"Imaging", "Imaging", 200}, {"Ward", "SWNurs", 5}}),
          encounter("O2", "outpatient", {{"Imaging", "Imaging", 200}})},
         "outpatient_other_unexpected_costs", {"O1"}},
        {"other services above 10,000 for outpatients",
         {encounter("O1", "outpatient", {{"Other", "MS", 10'000.5}}), encounter("I1", "inpatient", {{"Other", "MS", 20'000}})},
         "outpatient_high_other_services", {"O1"}},
        {"lines with an unknown bucket or cost type are left out",
         {encounter("O1", "outpatient", {{"Supplies", "Wages", 50}, {"Stores", "MS", 50}}),
          encounter("O2", "outpatient", {{"Supplies", "MS", 50}})},
         "outpatient_no_supplies_cost", {"O1"}},
    };
    // Streaming the row name labels each failure with the case it came from.
    for (const auto& c : cases) {
        const auto s = screen(c.encounters);
        EXPECT_EQ(s.matches(c.check), c.expected) << c.name;
        EXPECT_EQ(s.check(c.check).status, c.expected.empty() ? "ok" : "flagged") << c.name;
    }
}

// qaTriageLevel rounds to the nearest integer, so 4.6 becomes 5 and 2.4 becomes 2. NaN or no value
// gives no level. A view built by hand with a rounded 4.6 and 12,000 of cost is then listed by the
// first catalogue check, the high-cost low-triage one.
TEST(InternalQa, TriageLevelIsRoundedAndFourPointSixStillLowTriage) {
    EXPECT_EQ(qaTriageLevel(4.6), 5);
    EXPECT_EQ(qaTriageLevel(2.4), 2);
    EXPECT_EQ(qaTriageLevel(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(qaTriageLevel(std::nullopt), std::nullopt);

    QaEncounterView v;
    v.encounterId = "E1";
    v.type = "emergency";
    v.patientType = QaPatientType::Emergency;
    v.edTriageLevel = qaTriageLevel(4.6);
    addQaCostLine(v, "ED", "MS", 12'000);
    // Called after the last cost line and before the run, the same order this test needs for its
    // single view.
    finishQaView(v);
    const std::vector<QaEncounterView> views{v};
    // A null minutes pointer is accepted here as well as an empty map.
    const auto r = runInternalQaChecks({views, nullptr});
    EXPECT_EQ(r.results[0].sampleEncounterIds, Ids{"E1"});
}

// E1 has no triage and E2 has 9, which is outside the triage range. Both count as untriaged, so
// the three cost-by-triage checks cannot run and report not_evaluated with a note.
TEST(InternalQa, EmergencyChecksWithoutTriageOrWithoutEmergencies) {
    // Emergencies, none triaged: the three triage checks cannot be evaluated.
    const auto untriaged = screen({encounter("E1", "emergency"), encounter("E2", "emergency", {}, 9)});
    for (const char* id : {"emergency_high_cost_low_triage", "emergency_low_cost_high_triage",
                           "emergency_high_cost_high_triage"}) {
        EXPECT_EQ(untriaged.check(id).status, "not_evaluated") << id;
        EXPECT_EQ(untriaged.check(id).note,
                  "No emergency encounters currently have EDTriageLevel captured; complete triage before evaluating "
                  "this check.")
            << id;
    }
    EXPECT_EQ(untriaged.matches("emergency_no_triage"), (Ids{"E1", "E2"}));
    EXPECT_EQ(untriaged.matches("emergency_no_triage_data"), (Ids{"E1", "E2"}));

    // No emergencies at all: only the triage-data check is not evaluated.
    const auto none = screen({encounter("O1", "outpatient")});
    // With only an outpatient, every Emergency check except the triage-data one reports ok rather
    // than not_evaluated.
    for (const auto& r : none.result.results) {
        if (r.patientType != "Emergency") continue;
        if (r.id == "emergency_no_triage_data") {
            EXPECT_EQ(r.status, "not_evaluated");
            EXPECT_EQ(r.note, "No emergency encounters available in the selected dataset.");
        } else {
            EXPECT_EQ(r.status, "ok") << r.id;
        }
    }
}

// Patient PA has 11 visits and is listed, while PB has exactly 10 and is not, because the rule is
// more than ten. matchCount counts visits (11), while the note counts patients.
TEST(InternalQa, FrequentUsersListEveryVisitOfPatientsWithMoreThanTen) {
    std::vector<store::Encounter> es;
    for (int i = 0; i < 11; ++i) es.push_back(encounter("A" + std::to_string(i), "emergency", {}, 3, "01/03/2024 08:00", {}, "PA"));
    for (int i = 0; i < 10; ++i) es.push_back(encounter("B" + std::to_string(i), "emergency", {}, 3, "01/03/2024 08:00", {}, "PB"));
    // Visits without a patient ID belong to no one.
    for (int i = 0; i < 12; ++i) {
        auto e = encounter("C" + std::to_string(i), "emergency", {}, 3);
        // Cleared after the helper, because the helper would otherwise fill in a "P-" id for an
        // empty patient.
        e.patientId.clear();
        es.push_back(e);
    }
    const auto s = screen(es);
    const auto& r = s.check("emergency_frequent_user");
    EXPECT_EQ(r.matchCount, 11);
    EXPECT_EQ(r.sampleEncounterIds.front(), "A0");
    EXPECT_EQ(r.note, "Patients flagged: 1");
    // When no patient is flagged the note is left empty, so the optional tests false.
    EXPECT_FALSE(screen({encounter("E1", "emergency", {}, 3)}).check("emergency_frequent_user").note);
}

// I1 has Ward cost only, I2 has ICU cost, and I3 has only 0.01 of SPS cost. Without a feed, the
// three minutes checks are not_evaluated with a zero count.
TEST(InternalQa, MinutesChecksNeedAMinutesFeed) {
    const std::vector<store::Encounter> es{
        encounter("I1", "inpatient", {{"Ward", "SWNurs", 100}}),
        encounter("I2", "inpatient", {{"ICU", "SWNurs", 500}}),
        encounter("I3", "inpatient", {{"SPS", "SWNurs", 0.01}}),
    };
    const auto without = screen(es);
    for (const char* id : {"inpatient_icu_hours_no_cost_1", "inpatient_icu_hours_no_cost_2", "inpatient_surgical_no_or_cost"}) {
        EXPECT_EQ(without.check(id).status, "not_evaluated") << id;
        EXPECT_EQ(without.check(id).matchCount, 0) << id;
        EXPECT_EQ(without.check(id).note, "ICU/procedure minutes not available; import minutes feed to evaluate this check.");
    }
    // One minutes record anywhere evaluates the checks for every inpatient encounter.
    QaMinutesMap minutes{{"I1", QaMinutes{120.0, std::nullopt, std::nullopt}},
                         {"I3", QaMinutes{std::nullopt, std::nullopt, 45.0}}};
    // With the feed, I1 (first QaMinutes field 120, no ICU cost) is listed by check 1. I2 (ICU
    // cost, no minutes record) is listed by check 2. I3 (third field 45, negligible cost) is
    // listed by the surgical check.
    const auto with = screen(es, minutes);
    EXPECT_EQ(with.matches("inpatient_icu_hours_no_cost_1"), Ids{"I1"});
    EXPECT_EQ(with.matches("inpatient_icu_hours_no_cost_2"), Ids{"I2"});
    EXPECT_EQ(with.matches("inpatient_surgical_no_or_cost"), Ids{"I3"});
    // A record for an encounter outside the set still counts as a feed, so I2 is flagged under
    // check 2.
    const auto unrelated = screen(es, {{"X9", QaMinutes{}}});
    EXPECT_EQ(unrelated.check("inpatient_icu_hours_no_cost_2").status, "flagged");
    // The prostheses check stays not_evaluated even with a minutes feed present.
    EXPECT_EQ(with.check("inpatient_prostheses_no_cost").status, "not_evaluated");
}

TEST(InternalQa, LongestStaysAreTheTopTenByStayWithoutUnreadableDates) {
    std::vector<store::Encounter> es;
    // Stay d runs from 01/03 00:00 to day d+1 at 12:00, which is d + 0.5 days. Days below 10 are
    // zero-padded to keep the date readable.
    for (int d = 1; d <= 12; ++d)
        es.push_back(encounter("I" + std::to_string(d), "inpatient", {}, {}, "01/03/2024 00:00",
                               (d + 1 < 10 ? "0" : "") + std::to_string(d + 1) + "/03/2024 12:00"));
    // With no discharge there is no valid length of stay, so this encounter is left out of the
    // ranking.
    es.push_back(encounter("NoDate", "inpatient", {}, {}, "01/03/2024 00:00", std::nullopt));
    es.push_back(encounter("Tie", "inpatient", {}, {}, "01/03/2024 00:00", "13/03/2024 12:00"));
    const auto s = screen(es);
    const auto& r = s.check("inpatient_longest_los");
    // Only the top 10 are kept, and the note shows the first five followed by "...". Equal stays
    // keep their input order.
    EXPECT_EQ(r.matchCount, 10);
    EXPECT_EQ(r.sampleEncounterIds.front(), "I12");
    EXPECT_EQ(r.sampleEncounterIds[1], "Tie");  // same stay as I12, later in the input
    EXPECT_EQ(r.note, "Top LOS (days): I12=12.5, Tie=12.5, I11=11.5, I10=10.5, I9=9.5, ...");
    EXPECT_EQ(r.status, "flagged");

    // An unreadable admission date leaves no valid stay, so the informative check reports ok with
    // an explanatory note.
    const auto noLos = screen({encounter("I1", "inpatient", {}, {}, "bad", "01/03/2024 00:00")});
    EXPECT_EQ(noLos.check("inpatient_longest_los").note, "No inpatient encounters with valid LOS.");
    EXPECT_EQ(noLos.check("inpatient_longest_los").status, "ok");
}

// Sixty outpatients with OP cost and no supplies all match the no-supplies check. The samples are
// the first 25 in input order.
TEST(InternalQa, SixtyMatchesKeepTwentyFiveSamplesAndTheSummaryCountsStatuses) {
    std::vector<store::Encounter> es;
    for (int i = 0; i < 60; ++i) es.push_back(encounter("O" + std::to_string(i), "outpatient", {{"OP", "SWNurs", 100}}));
    const auto s = screen(es);
    const auto& r = s.check("outpatient_no_supplies_cost");
    EXPECT_EQ(r.matchCount, 60);
    ASSERT_EQ(r.sampleEncounterIds.size(), 25u);
    EXPECT_EQ(r.sampleEncounterIds[24], "O24");

    const auto& sum = s.result.summary;
    EXPECT_EQ(sum.totalChecks, 40);
    // No emergencies (1 not evaluated), no minutes (3), prostheses (1).
    EXPECT_EQ(sum.notEvaluatedChecks, 5);
    EXPECT_EQ(sum.evaluatedChecks, 35);
    EXPECT_EQ(sum.flaggedChecks, 1);
    EXPECT_EQ(sum.flaggedWarningChecks, 1);
    EXPECT_EQ(sum.flaggedInformativeChecks, 0);
}

}  // namespace
}  // namespace orvane::costing
