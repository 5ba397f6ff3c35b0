/*
 * Appends JSON literals by hand. Strings are escaped in runs, values JSON cannot hold become null,
 * and other numbers are formatted by numbertext.
 */
#include "claims/jsontext.h"

#include "claims/numbertext.h"

#include <cmath>

namespace orvane::claims {

void appendJsonString(std::string& out, std::string_view s) {
    out += '"';
    std::size_t run = 0;  // start of the characters not yet copied
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Ordinary bytes, including those at 0x80 and above, stay in the pending run and are
        // copied in a single append when an escape or the end is reached.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

void appendJsonNumber(std::string& out, double value) {
    // Checked first because appendNumber would write NaN or Infinity, which are not JSON.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    appendNumber(out, value);
}

void appendJsonInteger(std::string& out, const std::optional<std::int64_t>& value) {
    // Checked first because appendInteger would write NaN for nullopt.
    if (!value) {
        out += "null";
        return;
    }
    appendInteger(out, value);
}

}  // namespace orvane::claims
