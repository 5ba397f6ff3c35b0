// Review totals of a product cost run: products and buckets largest first,
// rows without a product kept together, shares of the run's total, and the
// same totals read back from a stored run.

#include "costing/productcostsummary.h"

#include "store/productcostruns.h"

#include "costingfixture.h"

#include <gtest/gtest.h>

namespace orvane::costing {
namespace {

store::ProductCost row(const std::string& claim, const std::string& bucket, const std::string& product, double cost) {
    store::ProductCost r;
    r.claimId = claim;
    r.costBucket = bucket;
    r.productId = product;
    r.productCode = product.empty() ? "" : "CODE-" + product;
    r.productName = product.empty() ? "" : product + " name";
    r.totalCost = cost;
    return r;
}

const std::vector<store::ProductCost> kRows = {
    row("C1", "Laboratory", "lab", 100), row("C2", "Laboratory", "lab", 50), row("C1", "Ward", "ward", 300),
    row("C2", "Ward", "", 25),           row("C3", "Imaging", "img", 25),
};

TEST(ProductCostSummary, TotalsByProductAndBucketLargestFirst) {
    const auto s = summarizeProductCosts(kRows);
    EXPECT_EQ(s.rows, 5);
    EXPECT_DOUBLE_EQ(s.totalCost, 500);
    struct Want {
        std::string id;
        std::int64_t records;
        double total, percent;
    };
    // Equal totals keep product-id order: "" (no product) before "img".
    const std::vector<Want> products = {{"ward", 1, 300, 60}, {"lab", 2, 150, 30}, {"", 1, 25, 5}, {"img", 1, 25, 5}};
    ASSERT_EQ(s.products.size(), products.size());
    for (std::size_t i = 0; i < products.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.products[i].productId, products[i].id);
        EXPECT_EQ(s.products[i].records, products[i].records);
        EXPECT_DOUBLE_EQ(s.products[i].totalCost, products[i].total);
        EXPECT_DOUBLE_EQ(s.products[i].percent, products[i].percent);
    }
    EXPECT_EQ(s.products[0].productCode, "CODE-ward");
    const std::vector<std::pair<std::string, double>> buckets = {{"Ward", 325}, {"Laboratory", 150}, {"Imaging", 25}};
    ASSERT_EQ(s.buckets.size(), buckets.size());
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        EXPECT_EQ(s.buckets[i].bucket, buckets[i].first);
        EXPECT_DOUBLE_EQ(s.buckets[i].totalCost, buckets[i].second);
        EXPECT_DOUBLE_EQ(s.buckets[i].percent, buckets[i].second / 5);
    }
}

// A run whose rows net to zero has no shares to give: every percent is 0, not a division by zero.
TEST(ProductCostSummary, ZeroTotalGivesZeroShares) {
    const auto s = summarizeProductCosts({row("C1", "Ward", "a", 10), row("C2", "Ward", "b", -10)});
    EXPECT_DOUBLE_EQ(s.totalCost, 0);
    for (const auto& p : s.products) EXPECT_DOUBLE_EQ(p.percent, 0);
    EXPECT_DOUBLE_EQ(s.buckets.at(0).percent, 0);
    EXPECT_TRUE(summarizeProductCosts({}).products.empty());
}

class StoredSummaryTest : public testing::CostingTest {};

// The stored run gives the totals of its own rows only, not those of another run.
TEST_F(StoredSummaryTest, ReadsOneStoredRun) {
    const auto period = store::findOrCreatePeriod(*m_store, m_ws.id, 2025);
    auto save = [&](const std::string& id, const std::vector<store::ProductCost>& rows) {
        store::ProductCostRun run;
        run.id = id;
        run.workspaceId = m_ws.id;
        run.periodId = period.id;
        run.status = "completed";
        run.recordCount = static_cast<std::int64_t>(rows.size());
        run.createdAt = "2026-01-01T00:00:00.000Z";
        store::createProductCostRun(*m_store, run);
        store::saveProductCosts(*m_store, run, rows);
    };
    save("run-a", kRows);
    save("run-b", {row("C9", "OR", "or", 7000)});
    const auto s = summarizeProductCostRun(*m_store, "run-a");
    EXPECT_EQ(s.rows, 5);
    EXPECT_DOUBLE_EQ(s.totalCost, 500);
    EXPECT_EQ(s.products.front().productId, "ward");
    EXPECT_EQ(s.buckets.front().bucket, "Ward");
}

}  // namespace
}  // namespace orvane::costing
