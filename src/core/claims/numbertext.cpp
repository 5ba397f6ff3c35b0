/*
 * Reads and writes numbers as text. readInteger and readReal take an optional leading sign and
 * their own rules for what is unreadable. appendNumber writes a double from its shortest
 * round-trip digits: shortestDigits gives the digits and the decimal point's position, and
 * appendNumber lays them out as an integer, a decimal or an exponent form. appendInteger writes an
 * optional integer, or NaN.
 */
#include "claims/numbertext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace orvane::claims {

std::optional<std::int64_t> readInteger(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // A digit must follow the optional sign, and anything after the digits is ignored. So "12abc"
    // gives 12, while "-" and " 12" give nullopt.
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
    std::uint64_t v = 0;
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
        // The int64 minimum itself is refused as well, since its magnitude is one above the limit.
        if (v > limit) return std::nullopt;  // no code or count is this long; treat as unreadable
    }
    return negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
}

double readReal(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
    // A digit, or a '.' followed by a digit, must follow the sign. So ".5" gives 0.5, while "."
    // and "inf" give NaN. Trailing text is ignored, so "2.5kg" gives 2.5.
    if (!(digit(i) || (i < s.size() && s[i] == '.' && digit(i + 1)))) return std::numeric_limits<double>::quiet_NaN();
    double v = 0;
    // The sign was consumed above and is applied afterwards, so from_chars only ever sees unsigned
    // text.
    const auto r = std::from_chars(s.data() + i, s.data() + s.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Either huge (infinite) or tiny (zero): decide by the exponent's sign.
        const std::string_view rest(s.data() + i, static_cast<std::size_t>(r.ptr - (s.data() + i)));
        // For example, "1e-400" gives 0 and "1e400" gives infinity.
        const bool tiny = rest.find("e-") != std::string_view::npos || rest.find("E-") != std::string_view::npos;
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return negative ? -v : v;
}

namespace {

// The significant digits and decimal exponent of a finite positive number, as
// the shortest round-trip form gives them.
struct Digits {
    // Enough room for the at most 17 significant digits that a double's shortest round-trip form
    // uses.
    char digits[24];
    int count = 0;
    int pointAt = 0;  // position of the decimal point relative to the digits
};

Digits shortestDigits(double value) {
    char buf[40];
    // Scientific format with no precision gives the shortest digits that read back to the same
    // double.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    // buf holds "d[.ddd]e±XX".
    const char* e = std::find(static_cast<const char*>(buf), static_cast<const char*>(r.ptr), 'e');
    Digits d;
    for (const char* q = buf; q < e; ++q)
        if (*q != '.') d.digits[d.count++] = *q;
    int exp10 = 0;
    // The '+' is skipped for from_chars. For example, "1.25e+02" gives digits 125 and exponent 2.
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, exp10);
    // pointAt is the count of digits before the decimal point. In the example above it is 3.
    d.pointAt = exp10 + 1;
    return d;
}

}  // namespace

void appendNumber(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    if (value == 0) {
        out += '0';
        return;
    }
    if (value < 0) {
        out += '-';
        value = -value;
    }
    // Integers that a double holds exactly print directly.
    if (value < 1e15 && value == std::floor(value)) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value));
        out.append(buf, r.ptr);
        return;
    }
    const Digits d = shortestDigits(value);
    const int k = d.count;
    const int n = d.pointAt;
    // Worked cases: 1e20 (k=1, n=21) prints 1 and 20 zeros; 123.45 (k=5, n=3) prints "123.45";
    // 0.00012 (digits 12, n=-3) prints "0.00012"; 1.2e-7 (n=-6) and 1.5e21 (n=22) take the
    // exponent form.
    if (k <= n && n <= 21) {
        out.append(d.digits, static_cast<std::size_t>(k));
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(d.digits, static_cast<std::size_t>(n));
        out += '.';
        out.append(d.digits + n, static_cast<std::size_t>(k - n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out.append(d.digits, static_cast<std::size_t>(k));
    } else {
        out += d.digits[0];
        if (k > 1) {
            out += '.';
            out.append(d.digits + 1, static_cast<std::size_t>(k - 1));
        }
        out += 'e';
        out += n - 1 >= 0 ? '+' : '-';
        char eb[8];
        const auto er = std::to_chars(eb, eb + sizeof eb, std::abs(n - 1));
        out.append(eb, er.ptr);
    }
}

void appendInteger(std::string& out, const std::optional<std::int64_t>& value) {
    if (!value) {
        // An unreadable integer prints as NaN, the same text appendNumber writes for NaN.
        out += "NaN";
        return;
    }
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, *value);
    out.append(buf, r.ptr);
}

}  // namespace orvane::claims
