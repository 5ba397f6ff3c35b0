#include "costing/wipprioryear.h"

#include "sheets/sheets.h"
#include "store/records/workspacerecords.h"

#include "costingrunfixture.h"

#include <fstream>

namespace orvane::costing {
namespace {

using testing::CostingRunTest;

class WipPriorYear : public CostingRunTest {
protected:
    std::filesystem::path file(const std::string& name, const std::string& content) {
        const auto path = m_dir.path() / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    Result<WipImportResult> import(const std::filesystem::path& path, bool acknowledged) {
        return importWipPriorYearCosts(*m_store, m_ws.id, m_period.id, path, acknowledged);
    }

    std::vector<store::WipPriorYearCost> stored() { return listWipPriorYearCosts(*m_store, m_ws.id, m_period.id); }
};

struct ShapeCase {
    const char* name;
    const char* csv;
    const char* mode;             // of the claim C1
    double amount;                // its prior-year amount
    bool approximated;
};

TEST_F(WipPriorYear, FileShapesGiveTheirModes) {
    const ShapeCase cases[] = {
        {"cost types", "ClaimID,WardSWNurs,Ward-MS,PriorYearAmount\nC1,100,20.5,999\n", "bucket_type", 120.5, false},
        {"bucket totals", "ClaimID,Ward Direct,ICU Overhead,PriorYearAmount\nC1,100,30,999\n", "bucket_total", 130, true},
        {"total only", "Claim,PriorYearAmount\nC1,\"1,250.50\"\n", "total_only", 1250.5, true},
        {"tiny total still counts", "ClaimID,PriorAmount\nC1,0.004\n", "total_only", 0.004, true},
        {"tiny bucket falls to the total", "ClaimID,WardDirect,PriorAmount\nC1,0.004,5\n", "total_only", 5, true},
        {"cost type wins over totals", "ClaimID,OR Direct,OR-MS\nC1,40,60\n", "bucket_type", 60, false},
        {"first filled claim column", "Claim,ClaimID,PriorAmount\n,C1,7\n", "total_only", 7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = import(file("wip.csv", c.csv), true);
        ASSERT_TRUE(r.ok()) << r.error();
        const auto records = stored();
        ASSERT_EQ(records.size(), 1u);
        const auto& w = records.front();
        EXPECT_EQ(w.id, m_ws.id + "|" + m_period.id + "|C1");
        EXPECT_EQ(w.mode, c.mode);
        EXPECT_NEAR(priorYearAmount(w), c.amount, 1e-9);
        EXPECT_EQ(w.isApproximated, c.approximated);
        EXPECT_EQ(w.acknowledgedApproximation.value_or(false), c.approximated);
        EXPECT_EQ(w.sourceFile, (m_dir.path() / "wip.csv").string());
        m_store->deleteRecord<store::WipPriorYearCost>(w.id);
    }
}

TEST_F(WipPriorYear, BucketTypeEntriesAndTotalsKeepTheirBuckets) {
    ASSERT_TRUE(import(file("a.csv", "ClaimID,PriorYear,WardSWNurs,ICU_Depreciation\nC1,2024/25,10,-3\n"), false).ok());
    ASSERT_TRUE(import(file("b.csv", "ClaimID,Ward_Direct,Ward Overhead,ICU Direct\nC2,1,2,4\n"), true).ok());
    const auto records = stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].priorPeriodYear, 2024);
    ASSERT_TRUE(records[0].costsByBucketType);
    ASSERT_EQ(records[0].costsByBucketType->size(), 2u);
    EXPECT_EQ((*records[0].costsByBucketType)[1].bucket, "ICU");
    EXPECT_EQ((*records[0].costsByBucketType)[1].costType, "Depreciation");
    EXPECT_EQ((*records[0].costsByBucketType)[1].amount, -3);
    ASSERT_TRUE(records[1].bucketTotals);
    EXPECT_EQ(records[1].bucketTotals->at("Ward").direct, 1);
    EXPECT_EQ(records[1].bucketTotals->at("Ward").overhead, 2);
    EXPECT_EQ(records[1].bucketTotals->at("ICU").direct, 4);
    EXPECT_FALSE(records[1].priorPeriodYear);
}

TEST_F(WipPriorYear, LaterRowReplacesEarlierAndAuditCountsEveryApproximatedRow) {
    const auto path = file("wip.csv", "ClaimID,PriorYearAmount\nC1,10\n,50\nC2,0\nC1,25\nC3,abc\nC4,3\n");
    const auto r = import(path, true);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->recordCount, 2);
    EXPECT_EQ(r->approximatedCount, 3);
    EXPECT_EQ(r->message, "Imported 2 prior-year cost records.");
    const auto records = stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].claimId, "C1");
    EXPECT_EQ(records[0].totalAmount, 25);
    EXPECT_EQ(records[1].claimId, "C4");

    const auto audit = store::listAuditEntries(*m_store, m_ws.id, std::nullopt);
    ASSERT_FALSE(audit.empty());
    const auto& e = audit.front();
    EXPECT_EQ(e.action, "WIP_IMPORT");
    EXPECT_EQ(e.entityType, "wipPriorYearCosts");
    EXPECT_EQ(e.entityId, "ws:" + m_ws.id);
    ASSERT_TRUE(e.afterValue);
    EXPECT_EQ((*e.afterValue)["recordCount"], 2);
    EXPECT_EQ((*e.afterValue)["approximatedCount"], 3);
    EXPECT_EQ((*e.afterValue)["sourceFile"], path.string());
}

