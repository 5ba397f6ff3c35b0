/*
 * Tests the submission commands: building XML submission batches from a costed workspace,
 * validating submission files, and printing the version. costedWorkspace prepares the data. It
 * first runs the CLI to create a workspace and a 2024 period, then opens the same store directly
 * to insert a clinician mapping and matching claim and encounter records, which have no CLI
 * command of their own. A build either writes every batch with a summary or fails without leaving
 * files. Validation reports one result per file and fails the run if any file is invalid.
 */
#include "cli/clirunner.h"
#include "store/records/claimrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

using orvane::testing::runCli;
using orvane::testing::TempDir;
using Json = nlohmann::json;
namespace store = orvane::store;

namespace {

// Reads a whole file in binary mode so its text can be searched for an element exactly as written.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A workspace with a 2024 period and `n` costed visits; `broken` has no cost lines.
std::string costedWorkspace(const TempDir& dir, int n, int broken = 0) {
    // The workspace comes from the CLI first, because its generated id is needed for every record
    // inserted below.
    const auto created = runCli(dir.path(), "--json workspace create --name W --facility-id MF1234");
    EXPECT_EQ(created.exitCode, 0) << created.err;
    const std::string ws = Json::parse(created.out)["id"];
    EXPECT_EQ(runCli(dir.path(), "period create --year 2024").exitCode, 0);
    // The store is opened on the same folder the CLI uses, so records inserted here are visible to
    // later runCli calls.
    auto s = store::Store::openInDir(dir.path());
    // Maps clinician D1, the clinician named on every claim, to a specialty.
    store::ClinicianMapping m;
    m.id = "cmap-1";
    m.workspaceId = ws;
    m.clinicianId = "D1";
    m.specialty = "ENT";
    s->insertRecord(m);
    std::vector<store::Claim> claims;
    std::vector<store::Encounter> encounters;
    // Counting from 1 means the default broken = 0 matches no visit, so every encounter gets a
    // cost line.
    for (int i = 1; i <= n; ++i) {
        store::Claim c;
        c.workspaceId = ws;
        c.importId = "cimp-1";
        c.claimId = "C" + std::to_string(i);
        // The claim id joins workspace, import and claim id, so each of the n claims has a
        // distinct record id.
        c.id = ws + "-cimp-1-" + c.claimId;
        c.providerId = "PR1";
        c.patientId = "P1";
        c.facilityId = "MF1234";
        c.encounterType = 1;
        c.encounterStart = "05/03/2024 09:05";
        c.clinicianIds = {"D1"};
        c.activitiesJson = "[]";
        claims.push_back(c);
        store::Encounter e;
        e.id = "enc-1-" + std::to_string(1000 + i);
        e.workspaceId = ws;
        // encounterNumber equals the claim's claimId, which is how an encounter is tied to its
        // claim; the build error names an encounter by this value (for example C17).
        e.encounterNumber = c.claimId;
        e.type = "outpatient";
        e.sourceEncounterTypeCode = 1;
        e.opAttendanceType = "First Visit";
        // Each costed encounter carries one 12.5 cost line, so the total direct cost is 12.5 × n,
        // and 1200 visits give 15000.
        if (i != broken) e.costs = {store::CostLine{e.id, "OP", "SWDoc", 12.5, false, "cc-1"}};
        encounters.push_back(e);
    }
    s->insertRecords(claims);
    s->insertRecords(encounters);
    return ws;
}

}  // namespace

