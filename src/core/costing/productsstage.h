#pragma once
// What the Products stage shows and does over a workspace's products: the
// counters, the product list's filters and search, and linking products to
// final cost centres one by one, in bulk or by bucket.

#include "common/result.h"
#include "costing/mappingissues.h"
#include "costing/productcostdiagnostics.h"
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

// A product that "Auto-link by bucket" would link, and the final cost centre it would take.
struct AutoLink {
    std::string productId;
    std::string costCenterId;
};
// Each unlinked product whose bucket has a final cost centre, with the last
// such centre read when several share the bucket.
std::vector<AutoLink> autoLinkSuggestions(const std::vector<store::CostingProduct>& products,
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
// The products linked before a failure are committed together.
LinkOutcome linkProducts(store::Store& store, const std::vector<std::string>& productIds,
                         std::string_view costCenterId);
// "Auto-link by bucket": each unlinked product to the final cost centre of its
// bucket (the last one read when several share a bucket).
LinkOutcome autoLinkByBucket(store::Store& store, std::string_view workspaceId);

// The coverage gaps of the latest costing-run manifest of the period (of the
// whole workspace when no period is given); none when there is no manifest.
std::optional<std::vector<CoverageGap>> latestCoverageGaps(store::Store& store, std::string_view workspaceId,
                                                           const std::optional<std::string>& periodId);
// "Latest costing linkage gaps: Ward (no applicable linked products), ..."; empty without gaps.
std::string coverageGapsLine(const std::vector<CoverageGap>& gaps);

// Everything the stage shows, read in one go.
struct ProductsStageData {
    std::vector<store::CostingProduct> products;         // every product of the workspace, in key order
    std::vector<store::CostCenter> finals;               // the final cost centres, in key order
    std::vector<store::ProductMappingIssue> openIssues;  // largest volume first
    std::vector<IssueMapping> suggested;                 // the open issues with a suggestion, in queue order
    ProductCounters counters;
    std::vector<store::CostingProduct> unlinked;         // active patient products without linkage
    std::vector<AutoLink> autoLinks;
    std::optional<std::vector<CoverageGap>> coverageGaps;
};
ProductsStageData loadProductsStage(store::Store& store, std::string_view workspaceId,
                                    const std::optional<std::string>& periodId);

}  // namespace orvane::costing
