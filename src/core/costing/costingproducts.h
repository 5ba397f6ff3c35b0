#pragma once
// Costing products of a workspace: the record operations, which activities a
// product takes, linkage to final cost centres, and the suggested bucket and
// product of an unmapped activity code.

#include "common/result.h"
#include "ledger/products.h"
#include "store/records/costingrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orvane::costing {

// The table operations are the ledger's, which the cost-centre register uses too.
using ledger::createProduct;
using ledger::deleteProduct;
using ledger::newProductId;
using ledger::productsOfCostCenter;
using ledger::updateProduct;

// Flips isActive; "Product not found" (NotFound) for an unknown id.
Result<store::CostingProduct> toggleProductActive(store::Store& store, std::string_view productId);

// Every product of the workspace, in key order.
std::vector<store::CostingProduct> listProducts(store::Store& store, std::string_view workspaceId);
// The workspace's final cost centres, in key order.
std::vector<store::CostCenter> finalCostCenters(store::Store& store, std::string_view workspaceId);

// A final cost centre is named by one of the product's bindings or by its costCenterId.
bool isProductLinked(const store::CostingProduct& product, const std::vector<store::CostCenter>& finals);

// The code trimmed and upper-cased, as the mapping checks compare codes and patterns.
std::string normalizedCode(std::string_view code);

// Whether an active patient product takes an activity of the type and code:
// through an inclusion rule that accepts the type and has a matching code
// pattern, or through its own activity codes when its activity types are
// empty or hold the type.
bool productTakesActivity(const store::CostingProduct& product, std::int64_t activityType, std::string_view code);

// Products prepared once for many checks: codes and patterns normalised, plain codes in hash sets.
class ProductMatcher {
public:
    explicit ProductMatcher(const std::vector<store::CostingProduct>& products);
    // Whether any product takes the activity; `code` must already be normalised.
    bool anyTakes(std::int64_t activityType, std::string_view normalizedCode) const;

private:
    // A code taken when the activity's type is among `types` (any type when empty).
    struct Grant {
        std::vector<std::int64_t> types;
        std::string pattern;
    };
    void grant(const std::vector<std::int64_t>& types, std::string pattern);
    // Plain codes are looked up; only stars, prefixes and ranges are tried one by one.
    std::unordered_set<std::string> m_exactAnyType;
    std::unordered_set<std::string> m_exactTyped;  // "{type}|{code}"
    std::vector<Grant> m_patterns;
};

// The bucket an unmapped activity suggests: the CPT range for type 3 when one
// holds the code, else the activity type's default bucket, else "Other".
std::string suggestedBucketFor(std::int64_t activityType, std::string_view code);

// The one active patient product that accepts the issue's type (in its own
// types or a rule's) and, when the issue has a bucket, is of that bucket.
std::optional<std::string> suggestProductForIssue(const store::ProductMappingIssue& issue,
                                                  const std::vector<store::CostingProduct>& products);

}  // namespace orvane::costing
