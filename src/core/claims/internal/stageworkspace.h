#pragma once
// The workspace checks shared by the encounter stage's actions.

#include "common/result.h"
#include "store/records/ledgerrecords.h"
#include "store/records/workspacerecords.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane::store {
class Store;
}

namespace orvane::claims::internal {

// The workspace, refused when it is unknown (NotFound) or submitted (Conflict).
Result<store::Workspace> unlockedWorkspace(store::Store& store, std::string_view workspaceId);
// A final cost centre, as ledger::isFinal says; the ledger is of this library's
// level, so the record's type is compared here.
inline constexpr std::string_view kFinalCostCenterType = "final";
inline bool isFinalCostCenter(const store::CostCenter& cc) { return cc.type == kFinalCostCenterType; }
// The active period's id when it belongs to the workspace.
std::optional<std::string> activePeriodIdOf(store::Store& store, std::string_view workspaceId);

}  // namespace orvane::claims::internal
