/*
 * Derives everything the Products stage shows from a workspace's products and its final cost
 * centres, and writes product linkage. The counters, filter, unlinked list and bucket suggestions
 * are pure functions over vectors the caller has already read. linkProduct links one product
 * directly, while linkProducts and autoLinkByBucket both go through linkEach, which runs every
 * link in one transaction on the products table. loadProductsStage reads the products and final
 * centres once and derives all the views from those same vectors, so the counts and lists agree
 * with each other.
 */
#include "costing/productsstage.h"

#include "common/text.h"
#include "common/timeutil.h"
#include "costing/costingproducts.h"
#include "costing/productrules.h"
#include "store/records/costingrecords.h"
#include "store/records/pipelinerecords.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

namespace orvane::costing {

// Only patient-scope products are counted. total includes inactive ones, withActivityMapping plus
// needActivityMapping always equals total, and needLinkage counts active ones only. For example,
// three patient products with two active, one of which is unlinked, give total 3, enabled 2 and
// needLinkage 1.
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
    // The open-issue count is taken as given and is not recomputed from the products.
    c.newActivityCodes = openIssues;
    return c;
}

ProductCounters productCounters(store::Store& store, std::string_view workspaceId) {
    // Counts the open issues through the "workspaceId+status" index without loading them;
    // loadProductsStage instead uses the size of the issue list it already read.
    const auto open = store.countWhere<store::ProductMappingIssue>("workspaceId+status",
                                                                   {store::iv(workspaceId), store::iv("open")});
    return productCounters(listProducts(store, workspaceId), finalCostCenters(store, workspaceId), open);
}

bool matchesProductSearch(const store::CostingProduct& product, std::string_view search) {
    // The query is trimmed first, so a search of only spaces matches every product.
    const auto query = text::trimView(search);
    if (query.empty()) return true;
    if (text::icontains(product.name, query) || text::icontains(product.code, query)) return true;
    // Only the product's own activityCodes are searched; the code patterns inside its inclusion
    // rules are not.
    return std::any_of(product.activityCodes.begin(), product.activityCodes.end(),
                       [&](const auto& code) { return text::icontains(code, query); });
}

