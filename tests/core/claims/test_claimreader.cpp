// Reading one claim: the value rules, defaults, clinicians, diagnoses,
// activity summaries, the activity JSON and generated claim IDs.

#include "claims/claimreader.h"
#include "claims/claimrecord.h"
#include "claims/numbertext.h"
#include "claims/runsets.h"

#include "scanrecorder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace orvane::claims;
using orvane::testing::ScanRecorder;

namespace {

// Passed to buildClaimRecord as the creation stamp; the record's createdAt must come back as
// exactly this text.
constexpr std::string_view kStamp = "2024-01-01T00:00:00.000Z";

// One claim read as the import reads it; the claim's texts live as long as this.
struct Read {
    ClaimReader reader;
    RunSets sets;
    ScanRecorder sink;
    ParsedClaim claim;
    std::string parseMessage;
    ClaimReader::Outcome outcome;

    // The claim is read as soon as the object is built, so each test only inspects the fields. The
    // sink gathers the warnings, the clinicians and the codes the read reports. The sets hold what
    // the run has already seen.
    explicit Read(std::string_view xml) { outcome = reader.read(xml, claim, sets, sink, parseMessage); }
    // Builds a fresh record on every call, with workspace "ws" and import "imp". That is why the
    // expected IDs look like "ws-imp-C1".
    orvane::store::Claim record() const {
        orvane::store::Claim r;
        buildClaimRecord("ws", "imp", claim, kStamp, r);
        return r;
    }
};

// Reads a claim that must parse; a failure names why it did not.
#define READ_OK(name, xml)                                                                           \
    Read name(xml);                                                                                  \
    ASSERT_EQ(name.outcome, ClaimReader::Outcome::Parsed) << name.parseMessage << " " << (xml)

// The smallest encounter that keeps a claim from being dropped. It carries facility, patient and
// start, so tests that care about other elements can append it unchanged.
const std::string kEncounter = "<Encounter><FacilityID>F1</FacilityID><PatientID>P9</PatientID>"
                               "<Start>05/03/2024 08:00</Start></Encounter>";

}  // namespace

// Each case reads a whole claim and checks three values. A missing provider is expected as "" and
// a missing gross as 0. In the third case the lower-cased gross (1) appears first, yet the exact
// Gross (2) is the one read.
TEST(ClaimValues, ReadingRulesPickTheFirstExactNameThenTheOtherSpellings) {
    struct Case {
        const char* what;
        std::string xml;
        std::string providerId;
        double gross;
        std::string claimId;
    };
    const Case cases[] = {
        {"exact names", "<Claim><ID>C1</ID><ProviderID>PR</ProviderID><Gross>12.5</Gross>" + kEncounter + "</Claim>",
         "PR", 12.5, "C1"},
        {"lower-cased first letter when the exact name is missing",
         "<Claim><iD>C2</iD><providerID>pr</providerID><gross>7</gross>" + kEncounter + "</Claim>", "pr", 7, "C2"},
        {"the exact name wins over an earlier lower-cased one",
         "<Claim><ID>C3</ID><gross>1</gross><Gross>2</Gross>" + kEncounter + "</Claim>", "", 2, "C3"},
        {"values are trimmed, and read from any depth",
         "<Claim><ID>\r\n  C4 \t</ID><Wrap><ProviderID>  X </ProviderID></Wrap>" + kEncounter + "</Claim>", "X", 0,
         "C4"},
        {"an empty element counts as absent", "<Claim><ID>C5</ID><ProviderID></ProviderID><Gross> </Gross>" +
                                                  kEncounter + "</Claim>",
         "", 0, "C5"},
        {"leading number of the text", "<Claim><ID>C6</ID><Gross>+12.5abc</Gross>" + kEncounter + "</Claim>", "",
         12.5, "C6"},
        {"character references and CDATA", "<Claim><ID>C&amp;7</ID><ProviderID><![CDATA[A<B]]></ProviderID>" +
                                               kEncounter + "</Claim>",
         "A<B", 0, "C&7"},
        {"a comment splits no value", "<Claim><ID>C<!-- x -->8</ID>" + kEncounter + "</Claim>", "", 0, "C8"},
        {"no-break spaces and a byte-order mark are trimmed",
         "<Claim><ID>\xC2\xA0" "C9\xEF\xBB\xBF</ID><ProviderID>\xEF\xBB\xBFP \xC2\xA0</ProviderID>" + kEncounter +
             "</Claim>",
         "P", 0, "C9"},
    };
    // SCOPED_TRACE tags any failure inside the loop with the case's description, so a failing row
    // can be told apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        READ_OK(r, c.xml);
        EXPECT_EQ(r.claim.providerId, c.providerId);
        EXPECT_DOUBLE_EQ(r.claim.gross, c.gross);
        EXPECT_EQ(r.claim.claimId, c.claimId);
    }
}

