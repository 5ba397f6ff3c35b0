#pragma once
// Clock and ISO-8601 helpers. Stamps are UTC with milliseconds
// ("2024-03-01T09:15:00.000Z") so that their text order is their time order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::timeutil {

std::int64_t nowEpochMs();
std::string isoUtc(std::int64_t epochMs);
std::string isoUtcNow();
// Reads an ISO-8601 calendar date, optionally followed by "T" (or a blank) and
// "hh:mm", ":ss" and a fraction, and then "Z" or an offset "+hh:mm" / "+hhmm".
// The day must exist in its month. A text without "Z" or an offset is a local
// wall-clock time (a bare date is local midnight), as ISO 8601 reads it, so
// that it agrees with the DoH day/month/year form. Returns epoch ms, or none.
std::optional<std::int64_t> parseIso8601(std::string_view text);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
void civilFromDays(std::int64_t days, int& year, int& month, int& day);

// The UTC instant of a local wall-clock time, in the process's time zone (TZ).
// Fields out of range carry over (day 32 is the 1st of the next month).
std::int64_t localToEpochMs(int year, int month, int day, int hour, int minute, int second, int millisecond);

// Broken-down local time of an instant.
struct LocalTime {
    int year, month, day, hour, minute, second, millisecond;
};
LocalTime epochMsToLocal(std::int64_t epochMs);

// Makes a changed TZ environment variable take effect (tests switch zones).
void reloadTimeZone();

}  // namespace orvane::timeutil
