#pragma once
// The claim figures of the Encounters stage header, over all claims of a workspace.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace orvane::store {
class Store;
}

namespace orvane::claims {

struct ClaimStatistics {
    std::int64_t total = 0;
    std::map<std::string, std::int64_t, std::less<>> byStatus;  // every ClaimStatus present
    std::map<std::int64_t, std::int64_t> byEncounterType;
    double totalGross = 0;
    double totalNet = 0;

    // Claims with a status (one of ClaimStatus).
    std::int64_t withStatus(std::string_view status) const {
        const auto it = byStatus.find(status);
        return it == byStatus.end() ? 0 : it->second;
    }
};

ClaimStatistics getClaimStatistics(store::Store& store, std::string_view workspaceId);

}  // namespace orvane::claims