TEST(SubmissionCli, BuildWritesTheBatchesAndTheSummary) {
    TempDir dir;
    // 1200 claims split into batches of at most 1000, giving files of 1000 and 200 claims.
    costedWorkspace(dir, 1200);
    const auto out = dir.path() / "xml";
    // The path is wrapped in single quotes so a temporary folder with spaces stays one argument.
    const auto r = runCli(dir.path(), "--json submission build --out '" + out.string() + "' --disposition PTE_SUBMIT");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto j = Json::parse(r.out);
    ASSERT_EQ(j["files"].size(), 2u);
    EXPECT_EQ(j["files"][0]["claims"], 1000);
    EXPECT_EQ(j["files"][1]["claims"], 200);
    EXPECT_EQ(j["summary"]["encounterCount"], 1200);
    EXPECT_EQ(j["periodYear"], 2024);
    EXPECT_DOUBLE_EQ(j["summary"]["totalDirectCost"].get<double>(), 15000.0);
    EXPECT_EQ(j["summary"]["byEncounterType"]["1"], 1200);
    const std::string first = j["files"][0]["filename"];
    EXPECT_NE(first.find("_batch001.xml"), std::string::npos) << first;
    EXPECT_NE(slurp(out / first).find("<DispositionFlag>PTE_SUBMIT</DispositionFlag>"), std::string::npos);

    // Without --json or --disposition the build runs again into the same folder and prints a text
    // summary. The count is shown with a thousands separator and the cost with three decimals.
    const auto text = runCli(dir.path(), "submission build --out '" + out.string() + "'");
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("Active period 2024\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("1,200 encounters in 2 file(s)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Total cost:    AED 15000.000"), std::string::npos) << text.out;

    // Validates both batch files from the JSON build; the exit code is 0 only when every file is
    // valid.
    const auto valid = runCli(dir.path(), "submission validate '" + (out / first).string() + "' '" +
                                              (out / j["files"][1]["filename"].get<std::string>()).string() + "'");
    EXPECT_EQ(valid.exitCode, 0) << valid.err;
    EXPECT_NE(valid.out.find(first + ": valid"), std::string::npos) << valid.out;
}

TEST(SubmissionCli, AFailingBuildWritesNothing) {
    TempDir dir;
    // 30 visits with visit 17 left without a cost line: the build must stop on C17.
    costedWorkspace(dir, 30, 17);
    const auto out = dir.path() / "xml";
    const auto r = runCli(dir.path(), "submission build --out '" + out.string() + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("error: Encounter C17: missing imported cost breakdown (Encounter.costs is empty)"),
              std::string::npos)
        << r.err;
    // The output folder may be missing or empty, but it must not contain a partial batch.
    EXPECT_TRUE(!std::filesystem::exists(out) || std::filesystem::is_empty(out));
    // An unaccepted disposition value exits with 2, unlike the 1 of a failed build.
    EXPECT_EQ(runCli(dir.path(), "submission build --out x --disposition FINAL").exitCode, 2);
}

TEST(SubmissionCli, ValidateReportsTheFirstErrorOfEachFile) {
    TempDir dir;
    const auto broken = dir.path() / "broken.xml";
    std::ofstream(broken) << "<?xml version=\"1.0\"?>\n<Cost.Submission>\n  <Header>\n</Cost.Submission>";
    const auto empty = dir.path() / "noclaim.xml";
    std::ofstream(empty) << "<Cost.Submission><Header><SenderID>A</SenderID><ReceiverID>HAAD</ReceiverID>"
                            "<TransactionDate>01/02/2024 10:00</TransactionDate><RecordCount>0</RecordCount>"
                            "<DispositionFlag>TEST</DispositionFlag></Header></Cost.Submission>";
    // The third path does not exist, and its error message must name the file. All three fail, so
    // stderr reports "3 of 3".
    const auto r = runCli(dir.path(), "--json submission validate '" + broken.string() + "' '" + empty.string() + "' '" +
                                          (dir.path() / "missing.xml").string() + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("error: 3 of 3 file(s) failed validation"), std::string::npos) << r.err;
    const auto j = Json::parse(r.out);
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[0]["valid"], false);
    EXPECT_EQ(j[0]["error"]["line"], 4) << j[0];
    EXPECT_NE(j[0]["error"]["message"].get<std::string>().find("Header"), std::string::npos) << j[0];
    EXPECT_EQ(j[1]["error"]["line"], 1);
    EXPECT_GT(j[1]["error"]["column"].get<int>(), 1);
    EXPECT_NE(j[2]["error"]["message"].get<std::string>().find("missing.xml"), std::string::npos) << j[2];

    const auto text = runCli(dir.path(), "submission validate '" + broken.string() + "'");
    EXPECT_NE(text.out.find("broken.xml: invalid at line 4, column "), std::string::npos) << text.out;
}

TEST(SubmissionCli, Version) {
    TempDir dir;
    const auto r = runCli(dir.path(), "version");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "1.0.0\n");
    EXPECT_EQ(Json::parse(runCli(dir.path(), "--json version").out)["version"], "1.0.0");
}