// The only ID element is a grandchild, so the reader must generate an AUTO- ID. Exactly one
// warning must be raised, naming the generated ID.
TEST(ClaimValues, ClaimIdComesFromDirectChildrenOnly) {
    // The only ID sits inside an activity: the claim has none of its own.
    READ_OK(r, "<Claim>" + kEncounter + "<Activity><ID>A1</ID><Code>99213</Code></Activity></Claim>");
    EXPECT_EQ(r.claim.claimId.substr(0, 5), "AUTO-");
    EXPECT_EQ(r.sink.warnings,
              (std::vector<std::string>{"Claim without ID found: generated stable ClaimID " + std::string(r.claim.claimId)}));
}

// readInteger takes an optional sign and the leading digits, stopping at the first other
// character: "3.9" gives 3. It yields no value when no digit leads or when the digits overflow, as
// with the 23-digit text. readReal also takes a fraction and an exponent. It stops at a comma, so
// "1,234.5" gives 1. It gives NaN for "abc", a lone "." and "Infinity".
TEST(ClaimValues, NumbersFollowTheLeadingDigitRule) {
    EXPECT_EQ(readInteger("42"), 42);
    EXPECT_EQ(readInteger("-3x"), -3);
    EXPECT_EQ(readInteger("3.9"), 3);
    EXPECT_EQ(readInteger("+7"), 7);
    EXPECT_FALSE(readInteger("x3").has_value());
    EXPECT_FALSE(readInteger("-").has_value());
    EXPECT_FALSE(readInteger("99999999999999999999999").has_value());
    EXPECT_DOUBLE_EQ(readReal("1.5e2kg"), 150);
    EXPECT_DOUBLE_EQ(readReal("-.5"), -0.5);
    EXPECT_DOUBLE_EQ(readReal("10."), 10);
    EXPECT_DOUBLE_EQ(readReal("1,234.5"), 1);
    EXPECT_TRUE(std::isnan(readReal("abc")));
    EXPECT_TRUE(std::isnan(readReal(".")));
    EXPECT_TRUE(std::isnan(readReal("Infinity")));
}

// appendNumber must write the shortest text for each value. Large values switch to exponent form
// only at 1e21, and 0.000001 stays in fixed form while 1.5e-7 does not. NaN is written literally
// as "NaN".
TEST(ClaimValues, NumbersAreWrittenInShortestForm) {
    const std::pair<double, const char*> cases[] = {
        {1, "1"},       {2.5, "2.5"},      {-0.1, "-0.1"},    {100000, "100000"}, {1e21, "1e+21"},
        {1.5e-7, "1.5e-7"}, {0.000001, "0.000001"}, {123456.789, "123456.789"}, {0, "0"}, {NAN, "NaN"},
    };
    for (const auto& [value, text] : cases) {
        std::string out;
        appendNumber(out, value);
        EXPECT_EQ(out, text) << value;
    }
}

