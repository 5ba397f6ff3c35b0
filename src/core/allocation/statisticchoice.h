#pragma once
// The statistic choice of the Enter Data tab: the overheads with their ranked
// candidates, whether the DoH catalogue maps them, and the statistics offered
// where a cost centre has no candidate.

#include "allocation/allocationdata.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::allocation {

struct StatisticGroup {
    std::string_view label;
    std::vector<std::string_view> statistics;
};
// The 21 statistics of the drop-down in their six groups.
const std::vector<StatisticGroup>& statisticChoiceGroups();

// Some cost centre has a stored value above 0 for the statistic in the period.
bool statisticHasData(const AllocationData& data, const std::string& statistic);

struct OverheadChoice {
    std::string costCenterId;
    std::string name;
    std::string code;
    std::string category;  // the catalogue entry's category, empty when unmapped
    bool dohMapped = false;
    std::vector<std::string> candidates;  // with the override in front
    std::optional<std::string> current;   // the first candidate
};
std::vector<OverheadChoice> overheadChoices(const AllocationData& data, const StatisticOverrides& overrides);

// "1st", "2nd", "3rd", "4th", ...
std::string rankLabel(std::size_t zeroBasedRank);

}  // namespace orvane::allocation
