/*
 * Checks whether an allocation can run, collecting every problem instead of stopping at the first.
 * It raises errors for missing overheads, finals, statistics or included GL accounts, and for
 * negative included GL balances. For each overhead it adds an error when the driver is missing,
 * has no positive denominator or lacks recipient values. A fallback driver adds only a warning.
 * The report is ready only when there are no errors.
 */
#include "allocation/readiness.h"

#include "allocation/steps.h"
#include "common/text.h"

#include <fmt/format.h>

namespace orvane::allocation {

// Gives a generic message when the report holds no errors.
std::string ReadinessReport::firstErrorMessage() const {
    return errors.empty() ? "Allocation readiness checks failed." : errors.front().message;
}

ReadinessReport checkAllocationReadiness(const AllocationData& data, const StatisticOverrides& overrides) {
    ReadinessReport r;
    const auto overheads = data.overheads();
    if (overheads.empty())
        r.errors.push_back({"NO_OVERHEAD_CC",
                            "No overhead cost centers defined. At least one overhead CC is required for allocation.", {}});
    if (data.finals().empty())
        r.errors.push_back({"NO_FINAL_CC",
                            "No final cost centers defined. Final CCs are required to receive allocated costs.", {}});
    if (data.statistics.empty())
        r.errors.push_back({"NO_STAT_DATA",
                            "No allocation statistics data entered. Statistics are required to calculate allocation "
                            "percentages.",
                            {}});

    // Each overhead gets at most one error, because the checks stop at its first failure. The
    // fallback warning is added only when all of its checks pass.
    for (const auto* overhead : overheads) {
        const auto chosen = selectForOverhead(data, *overhead, overrides);
        const auto& sel = chosen.selection;
        const std::vector<std::string> affected{overhead->id};
        if (!sel.selectedStatistic) {
            r.errors.push_back({"MISSING_STAT_CONFIG",
                                fmt::format("{} has no DOH allocation statistic configured.", overhead->name), affected});
            continue;
        }
        const std::string label = statisticDisplayLabel(sel.selectedStatistic);
        if (!sel.coverage || sel.coverage->denominator <= 0) {
            r.errors.push_back({"ZERO_STAT_DENOMINATOR",
                                fmt::format("{} has no positive driver denominator for {}.", overhead->name, label),
                                affected});
            continue;
        }
        if (!sel.coverage->missingRecipientIds.empty()) {
            r.errors.push_back({"MISSING_REQUIRED_STAT_VALUES",
                                fmt::format("{} is missing required values for {} ({} recipient cost centers).",
                                            overhead->name, label, sel.coverage->missingRecipientIds.size()),
                                affected});
            continue;
        }
        if (sel.usesFallback())
            r.warnings.push_back({"DRIVER_FALLBACK_USED",
                                  fmt::format("{} is using fallback driver {} because the preferred driver is incomplete.",
                                              overhead->name, label),
                                  affected});
    }

    bool anyIncluded = false;
    std::vector<std::string> examples;
    bool anyNegative = false;
    // Only included accounts count. Up to five negative ones are quoted as code=balance to two
    // decimals; every negative one still makes the check fail.
    for (const auto& gl : data.glAccounts) {
        if (!gl.isIncluded) continue;
        anyIncluded = true;
        if (gl.adjustedBalance < 0) {
            anyNegative = true;
            if (examples.size() < 5) examples.push_back(fmt::format("{}={:.2f}", gl.code, gl.adjustedBalance));
        }
    }
    if (!anyIncluded)
        r.errors.push_back(
            {"NO_GL_DATA", "No GL accounts included in costing. Import GL data before running allocation.", {}});
    if (anyNegative)
        r.errors.push_back({"NEGATIVE_GL_POOL",
                            "Negative included GL amounts detected. Resolve recoveries/offsets before allocation. "
                            "Examples: " + text::join(examples, ", "),
                            {}});
    // Warnings do not affect readiness.
    r.isReady = r.errors.empty();
    return r;
}

}  // namespace orvane::allocation
