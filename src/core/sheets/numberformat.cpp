/*
 * Turns a numeric cell value and a spreadsheet number-format code into the text a spreadsheet
 * would display. formatNumber splits the code into ';' sections, picks one by the value's sign,
 * and tokenizes it. Sections with date or time tokens go to formatDate, which reads serial day
 * numbers in the 1900 or 1904 system. Other sections go to formatNumberSection, which builds the
 * digits through formatDigits and fixedDecimal. formatGeneral is the fallback for General, empty
 * codes, non-finite values and text-only sections. No state is kept between calls; the tables are
 * constant.
 */
#include "sheets/numberformat.h"

#include "common/timeutil.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvane::sheets {

namespace {

struct BuiltinFormat {
    int id;
    std::string_view code;
};

// Built-in format ids with their codes. Ids absent here, such as 23 to 36, have no entry, so
// builtinFormatCode returns an empty view for them.
constexpr std::array<BuiltinFormat, 36> kBuiltins{{
    {0, "General"},
    {1, "0"},
    {2, "0.00"},
    {3, "#,##0"},
    {4, "#,##0.00"},
    {5, "\"$\"#,##0_);\\(\"$\"#,##0\\)"},
    {6, "\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)"},
    {7, "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)"},
    {8, "\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)"},
    {9, "0%"},
    {10, "0.00%"},
    {11, "0.00E+00"},
    {12, "# ?/?"},
    {13, "# ?\?/?\?"},
    {14, "m/d/yyyy"},
    {15, "d-mmm-yy"},
    {16, "d-mmm"},
    {17, "mmm-yy"},
    {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},
    {21, "h:mm:ss"},
    {22, "m/d/yyyy h:mm"},
    {37, "#,##0 ;(#,##0)"},
    {38, "#,##0 ;[Red](#,##0)"},
    {39, "#,##0.00;(#,##0.00)"},
    {40, "#,##0.00;[Red](#,##0.00)"},
    {41, "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)"},
    {42, "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)"},
    {43, "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)"},
    {44, "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)"},
    {45, "mm:ss"},
    {46, "[h]:mm:ss"},
    {47, "mmss.0"},
    {48, "##0.0E+0"},
    {49, "@"},
}};

// ASCII case-insensitive equality. Strings of different length never match, so a probe that substr
// cut short at the end of the input simply fails.
bool iequalsAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Splits a code into its sections at ';' outside quotes, escapes and brackets.
std::vector<std::string_view> splitSections(std::string_view code) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    bool quoted = false;
    int bracket = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        // Inside quotes only the closing quote matters, so a ';' there stays part of the section.
        if (quoted) {
            if (c == '"') quoted = false;
            continue;
        }
        // A backslash, '_' or '*' takes the next character as its operand, so "\;" does not split.
        // A ';' inside brackets such as conditions does not split either; "0;[Red]-0" gives "0"
        // and "[Red]-0".
        if (c == '"') quoted = true;
        else if (c == '\\' || c == '_' || c == '*') ++i;
        else if (c == '[') ++bracket;
        else if (c == ']' && bracket > 0) --bracket;
        else if (c == ';' && bracket == 0) {
            out.push_back(code.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last section is always pushed, so the result is never empty; an empty code yields one
    // empty view.
    out.push_back(code.substr(start));
    return out;
}

// A format section as tokens: literal text, or one format character.
struct Token {
    // Char holds one format character (date letters lower-cased) or the whole "AM/PM" or "A/P";
    // Bracket holds the text between '[' and ']'; At is the '@' text placeholder.
    enum Kind { Literal, Char, General, Bracket, At } kind;
    std::string text;
};

std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    // Adjacent literals merge into one token, so an escaped "(" followed by a quoted "$" becomes a
    // single literal.
    auto literal = [&](std::string text) {
        if (!out.empty() && out.back().kind == Token::Literal) out.back().text += text;
        else out.push_back({Token::Literal, std::move(text)});
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            const std::size_t end = s.find('"', i + 1);
            // An unclosed quote runs to the end of the section.
            const std::size_t stop = end == std::string_view::npos ? s.size() : end;
            literal(std::string(s.substr(i + 1, stop - i - 1)));
            i = stop;
        } else if (c == '\\') {
            if (i + 1 < s.size()) literal(std::string(1, s[++i]));
        } else if (c == '_') {
            if (i + 1 < s.size()) ++i;
            literal(" ");
        } else if (c == '*') {
            if (i + 1 < s.size()) ++i;  // fill character: the cell width is unknown here
        } else if (c == '[') {
            const std::size_t end = s.find(']', i + 1);
            const std::size_t stop = end == std::string_view::npos ? s.size() : end;
            out.push_back({Token::Bracket, std::string(s.substr(i + 1, stop - i - 1))});
            i = stop;
        } else if (c == '@') {
            out.push_back({Token::At, "@"});
        } else if (s.size() - i >= 7 && iequalsAscii(s.substr(i, 7), "General")) {
            out.push_back({Token::General, "General"});
            i += 6;
        } else if (std::string_view("0#?.,%Ee+-/").find(c) != std::string_view::npos && c != '+' && c != '-') {
            out.push_back({Token::Char, std::string(1, c)});
        } else if (std::string_view("yYmMdDhHsS").find(c) != std::string_view::npos) {
            // Date letters are lower-cased so later code compares against lowercase only.
            out.push_back({Token::Char, std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c))))});
        } else if ((c == 'A' || c == 'a') && (iequalsAscii(s.substr(i, 5), "AM/PM"))) {
            // AM/PM is stored as upper case whatever its spelling in the code.
            out.push_back({Token::Char, "AM/PM"});
            i += 4;
        } else if ((c == 'A' || c == 'a') && (iequalsAscii(s.substr(i, 3), "A/P"))) {
            // A/P keeps its original case, which formatDate uses to choose "A" or "a".
            out.push_back({Token::Char, std::string(s.substr(i, 3))});
            i += 2;
        } else {
            literal(std::string(1, c));
        }
    }
    return out;
}

