/*
 * Deletes one workspace's claims, clinician mappings, encounters, claim imports and activity-code
 * mappings inside one transaction. Only the first three deletion counts are returned.
 */
#include "store/clearclaims.h"

namespace orvane::store {

ClearClaimsResult clearClaimsData(Store& store, std::string_view workspaceId) {
    ClearClaimsResult r;
    // One key, the workspace id, serves the workspaceId index of all five tables.
    const IndexKey key{iv(workspaceId)};
    store.runTransaction({"claims", "clinicianMappings", "encounters", "claimsImports", "activityCodeMappings"}, [&] {
        r.claimsDeleted = store.rawDeleteWhere("claims", "workspaceId", key);
        r.cliniciansDeleted = store.rawDeleteWhere("clinicianMappings", "workspaceId", key);
        r.encountersDeleted = store.rawDeleteWhere("encounters", "workspaceId", key);
        store.rawDeleteWhere("claimsImports", "workspaceId", key);
        store.rawDeleteWhere("activityCodeMappings", "workspaceId", key);
    });
    return r;
}

}  // namespace orvane::store
