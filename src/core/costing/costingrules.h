#pragma once
// Rules the patient costing engine, product costing and the costing run share:
// which buckets a claim can carry cost in, and how long a claim lasts inside
// the period. Instants are epoch milliseconds.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane::costing {

// An admitted encounter type (3, 4, 5, 6).
bool isInpatientLike(std::int64_t encounterType);
// An emergency encounter type (2, 4, 6).
bool isEdLike(std::int64_t encounterType);
// Types 3 and 4: without an end the stay is still running.
bool isOpenStayType(std::int64_t encounterType);

// "Ward" and "ICU" take inpatient-like claims, "ED" ED-like ones, "OP" the
// claims that are neither; every other bucket takes every claim.
bool isBucketEligible(std::string_view bucket, std::int64_t encounterType);

// From the later of start and period start to the earlier of the effective
// end and period end, in minutes; 0 when not positive.
double minutesInPeriod(std::int64_t startMs, std::int64_t effectiveEndMs, std::int64_t periodStartMs,
                       std::int64_t periodEndMs);

// The costing stage's overlap: a start not after the period end and an end
// (the period end when there is none, whatever the type) not before the
// period start. Wider than the engine's rule for claims without an end.
bool overlapsCostingPeriod(std::optional<std::int64_t> startMs, std::optional<std::int64_t> endMs,
                           std::int64_t periodStartMs, std::int64_t periodEndMs);

}  // namespace orvane::costing