// A section counts as a date or time when it has a date letter, AM/PM, or a bracket made of one
// letter h, m or s repeated ("[h]", "[mm]"); "[Red]" does not qualify.
bool isDateTokens(const std::vector<Token>& tokens) {
    for (const auto& t : tokens) {
        if (t.kind == Token::Bracket) {
            if (!t.text.empty()) {
                const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t.text[0])));
                if ((c == 'h' || c == 'm' || c == 's') && t.text.find_first_not_of(t.text[0]) == std::string::npos)
                    return true;
            }
        } else if (t.kind == Token::Char) {
            const char c = t.text[0];
            if (c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 's' || t.text == "AM/PM") return true;
        }
    }
    return false;
}

// The visible part of a bracket: a currency symbol ("[$€-407]" shows "€"); colours,
// conditions and locales show nothing.
std::string bracketText(const std::string& inner) {
    // Only brackets starting with '$' show text: the part between '$' and the first '-', or all
    // the rest when there is no dash ("[$USD]" shows "USD").
    if (!inner.empty() && inner[0] == '$') {
        const std::size_t dash = inner.find('-');
        return inner.substr(1, dash == std::string::npos ? std::string::npos : dash - 1);
    }
    return {};
}


// The non-negative value with `decimals` places, rounded half up on its
// 15-significant-digit decimal form, as spreadsheet programs round (so 0.125
// gives 0.13 and 12.345 gives 12.35, where binary rounding gives 0.12 and 12.34).
std::string fixedDecimal(double v, int decimals) {
    if (decimals > 30) decimals = 30;
    // Zero returns at once with the requested zeros, e.g. "0.00" for two decimals.
    if (v == 0) {
        std::string z = "0";
        if (decimals > 0) z += "." + std::string(static_cast<std::size_t>(decimals), '0');
        return z;
    }
    char buf[64];
    // "%.14e" yields 15 significant digits. For 0.125 it gives "1.25000000000000e-01": digits
    // "125000000000000", exp -1.
    std::snprintf(buf, sizeof buf, "%.14e", v);
    std::string digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (std::isdigit(static_cast<unsigned char>(*p))) digits.push_back(*p);
    int exp = *p == 'e' ? std::atoi(p + 1) : 0;
    // value = 0.digits x 10^(exp + 1)
    int pointPos = exp + 1;  // digits before the decimal point
    // keep counts the digits that survive rounding; 0.125 at two decimals has pointPos 0 and keep
    // 2.
    const int keep = pointPos + decimals;
    // A negative keep means the value rounds to zero; 0.001 at zero decimals gives keep -2.
    if (keep < 0) {
        digits = "0";
        pointPos = 1;
    } else if (keep < static_cast<int>(digits.size())) {
        // Half up on the first dropped digit: for 0.125, digits[2] is '5', so "12" becomes "13".
        const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
        digits.resize(static_cast<std::size_t>(keep));
        if (up) {
            // The carry runs through nines. For 9.996 at two decimals, "999" becomes "000", then a
            // leading '1' is added and pointPos grows to 2, giving "10.00".
            int i = keep - 1;
            while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
            if (i >= 0) ++digits[static_cast<std::size_t>(i)];
            else {
                digits.insert(digits.begin(), '1');
                ++pointPos;
            }
        }
        // keep 0 with no carry leaves nothing: 0.4 at zero decimals gives "0", while 0.6 goes
        // through the carry branch and gives "1".
        if (digits.empty()) {
            digits = "0";
            pointPos = 1;
        }
    }
    // Lay the digits out around the point.
    std::string intPart, fracPart;
    // The point lies before the digits, so zeros fill the fraction: 0.125 gives intPart "0" and
    // fracPart "13".
    if (pointPos <= 0) {
        intPart = "0";
        fracPart = std::string(static_cast<std::size_t>(-pointPos), '0') + digits;
    } else if (pointPos >= static_cast<int>(digits.size())) {
        intPart = digits + std::string(static_cast<std::size_t>(pointPos) - digits.size(), '0');
    } else {
        intPart = digits.substr(0, static_cast<std::size_t>(pointPos));
        fracPart = digits.substr(static_cast<std::size_t>(pointPos));
    }
    // The fraction is cut or padded to exactly `decimals` places.
    if (static_cast<int>(fracPart.size()) > decimals) fracPart.resize(static_cast<std::size_t>(decimals));
    while (static_cast<int>(fracPart.size()) < decimals) fracPart.push_back('0');
    // Leading zeros are stripped, but a lone "0" is kept.
    const std::size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
    return decimals > 0 ? intPart + "." + fracPart : intPart;
}

