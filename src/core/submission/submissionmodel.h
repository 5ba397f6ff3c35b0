#pragma once
// The Cost.Submission document in memory: submission claims, the header, the
// build result of one document and the batches a submission is cut into.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::submission {

// Amounts per DoH cost bucket and per cost type, in the vocabulary's order
// (reference::costBuckets(), reference::costTypes()), which is the order of the
// document's elements.
inline constexpr std::size_t kBucketCount = 15;
inline constexpr std::size_t kCostTypeCount = 15;
using BucketAmounts = std::array<double, kBucketCount>;
using CostTypeAmounts = std::array<double, kCostTypeCount>;

// The position of a bucket or cost type key in those arrays, or none.
std::optional<std::size_t> bucketIndex(std::string_view bucket);
std::optional<std::size_t> costTypeIndex(std::string_view costType);

struct SubmissionDiagnosis {
    std::string type = "Principal";
    std::string code;
};

struct SubmissionProcedure {
    std::string type = "CPT";
    std::string code;
    std::int64_t duration = 0;  // minutes
};

struct SubmissionEncounter {
    std::string facilityId;
    std::string id;  // the claim ID
    std::string patientId;
    std::int64_t type = 0;  // DoH encounter type code
    std::string start;      // as the claim holds it; formatted when written
    std::string end;
    std::int64_t startType = 1;
    std::int64_t endType = 1;
    std::string specialty;
    std::optional<std::string> subSpecialty;
    std::optional<std::string> drgCode;  // never set by the builder
    std::optional<SubmissionDiagnosis> diagnosis;
    std::optional<SubmissionProcedure> procedure;
    std::optional<std::int64_t> edTriageLevel;
    std::optional<std::string> opAttendanceType;
    std::int64_t theatreAttendanceFlag = 0;
    std::optional<std::int64_t> criticalCareTime;  // present only when above 0
    std::optional<std::int64_t> ventilationTime;
    BucketAmounts costBucketDirect{};
    BucketAmounts costBucketOverheads{};
    CostTypeAmounts costTypeDetails{};
};

struct SubmissionResubmission {
    std::string type;
    std::string comment;
};

struct SubmissionClaim {
    std::string claimId;  // the encounter number
    std::string providerId;
    SubmissionEncounter encounter;
    std::optional<SubmissionResubmission> resubmission;
};

// Input of the resubmission builder.
struct ResubmissionIntent {
    static constexpr std::string_view Correction = "correction";
    static constexpr std::string_view Cancellation = "cancellation";
};
struct ResubmissionClaimRequest {
    std::string claimId;
    std::string intent;  // "correction" or "cancellation"
    std::optional<std::string> comment;
    std::optional<std::string> requestId;
};

struct DispositionFlag {
    static constexpr std::string_view Test = "TEST";
    static constexpr std::string_view PteSubmit = "PTE_SUBMIT";
    static constexpr std::string_view Production = "PRODUCTION";
};
bool isDispositionFlag(std::string_view flag);

struct SubmissionHeader {
    std::string senderId;  // the workspace's DoH facility ID
    std::string receiverId = "HAAD";
    std::string transactionDate;  // DoH date-time
    std::int64_t recordCount = 0;
    std::string dispositionFlag = std::string(DispositionFlag::Test);
};

struct SubmissionSummary {
    std::int64_t encounterCount = 0;
    double totalDirectCost = 0;
    double totalOverheadCost = 0;
    double totalCost = 0;
    std::map<std::int64_t, std::int64_t> byEncounterType;  // claims per encounter type code
    BucketAmounts byCostBucket{};                          // direct + overhead per bucket

    // Adds the figures of another document (the summaries of a submission's batches).
    void add(const SubmissionSummary& other);
};

struct SubmissionBuildResult {
    std::string xml;
    SubmissionSummary summary;
};

struct SubmissionBatch {
    std::string filename;
    SubmissionBuildResult result;
};

}  // namespace orvane::submission
