/*
 * Implements the shared encounter rules: the emergency, outpatient and complete tests over review
 * columns, with Encounter overloads that first project a record through reviewColumnsOf. It also
 * holds claim date reading, the period overlap tests, the clinician mapping checks and OP
 * attendance normalisation. The type tests prefer the source encounter type code and fall back to
 * the type text only when the code is 0.
 */
#include "claims/encounterrules.h"

#include "common/text.h"
#include "reference/vocabulary.h"
#include "store/store.h"

#include <utility>

namespace orvane::claims {

namespace {

// Encounters carry 0 when their claim gave no encounter type code.
bool hasTypeCode(const store::EncounterReviewColumns& e) { return e.sourceEncounterTypeCode != 0; }

// "Outpatient (No ED)", the one outpatient encounter type.
constexpr int kOutpatientTypeCode = 1;

}  // namespace

store::EncounterReviewColumns reviewColumnsOf(const store::Encounter& e) {
    store::EncounterReviewColumns c;
    c.type = e.type;
    c.sourceEncounterTypeCode = e.sourceEncounterTypeCode;
    c.costCenterId = e.costCenterId;
    c.edTriageLevel = e.edTriageLevel;
    if (e.opAttendanceType) c.opAttendanceType = *e.opAttendanceType;
    if (e.opAttendanceSource) c.opAttendanceSource = *e.opAttendanceSource;
    c.opAttendanceConfidence = e.opAttendanceConfidence;
    c.opAttendanceNeedsReview = e.opAttendanceNeedsReview;
    return c;
}

bool isEmergencyEncounter(const store::EncounterReviewColumns& e) {
    if (!hasTypeCode(e)) return e.type == "emergency";
    const auto code = e.sourceEncounterTypeCode;
    // std::in_range guards the narrowing: a code beyond the range of int counts as not emergency
    // instead of wrapping to a small value.
    return std::in_range<int>(code) && reference::isEmergencyEncounterType(static_cast<int>(code));
}

bool isOutpatientEncounter(const store::EncounterReviewColumns& e) {
    if (!hasTypeCode(e)) return e.type == "outpatient";
    // With a code present, only 1 is outpatient, whatever the type text says.
    return e.sourceEncounterTypeCode == kOutpatientTypeCode;
}

bool isEncounterComplete(const store::EncounterReviewColumns& e,
                         const std::set<std::string, std::less<>>& finalCostCenterIds) {
    if (e.type.empty()) return false;
    // With final ids {"A"}, "B" fails; with no final ids, any non-empty id passes.
    if (finalCostCenterIds.empty() ? e.costCenterId.empty() : !finalCostCenterIds.contains(e.costCenterId))
        return false;
    if (isEmergencyEncounter(e) && !(e.edTriageLevel && *e.edTriageLevel >= 1 && *e.edTriageLevel <= 5)) return false;
    // An attendance made only of spaces counts as missing.
    if (isOutpatientEncounter(e) && text::trimView(e.opAttendanceType.value_or("")).empty()) return false;
    return true;
}

bool isEmergencyEncounter(const store::Encounter& e) { return isEmergencyEncounter(reviewColumnsOf(e)); }

bool isOutpatientEncounter(const store::Encounter& e) { return isOutpatientEncounter(reviewColumnsOf(e)); }

bool isEncounterComplete(const store::Encounter& e, const std::set<std::string, std::less<>>& finalCostCenterIds) {
    return isEncounterComplete(reviewColumnsOf(e), finalCostCenterIds);
}

std::optional<std::int64_t> readClaimDate(std::string_view text) {
    return reference::readDohDateIgnoringTextAfterMinutes(text);
}

std::optional<std::int64_t> effectiveEndMs(std::optional<std::int64_t> startMs, std::optional<std::int64_t> endMs,
                                           bool inpatientStay, std::int64_t periodEndMs) {
    // For example, an end of 50 gives 50. An inpatient stay with no end gives the period end. Any
    // other encounter gives its start, which may itself be none.
    if (endMs) return endMs;
    if (inpatientStay) return periodEndMs;
    return startMs;
}

bool isInPeriod(std::optional<std::int64_t> startMs, std::optional<std::int64_t> effectiveEnd,
                std::int64_t periodStartMs, std::int64_t periodEndMs) {
    // Both bounds are inclusive: start 10 and end 20 fall in period 20..30 but not in 21..30. A
    // missing start or end is never in the period.
    return startMs && *startMs <= periodEndMs && effectiveEnd && *effectiveEnd >= periodStartMs;
}

bool isClinicianMapped(const store::ClinicianMapping& mapping) { return !mapping.specialty.empty(); }

std::set<std::string> mappedClinicianIds(store::Store& store, std::string_view workspaceId) {
    std::set<std::string> ids;
    store.forEachWhere<store::ClinicianMapping>("workspaceId", {store::iv(workspaceId)},
                                                [&](const store::ClinicianMapping& m) {
                                                    if (isClinicianMapped(m)) ids.insert(m.clinicianId);
                                                });
    return ids;
}

std::optional<std::string> normalizeOpAttendance(std::string_view text) {
    std::string collapsed;
    bool pendingSpace = false;
    for (char c : text) {
        // A space is marked pending only after some text, so leading blanks vanish, and trailing
        // blanks vanish because nothing follows them. For example, "  follow   UP " collapses to
        // "follow UP", and its key "follow up" gives "Follow-up Visit".
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            pendingSpace = !collapsed.empty();
            continue;
        }
        if (pendingSpace) collapsed += ' ';
        pendingSpace = false;
        collapsed += c;
    }
    if (collapsed.empty()) return std::nullopt;
    // Matching uses the lowered key, while an unrecognised value is returned in its original case.
    const std::string key = text::toLower(collapsed);
    static constexpr std::string_view kFirst[] = {"new", "new visit", "first", "first visit"};
    static constexpr std::string_view kFollowUp[] = {"follow-up",       "follow up", "followup",    "follow-up visit",
                                                     "follow up visit", "repeat",    "repeat visit"};
    for (auto v : kFirst)
        if (key == v) return std::string("First Visit");
    for (auto v : kFollowUp)
        if (key == v) return std::string("Follow-up Visit");
    if (key == "other") return std::string("Other");
    return collapsed;
}

}  // namespace orvane::claims
