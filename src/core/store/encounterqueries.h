#pragma once
// Reads of a workspace's encounters that never hold them all: the review
// columns streamed from their index, and one page of the review table,
// filtered, counted and sorted in SQL.

#include "store/records/claimrecords.h"
#include "store/store.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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

// Visits each distinct set of review columns in the workspace once, with the
// number of its encounters that have it: counts over a year's encounters then
// take a few dozen visits instead of one per encounter.
using EncounterGroupVisitor = std::function<void(const EncounterReviewColumns&, std::int64_t count)>;
void forEachEncounterReviewGroup(Store& store, std::string_view workspaceId, const EncounterGroupVisitor& visit);

// One encounter row as a bulk edit sees it: where it is stored, its claim ID
// and its review columns. Views are valid during the visit only.
struct EncounterRowView {
    std::int64_t row = 0;  // the row's place in the store, for setEncounterTriageLevels
    std::string_view encounterNumber;
    EncounterReviewColumns columns;
};
// Visits every encounter of the workspace in one pass over the table, without decoding bodies.
void forEachEncounterRow(Store& store, std::string_view workspaceId,
                         const std::function<void(const EncounterRowView&)>& visit);

struct TriageLevelWrite {
    std::int64_t row = 0;  // from forEachEncounterRow or encounterRowsMatching
    std::int64_t level = 0;
};
// Sets the ED triage level of each row, in its body and its index column, in
// one transaction (the caller's, when one is open). Only the index that holds
// the level is touched. Returns the rows written.
std::int64_t setEncounterTriageLevels(Store& store, std::span<const TriageLevelWrite> writes);

// Dates are stored as written in the claims (day first), so they have no sort of their own here.
// Key: the order the generation wrote the encounters in.
enum class EncounterSort { Key, EncounterNumber, PatientId, Type, CostCenterId };

// How a page is read. Auto weighs the two by the number of matches; the others are for tests.
enum class EncounterPagePlan {
    Auto,
    // Walk the sort order (from whichever end is nearer the page), checking the filter row by row.
    WalkSortOrder,
    // Collect every match through the narrowest index, then sort the matches.
    MatchesFirst,
};

struct EncounterPageQuery {
    std::string type;    // a patient type; empty for all
    std::string search;  // substring of encounter number or patient ID, without regard to ASCII case
    // Keeps only the encounters it accepts; empty keeps all.
    EncounterColumnsPredicate keep;
    EncounterSort sort = EncounterSort::Key;
    bool descending = false;
    std::int64_t offset = 0;
    std::int64_t limit = 25;
    EncounterPagePlan plan = EncounterPagePlan::Auto;
};
struct EncounterPage {
    std::vector<Encounter> encounters;
    std::int64_t totalCount = 0;
};
// The page and the number of encounters that pass the filter; ties of the sort column in stored order.
EncounterPage queryEncounterPage(Store& store, std::string_view workspaceId, const EncounterPageQuery& query);
// The rows of every encounter that passes the filter (paging and sorting ignored), in stored order.
std::vector<std::int64_t> encounterRowsMatching(Store& store, std::string_view workspaceId,
                                                const EncounterPageQuery& query);

}  // namespace orvane::store
