#pragma once
// JSON literals appended to a text, for the activity list a claim record
// stores: written by hand because every claim of a year goes through here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::claims {

// A string literal with its quotes; control characters escaped.
void appendJsonString(std::string& out, std::string_view text);
// A number in its shortest form; NaN and infinities as null.
void appendJsonNumber(std::string& out, double value);
// An integer; an unreadable one (nullopt) as null.
void appendJsonInteger(std::string& out, const std::optional<std::int64_t>& value);

}  // namespace orvane::claims
