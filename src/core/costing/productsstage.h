#pragma once
// What the Products stage shows and does over a workspace's products: the
// counters, the product list's filters and search, and linking products to
// final cost centres one by one, in bulk or by bucket.

#include "common/result.h"
#include "store/records/ledgerrecords.h"
#include "store/store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::costing {

// The counters, over patient-scope products.
struct ProductCounters {
    std::int64_t total = 0;
    std::int64_t enabled = 0;
    std::int64_t withActivityMapping = 0;
    std::int64_t needActivityMapping = 0;
    std::int64_t needLinkage = 0;       // active and not linked
    std::int64_t newActivityCodes = 0;  // open mapping issues
};
ProductCounters productCounters(const std::vector<store::CostingProduct>& products,
                                const std::vector<store::CostCenter>& finals, std::int64_t openIssues);
ProductCounters productCounters(store::Store& store, std::string_view workspaceId);

struct ProductFilter {
    std::string category = "All";  // "All" or a product category
    std::string search;            // case-blind substring of name, code or an activity code
    bool unresolvedOnly = false;   // without activity mapping or not linked
};
bool matchesProductSearch(const store::CostingProduct& product, std::string_view search);
// The patient-scope products that pass the filter, in the order given.
std::vector<store::CostingProduct> filterProducts(const std::vector<store::CostingProduct>& products,
                                                  const std::vector<store::CostCenter>& finals,
                                                  const ProductFilter& filter);

// Active patient products that are not linked to a final cost centre.
std::vector<store::CostingProduct> unlinkedProducts(const std::vector<store::CostingProduct>& products,
                                                    const std::vector<store::CostCenter>& finals);

// Sets costCenterId and one primary binding. "Select a valid final cost center"
// when the cost centre is not a final one of the product's workspace.
Result<store::CostingProduct> linkProduct(store::Store& store, std::string_view productId,
                                          std::string_view costCenterId);

struct LinkOutcome {
    std::size_t linked = 0;
    std::string message;
    std::optional<Error> failure;  // the first failure; products linked before it stay linked
};
// "Link Selected": one product after another, stopping at the first failure.
LinkOutcome linkProducts(store::Store& store, const std::vector<std::string>& productIds,
                         std::string_view costCenterId);
// "Auto-link by bucket": each unlinked product to the final cost centre of its
// bucket (the last one read when several share a bucket).
LinkOutcome autoLinkByBucket(store::Store& store, std::string_view workspaceId);

}  // namespace orvane::costing
