// Clinician mappings: licence prefixes and suggestions, upserts, the prefix
// mapping, manual additions, the HR roster import and code patterns.

#include "claims/clinicianmappings.h"

#include "encounterfixture.h"
#include "sheets/sheets.h"
#include "support/claimfiles.h"

#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::EncounterStageTest;

namespace {

// Lists the fixture workspace's known clinicians as the ID plus a mark, "+" when mapped and "-"
// when not, so one vector comparison checks both the order and the mapped state.
std::vector<std::string> known(store::Store& s) {
    std::vector<std::string> out;
    for (const auto& k : claims::listKnownClinicians(s, EncounterStageTest::kWs))
        out.push_back(k.clinicianId + (k.mapped ? "+" : "-"));
    return out;
}

}  // namespace

// Each row pairs an ID with its expected prefix and specialty suggestions. The prefix is read
// regardless of case ("d3003" gives D). An ID with no leading letters falls to OTHER. A prefix
// with no suggestion row (N, XQ) still comes back as itself, with an empty list.
TEST(LicencePrefixes, PrefixesAndTheirSuggestions) {
    struct Case {
        const char* id;
        const char* prefix;
        std::vector<std::string> suggestions;
    };
    const Case cases[] = {
        {"GD1001", "GD", {"General Medicine", "Clinical Services - Medicine", "Emergency Medicine"}},
        {"d3003", "D", {"Dental"}},
        {"DERM77", "DERM", {"Dermatology"}},  // the longest matching row, not D
        {"12345", "OTHER", {}},
        {"N123", "N", {}},  // Nursing is no DoH specialty
        {"T9", "T", {"Non-invasive radiology"}},
        {"ANES55", "ANES", {"Induction / Anaesthesia"}},
        {"XQ1", "XQ", {}},
    };
    for (const auto& c : cases) {
        // Tags any failure with the case's ID, since every pass of the loop reports from the same
        // place.
        SCOPED_TRACE(c.id);
        EXPECT_EQ(claims::licencePrefix(c.id), c.prefix);
        EXPECT_EQ(claims::suggestSpecialtiesForLicence(c.id), c.suggestions);
    }
    // A group's pre-selection is the suggestion of its prefix followed by digits: OTHER takes the OT row.
    EXPECT_EQ(claims::defaultSpecialtyForPrefix("OTHER"), "Allied Health Services");
    // N has no suggestion, so its default is empty, and applying prefix mappings passes over such
    // a group.
    EXPECT_EQ(claims::defaultSpecialtyForPrefix("N"), "");
}

// Worked through: GD and N have two IDs each, and D and OTHER ("77" has no letters) have one each.
// Size puts GD and N first. Ties break by first appearance: GD1 comes before N1, and D1 before 77.
TEST(LicencePrefixes, GroupsLargestFirstThenByFirstAppearance) {
    const auto groups = claims::groupByLicencePrefix({"D1", "GD1", "N1", "GD2", "N2", "77"});
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].prefix, "GD");
    EXPECT_EQ(groups[0].clinicianIds, (std::vector<std::string>{"GD1", "GD2"}));
    EXPECT_EQ(groups[1].prefix, "N");
    EXPECT_EQ(groups[2].prefix, "D");
    EXPECT_EQ(groups[3].prefix, "OTHER");
}

