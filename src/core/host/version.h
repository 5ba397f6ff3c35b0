#pragma once
// The product's version, answered by the host command `get_current_version`.

#include <string>

namespace orvane::host {

inline constexpr const char* kProductName = "Orvane Costing";
inline constexpr const char* kProductVersion = "1.0.0";

// "1.0.0"
std::string get_current_version();

}  // namespace orvane::host
