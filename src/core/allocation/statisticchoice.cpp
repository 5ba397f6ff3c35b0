/*
 * Supplies the data behind the statistic drop-down and the overhead list: a fixed table of grouped
 * statistic names, a check for whether a statistic has any positive stored value, one row per
 * overhead with its ranked candidates, and ordinal labels for ranks. overheadChoices gets its
 * candidates from candidateStatistics, so the override rule there decides which candidate comes
 * first and becomes current.
 */
#include "allocation/statisticchoice.h"

#include "reference/catalogue.h"

namespace orvane::allocation {

const std::vector<StatisticGroup>& statisticChoiceGroups() {
    // A function-local static is built once, on the first call, and the returned reference stays
    // valid for the rest of the program.
    static const std::vector<StatisticGroup> groups = {
        {"FTE-based", {"AllFTE", "MedFTE", "NurseFTE", "AlliedFTE"}},
        {"Headcount", {"HeadcountAll", "HeadcountMed", "HeadcountNurse", "HeadcountAH"}},
        {"Expense-based", {"TotalExp", "ExpSalwageAll"}},
        {"Facility", {"Floor", "Floorfrq", "Computers", "Phones"}},
        {"Patient-based", {"AllPats", "OBD", "InpatAll"}},
        {"Service-specific", {"Meals", "Linen", "Beds", "Stores"}},
    };
    return groups;
}

bool statisticHasData(const AllocationData& data, const std::string& statistic) {
    const auto it = data.values.find(statistic);
    if (it == data.values.end()) return false;
    // Only a value strictly above 0 counts, so a NaN, zero or negative value does not.
    // Applicability is not checked here.
    for (const auto& [cc, record] : it->second)
        if (record.value > 0) return true;
    return false;
}

std::vector<OverheadChoice> overheadChoices(const AllocationData& data, const StatisticOverrides& overrides) {
    std::vector<OverheadChoice> out;
    for (const auto* cc : data.overheads()) {
        OverheadChoice c;
        c.costCenterId = cc->id;
        c.name = cc->name;
        c.code = cc->code;
        if (const auto* entry = reference::findOverheadCatalogueEntry(*cc)) {
            c.dohMapped = true;
            c.category = entry->category;
        }
        c.candidates = candidateStatistics(*cc, overrides);
        // With no candidates, current stays empty.
        if (!c.candidates.empty()) c.current = c.candidates.front();
        out.push_back(std::move(c));
    }
    return out;
}

std::string rankLabel(std::size_t rank) {
    const std::size_t n = rank + 1;
    const char* suffix = "th";
    // 11, 12 and 13 (also 111, 112, ...) keep "th". For example, rank 10 gives n 11 and "11th",
    // and rank 21 gives n 22 and "22nd".
    if (n % 100 < 11 || n % 100 > 13) {
        if (n % 10 == 1) suffix = "st";
        else if (n % 10 == 2) suffix = "nd";
        else if (n % 10 == 3) suffix = "rd";
    }
    return std::to_string(n) + suffix;
}

}  // namespace orvane::allocation