// Saves D1 with a name and a specialty, then again with only the specialty. The same id comes back
// and the untouched name and creation time survive, so a save merges into the existing row.
TEST_F(EncounterStageTest, UpsertKeepsFieldsItDoesNotGive) {
    claims::ClinicianMappingValues first{.clinicianId = "D1", .clinicianName = "Dr One", .specialty = "Dental"};
    const auto id = claims::saveClinicianMapping(st(), kWs, first);
    EXPECT_TRUE(id.starts_with("cmap-"));
    // Read before the second save so its creation time can be compared once the row has been
    // updated.
    const auto created = claims::findClinicianMapping(st(), kWs, "D1");
    claims::ClinicianMappingValues second{.clinicianId = "D1", .specialty = "Maxillofacial"};
    EXPECT_EQ(claims::saveClinicianMapping(st(), kWs, second), id);
    const auto m = claims::findClinicianMapping(st(), kWs, "D1");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->clinicianName, "Dr One");
    EXPECT_EQ(m->specialty, "Maxillofacial");
    EXPECT_EQ(m->createdAt, created->createdAt);
    // Mappings belong to a workspace, so the same clinician ID is not found under another one.
    EXPECT_FALSE(claims::findClinicianMapping(st(), "ws-other", "D1"));
    // The batch form returns the number of rows saved: here one update of D1 and one new row for
    // D2.
    EXPECT_EQ(claims::saveClinicianMappings(st(), kWs, {second, {.clinicianId = "D2"}}), 2);
}

TEST_F(EncounterStageTest, ApplyingPrefixesMapsOnlyUnmappedClinicians) {
    // GD2002 gets a real specialty. D3003 gets a row with an empty specialty, which still reads as
    // unmapped.
    addClaim({.claimId = "C1", .clinicians = {"GD1001", "GD2002", "D3003", "N44"}});
    mapClinician("GD2002", "Cardiology and Interventional Cardiology");
    claims::saveClinicianMapping(st(), kWs, {.clinicianId = "D3003", .specialty = ""});  // added by hand
    EXPECT_EQ(known(st()), (std::vector<std::string>{"GD1001-", "GD2002+", "D3003-", "N44-"}));

    std::map<std::string, claims::PrefixChoice> choices;
    // Each prefix group gets its default suggestion: GD gives General Medicine, D gives Dental and
    // N gives an empty string.
    for (const auto& g : claims::groupByLicencePrefix({"GD1001", "GD2002", "D3003", "N44"}))
        choices[g.prefix] = {claims::defaultSpecialtyForPrefix(g.prefix), std::nullopt};
    // Returns the number of clinicians it mapped, or a falsy result when refused. Here it maps
    // GD1001 and fills D3003's empty row, so a row without a specialty is open to the prefix
    // mapping.
    const auto n = claims::applyPrefixMappings(st(), kWs, choices);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 2) << "N has no suggestion and GD2002 was mapped already";
    EXPECT_EQ(claims::findClinicianMapping(st(), kWs, "GD1001")->specialty, "General Medicine");
    // A prefix mapping records itself as a suggestion from the licence pattern, unlike the manual
    // and imported sources checked below.
    EXPECT_EQ(claims::findClinicianMapping(st(), kWs, "GD1001")->source, "suggested");
    EXPECT_EQ(claims::findClinicianMapping(st(), kWs, "GD1001")->suggestedBy, "license_pattern");
    EXPECT_EQ(claims::findClinicianMapping(st(), kWs, "GD2002")->specialty, "Cardiology and Interventional Cardiology");
    EXPECT_EQ(claims::findClinicianMapping(st(), kWs, "D3003")->specialty, "Dental");

    // A specialty outside the catalogue for any one group makes the call refuse.
    choices["N"] = {"Nursing", std::nullopt};
    EXPECT_FALSE(claims::applyPrefixMappings(st(), kWs, choices)) << "only DoH specialties";
}

TEST_F(EncounterStageTest, AddingAClinicianByHand) {
    addClaim({.claimId = "C1", .clinicians = {"GD98765"}});
    // Each input is refused with its own message: blank after trimming, a single character, and a
    // lowercase spelling of a clinician a claim already names. The last shows that the duplicate
    // check ignores case.
    const std::pair<const char*, const char*> refused[] = {
        {"  ", "Please enter a clinician ID"},
        {"d", "Clinician ID must be at least 2 characters"},
        {"gd98765", "This clinician ID already exists"},
    };
    for (const auto& [typed, message] : refused) {
        SCOPED_TRACE(typed);
        const auto r = claims::addClinicianByHand(st(), kWs, typed);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), message);
    }
    // Surrounding blanks are trimmed and the ID is uppercased, so " sd12 " is stored as SD12,
    // which then lists as known but unmapped.
    ASSERT_TRUE(claims::addClinicianByHand(st(), kWs, " sd12 "));
    EXPECT_EQ(known(st()), (std::vector<std::string>{"GD98765-", "SD12-"}));
    EXPECT_FALSE(claims::addClinicianByHand(st(), kWs, "SD12")) << "a clinician of a mapping row is known too";
}

