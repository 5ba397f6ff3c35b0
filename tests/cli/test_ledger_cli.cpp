// setup, cost-centers and gl through the command line, with GL templates
// filled in by another spreadsheet program.

#include "cli/clirunner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

namespace {

using orvane::testing::runCli;
using orvane::testing::TempDir;
using nlohmann::json;

// Ends in a slash so fixture file names can be appended directly.
const std::string kLedgerFixtures = std::string(ORVANE_FIXTURES_DIR) + "/ledger/";

// Each test gets its own temporary directory with a workspace named "Al Noor Hospital". The export
// file names asserted below are built from that name.
class LedgerCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(run("workspace create --name \"Al Noor Hospital\" --facility-id MF1234").exitCode, 0);
    }
    orvane::testing::CliRun run(const std::string& args) { return runCli(m_dir.path(), args); }
    // EXPECT rather than ASSERT, so the test continues on a failed command. Parsing with
    // exceptions off returns a discarded value instead of throwing on non-JSON output.
    json runJson(const std::string& args) {
        const auto r = run("--json " + args);
        EXPECT_EQ(r.exitCode, 0) << args << "\n" << r.err;
        return json::parse(r.out, nullptr, false);
    }
    void setup() { ASSERT_EQ(run("setup --year 2024").exitCode, 0); }
    // Returns an empty string when no cost centre has the code.
    std::string idOf(const std::string& code) {
        const json listed = runJson("cost-centers list");
        for (const auto& cc : listed["costCenters"])
            if (cc["code"] == code) return cc["id"];
        return {};
    }
    TempDir m_dir;
};

// Before setup there is no active period, so the GL checklist fails. Setup for 2024 creates 12
// final and 26 overhead cost centres, 38 in all, with none unmapped. Running setup again needs
// --rerun, and an unknown service name is refused.
TEST_F(LedgerCli, SetupCreatesPeriodAndHospitalCostCenters) {
    const auto pre = run("gl preflight");
    EXPECT_EQ(pre.exitCode, 1);
    EXPECT_NE(pre.out.find("[FAIL] Active costing period: Set an active costing period first."), std::string::npos);

    const auto setup = runJson("setup --year 2024");
    EXPECT_EQ(setup["finalCount"], 12);
    EXPECT_EQ(setup["overheadCount"], 26);
    EXPECT_EQ(setup["periodId"].get<std::string>().find("period-"), 0u);
    const auto figures = runJson("cost-centers list")["figures"];
    EXPECT_EQ(figures["total"], 38);
    EXPECT_EQ(figures["unmapped"], 0);
    EXPECT_EQ(run("gl preflight").exitCode, 0);

    const auto again = run("setup --year 2024");
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("Pass --rerun"), std::string::npos);
    EXPECT_EQ(runJson("setup --year 2025 --rerun --services emergency,inpatient")["costCenterCount"].get<int>() > 0, true);
    EXPECT_NE(run("setup --year 2024 --rerun --services nosuch").err.find("Unknown clinical service 'nosuch'"),
              std::string::npos);
}

TEST_F(LedgerCli, CostCenterRegisterOperations) {
    setup();
    // Adding Dental also creates its product, Dental-PROD. Adding it a second time fails, as does
    // adding an unknown code.
    const auto added = runJson("cost-centers add Dental");
    ASSERT_EQ(added["products"].size(), 1u);
    EXPECT_EQ(added["products"][0]["code"], "Dental-PROD");
    EXPECT_EQ(run("cost-centers add Dental").exitCode, 1);
    EXPECT_EQ(run("cost-centers add NotACode").exitCode, 1);

    const std::string id = added["id"];
    // Clearing the bucket leaves one unmapped cost centre, and that fails the GL checklist that
    // template export requires.
    EXPECT_EQ(run("cost-centers edit " + id + " --bucket \"\"").exitCode, 0);
    EXPECT_EQ(runJson("cost-centers list")["figures"]["unmapped"], 1);
    const auto blocked = run("gl template export " + m_dir.path().string());
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_NE(blocked.err.find("GL preflight failed: Complete the checklist before downloading template."),
              std::string::npos);
    EXPECT_EQ(run("cost-centers edit " + id + " --bucket Wardx").exitCode, 1);
    EXPECT_EQ(run("cost-centers edit " + id + " --bucket OP --service Dental").exitCode, 0);
    EXPECT_EQ(runJson("cost-centers list --search dental")["costCenters"].size(), 1u);

    // Disabling does not delete, so enabled stays at 38 while the total is 39.
    EXPECT_EQ(runJson("cost-centers disable " + id)["isActive"], false);
    EXPECT_EQ(runJson("cost-centers list")["figures"]["enabled"], 38);

    // Without --yes the delete is refused and names the products it would remove. With --yes the
    // cost centre and its one product go, bringing the total back to 38.
    const auto unconfirmed = run("cost-centers delete " + id);
    EXPECT_EQ(unconfirmed.exitCode, 1);
    EXPECT_NE(unconfirmed.err.find("This will also delete 1 associated product(s)."), std::string::npos);
    EXPECT_EQ(runJson("cost-centers list")["figures"]["total"], 39);
    EXPECT_EQ(runJson("cost-centers delete " + id + " --yes")["productsDeleted"], 1);
    EXPECT_EQ(runJson("cost-centers list")["figures"]["total"], 38);
}

