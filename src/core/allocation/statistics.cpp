/*
 * Decides which allocation statistic an overhead cost centre uses and how well its recipients are
 * covered by it. Records are loaded with loadAllocationStatistics and filed by canonical statistic
 * with groupStatisticValues. selectAllocationStatistic then walks the candidates from
 * candidateStatistics in order and measures each over the recipientIdsFor list with
 * computeStatisticCoverage. The first complete candidate wins; failing that, the candidate with
 * the fewest missing recipients wins, and ties go to the larger denominator.
 */
#include "allocation/statistics.h"

#include "ledger/costcenters.h"
#include "reference/catalogue.h"
#include "reference/vocabulary.h"
#include "store/store.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace orvane::allocation {

namespace {

// Names with no canonical form are dropped, and a repeat keeps its first position. For example,
// own ["A","B"] followed by catalogue ["B","C"] gives A, B, C.
void appendCanonical(const std::vector<std::string>& names, std::vector<std::string>& out) {
    for (const auto& name : names) {
        const auto canonical = reference::canonicalStatistic(name);
        if (!canonical) continue;
        if (std::find(out.begin(), out.end(), *canonical) == out.end()) out.emplace_back(*canonical);
    }
}

// Fewer missing recipients wins first. On equal counts, only a strictly larger denominator wins,
// so an exact tie keeps the earlier candidate. For example, 1 missing with total 100 beats 2
// missing with total 500.
bool betterThan(const StatisticCoverage& candidate, const StatisticCoverage& best) {
    if (candidate.missingRecipientIds.size() != best.missingRecipientIds.size())
        return candidate.missingRecipientIds.size() < best.missingRecipientIds.size();
    return candidate.denominator > best.denominator;
}

// Requiring a positive total means an overhead with no recipients is never complete.
bool isComplete(const StatisticCoverage& c) { return c.missingRecipientIds.empty() && c.denominator > 0; }

}  // namespace

bool StatisticSelection::complete() const {
    return selectedStatistic.has_value() && coverage.has_value() && isComplete(*coverage);
}

// This is also true when nothing was complete and the best partial candidate was not the first
// one.
bool StatisticSelection::usesFallback() const {
    return selectedStatistic && !considered.empty() && *selectedStatistic != considered.front();
}

std::vector<std::string> candidateStatistics(const store::CostCenter& costCenter,
                                             const StatisticOverrides& overrides) {
    std::vector<std::string> out;
    if (costCenter.allocationStats) appendCanonical(*costCenter.allocationStats, out);
    if (const auto* entry = reference::findOverheadCatalogueEntry(costCenter)) appendCanonical(entry->allocationStats, out);
    // An override that has no canonical form is ignored. A valid one is erased first and then put
    // in front, so it appears only once.
    if (const auto it = overrides.find(costCenter.id); it != overrides.end()) {
        if (const auto canonical = reference::canonicalStatistic(it->second)) {
            std::erase(out, std::string(*canonical));
            out.insert(out.begin(), std::string(*canonical));
        }
    }
    return out;
}

StatisticCoverage computeStatisticCoverage(std::string_view statistic, const std::vector<std::string>& recipientIds,
                                           const ValuesByCostCenter* values) {
    StatisticCoverage c;
    c.statistic = statistic;
    for (const auto& id : recipientIds) {
        const store::AllocationStatValue* record = nullptr;
        if (values) {
            if (const auto it = values->find(id); it != values->end()) record = &it->second;
        }
        // A record marked not applicable is skipped entirely, so it is neither missing nor
        // covered. A record without the flag counts as applicable.
        if (record && record->isApplicable.has_value() && !*record->isApplicable) continue;
        const double v = record ? record->value : 0.0;
        // No record reads as 0. Zero, negative, NaN and infinite values all count as missing. For
        // example, A=10, B with no record and C not applicable give covered [A], missing [B] and a
        // denominator of 10.
        if (!std::isfinite(v) || v <= 0) {
            c.missingRecipientIds.push_back(id);
        } else {
            c.coveredRecipientIds.push_back(id);
            c.denominator += v;
        }
    }
    return c;
}

StatisticSelection selectAllocationStatistic(const store::CostCenter& costCenter,
                                             const std::vector<std::string>& recipientIds,
                                             const ValuesByStatistic& values, const StatisticOverrides& overrides) {
    StatisticSelection selection;
    const auto candidates = candidateStatistics(costCenter, overrides);
    std::optional<StatisticCoverage> best;
    for (const auto& statistic : candidates) {
        selection.considered.push_back(statistic);
        const auto it = values.find(statistic);
        auto coverage = computeStatisticCoverage(statistic, recipientIds, it == values.end() ? nullptr : &it->second);
        // Returning early leaves considered listing only the candidates up to and including this
        // one.
        if (isComplete(coverage)) {
            selection.selectedStatistic = statistic;
            selection.coverage = std::move(coverage);
            return selection;
        }
        if (!best || betterThan(coverage, *best)) best = std::move(coverage);
    }
    // Without candidates nothing is selected, and complete() is false.
    if (best) {
        selection.selectedStatistic = best->statistic;
        selection.coverage = std::move(best);
    }
    return selection;
}

ValuesByStatistic groupStatisticValues(const std::vector<store::AllocationStatValue>& records) {
    ValuesByStatistic out;
    for (const auto& r : records) {
        const auto canonical = reference::canonicalStatistic(r.statistic);
        if (!canonical) continue;
        // std::map keys: a later record for the same canonical statistic and cost centre
        // overwrites an earlier one.
        out[std::string(*canonical)][r.costCenterId] = r;
    }
    return out;
}

std::vector<std::string> recipientIdsFor(const store::CostCenter& overhead,
                                         const std::vector<store::CostCenter>& costCenters) {
    std::vector<std::string> out;
    for (const auto& cc : costCenters)
        if (cc.isActive && !ledger::isExcluded(cc) && cc.id != overhead.id) out.push_back(cc.id);
    return out;
}

std::vector<store::AllocationStatValue> loadAllocationStatistics(store::Store& store, const std::string& workspaceId,
                                                                 const std::optional<std::string>& periodId) {
    auto all = store.queryWhere<store::AllocationStatValue>("workspaceId", {store::iv(workspaceId)});
    // Without a period, every record of the workspace is returned as queried, whatever its period.
    if (!periodId) return all;
    // The key uses the stored statistic name, not its canonical form.
    std::map<std::pair<std::string, std::string>, store::AllocationStatValue> merged;
    for (auto& r : all)
        if (!r.periodId) merged[{r.costCenterId, r.statistic}] = r;
    for (auto& r : all)
        if (r.periodId && *r.periodId == *periodId) merged[{r.costCenterId, r.statistic}] = std::move(r);
    std::vector<store::AllocationStatValue> out;
    out.reserve(merged.size());
    for (auto& [key, r] : merged) out.push_back(std::move(r));
    return out;
}

}  // namespace orvane::allocation
