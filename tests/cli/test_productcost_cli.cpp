// Product cost runs through the command line: listing the runs of the active
// period and exporting the latest run's rows as CSV.

#include "cli/hospitalcli.h"

#include "costing/productcosting.h"
#include "ledger/costcenters.h"
#include "store/records/claimrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

namespace {

using nlohmann::json;
namespace store = orvane::store;

// Builds on HospitalCli, which provides m_dir, m_ws, run and runJson.
class ProductCostCli : public orvane::testing::HospitalCli {
protected:
    // A stored run of the active period with rows for the claims given.
    std::vector<store::ProductCost> storeRun(const std::string& id, const std::string& createdAt,
                                             const std::vector<std::string>& claims) {
        // The store is opened in the same directory the CLI uses, and it goes out of scope when
        // this function returns, before the test runs any command.
        auto s = store::Store::openInDir(m_dir.path());
        store::ProductCostRun r;
        r.id = id;
        r.workspaceId = m_ws;
        // This needs HospitalCli to have set an active period, because the optional is
        // dereferenced without a check.
        r.periodId = *store::getSettings(*s).activePeriodId;
        r.status = "completed";
        // The counts follow the claims: two claims give a record count of 2 and a total cost of
        // 20.0.
        r.recordCount = static_cast<std::int64_t>(claims.size());
        r.totalCost = 10.0 * static_cast<double>(claims.size());
        // A fixed warning count that the run listing is expected to report.
        r.warningCount = 3;
        r.createdAt = createdAt;
        orvane::costing::createProductCostRun(*s, r);
        std::vector<store::ProductCost> rows;
        for (const auto& claim : claims) {
            store::ProductCost row;
            row.claimId = claim;
            row.productId = "prod-1";
            row.productCode = "LAB";
            // The comma and the quotes in this name exercise CSV quoting in the export.
            row.productName = "Lab, \"panel\"";
            row.costBucket = "Laboratory";
            row.quantity = 1;
            row.rvuWeight = 1;
            row.weight = 1;
            row.directCost = 10;
            row.totalCost = 10;
            rows.push_back(row);
        }
        orvane::costing::saveProductCosts(*s, r, rows);
        // The rows are read back from the store, so the export is compared with what was saved
        // rather than with the rows built here.
        return orvane::costing::productCostsOfRun(*s, id);
    }
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(ProductCostCli, RunsListsThePeriodsRunsNewestFirst) {
    const auto none = run("costing runs");
    EXPECT_EQ(none.exitCode, 0) << none.err;
    EXPECT_NE(none.out.find("No costing run available. Run costing first."), std::string::npos);

    // The run stored second has the later createdAt, and the listing puts it first.
    storeRun("pcrun-old", "2025-01-01T00:00:00.000Z", {"C1"});
    storeRun("pcrun-new", "2025-02-01T00:00:00.000Z", {"C1", "C2"});
    const json listed = runJson("costing runs");
    ASSERT_EQ(listed["runs"].size(), 2u);
    EXPECT_EQ(listed["runs"][0]["id"], "pcrun-new");
    EXPECT_EQ(listed["runs"][0]["recordCount"], 2);
    EXPECT_EQ(listed["runs"][0]["warningCount"], 3);
    EXPECT_EQ(listed["runs"][0]["status"], "completed");
    const auto text = run("costing runs");
    EXPECT_NE(text.out.find("pcrun-new"), std::string::npos);
    // The text form ends with a run count, "2 run(s)" for the two runs stored above.
    EXPECT_NE(text.out.find("2 run(s)"), std::string::npos);
}

TEST_F(ProductCostCli, ExportCsvWritesTheLatestRunOrSaysWhy) {
    const auto file = m_dir.path() / "costs.csv";
    const auto none = run("costing export-csv '" + file.string() + "'");
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("No costing run available. Run costing first."), std::string::npos);
    // A failed export creates no file.
    EXPECT_FALSE(std::filesystem::exists(file));

    storeRun("pcrun-old", "2025-01-01T00:00:00.000Z", {"C9"});
    const auto rows = storeRun("pcrun-new", "2025-02-01T00:00:00.000Z", {"C1", "C2"});
    const json done = runJson("costing export-csv '" + file.string() + "'");
    EXPECT_EQ(done["rows"], 2);
    EXPECT_EQ(done["runId"], "pcrun-new");
    // The file matches only the newer run's rows; the older run's C9 row is not in it.
    EXPECT_EQ(read(file), orvane::costing::productCostsCsv(rows));
    // The field is wrapped in quotes and its embedded quotes are doubled, so Lab, "panel" becomes
    // "Lab, ""panel""".
    EXPECT_NE(read(file).find("\"Lab, \"\"panel\"\"\""), std::string::npos);

