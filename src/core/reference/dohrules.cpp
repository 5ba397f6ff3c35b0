// The shared DoH rules: reading DoH dates, the CPT range of a code, the
// default bucket of an activity and the canonical name of a statistic.

#include "reference/vocabulary.h"

#include "common/text.h"
#include "common/timeutil.h"

#include <cctype>

namespace orvane::reference {

namespace {

// Names users write for statistics that are not a key in any case.
struct StatisticAlias {
    std::string_view alias;
    std::string_view key;
};
// Consulted only when no allocation statistic key folds to the same text; each alias is already in
// folded form, so it is compared directly with the folded name.
constexpr StatisticAlias kExtraStatisticAliases[] = {
    {"allpat", "AllPats"},
    {"totexp", "TotalExp"},
    {"totalass", "TotAss"},
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Reads exactly `minDigits` to `maxDigits` digits at `pos`.
bool readNumber(std::string_view t, std::size_t& pos, std::size_t minDigits, std::size_t maxDigits, int& out) {
    std::size_t n = 0;
    int v = 0;
    // Reading stops at maxDigits or at the first non-digit; pos moves and out is set only on
    // success, so a failed read leaves both untouched.
    while (pos + n < t.size() && n < maxDigits && isDigit(t[pos + n])) {
        v = v * 10 + (t[pos + n] - '0');
        ++n;
    }
    if (n < minDigits) return false;
    if (pos + n < t.size() && isDigit(t[pos + n])) return false;  // more digits than allowed
    pos += n;
    out = v;
    return true;
}

// "d/m/yyyy" with an optional " h:mm"; fields beyond their range carry over.
std::optional<std::int64_t> readDayMonthYear(std::string_view t, bool ignoreTextAfterMinutes) {
    std::size_t pos = 0;
    int day, month, year, hour = 0, minute = 0;
    // Day and month take one or two digits and the year exactly four, so "5/3/2024" passes while
    // "2024-03-05" fails at the day, where four digits are found, and is left to the ISO parser.
    if (!readNumber(t, pos, 1, 2, day) || pos >= t.size() || t[pos++] != '/') return std::nullopt;
    if (!readNumber(t, pos, 1, 2, month) || pos >= t.size() || t[pos++] != '/') return std::nullopt;
    if (!readNumber(t, pos, 4, 4, year)) return std::nullopt;
    if (pos < t.size()) {
        const std::size_t spaceStart = pos;
        while (pos < t.size() && isAsciiSpace(t[pos])) ++pos;
        // At least one blank must separate year and hour, so "5/3/2024x" is rejected.
        if (pos == spaceStart) return std::nullopt;
        if (!readNumber(t, pos, 1, 2, hour) || pos >= t.size() || t[pos++] != ':') return std::nullopt;
        // Minutes need exactly two digits, so "9:5" fails while "9:05" passes; the hour still
        // accepts one or two.
        if (pos + 2 > t.size() || !isDigit(t[pos]) || !isDigit(t[pos + 1])) return std::nullopt;
        minute = (t[pos] - '0') * 10 + (t[pos + 1] - '0');
        pos += 2;
        // Any text after the minutes, even seconds such as ":30", rejects the date unless the
        // caller asked to ignore it.
        if (pos != t.size() && !ignoreTextAfterMinutes) return std::nullopt;
    }
    return timeutil::localToEpochMs(year, month, day, hour, minute, 0, 0);
}

}  // namespace

// ---------------------------------------------------------------- shared DoH rules

std::optional<std::int64_t> readDohDate(std::string_view text) {
    const auto t = text::trimView(text);
    if (t.empty()) return std::nullopt;
    // The day/month/year form is tried first; only if it fails is the trimmed text handed to the
    // ISO 8601 parser.
    if (auto dmy = readDayMonthYear(t, false)) return dmy;
    return timeutil::parseIso8601(t);
}

std::optional<std::int64_t> readDohDateIgnoringTextAfterMinutes(std::string_view text) {
    const auto t = text::trimView(text);
    if (t.empty()) return std::nullopt;
    // Same as readDohDate except that text after the minutes is tolerated.
    if (auto dmy = readDayMonthYear(t, true)) return dmy;
    return timeutil::parseIso8601(t);
}

std::optional<std::int64_t> readDohDate(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return readDohDate(std::string_view(*text));
}

std::optional<std::string_view> cptRangeBucket(std::string_view code) {
    std::string digits;
    // Collects the first five digits anywhere in the code, skipping other characters, so
    // "A12-345B" becomes "12345"; a code with fewer than five digits gives none.
    for (char c : code) {
        if (!isDigit(c)) continue;
        digits.push_back(c);
        if (digits.size() == 5) break;
    }
    if (digits.size() < 5) return std::nullopt;
    for (const auto& range : cptRanges())
        if (range.start <= digits && digits <= range.end) return range.bucket;
    return std::nullopt;
}

std::string_view defaultActivityBucket(int activityType, std::string_view code) {
    switch (activityType) {
        case ActivityType::CPT:
            return cptRangeBucket(code).value_or(bucket::Physician);
        case ActivityType::HCPCS: {
            // Only the first character decides, case-insensitively: "l1234" goes to Prosthesis,
            // and an empty code goes to Supplies.
            const char first = code.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(code[0])));
            return first == 'L' || first == 'C' ? bucket::Prosthesis : bucket::Supplies;
        }
        case ActivityType::DRUG:
            return bucket::Pharmacy;
        case ActivityType::DENTAL:
            return bucket::Allied;
        case ActivityType::SERVICE:
            return bucket::Physician;
        // Any other activity type, including an unlisted number, goes to Other.
        default:
            return bucket::Other;
    }
}

std::optional<std::string_view> canonicalStatistic(std::string_view name) {
    std::string folded;
    // Every character except ASCII letters and digits is dropped after lower-casing, so "Tot. Exp"
    // folds to "totexp".
    for (char c : name) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if ((lower >= 'a' && lower <= 'z') || isDigit(lower)) folded.push_back(lower);
    }
    if (folded.empty()) return std::nullopt;
    for (const auto& row : allocationStatistics())
        if (text::toLower(row.key) == folded) return row.key;
    for (const auto& alias : kExtraStatisticAliases)
        if (alias.alias == folded) return alias.key;
    return std::nullopt;
}

}  // namespace orvane::reference
