#include "claims/claimstatistics.h"

#include "claims/claimstatus.h"
#include "store/records/claimrecords.h"
#include "store/store.h"

#include <cmath>

namespace orvane::claims {

ClaimStatistics getClaimStatistics(store::Store& store, std::string_view workspaceId) {
    ClaimStatistics s;
    for (const std::string_view status : kClaimStatuses) s.byStatus.emplace(status, 0);
    store.forEachWhere<store::Claim>("workspaceId", {store::iv(workspaceId)}, [&](const store::Claim& c) {
        ++s.total;
        ++s.byStatus[c.status];
        ++s.byEncounterType[c.encounterType];
        // A claim amount that could not be read does not poison the totals.
        if (std::isfinite(c.gross)) s.totalGross += c.gross;
        if (std::isfinite(c.net)) s.totalNet += c.net;
    });
    return s;
}

}  // namespace orvane::claims
