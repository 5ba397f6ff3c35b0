#pragma once
// Totals of a product cost run for review: cost and row count by product,
// cost by bucket, each with its share of the run's total.

#include "common/progress.h"
#include "store/records/costingrecords.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::costing {

struct ProductCostTotal {
    std::string productId;  // empty for rows without a product
    std::string productCode;
    std::string productName;
    std::int64_t records = 0;  // rows of the product
    double totalCost = 0;
    double percent = 0;  // of the run's total cost, 0 when that is 0
};

struct BucketCostTotal {
    std::string bucket;
    double totalCost = 0;
    double percent = 0;
};

struct ProductCostSummary {
    std::int64_t rows = 0;
    double totalCost = 0;
    std::vector<ProductCostTotal> products;  // largest total first, then by product id
    std::vector<BucketCostTotal> buckets;    // largest total first, then by bucket
};

// Adds rows one at a time, for runs too large to hold.
class ProductCostSummarizer {
public:
    void add(const store::ProductCost& row);
    ProductCostSummary finish() const;

private:
    std::int64_t m_rows = 0;
    std::map<std::string, ProductCostTotal> m_products;
    std::map<std::string, double> m_buckets;
};

ProductCostSummary summarizeProductCosts(const std::vector<store::ProductCost>& rows);

// The summary of a stored run, read row by row; stops early (with what it has
// read) when cancelled.
ProductCostSummary summarizeProductCostRun(store::Store& store, std::string_view runId,
                                           const CancelToken* cancel = nullptr);

}  // namespace orvane::costing
