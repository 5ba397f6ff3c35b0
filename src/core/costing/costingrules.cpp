/*
 * Rules shared by the costing stages: encounter-type classes from the reference vocabulary, which
 * buckets a claim of a given type may carry cost in, and how much of a claim falls inside a
 * costing period.
 */
#include "costing/costingrules.h"

#include "reference/vocabulary.h"

#include <algorithm>

namespace orvane::costing {

namespace {
constexpr double kMsPerMinute = 60000.0;
}

bool isInpatientLike(std::int64_t type) { return reference::isAdmittedEncounterType(static_cast<int>(type)); }

bool isEdLike(std::int64_t type) { return reference::isEmergencyEncounterType(static_cast<int>(type)); }

bool isOpenStayType(std::int64_t type) { return type == 3 || type == 4; }

bool isBucketEligible(std::string_view bucket, std::int64_t type) {
    if (bucket == reference::bucket::Ward || bucket == reference::bucket::ICU) return isInpatientLike(type);
    if (bucket == reference::bucket::ED) return isEdLike(type);
    if (bucket == reference::bucket::OP) return !isInpatientLike(type) && !isEdLike(type);
    return true;
}

double minutesInPeriod(std::int64_t startMs, std::int64_t effectiveEnd, std::int64_t periodStart, std::int64_t periodEnd) {
    // A claim from 10:00 to 12:00 against a period ending at 11:00 gives 60 minutes; a claim
    // wholly outside the period gives a negative span, and so 0.
    const double ms = static_cast<double>(std::min(effectiveEnd, periodEnd) - std::max(startMs, periodStart));
    return ms > 0 ? ms / kMsPerMinute : 0;
}

bool overlapsCostingPeriod(std::optional<std::int64_t> startMs, std::optional<std::int64_t> endMs,
                           std::int64_t periodStart, std::int64_t periodEnd) {
    // A claim without a start never overlaps.
    if (!startMs || *startMs > periodEnd) return false;
    return endMs.value_or(periodEnd) >= periodStart;
}

}  // namespace orvane::costing
