#pragma once
// Encounter generation as the Encounters stage runs it: the encounters of the
// claims, then the DoH baseline products and the activity mapping issues that
// the new encounters call for.

#include "claims/encountergeneration.h"
#include "common/progress.h"

#include <cstdint>
#include <string_view>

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

// The steps after the encounters, on a generation's result (exposed for tests).
void addProductsAfterGeneration(store::Store& store, std::string_view workspaceId, GenerationResult& result);

}  // namespace orvane::costing