TEST_F(EncounterStageTest, ManualMappingChecksTheSpecialtyAndSubSpecialty) {
    // Nursing is not a catalogue specialty, so it is refused.
    EXPECT_FALSE(claims::mapClinicianManually(st(), kWs, "D1", "Nursing", std::nullopt));
    // The specialty matches regardless of case and is stored in the catalogue spelling.
    const auto r = claims::mapClinicianManually(st(), kWs, "D1", "general medicine", std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(claims::findClinicianMapping(st(), kWs, "D1")->specialty, "General Medicine");
    EXPECT_EQ(claims::findClinicianMapping(st(), kWs, "D1")->source, "manual");
    // A sub-specialty must be known too; an unknown one is refused even with a valid specialty.
    EXPECT_FALSE(claims::mapClinicianManually(st(), kWs, "D1", "General Medicine", "Not A Sub"));
}

class RosterTest : public EncounterStageTest {
protected:
    // Gives the import a final cost centre whose code the roster can name, and an existing Dental
    // mapping for GD1 for the roster to replace.
    void SetUp() override {
        addFinal("cc-card", "Cardiology");  // code C-cc-card
        mapClinician("GD1", "Dental");
    }
    // Writes the roster text into the fixture's directory and returns its path.
    std::filesystem::path write(const std::string& name, const std::string& text) {
        const auto p = m_dir.path() / name;
        orvane::testing::writeBytes(p, text);
        return p;
    }
};

TEST_F(RosterTest, RowsAreCheckedOneByOneWithWarnings) {
    // Header names match regardless of case ("License Id", "SPECIALTY"), lines end in CRLF and one
    // line is blank. gd1 and both D4 rows import (3). N2 and D3 are skipped with warnings. The
    // ID-less row and the blank line give the third skip between them, with no warning of its own.
    const auto file = write("roster.csv",
                            "License Id,Clinician Name,SPECIALTY,Sub Specialty,Dept\r\n"
                            "gd1,Dr A,general medicine,,c-CC-CARD\r\n"
                            "\r\n"
                            "N2,Nurse B,Nursing,,\r\n"
                            ",No Id,Dental,,\r\n"
                            "D3,Dr C,,,\r\n"
                            "D4,Dr D,Dental,,NOPE\r\n"
                            "D4,,Maxillofacial,,\r\n");
    const auto r = claims::importClinicianRoster(st(), kWs, file, std::string("period-x"));
    ASSERT_TRUE(r) << r.error();
    // The count is of rows, not clinicians: D4's two rows count twice.
    EXPECT_EQ(r->importedCount, 3);
    EXPECT_EQ(r->skipped, 3);
    EXPECT_EQ(r->warnings, (std::vector<std::string>{"Clinician N2: invalid Specialty \"Nursing\" (skipped)",
                                                     "Clinician D3: missing Specialty (skipped)",
                                                     "Clinician D4: unknown CostCenterCode \"NOPE\" (ignored)"}));
    // The summary message is built from the imported, skipped and warning counts.
    EXPECT_EQ(r->message, "Imported 3 clinician mappings (skipped 3, warnings 3).");

    const auto gd1 = claims::findClinicianMapping(st(), kWs, "GD1");
    EXPECT_EQ(gd1->specialty, "General Medicine") << "the catalogue spelling, replacing the earlier mapping";
    // The cost centre code c-CC-CARD matched cc-card's code regardless of case.
    EXPECT_EQ(gd1->costCenterId, "cc-card");
    EXPECT_EQ(gd1->source, "imported");
    EXPECT_EQ(gd1->suggestedBy, "roster");
    const auto d4 = claims::findClinicianMapping(st(), kWs, "D4");
    // The second D4 row gives no name, so the first row's name stays. The cost centre stays empty
    // because NOPE was ignored.
    EXPECT_EQ(d4->specialty, "Maxillofacial") << "a later row wins";
    EXPECT_EQ(d4->clinicianName, "Dr D");
    EXPECT_FALSE(d4->costCenterId);
    EXPECT_FALSE(claims::findClinicianMapping(st(), kWs, "N2"));

    // The whole import writes one audit entry, keyed by the file name, with the period passed in
    // and the warning list.
    const auto audit = store::listAuditEntries(st(), kWs, std::nullopt);
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].action, "CLINICIAN_ROSTER_IMPORT");
    EXPECT_EQ(audit[0].entityId, "roster.csv");
    EXPECT_EQ(audit[0].periodId, "period-x");
    EXPECT_EQ((*audit[0].afterValue)["warnings"].size(), 3u);
}

