#pragma once
// The active costing period of the workspace a command works on.

#include "cli/commands.h"
#include "store/records/workspacerecords.h"

#include <string>

namespace orvane::cli {

// Throws CliError with the store's "no active period" message when the active
// period is unset or belongs to another workspace.
store::CostingPeriod activePeriodOf(Context& ctx, const std::string& workspaceId);

}  // namespace orvane::cli
