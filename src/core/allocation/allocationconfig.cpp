/*
 * Converts allocation method text to its stored spelling and keeps one allocation configuration
 * record per workspace and period, with an id built from both. Saving is refused when
 * ledger::requireUnlocked fails, then the method is validated, and the existing record is updated
 * in place or a new one is created with its id, name and createdAt. Loading for a stage starts
 * from the defaults, takes the stored values when a record exists, and in every case reconciles
 * the overhead order against the active overhead cost centres of the given AllocationData.
 */
#include "allocation/allocationconfig.h"

#include "common/text.h"
#include "common/timeutil.h"
#include "ledger/costcenters.h"
#include "store/store.h"

#include <algorithm>

namespace orvane::allocation {

std::string_view methodLabel(std::string_view m) {
    // Any value other than step_down, including unknown text, gets the reciprocal label.
    return m == method::StepDown ? "Step-Down" : "Reciprocal (DOH Best Practice)";
}

std::optional<std::string> parseMethod(std::string_view text) {
    // Trimming and lowercasing first lets " Step-Down " parse to step_down.
    const std::string t = text::toLower(text::trimView(text));
    if (t == method::Reciprocal) return std::string(method::Reciprocal);
    if (t == method::StepDown || t == "step-down") return std::string(method::StepDown);
    return std::nullopt;
}

std::string allocationConfigId(const std::string& workspaceId, const std::string& periodId) {
    return "alloccfg-" + workspaceId + "-" + periodId;
}

std::optional<store::AllocationConfig> loadAllocationConfig(store::Store& store, const std::string& workspaceId,
                                                            const std::string& periodId) {
    return store.getRecord<store::AllocationConfig>(allocationConfigId(workspaceId, periodId));
}

Status saveAllocationConfig(store::Store& store, const std::string& workspaceId, const std::string& periodId,
                            const std::string& m, const std::vector<std::string>& overheadOrder,
                            const StatisticOverrides& overrides) {
    if (auto unlocked = ledger::requireUnlocked(store, workspaceId); !unlocked)
        return Status::failure(unlocked.error(), ErrorKind::Conflict);
    if (!parseMethod(m)) return Status::failure("Unknown allocation method \"" + m + "\".");
    // One timestamp is reused, so a newly created record gets equal createdAt and updatedAt.
    const std::string now = timeutil::isoUtcNow();
    auto config = loadAllocationConfig(store, workspaceId, periodId);
    if (!config) {
        config.emplace();
        config->id = allocationConfigId(workspaceId, periodId);
        config->workspaceId = workspaceId;
        config->periodId = periodId;
        config->name = "Allocation Config " + periodId;
        config->createdAt = now;
    }
    // Parsing again stores the canonical spelling, so "Step-Down" is saved as "step_down".
    config->method = *parseMethod(m);
    config->overheadOrder = overheadOrder;
    config->statisticOverrides = overrides;
    config->updatedAt = now;
    store.putRecord(*config);
    return Status::success();
}

std::vector<std::string> reconcileOverheadOrder(const std::vector<std::string>& stored, const AllocationData& data) {
    const auto overheads = data.overheads();
    std::vector<std::string> out;
    // Example: stored [B, X, B] with active overheads [A, B, C] leaves [B] after this loop (X is
    // not active, the second B is a duplicate), and the next loop appends A and C to give [B, A,
    // C].
    for (const auto& id : stored) {
        const bool active = std::any_of(overheads.begin(), overheads.end(), [&](const auto* cc) { return cc->id == id; });
        if (active && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    }
    for (const auto* cc : overheads)
        if (std::find(out.begin(), out.end(), cc->id) == out.end()) out.push_back(cc->id);
    return out;
}

StageConfig loadStageConfig(store::Store& store, const AllocationData& data) {
    StageConfig c;
    if (data.periodId)
        if (const auto stored = loadAllocationConfig(store, data.workspaceId, *data.periodId)) {
            // An unreadable stored method keeps the reciprocal default instead of failing, while
            // the stored order and overrides are still taken.
            if (parseMethod(stored->method)) c.method = *parseMethod(stored->method);
            c.overheadOrder = stored->overheadOrder;
            c.overrides = stored->statisticOverrides;
        }
    c.overheadOrder = reconcileOverheadOrder(c.overheadOrder, data);
    return c;
}

}  // namespace orvane::allocation
