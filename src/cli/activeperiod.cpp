/*
 * Reads the active period id from the store settings and returns that period only when its record
 * exists and belongs to the given workspace; any other case stops the command with the store's
 * no-active-period message.
 */
#include "cli/activeperiod.h"

#include "store/store.h"
#include "store/workspaces.h"

#include <optional>

namespace orvane::cli {

store::CostingPeriod activePeriodOf(Context& ctx, const std::string& workspaceId) {
    const auto settings = store::getSettings(ctx.store());
    std::optional<store::CostingPeriod> period;
    if (settings.activePeriodId) period = ctx.store().getRecord<store::CostingPeriod>(*settings.activePeriodId);
    if (!period || period->workspaceId != workspaceId) throw CliError(store::kNoActivePeriodMessage);
    return *period;
}

}  // namespace orvane::cli
