#pragma once
// Record keys: "{prefix}-{epochMs}-{rand7}" and its relatives.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::keys {

// The first `digits` base-36 digits (0-9, a-z) after the radix point of a
// uniformly random fraction in [0, 1); fewer when the expansion is shorter.
std::string randomBase36(int digits = 7);
// Same expansion for a given fraction (exposed for tests).
std::string base36Fraction(double fraction, int digits);

// "{prefix}-{epochMs}-{rand7}"
std::string makeKey(std::string_view prefix);
std::string makeKey(std::string_view prefix, std::int64_t epochMs);
// "{prefix}-{epochMs}-{position}-{rand7}": a key of a record made in a batch,
// `position` telling the batch's records apart within one millisecond.
std::string makeKey(std::string_view prefix, std::int64_t epochMs, std::string_view position);

}  // namespace orvane::keys
