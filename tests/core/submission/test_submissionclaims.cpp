/*
 * Tests buildSubmissionClaims and buildResubmissionClaims against a store filled through the
 * SubmissionStoreTest fixture. Each case clears the store, starts from the fixture's single-visit
 * Scenario, applies one change and saves it. The case then either expects the build to fail with
 * an exact message, or renders the built claims into a one-line document and searches it for XML
 * fragments. The build table covers cost validation, period and WIP filtering, date fallback,
 * clinician specialty lookup, theatre and procedure derivation, and field normalisation. Separate
 * tests pin key order and workspace scoping, and the resubmission table checks intents, comment
 * composition and the zeroing of cancelled amounts.
 */
#include "submission/submissionclaims.h"
#include "submission/submissionwriter.h"
#include "submissionfixture.h"

#include <functional>

using namespace orvane;
using namespace orvane::submission;
using orvane::submission::testing::kBucketKeys;
using orvane::submission::testing::kCostTypeKeys;
using orvane::submission::testing::Scenario;

namespace {

// A block of fifteen amounts as the one-line document writes it, 0.000 unless given.
template <std::size_t N>
std::string block(const char* name, const char* const (&keys)[N], std::map<std::string, std::string> given) {
    std::string out = std::string("<") + name + ">";
    // Keys are written in the order given, each one absent from given reads 0.000, and given is
    // taken by value so operator[] can be used on it. For example, a Ward of 100.123 gives fifteen
    // elements where only Ward is not 0.000.
    for (const char* k : keys) out += std::string("<") + k + ">" + (given.count(k) ? given[k] : "0.000") + "</" + k + ">";
    return out + "</" + name + ">";
}

std::string oneLineDocument(const std::vector<SubmissionClaim>& claims) {
    // The record count is the number of claims. The options {false, false} drop the XML
    // declaration and all layout, so fragments can be matched without whitespace.
    auto doc = writeCostSubmissionXml(buildSubmissionHeader("MF1234", static_cast<std::int64_t>(claims.size())), claims,
                                      {false, false});
    EXPECT_TRUE(doc.ok()) << doc.error();
    // On failure an empty string is returned, so every fragment search also fails after the error
    // has been reported above.
    return doc.ok() ? doc->xml : std::string();
}

}  // namespace

// Adds nothing; m_store, m_ws, m_app and the scenario helpers used below come from the fixture.
class SubmissionClaims : public orvane::submission::testing::SubmissionStoreTest {};

