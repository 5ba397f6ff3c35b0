#include "claims/encounterrules.h"

#include "common/text.h"

namespace orvane::claims {

// Encounters carry 0 when their claim gave no encounter type code.
static bool hasTypeCode(const store::Encounter& e) { return e.sourceEncounterTypeCode != 0; }

bool isEmergencyEncounter(const store::Encounter& e) {
    if (!hasTypeCode(e)) return e.type == "emergency";
    const auto c = e.sourceEncounterTypeCode;
    return c == 2 || c == 4 || c == 6;
}

bool isOutpatientEncounter(const store::Encounter& e) {
    if (!hasTypeCode(e)) return e.type == "outpatient";
    return e.sourceEncounterTypeCode == 1;
}

bool isEncounterComplete(const store::Encounter& e, const std::set<std::string, std::less<>>& finalCostCenterIds) {
    if (e.type.empty()) return false;
    if (finalCostCenterIds.empty() ? e.costCenterId.empty() : !finalCostCenterIds.contains(e.costCenterId))
        return false;
    if (isEmergencyEncounter(e) && !(e.edTriageLevel && *e.edTriageLevel >= 1 && *e.edTriageLevel <= 5)) return false;
    if (isOutpatientEncounter(e) && text::trimView(e.opAttendanceType.value_or("")).empty()) return false;
    return true;
}

std::optional<std::int64_t> effectiveEndMs(std::optional<std::int64_t> startMs, std::optional<std::int64_t> endMs,
                                           bool inpatientStay, std::int64_t periodEndMs) {
    if (endMs) return endMs;
    if (inpatientStay) return periodEndMs;
    return startMs;
}

bool isInPeriod(std::optional<std::int64_t> startMs, std::optional<std::int64_t> effectiveEnd,
                std::int64_t periodStartMs, std::int64_t periodEndMs) {
    return startMs && *startMs <= periodEndMs && effectiveEnd && *effectiveEnd >= periodStartMs;
}

}  // namespace orvane::claims
