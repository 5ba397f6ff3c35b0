/*
 * Builds the Readiness tab's table: for each overhead from data.overheads(), selectForOverhead
 * picks the statistic and recipients, and the row records coverage, fallback use and where the
 * values came from. Ready rows are counted as auto or manual. Rows that are not ready are grouped
 * by statistic into missing-data blocks. The completeness percent and the four checklist groups
 * come from the finished rows.
 */
#include "allocation/readinesstable.h"

#include "allocation/statvalues.h"
#include "allocation/steps.h"
#include "common/money.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace orvane::allocation {

namespace {

struct GroupDef {
    const char* label;
    std::vector<std::string_view> statistics;
};

// Built once on the first call and shared afterwards; the order here is the checklist's order.
const std::array<GroupDef, 4>& checklistGroups() {
    static const std::array<GroupDef, 4> groups = {{
        {"HR / Headcount / FTE",
         {"HeadcountAll", "HeadcountMed", "HeadcountNurse", "HeadcountAH", "AllFTE", "MedFTE", "NurseFTE", "AlliedFTE"}},
        {"Facilities (Floor / Cleaning)", {"Floor", "Floorfrq", "Roster", "Computers", "Phones"}},
        {"Assets", {"TotAss", "MedAss", "AssetCosts"}},
        {"Encounter-derived", {"AllPats", "InpatAll", "ActualPatUnits", "OBD", "OutpatOcc"}},
    }};
    return groups;
}

// Only recipients that have a record count: none gives "missing", all derived gives "auto", and
// any entered or imported value gives "manual". Recipients without a record do not block "auto",
// so two derived values among five recipients still read "auto".
std::string sourceOf(const AllocationData& data, const std::string& statistic, const std::vector<std::string>& recipients) {
    std::size_t records = 0;
    bool allDerived = true;
    for (const auto& id : recipients) {
        const auto* r = data.valueOf(statistic, id);
        if (!r) continue;
        ++records;
        allDerived = allDerived && r->source == source::Derived;
    }
    if (records == 0) return "missing";
    return allDerived ? "auto" : "manual";
}

}  // namespace

std::string ReadinessTable::headline() const {
    return fmt::format("{} of {} overhead cost centers fully ready for allocation", readyCount, rows.size());
}

ReadinessTable buildReadinessTable(const AllocationData& data, const StatisticOverrides& overrides) {
    ReadinessTable t;
    for (const auto* overhead : data.overheads()) {
        const auto chosen = selectForOverhead(data, *overhead, overrides);
        const auto& sel = chosen.selection;
        ReadinessRow row;
        row.costCenterId = overhead->id;
        row.name = overhead->name;
        row.code = overhead->code;
        row.statistic = sel.selectedStatistic;
        row.label = statisticDisplayLabel(sel.selectedStatistic);
        row.ready = sel.complete();
        row.totalRecipients = chosen.recipients.size();
        // Without a coverage result, every recipient counts as missing.
        row.missing = sel.coverage ? sel.coverage->missingRecipientIds.size() : chosen.recipients.size();
        row.withValues = row.totalRecipients - row.missing;
        row.usesFallback = sel.usesFallback();
        row.source = sel.selectedStatistic ? sourceOf(data, *sel.selectedStatistic, chosen.recipients) : "missing";
        if (row.ready) {
            ++t.readyCount;
            // The conditional picks which counter is incremented, so each ready row adds to
            // exactly one of the two.
            ++(row.source == "auto" ? t.autoCount : t.manualCount);
        } else {
            ++t.missingCount;
            if (!row.statistic) {
                t.notReadyWithoutStatistic = true;
            } else {
                // Blocks keep the order in which their statistic first appears among the rows.
                // Later overheads that need the same statistic join the existing block.
                auto it = std::find_if(t.missingBlocks.begin(), t.missingBlocks.end(),
                                       [&](const auto& b) { return b.statistic == *row.statistic; });
                if (it == t.missingBlocks.end())
                    it = t.missingBlocks.insert(t.missingBlocks.end(), MissingBlock{*row.statistic, row.label, {}, 0});
                it->neededBy.push_back(row.name);
                it->missingRecipients += row.missing;
            }
        }
        t.rows.push_back(std::move(row));
    }
    // Rounded half up to a whole percent: 2 ready of 3 gives 66.67, shown as 67. With no rows the
    // result is 0 instead of a division by zero.
    t.completenessPercent =
        t.rows.empty() ? 0
                       : static_cast<int>(money::roundHalfUp(static_cast<double>(t.readyCount) / t.rows.size() * 100.0));
    for (const auto& group : checklistGroups()) {
        ChecklistGroup g{group.label, true};
        // A group becomes not ready only through a row that is not ready and needs one of the
        // group's statistics. Rows with no statistic never affect a group.
        for (const auto& row : t.rows)
            if (!row.ready && row.statistic &&
                std::find(group.statistics.begin(), group.statistics.end(), *row.statistic) != group.statistics.end())
                g.ready = false;
        t.checklist.push_back(std::move(g));
    }
    return t;
}

}  // namespace orvane::allocation