TEST_F(LedgerCli, TemplateFilledByAnotherProgramRoundTripsInEveryForm) {
    setup();
    // The template has 206 rows but the filled fixtures have 207. Each import keeps the one
    // warning and still loads all 207 rows.
    const auto exported = runJson("gl template export " + m_dir.path().string());
    EXPECT_EQ(exported["rows"], 206);
    EXPECT_NE(exported["file"].get<std::string>().find("gl-template-Al_Noor_Hospital-2024-"), std::string::npos);

    // The same ledger saved as xlsx, xls and csv must give identical results. Each import replaces
    // the last, so the account count stays at 207.
    for (const char* form : {"xlsx", "xls", "csv"}) {
        const auto imported = runJson("gl import " + kLedgerFixtures + "gl-filled." + form);
        EXPECT_EQ(imported["loaded"], 207) << form;
        ASSERT_EQ(imported["warnings"].size(), 1u) << form;
        EXPECT_EQ(imported["saved"]["rowsTotal"], 207) << form;
        EXPECT_EQ(imported["saved"]["rowsEntered"], 5) << form;
        EXPECT_EQ(imported["saved"]["rowsExcluded"], 1) << form;
        // The three Genward amounts checked below make up 1,500,000.5 of this 1,501,000.5 included
        // total.
        EXPECT_DOUBLE_EQ(imported["saved"]["includedTotal"].get<double>(), 1501000.5) << form;

        std::map<std::string, json> byCode;
        const json listed = runJson("gl list");
        for (const auto& a : listed["glAccounts"]) byCode[a["code"].get<std::string>()] = a;
        ASSERT_EQ(byCode.size(), 207u) << form;
        EXPECT_DOUBLE_EQ(byCode["Genward-SWNurs"]["balance"].get<double>(), 1250000.5) << form;
        EXPECT_EQ(byCode["Genward-SWNurs"]["sourceAccountCode"], "5001") << form;
        EXPECT_EQ(byCode["Genward-SWNurs"]["sourceAccountName"], "Nursing salaries") << form;
        EXPECT_DOUBLE_EQ(byCode["Genward-MS"]["adjustedBalance"].get<double>(), 210000) << form;
        EXPECT_DOUBLE_EQ(byCode["Genward-MS"]["inclusionPercent"].get<double>(), 70) << form;
        EXPECT_DOUBLE_EQ(byCode["Genward-Hotel"]["balance"].get<double>(), 45000.125) << form;
        EXPECT_DOUBLE_EQ(byCode["Genward-Hotel"]["adjustedBalance"].get<double>(), 40000) << form;
        EXPECT_EQ(byCode["Genward-Hotel"]["exclusionReason"], "Shared kitchen, split with \"clinic\"") << form;
        EXPECT_EQ(byCode["OH-FIN-GS"]["isIncluded"], false) << form;
        EXPECT_EQ(byCode["OH-FIN-GS"]["exclusionReasonCode"], "OFFSET_REC") << form;
        EXPECT_EQ(byCode["Genward-GS"]["mappingProvenance"], "imported") << form;
        EXPECT_EQ(byCode["Genward-GS"]["overrideFlag"], true) << form;
        EXPECT_EQ(byCode["Genward-GS"]["sourceSystem"], "ERP") << form;
    }
    const auto view = runJson("gl list --ledger");
    EXPECT_DOUBLE_EQ(view["total"].get<double>(), 1501000.5);

    // The application's own export of the saved ledger reads back to the same ledger.
    const auto again = runJson("gl template export " + (m_dir.path() / "again.xlsx").string());
    EXPECT_EQ(again["rows"], 207);
    const auto reimported = runJson("gl import " + (m_dir.path() / "again.xlsx").string());
    EXPECT_DOUBLE_EQ(reimported["saved"]["includedTotal"].get<double>(), 1501000.5);
}

