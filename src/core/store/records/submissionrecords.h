/*
 * Declares five record types, each paired with a Describe specialisation that lists every member
 * in declaration order and a RecordTraits specialisation that names its table. registry.cpp builds
 * a typed codec for each type from these two specialisations. The table names match those in
 * schema.cpp, where the first three tables appear at version 8 and the two legacy ones at version
 * 1.
 */
#pragma once
// Submission runs and their claims, resubmission requests, and the two legacy
// tables that nothing writes any more (kept so that old stores still open and clear).

#include "store/describe.h"
#include "store/store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::store {

// One run for a facility and period. schema.cpp indexes each of workspaceId, periodId, periodYear,
// facilityId, kind and createdAt singly, and adds facilityId+periodYear and workspaceId+periodId
// as compound indexes.
struct SubmissionRun {
    std::string id;
    std::string workspaceId;
    std::string periodId;
    // Held on the row itself beside periodId, which is what lets the facilityId+periodYear index
    // key on the year.
    std::int64_t periodYear = 0;
    std::string facilityId;
    std::string kind;         // "initial" or "resubmission"
    std::string disposition;  // "PRODUCTION" or "PTE_SUBMIT"
    std::int64_t recordCount = 0;
    std::int64_t newRecordCount = 0;
    std::int64_t duplicateRecordCount = 0;
    double totalCost = 0;
    std::int64_t batchCount = 0;
    std::vector<std::string> filenames;
    // Optional, so a run with no transaction IDs at all can be told apart from one holding an
    // empty list.
    std::optional<std::vector<std::string>> transactionIds;
    std::optional<std::string> environment;  // "staging" or "production"
    std::string createdAt;
};

// The id pairs run and claim, so sending the same claim twice in one run yields the same id.
// schema.cpp adds facilityId+periodYear+claimId so that a claim can be found across the runs of a
// facility and year.
struct SubmissionRunClaim {
    std::string id;  // "{runId}|{claimId}"
    std::string runId;
    std::string workspaceId;
    std::string periodId;
    std::int64_t periodYear = 0;
    std::string facilityId;
    std::string kind;
    std::string claimId;
    std::string createdAt;
};

// The id is built from workspace, period and claim, so a second request for the same claim and
// period carries the same id as the first.
struct ResubmissionRequest {
    std::string id;  // "{workspaceId}|{periodId}|{claimId}"
    std::string workspaceId;
    std::string periodId;
    std::int64_t periodYear = 0;
    std::string facilityId;
    std::string claimId;
    std::optional<std::string> requestId;
    std::string intent;  // "correction" or "cancellation"
    std::string comment;
    std::string source;  // "import" or "paste"
    std::string importedAt;
    std::string updatedAt;
};

// Only the indexed fields of the two legacy tables are known.
struct LegacyCostSubmission {
    // Apart from id, each member matches one single-field index of costSubmissions in schema.cpp.
    // Each is optional, so a row lacking any of them is still representable.
    std::string id;
    std::optional<std::string> workspaceId;
    std::optional<std::string> facilityId;
    std::optional<std::string> periodStart;
    std::optional<std::string> periodEnd;
    std::optional<std::string> status;
    std::optional<std::string> submissionDate;
};

// As with LegacyCostSubmission, the members other than id are exactly the importHistory indexes in
// schema.cpp, and each is optional.
struct LegacyImportHistory {
    std::string id;
    std::optional<std::string> workspaceId;
    std::optional<std::string> type;
    std::optional<std::string> status;
    std::optional<std::string> importedAt;
};

