#pragma once
// Numbers in claim values, read by the leading-number rule, and numbers
// written in their shortest decimal form, as the generated claim IDs and the
// activity JSON need them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::claims {

// Leading decimal integer with an optional sign; nullopt when the text does not
// start with one (or it does not fit 64 bits).
std::optional<std::int64_t> readInteger(std::string_view text);
// Leading decimal number; NaN when the text does not start with one.
double readReal(std::string_view text);

// Shortest decimal form of a number as a script engine prints it: 1, 2.5, 1e+21, NaN.
void appendNumber(std::string& out, double value);
// Decimal digits of an integer; an unreadable one (nullopt) as NaN, as a script
// engine prints it.
void appendInteger(std::string& out, const std::optional<std::int64_t>& value);

}  // namespace orvane::claims
