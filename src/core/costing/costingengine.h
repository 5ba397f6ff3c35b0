#pragma once
// The patient costing engine: the period's direct costs of every bucket and
// the overhead the approved allocation run delivered to it, spread over the
// period's claims by their driver units and written as cost lines on their
// encounters, with WIP categories and prior-year costs merged in.

#include "common/progress.h"
#include "common/result.h"

#include <cstdint>
#include <map>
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

// Runs the engine for the workspace's active period. Input problems fail
// before anything is written; the encounters are written in one transaction,
// so a failure while writing leaves every encounter as it was.
Result<PatientCostingResult> runPatientCosting(store::Store& store, std::string_view workspaceId,
                                               Progress<ProgressSnapshot>* progress = nullptr,
                                               const CancelToken* cancel = nullptr);

}  // namespace orvane::costing
