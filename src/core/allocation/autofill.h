#pragma once
// Auto-fill: statistic values derived from the GL (expenses and salaries) and
// the encounters (patient volumes and bed days), and the headcount and
// floor-frequency proxies, written as "derived" values of a period.

#include "common/progress.h"
#include "common/result.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace orvane::store {
class Store;
}

namespace orvane::allocation {

struct AutoFillResult {
    std::int64_t updated = 0;        // values written
    std::int64_t skippedManual = 0;  // merged records kept because the analyst entered or imported them
};

// Encounter figures of one cost centre over a period.
struct EncounterVolumes {
    double allPats = 0;
    double inpatAll = 0;
    double outpatOcc = 0;
    double obd = 0;  // occupied bed days inside the period, fractional
};

// Adds one encounter to the volumes of its cost centre when it counts in the
// period [periodStartMs, periodEndMs]: an inpatient still in hospital counts
// to the period end. Returns whether it counted.
bool countEncounter(EncounterVolumes& volumes, std::string_view type, std::optional<std::int64_t> admissionMs,
                    std::optional<std::int64_t> dischargeMs, std::int64_t periodStartMs, std::int64_t periodEndMs);

// Derives the period's values and upserts them. Records the analyst entered
// or imported (any source but "derived") and records marked not applicable
// are left as they are. Writes the ALLOC_CONFIG audit entry. Fails with
// NotFound for a period of another workspace, Conflict for a submitted
// workspace, Cancelled when the token is set before anything is written.
Result<AutoFillResult> deriveAllocationStatistics(store::Store& store, const std::string& workspaceId,
                                                  const std::string& periodId,
                                                  Progress<ProgressSnapshot>* progress = nullptr,
                                                  const CancelToken* cancel = nullptr);

}  // namespace orvane::allocation
