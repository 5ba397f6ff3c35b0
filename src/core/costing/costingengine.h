#pragma once
// The patient costing engine: the period's direct costs of every bucket and
// the overhead the approved allocation run delivered to it, spread over the
// period's claims by their driver units and written as cost lines on their
// encounters, with WIP categories and prior-year costs merged in.

#include "common/progress.h"
#include "common/result.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::costing {

// What one bucket's cost became: spread over encounters, lost to period
// claims without an encounter, or not spread at all (no units, no eligible claim).
struct BucketConservation {
    double pool = 0;        // direct pools plus OHF and OHC
    double lines = 0;       // current-year lines written (rounded amounts)
    double unassigned = 0;  // shares of period claims without an encounter
    double unspread = 0;    // the whole pool when the bucket has no denominator
    std::int64_t lineCount = 0;
};

struct PatientCostingResult {
    std::int64_t updatedEncounters = 0;
    std::int64_t costedClaims = 0;
    std::vector<std::string> warnings;  // in the order raised
    std::int64_t periodClaims = 0;
    std::int64_t claimsWithoutEncounter = 0;
    double unassignedAmount = 0;
    double priorYearAmount = 0;  // merged into WIP category 1 encounters
    std::map<std::string, BucketConservation> buckets;
};

// Lines of one bucket may drift from its pool by half a thousandth each, the
// rounding of a stored amount.
inline constexpr double kLineRounding = 0.0005;

// Where one pool's money came from: a GL row of a final cost centre (direct
// pools), or what an overhead sent to a final cost centre of the bucket in the
// approved allocation run (OHF and OHC pools).
struct PoolSource {
    std::string costCenterId;  // the final cost centre, or the sending overhead
    std::string costCenterName;
    std::string receiverId;  // overhead pools: the final cost centre that received it
    double amount = 0;
};

// How one cost line of an encounter came about: the bucket's pool for the
// line's cost type and its sources, the claim's weight in the bucket (its
// driver units, or 1 under the count fallback), the bucket's denominator and
// the share. `computed` is pool x share rounded; a stored amount above it
// holds prior-year cost merged in.
struct LineLineage {
    std::string bucket;
    std::string costType;
    bool isAllocated = false;
    double storedAmount = 0;
    double pool = 0;
    std::vector<PoolSource> sources;
    double weight = 0;
    double denominator = 0;
    bool countFallback = false;
    double share = 0;
    double computed = 0;
    bool stored = false;    // the encounter holds this line
    bool computedNow = false;  // the engine would write it now
};

struct CostLineage {
    std::string claimId;
    std::string encounterId;
    std::int64_t encounterType = 0;
    std::optional<std::int64_t> wipCategory;
    std::map<std::string, double> driverUnits;  // the claim's units by bucket (non-zero only)
    std::int64_t periodClaims = 0;
    std::vector<LineLineage> lines;  // the stored lines in their order, then lines the engine would add
};

// Explains a claim's cost lines from the stored inputs, as the engine computes
// them now; nothing is written. Fails as the engine does, and when the claim
// is unknown, outside the period or without an encounter.
Result<CostLineage> explainCostLines(store::Store& store, std::string_view workspaceId, std::string_view claimId);

// Runs the engine for the workspace's active period. Input problems fail
// before anything is written; the encounters are written in one transaction,
// so a failure while writing leaves every encounter as it was.
Result<PatientCostingResult> runPatientCosting(store::Store& store, std::string_view workspaceId,
                                               Progress<ProgressSnapshot>* progress = nullptr,
                                               const CancelToken* cancel = nullptr);

}  // namespace orvane::costing
