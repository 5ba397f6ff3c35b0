#include "costing/costingproducts.h"

#include "claims/clinicianmappings.h"
#include "common/text.h"
#include "costing/productrules.h"
#include "ledger/costcenters.h"
#include "reference/vocabulary.h"

#include <algorithm>

namespace orvane::costing {

namespace {

bool holds(const std::vector<std::int64_t>& list, std::int64_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::int64_t priorityOf(const store::ProductInclusionRule& rule) { return rule.priority.value_or(99); }

}  // namespace

Result<store::CostingProduct> toggleProductActive(store::Store& store, std::string_view productId) {
    auto product = store.getRecord<store::CostingProduct>(productId);
    if (!product) return Result<store::CostingProduct>::failure("Product not found", ErrorKind::NotFound);
    product->isActive = !product->isActive;
    updateProduct(store, productId, store::Json{{"isActive", product->isActive}});
    return *store.getRecord<store::CostingProduct>(productId);
}

std::vector<store::CostingProduct> listProducts(store::Store& store, std::string_view workspaceId) {
    return store.queryWhere<store::CostingProduct>("workspaceId", {store::iv(workspaceId)});
}

std::vector<store::CostCenter> finalCostCenters(store::Store& store, std::string_view workspaceId) {
    auto all = ledger::listCostCenters(store, workspaceId);
    std::erase_if(all, [](const store::CostCenter& cc) { return !ledger::isFinal(cc); });
    return all;
}

bool isProductLinked(const store::CostingProduct& product, const std::vector<store::CostCenter>& finals) {
    const auto isFinalId = [&](std::string_view id) {
        return !id.empty() && std::any_of(finals.begin(), finals.end(), [&](const auto& cc) { return cc.id == id; });
    };
    for (const auto& binding : product.bindings)
        if (isFinalId(binding.finalCostCenterId)) return true;
    return product.costCenterId && isFinalId(*product.costCenterId);
}

std::string normalizedCode(std::string_view code) { return text::toUpper(text::trimView(code)); }

bool productTakesActivity(const store::CostingProduct& product, std::int64_t activityType, std::string_view code) {
    return ProductMatcher({product}).anyTakes(activityType, normalizedCode(code));
}

ProductMatcher::ProductMatcher(const std::vector<store::CostingProduct>& products) {
    for (const auto& p : products) {
        if (!p.isActive || p.productScope.value_or("") == reference::ProductScope::NonPatient) continue;
        const bool hasCodeMapping =
            !p.activityCodes.empty() ||
            std::any_of(p.inclusionRules.begin(), p.inclusionRules.end(),
                        [](const auto& r) { return !r.activityCodePatterns.empty(); });
        if (!hasCodeMapping) continue;
        Prepared prepared;
        std::vector<const store::ProductInclusionRule*> rules;
        for (const auto& r : p.inclusionRules) rules.push_back(&r);
        std::stable_sort(rules.begin(), rules.end(),
                         [](const auto* a, const auto* b) { return priorityOf(*a) < priorityOf(*b); });
        for (const auto* r : rules) {
            if (r->activityCodePatterns.empty()) continue;
            Rule rule{r->activityTypes, {}};
            for (const auto& pattern : r->activityCodePatterns) rule.patterns.push_back(normalizedCode(pattern));
            prepared.rules.push_back(std::move(rule));
        }
        prepared.types = p.activityTypes;
        for (const auto& c : p.activityCodes) prepared.codes.push_back(normalizedCode(c));
        m_products.push_back(std::move(prepared));
    }
}

bool ProductMatcher::anyTakes(std::int64_t activityType, std::string_view code) const {
    for (const auto& p : m_products) {
        for (const auto& rule : p.rules) {
            if (!rule.types.empty() && !holds(rule.types, activityType)) continue;
            for (const auto& pattern : rule.patterns)
                if (claims::matchCodePattern(code, pattern)) return true;
        }
        if (p.types.empty() || holds(p.types, activityType))
            for (const auto& pattern : p.codes)
                if (claims::matchCodePattern(code, pattern)) return true;
    }
    return false;
}

std::string suggestedBucketFor(std::int64_t activityType, std::string_view code) {
    if (activityType == reference::ActivityType::CPT)
        if (const auto bucket = reference::cptRangeBucket(code)) return std::string(*bucket);
    for (const auto& info : reference::activityTypes())
        if (info.code == activityType && !info.defaultBucket.empty()) return std::string(info.defaultBucket);
    return std::string(reference::bucket::Other);
}

std::optional<std::string> suggestProductForIssue(const store::ProductMappingIssue& issue,
                                                  const std::vector<store::CostingProduct>& products) {
    const store::CostingProduct* found = nullptr;
    int count = 0;
    for (const auto& p : products) {
        if (!isActivePatientProduct(p)) continue;
        bool accepts = holds(p.activityTypes, issue.activityType);
        for (const auto& r : p.inclusionRules) accepts = accepts || holds(r.activityTypes, issue.activityType);
        if (!accepts) continue;
        if (!issue.suggestedBucket.empty() && p.costBucket != issue.suggestedBucket) continue;
        found = &p;
        if (++count > 1) return std::nullopt;
    }
    if (count == 1) return found->id;
    return std::nullopt;
}

}  // namespace orvane::costing
