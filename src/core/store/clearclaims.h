#pragma once
// Starting a workspace's claims intake over: the bulk deletion of its claims,
// clinician mappings, encounters, claim imports and activity-code mappings.

#include "store/store.h"

#include <cstdint>
#include <string_view>

namespace orvane::store {

struct ClearClaimsResult {
    std::int64_t claimsDeleted = 0;
    std::int64_t cliniciansDeleted = 0;
    std::int64_t encountersDeleted = 0;
};

// Deletes the claims intake of one workspace; every other workspace's records stay.
ClearClaimsResult clearClaimsData(Store& store, std::string_view workspaceId);

}  // namespace orvane::store
