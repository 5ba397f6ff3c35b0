#pragma once
// The product's name and version; `get_current_version` (host/commands.h) answers with the version.

namespace orvane::host {

inline constexpr const char* kProductName = "Orvane Costing";
inline constexpr const char* kProductVersion = "1.0.0";

}  // namespace orvane::host
