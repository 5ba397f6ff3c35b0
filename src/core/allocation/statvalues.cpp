/*
 * Interprets and writes statistic value records. valueOrigin, valueOriginText, autoFillMayReplace
 * and effectiveValue each read one record's source, applicability and value.
 * upsertAllocationStatistics merges a batch of entries into the stored records, keyed by
 * workspace, period, cost centre and canonical statistic, and writes the changed records in one
 * transaction. auditStatisticsChange adds the audit entry for a period's change.
 */
#include "allocation/statvalues.h"

#include "common/keys.h"
#include "common/timeutil.h"
#include "reference/vocabulary.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <cmath>
#include <map>
#include <tuple>

namespace orvane::allocation {

ValueOrigin valueOrigin(const store::AllocationStatValue* record) {
    if (!record) return ValueOrigin::None;
    if (record->source == source::Derived) return ValueOrigin::Derived;
    if (record->source == source::Import || record->source == source::Imported) return ValueOrigin::Imported;
    // Any other source, manual or unrecognised, counts as Manual only when its effective value is
    // positive. A manual 0 or a not-applicable record gives None.
    return effectiveValue(record) > 0 ? ValueOrigin::Manual : ValueOrigin::None;
}

std::string_view valueOriginText(ValueOrigin origin) {
    switch (origin) {
        case ValueOrigin::Derived: return "Auto-derived from GL/encounters";
        case ValueOrigin::Imported: return "Imported from file";
        case ValueOrigin::Manual: return "Manually entered";
        // None leaves the switch and reaches the "No value" return, as would an enumerator value
        // outside the four.
        case ValueOrigin::None: break;
    }
    return "No value";
}

bool autoFillMayReplace(const store::AllocationStatValue& record) {
    // A record without an applicability flag counts as applicable.
    return record.source == source::Derived && record.isApplicable.value_or(true);
}

double effectiveValue(const store::AllocationStatValue* record) {
    if (!record || !record->isApplicable.value_or(true)) return 0;
    // Zero, negative, NaN and infinite values all give 0.
    return std::isfinite(record->value) && record->value > 0 ? record->value : 0;
}

namespace {

using Key = std::tuple<std::string, std::string, std::string>;  // period ("" for none), cost centre, statistic

// A missing period is keyed as the empty string.
Key keyOf(const std::optional<std::string>& periodId, const std::string& costCenterId, const std::string& statistic) {
    return {periodId.value_or(""), costCenterId, statistic};
}

}  // namespace

std::size_t upsertAllocationStatistics(store::Store& store, const std::vector<StatisticEntry>& entries) {
    // An empty batch reads no time and opens no transaction.
    if (entries.empty()) return 0;
    const std::string now = timeutil::isoUtcNow();
    std::string userName;  // read once, when a manual value first overrides another source
    std::map<std::string, std::map<Key, store::AllocationStatValue>> byWorkspace;
    std::map<std::string, store::AllocationStatValue> changed;  // by id, in write order of first change
    std::vector<std::string> order;

    for (const auto& entry : entries) {
        // Each workspace's stored records are read once, on its first entry. Later entries of the
        // batch then find the slots that earlier entries created or changed.
        auto [wsIt, fresh] = byWorkspace.try_emplace(entry.workspaceId);
        if (fresh)
            for (auto& r : store.queryWhere<store::AllocationStatValue>("workspaceId", {store::iv(entry.workspaceId)}))
                wsIt->second[keyOf(r.periodId, r.costCenterId, r.statistic)] = std::move(r);

        const auto canonical = reference::canonicalStatistic(entry.statistic);
        // A statistic with no canonical form is stored under the name given.
        const std::string statistic = canonical ? std::string(*canonical) : entry.statistic;
        // operator[] default-constructs a missing slot, and its empty id marks it as new.
        auto& slot = wsIt->second[keyOf(entry.periodId, entry.costCenterId, statistic)];
        const bool exists = !slot.id.empty();
        if (!exists) {
            slot.id = keys::makeKey("stat");
            slot.workspaceId = entry.workspaceId;
            slot.costCenterId = entry.costCenterId;
        } else if (entry.source == source::Manual && slot.source != source::Manual) {
            // The user identity is read at most once per batch, and only when a stamp is needed.
            if (userName.empty()) userName = store::getUserIdentity(store).userName;
            slot.overriddenAt = now;
            slot.overriddenBy = userName;
        }
        slot.periodId = entry.periodId;
        slot.statistic = statistic;
        slot.value = entry.value;
        slot.source = entry.source;
        slot.isApplicable = entry.isApplicable;
        slot.provenance = entry.provenance;
        slot.comment = entry.comment;
        slot.derivedFrom = entry.derivedFrom;
        slot.updatedAt = now;
        // order records each id on its first change, and changed keeps the latest copy. Two
        // entries on one key therefore write one record carrying the last entry's fields.
        if (!changed.contains(slot.id)) order.push_back(slot.id);
        changed[slot.id] = slot;
    }

    std::vector<store::AllocationStatValue> writes;
    writes.reserve(order.size());
    for (const auto& id : order) writes.push_back(std::move(changed[id]));
    store.runTransaction({store::RecordTraits<store::AllocationStatValue>::table}, [&] { store.putRecords(writes); });
    // This counts entries, not records. For example, three entries on the same key return 3 but
    // write 1 record.
    return entries.size();
}

void upsertAllocationStatistic(store::Store& store, const StatisticEntry& entry) {
    upsertAllocationStatistics(store, {entry});
}

void auditStatisticsChange(store::Store& store, const std::string& workspaceId, const std::string& periodId,
                           store::Json afterValue) {
    store::AuditEntry audit;
    audit.action = "ALLOC_CONFIG";
    audit.entityType = "allocationStatData";
    audit.entityId = periodId;
    audit.workspaceId = workspaceId;
    audit.periodId = periodId;
    audit.afterValue = std::move(afterValue);
    store::addAuditEntry(store, audit);
}

}  // namespace orvane::allocation