// The third activity has no Code and so is skipped. The second activity's unreadable Net "x"
// becomes NaN, while the first activity's missing Net defaults to 0. A missing encounter Type
// defaults to 1 and a missing claim Gross to 0.
TEST(ClaimParse, EncounterAndActivityDefaults) {
    READ_OK(r, "<Claim><ID>C1</ID><Encounter><FacilityID>F</FacilityID></Encounter>"
               "<Activity><Code>A</Code></Activity><Activity><Type>3</Type><Quantity>2</Quantity><Code>B</Code>"
               "<Net>x</Net></Activity><Activity><Type>5</Type></Activity></Claim>");
    const ParsedClaim& p = r.claim;
    EXPECT_EQ(p.encounter.type, 1);
    EXPECT_FALSE(p.encounter.end.has_value());
    EXPECT_FALSE(p.encounter.startType.has_value());
    EXPECT_EQ(p.encounter.start, "");
    ASSERT_EQ(p.activities.size(), 2u) << "an activity without a code is skipped";
    EXPECT_EQ(p.activities[0].type, 0);
    EXPECT_EQ(p.activities[0].quantity, 1);
    EXPECT_EQ(p.activities[0].net, 0);
    EXPECT_EQ(p.activities[1].quantity, 2);
    EXPECT_TRUE(std::isnan(p.activities[1].net));
    EXPECT_DOUBLE_EQ(p.gross, 0);

    // The record keeps the encounter type default, starts in status "pending", and leaves
    // encounterEnd unset when the claim had none.
    const auto record = r.record();
    EXPECT_EQ(record.encounterType, 1);
    EXPECT_EQ(record.status, "pending");
    EXPECT_EQ(record.id, "ws-imp-C1");
    EXPECT_FALSE(record.encounterEnd.has_value());
    EXPECT_EQ(record.createdAt, kStamp);
}

// A claim without an encounter is dropped whether or not it has an ID. When the ID is absent, the
// warning says "(missing ID)" rather than a generated AUTO- ID.
TEST(ClaimParse, ClaimWithoutEncounterIsDroppedWithAWarning) {
    const std::pair<std::string, std::string> cases[] = {
        {"<Claim><ID>C7</ID><Activity><Code>1</Code><Clinician>D1</Clinician></Activity></Claim>",
         "Claim C7: No encounter found"},
        {"<Claim><Activity><Code>1</Code></Activity></Claim>", "Claim (missing ID): No encounter found"}};
    for (const auto& [xml, warning] : cases) {
        Read r(xml);
        EXPECT_EQ(r.outcome, ClaimReader::Outcome::Dropped);
        EXPECT_EQ(r.sink.warnings, (std::vector<std::string>{warning}));
        EXPECT_TRUE(r.sink.clinicians.empty()) << "a dropped claim contributes no clinicians";
    }
}

// The first activity's ordering clinician equals its clinician, so it is not kept. The second
// activity's ordering clinician differs from its clinician and is kept. The sink receives each
// clinician once, in first-seen order.
TEST(ClaimParse, CliniciansOfTheRunAndOfTheClaim) {
    READ_OK(r, "<Claim><ID>C1</ID>" + kEncounter +
                   "<Activity><Code>1</Code><Type>3</Type><Clinician>D123</Clinician><OrderingClinician>D123"
                   "</OrderingClinician></Activity>"
                   "<Activity><Code>2</Code><Type>3</Type><Clinician>D9</Clinician><OrderingClinician>D123"
                   "</OrderingClinician></Activity>"
                   "<Activity><Code>1</Code><Type>7</Type><OrderingClinician>B5</OrderingClinician></Activity>"
                   "<Activity><Code>X1</Code><Type>4294967299</Type></Activity></Claim>");
    const ParsedClaim& p = r.claim;
    ASSERT_EQ(p.activities.size(), 4u);
    EXPECT_EQ(p.activities[0].clinicianId, "D123");
    EXPECT_FALSE(p.activities[0].orderingClinicianId.has_value());
    EXPECT_EQ(p.activities[1].orderingClinicianId, "D123");
    EXPECT_EQ(r.sink.clinicians, (std::vector<std::string>{"D123", "D9", "B5"}));
    // Type 7 is no DoH activity type, and a type beyond int is not type 3.
    EXPECT_EQ(r.sink.codes, (std::map<int, std::vector<std::string>>{{3, {"1", "2"}}}));
    // The record lists clinician IDs sorted, unlike the first-seen order the sink received above.
    EXPECT_EQ(r.record().clinicianIds, (std::vector<std::string>{"B5", "D123", "D9"}));
}