// A member left out of this tuple is not part of the record's description, so a member added to
// SubmissionRun must be added here as well.
template <>
struct Describe<SubmissionRun> {
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(SubmissionRun, id), ORVANE_FIELD(SubmissionRun, workspaceId), ORVANE_FIELD(SubmissionRun, periodId),
        ORVANE_FIELD(SubmissionRun, periodYear), ORVANE_FIELD(SubmissionRun, facilityId),
        ORVANE_FIELD(SubmissionRun, kind), ORVANE_FIELD(SubmissionRun, disposition),
        ORVANE_FIELD(SubmissionRun, recordCount), ORVANE_FIELD(SubmissionRun, newRecordCount),
        ORVANE_FIELD(SubmissionRun, duplicateRecordCount), ORVANE_FIELD(SubmissionRun, totalCost),
        ORVANE_FIELD(SubmissionRun, batchCount), ORVANE_FIELD(SubmissionRun, filenames),
        ORVANE_FIELD(SubmissionRun, transactionIds), ORVANE_FIELD(SubmissionRun, environment),
        ORVANE_FIELD(SubmissionRun, createdAt));
};
template <>
struct RecordTraits<SubmissionRun> {
    // Must equal the name given in buildTables. codecFor keys the typed codec by this string, so
    // on a mismatch the schema's table would fall back to the plain JSON codec.
    static constexpr const char* table = "submissionRuns";
};

template <>
struct Describe<SubmissionRunClaim> {
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(SubmissionRunClaim, id), ORVANE_FIELD(SubmissionRunClaim, runId),
        ORVANE_FIELD(SubmissionRunClaim, workspaceId), ORVANE_FIELD(SubmissionRunClaim, periodId),
        ORVANE_FIELD(SubmissionRunClaim, periodYear), ORVANE_FIELD(SubmissionRunClaim, facilityId),
        ORVANE_FIELD(SubmissionRunClaim, kind), ORVANE_FIELD(SubmissionRunClaim, claimId),
        ORVANE_FIELD(SubmissionRunClaim, createdAt));
};
template <>
struct RecordTraits<SubmissionRunClaim> {
    static constexpr const char* table = "submissionRunClaims";
};

template <>
struct Describe<ResubmissionRequest> {
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(ResubmissionRequest, id), ORVANE_FIELD(ResubmissionRequest, workspaceId),
        ORVANE_FIELD(ResubmissionRequest, periodId), ORVANE_FIELD(ResubmissionRequest, periodYear),
        ORVANE_FIELD(ResubmissionRequest, facilityId), ORVANE_FIELD(ResubmissionRequest, claimId),
        ORVANE_FIELD(ResubmissionRequest, requestId), ORVANE_FIELD(ResubmissionRequest, intent),
        ORVANE_FIELD(ResubmissionRequest, comment), ORVANE_FIELD(ResubmissionRequest, source),
        ORVANE_FIELD(ResubmissionRequest, importedAt), ORVANE_FIELD(ResubmissionRequest, updatedAt));
};
template <>
struct RecordTraits<ResubmissionRequest> {
    static constexpr const char* table = "resubmissionRequests";
};

template <>
struct Describe<LegacyCostSubmission> {
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(LegacyCostSubmission, id), ORVANE_FIELD(LegacyCostSubmission, workspaceId),
        ORVANE_FIELD(LegacyCostSubmission, facilityId), ORVANE_FIELD(LegacyCostSubmission, periodStart),
        ORVANE_FIELD(LegacyCostSubmission, periodEnd), ORVANE_FIELD(LegacyCostSubmission, status),
        ORVANE_FIELD(LegacyCostSubmission, submissionDate));
};
template <>
struct RecordTraits<LegacyCostSubmission> {
    // This string, not the struct name, links the record to its table, which is why
    // LegacyCostSubmission maps to costSubmissions.
    static constexpr const char* table = "costSubmissions";
};

template <>
struct Describe<LegacyImportHistory> {
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(LegacyImportHistory, id), ORVANE_FIELD(LegacyImportHistory, workspaceId),
        ORVANE_FIELD(LegacyImportHistory, type), ORVANE_FIELD(LegacyImportHistory, status),
        ORVANE_FIELD(LegacyImportHistory, importedAt));
};
template <>
struct RecordTraits<LegacyImportHistory> {
    static constexpr const char* table = "importHistory";
};

}  // namespace orvane::store
