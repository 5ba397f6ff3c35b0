#include "costing/encountergeneration.h"

#include "common/timeutil.h"
#include "costing/baselineproducts.h"
#include "costing/costingproducts.h"
#include "costing/mappingissues.h"
#include "store/records/costingrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/store.h"

#include <exception>

namespace orvane::costing {

void addProductsAfterGeneration(store::Store& store, std::string_view workspaceId, GenerationResult& result) {
    auto products = listProducts(store, workspaceId);
    const bool hadProducts = !products.empty();
    auto added = generateBaselineProducts(workspaceId, finalCostCenters(store, workspaceId), products,
                                          result.observedActivityTypes);
    if (!added.empty()) {
        const std::string now = timeutil::isoUtcNow();
        for (std::size_t i = 0; i < added.size(); ++i) {
            added[i].id = "prod-" + std::to_string(result.generationStartMs) + "-" + std::to_string(i);
            added[i].createdAt = now;
            added[i].updatedAt = now;
        }
        store.runTransaction({store::RecordTraits<store::CostingProduct>::table}, [&] { store.insertRecords(added); });
        result.errors.push_back("Added " + std::to_string(added.size()) + " DOH baseline products from standards catalog.");
        products.insert(products.end(), added.begin(), added.end());
    } else if (!hadProducts) {
        result.errors.push_back(
            "No relevant DOH baseline products were generated from current final cost centers and imported claim "
            "activity. Add products manually if needed.");
    }
    result.baselineProductsAdded = static_cast<std::int64_t>(added.size());

    auto issues = detectMappingIssues(workspaceId, result.activityVolumes, products);
    const auto n = static_cast<std::int64_t>(issues.size());
    saveMappingIssues(store, workspaceId, std::move(issues));
    result.mappingIssuesFound = n;
    if (n > 0)
        result.errors.push_back(std::to_string(n) + " activity code" + (n > 1 ? "s" : "") +
                                " need product mapping review.");
}

GenerationResult generateEncounters(store::Store& store, std::string_view workspaceId,
                                    const claims::GenerationOptions& options, Progress<ProgressSnapshot>* progress,
                                    const CancelToken* cancel) {
    GenerationResult result;
    static_cast<claims::GenerationResult&>(result) =
        claims::generateEncounters(store, workspaceId, options, progress, cancel);
    if (!result.completed) return result;
    try {
        addProductsAfterGeneration(store, workspaceId, result);
    } catch (const std::exception& e) {
        GenerationResult failed;
        failed.errors = {e.what()};
        failed.durationMs = result.durationMs;
        return failed;
    }
    return result;
}

}  // namespace orvane::costing
