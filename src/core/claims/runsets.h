#pragma once
// The distinct clinicians and tracked activity codes of an import run, so that
// each is reported once, when it is first met.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace orvane::claims {

class RunSets {
public:
    RunSets() = default;
    RunSets(const RunSets&) = delete;
    RunSets& operator=(const RunSets&) = delete;
    RunSets(RunSets&&) = default;
    RunSets& operator=(RunSets&&) = default;

    // True when the value was not seen before.
    bool addClinician(std::string_view id);
    // Codes of activity types 0 to 9; any other type is never added.
    bool addCode(int type, std::string_view code);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    using Set = std::unordered_set<std::string, Hash, std::equal_to<>>;
    Set m_clinicians;
    Set m_codes[10];
    // The values added or found last (the sets' nodes do not move), checked
    // before a hash lookup.
    std::array<const std::string*, 2> m_recentClinicians{};
    std::array<const std::string*, 10> m_recentCodes{};
};

}  // namespace orvane::claims