// Puts a comma before each group of three digits counted from the right: "1234567" becomes
// "1,234,567". Expects bare digits with no sign or point.
std::string groupThousands(const std::string& digits) {
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[i]);
        const std::size_t left = n - i - 1;
        if (left > 0 && left % 3 == 0) out.push_back(',');
    }
    return out;
}

// ---------------------------------------------------------------- dates

struct DateParts {
    int year, month, day, hour, minute, second, weekday;  // weekday 0 = Sunday
    // Fraction of a second, from 0 up to but below 1, at the precision being shown.
    double subsecond;
};

using timeutil::civilFromDays;

// Casts month and day to unsigned for timeutil. The weekday formula in dateParts treats day 0 as
// 1970-01-01.
std::int64_t daysFromCivil(int y, int m, int d) {
    return timeutil::daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
}

DateParts dateParts(double serial, bool date1904, int subsecondDigits) {
    DateParts p{};
    const double whole = std::floor(serial);
    double frac = serial - whole;
    // Round to the precision shown, so 0.99999 of a day does not show as 23:59:59 wrongly.
    const double unitsPerDay = 86400.0 * std::pow(10.0, subsecondDigits);
    // The day fraction becomes whole units of 10^-subsecondDigits seconds.
    std::int64_t units = static_cast<std::int64_t>(std::llround(frac * unitsPerDay));
    std::int64_t dayNumber = static_cast<std::int64_t>(whole);
    // At whole seconds, 0.999999 of a day rounds to 86400 units, so the time wraps to 00:00:00 of
    // the next day.
    if (units >= static_cast<std::int64_t>(unitsPerDay)) {
        units -= static_cast<std::int64_t>(unitsPerDay);
        ++dayNumber;
    }
    const double scale = std::pow(10.0, subsecondDigits);
    // Serial 1.5 gives 43200 units at zero digits, which is 12:00:00.
    const std::int64_t seconds = static_cast<std::int64_t>(static_cast<double>(units) / scale);
    p.subsecond = (static_cast<double>(units) - static_cast<double>(seconds) * scale) / scale;
    p.hour = static_cast<int>(seconds / 3600);
    p.minute = static_cast<int>((seconds / 60) % 60);
    p.second = static_cast<int>(seconds % 60);
    std::int64_t days;
    if (date1904) {
        // In the 1904 system, serial 0 is 1 January 1904.
        days = daysFromCivil(1904, 1, 1) + dayNumber;
    } else if (dayNumber == 60) {
        // The 1900 system counts a 29 February 1900 that never existed.
        p.year = 1900, p.month = 2, p.day = 29, p.weekday = 3;
        return p;
    } else if (dayNumber < 60) {
        // Before the fictitious leap day, serial 1 is 31 December 1899 plus one, i.e. 1 January
        // 1900.
        days = daysFromCivil(1899, 12, 31) + dayNumber;
    } else {
        // From serial 61 on, the base moves back a day to skip that leap day: 61 is 30 December
        // 1899 plus 61, i.e. 1 March 1900.
        days = daysFromCivil(1899, 12, 30) + dayNumber;
    }
    civilFromDays(days, p.year, p.month, p.day);
    // Adding 7 lifts C++'s negative remainder for days before 1970 into range.
    p.weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    return p;
}

