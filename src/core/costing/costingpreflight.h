#pragma once
// The pre-run checklist of the Costing stage: twelve checks over the
// workspace's claims, encounters, GL rows, allocation runs, products and
// mapping queue, with the bucket coverage of the period's activities.

#include "common/progress.h"
#include "store/records/claimrecords.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::costing {

inline constexpr std::string_view kCritical = "critical";
inline constexpr std::string_view kMajor = "major";
inline constexpr std::string_view kMinor = "minor";

struct PreflightCheck {
    std::string id;
    std::string label;
    std::string severity;  // "critical", "major" or "minor"
    bool passed = false;
    std::string message;  // the pass or the fail text
    std::string actionLabel;
    std::string actionPath;
};

struct PreflightSummary {
    std::string periodId;
    std::int64_t totalClaims = 0;
    std::int64_t overlapClaims = 0;
    std::int64_t totalEncounters = 0;
    std::int64_t overlapEncounters = 0;
    std::vector<std::string> overlapActivityBuckets;    // sorted
    std::vector<std::string> uncoveredActivityBuckets;  // sorted
    std::int64_t activePatientProducts = 0;
    std::int64_t linkedPatientProducts = 0;
    std::int64_t unlinkedPatientProducts = 0;
    std::int64_t productsWithoutMapping = 0;
    std::int64_t openProductMappingIssues = 0;
};

struct BucketCoverage {
    std::string bucket;
    bool covered = false;
};

struct CostingPreflight {
    bool canRun = false;  // no failed critical check
    std::vector<PreflightCheck> checks;
    std::vector<PreflightCheck> failedChecks;
    std::int64_t criticalCount = 0;  // failed checks by severity
    std::int64_t majorCount = 0;
    std::int64_t minorCount = 0;
    PreflightSummary summary;
    std::vector<BucketCoverage> coverage;  // the overlap activity buckets in order
    std::int64_t coveredBuckets() const;
};

// The claim IDs of the workspace that overlap the period (one claim row per
// claim ID, the earliest import's), with the number of claim IDs in all.
struct PeriodClaimIds {
    std::unordered_set<std::string> overlap;
    std::int64_t total = 0;
};
PeriodClaimIds periodClaimIds(store::Store& store, std::string_view workspaceId, std::int64_t periodStartMs,
                              std::int64_t periodEndMs);

// The bucket an activity counts under for coverage: the workspace's active
// activity-code mappings of its type, longest pattern first, else the
// vocabulary's default bucket of the activity.
class CoverageBuckets {
public:
    explicit CoverageBuckets(std::vector<store::ActivityCodeMapping> mappings);
    std::string bucketOf(int activityType, std::string_view code) const;

private:
    std::vector<store::ActivityCodeMapping> m_mappings;  // active, by type, longest pattern first
};

// Never fails: a missing workspace or period fails its checks.
CostingPreflight runCostingPreflight(store::Store& store, std::string_view workspaceId, std::string_view periodId);

// "PREFLIGHT_{ID}" finding of a failed check is made by the findings; the
// counters of the checklist come from here.
std::string formatLocalDateTime(std::string_view isoInstant);

}  // namespace orvane::costing
