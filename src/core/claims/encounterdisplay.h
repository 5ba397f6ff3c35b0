#pragma once
// How an encounter's fields read in the review table and in listings: dates,
// the masked patient, the short patient type, triage and OP attendance
// choices and where an OP attendance value came from.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::claims {

// A claim or encounter date as day/month/year with two-digit day and month: a
// DoH date loses its time, another readable date is shown in the same form,
// an unreadable text as it is, and an absent or blank one as "—".
std::string encounterDateText(const std::optional<std::string>& text);

// The first eight characters of a patient ID followed by "***".
std::string maskedPatientId(std::string_view patientId);

// "IP", "OP", "ED" or "DC" for the patient types; the type itself otherwise.
std::string shortPatientType(std::string_view type);

// The triage choices, level 1 to 5 in order: "1 - Critical" ... "5 - Non-Urgent".
const std::array<std::string_view, 5>& triageLevelTexts();
// The text of a level 1..5; empty otherwise.
std::string triageLevelText(std::optional<std::int64_t> level);

// "First Visit", "Follow-up Visit", "Other".
const std::array<std::string_view, 3>& opAttendanceTypes();
// A stored value that is none of the three: shown as "{value} (Legacy)".
bool isLegacyOpAttendance(std::string_view value);

// "Auto (CPT)", "Auto (Chronology)", "Auto (Fallback)" or "Manual" (also for none).
std::string_view opAttendanceSourceText(const std::optional<std::string>& source);

}  // namespace orvane::claims
