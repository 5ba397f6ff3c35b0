// orvane allocation and orvane minutes through the command line, on a
// hospital set up from the template with a filled GL and driver template.

#include "cli/hospitalcli.h"
#include "sheets/csv.h"
#include "sheets/sheets.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace {

using nlohmann::json;

// Adds two helpers to HospitalCli. One writes input files into the test directory. The other fills
// in and imports a GL, so the allocation commands have ledger data to work on.
class AllocationCli : public orvane::testing::HospitalCli {
protected:
    // Writes in binary mode so line endings stay exactly as given, and replaces any earlier file
    // of the same name. Returns the path as a string so it can be appended to a command line.
    std::string write(const std::string& name, const std::string& text) {
        const auto path = m_dir.path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // The GL template fixture with an amount on every row.
    void importGl() {
        // Reads the filled GL fixture with a cap of 1 << 24 bytes (16 MiB), then rewrites its
        // amount and treatment columns before importing it.
        const std::string fixture = std::string(ORVANE_FIXTURES_DIR) + "/ledger/gl-filled.csv";
        auto bytes = orvane::sheets::readFileBytes(fixture, 1 << 24);
        ASSERT_TRUE(bytes.ok());
        auto sheet = orvane::sheets::readCsv(*bytes);
        ASSERT_TRUE(sheet.ok());
        const auto rows = sheet->textRows();
        std::vector<std::vector<std::string>> out;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            auto row = rows[r];
            // Pads every row, the header included, to the template's 16 columns so indices 9 to 15
            // exist even in short rows.
            row.resize(16);
            // Row 0 is the header and is passed through unchanged.
            if (r > 0) {
                // Gives each data row a distinct non-zero amount. For example, row 1 becomes
                // "10137.25" and row 2 becomes "10274.25".
                row[9] = std::to_string(10'000 + 137 * r) + ".25";  // Amount (AED)
                row[10] = "Include 100%";
                // Clears Include %, Include Amount, Reason Code and Reason Note, which would
                // otherwise have to agree with the new "Include 100%" treatment.
                for (int c : {11, 12, 13, 14}) row[static_cast<std::size_t>(c)].clear();
            }
            out.push_back(row);
        }
        // A failed ASSERT here returns only from importGl, so the calling test carries on past it.
        ASSERT_EQ(run("gl import " + write("gl.csv", orvane::sheets::writeCsv(out))).exitCode, 0);
    }
    // Staff, floor and asset values for everyone; patient volumes for finals, not applicable on overheads.
    std::string driversCsv() {
        // Every overhead and final cost centre gets the seven general statistics as imported and
        // applicable. Finals also get the nine patient statistics. Overheads get those nine as 0
        // with Applicable N, plus three salary statistics as 0 and N.
        std::string csv = "Cost Center Code,Cost Center Name,Statistic,Value,Source,Applicable,Comment\n";
        // One counter runs across all cost centres and statistics so the values vary. General
        // values fall in 10..26 and patient values in 5..27, so none is zero. For example, the
        // first AllFTE gets 10 + 1 % 17 = 11.
        int n = 0;
        // Reads the codes from the register, so the file matches whatever cost centres the fixture
        // set up.
        const json listed = runJson("cost-centers list");
        for (const auto& cc : listed["costCenters"]) {
            const bool overhead = cc["type"] == "overhead";
            const std::string code = cc["code"];
            for (const char* s : {"AllFTE", "Floor", "Roster", "Computers", "Phones", "TotAss", "AssetCosts"})
                csv += code + ",," + s + "," + std::to_string(10 + (++n % 17)) + ",imported,Y,\n";
            for (const char* s : {"MedFTE", "NurseFTE", "AlliedFTE", "MedAss", "ActualPatUnits", "AllPats", "InpatAll",
                                  "OBD", "OutpatOcc"})
                csv += code + ",," + s + "," + (overhead ? "0,imported,N,\n" : std::to_string(5 + (++n % 23)) + ",imported,Y,\n");
            if (overhead)
                for (const char* s : {"ExpSalwageMed", "ExpSalwageNurse", "ExpSalwageAH"}) csv += code + ",," + s + ",0,,N,\n";
        }
        return write("drivers.csv", csv);
    }
};

// The order matters. Readiness fails before any GL exists. After the GL import, drivers are
// exported and imported, autofilled and checked. Then overrides, preview and two runs follow, and
// only the latest run can be approved.
TEST_F(AllocationCli, StatisticsRunsAndApproval) {
    const auto notReady = run("allocation readiness");
    EXPECT_EQ(notReady.exitCode, 1);
    EXPECT_NE(notReady.err.find("error: "), std::string::npos);
    importGl();

    const auto exported = runJson("allocation drivers export " + m_dir.path().string());
    EXPECT_EQ(std::filesystem::path(exported["file"].get<std::string>()).filename(),
              "allocation-drivers-Al_Noor_Hospital-2024.xlsx");
    EXPECT_GT(exported["rows"].get<int>(), 37);

    // Both bad rows are reported in one error joined by " | ". Row numbers count the header as row
    // 1, so the first data row is row 2. The -1 value is rejected as well as the unknown code.
    const auto bad = run("allocation drivers import " +
                         write("bad.csv", "Cost Center Code,Cost Center Name,Statistic,Value,Source,Applicable,Comment\n"
                                          "NOPE,,Floor,1,,,\nOH-HR,,Floor,-1,,,\n"));
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("Row 2: Unknown Cost Center Code \"NOPE\" | Row 3: Invalid Value \"-1\""), std::string::npos)
        << bad.err;

