/*
 * Derives text keys from record fields: a normalised activity code, the mapping issue id built on
 * it, and keys joined by a vertical bar.
 */
#include "store/recordkeys.h"

#include "common/text.h"

namespace orvane::store {

std::string codeKey(std::string_view activityCode) {
    std::string out = text::toUpper(text::trimView(activityCode));
    for (auto& c : out)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '-';
    return out;
}

std::string productMappingIssueKey(std::string_view workspaceId, int activityType, std::string_view activityCode) {
    return "pmi-" + std::string(workspaceId) + "-" + std::to_string(activityType) + "-" + codeKey(activityCode);
}

std::string joinKey(std::string_view a, std::string_view b) {
    std::string out(a);
    out += '|';
    out += b;
    return out;
}

std::string joinKey(std::string_view a, std::string_view b, std::string_view c) {
    return joinKey(joinKey(a, b), c);
}

}  // namespace orvane::store
