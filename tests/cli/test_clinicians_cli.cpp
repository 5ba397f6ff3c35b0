/*
 * Exercises the clinician mapping commands on a workspace holding one claim each for GD1, GD2 and
 * D100. One test maps by prefix rules, maps and unmaps single clinicians, and checks name
 * normalisation and unknown specialties. The other imports a roster file and checks its skipped
 * rows and warnings, plus the refusal of an unreadable workbook and of a file without a clinician
 * ID column.
 */
#include "cli/clirunner.h"
#include "support/claimfiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using orvane::testing::runCli;
using orvane::testing::submission;
using orvane::testing::TempDir;
using orvane::testing::writeBytes;
using Json = nlohmann::json;

namespace {

// A workspace with claims of the clinicians GD1, GD2 and D100.
void importClaims(const TempDir& dir) {
    ASSERT_EQ(runCli(dir.path(), "workspace create --name W --facility-id DOH-1").exitCode, 0);
    using orvane::testing::claimXml;
    // Designated initialisers set only the claim ID and clinician; every other claim field keeps
    // claimXml's defaults.
    writeBytes(dir.path() / "c.xml", submission(claimXml({.id = "C1", .clinician = "GD1"}) +
                                                claimXml({.id = "C2", .clinician = "GD2"}) +
                                                claimXml({.id = "C3", .clinician = "D100"})));
    const auto r = runCli(dir.path(), "claims import '" + (dir.path() / "c.xml").string() + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace

TEST(CliniciansCli, PrefixesThenOneByOne) {
    TempDir dir;
    importClaims(dir);
    // Accepts the global --json option after the subcommand as well as before it.
    auto r = runCli(dir.path(), "clinicians list --unmapped --json");  // the global option after the subcommand
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out)["unmapped"], 3);

    // The --set rule only covers the D prefix, yet all three clinicians are mapped. GD1 and GD2
    // get General Medicine from rules that need no --set, while D100 takes the rule given.
    r = runCli(dir.path(), "clinicians apply-prefixes --set 'D=Maxillofacial' --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out)["mapped"], 3);
    r = runCli(dir.path(), "--json clinicians list");
    const auto list = Json::parse(r.out)["clinicians"];
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["specialty"], "General Medicine");
    EXPECT_EQ(list[2]["clinicianId"], "D100");
    EXPECT_EQ(list[2]["specialty"], "Maxillofacial");

    // Both the clinician ID and the specialty are matched regardless of case. The confirmation
    // shows the stored forms, GD1 and Emergency Medicine.
    r = runCli(dir.path(), "clinicians map gd1 --specialty 'emergency medicine'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Mapped GD1 to Emergency Medicine"), std::string::npos) << r.out;

    r = runCli(dir.path(), "clinicians map GD2 --specialty Nursing");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("error: Unknown specialty \"Nursing\""), std::string::npos) << r.err;

    // The first unmap succeeds and a second finds nothing to remove. That leaves one unmapped
    // clinician, GD2.
    ASSERT_EQ(runCli(dir.path(), "clinicians unmap GD2").exitCode, 0);
    r = runCli(dir.path(), "clinicians unmap GD2");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("No mapping for clinician GD2"), std::string::npos) << r.err;
    EXPECT_EQ(Json::parse(runCli(dir.path(), "clinicians list --json").out)["unmapped"], 1);
}

TEST(CliniciansCli, RosterImportReportsItsWarningsAndRefusesBadFiles) {
    TempDir dir;
    importClaims(dir);
    // The GD1 row maps to Dermatology. The GD2 row names an unknown specialty and is skipped with
    // a warning, but the import as a whole still exits 0.
    writeBytes(dir.path() / "roster.csv", "ClinicianID,Specialty\nGD1,Dermatology\nGD2,Nursing\n");
    auto r = runCli(dir.path(), "clinicians import-roster '" + (dir.path() / "roster.csv").string() + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Imported 1 clinician mappings (skipped 1, warnings 1)."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Clinician GD2: invalid Specialty \"Nursing\" (skipped)"), std::string::npos) << r.out;

    writeBytes(dir.path() / "bad.xlsx", "not a workbook");
    r = runCli(dir.path(), "clinicians import-roster '" + (dir.path() / "bad.xlsx").string() + "'");
    EXPECT_EQ(r.exitCode, 1);
    // The error line must begin with "error: ", not just contain it.
    EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
    writeBytes(dir.path() / "wrong.csv", "Who,What\nGD2,Dental\n");
    r = runCli(dir.path(), "clinicians import-roster '" + (dir.path() / "wrong.csv").string() + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("clinician ID column"), std::string::npos) << r.err;
    // Neither rejected file changed anything: GD2 and D100 are still unmapped, while GD1 keeps the
    // roster's mapping.
    EXPECT_EQ(Json::parse(runCli(dir.path(), "clinicians list --json").out)["unmapped"], 2);
}
