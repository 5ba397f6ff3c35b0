#pragma once
// Small text helpers shared by every subsystem.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::text {

std::string_view trimView(std::string_view s);
std::string trim(std::string_view s);
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
bool contains(std::string_view haystack, std::string_view needle);
bool icontains(std::string_view haystack, std::string_view needle);
std::vector<std::string> split(std::string_view s, char sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// "1,234,567" (digit grouping with commas, as the screens show counts).
std::string groupDigits(std::int64_t value);

// A plain decimal number: optional sign, digits with an optional fraction (or
// a fraction alone), optional exponent; nothing else ("1e5", "-.5", not "1,000").
bool isPlainDecimal(std::string_view s);

// UTF-16 bytes (little- or big-endian, without the byte-order mark) as UTF-8;
// a lone surrogate or an odd last byte becomes U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);

}  // namespace orvane::text