// Four diagnoses have codes and are kept. The primary code is the first Principal (A); the later
// Principal C is neither primary nor secondary. Only Secondary diagnoses feed the secondary list,
// so Admitting D is left out.
TEST(ClaimParse, DiagnosesGivePrimaryAndSecondaryCodes) {
    READ_OK(r, "<Claim><ID>C1</ID>" + kEncounter +
                   "<Diagnosis><Type>Principal</Type><Code>A</Code></Diagnosis>"
                   "<Diagnosis><Type>Secondary</Type><Code>B</Code></Diagnosis>"
                   "<Diagnosis><Type>Principal</Type><Code>C</Code></Diagnosis>"
                   "<Diagnosis><Type>Admitting</Type><Code>D</Code></Diagnosis>"
                   "<Diagnosis><Type>Secondary</Type></Diagnosis></Claim>");
    EXPECT_EQ(r.claim.diagnoses.size(), 4u) << "a diagnosis without a code is skipped";
    const auto record = r.record();
    EXPECT_EQ(record.primaryDiagnosisCode, "A");
    EXPECT_EQ(record.secondaryDiagnosisCodes, (std::vector<std::string>{"B"}));

    // With no diagnoses at all, both record fields stay unset rather than becoming empty.
    READ_OK(none, "<Claim><ID>C2</ID>" + kEncounter + "</Claim>");
    EXPECT_FALSE(none.record().primaryDiagnosisCode.has_value());
    EXPECT_FALSE(none.record().secondaryDiagnosisCodes.has_value());
}

// The summary is keyed by activity type and holds a count and a net total. Type 3 here has two
// activities, 10 + 20 = 30, and type 5 has one activity worth 5.
TEST(ClaimParse, ActivitySummaryPerType) {
    READ_OK(r, "<Claim><ID>C1</ID>" + kEncounter +
                   "<Activity><Type>3</Type><Code>a</Code><Net>10</Net></Activity>"
                   "<Activity><Type>3</Type><Code>b</Code><Net>20</Net></Activity>"
                   "<Activity><Type>5</Type><Code>c</Code><Net>5</Net></Activity></Claim>");
    const auto record = r.record();
    ASSERT_EQ(record.activitySummary.size(), 2u);
    EXPECT_EQ(record.activitySummary.at(3).count, 2);
    EXPECT_DOUBLE_EQ(record.activitySummary.at(3).totalNet, 30);
    EXPECT_EQ(record.activitySummary.at(5).count, 1);
    EXPECT_DOUBLE_EQ(record.activitySummary.at(5).totalNet, 5);

    // The import builds each record into one used before: nothing of the earlier claim may stay.
    auto reused = record;
    // This claim has no type 3 activity and adds a diagnosis. The type 3 entry must therefore
    // disappear from the reused record, and a type 9 entry must appear. Comparing the JSON checks
    // every field at once.
    READ_OK(next, "<Claim><ID>C2</ID>" + kEncounter +
                      "<Diagnosis><Type>Secondary</Type><Code>S</Code></Diagnosis>"
                      "<Activity><Type>5</Type><Code>c</Code><Net>1</Net></Activity>"
                      "<Activity><Type>9</Type><Code>d</Code><Net>2</Net></Activity></Claim>");
    buildClaimRecord("ws", "imp", next.claim, kStamp, reused);
    EXPECT_EQ(orvane::store::toJson(reused), orvane::store::toJson(next.record()));
    // A claim without activities or diagnoses must also clear the summary and the diagnosis fields
    // left by C2.
    READ_OK(last, "<Claim><ID>C3</ID>" + kEncounter + "</Claim>");
    buildClaimRecord("ws", "imp", last.claim, kStamp, reused);
    EXPECT_EQ(orvane::store::toJson(reused), orvane::store::toJson(last.record()));
}

