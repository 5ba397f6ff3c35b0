#pragma once
// The review of generated encounters: OP attendance auto-fill, the analyst's
// edits of triage and attendance, readiness counts, the paged review table,
// the review confirmation, the stage reset and the missing cost centres.
//
// Every count and page is computed in the store, so a million encounters are
// never loaded at once.

#include "common/progress.h"
#include "common/result.h"
#include "store/encounterqueries.h"
#include "store/records/claimrecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::claims {

// ---------------------------------------------------------------- auto-fill

struct AutoFillResult {
    std::int64_t updated = 0;
    std::int64_t fromCpt = 0;
    std::int64_t fromChronology = 0;
    std::int64_t fromFallback = 0;
    std::int64_t flaggedForReview = 0;
    // "No Missing OP Attendance" / "OP Attendance Auto-Filled" and its text.
    std::string title;
    std::string message;
};
// Fills the blank OP attendance types of outpatient encounters from the
// claims' CPT codes and the encounters' chronology. Refused for a submitted
// workspace (Conflict).
Result<AutoFillResult> autoFillOpAttendance(store::Store& store, std::string_view workspaceId,
                                            Progress<ProgressSnapshot>* progress = nullptr);

// ---------------------------------------------------------------- editing

struct EncounterMetadataChanges {
    // Set: a level 1..5, or none to remove it. Unset: unchanged.
    std::optional<std::optional<std::int64_t>> edTriageLevel;
    // Set: a text (normalised; blank removes the five OP attendance fields). Unset: unchanged.
    std::optional<std::string> opAttendanceType;
};
// Writes the changes of one encounter (by its id) and clears the review
// confirmation. NotFound for an unknown id, InvalidInput for a level outside
// 1..5, Conflict for a submitted workspace.
Result<store::Encounter> updateEncounterMetadata(store::Store& store, std::string_view encounterId,
                                                 const EncounterMetadataChanges& changes);
// The encounter of a claim ID in the workspace, or none.
std::optional<store::Encounter> findEncounterByClaimId(store::Store& store, std::string_view workspaceId,
                                                       std::string_view claimId);

// ---------------------------------------------------------------- readiness

struct ReviewReadiness {
    std::int64_t total = 0;
    std::int64_t readyCount = 0;
    std::int64_t incompleteCount = 0;
    std::int64_t missingTypeCount = 0;
    std::int64_t missingCostCenterCount = 0;
    std::int64_t missingEdTriageCount = 0;
    std::int64_t missingOpAttendanceCount = 0;
    std::int64_t reviewNeededCount = 0;
    std::int64_t autoFilledHighConfidenceCount = 0;
    // The figures of the review tab by patient type.
    std::int64_t inpatientCount = 0;
    std::int64_t outpatientCount = 0;
    std::int64_t emergencyCount = 0;
    std::int64_t dayCaseCount = 0;
};
// One pass over the workspace's encounters, in the store.
ReviewReadiness getReviewReadiness(store::Store& store, std::string_view workspaceId);

// ---------------------------------------------------------------- the review table

// Dates are kept as the claims wrote them (day first), so the table does not sort by them.
enum class ReviewSortColumn { EncounterNumber, PatientId, Type, CostCenter, Key };

struct ReviewQuery {
    bool needsReviewOnly = false;  // flagged for review or not ready
    std::string type;              // a patient type, or empty for all
    std::string search;            // case-insensitive substring of encounter number or patient ID
    ReviewSortColumn sortColumn = ReviewSortColumn::Key;
    bool descending = false;
    std::int64_t offset = 0;
    std::int64_t limit = 25;
};

struct ReviewRow {
    store::Encounter encounter;
    std::string costCenterName;  // empty when the id names no cost centre
    bool ready = false;
    bool needsReview = false;  // flagged, or not ready
};
struct ReviewPage {
    std::vector<ReviewRow> rows;
    std::int64_t totalCount = 0;  // rows matching the filter
};
ReviewPage queryReviewPage(store::Store& store, std::string_view workspaceId, const ReviewQuery& query);
// The store query of a review filter and page; `also` narrows it further.
store::EncounterPageQuery reviewPageQuery(store::Store& store, std::string_view workspaceId, const ReviewQuery& query,
                                          store::EncounterColumnsPredicate also = {});

// ---------------------------------------------------------------- confirm, reset

// Refused with "Resolve {n} incomplete encounter{s} before confirming review."
// while some encounter is not ready (Conflict); otherwise stamps
// `encountersReviewedAt` and writes the ENCOUNTER_REVIEW audit entry.
// Returns the stamp.
Result<std::string> confirmEncountersReview(store::Store& store, std::string_view workspaceId);

struct ResetCounts {
    std::int64_t claimsDeleted = 0;
    std::int64_t cliniciansDeleted = 0;
    std::int64_t encountersDeleted = 0;
    std::string message;  // "Cleared {claims} claims, {clinicians} clinicians, and {encounters} encounters."
};
// What a reset would delete, for the confirmation dialog.
ResetCounts resetPreview(store::Store& store, std::string_view workspaceId);
// Deletes the workspace's claims, clinician mappings, encounters, claim import
// records and activity-code mappings; minutes records stay. Refused for a
// submitted workspace (Conflict).
Result<ResetCounts> resetEncountersData(store::Store& store, std::string_view workspaceId);

}  // namespace orvane::claims
