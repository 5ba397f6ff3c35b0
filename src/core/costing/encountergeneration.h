#pragma once
// Encounter generation as the Encounters stage runs it: the encounters of the
// claims, then the DoH baseline products and the activity mapping issues that
// the new encounters call for.

#include "claims/encountergeneration.h"
#include "common/progress.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::costing {

struct GenerationResult : claims::GenerationResult {
    std::int64_t baselineProductsAdded = 0;
    std::int64_t mappingIssuesFound = 0;
};

// Generates the workspace's encounters; after a completed generation stores
// the baseline products ("prod-{start ms}-{i}") and replaces the open mapping
// issues, adding their warnings to `errors`. A failure gives 0 encounters and
// its message as the only error.
GenerationResult generateEncounters(store::Store& store, std::string_view workspaceId,
                                    const claims::GenerationOptions& options = {},
                                    Progress<ProgressSnapshot>* progress = nullptr,
                                    const CancelToken* cancel = nullptr);

// A default final cost centre that adding the missing buckets would create.
struct MissingCostCenter {
    std::string bucket;
    std::string code;
    std::string name;
    std::string clinicalService;
};
// The default final cost centres of the buckets to cover (the generation's
// missing buckets, or the activity types' buckets when it had none): one per
// bucket that is a DoH bucket, that no final cost centre has (by its field or
// by inference) and whose default code no final cost centre uses.
std::vector<MissingCostCenter> missingCostCentersFor(store::Store& store, std::string_view workspaceId,
                                                     const std::vector<std::string>& missingBuckets);

struct AddMissingResult {
    std::vector<std::string> addedCostCenterIds;
    std::vector<std::string> addErrors;  // failures while adding; logged, the regeneration runs anyway
    GenerationResult generation;
};
// Adds those cost centres ("cc-{ms}-{rand}", active, final) and then
// regenerates the encounters with their products and mapping issues.
AddMissingResult addMissingCostCenters(store::Store& store, std::string_view workspaceId,
                                       const std::vector<std::string>& missingBuckets,
                                       const claims::GenerationOptions& options = {},
                                       Progress<ProgressSnapshot>* progress = nullptr,
                                       const CancelToken* cancel = nullptr);

// The steps after the encounters, on a generation's result (exposed for tests).
void addProductsAfterGeneration(store::Store& store, std::string_view workspaceId, GenerationResult& result);

}  // namespace orvane::costing
