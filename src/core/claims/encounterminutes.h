#pragma once
// Per-claim ICU, ventilation, procedure and anaesthesia minutes. One record per
// claim ID and workspace, whatever the period; a write replaces the claim's
// whole earlier record.

#include "store/records/claimrecords.h"
#include "store/store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::claims {

std::string encounterMinutesId(const std::string& workspaceId, const std::string& claimId);

// Writes the records in one transaction, each under "{workspaceId}|{claimId}"
// with `updatedAt` stamped now (and `importedAt` when the source is "imported"),
// and returns how many were written. An empty list writes nothing.
std::int64_t saveEncounterMinutes(store::Store& store, const std::string& workspaceId,
                                  std::vector<store::EncounterMinutes> minutes);

}  // namespace orvane::claims