constexpr std::array<std::string_view, 12> kMonths{"January", "February", "March",     "April",   "May",      "June",
                                                   "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kDays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                "Thursday", "Friday", "Saturday"};

// Zero-pads the magnitude and keeps the sign in front: pad(-5, 3) is "-005". A width below the
// digit count never truncates.
std::string pad(std::int64_t v, int width) {
    std::string s = std::to_string(v < 0 ? -v : v);
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
    return v < 0 ? "-" + s : s;
}

// A run of one date letter ("yyyy", "mm"), 'f' for the fraction digits after
// seconds, or any other token (letter 0).
struct DateRun {
    char letter;
    int count;
    // Points into the caller's token vector and is set only when letter is 0, so runs must not
    // outlive those tokens.
    const Token* token;
};

// Groups runs of the same letter; notes the fraction digits and whether the
// hours are on a 12-hour clock.
std::vector<DateRun> dateRuns(const std::vector<Token>& tokens, int& subsecondDigits, bool& ampm) {
    std::vector<DateRun> runs;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == Token::Char && t.text.size() == 1 && std::string_view("ymdhs").find(t.text[0]) != std::string_view::npos) {
            // Repeated letters extend one run: "yyyy" becomes a single 'y' run with count 4.
            if (!runs.empty() && runs.back().letter == t.text[0] && runs.back().token == nullptr) {
                ++runs.back().count;
                continue;
            }
            runs.push_back({t.text[0], 1, nullptr});
            continue;
        }
        // AM/PM or A/P anywhere switches the hours to a 12-hour clock; the token itself still
        // becomes a letter-0 run.
        if (t.kind == Token::Char && (t.text == "AM/PM" || iequalsAscii(t.text, "A/P"))) ampm = true;
        // A '.' right after a seconds run, followed by '0' placeholders, becomes a fraction run:
        // "ss.000" gives 'f' with count 3.
        if (t.kind == Token::Char && t.text == "." && !runs.empty() && runs.back().letter == 's') {
            int zeros = 0;
            while (i + 1 < tokens.size() && tokens[i + 1].kind == Token::Char && tokens[i + 1].text == "0") {
                ++zeros;
                ++i;
            }
            if (zeros > 0) {
                // At most three fraction digits are computed; formatDate prints any further
                // placeholders as plain zeros.
                subsecondDigits = std::min(zeros, 3);
                runs.push_back({'f', zeros, nullptr});
                continue;
            }
        }
        // Everything else passes through as its own run, including a '.' that has no zeros after
        // it.
        runs.push_back({0, 0, &t});
    }
    return runs;
}

