/*
 * Reads and toggles a workspace's costing products, decides which activities products take, and
 * suggests a bucket and a product for an unmapped activity code. ProductMatcher normalises every
 * code and pattern of the active, non-NonPatient products once, in its constructor. Plain codes go
 * into two hash sets, and anything containing '*', '%' or '-' goes into a list that is scanned on
 * each query. anyTakes then expects a code that is already normalised. productTakesActivity builds
 * a one-product matcher on every call, so checking many activities is cheaper with one shared
 * ProductMatcher.
 */
#include "costing/costingproducts.h"

#include "claims/clinicianmappings.h"
#include "common/text.h"
#include "costing/productrules.h"
#include "ledger/costcenters.h"
#include "reference/vocabulary.h"

#include <algorithm>

namespace orvane::costing {

namespace {

// Linear membership test over a type list, used both for pattern grants and for the issue's type
// in suggestProductForIssue.
bool holds(const std::vector<std::int64_t>& list, std::int64_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Flips only isActive and writes just that field, then reads the record again, so the result is
// what updateProduct stored rather than the local copy.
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

// Fetches every cost centre of the workspace and removes the non-final ones in place, so the
// register's order is kept.
std::vector<store::CostCenter> finalCostCenters(store::Store& store, std::string_view workspaceId) {
    auto all = ledger::listCostCenters(store, workspaceId);
    std::erase_if(all, [](const store::CostCenter& cc) { return !ledger::isFinal(cc); });
    return all;
}

bool isProductLinked(const store::CostingProduct& product, const std::vector<store::CostCenter>& finals) {
    // An empty id never counts, so an unset binding or costCenterId cannot link the product.
    const auto isFinalId = [&](std::string_view id) {
        return !id.empty() && std::any_of(finals.begin(), finals.end(), [&](const auto& cc) { return cc.id == id; });
    };
    // Any binding that names a final centre is enough; otherwise the optional costCenterId
    // decides, and an unset one gives false.
    for (const auto& binding : product.bindings)
        if (isFinalId(binding.finalCostCenterId)) return true;
    return product.costCenterId && isFinalId(*product.costCenterId);
}

// For example "  j1234 " becomes "J1234"; codes and patterns go through this same step before they
// are compared.
std::string normalizedCode(std::string_view code) { return text::toUpper(text::trimView(code)); }

// Because the product is wrapped in a matcher, an inactive or NonPatient product never takes
// anything here.
bool productTakesActivity(const store::CostingProduct& product, std::int64_t activityType, std::string_view code) {
    return ProductMatcher({product}).anyTakes(activityType, normalizedCode(code));
}

ProductMatcher::ProductMatcher(const std::vector<store::CostingProduct>& products) {
    for (const auto& p : products) {
        // A product with no scope at all counts as a patient product and is kept.
        if (!p.isActive || p.productScope.value_or("") == reference::ProductScope::NonPatient) continue;
        // Whether the product takes a code does not depend on the order its rules are tried in.
        for (const auto& rule : p.inclusionRules)
            for (const auto& pattern : rule.activityCodePatterns) grant(rule.activityTypes, normalizedCode(pattern));
        // A product's own codes are granted under its own activity types, so an empty type list
        // grants them for any type.
        for (const auto& code : p.activityCodes) grant(p.activityTypes, normalizedCode(code));
    }
}

// Sorts a normalised pattern into one of three stores and drops empty patterns. A pattern
// containing '*', '%' or '-' is kept with its types in m_patterns. A plain code with no types goes
// to m_exactAnyType. A plain code with types is stored once per type, so type 3 with "99213" gives
// the key "3|99213".
void ProductMatcher::grant(const std::vector<std::int64_t>& types, std::string pattern) {
    if (pattern.empty()) return;
    const bool plain = pattern.find_first_of("*%-") == std::string::npos;
    if (!plain) {
        m_patterns.push_back({types, std::move(pattern)});
    } else if (types.empty()) {
        m_exactAnyType.insert(std::move(pattern));
    } else {
        for (auto type : types) m_exactTyped.insert(std::to_string(type) + '|' + pattern);
    }
}

// Tries the cheap lookups first: a plain code granted for any type, then the "type|code" key. Only
// after both miss does it scan the pattern grants in insertion order, stopping at the first one
// whose types allow the activity and whose pattern matches. Type 3 with "99213" looks up "99213",
// then "3|99213".
bool ProductMatcher::anyTakes(std::int64_t activityType, std::string_view code) const {
    if (m_exactAnyType.count(std::string(code))) return true;
    if (m_exactTyped.count(std::to_string(activityType) + '|' + std::string(code))) return true;
    for (const auto& g : m_patterns)
        if ((g.types.empty() || holds(g.types, activityType)) && claims::matchCodePattern(code, g.pattern)) return true;
    return false;
}

std::string suggestedBucketFor(std::int64_t activityType, std::string_view code) {
    // The CPT range only applies to CPT activities; a CPT code outside every range falls through
    // to the type's default bucket, like any other type.
    if (activityType == reference::ActivityType::CPT)
        if (const auto bucket = reference::cptRangeBucket(code)) return std::string(*bucket);
    // The first activity-type entry with this code and a non-empty default wins; an unknown type,
    // or one with no default, ends at Other.
    for (const auto& info : reference::activityTypes())
        if (info.code == activityType && !info.defaultBucket.empty()) return std::string(info.defaultBucket);
    return std::string(reference::bucket::Other);
}

// Gives a product id only when exactly one candidate remains. No candidates, or several, give no
// suggestion, and the loop stops at the second match.
std::optional<std::string> suggestProductForIssue(const store::ProductMappingIssue& issue,
                                                  const std::vector<store::CostingProduct>& products) {
    const store::CostingProduct* found = nullptr;
    int count = 0;
    for (const auto& p : products) {
        if (!isActivePatientProduct(p)) continue;
        // The product accepts the type if its own types or any rule's types hold it. Unlike in
        // ProductMatcher, an empty type list here accepts nothing.
        bool accepts = holds(p.activityTypes, issue.activityType);
        for (const auto& r : p.inclusionRules) accepts = accepts || holds(r.activityTypes, issue.activityType);
        if (!accepts) continue;
        // An empty suggested bucket skips the bucket check entirely.
        if (!issue.suggestedBucket.empty() && p.costBucket != issue.suggestedBucket) continue;
        found = &p;
        if (++count > 1) return std::nullopt;
    }
    if (count == 1) return found->id;
    return std::nullopt;
}

}  // namespace orvane::costing
