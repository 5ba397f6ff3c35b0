#include "claims/encounterminutes.h"

#include "common/timeutil.h"

#include <string_view>
#include <unordered_map>

namespace orvane::claims {

std::string encounterMinutesId(const std::string& workspaceId, const std::string& claimId) {
    return workspaceId + "|" + claimId;
}

std::int64_t saveEncounterMinutes(store::Store& store, const std::string& workspaceId,
                                  std::vector<store::EncounterMinutes> minutes) {
    if (minutes.empty()) return 0;
    const std::string now = timeutil::isoUtcNow();
    for (auto& m : minutes) {
        m.workspaceId = workspaceId;
        m.id = encounterMinutesId(workspaceId, m.claimId);
        m.updatedAt = now;
        if (m.source == "imported" && !m.importedAt) m.importedAt = now;
        // Minutes are kept only when above zero; a zero or negative value means "none".
        for (auto* v : {&m.icuMinutes, &m.ventilationMinutes, &m.procedureMinutes, &m.anaesthesiaMinutes})
            if (*v && **v <= 0) v->reset();
    }
    // A later record of the same claim replaces an earlier one of the list.
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < minutes.size(); ++i) last[minutes[i].id] = i;
    if (last.size() != minutes.size()) {
        std::vector<store::EncounterMinutes> kept;
        kept.reserve(last.size());
        for (std::size_t i = 0; i < minutes.size(); ++i)
            if (last.at(minutes[i].id) == i) kept.push_back(std::move(minutes[i]));
        minutes = std::move(kept);
    }
    // Deleting then inserting replaces whole records and lets new ones go in as multi-row inserts.
    std::vector<std::string> ids;
    ids.reserve(minutes.size());
    for (const auto& m : minutes) ids.push_back(m.id);
    store.runTransaction({store::RecordTraits<store::EncounterMinutes>::table}, [&] {
        store.deleteRecords<store::EncounterMinutes>(ids);
        store.insertRecords(minutes);
    });
    return static_cast<std::int64_t>(minutes.size());
}

}  // namespace orvane::claims
