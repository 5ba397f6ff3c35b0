#pragma once
// Text inside spreadsheet XML parts.

#include <string>
#include <string_view>

namespace orvane::sheets {

// Replaces the five named entities and numeric character references; an
// unknown or malformed reference is kept as written.
std::string decodeXmlText(std::string_view raw);
// Escapes &, < and > (the inverse of decodeXmlText for text content).
std::string encodeXmlText(std::string_view text);
// Office writes characters that XML cannot hold as "_xHHHH_" ("_x000D_" for a
// carriage return); "_x005F_" escapes a literal underscore of such a sequence.
std::string unescapeOoxml(std::string_view text);
// Appends the UTF-8 form of a code point (U+FFFD for one that is not valid).
void appendUtf8(std::string& out, unsigned long codePoint);

}  // namespace orvane::sheets
