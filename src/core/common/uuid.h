#pragma once
// Name-based UUIDs (RFC 4122 version 5, SHA-1): the same namespace and name
// always give the same identifier.

#include <array>
#include <string>
#include <string_view>

namespace orvane::uuid {

using Namespace = std::array<unsigned char, 16>;

// Lower-case hexadecimal with hyphens: "886313e1-3b8a-5372-9b90-0c9aee199e5d".
std::string v5(const Namespace& ns, std::string_view name);

}  // namespace orvane::uuid
