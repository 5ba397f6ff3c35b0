/*
 * Turns the loaded allocation data into the ordered list of allocation steps. orderedOverheads
 * fixes the step order, and selectForOverhead finds each overhead's recipients and statistic
 * through the shared selection rule. buildAllocationSteps stops at the first overhead whose
 * selection is not complete; otherwise it copies the positive values of the covered recipients
 * into each step.
 */
#include "allocation/steps.h"

#include "reference/vocabulary.h"

#include <fmt/format.h>

#include <algorithm>

namespace orvane::allocation {

std::string statisticDisplayLabel(const std::optional<std::string>& statistic) {
    if (!statistic) return "No statistic configured";
    const auto label = reference::statisticLabel(*statistic);
    // A statistic without a label is shown by its raw name.
    return label.empty() ? *statistic : std::string(label);
}

OverheadSelection selectForOverhead(const AllocationData& data, const store::CostCenter& overhead,
                                    const StatisticOverrides& overrides) {
    OverheadSelection out;
    out.overhead = &overhead;
    out.recipients = recipientIdsFor(overhead, data.costCenters);
    out.selection = selectAllocationStatistic(overhead, out.recipients, data.values, overrides);
    return out;
}

std::vector<const store::CostCenter*> orderedOverheads(const AllocationData& data,
                                                       const std::vector<std::string>& overheadOrder) {
    const auto overheads = data.overheads();
    if (overheadOrder.empty()) return overheads;
    std::vector<const store::CostCenter*> out;
    // The outer loop keeps the order of the ids, and the find check adds a repeated id only once.
    for (const auto& id : overheadOrder)
        for (const auto* cc : overheads)
            if (cc->id == id && std::find(out.begin(), out.end(), cc) == out.end()) out.push_back(cc);
    return out;
}

Result<std::vector<AllocationStep>> buildAllocationSteps(const AllocationData& data,
                                                         const std::vector<std::string>& overheadOrder,
                                                         const StatisticOverrides& overrides) {
    using R = Result<std::vector<AllocationStep>>;
    std::vector<AllocationStep> steps;
    const auto overheads = orderedOverheads(data, overheadOrder);
    for (const auto* overhead : overheads) {
        const auto chosen = selectForOverhead(data, *overhead, overrides);
        const auto& sel = chosen.selection;
        if (!sel.complete()) {
            // When nothing is selected (no candidates), every recipient counts as missing.
            const std::size_t missing =
                sel.coverage ? sel.coverage->missingRecipientIds.size() : chosen.recipients.size();
            return R::failure(fmt::format("{} is missing required allocation driver values for {}. Missing recipients: {}.",
                                          overhead->name, statisticDisplayLabel(sel.selectedStatistic), missing));
        }
        AllocationStep step;
        step.fromCostCenter = overhead->id;
        step.statistic = *sel.selectedStatistic;
        for (const auto& id : sel.coverage->coveredRecipientIds) {
            const auto* record = data.valueOf(step.statistic, id);
            // Covered recipients already hold positive finite values, so this copies each covered
            // value again by id.
            if (record && record->value > 0) step.statisticValues[id] = record->value;
        }
        steps.push_back(std::move(step));
    }
    // This only fails when overheads exist but none produced a step, for example when a non-empty
    // order names none of them. Data with no overheads gives an empty list as success.
    if (!data.overheads().empty() && steps.empty())
        return R::failure("Allocation cannot proceed because no overhead allocation steps were generated.");
    return steps;
}

}  // namespace orvane::allocation
