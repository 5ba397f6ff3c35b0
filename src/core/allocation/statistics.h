#pragma once
// Choosing the allocation statistic of an overhead cost centre and the
// coverage of its recipients under it. The allocation engine, its readiness
// check and the workflow gate all use this one rule.

#include "store/records/ledgerrecords.h"
#include "store/records/pipelinerecords.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::allocation {

struct StatisticCoverage {
    std::string statistic;
    std::vector<std::string> missingRecipientIds;  // need a value and have none
    std::vector<std::string> coveredRecipientIds;  // have a positive value
    double denominator = 0;                        // sum of the covered values
};

struct StatisticSelection {
    std::optional<std::string> selectedStatistic;
    std::vector<std::string> considered;  // the ordered candidates that were tried
    std::optional<StatisticCoverage> coverage;

    // A statistic is chosen and every recipient that needs a value has one, with a positive total.
    bool complete() const;
    // The chosen statistic is not the first candidate.
    bool usesFallback() const;
};

// Cost-centre id -> its value record, for one statistic.
using ValuesByCostCenter = std::map<std::string, store::AllocationStatValue>;
// Canonical statistic -> values by cost centre.
using ValuesByStatistic = std::map<std::string, ValuesByCostCenter>;
// Cost-centre id -> the statistic the user chose for it.
using StatisticOverrides = std::map<std::string, std::string>;

// Own statistics, then the DoH catalogue's, canonicalised and without
// duplicates; a valid override goes in front.
std::vector<std::string> candidateStatistics(const store::CostCenter& costCenter,
                                             const StatisticOverrides& overrides);

// `values` may be null: a statistic without records leaves every applicable recipient missing.
StatisticCoverage computeStatisticCoverage(std::string_view statistic, const std::vector<std::string>& recipientIds,
                                           const ValuesByCostCenter* values);

StatisticSelection selectAllocationStatistic(const store::CostCenter& costCenter,
                                             const std::vector<std::string>& recipientIds,
                                             const ValuesByStatistic& values, const StatisticOverrides& overrides);

// Files records under their canonical statistic (records without one are
// dropped); a later record for the same cost centre and statistic wins.
ValuesByStatistic groupStatisticValues(const std::vector<store::AllocationStatValue>& records);

// The recipients of an overhead cost centre: every active cost centre of the
// list that is not "excluded", except the overhead itself, in list order.
std::vector<std::string> recipientIdsFor(const store::CostCenter& overhead,
                                         const std::vector<store::CostCenter>& costCenters);

// The workspace's statistic records; with a period, the records without a
// period overlaid by that period's own (records of other periods are ignored).
std::vector<store::AllocationStatValue> loadAllocationStatistics(store::Store& store, const std::string& workspaceId,
                                                                 const std::optional<std::string>& periodId);

}  // namespace orvane::allocation