    struct Case {
        const char* name;
        std::string path;
        const char* message;
    };
    // The first path has a missing parent folder, and the second names an existing directory as
    // the target.
    const Case cases[] = {
        {"a folder that does not exist", (m_dir.path() / "nowhere" / "x.csv").string(), "does not exist"},
        {"a folder in place of the file", m_dir.path().string(), "is a folder, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run("costing export-csv '" + c.path + "'");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The earlier export is untouched by the failures.
    EXPECT_EQ(read(file), orvane::costing::productCostsCsv(rows));
}

// One laboratory claim with its encounter, a GL row of the laboratory and an
// approved allocation run: enough for the engine to cost it.
TEST_F(ProductCostCli, EncounterShowAndCostLineage) {
    // Will hold the id of the final Laboratory cost centre from the seeded workspace.
    std::string lab;
    {
        auto s = store::Store::openInDir(m_dir.path());
        const auto periodId = *store::getSettings(*s).activePeriodId;
        for (const auto& cc : orvane::ledger::listCostCenters(*s, m_ws))
            if (cc.type == "final" && cc.bucket == std::optional<std::string>("Laboratory")) lab = cc.id;
        ASSERT_FALSE(lab.empty());
        store::GlAccount g;
        g.id = "gl-lab";
        g.workspaceId = m_ws;
        g.costCenterId = lab;
        g.costType = "SWNurs";
        // This balance of 1200 is the pool that the single laboratory cost line is expected to
        // carry.
        g.balance = g.adjustedBalance = 1200;
        s->putRecord(g);
        store::AllocationRun run;
        run.id = "run-1";
        run.workspaceId = m_ws;
        run.periodId = periodId;
        // An approved allocation run whose only result is the final Laboratory centre, which is
        // what the engine costs from.
        run.status = "approved";
        run.createdAt = "2025-01-01T00:00:00.000Z";
        store::AllocationResult r;
        r.costCenterId = lab;
        r.costCenterType = "final";
        r.costBucket = "Laboratory";
        run.results = {r};
        s->putRecord(run);
        store::Claim c;
        c.id = "claim-1";
        c.workspaceId = m_ws;
        c.claimId = "X1";
        c.encounterStart = "01/03/2024 08:00";
        c.encounterEnd = "01/03/2024 09:00";
        // One activity of type 3 with quantity 1.
        c.activitiesJson = R"([{"type":3,"code":"85025","quantity":1}])";
        s->putRecord(c);
        store::Encounter e;
        e.id = "enc-X1";
        e.workspaceId = m_ws;
        // The encounter number equals the claim's claimId, X1, which is the key that "encounters
        // show" and "costing explain" look up.
        e.encounterNumber = "X1";
        e.type = "outpatient";
        e.costCenterId = lab;
        s->putRecord(e);
    }
    const auto before = run("encounters show X1");
    EXPECT_EQ(before.exitCode, 0) << before.err;
    // Before the engine runs, the encounter is found but has no cost lines.
    EXPECT_NE(before.out.find("No cost lines: run costing first."), std::string::npos);
    const auto missing = run("encounters show NOPE");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("No encounter for claim NOPE"), std::string::npos);

    ASSERT_EQ(run("costing engine").exitCode, 0);
    const json shown = runJson("encounters show X1");
    ASSERT_EQ(shown["costs"].size(), 1u);
    EXPECT_EQ(shown["costs"][0]["bucket"], "Laboratory");
    // The sole claim takes the whole 1200 pool onto one Laboratory line.
    EXPECT_EQ(shown["costs"][0]["amount"], 1200);
    EXPECT_NE(run("encounters show X1").out.find("1 line(s)"), std::string::npos);

    const json explained = runJson("costing explain X1");
    ASSERT_EQ(explained["lines"].size(), 1u);
    const auto& line = explained["lines"][0];
    EXPECT_EQ(line["pool"], 1200);
    // A share of 1 means the one claim carries all of the pool, whose source is the laboratory
    // centre.
    EXPECT_EQ(line["share"], 1);
    EXPECT_EQ(line["sources"][0]["costCenterId"], lab);
    const auto text = run("costing explain X1");
    // The text form names the bucket together with the GL cost type.
    EXPECT_NE(text.out.find("Laboratory SWNurs"), std::string::npos) << text.out;
    const auto unknown = run("costing explain NOPE");
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("Claim NOPE not found in this workspace."), std::string::npos);
}

}  // namespace
