/*
 * Derives ids for costing run manifests and QA acknowledgements, stores both kinds through
 * putRecord, and reads them back per workspace and period.
 */
#include "store/costingmanifests.h"

#include "common/timeutil.h"

#include <algorithm>

namespace orvane::store {

// One id per run, so saving a second manifest for the same run writes under the same id.
std::string costingRunManifestId(std::string_view runId) { return "crm-" + std::string(runId); }

void saveCostingRunManifest(Store& store, const CostingRunManifest& manifest) { store.putRecord(manifest); }

std::optional<CostingRunManifest> latestCostingRunManifest(Store& store, std::string_view workspaceId,
                                                           std::string_view periodId) {
    // Each manifest decoded into a record of its own: a reused record would
    // carry the lists of the one read before.
    std::optional<CostingRunManifest> latest;
    for (auto& m : store.queryWhere<CostingRunManifest>("workspaceId+periodId", {iv(workspaceId), iv(periodId)}))
        if (!latest || m.createdAt > latest->createdAt || (m.createdAt == latest->createdAt && m.id > latest->id))
            latest = std::move(m);
    return latest;
}

bool approveCostingRunManifest(Store& store, std::string_view manifestId, std::string_view approver) {
    // True only when updateRecord reports exactly one record changed.
    return store.updateRecord<CostingRunManifest>(
               manifestId, Json{{"approvedAt", timeutil::isoUtcNow()}, {"approvedBy", std::string(approver)}}) == 1;
}

std::string qaAcknowledgementId(std::string_view workspaceId, std::string_view periodId, std::string_view checkId) {
    // The parts are joined with hyphens and nothing in them is escaped.
    return "qaack-" + std::string(workspaceId) + "-" + std::string(periodId) + "-" + std::string(checkId);
}

std::vector<CostingQaAcknowledgement> listQaAcknowledgements(Store& store, std::string_view workspaceId,
                                                             std::string_view periodId) {
    auto all = store.queryWhere<CostingQaAcknowledgement>("workspaceId+periodId", {iv(workspaceId), iv(periodId)});
    // std::sort is not stable, so records sharing a checkId come out in unspecified order.
    std::sort(all.begin(), all.end(),
              [](const auto& a, const auto& b) { return a.checkId < b.checkId; });
    return all;
}

void saveQaAcknowledgement(Store& store, const CostingQaAcknowledgement& acknowledgement) {
    store.putRecord(acknowledgement);
}

}  // namespace orvane::store
