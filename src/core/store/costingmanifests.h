#pragma once
// Costing run manifests and the acknowledgements of flagged QA warning checks.

#include "store/records/pipelinerecords.h"
#include "store/records/qarecords.h"
#include "store/store.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {

// "crm-{runId}"
std::string costingRunManifestId(std::string_view runId);

// Stores the manifest under its id; a second manifest of the same run replaces the first.
void saveCostingRunManifest(Store& store, const CostingRunManifest& manifest);
// The period's newest manifest by createdAt (then id), or none.
std::optional<CostingRunManifest> latestCostingRunManifest(Store& store, std::string_view workspaceId,
                                                           std::string_view periodId);
// Stamps approvedAt (now) and approvedBy; false when there is no such manifest.
bool approveCostingRunManifest(Store& store, std::string_view manifestId, std::string_view approver);

// "qaack-{workspaceId}-{periodId}-{checkId}"
std::string qaAcknowledgementId(std::string_view workspaceId, std::string_view periodId, std::string_view checkId);
// The period's acknowledgements, lapsed ones included, by check id.
std::vector<CostingQaAcknowledgement> listQaAcknowledgements(Store& store, std::string_view workspaceId,
                                                             std::string_view periodId);
// Stores the acknowledgement under its id, replacing an earlier one of the check.
void saveQaAcknowledgement(Store& store, const CostingQaAcknowledgement& acknowledgement);

}  // namespace orvane::store