// addClinician returns true only the first time a value is seen, and the empty string counts as a
// value too. addCode is keyed by type and code together, so X under type 3 and X under type 5 are
// each new once. Types 10 and -1 are never reported as new, even on their first appearance.
TEST(ClaimParse, RunSetsReportEachValueOnceWhateverTheOrder) {
    // Alternating, repeated and returning values, as the activities of a run give them.
    const std::pair<const char*, bool> clinicians[] = {{"A", true},  {"B", true},  {"A", false}, {"B", false},
                                                       {"C", true},  {"A", false}, {"D", true},  {"C", false},
                                                       {"B", false}, {"", true},   {"", false}};
    RunSets sets;
    for (const auto& [id, isNew] : clinicians) EXPECT_EQ(sets.addClinician(id), isNew) << id;

    const std::tuple<int, const char*, bool> codes[] = {{3, "X", true},  {3, "X", false}, {5, "X", true},
                                                        {3, "Y", true},  {3, "X", false}, {5, "X", false},
                                                        {10, "X", false}, {-1, "X", false}};
    for (const auto& [type, code, isNew] : codes) EXPECT_EQ(sets.addCode(type, code), isNew) << type << code;
}

// Members are written in the fixed order id, start, type, code, quantity, net, clinicianId,
// orderingClinicianId, priorAuthId. Absent ids and clinicians are omitted, but start is always
// written, as "" when missing. Unreadable type and quantity become null, and Net "12.50" is
// written as 12.5. The quote in the prior auth ID and the tab from the character reference are
// escaped.
TEST(ClaimParse, ActivitiesJsonHasTheMembersInOrder) {
    READ_OK(r, "<Claim><ID>C1</ID>" + kEncounter +
                   "<Activity><ID>A1</ID><Start>05/03/2024 08:00</Start><Type>3</Type><Code>99213</Code>"
                   "<Quantity>2</Quantity><Net>12.50</Net><Clinician>D1</Clinician>"
                   "<OrderingClinician>D2</OrderingClinician><PriorAuthorizationID>PA\"1</PriorAuthorizationID>"
                   "</Activity><Activity><Code>X&#9;Y</Code><Type>abc</Type><Quantity>n/a</Quantity></Activity>"
                   "</Claim>");
    const auto record = r.record();
    EXPECT_EQ(record.activitiesJson,
              R"([{"id":"A1","start":"05/03/2024 08:00","type":3,"code":"99213","quantity":2,"net":12.5,)"
              R"("clinicianId":"D1","orderingClinicianId":"D2","priorAuthId":"PA\"1"},)"
              R"({"start":"","type":null,"code":"X\tY","quantity":null,"net":0}])");
    // Beyond the exact text, the output must also parse as JSON.
    EXPECT_TRUE(nlohmann::json::accept(record.activitiesJson));
    std::string none;
    // An empty activity list is written as "[]", not as nothing.
    appendActivitiesJson(none, {});
    EXPECT_EQ(none, "[]");
}