// "m" means minutes when it follows an hour or precedes a second, else months.
bool isMinuteRun(const std::vector<DateRun>& runs, std::size_t i) {
    // Walking back, runs of other tokens are skipped and only the nearest lettered run decides.
    // Walking forward, the first lettered run decides. So "h:mm" and "mm:ss" give minutes, and
    // "m/d/yyyy" gives a month.
    for (std::size_t j = i; j-- > 0;) {
        if (runs[j].letter == 0) continue;
        if (runs[j].letter == 'h') return true;
        break;
    }
    for (std::size_t j = i + 1; j < runs.size(); ++j) {
        if (runs[j].letter == 0) continue;
        return runs[j].letter == 's';
    }
    return false;
}

// A bracketed token: elapsed hours, minutes or seconds ("[h]", "[mm]"), else its text.
std::string bracketDateText(const Token& t, const DateParts& p, double totalHours) {
    std::string lower = t.text;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The width is the bracket's length, so "[hh]" pads to two digits.
    const int width = static_cast<int>(lower.size());
    if (!lower.empty() && lower.find_first_not_of('h') == std::string::npos)
        return pad(static_cast<std::int64_t>(totalHours), width);
    if (!lower.empty() && lower.find_first_not_of('m') == std::string::npos)
        return pad(static_cast<std::int64_t>(totalHours * 60 + p.minute), width);
    if (!lower.empty() && lower.find_first_not_of('s') == std::string::npos)
        return pad(static_cast<std::int64_t>((totalHours * 60 + p.minute) * 60 + p.second), width);
    // Any other bracket shows its bracketText, such as a currency symbol; colours show nothing.
    return bracketText(t.text);
}

std::string formatDate(double serial, const std::vector<Token>& tokens, bool date1904) {
    int subsecondDigits = 0;
    bool ampm = false;
    // Runs come first because the fraction precision found there decides how dateParts rounds.
    const std::vector<DateRun> runs = dateRuns(tokens, subsecondDigits, ampm);
    const DateParts p = dateParts(serial, date1904, subsecondDigits);
    // Elapsed brackets use whole days times 24 plus the hour of the day.
    const double totalHours = std::floor(serial) * 24 + p.hour;

    std::string out;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const DateRun& r = runs[i];
        if (r.letter == 0) {
            const Token& t = *r.token;
            if (t.kind == Token::Literal) out += t.text;
            else if (t.kind == Token::Bracket) out += bracketDateText(t, p, totalHours);
            else if (t.text == "AM/PM") {
                out += p.hour < 12 ? "AM" : "PM";
            } else if (iequalsAscii(t.text, "A/P")) {
                // The letter case of the format's own "A/P" sets the case of the output.
                const bool upper = t.text[0] == 'A';
                out += p.hour < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
            } else if (t.kind == Token::Char) {
                out += t.text;
            }
            continue;
        }
        switch (r.letter) {
        case 'y':
            // One or two letters give two digits (1999 gives "99"); three or more give four
            // digits.
            out += r.count <= 2 ? pad(p.year % 100, 2) : pad(p.year, 4);
            break;
        case 'd':
            // "d" is the plain day, "dd" is padded, "ddd" is the weekday abbreviated to three
            // letters, and "dddd" or longer is the full weekday name.
            if (r.count == 1) out += std::to_string(p.day);
            else if (r.count == 2) out += pad(p.day, 2);
            else if (r.count == 3) out += kDays[static_cast<std::size_t>(p.weekday)].substr(0, 3);
            else out += kDays[static_cast<std::size_t>(p.weekday)];
            break;
        case 'h': {
            int h = p.hour;
            if (ampm) {
                // On a 12-hour clock, hour 0 shows as 12 and hour 13 as 1.
                h %= 12;
                if (h == 0) h = 12;
            }
            out += r.count == 1 ? std::to_string(h) : pad(h, 2);
            break;
        }
        case 's':
            out += r.count == 1 ? std::to_string(p.second) : pad(p.second, 2);
            break;
        case 'f': {
            const std::int64_t scaled = std::llround(p.subsecond * std::pow(10.0, subsecondDigits));
            out += "." + pad(scaled, subsecondDigits);
            // Placeholders beyond the three computed digits print as '0'.
            for (int k = subsecondDigits; k < r.count; ++k) out += "0";
            break;
        }
        case 'm': {
            // Only one or two m's can mean minutes; "mmm" and longer are always month names.
            if (r.count <= 2 && isMinuteRun(runs, i)) {
                out += r.count == 1 ? std::to_string(p.minute) : pad(p.minute, 2);
            } else if (r.count == 1) {
                out += std::to_string(p.month);
            } else if (r.count == 2) {
                out += pad(p.month, 2);
            } else {
                const auto name = kMonths[static_cast<std::size_t>(p.month - 1)];
                // "mmm" gives "Jan", "mmmmm" gives "J", and four or six or more give the full
                // month name.
                out += r.count == 3 ? name.substr(0, 3) : r.count == 5 ? name.substr(0, 1) : name;
            }
            break;
        }
        default:
            break;
        }
    }
    return out;
}

