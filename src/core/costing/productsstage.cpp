#include "costing/productsstage.h"

#include "common/text.h"
#include "common/timeutil.h"
#include "costing/costingproducts.h"
#include "costing/productrules.h"
#include "store/records/costingrecords.h"

#include <algorithm>
#include <map>

namespace orvane::costing {

ProductCounters productCounters(const std::vector<store::CostingProduct>& products,
                                const std::vector<store::CostCenter>& finals, std::int64_t openIssues) {
    ProductCounters c;
    for (const auto& p : products) {
        if (!isPatientProduct(p)) continue;
        ++c.total;
        if (p.isActive) ++c.enabled;
        if (isProductMapped(p)) ++c.withActivityMapping;
        else ++c.needActivityMapping;
        if (p.isActive && !isProductLinked(p, finals)) ++c.needLinkage;
    }
    c.newActivityCodes = openIssues;
    return c;
}

ProductCounters productCounters(store::Store& store, std::string_view workspaceId) {
    const auto open = store.countWhere<store::ProductMappingIssue>("workspaceId+status",
                                                                   {store::iv(workspaceId), store::iv("open")});
    return productCounters(listProducts(store, workspaceId), finalCostCenters(store, workspaceId), open);
}

bool matchesProductSearch(const store::CostingProduct& product, std::string_view search) {
    const auto query = text::trimView(search);
    if (query.empty()) return true;
    if (text::icontains(product.name, query) || text::icontains(product.code, query)) return true;
    return std::any_of(product.activityCodes.begin(), product.activityCodes.end(),
                       [&](const auto& code) { return text::icontains(code, query); });
}

std::vector<store::CostingProduct> filterProducts(const std::vector<store::CostingProduct>& products,
                                                  const std::vector<store::CostCenter>& finals,
                                                  const ProductFilter& filter) {
    std::vector<store::CostingProduct> out;
    for (const auto& p : products) {
        if (!isPatientProduct(p)) continue;
        if (!filter.category.empty() && filter.category != "All" && p.category != filter.category) continue;
        if (!matchesProductSearch(p, filter.search)) continue;
        if (filter.unresolvedOnly && isProductMapped(p) && isProductLinked(p, finals)) continue;
        out.push_back(p);
    }
    return out;
}

std::vector<store::CostingProduct> unlinkedProducts(const std::vector<store::CostingProduct>& products,
                                                    const std::vector<store::CostCenter>& finals) {
    std::vector<store::CostingProduct> out;
    for (const auto& p : products)
        if (isActivePatientProduct(p) && !isProductLinked(p, finals)) out.push_back(p);
    return out;
}

Result<store::CostingProduct> linkProduct(store::Store& store, std::string_view productId,
                                          std::string_view costCenterId) {
    using R = Result<store::CostingProduct>;
    auto product = store.getRecord<store::CostingProduct>(productId);
    if (!product) return R::failure("Product not found", ErrorKind::NotFound);
    const auto finals = finalCostCenters(store, product->workspaceId);
    if (std::none_of(finals.begin(), finals.end(), [&](const auto& cc) { return cc.id == costCenterId; }))
        return R::failure("Select a valid final cost center");
    product->costCenterId = std::string(costCenterId);
    product->bindings = {{std::string(costCenterId), true}};
    product->updatedAt = timeutil::isoUtcNow();
    store.putRecord(*product);
    return *product;
}

LinkOutcome linkProducts(store::Store& store, const std::vector<std::string>& productIds,
                         std::string_view costCenterId) {
    LinkOutcome outcome;
    for (const auto& id : productIds) {
        auto linked = linkProduct(store, id, costCenterId);
        if (!linked) {
            outcome.failure = linked.errorValue();
            break;
        }
        ++outcome.linked;
    }
    outcome.message = "Linked " + std::to_string(outcome.linked) + " product(s) to the selected final cost center.";
    return outcome;
}

LinkOutcome autoLinkByBucket(store::Store& store, std::string_view workspaceId) {
    const auto finals = finalCostCenters(store, workspaceId);
    std::map<std::string, std::string> centreOfBucket;
    for (const auto& cc : finals)
        if (cc.bucket && !cc.bucket->empty()) centreOfBucket[*cc.bucket] = cc.id;
    LinkOutcome outcome;
    for (const auto& p : unlinkedProducts(listProducts(store, workspaceId), finals)) {
        const auto target = centreOfBucket.find(p.costBucket);
        if (target == centreOfBucket.end()) continue;
        auto linked = linkProduct(store, p.id, target->second);
        if (!linked) {
            outcome.failure = linked.errorValue();
            break;
        }
        ++outcome.linked;
    }
    outcome.message = outcome.linked > 0
                          ? "Auto-linked " + std::to_string(outcome.linked) + " unlinked product(s) by bucket suggestion."
                          : "No bucket-based linkage suggestions were available for unlinked products.";
    return outcome;
}

}  // namespace orvane::costing
