#include "claims/encounterminutes.h"

#include "common/timeutil.h"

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
    store.runTransaction({store::RecordTraits<store::EncounterMinutes>::table},
                         [&] { store.putRecords(minutes); });
    return static_cast<std::int64_t>(minutes.size());
}

}  // namespace orvane::claims