// ---------------------------------------------------------------- numbers

// The digits of a number section's body (from its first to its last digit
// placeholder) for a value already made positive and scaled by its percents.
std::string formatDigits(double v, const std::vector<Token>& tokens, int firstDigit, int lastDigit) {
    // The first pass reads the section's shape. intZeros counts '0' before the point, which is the
    // minimum number of integer digits. fracMax counts every placeholder after the point. fracMin
    // reaches up to the last '0' after the point, so "0.0#" gives fracMin 1 and fracMax 2.
    int intZeros = 0, fracMin = 0, fracMax = 0, expDigits = 0;
    bool grouping = false, seenPoint = false, exponent = false, expPlus = false;
    int scaleCommas = 0;
    for (int i = firstDigit; i < static_cast<int>(tokens.size()); ++i) {
        const Token& t = tokens[static_cast<std::size_t>(i)];
        if (t.kind != Token::Char) {
            // Non-format tokens inside the body are skipped; after the body, one of them ends the
            // scan.
            if (i > lastDigit) break;
            continue;
        }
        const char c = t.text[0];
        if (exponent) {
            // After the E, placeholders set the minimum width of the exponent.
            if (c == '0' || c == '#' || c == '?') ++expDigits;
            continue;
        }
        if (c == 'e' || c == 'E') {
            exponent = true;
            // The tokenizer makes '+' a literal, so it is read from the token after the E.
            if (i + 1 < static_cast<int>(tokens.size()) &&
                tokens[static_cast<std::size_t>(i + 1)].kind == Token::Literal &&
                tokens[static_cast<std::size_t>(i + 1)].text.front() == '+')
                expPlus = true;
            continue;
        }
        if (i > lastDigit) {
            // Commas after the last placeholder divide by 1000 each: "#,##0," shows 1234567 as
            // "1,235".
            if (c == ',') ++scaleCommas;
            else break;
            continue;
        }
        if (c == '.') seenPoint = true;
        else if (c == ',') {
            // A comma anywhere before the point turns on thousands grouping.
            if (!seenPoint) grouping = true;
        } else if (!seenPoint) {
            if (c == '0') ++intZeros;
        } else {
            ++fracMax;
            if (c == '0') fracMin = fracMax;
        }
    }
    for (int k = 0; k < scaleCommas; ++k) v /= 1000.0;

    if (exponent) {
        int exp = 0;
        if (v != 0) {
            const int intDigits = std::max(1, intZeros);
            // The exponent is chosen so that intDigits digits lead the mantissa; 12345 with
            // "0.00E+00" gives exponent 4.
            exp = static_cast<int>(std::floor(std::log10(v))) - (intDigits - 1);
            // With several integer zeros, the exponent is rounded down to a multiple of intZeros.
            if (intZeros > 1) exp = static_cast<int>(std::floor(static_cast<double>(exp) / intZeros)) * intZeros;
        }
        double mant = v / std::pow(10.0, exp);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", fracMax, mant);
        std::string m = buf;
        // When rounding pushes the mantissa to the next power, the exponent shifts: 9.999 with
        // "0.00E+00" first gives "10.00", then "1.00E+01".
        if (std::fabs(std::stod(m)) >= std::pow(10.0, std::max(1, intZeros)) && v != 0) {
            exp += std::max(1, intZeros);
            std::snprintf(buf, sizeof buf, "%.*f", fracMax, v / std::pow(10.0, exp));
            m = buf;
        }
        // A negative exponent always shows '-'; '+' appears only when the format has it. 12345
        // with "0.00E+00" gives "1.23E+04".
        std::string e = std::to_string(std::abs(exp));
        while (static_cast<int>(e.size()) < std::max(1, expDigits)) e.insert(e.begin(), '0');
        return m + "E" + (exp < 0 ? "-" : (expPlus ? "+" : "")) + e;
    }
    std::string s = fixedDecimal(v, fracMax);
    std::string intPart = s, fracPart;
    const std::size_t dot = s.find('.');
    if (dot != std::string::npos) {
        intPart = s.substr(0, dot);
        fracPart = s.substr(dot + 1);
    }
    // Trailing zeros are trimmed down to fracMin: 3.10 with "0.0#" shows "3.1".
    while (static_cast<int>(fracPart.size()) > fracMin && !fracPart.empty() && fracPart.back() == '0')
        fracPart.pop_back();
    // Without an integer '0', a zero integer part vanishes: 0.5 with "#.00" shows ".50".
    if (intPart == "0" && intZeros == 0) intPart.clear();
    while (static_cast<int>(intPart.size()) < intZeros) intPart.insert(intPart.begin(), '0');
    if (grouping) intPart = groupThousands(intPart);
    // The point stays even with no fraction digits left when the format has one.
    if (seenPoint) intPart += "." + fracPart;
    return intPart;
}