TEST_F(LedgerCli, AmountsThatVanishAreAllNamedAndFormulaTextLeavesAsText) {
    setup();
    // The 16 template columns, in the order the import expects them.
    const std::string header =
        "Account Code,Account Name,Source,Cost Center Code,Cost Center Name,Type,Bucket,Cost Type,"
        "Cost Type Description,Amount (AED),Treatment,Include %,Include Amount,Reason Code,Reason Note,Adjusted Amount\n";
    const auto path = m_dir.path() / "sloppy.csv";
    // Data rows are rows 2 to 5, the header being row 1. The account names start with characters a
    // spreadsheet would treat as a formula.
    std::ofstream(path, std::ios::binary)
        << header
        << "5001,=cmd|' /C calc'!A0,ERP,Genward,,,,SWNurs,,\"2,551,938.33\",Include 100%,,,,,\n"
        << "5002,+SUM(A1:A3),ERP,Genward,,,,MS,,\"(3,650,468.88)\",Include 100%,,,,,\n"
        << "5003,@SUM(1),ERP,Genward,,,,SWNurs,,1000,Include 100%,,,,,\n"
        << "5004,-2+3,ERP,Genward,,,,Hotel,,AED 100,Include 100%,,,,,\n";
    const auto r = run("gl import " + path.string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Row 4 has the same cost centre and cost type as row 2 and replaces it, dropping
    // 2,551,938.33. The parenthesised amount in row 3 and "AED 100" in row 5 both read as 0.
    for (const char* line :
         {"1 row(s) replaced earlier rows of the file; 2,551,938.33 AED of them is no longer counted.",
          "  Row 4 replaces row 2 (cost centre Genward, cost type SWNurs); 2,551,938.33 AED of row 2 is no longer counted\n",
          "  Row 3: Amount (AED) \"(3,650,468.88)\" is not a number; read as 0\n",
          "  Row 5: Amount (AED) \"AED 100\" is not a number; read as 0\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    // Importing the file again reports the same three warnings and the same replacement.
    const auto j = runJson("gl import " + path.string());
    EXPECT_EQ(j["warnings"].size(), 3u);
    EXPECT_EQ(j["replaced"]["rows"], 1);
    EXPECT_DOUBLE_EQ(j["replaced"]["amount"].get<double>(), 2551938.33);
    // Row 4's 1000 is the only amount left: row 2 was replaced, and rows 3 and 5 read as 0.
    EXPECT_DOUBLE_EQ(runJson("gl list --ledger")["total"].get<double>(), 1000);  // a cell that is not a number still reads as 0

    // Text typed by the analyst comes out of a CSV export as text, numbers as numbers.
    for (const char* name : {"=HYPERLINK(1)", "+SUM(A1:A3)", "@SUM(1)", "-2+3"})
        ASSERT_EQ(run(std::string("workspace create --name='") + name + "' --facility-id DOH-2").exitCode, 0) << name;
    const auto exported = run("store export workspaces --format csv");
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    for (const char* cell : {"'=HYPERLINK(1)", "'+SUM(A1:A3)", "'@SUM(1)", "'-2+3"})
        EXPECT_NE(exported.out.find(cell), std::string::npos) << cell << "\n" << exported.out;
    for (const char* cell : {",=HYPERLINK", ",+SUM", ",@SUM", ",-2+3"})
        EXPECT_EQ(exported.out.find(cell), std::string::npos) << cell;
}

// A good import comes first, so the later check can show that the rejected file left the saved
// ledger unchanged.
TEST_F(LedgerCli, TemplateWithBadRowsIsRejectedAsAWhole) {
    setup();
    ASSERT_EQ(run("gl import " + kLedgerFixtures + "gl-filled.csv").exitCode, 0);
    const auto bad = run("gl import " + kLedgerFixtures + "gl-bad.csv");
    EXPECT_EQ(bad.exitCode, 1);
    // Every bad row is listed in one message joined by " | ". The message must start with this
    // exact text.
    const std::string expected =
        "error: Upload failed: Row 3: Unknown Cost Center Code \"Nowhere\" | Row 4: Invalid cost type \"Salaries\" | "
        "Row 5: Included amount cannot be negative. | Row 6: Reason Code is required for excluded/partial treatment. | "
        "Row 7: Reason Note is required when Reason Code is OTHER. | Row 8: Invalid treatment value \"half\" | "
        "Row 9: Cost Center Code is required.";
    EXPECT_EQ(bad.err.rfind(expected, 0), 0u) << bad.err;
    // The listing runs to row 22 and ends there, with no mention of row 23.
    EXPECT_NE(bad.err.find("Row 22: Cost Center Code is required.\n"), std::string::npos);
    EXPECT_EQ(bad.err.find("Row 23"), std::string::npos);
    EXPECT_DOUBLE_EQ(runJson("gl list --ledger")["total"].get<double>(), 1501000.5);  // unchanged

    const auto pdf = m_dir.path() / "statement.xlsx";
    { std::ofstream(pdf) << "%PDF-1.7\n"; }
    // The file is named .xlsx but starts with a PDF header, and the import rejects it as a PDF by
    // its content.
    EXPECT_NE(run("gl import " + pdf.string()).err.find("Upload failed: The file is a PDF document"), std::string::npos);
}

}  // namespace