    const auto imported = runJson("allocation drivers import " + driversCsv());
    const int rows = imported["updated"];
    const auto filled = runJson("allocation autofill");
    // Autofill skips every row the import just set, so the skipped count equals the import's
    // updated count.
    EXPECT_EQ(filled["skippedManual"], rows);  // imported values are kept
    EXPECT_GT(filled["updated"].get<int>(), 0);
    const auto ready = runJson("allocation readiness");
    EXPECT_EQ(ready["isReady"], true);
    EXPECT_EQ(ready["readyCount"], 26);

    // Accepts the statistic name in lower case. An unknown statistic or cost centre exits 1, while
    // a missing argument or an unknown method is a usage error and exits 2.
    EXPECT_EQ(runJson("allocation override OH-HR allfte")["overrides"].size(), 1u);
    EXPECT_EQ(run("allocation override OH-HR Bogus").exitCode, 1);
    EXPECT_EQ(run("allocation override OH-HR").exitCode, 2);
    EXPECT_EQ(run("allocation override NOPE AllFTE").exitCode, 1);
    EXPECT_EQ(run("allocation run --method sideways").exitCode, 2);

    const auto preview = runJson("allocation preview --method step-down");
    EXPECT_EQ(preview["canProceed"], true);
    EXPECT_EQ(preview["overheadPreviews"].size(), 26u);

    // With no --method the run uses the saved method and reports it as "step_down", the underscore
    // form of the preview's "step-down".
    const auto stepDown = runJson("allocation run");  // the saved method
    EXPECT_EQ(stepDown["method"], "step_down");
    EXPECT_EQ(stepDown["checks"]["overheadsCleared"], true);
    const auto reciprocal = runJson("allocation run --method reciprocal");
    EXPECT_EQ(reciprocal["checks"]["conserved"], true);
    EXPECT_EQ(reciprocal["reproduced"], true);
    // The reciprocal run is reproduced from its inputs and conserves cost, with the largest
    // difference from the exact solution under 0.05.
    EXPECT_LT(reciprocal["checks"]["maxExactDifference"].get<double>(), 0.05);

    EXPECT_EQ(runJson("allocation runs").size(), 2u);
    // The step-down run is no longer the latest after the reciprocal run, so approving it fails.
    // Approving with no ID takes the latest run, and a second approval of it fails.
    EXPECT_EQ(run("allocation approve " + stepDown["id"].get<std::string>()).exitCode, 1);  // not the latest
    EXPECT_EQ(runJson("allocation approve")["status"], "approved");
    EXPECT_EQ(run("allocation approve").exitCode, 1);
    const auto shown = run("allocation show " + stepDown["id"].get<std::string>());
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_NE(shown.out.find("Step-Down method"), std::string::npos);
    EXPECT_NE(shown.out.find("Recomputed from its recorded inputs: identical to the cent."), std::string::npos);
}

// C1 appears twice but counts as one record, giving 2. A row may leave either minutes or level
// empty. A non-numeric minutes value is rejected with its row number, and a file with only a
// ClaimID column is refused.
TEST_F(AllocationCli, MinutesImport) {
    const auto ok = runJson("minutes import " + write("m.csv", "ClaimID,ICUMinutes,ICULevel\nC1,90,\nC2,,Level 2\nC1,95,\n"));
    EXPECT_EQ(ok["recordCount"], 2);
    const auto bad = run("minutes import " + write("b.csv", "ClaimID,ICUMinutes\nC1,ninety\n"));
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("Row 2: Invalid ICUMinutes value \"ninety\""), std::string::npos) << bad.err;
    EXPECT_EQ(run("minutes import " + write("n.csv", "ClaimID\nC1\n")).exitCode, 1);
}

}  // namespace
