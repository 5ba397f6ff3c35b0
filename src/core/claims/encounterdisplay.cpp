/*
 * Formats encounter fields for display: dates, masked patient IDs, short patient types, triage
 * labels, and OP attendance choices and sources. Each function maps stored values to text, and the
 * triage and attendance choices live in function-local static arrays.
 */
#include "claims/encounterdisplay.h"

#include "claims/encounterrules.h"

#include "common/timeutil.h"
#include "reference/vocabulary.h"

#include <algorithm>
#include <cstdio>

namespace orvane::claims {

std::string encounterDateText(const std::optional<std::string>& text) {
    if (!text) return "\u2014";
    const auto first = text->find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "\u2014";
    const auto ms = readClaimDate(*text);
    // Unreadable text is returned unchanged, including any surrounding spaces.
    if (!ms) return *text;
    // The date goes through local time, so the day shown is the local calendar day of the instant.
    const auto t = timeutil::epochMsToLocal(*ms);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.day, t.month, t.year);
    return buf;
}

std::string maskedPatientId(std::string_view patientId) {
    // An ID of eight characters or fewer is shown whole before the "***".
    return std::string(patientId.substr(0, std::min<std::size_t>(8, patientId.size()))) + "***";
}

std::string shortPatientType(std::string_view type) {
    if (type == "inpatient") return "IP";
    if (type == "outpatient") return "OP";
    if (type == "emergency") return "ED";
    if (type == "day_case") return "DC";
    return std::string(type);
}

const std::array<std::string_view, 5>& triageLevelTexts() {
    static const std::array<std::string_view, 5> texts = {"1 - Critical", "2 - Urgent", "3 - Semi-Urgent",
                                                          "4 - Less Urgent", "5 - Non-Urgent"};
    return texts;
}

std::string triageLevelText(std::optional<std::int64_t> level) {
    if (!level || *level < 1 || *level > 5) return {};
    // Level n maps to index n-1, and the range check above keeps the index within 0 to 4.
    return std::string(triageLevelTexts()[static_cast<std::size_t>(*level - 1)]);
}

const std::array<std::string_view, 3>& opAttendanceTypes() {
    static const std::array<std::string_view, 3> types = {"First Visit", "Follow-up Visit", "Other"};
    return types;
}

bool isLegacyOpAttendance(std::string_view value) {
    const auto& types = opAttendanceTypes();
    // An empty value counts as no value, not as a legacy one.
    return !value.empty() && std::find(types.begin(), types.end(), value) == types.end();
}

std::string_view opAttendanceSourceText(const std::optional<std::string>& source) {
    if (source == "cpt") return "Auto (CPT)";
    if (source == "chronology") return "Auto (Chronology)";
    if (source == "fallback") return "Auto (Fallback)";
    return "Manual";
}

}  // namespace orvane::claims