std::string formatNumberSection(double value, const std::vector<Token>& tokens, bool withSign) {
    // Find the numeric body and its shape.
    int firstDigit = -1, lastDigit = -1;
    // The body runs from the first to the last placeholder; a General token also marks the body.
    for (int i = 0; i < static_cast<int>(tokens.size()); ++i) {
        const Token& t = tokens[static_cast<std::size_t>(i)];
        if (t.kind == Token::General) {
            if (firstDigit < 0) firstDigit = i;
            lastDigit = i;
        } else if (t.kind == Token::Char && std::string_view("0#?").find(t.text[0]) != std::string_view::npos &&
                   t.text.size() == 1) {
            if (firstDigit < 0) firstDigit = i;
            lastDigit = i;
        }
    }
    int percents = 0;
    for (const auto& t : tokens)
        if (t.kind == Token::Char && t.text == "%") ++percents;
    // Each '%' multiplies by 100: 0.25 with "0%" becomes 25 and shows "25%". The sign is stripped
    // here and added back below.
    const double v = std::fabs(value) * std::pow(100.0, percents);

    std::string body;
    if (firstDigit >= 0 && tokens[static_cast<std::size_t>(firstDigit)].kind == Token::General) body = formatGeneral(v);
    else if (firstDigit >= 0) body = formatDigits(v, tokens, firstDigit, lastDigit);

    // Prefix and suffix literals around the body (literals inside it are dropped).
    std::string out;
    // The minus goes right before the body, after any prefix: "\"$\"0" shows -5 as "$-5".
    bool negative = withSign && value < 0;
    // A section without placeholders has no body to attach the sign to.
    bool emittedBody = firstDigit < 0;
    for (int i = 0; i < static_cast<int>(tokens.size()); ++i) {
        const Token& t = tokens[static_cast<std::size_t>(i)];
        if (firstDigit >= 0 && i >= firstDigit && i <= lastDigit) {
            if (!emittedBody) {
                if (negative) out += "-";
                negative = false;
                out += body;
                emittedBody = true;
            }
            continue;
        }
        if (t.kind == Token::Literal) out += t.text;
        else if (t.kind == Token::Bracket) out += bracketText(t.text);
        else if (t.kind == Token::At) out += formatGeneral(value);
        else if (t.kind == Token::Char && t.text == "%") out += "%";
        else if (t.kind == Token::Char && firstDigit >= 0 && i > lastDigit &&
                 std::string_view(",.eE").find(t.text[0]) != std::string_view::npos) {
            // part of the number (scaling commas, exponent)
        } else if (t.kind == Token::Char && t.text.size() == 1 &&
                   std::string_view("0#?").find(t.text[0]) != std::string_view::npos) {
            // exponent digits
        } else if (t.kind == Token::Char && t.text == "/") {
            out += "/";
        }
    }
    // With no body, the minus goes in front of the whole text.
    if (negative) out.insert(out.begin(), '-');
    return out;
}

}  // namespace

