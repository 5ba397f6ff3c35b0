/*
 * Decodes and encodes text of spreadsheet XML parts: decodeXmlText resolves the five named
 * entities and numeric references, encodeXmlText escapes &, < and >, and unescapeOoxml turns
 * "_xHHHH_" sequences back into characters. Both decoders send code points through appendUtf8,
 * which writes one to four UTF-8 bytes, and both return a plain copy when the input holds no
 * marker at all.
 */
#include "sheets/xmltext.h"

#include <cctype>

namespace orvane::sheets {

void appendUtf8(std::string& out, unsigned long cp) {
    // Zero, values past U+10FFFF and surrogate halves all become U+FFFD. For example, 0xE9 gives
    // 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string decodeXmlText(std::string_view raw) {
    // Input without any '&' skips the scan and is copied whole.
    if (raw.find('&') == std::string_view::npos) return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out.push_back(raw[i]);
            continue;
        }
        const std::size_t semi = raw.find(';', i + 1);
        // A '&' whose ';' is missing or more than 12 bytes on is written literally. Scanning then
        // resumes right after it, so the following text is still decoded.
        if (semi == std::string_view::npos || semi - i > 12) {
            out.push_back('&');
            continue;
        }
        const std::string_view name = raw.substr(i + 1, semi - i - 1);
        bool done = true;
        if (name == "lt") out.push_back('<');
        else if (name == "gt") out.push_back('>');
        else if (name == "amp") out.push_back('&');
        else if (name == "quot") out.push_back('"');
        else if (name == "apos") out.push_back('\'');
        else if (name.size() >= 2 && name[0] == '#') {
            // Only "#x" or "#X" selects hex. "&#x;" has empty digits, and "&#;" has a name too
            // short for this branch, so both stay as written.
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            unsigned long cp = 0;
            bool valid = !digits.empty();
            for (char c : digits) {
                // Hex letters give -1 in a decimal reference, so "&#1a;" is left undecoded.
                const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                              : hex && std::isxdigit(static_cast<unsigned char>(c))
                                  ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                  : -1;
                if (d < 0) {
                    valid = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(d);
                // The check runs after each digit, so a value past U+10FFFF leaves the reference
                // as written instead of producing U+FFFD. "&#0;" and "&#xD800;" pass it and come
                // out as U+FFFD.
                if (cp > 0x10FFFF) {
                    valid = false;
                    break;
                }
            }
            if (valid) appendUtf8(out, cp);
            else done = false;
        } else {
            done = false;
        }
        // On success the index jumps to the ';'. Otherwise only the '&' is emitted, and the rest
        // of the name is copied one character per later iteration.
        if (done) i = semi;
        else out.push_back('&');
    }
    return out;
}

// Quotes and apostrophes pass through unchanged, so the output suits element text rather than
// attribute values.
std::string encodeXmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out.push_back(c);
    }
    return out;
}

std::string unescapeOoxml(std::string_view text) {
    // Text without "_x" is returned as a copy with no scan.
    if (text.find("_x") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The test needs seven characters, "_x", four hex digits and '_'. The bound keeps text[i +
        // 6] in range, and only a lower-case 'x' matches.
        if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
            unsigned long cp = 0;
            bool valid = true;
            for (std::size_t k = i + 2; k < i + 6; ++k) {
                const char c = text[k];
                if (!std::isxdigit(static_cast<unsigned char>(c))) {
                    valid = false;
                    break;
                }
                cp = cp * 16 + static_cast<unsigned long>(std::isdigit(static_cast<unsigned char>(c))
                                                              ? c - '0'
                                                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
            }
            if (valid) {
                if (cp == 0x5F && i + 7 < text.size()) {
                    out.push_back('_');
                } else {
                    // "_x0000_" and "_xD800_" come out as U+FFFD, through appendUtf8's checks.
                    appendUtf8(out, cp);
                }
                // Adding six, plus the loop's increment, moves past the closing '_', so it cannot
                // open another sequence. "_x005F_x000D_" thus decodes to the literal text
                // "_x000D_".
                i += 6;
                continue;
            }
        }
        // Anything that does not match, such as "_xZZZZ_", is copied one character at a time.
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace orvane::sheets
