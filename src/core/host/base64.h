#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding, no line breaks).

#include <optional>
#include <string>
#include <string_view>

namespace orvane::host {

std::string base64Encode(std::string_view bytes);
// None when the text is not canonical base64 (wrong characters, length or padding).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace orvane::host
