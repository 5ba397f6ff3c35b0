/*
 * Turns product drafts into stored costing products. A draft is prefilled from a cost center or
 * from an existing product. It is then checked for required fields, valid vocabulary values and a
 * code that is unique in the workspace, and copied into a product record. addProduct and
 * editProduct run the same checks in the same order, first the draft check and then code
 * uniqueness reported as a Conflict, before writing. applyDraft is the one place where draft
 * fields become stored fields, so both paths normalise name, code and activity codes alike.
 */
#include "costing/producteditor.h"

#include "common/text.h"
#include "common/timeutil.h"
#include "costing/costingproducts.h"
#include "costing/productrules.h"
#include "ledger/costcenters.h"
#include "reference/vocabulary.h"

#include <algorithm>
#include <cmath>

namespace orvane::costing {

void applyCostCenterDefaults(ProductDraft& draft, const store::CostCenter& cc) {
    draft.costCenterId = cc.id;
    // Bucket, driver and base value are always reset, in this order, because the default driver
    // depends on the bucket and the base value depends on the driver.
    draft.bucket = ledger::bucketOrOther(cc);
    draft.primaryDriver = std::string(reference::defaultDriverForBucket(draft.bucket));
    draft.baseUnitValue = reference::driverDefaultBaseValue(draft.primaryDriver);
    // Name and code are filled only when the name is blank, so a typed name survives a change of
    // cost center; a blank name also replaces any code already entered.
    if (text::trimView(draft.name).empty()) {
        draft.name = cc.name + " Services";
        draft.code = cc.code + "-PROD";
    }
}

std::optional<std::string> checkProductDraft(const ProductDraft& d, const std::vector<store::CostCenter>& finals) {
    if (text::trimView(d.name).empty()) return "Product name is required";
    if (text::trimView(d.code).empty()) return "Product code is required";
    if (!std::isfinite(d.baseUnitValue) || d.baseUnitValue <= 0) return "Value must be greater than 0";
    if (!std::isfinite(d.rvuWeight) || d.rvuWeight <= 0) return "RVU weight must be greater than 0";
    if (d.costCenterId.empty()) return "Final cost center is required";
    // The cost center must be one of the given finals, matched by exact id.
    if (std::none_of(finals.begin(), finals.end(), [&](const auto& cc) { return cc.id == d.costCenterId; }))
        return "Select a valid final cost center";
    if (!reference::isCostBucket(d.bucket)) return "Select a valid cost bucket";
    if (!reference::isCostDriver(d.primaryDriver)) return "Select a valid primary driver";
    // The secondary driver is optional and is checked only when present.
    if (d.secondaryDriver && !reference::isCostDriver(*d.secondaryDriver)) return "Select a valid secondary driver";
    for (auto type : d.activityTypes)
        if (!reference::isActivityType(static_cast<int>(type))) return "Select valid activity types";
    return std::nullopt;
}

std::optional<std::string> checkProductCodeFree(store::Store& store, std::string_view workspaceId, std::string_view code,
                                                std::string_view exceptProductId) {
    // Both codes are trimmed and compared without case, so " abc" clashes with "ABC";
    // exceptProductId lets an edited product keep its own code.
    const auto wanted = text::trimView(code);
    for (const auto& p : listProducts(store, workspaceId))
        if (p.id != exceptProductId && text::iequals(text::trimView(p.code), wanted))
            return "The workspace already has product " + p.code + ".";
    return std::nullopt;
}

namespace {

void applyDraft(const ProductDraft& d, store::CostingProduct& p) {
    p.name = text::trim(d.name);
    // The code is stored trimmed and upper-cased, which fits the case-insensitive uniqueness
    // check.
    p.code = text::toUpper(text::trimView(d.code));
    p.costCenterId = d.costCenterId;
    // Any earlier bindings are replaced by a single primary binding to the draft's cost center.
    p.bindings = {{d.costCenterId, true}};
    p.costBucket = d.bucket;
    p.primaryCostDriver = d.primaryDriver;
    p.secondaryCostDriver = d.secondaryDriver;
    p.baseUnitValue = d.baseUnitValue;
    p.baseUnitLabel = std::string(reference::driverUnitLabel(d.primaryDriver));
    p.rvuWeight = d.rvuWeight;
    p.activityTypes = d.activityTypes;
    p.activityCodes.clear();
    // Codes that are blank after trimming are dropped.
    for (const auto& c : d.activityCodes)
        if (auto code = text::trim(c); !code.empty()) p.activityCodes.push_back(std::move(code));
}

}  // namespace

Result<store::CostingProduct> addProduct(store::Store& store, std::string_view workspaceId, ProductDraft draft) {
    const auto finals = finalCostCenters(store, workspaceId);
    if (auto problem = checkProductDraft(draft, finals)) return Result<store::CostingProduct>::failure(*problem);
    if (auto taken = checkProductCodeFree(store, workspaceId, draft.code))
        return Result<store::CostingProduct>::failure(*taken, ErrorKind::Conflict);
    // Dereferencing is valid here because checkProductDraft has already confirmed that a final
    // with this id exists.
    const auto& cc = *std::find_if(finals.begin(), finals.end(), [&](const auto& c) { return c.id == draft.costCenterId; });
    store::CostingProduct p;
    p.workspaceId = std::string(workspaceId);
    applyDraft(draft, p);
    p.category = ledger::productCategoryFor(cc.name, cc.clinicalService.value_or(""));
    p.type = "Both";
    p.productScope = std::string(reference::ProductScope::Patient);
    p.rvuSource = std::string(reference::RvuSource::Manual);
    store::ProductInclusionRule rule;
    rule.activityTypes = p.activityTypes;
    rule.activityCodePatterns = p.activityCodes;
    rule.priority = 1;
    p.inclusionRules = {rule};
    // A product with neither activity types nor activity codes is stored as unresolved.
    p.mappingStatus = p.activityTypes.empty() && p.activityCodes.empty() ? "unresolved" : "mapped";
    p.isActive = true;
    return createProduct(store, std::move(p));
}

Result<store::CostingProduct> editProduct(store::Store& store, std::string_view productId, const ProductDraft& draft) {
    using R = Result<store::CostingProduct>;
    auto product = store.getRecord<store::CostingProduct>(productId);
    if (!product) return R::failure("Product not found", ErrorKind::NotFound);
    // Edits are validated against the finals of the product's own workspace, not one passed in.
    if (auto problem = checkProductDraft(draft, finalCostCenters(store, product->workspaceId))) return R::failure(*problem);
    if (auto taken = checkProductCodeFree(store, product->workspaceId, draft.code, product->id))
        return R::failure(*taken, ErrorKind::Conflict);
    // Only draft fields change; category, type, scope, RVU source, inclusion rules and mapping
    // status keep their stored values.
    applyDraft(draft, *product);
    product->updatedAt = timeutil::isoUtcNow();
    store.putRecord(*product);
    return *product;
}

ProductDraft draftOf(const store::CostingProduct& p) {
    ProductDraft d;
    d.name = p.name;
    d.code = p.code;
    d.costCenterId = p.costCenterId.value_or("");
    // A primary binding overrides the plain costCenterId; if several bindings are primary, the
    // last one wins.
    for (const auto& b : p.bindings)
        if (b.isPrimary) d.costCenterId = b.finalCostCenterId;
    d.bucket = p.costBucket;
    d.primaryDriver = primaryDriverOf(p);
    d.secondaryDriver = p.secondaryCostDriver;
    d.baseUnitValue = p.baseUnitValue;
    d.rvuWeight = p.rvuWeight;
    d.activityTypes = p.activityTypes;
    d.activityCodes = p.activityCodes;
    return d;
}

}  // namespace orvane::costing