TEST_F(SubmissionClaims, BuildTable) {
    using Change = std::function<void(Scenario&)>;
    // When failure is set, it must equal the build's error exactly. Otherwise claims is the
    // expected count, and each fragment must occur in the rendered document.
    struct Case {
        const char* name;
        Change change;
        std::string failure;  // the build's message; empty when it succeeds
        std::vector<std::string> fragments = {};
        std::size_t claims = 1;
    };
    // Builds a JSON activity list in which every entry has type 3 and one given code. A comma is
    // added only once the text holds more than the opening bracket, so two codes give two
    // comma-separated objects.
    auto activities = [](std::initializer_list<const char*> cpt) {
        std::string json = "[";
        for (const char* code : cpt) json += std::string(json.size() > 1 ? "," : "") + R"({"type":3,"code":")" + code + R"("})";
        return json + "]";
    };
    // Starts from the fixture's minutes row for C1, lets the case set fields on it, and adds it to
    // the scenario. The auto parameter lets each case pass its own setter.
    auto withMinutes = [this](Scenario& s, auto set) {
        auto m = minutes("C1");
        set(m);
        s.minutes.push_back(m);
    };
    // The unchanged visit has a direct Ward/SWNurs line of 100.123 and an allocated Ward line of
    // 20.000 under OHF, as the first case's fragments show; later cases build on these lines.
    const Case cases[] = {
        {"direct and allocated Ward lines: three decimals and zero elsewhere", [](Scenario&) {}, "",
         {block("CostBucketDirect", kBucketKeys, {{"Ward", "100.123"}}),
          block("CostBucketOverheads", kBucketKeys, {{"Ward", "20.000"}}),
          block("CostTypeDetails", kCostTypeKeys, {{"SWNurs", "100.123"}, {"OHF", "20.000"}})}},
        {"a line of -0.005 is kept", [this](Scenario& s) { s.encounters[0].costs.push_back(line("Other", "MS", -0.005)); },
         "", {"<Other>-0.005</Other><Pharmacy>", "<MS>-0.005</MS>"}},
        {"a line of -0.02 fails the whole build",
         [this](Scenario& s) {
             // C0 is placed before C1 and is valid, yet a single bad line on C1 fails the whole
             // build. The message prints -0.02 and the bucket and type, while the -0.005 in the
             // case above is kept and written as is.
             s.claims.push_back(claim("C0"));
             s.encounters.insert(s.encounters.begin(), encounter("C0", 1));
             s.encounters[1].costs.push_back(line("Other", "MS", -0.02));
         },
         "Negative cost amount (-0.02) for Encounter C1 (Other/MS)"},
        {"an amount that is not a number",
         [](Scenario& s) { s.encounters[0].costs[0].amount = std::numeric_limits<double>::quiet_NaN(); },
         "Invalid cost amount (NaN) for Encounter C1 (Ward/SWNurs)"},
        {"a bucket outside the DoH vocabulary", [](Scenario& s) { s.encounters[0].costs[0].bucket = "Lab"; },
         "Invalid cost bucket (Lab) for Encounter C1 (Lab/SWNurs)"},
        {"a cost type outside the DoH vocabulary", [](Scenario& s) { s.encounters[0].costs[0].costType = "Drugs"; },
         "Invalid cost type (Drugs) for Encounter C1 (Ward/Drugs)"},
        {"WIP category 1 is submitted", [](Scenario& s) { s.encounters[0].wipCategory = 1; }, ""},
        {"WIP category 2 is left out", [](Scenario& s) { s.encounters[0].wipCategory = 2; }, "", {}, 0},
        {"WIP category 3 is left out", [](Scenario& s) { s.encounters[0].wipCategory = 3; }, "", {}, 0},
        {"ending on the first day of the next year is left out",
         [](Scenario& s) { s.claims[0].encounterEnd = "01/01/2025 00:00"; }, "", {}, 0},
        {"ending before the period is left out",
         [](Scenario& s) {
             // Both times fall before the period, so the claim is dropped without an error, the
             // same as ending after the period.
             s.claims[0].encounterStart = "30/12/2023 08:00";
             s.claims[0].encounterEnd = "31/12/2023 23:59";
         },
         "", {}, 0},
        {"without an end and starting in the period: the start is the end",
         [](Scenario& s) { s.claims[0].encounterEnd.reset(); }, "", {"<End>05/03/2024 09:05</End>"}},
        {"neither end nor start readable",
         [](Scenario& s) {
             // With no end, the build falls back to the start, as the case above shows. An empty
             // start leaves nothing to use, so the build fails.
             s.claims[0].encounterStart = "";
             s.claims[0].encounterEnd.reset();
         },
         "Encounter C1: missing/invalid encounter end date"},
        {"no claim rows", [](Scenario& s) { s.claims.clear(); },
         "Encounter C1: no source claims found in DB (cannot determine ProviderID/FacilityID)"},
        {"no mapped clinician", [](Scenario& s) { s.mappings.clear(); },
         "Encounter C1: missing clinician specialty mapping (example clinician IDs: D1)"},
        {"no clinicians at all",
         [](Scenario& s) {
             // Clearing the clinician list as well makes the message say none instead of listing
             // IDs.
             s.mappings.clear();
             s.claims[0].clinicianIds.clear();
         },
         "Encounter C1: missing clinician specialty mapping (example clinician IDs: none)"},
        {"five distinct clinicians at most are named",
         [](Scenario& s) {
             // Seven IDs with D1 repeated: duplicates are dropped and the list stops at five in
             // first-seen order, so D6 is never named.
             s.mappings.clear();
             s.claims[0].clinicianIds = {"D1", "D2", "D1", "D3", "D4", "D5", "D6"};
         },
         "Encounter C1: missing clinician specialty mapping (example clinician IDs: D1, D2, D3, D4, D5)"},
        {"an inactive mapping and a blank specialty do not count",
         [this](Scenario& s) {
             // D1's mapping is inactive and D2's specialty is a single space, so only D3's
             // Cardiology is usable.
             s.mappings = {mapping("D1", "ENT"), mapping("D2", " "), mapping("D3", "Cardiology")};
             s.mappings[0].isActive = false;
             s.claims[0].clinicianIds = {"D1", "D2", "D3"};
         },
         "", {"<Specialty>Cardiology</Specialty>"}},
        {"the earliest import is the claim; a later one may name the specialty",
         [this](Scenario& s) {
             // The earliest import keeps only D9, which has no mapping, but still supplies
             // ProviderID PR1. The later import cimp-2 with PR2 contributes D1, whose ENT mapping
             // becomes the specialty.
             s.claims[0].clinicianIds = {"D9"};
             auto later = claim("C1", "cimp-2");
             later.providerId = "PR2";
             later.clinicianIds = {"D1"};
             s.claims.push_back(later);
         },
         "", {"<ProviderID>PR1</ProviderID>", "<Specialty>ENT</Specialty>"}},
        {"no cost lines", [](Scenario& s) { s.encounters[0].costs.clear(); },
         "Encounter C1: missing imported cost breakdown (Encounter.costs is empty)"},
        {"a total of 0.01 or less",
         [this](Scenario& s) { s.encounters[0].costs = {line("Ward", "SWNurs", 0.006), line("OP", "SWDoc", 0.004)}; },
         "Encounter C1 has zero total cost. Remove encounter or add costs before submission."},
        {"an encounter type outside the DoH codes", [](Scenario& s) { s.claims[0].encounterType = 99; },
         "Encounter C1: invalid encounter type code: 99"},
        {"99213 and 45378: the OR-range code is the procedure, without minutes",
         [&](Scenario& s) { s.claims[0].activitiesJson = activities({"99213", "45378"}); }, "",
         {"<Procedure><Type>CPT</Type><Code>45378</Code><Duration>0</Duration></Procedure>",
          "<TheatreAttendanceFlag>1</TheatreAttendanceFlag>"}},
        {"99213 and 45378 with 90 procedure minutes",
         [&](Scenario& s) {
             // As in the case above, 45378 becomes the procedure; here the 90 procedure minutes
             // also become its Duration.
             s.claims[0].activitiesJson = activities({"99213", "45378"});
             withMinutes(s, [](auto& m) { m.procedureMinutes = 90; });
         },
         "", {"<Procedure><Type>CPT</Type><Code>45378</Code><Duration>90</Duration></Procedure>"}},
        {"99213 and 71020: no theatre",
         [&](Scenario& s) { s.claims[0].activitiesJson = activities({"99213", "71020"}); }, "",
         {"<Procedure><Type></Type><Code></Code><Duration>0</Duration></Procedure>",
          "<TheatreAttendanceFlag>0</TheatreAttendanceFlag>"}},
        {"99213 and 71020 with procedure minutes: the first CPT code",
         [&](Scenario& s) {
             // 71020 alone would give no theatre flag, but procedure minutes force flag 1. The
             // first CPT code in the list, 99213, then becomes the procedure with Duration 30.
             s.claims[0].activitiesJson = activities({"99213", "71020"});
             withMinutes(s, [](auto& m) { m.procedureMinutes = 30; });
         },
         "", {"<Procedure><Type>CPT</Type><Code>99213</Code><Duration>30</Duration></Procedure>",
              "<TheatreAttendanceFlag>1</TheatreAttendanceFlag>"}},
        {"anaesthesia minutes alone set the flag",
         [&](Scenario& s) { withMinutes(s, [](auto& m) { m.anaesthesiaMinutes = 45; }); }, "",
         {"<Procedure><Type>CPT</Type><Code>99213</Code><Duration>0</Duration></Procedure>"}},
        {"procedure minutes without a CPT code",
         [&](Scenario& s) {
             // The only activity has type 5, not 3, so it offers no CPT code. The minutes still
             // set flag 1, and the build fails.
             s.claims[0].activitiesJson = R"([{"type":5,"code":"0000-000000-0000"}])";
             withMinutes(s, [](auto& m) { m.procedureMinutes = 90; });
         },
         "Encounter C1: TheatreAttendanceFlag=1 but no CPT procedure code was found in claim activities"},
        {"procedure minutes and an unreadable activity list",
         [&](Scenario& s) {
             // The JSON lacks its closing bracket. An unreadable list gives the same failure as a
             // list without CPT codes, not a parse error.
             s.claims[0].activitiesJson = R"([{"type":3,"code":"45378"})";
             withMinutes(s, [](auto& m) { m.procedureMinutes = 90; });
         },
         "Encounter C1: TheatreAttendanceFlag=1 but no CPT procedure code was found in claim activities"},
        {"ICU and ventilation minutes",
         [&](Scenario& s) {
             // ICU minutes are written as CriticalCareTime and ventilation minutes as
             // VentilationTime, next to each other in the document.
             withMinutes(s, [](auto& m) {
                 m.icuMinutes = 120;
                 m.ventilationMinutes = 30;
             });
         },
         "", {"<CriticalCareTime>120</CriticalCareTime><VentilationTime>30</VentilationTime>"}},
        {"a triage level of 7 is written as 0", [](Scenario& s) { s.encounters[0].edTriageLevel = 7; }, "",
         {"<EDTriageLevel>0</EDTriageLevel>"}},
        {"a triage level of 3", [](Scenario& s) { s.encounters[0].edTriageLevel = 3; }, "",
         {"<EDTriageLevel>3</EDTriageLevel>"}},
        {"repeat visit is a follow-up visit", [](Scenario& s) { s.encounters[0].opAttendanceType = " repeat   Visit "; },
         "", {"<OPAttendanceType>Follow-up Visit</OPAttendanceType>"}},
        {"ENT without a sub-specialty and an ampersand in the provider",
         [](Scenario& s) { s.claims[0].providerId = "PR&1"; }, "",
         {"<ProviderID>PR&amp;1</ProviderID>", "<Specialty>ENT</Specialty><SubSpecialty></SubSpecialty>"}},
        {"a sub-specialty", [this](Scenario& s) { s.mappings = {mapping("D1", "ENT", "Rhinology")}; }, "",
         {"<SubSpecialty>Rhinology</SubSpecialty>"}},
        {"a start in the DoH form with a one-digit hour is kept",
         [](Scenario& s) { s.claims[0].encounterStart = "05/03/2024 9:05"; }, "", {"<Start>05/03/2024 9:05</Start>"}},
        {"a start without a time", [](Scenario& s) { s.claims[0].encounterStart = "5/3/2024"; }, "",
         {"<Start>05/03/2024 00:00</Start>"}},
        {"an ISO start in UTC is written in local time",
         [](Scenario& s) { s.claims[0].encounterStart = "2024-03-05T09:05:00Z"; }, "",
         {"<Start>05/03/2024 13:05</Start>"}},
        {"no principal diagnosis", [](Scenario& s) { s.claims[0].primaryDiagnosisCode.reset(); }, "",
         {"<Diagnosis><Type></Type><Code></Code></Diagnosis>"}},
        {"start and end types of the claim",
         [](Scenario& s) {
             // Start and end types are copied from the claim row to the encounter.
             s.claims[0].startType = 2;
             s.claims[0].endType = 3;
         },
         "", {"<StartType>2</StartType>", "<EndType>3</EndType>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the store first means each case sees only the rows it saves itself.
        clearScenario();
        Scenario s = visit();
        c.change(s);
        save(s);
        // The build reads only records of the fixture's workspace.
        const auto built = buildSubmissionClaims(*m_store, m_ws.id);
        if (!c.failure.empty()) {
            // If the build succeeds when it should not, this reports how many claims it made.
            ASSERT_FALSE(built.ok()) << built->size() << " claims built";
            EXPECT_EQ(built.error(), c.failure);
            continue;
        }
        ASSERT_TRUE(built.ok()) << built.error();
        ASSERT_EQ(built->size(), c.claims);
        // Cases that filter out the claim have nothing to render.
        if (c.claims == 0) continue;
        const std::string xml = oneLineDocument(*built);
        for (const auto& f : c.fragments) EXPECT_NE(xml.find(f), std::string::npos) << f << "\nin " << xml;
    }
}

TEST_F(SubmissionClaims, AnUnreadableEndIsJudgedByTheStartAndFailsTheDocument) {
    Scenario s = visit();
    // An unreadable end does not stop the build: the period check falls back to the start and the
    // text is kept unchanged. Only the writer rejects the date.
    s.claims[0].encounterEnd = "soon";
    save(s);
    const auto built = buildSubmissionClaims(*m_store, m_ws.id);
    ASSERT_TRUE(built.ok()) << built.error();
    ASSERT_EQ(built->size(), 1u);
    EXPECT_EQ(built->front().encounter.end, "soon");
    // Default write options are used here, and the writer names the bad date by its raw text.
    const auto doc = writeCostSubmissionXml(buildSubmissionHeader("MF1234", 1), *built);
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error(), "Invalid date: soon");
}

TEST_F(SubmissionClaims, ClaimFieldsComeFromTheClaimAndMapping) {
    // Optional fields that the scenario does not feed stay unset rather than empty. The diagnosis
    // is built from the claim's primary code with type Principal.
    save(visit());
    const auto built = buildSubmissionClaims(*m_store, m_ws.id);
    ASSERT_TRUE(built.ok()) << built.error();
    ASSERT_EQ(built->size(), 1u);
    const auto& c = built->front();
    EXPECT_EQ(c.claimId, "C1");
    EXPECT_EQ(c.providerId, "PR1");
    EXPECT_EQ(c.encounter.id, "C1");
    EXPECT_EQ(c.encounter.facilityId, "MF1234");
    EXPECT_EQ(c.encounter.patientId, "P1");
    EXPECT_EQ(c.encounter.type, 1);
    EXPECT_EQ(c.encounter.start, "05/03/2024 09:05");
    EXPECT_EQ(c.encounter.end, "05/03/2024 10:00");
    EXPECT_EQ(c.encounter.specialty, "ENT");
    EXPECT_FALSE(c.encounter.subSpecialty.has_value());
    EXPECT_FALSE(c.encounter.drgCode.has_value());
    ASSERT_TRUE(c.encounter.diagnosis.has_value());
    EXPECT_EQ(c.encounter.diagnosis->type, "Principal");
    EXPECT_EQ(c.encounter.diagnosis->code, "J06.9");
    EXPECT_FALSE(c.encounter.procedure.has_value());
    EXPECT_FALSE(c.encounter.criticalCareTime.has_value());
    EXPECT_FALSE(c.resubmission.has_value());
    EXPECT_EQ(c.encounter.opAttendanceType, "First Visit");
}

TEST_F(SubmissionClaims, ClaimsFollowTheEncountersKeyOrder) {
    Scenario s = visit();
    // C1 to C3 are saved in this order, yet the output follows the encounter keys: C2 with 10,
    // then C3 with 2, then C1 with 9.
    s.claims = {claim("C1"), claim("C2"), claim("C3")};
    // Keys in text order: enc-...-10 < enc-...-2 < enc-...-9.
    s.encounters = {encounter("C1", 9), encounter("C2", 10), encounter("C3", 2)};
    save(s);
    const auto built = buildSubmissionClaims(*m_store, m_ws.id);
    ASSERT_TRUE(built.ok()) << built.error();
    std::vector<std::string> order;
    for (const auto& c : *built) order.push_back(c.claimId);
    EXPECT_EQ(order, (std::vector<std::string>{"C2", "C3", "C1"}));
}

TEST_F(SubmissionClaims, WithoutAnActivePeriodEveryDateIsIn) {
    Scenario s = visit();
    s.claims[0].encounterEnd = "01/01/2031 00:00";
    save(s);
    // With no active period on the app, an end far past any period still counts, so the claim is
    // built.
    m_app->setActivePeriod(std::nullopt);
    const auto built = buildSubmissionClaims(*m_store, m_ws.id);
    ASSERT_TRUE(built.ok()) << built.error();
    EXPECT_EQ(built->size(), 1u);
}

TEST_F(SubmissionClaims, OnlyTheWorkspacesRecordsAreRead) {
    Scenario s = visit();
    // The foreign encounter reuses ID C1, so it differs only by workspaceId. A single built claim
    // shows the build filters by workspace, not by ID.
    auto foreign = encounter("C1", 5);
    foreign.workspaceId = "ws-other";
    foreign.costs.clear();  // would fail the build if it were read
    s.encounters.push_back(foreign);
    save(s);
    const auto built = buildSubmissionClaims(*m_store, m_ws.id);
    ASSERT_TRUE(built.ok()) << built.error();
    EXPECT_EQ(built->size(), 1u);
}

TEST_F(SubmissionClaims, ResubmissionTable) {
    // request is the item under test. comment is the expected Resubmission comment, and
    // zeroAmounts says every amount in the document must read 0.000.
    struct Case {
        const char* name;
        ResubmissionClaimRequest request;
        std::function<void(Scenario&)> change;
        std::string failure;
        std::string comment = "";
        bool zeroAmounts = false;
    };
    // Comments take the form "requestId: text". A cancellation puts "Cancellation" first and adds
    // " - comment", and a blank comment falls back to the intent name. Claim IDs are trimmed, as "
    // C1 " shows.
    const Case cases[] = {
        {"a cancellation with request ID and comment", {"C1", "cancellation", "duplicate", "R-17"}, [](Scenario&) {}, "",
         "R-17: Cancellation - duplicate", true},
        {"a cancellation without anything", {"C1", "cancellation", std::nullopt, std::nullopt}, [](Scenario&) {}, "",
         "Cancellation", true},
        {"a correction without comment or request ID", {" C1 ", "correction", "  ", std::nullopt}, [](Scenario&) {}, "",
         "Correction"},
        {"a correction with a comment", {"C1", "correction", "new costs", "R-2"}, [](Scenario&) {}, "",
         "R-2: new costs"},
        {"WIP category and period do not matter",
         {"C1", "correction", "x", std::nullopt},
         [](Scenario& s) {
             // Resubmissions ignore the WIP filter and the period that drop claims in the build
             // table.
             s.encounters[0].wipCategory = 2;
             s.claims[0].encounterEnd = "01/01/2026 00:00";
         },
         "", "x"},
        {"lines without bucket or cost type are ignored",
         {"C1", "correction", "x", std::nullopt},
         [this](Scenario& s) { s.encounters[0].costs.push_back(line("", "MS", -5)); }, "", "x"},
        {"an unknown encounter", {"C9", "correction", "", std::nullopt}, [](Scenario&) {},
         "Resubmission C9: encounter not found in this workspace"},
        {"an encounter without claim", {"C1", "cancellation", "", std::nullopt}, [](Scenario& s) { s.claims.clear(); },
         "Resubmission C1: claim not found in this workspace"},
        {"no specialty", {"C1", "cancellation", "", std::nullopt}, [](Scenario& s) { s.mappings.clear(); },
         "Resubmission C1: missing clinician specialty mapping"},
        {"a correction of an encounter without costs", {"C1", "correction", "", std::nullopt},
         [](Scenario& s) { s.encounters[0].costs.clear(); },
         "Resubmission C1: encounter has no cost breakdown. Run costing before generating a correction file."},
        {"a correction of zero cost", {"C1", "correction", "", std::nullopt},
         [this](Scenario& s) { s.encounters[0].costs = {line("Ward", "SWNurs", 0.01)}; },
         "Resubmission C1: correction has zero total cost. Use Cancellation intent if you are voiding a prior "
         "submission."},
        {"a negative correction line", {"C1", "correction", "", std::nullopt},
         [this](Scenario& s) { s.encounters[0].costs.push_back(line("OR", "MS", -1)); },
         "Negative cost amount (-1) for Resubmission C1 cost OR.MS"},
        {"an invalid encounter type", {"C1", "cancellation", "", std::nullopt},
         [](Scenario& s) { s.claims[0].encounterType = 0; }, "Resubmission C1: invalid encounter type code: 0"},
        {"theatre minutes without CPT", {"C1", "cancellation", "", std::nullopt},
         [this](Scenario& s) {
             // Anaesthesia minutes set the flag and the empty activity list gives no CPT code, so
             // even a cancellation fails.
             s.claims[0].activitiesJson = "[]";
             auto m = minutes("C1");
             m.anaesthesiaMinutes = 10;
             s.minutes.push_back(m);
         },
         "Resubmission C1: TheatreAttendanceFlag=1 but no CPT procedure code was found in claim activities"},
        {"an unknown intent", {"C1", "void", "", std::nullopt}, [](Scenario&) {},
         "Resubmission C1: unknown intent \"void\" (expected correction or cancellation)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearScenario();
        Scenario s = visit();
        c.change(s);
        save(s);
        // Each build gets two requests. The first has an empty claim ID and must be skipped, so a
        // success yields only the tested claim.
        const auto built = buildResubmissionClaims(*m_store, m_ws.id, {{"", "correction", "", std::nullopt}, c.request});
        if (!c.failure.empty()) {
            ASSERT_FALSE(built.ok());
            EXPECT_EQ(built.error(), c.failure);
            continue;
        }
        ASSERT_TRUE(built.ok()) << built.error();
        ASSERT_EQ(built->size(), 1u) << "a request without claim ID is skipped";
        const auto& claim = built->front();
        // Cancellations are written with type correction as well; the intent changes only the
        // comment and the amounts.
        ASSERT_TRUE(claim.resubmission.has_value());
        EXPECT_EQ(claim.resubmission->type, "correction");
        EXPECT_EQ(claim.resubmission->comment, c.comment);
        const std::string xml = oneLineDocument(*built);
        if (c.zeroAmounts) {
            // A cancellation writes no cost, so the Ward amount disappears and all 45 amounts,
            // three blocks of fifteen, read 0.000.
            EXPECT_EQ(xml.find("<Ward>100.123"), std::string::npos);
            std::size_t zeros = 0;
            // Searching again from one past each match counts every occurrence. The angle brackets
            // keep the pattern from matching inside longer numbers.
            for (auto at = xml.find(">0.000<"); at != std::string::npos; at = xml.find(">0.000<", at + 1)) ++zeros;
            EXPECT_EQ(zeros, 45u);
        } else {
            EXPECT_NE(xml.find("<Ward>100.123</Ward>"), std::string::npos) << xml;
        }
        EXPECT_NE(xml.find("<Resubmission><Type>correction</Type><Comment>" + c.comment + "</Comment></Resubmission>"),
                  std::string::npos)
            << xml;
    }
}