// Every shape must give the same claim. None of the encounters here has a FacilityID, yet the
// claims still parse. In the observation case, the activity's own Code and Type come before the
// nested Observation's, so the first match keeps 99213 and 3.
TEST(ClaimParse, RealWorldShapes) {
    struct Case {
        const char* what;
        std::string xml;
    };
    const Case cases[] = {
        {"CRLF line ends and indentation",
         "<Claim>\r\n  <ID>C1</ID>\r\n  <Net>140.5</Net>\r\n  <Encounter>\r\n    <Type>3</Type>\r\n  </Encounter>\r\n"
         "  <Activity>\r\n    <Code>99213</Code>\r\n    <Type>3</Type>\r\n  </Activity>\r\n</Claim>"},
        {"comments between elements",
         "<Claim><!-- first --><ID>C1</ID><Net>140.5</Net><Encounter><!-- enc --><Type>3</Type></Encounter>"
         "<Activity><Code>99213</Code><!-- c --><Type>3</Type></Activity></Claim>"},
        {"observations inside the activity",
         "<Claim><ID>C1</ID><Net>140.5</Net><Encounter><Type>3</Type></Encounter><Activity><Code>99213</Code>"
         "<Type>3</Type><Observation><Type>LOINC</Type><Code>1234-5</Code><Value>7</Value></Observation>"
         "</Activity></Claim>"},
        {"empty payer and member elements",
         "<Claim><ID>C1</ID><IDPayer></IDPayer><MemberID/><Net>140.5</Net><Encounter><Type>3</Type></Encounter>"
         "<Activity><Code>99213</Code><Type>3</Type></Activity></Claim>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        READ_OK(r, c.xml);
        EXPECT_EQ(r.claim.claimId, "C1");
        EXPECT_DOUBLE_EQ(r.claim.net, 140.5);
        EXPECT_EQ(r.claim.encounter.type, 3);
        ASSERT_EQ(r.claim.activities.size(), 1u);
        EXPECT_EQ(r.claim.activities[0].code, "99213");
        EXPECT_EQ(r.claim.activities[0].type, 3);
    }
}

// The missing </ID> fails the whole claim, and the parser's own message is passed through
// unchanged.
TEST(ClaimParse, ParseErrorsCarryTheParserMessage) {
    const Read r("<Claim><ID>C1</Claim>");
    EXPECT_EQ(r.outcome, ClaimReader::Outcome::ParseError);
    EXPECT_EQ(r.parseMessage, "Start-end tags mismatch");
}

// The invalid byte 0xFF is replaced by the three-byte UTF-8 replacement character, and the bytes
// around it are kept.
TEST(ClaimParse, InvalidUtf8IsReplaced) {
    READ_OK(r, "<Claim><ID>C\xff" "1</ID>" + kEncounter + "</Claim>");
    EXPECT_EQ(r.claim.claimId, "C\xEF\xBF\xBD" "1");
}

// build leaves out the claim ID so one is generated, and can swap the code of one activity for
// changeAt. The ID is "AUTO-" plus a 36-character UUID. Its character at 5 + 14 is the UUID
// version digit. Only the first 50 activities feed the name: changing index 49 changes the ID,
// while changing index 50 does not.
TEST(GeneratedClaimId, IsAVersion5UuidOfTheClaimContent) {
    auto build = [](int activities, const std::string& changeAt = {}, int index = -1) {
        std::string x = "<Claim><ProviderID>PR</ProviderID>" + kEncounter +
                        "<Diagnosis><Type>Principal</Type><Code>J06</Code></Diagnosis>";
        for (int i = 0; i < activities; ++i) {
            const std::string code = i == index ? changeAt : "C" + std::to_string(i);
            x += "<Activity><Start>05/03/2024</Start><Type>3</Type><Code>" + code +
                 "</Code><Quantity>1</Quantity></Activity>";
        }
        return x + "</Claim>";
    };
    const auto idOf = [](const std::string& xml) { return std::string(Read(xml).claim.claimId); };
    const std::string base = idOf(build(51));
    EXPECT_EQ(base.size(), 5u + 36u);
    EXPECT_EQ(base.substr(0, 5), "AUTO-");
    EXPECT_EQ(base[5 + 14], '5') << "version nibble";
    EXPECT_EQ(idOf(build(51)), base) << "same content, same ID";
    EXPECT_NE(idOf(build(51, "CHANGED", 0)), base) << "first activity counts";
    EXPECT_NE(idOf(build(51, "CHANGED", 49)), base) << "50th activity counts";
    EXPECT_EQ(idOf(build(51, "CHANGED", 50)), base) << "51st activity does not";
}

TEST(GeneratedClaimId, NameJoinsTheClaimParts) {
    // The claim is built directly, so autoClaimId is checked without the reader. Any change to the
    // field order, the separators or the namespace changes the expected ID.
    ParsedClaim c;
    c.providerId = "PR";
    c.encounter.facilityId = "F";
    c.encounter.patientId = "P";
    c.encounter.type = 3;
    c.encounter.start = "S";
    c.diagnoses = {{"Principal", "A"}, {"Secondary", "B"}};
    ParsedActivity a;
    a.type = 3;
    a.code = "99213";
    a.quantity = 2.5;
    a.start = "T";
    c.activities = {a};
    // The name-based UUID of "PR||F||P||3||S||||Principal:A|Secondary:B||3:99213:2.5:T" in the claim namespace.
    EXPECT_EQ(autoClaimId(c), "AUTO-051a179f-36d5-527a-b4f7-6c9803cb0c89");
}
