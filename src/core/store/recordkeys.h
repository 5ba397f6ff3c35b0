#pragma once
// Keys made of a record's own fields.

#include <string>
#include <string_view>

namespace orvane::store {

// The activity code trimmed, upper-cased, with every character other than A-Z and 0-9 replaced by "-".
std::string codeKey(std::string_view activityCode);
// "pmi-{workspaceId}-{activityType}-{codeKey}"
std::string productMappingIssueKey(std::string_view workspaceId, int activityType, std::string_view activityCode);
// "{a}|{b}" and "{a}|{b}|{c}": natural keys joined by a vertical bar.
std::string joinKey(std::string_view a, std::string_view b);
std::string joinKey(std::string_view a, std::string_view b, std::string_view c);

}  // namespace orvane::store
