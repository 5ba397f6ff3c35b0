#pragma once
// The product editor: a new product from a final cost centre's defaults, its
// checks, and saving a new or edited product.

#include "common/result.h"
#include "store/records/ledgerrecords.h"
#include "store/store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::costing {

struct ProductDraft {
    std::string name;
    std::string code;
    std::string costCenterId;
    std::string bucket;
    std::string primaryDriver;
    std::optional<std::string> secondaryDriver;  // none: primary only
    double baseUnitValue = 1;
    double rvuWeight = 1;
    std::vector<std::int64_t> activityTypes;
    std::vector<std::string> activityCodes;  // patterns
};

// Choosing a final cost centre for a new product: its bucket, the bucket's
// default driver and that driver's base value, and, when the name is empty,
// "{name} Services" and "{code}-PROD".
void applyCostCenterDefaults(ProductDraft& draft, const store::CostCenter& costCenter);

// The first problem of a draft, in the editor's order, or none.
std::optional<std::string> checkProductDraft(const ProductDraft& draft, const std::vector<store::CostCenter>& finals);
// "The workspace already has product {code}." when another product of the
// workspace (any but `exceptProductId`) has the code, compared trimmed and
// upper-cased; none otherwise.
std::optional<std::string> checkProductCodeFree(store::Store& store, std::string_view workspaceId, std::string_view code,
                                                std::string_view exceptProductId = {});

// Saves a new product: category from its cost centre, type "Both", scope
// "patient", one primary binding, RVU source "manual", one inclusion rule with
// the types and codes (priority 1), mapped when it has types or codes, active.
// A code another product of the workspace has is refused (Conflict).
Result<store::CostingProduct> addProduct(store::Store& store, std::string_view workspaceId, ProductDraft draft);
// Saves the editor's fields over a product; its inclusion rules stay as they
// were. A code another product of the workspace has is refused (Conflict).
Result<store::CostingProduct> editProduct(store::Store& store, std::string_view productId, const ProductDraft& draft);
// A product's fields as the editor opens them.
ProductDraft draftOf(const store::CostingProduct& product);

}  // namespace orvane::costing