std::vector<store::CostingProduct> filterProducts(const std::vector<store::CostingProduct>& products,
                                                  const std::vector<store::CostCenter>& finals,
                                                  const ProductFilter& filter) {
    std::vector<store::CostingProduct> out;
    for (const auto& p : products) {
        if (!isPatientProduct(p)) continue;
        // An empty category and "All" both turn the category filter off.
        if (!filter.category.empty() && filter.category != "All" && p.category != filter.category) continue;
        if (!matchesProductSearch(p, filter.search)) continue;
        // With unresolvedOnly set, a product is dropped only when it is both mapped and linked;
        // failing either test keeps it.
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

std::vector<AutoLink> autoLinkSuggestions(const std::vector<store::CostingProduct>& products,
                                          const std::vector<store::CostCenter>& finals) {
    // Centres with an absent or empty bucket are skipped, and a later centre with the same bucket
    // overwrites an earlier one. As a result, the last one in finals order wins, and a product
    // with an empty costBucket never finds a match.
    std::unordered_map<std::string, std::string> centreOfBucket;
    for (const auto& cc : finals)
        if (cc.bucket && !cc.bucket->empty()) centreOfBucket[*cc.bucket] = cc.id;
    std::vector<AutoLink> out;
    for (const auto& p : unlinkedProducts(products, finals))
        if (const auto target = centreOfBucket.find(p.costBucket); target != centreOfBucket.end())
            out.push_back({p.id, target->second});
    return out;
}

namespace {

// Links a product read from the store; the write joins the caller's transaction when there is one.
Result<store::CostingProduct> linkRead(store::Store& store, std::optional<store::CostingProduct> product,
                                       std::string_view costCenterId, const std::vector<store::CostCenter>& finals) {
    using R = Result<store::CostingProduct>;
    // A missing product is reported as NotFound before the cost centre is checked.
    if (!product) return R::failure("Product not found", ErrorKind::NotFound);
    // The centre must be among the given finals and in the product's own workspace. An id from
    // another workspace's finals is refused even when it names a final centre.
    const bool final = std::any_of(finals.begin(), finals.end(), [&](const auto& cc) {
        return cc.id == costCenterId && cc.workspaceId == product->workspaceId;
    });
    if (!final) return R::failure("Select a valid final cost center");
    product->costCenterId = std::string(costCenterId);
    // Replaces every earlier binding with a single primary binding to the new centre.
    product->bindings = {{std::string(costCenterId), true}};
    product->updatedAt = timeutil::isoUtcNow();
    store.putRecord(*product);
    return *product;
}

// Links one product after another in one transaction and stops at the first
// failure; what was linked before it is committed with the rest.
template <class Next>
LinkOutcome linkEach(store::Store& store, std::size_t count, Next next) {
    LinkOutcome outcome;
    // Caches the final centres per workspace, so a bulk link queries each workspace once. A
    // missing product is keyed by the empty string and gets an empty list without a query, and
    // linkRead then reports it as not found.
    std::unordered_map<std::string, std::vector<store::CostCenter>> finalsOf;
    store.runTransaction({store::RecordTraits<store::CostingProduct>::table}, [&] {
        for (std::size_t i = 0; i < count; ++i) {
            // The returned string_views point into the caller's vectors, which outlive the
            // transaction.
            const auto [productId, costCenterId] = next(i);
            // Each product is re-read inside the transaction, so a link sees its current stored
            // state rather than the state at the time the caller listed it.
            auto product = store.getRecord<store::CostingProduct>(productId);
            const std::string ws = product ? product->workspaceId : std::string();
            auto known = finalsOf.find(ws);
            if (known == finalsOf.end())
                known = finalsOf.emplace(ws, ws.empty() ? std::vector<store::CostCenter>{} : finalCostCenters(store, ws))
                            .first;
            auto linked = linkRead(store, std::move(product), costCenterId, known->second);
            if (!linked) {
                outcome.failure = linked.errorValue();
                break;
            }
            ++outcome.linked;
        }
    });
    return outcome;
}

}  // namespace

Result<store::CostingProduct> linkProduct(store::Store& store, std::string_view productId,
                                          std::string_view costCenterId) {
    auto product = store.getRecord<store::CostingProduct>(productId);
    // Final centres are read only when the product exists, because the workspace comes from the
    // product itself.
    const auto finals = product ? finalCostCenters(store, product->workspaceId) : std::vector<store::CostCenter>{};
    return linkRead(store, std::move(product), costCenterId, finals);
}

LinkOutcome linkProducts(store::Store& store, const std::vector<std::string>& productIds,
                         std::string_view costCenterId) {
    // Every selected product goes to the same centre.
    auto outcome = linkEach(store, productIds.size(), [&](std::size_t i) {
        return std::pair<std::string_view, std::string_view>(productIds[i], costCenterId);
    });
    // The message counts the products linked before any failure. The failure itself is reported
    // separately in outcome.failure.
    outcome.message = "Linked " + std::to_string(outcome.linked) + " product(s) to the selected final cost center.";
    return outcome;
}

LinkOutcome autoLinkByBucket(store::Store& store, std::string_view workspaceId) {
    // Suggestions come from a fresh read made before the transaction starts; each link then
    // re-reads its product inside the transaction.
    const auto links = autoLinkSuggestions(listProducts(store, workspaceId), finalCostCenters(store, workspaceId));
    auto outcome = linkEach(store, links.size(), [&](std::size_t i) {
        return std::pair<std::string_view, std::string_view>(links[i].productId, links[i].costCenterId);
    });
    outcome.message = outcome.linked > 0
                          ? "Auto-linked " + std::to_string(outcome.linked) + " unlinked product(s) by bucket suggestion."
                          : "No bucket-based linkage suggestions were available for unlinked products.";
    return outcome;
}

std::optional<std::vector<CoverageGap>> latestCoverageGaps(store::Store& store, std::string_view workspaceId,
                                                           const std::optional<std::string>& periodId) {
    // With a period, only that period's manifests are read through the composite index; without
    // one, the whole workspace's manifests are read.
    const auto manifests =
        periodId ? store.queryWhere<store::CostingRunManifest>("workspaceId+periodId",
                                                               {store::iv(workspaceId), store::iv(*periodId)})
                 : store.queryWhere<store::CostingRunManifest>("workspaceId", {store::iv(workspaceId)});
    const store::CostingRunManifest* latest = nullptr;
    for (const auto& m : manifests)
        if (!latest || m.createdAt >= latest->createdAt) latest = &m;  // later records win ties
    // Returning nullopt for no manifest, but an empty vector for a manifest without diagnostics,
    // lets callers tell the two cases apart.
    if (!latest) return std::nullopt;
    if (!latest->diagnostics) return std::vector<CoverageGap>{};
    return diagnosticsFromJson(*latest->diagnostics).linkageCoverageGaps;
}

std::string coverageGapsLine(const std::vector<CoverageGap>& gaps) {
    // An empty string rather than a bare prefix, so callers can hide the line when there are no
    // gaps.
    if (gaps.empty()) return {};
    std::vector<std::string> labels;
    for (const auto& g : gaps) labels.push_back(coverageGapLabel(g));
    return "Latest costing linkage gaps: " + text::join(labels, ", ");
}

ProductsStageData loadProductsStage(store::Store& store, std::string_view workspaceId,
                                    const std::optional<std::string>& periodId) {
    ProductsStageData d;
    d.products = listProducts(store, workspaceId);
    d.finals = finalCostCenters(store, workspaceId);
    d.openIssues = listMappingIssues(store, workspaceId, "open");
    // Suggestions are matched against the same product list that the counters and links use.
    d.suggested = suggestedMappings(d.openIssues, d.products);
    // The counters are built from the issue list already loaded, which avoids the separate count
    // query the store overload makes.
    d.counters = productCounters(d.products, d.finals, static_cast<std::int64_t>(d.openIssues.size()));
    d.unlinked = unlinkedProducts(d.products, d.finals);
    d.autoLinks = autoLinkSuggestions(d.products, d.finals);
    d.coverageGaps = latestCoverageGaps(store, workspaceId, periodId);
    return d;
}

}  // namespace orvane::costing
