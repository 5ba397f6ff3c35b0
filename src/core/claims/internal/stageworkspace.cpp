/*
 * Workspace lookups for the encounter stage. One refuses an unknown or submitted workspace. The
 * other gives the active period's id only when that period belongs to the given workspace.
 */
#include "claims/internal/stageworkspace.h"

#include "store/store.h"
#include "store/workspaces.h"

namespace orvane::claims::internal {

Result<store::Workspace> unlockedWorkspace(store::Store& store, std::string_view workspaceId) {
    auto ws = store.getRecord<store::Workspace>(workspaceId);
    if (!ws) return Result<store::Workspace>::failure("Workspace not found", ErrorKind::NotFound);
    if (store::isSubmitted(*ws))
        return Result<store::Workspace>::failure("Workspace is submitted - encounters are locked", ErrorKind::Conflict);
    return std::move(*ws);
}

std::optional<std::string> activePeriodIdOf(store::Store& store, std::string_view workspaceId) {
    const auto settings = store::getSettings(store);
    if (!settings.activePeriodId) return std::nullopt;
    const auto p = store.getRecord<store::CostingPeriod>(*settings.activePeriodId);
    // A missing period, or one owned by another workspace, gives the same nullopt as having no
    // active period set.
    if (!p || p->workspaceId != workspaceId) return std::nullopt;
    return p->id;
}

}  // namespace orvane::claims::internal
