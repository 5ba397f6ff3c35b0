/*
 * Formats values for the submission XML: amounts with three decimals, dates as dd/MM/yyyy HH:mm,
 * XML-escaped text, and numbers for messages. Each append variant writes into a caller's string to
 * avoid temporaries, and the returning variant wraps it. Amounts come from money::toXmlThousandths
 * as whole thousandths, so the decimals are built from integers rather than from a float.
 */
#include "submission/formatting.h"

#include "common/money.h"
#include "common/timeutil.h"
#include "reference/vocabulary.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace orvane::submission {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits only; callers check the characters first.
int number(std::string_view digits) {
    int v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    return v;
}

// Years divisible by 100 are leap years only when also divisible by 400: 2000 is, 1900 is not.
bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// dd/MM/yyyy, one space, H or HH, colon, mm, naming a real day and time. A
// text of that form with a field out of range ("25:00", "31/02") is read like
// any other date, so that what is written is the instant the text stands for
// everywhere else and always matches the schema's pattern.
bool isDohDateTimeForm(std::string_view t) {
    if (t.size() != 15 && t.size() != 16) return false;
    const std::string_view pattern = t.size() == 15 ? "dd/dd/dddd d:dd" : "dd/dd/dddd dd:dd";
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (pattern[i] == 'd' ? !isDigit(t[i]) : t[i] != pattern[i]) return false;
    }
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int day = number(t.substr(0, 2));
    const int month = number(t.substr(3, 2));
    const int year = number(t.substr(6, 4));
    // The hour takes one character in a 15-character text and two in a 16-character one.
    const int hour = number(t.substr(11, t.size() - 14));
    const int minute = number(t.substr(t.size() - 2));
    // Fields are built from digits only, so none can be negative, and only the upper bounds and
    // day 0 need checks.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59) return false;
    // February gets 29 days only in a leap year, so "29/02" in a year divisible by 100 but not by
    // 400 fails and the text is read through readDohDate instead.
    return day <= kDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
}

void appendTwoDigits(std::string& out, int v) {
    // Only the last two digits are written, so 123 gives "23".
    out += static_cast<char>('0' + (v / 10) % 10);
    out += static_cast<char>('0' + v % 10);
}

std::string nonFinite(double v) {
    if (std::isnan(v)) return "NaN";
    return v < 0 ? "-Infinity" : "Infinity";
}

}  // namespace

void appendAmount(std::string& out, double amount) {
    const auto thousandths = money::toXmlThousandths(amount);
    // When no thousandths value is available, a finite amount is formatted with three decimals and
    // a non-finite one as its name.
    if (!thousandths) {
        out += std::isfinite(amount) ? fmt::format("{:.3f}", amount) : nonFinite(amount);
        return;
    }
    std::int64_t t = *thousandths;
    // The sign is written apart from the magnitude, so -1500 thousandths gives "-1.500" and 5
    // gives "0.005".
    if (t < 0) {
        out += '-';
        t = -t;
    }
    char digits[24];
    // 24 characters hold any 64-bit integer in decimal. With 1234567 thousandths, this writes
    // "1234" and the fraction below writes "567".
    const auto end = std::to_chars(digits, digits + sizeof digits, t / 1000).ptr;
    out.append(digits, end);
    out += '.';
    const int frac = static_cast<int>(t % 1000);
    out += static_cast<char>('0' + frac / 100);
    appendTwoDigits(out, frac % 100);
}

std::string formatAmount(double amount) {
    std::string out;
    appendAmount(out, amount);
    return out;
}

// A missing amount is written as "0.000".
std::string formatAmount(std::optional<double> amount) { return formatAmount(amount.value_or(0.0)); }

Status appendDohDateTime(std::string& out, std::string_view text) {
    // Text already in the schema form is copied verbatim.
    if (isDohDateTimeForm(text)) {
        out += text;
        return Status::success();
    }
    // Any other text is parsed as an instant and rewritten in local time.
    const auto instant = reference::readDohDate(text);
    if (!instant) return Status::failure("Invalid date: " + std::string(text));
    out += formatDohDateTime(*instant);
    return Status::success();
}

Result<std::string> formatDohDateTime(std::string_view text) {
    std::string out;
    if (auto ok = appendDohDateTime(out, text); !ok) return ok.errorValue();
    return out;
}

std::string formatDohDateTime(std::int64_t epochMs) {
    const auto t = timeutil::epochMsToLocal(epochMs);
    std::string out;
    out.reserve(16);
    appendTwoDigits(out, t.day);
    out += '/';
    appendTwoDigits(out, t.month);
    out += '/';
    // The year is padded to four digits; the other fields use two.
    out += fmt::format("{:04d}", t.year);
    out += ' ';
    appendTwoDigits(out, t.hour);
    out += ':';
    appendTwoDigits(out, t.minute);
    return out;
}

void appendEscapedXmlText(std::string& out, std::string_view text) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        // Only these five characters are replaced; runs of other characters are copied in one
        // append each.
        switch (text[i]) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = "&quot;"; break;
            case '\'': entity = "&apos;"; break;
            default: continue;
        }
        out.append(text, from, i - from);
        out += entity;
        from = i + 1;
    }
    // This copies the tail after the last escaped character, or the whole text when nothing needed
    // escaping.
    out.append(text, from);
}

std::string escapeXmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscapedXmlText(out, text);
    return out;
}

std::string formatNumberForMessage(double value) {
    if (!std::isfinite(value)) return nonFinite(value);
    // "{}" gives the shortest text that reads back to the same double, so 0.1 is shown as "0.1".
    return fmt::format("{}", value);
}

}  // namespace orvane::submission
