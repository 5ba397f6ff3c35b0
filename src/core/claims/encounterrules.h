#pragma once
// What makes an encounter emergency, outpatient and complete, and when a
// clinician counts as mapped. Encounter review, costing preflight, the
// Encounters screen and the workflow gate share these.

#include "store/encounterqueries.h"
#include "store/records/claimrecords.h"
#include "store/records/pipelinerecords.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvane::store {
class Store;
}

namespace orvane::claims {

// An emergency encounter type code (2, 4 or 6); without a code, type "emergency".
bool isEmergencyEncounter(const store::Encounter& encounter);
// Source code 1; without a code, type "outpatient".
bool isOutpatientEncounter(const store::Encounter& encounter);

// A type; a cost centre among the final ones (any non-empty one when there
// are no final cost centres); an emergency encounter needs a triage level
// 1..5 and an outpatient one a non-blank OP attendance type.
bool isEncounterComplete(const store::Encounter& encounter, const std::set<std::string, std::less<>>& finalCostCenterIds);
// The same rules over the review columns of an encounter as the store reads them.
bool isEmergencyEncounter(const store::EncounterReviewColumns& encounter);
bool isOutpatientEncounter(const store::EncounterReviewColumns& encounter);
bool isEncounterComplete(const store::EncounterReviewColumns& encounter,
                         const std::set<std::string, std::less<>>& finalCostCenterIds);
// The review columns of an encounter record (views into it).
store::EncounterReviewColumns reviewColumnsOf(const store::Encounter& encounter);

// Reads the date of a claim or an encounter (start, end, admission,
// discharge) for the claim stages and for costing alike, so that a claim the
// generation keeps in a period is one the costing engine costs: the DoH date
// reading, with any text after the minutes of a "d/m/yyyy h:mm" date ignored
// ("05/03/2024 14:30:59" reads as 14:30). Epoch milliseconds; none when unreadable.
std::optional<std::int64_t> readClaimDate(std::string_view text);

// The end of an encounter for period tests: its end when it has one; an
// inpatient stay without one is still running and lasts to the period end;
// anything else ends where it starts. Instants in epoch milliseconds.
std::optional<std::int64_t> effectiveEndMs(std::optional<std::int64_t> startMs, std::optional<std::int64_t> endMs,
                                           bool inpatientStay, std::int64_t periodEndMs);

// The encounter has a start, starts no later than the period end and its
// effective end is not before the period start.
bool isInPeriod(std::optional<std::int64_t> startMs, std::optional<std::int64_t> effectiveEnd,
                std::int64_t periodStartMs, std::int64_t periodEndMs);
// An OP attendance type as entered or imported: runs of white space collapse
// to one space and the ends are trimmed; "new", "new visit", "first" and
// "first visit" give "First Visit"; "follow-up", "follow up", "followup",
// "follow-up visit", "follow up visit", "repeat" and "repeat visit" give
// "Follow-up Visit"; "other" gives "Other" (all without regard to case); any
// other text is kept, collapsed, as a legacy value. Blank: none.
std::optional<std::string> normalizeOpAttendance(std::string_view text);

// A clinician is mapped when its mapping names a specialty; a clinician added
// by hand keeps an empty specialty and stays unmapped until one is chosen.
bool isClinicianMapped(const store::ClinicianMapping& mapping);
// The workspace's clinicians that are mapped.
std::set<std::string> mappedClinicianIds(store::Store& store, std::string_view workspaceId);

}  // namespace orvane::claims
