#pragma once
// The allocation configuration of a period: method, step order of the
// overhead cost centres and the analyst's statistic choices.

#include "allocation/allocationdata.h"
#include "common/result.h"
#include "store/records/pipelinerecords.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::allocation {

namespace method {
inline constexpr std::string_view Reciprocal = "reciprocal";
inline constexpr std::string_view StepDown = "step_down";
}  // namespace method

// "Reciprocal (DOH Best Practice)" or "Step-Down".
std::string_view methodLabel(std::string_view method);
// "reciprocal", "step_down" or "step-down" (as typed on a command line); none otherwise.
std::optional<std::string> parseMethod(std::string_view text);

// "alloccfg-{workspaceId}-{periodId}"
std::string allocationConfigId(const std::string& workspaceId, const std::string& periodId);

std::optional<store::AllocationConfig> loadAllocationConfig(store::Store& store, const std::string& workspaceId,
                                                            const std::string& periodId);
// Updates method, order, overrides and `updatedAt` of the period's record, or creates it.
Status saveAllocationConfig(store::Store& store, const std::string& workspaceId, const std::string& periodId,
                            const std::string& method, const std::vector<std::string>& overheadOrder,
                            const StatisticOverrides& overrides);

// The configuration as the stage works with it.
struct StageConfig {
    std::string method = std::string(method::Reciprocal);
    std::vector<std::string> overheadOrder;  // exactly the active overheads
    StatisticOverrides overrides;
};

// Ids that no longer name an active overhead are dropped; new overheads are
// appended in read order.
std::vector<std::string> reconcileOverheadOrder(const std::vector<std::string>& stored, const AllocationData& data);

// The stored configuration with its order reconciled, or the defaults (reciprocal, no overrides).
StageConfig loadStageConfig(store::Store& store, const AllocationData& data);

}  // namespace orvane::allocation
