#pragma once
// Encounter generation: one encounter per claim ID of the workspace's claims,
// with its final cost centre, patient type and prefilled OP attendance type,
// and the rules it is built from (bucket of a cost centre, CPT evidence,
// claim chronology, the OP attendance suggestion).
//
// The baseline products and the activity mapping issues that follow a
// generation belong to costing; the result carries the activity volumes of
// the kept claims so that costing need not read the claims again.

#include "common/progress.h"
#include "common/result.h"
#include "store/records/claimrecords.h"
#include "store/records/ledgerrecords.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::claims {

// ---------------------------------------------------------------- rules

// A final cost centre's bucket: its `bucket` field when set, else inferred
// from its name and clinical service; none when no rule matches.
std::optional<std::string> costCenterBucket(const store::CostCenter& costCenter);
// The inference alone, from the name and clinical service.
std::optional<std::string> inferCostCenterBucket(const store::CostCenter& costCenter);

// The patient type of a DoH encounter type code: "inpatient" (3, 4),
// "emergency" (2, 41, 42), "day_case" (5, 6), else "outpatient".
std::string patientTypeForEncounterType(std::int64_t encounterTypeCode);
// The bucket of cost-centre route (c): ED for 2, 4 and 6, Ward for 3, else OP.
std::string_view encounterTypeBucket(std::int64_t encounterTypeCode);
// The bucket of cost-centre route (b) from a clinician's specialty.
std::string_view specialtyBucket(std::string_view specialty);

// "first", "followup", "mixed" or "none" from the CPT codes (type 3, exactly
// five digits when trimmed) of an activity list; unreadable JSON gives "none".
std::string_view opAttendanceCptEvidence(std::string_view activitiesJson);

struct ChronologyRecord {
    std::string_view encounterNumber;
    std::string_view patientId;
    std::int64_t encounterTypeCode = 0;
    std::string_view encounterDate;
};
struct ChronologyRank {
    std::int32_t rank = 0;  // 1 for the patient's earliest outpatient visit of the year
    std::int32_t total = 0;
};
// Outpatient records (type 1) with an encounter number, a patient and a
// readable date, ranked by date (then encounter number) within patient and
// calendar year. Keyed by encounter number.
std::unordered_map<std::string, ChronologyRank> opAttendanceChronology(const std::vector<ChronologyRecord>& records);

struct OpAttendanceSuggestion {
    std::string value;
    std::string source;  // "manual", "cpt", "chronology" or "fallback"
    double confidence = 0;
    bool needsReview = false;
};
struct OpAttendancePrefillInput {
    std::optional<std::string_view> existingValue;
    std::int64_t encounterTypeCode = 0;
    std::string_view encounterNumber;
    std::optional<std::string_view> activitiesJson;  // the claim's; none without a claim
    const std::unordered_map<std::string, ChronologyRank>* chronology = nullptr;
};
std::optional<OpAttendanceSuggestion> prefillOpAttendance(const OpAttendancePrefillInput& input);

// ---------------------------------------------------------------- period

// The active period's year of the workspace (above 0), or none.
std::optional<std::int64_t> activePeriodYear(store::Store& store, std::string_view workspaceId);

// Whether a claim overlaps [periodStartMs, periodEndMs]: its start must be
// readable; an open stay of type 3 or 4 runs to the period end, any other claim
// without an end ends at its start (claims::effectiveEndMs).
bool claimOverlapsPeriod(std::string_view encounterStart, const std::optional<std::string>& encounterEnd,
                         std::int64_t encounterTypeCode, std::int64_t periodStartMs, std::int64_t periodEndMs);

// "Active period {year}: {in} of {total} claims overlap this year." and the
// outside claims by year (start's year, else end's), for the Generate tab.
struct PeriodOverlap {
    std::int64_t year = 0;
    std::int64_t inPeriod = 0;
    std::int64_t total = 0;
    std::map<std::int64_t, std::int64_t> outsideByYear;
};
// None when the workspace has no active period.
std::optional<PeriodOverlap> claimPeriodOverlap(store::Store& store, std::string_view workspaceId);

// ---------------------------------------------------------------- generation

struct GenerationOptions {
    bool activePeriodOnly = true;
};

// The activity volume of one (activity type, trimmed upper-cased code) over the
// kept claims, for the mapping issue detection of costing.
struct ActivityCodeVolume {
    std::int64_t activityType = 0;
    std::string code;           // trimmed, upper-cased
    double volume = 0;          // sum of quantities
    std::string sampleClaimId;  // the claim ID of its first occurrence, in claim order
};

struct GenerationResult {
    std::int64_t encountersCreated = 0;
    std::int64_t encountersUpdated = 0;  // always 0: regeneration rebuilds
    std::int64_t claimsProcessed = 0;
    std::vector<std::string> unmappedClinicians;
    std::vector<std::string> errors;  // warnings; a failure's message alone
    std::int64_t durationMs = 0;
    bool cancelled = false;  // stopped by the cancel token; nothing was changed
    bool completed = false;  // the three figures below are set
    std::int64_t encountersWithProperCC = 0;
    std::int64_t encountersWithFallbackCC = 0;
    std::vector<std::string> missingBuckets;
    std::int64_t generationStartMs = 0;  // the loop's start, the {ms} of the ids
    // For costing: the activity types seen in the kept claims' summaries and the
    // activity volumes of their readable activity lists, in first-seen order.
    std::set<std::int64_t> observedActivityTypes;
    std::vector<ActivityCodeVolume> activityVolumes;
};

// Steps 1-9 of a generation. Expected failures (no claims, no claim in the
// period, a submitted workspace, cancellation) come back as a result with 0
// encounters and the message as its only error; progress reports {done, total}
// groups. Cancellation is honoured before the old encounters are deleted.
GenerationResult generateEncounters(store::Store& store, std::string_view workspaceId,
                                    const GenerationOptions& options = {}, Progress<ProgressSnapshot>* progress = nullptr,
                                    const CancelToken* cancel = nullptr);

inline constexpr const char* kNoClaimsInPeriodMessage =
    "No claims overlap the active period. Switch period year in Setup or disable \"Active-period only\" mode.";
inline constexpr const char* kNoClaimsMessage = "No claims available to generate encounters.";
inline constexpr const char* kGenerationCancelledMessage = "Encounter generation was cancelled.";

}  // namespace orvane::claims