TEST_F(RosterTest, AnXlsxRosterReadsItsFirstSheet) {
    // The period argument is left out here. The XLSX headers differ from the CSV ones yet still
    // resolve, and ph7 is uppercased.
    const auto file = m_dir.path() / "roster.xlsx";
    sheets::WriteSheet sheet;
    sheet.name = "Roster";
    sheet.rows = {{"ClinicianID", "Name", "Specialty"}, {"ph7", "Dr P", "Dermatology"}};
    ASSERT_TRUE(sheets::writeXlsx(file, {sheet}));
    const auto r = claims::importClinicianRoster(st(), kWs, file);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->importedCount, 1);
    EXPECT_EQ(claims::findClinicianMapping(st(), kWs, "PH7")->specialty, "Dermatology");
}

TEST_F(RosterTest, AnUnreadableRosterChangesNothing) {
    // Only the first case checks a message. The others pass an empty string, which find locates at
    // position zero, so they only require failure.
    const std::pair<std::filesystem::path, const char*> cases[] = {
        {write("wrong.csv", "Doctor,Field\nGD1,Dental\n"), "needs a clinician ID column"},
        {write("broken.xlsx", "PK\x03\x04 not really a workbook"), ""},
        {write("quote.csv", "ID,Specialty\n\"GD1,Dental\n"), ""},
        {m_dir.path() / "missing.csv", ""},
    };
    for (const auto& [file, message] : cases) {
        SCOPED_TRACE(file.filename().string());
        const auto r = claims::importClinicianRoster(st(), kWs, file);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(message), std::string::npos) << r.error();
    }
    // GD1 keeps its Dental mapping and no audit entry appears, so none of the failed imports wrote
    // anything.
    EXPECT_EQ(claims::findClinicianMapping(st(), kWs, "GD1")->specialty, "Dental");
    EXPECT_TRUE(store::listAuditEntries(st(), kWs, std::nullopt).empty());
}

TEST(CodePatterns, MatchCodePattern) {
    struct Case {
        const char* code;
        const char* pattern;
        bool match;
    };
    // A trailing * or % matches by prefix, and "a-b" is an inclusive range, with blanks allowed
    // around the dash. A lone * matches anything and an empty pattern nothing; otherwise matching
    // is exact and case-sensitive. A range with no lower bound ("-J9") matches nothing.
    const Case cases[] = {
        {"99213", "9921*", true},  {"99213", "9921%", true},       {"99203", "99201-99205", true},
        {"99211", "99201-99205", false}, {"99205", "99201 - 99205", true}, {"ANY", "*", true},
        {"99213", "", false},      {"99213", "99213", true},       {"99213", "99214", false},
        {"a1", "A1", false},       {"J1", "-J9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " ~ " + c.pattern);
        EXPECT_EQ(claims::matchCodePattern(c.code, c.pattern), c.match);
    }
    // The normalised form trims and uppercases both sides first, so the pair refused above for
    // case now matches.
    EXPECT_TRUE(claims::matchCodePatternNormalized(" a1 ", "A1 "));
}
