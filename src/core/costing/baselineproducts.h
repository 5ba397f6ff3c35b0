#pragma once
// The DoH baseline product catalogue and the products generated from it for a
// workspace's final cost centres and the activity types its claims hold.

#include "common/result.h"
#include "store/records/ledgerrecords.h"
#include "store/store.h"

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::costing {

struct BaselineTemplate {
    std::string_view code;
    std::string_view name;
    std::string_view category;
    std::string_view bucket;
    std::string_view primaryDriver;
    std::string_view secondaryDriver;  // empty for none
    std::string_view rvuSource;
    std::string_view costCenterHint;   // words that pick the final cost centre of the bucket
    std::vector<std::int64_t> activityTypes;
};

// The 22 templates, in catalogue order.
std::span<const BaselineTemplate> baselineCatalogue();

// The new products (without ids or stamps) that the catalogue adds to a
// workspace: every relevant template whose bucket has a final cost centre,
// then one template for each such bucket that no linked, mapped, active
// product covers yet. Nothing without a final cost centre. Templates already
// present (same name, cost centre and bucket) are skipped.
std::vector<store::CostingProduct> generateBaselineProducts(std::string_view workspaceId,
                                                            const std::vector<store::CostCenter>& finalCostCenters,
                                                            const std::vector<store::CostingProduct>& existingProducts,
                                                            const std::set<std::int64_t>& observedActivityTypes);

// The activity types in the activity summaries of the workspace's claims.
std::set<std::int64_t> observedActivityTypes(store::Store& store, std::string_view workspaceId);

// "Generate Relevant DOH Baseline": generates and stores the products
// ("prod-{ms}-{index}-{rand6}") and returns how many were added.
struct BaselineOutcome {
    std::size_t added = 0;
    std::string message;
};
Result<BaselineOutcome> addBaselineProducts(store::Store& store, std::string_view workspaceId);

}  // namespace orvane::costing