struct FailureCase {
    const char* name;
    const char* fileName;
    const char* content;
    bool acknowledged;
    const char* message;
};

TEST_F(WipPriorYear, BadFilesStoreNothing) {
    store::WipPriorYearCost kept;
    kept.claimId = "KEEP";
    kept.mode = "total_only";
    kept.totalAmount = 1;
    kept.isApproximated = true;
    kept.acknowledgedApproximation = true;
    ASSERT_EQ(saveWipPriorYearCosts(*m_store, m_ws.id, m_period.id, {kept}), 1);

    const FailureCase cases[] = {
        {"header only", "a.csv", "ClaimID,PriorYearAmount\n", false, "No rows found in file"},
        {"no usable row", "b.csv", "ClaimID,WardDirect,Note\nC1,0.004,x\n,5,\n", true,
         "No usable rows found. Expected ClaimID + amounts."},
        {"totals without acknowledgment", "c.CSV", "ClaimID,WardSWNurs,WardDirect,PriorAmount\nC1,5,,\nC2,,5,\nC3,,,9\n",
         false, "File contains 2 row(s) that require approximation. Check the acknowledgment box and import again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = import(file(c.fileName, c.content), c.acknowledged);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.message);
    }
    // A workbook that is no workbook: the reader's message.
    const auto broken = import(file("d.xlsx", "ClaimID,PriorAmount\nC1,5\n"), true);
    ASSERT_FALSE(broken.ok());
    EXPECT_FALSE(broken.error().empty());

    const auto records = stored();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().claimId, "KEEP");
    for (const auto& e : store::listAuditEntries(*m_store, m_ws.id, std::nullopt)) EXPECT_NE(e.action, "WIP_IMPORT");
}

TEST_F(WipPriorYear, ReadsTheFirstSheetOfAWorkbook) {
    sheets::WriteSheet sheet;
    sheet.name = "WIP";
    sheet.rows = {{"Claim ID", "Ward SWNurs", "Prior Year"}, {"C9", 12.25, 2024.0}};
    const auto path = m_dir.path() / "wip.xlsx";
    ASSERT_TRUE(sheets::writeXlsx(path, {sheet}).ok());
    const auto r = import(path, false);
    ASSERT_TRUE(r.ok()) << r.error();
    const auto records = stored();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].claimId, "C9");
    EXPECT_EQ(records[0].priorPeriodYear, 2024);
    EXPECT_NEAR(priorYearAmount(records[0]), 12.25, 1e-9);
}

}  // namespace
}  // namespace orvane::costing