// Linear scan. An unknown id gives an empty view, which formatNumber treats as General.
std::string_view builtinFormatCode(int id) {
    for (const auto& b : kBuiltins)
        if (b.id == id) return b.code;
    return {};
}

bool isDateFormat(std::string_view code) {
    // True when any section shows a date or time, so "0;m/d/yyyy" counts.
    for (const auto section : splitSections(code))
        if (isDateTokens(tokenize(section))) return true;
    return false;
}

std::string formatGeneral(double value) {
    // NaN and both infinities give "#NUM!".
    if (std::isnan(value)) return "#NUM!";
    if (std::isinf(value)) return value > 0 ? "#NUM!" : "#NUM!";
    if (value == 0) return "0";
    const double a = std::fabs(value);
    char buf[64];
    // Very large or tiny magnitudes switch to scientific notation with at most five decimals:
    // 1.5e12 gives "1.5E+12", and 1e-10 gives "1E-10".
    if (a >= 1e11 || a < 1e-9) {
        std::snprintf(buf, sizeof buf, "%.5E", value);
        // "1.23450E+11" -> "1.2345E+11"
        std::string s = buf;
        const std::size_t e = s.find('E');
        std::string mant = s.substr(0, e), exp = s.substr(e + 1);
        while (!mant.empty() && mant.back() == '0') mant.pop_back();
        if (!mant.empty() && mant.back() == '.') mant.pop_back();
        const char sign = exp[0];
        std::string digits = exp.substr(1);
        while (digits.size() > 2 && digits[0] == '0') digits.erase(digits.begin());
        return mant + "E" + sign + digits;
    }
    // Whole numbers print with no point.
    if (value == std::floor(value) && a < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", value);
        return buf;
    }
    // Up to eleven significant digits, trailing zeros removed.
    const int intDigits = a >= 1 ? static_cast<int>(std::floor(std::log10(a))) + 1 : 0;
    int decimals = std::max(0, 11 - std::max(intDigits, 1));
    // Below 1, the decimals grow with the leading zeros: 0.000123456789 has floor(log10) of -4, so
    // 14 decimals, trimmed to "0.000123456789".
    if (a < 1) decimals = std::min(15, 10 - static_cast<int>(std::floor(std::log10(a))));
    std::string s = fixedDecimal(a, decimals);
    if (value < 0) s.insert(s.begin(), '-');
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // Rounding to zero must not leave a minus sign.
    if (s == "-0") s = "0";
    return s;
}

std::string formatNumber(double value, std::string_view code, bool date1904) {
    // Non-finite values show "#NUM!" through formatGeneral.
    if (!std::isfinite(value)) return formatGeneral(value);
    if (code.empty() || iequalsAscii(code, "General")) return formatGeneral(value);
    auto sections = splitSections(code);
    // A trailing text section does not format numbers.
    std::vector<std::string_view> numeric;
    for (const auto s : sections) {
        const auto t = tokenize(s);
        bool textOnly = false;
        for (const auto& tok : t)
            if (tok.kind == Token::At) textOnly = true;
        // A section containing '@' is dropped unless it is the only section.
        if (!textOnly || sections.size() == 1) numeric.push_back(s);
    }
    if (numeric.empty()) return formatGeneral(value);

    std::string_view section = numeric[0];
    bool withSign = true;
    // With two or more sections, negatives use the second section without a minus, since that
    // section shows its own marks: "#,##0;(#,##0)" shows -5 as "(5)".
    if (numeric.size() >= 2 && value < 0) {
        section = numeric[1];
        withSign = false;
    } else if (numeric.size() >= 3 && value == 0) {
        section = numeric[2];
    }
    const auto tokens = tokenize(section);
    if (isDateTokens(tokens)) {
        if (value < 0) return formatGeneral(value);  // dates before the epoch are shown as numbers
        return formatDate(value, tokens, date1904);
    }
    // A section made only of '@' shows the value in General form.
    bool onlyAt = !tokens.empty();
    for (const auto& t : tokens)
        if (t.kind != Token::At) onlyAt = false;
    if (onlyAt) return formatGeneral(value);
    return formatNumberSection(value, tokens, withSign);
}

}  // namespace orvane::sheets
