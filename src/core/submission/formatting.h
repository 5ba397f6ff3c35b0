#pragma once
// How values are written into a Cost.Submission document: amounts, DoH
// date-times and escaped text. The append forms write into a document under
// construction without a temporary string.

#include "common/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::submission {

// Fixed point with exactly three decimals, no grouping, "-" for negative
// values, halves away from zero ("100.123", "-0.005", "0.000"). An amount that
// rounds to zero is "0.000". A value that is not a number is written as
// "NaN", "Infinity" or "-Infinity", which the schema refuses.
std::string formatAmount(double amount);
// A missing amount is "0.000".
std::string formatAmount(std::optional<double> amount);
void appendAmount(std::string& out, double amount);

// A text already in the form dd/MM/yyyy H:mm or dd/MM/yyyy HH:mm is kept as it
// is; any other text, and one of that form naming no real day or time
// ("31/02/2024 25:00"), is read as a DoH or ISO date and written as local
// time, dd/MM/yyyy HH:mm. Unreadable: "Invalid date: {value}".
Result<std::string> formatDohDateTime(std::string_view text);
Status appendDohDateTime(std::string& out, std::string_view text);
// An instant (epoch ms) as local time, dd/MM/yyyy HH:mm.
std::string formatDohDateTime(std::int64_t epochMs);

// "&" as "&amp;" (first), then "<", ">", the double quote and the apostrophe.
std::string escapeXmlText(std::string_view text);
void appendEscapedXmlText(std::string& out, std::string_view text);

// A number in messages, as the shortest text that reads back to it
// ("-0.02", "100.1234", "NaN", "Infinity").
std::string formatNumberForMessage(double value);

}  // namespace orvane::submission
