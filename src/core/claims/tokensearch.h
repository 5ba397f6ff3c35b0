#pragma once
// Searching claim text for a short token ("<Claim", "</Claim>"), sixteen bytes
// at a time where the processor allows.

#include <cstddef>
#include <string_view>

namespace orvane::claims {

// Position of the first `token` in `text` at or after `from`; npos when none.
// Finds exactly what std::string_view::find finds.
std::size_t findToken(std::string_view text, std::size_t from, std::string_view token);

}  // namespace orvane::claims
