#pragma once
// Reads of a workspace's encounters that never hold them all: the review
// columns streamed from their index, and one page of the review table,
// filtered, counted and sorted in SQL.

#include "store/records/claimrecords.h"
#include "store/store.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {

// The fields of an encounter that its readiness depends on, as stored in its
// index columns. Views are valid during the visit only.
struct EncounterReviewColumns {
    std::string_view type;
    std::int64_t sourceEncounterTypeCode = 0;
    std::string_view costCenterId;
    std::optional<std::int64_t> edTriageLevel;
    std::optional<std::string_view> opAttendanceType;
    std::optional<std::string_view> opAttendanceSource;
    std::optional<double> opAttendanceConfidence;
    std::optional<bool> opAttendanceNeedsReview;
};
using EncounterColumnsVisitor = std::function<void(const EncounterReviewColumns&)>;
using EncounterColumnsPredicate = std::function<bool(const EncounterReviewColumns&)>;

// Visits the review columns of every encounter of the workspace, from the index alone.
void forEachEncounterReviewColumns(Store& store, std::string_view workspaceId, const EncounterColumnsVisitor& visit);

// Dates are stored as written in the claims (day first), so they have no sort of their own here.
enum class EncounterSort { Key, EncounterNumber, PatientId, Type, CostCenterId };

struct EncounterPageQuery {
    std::string type;    // a patient type; empty for all
    std::string search;  // substring of encounter number or patient ID, without regard to ASCII case
    // Keeps only the encounters it accepts; empty keeps all.
    EncounterColumnsPredicate keep;
    EncounterSort sort = EncounterSort::Key;
    bool descending = false;
    std::int64_t offset = 0;
    std::int64_t limit = 25;
};
struct EncounterPage {
    std::vector<Encounter> encounters;
    std::int64_t totalCount = 0;
};
// The page and the number of encounters that pass the filter; ties of the sort column in key order.
EncounterPage queryEncounterPage(Store& store, std::string_view workspaceId, const EncounterPageQuery& query);

}  // namespace orvane::store
