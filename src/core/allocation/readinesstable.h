#pragma once
// The Readiness tab: per active overhead cost centre, the statistic it needs
// and whether its recipients have values, with the completeness figures, the
// pre-allocation checklist and the missing-data blocks.

#include "allocation/allocationdata.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane::allocation {

struct ReadinessRow {
    std::string costCenterId;
    std::string name;
    std::string code;
    std::optional<std::string> statistic;  // the needed statistic
    std::string label;                     // its label, or "No statistic configured"
    bool ready = false;
    std::size_t withValues = 0;  // recipients minus missing
    std::size_t totalRecipients = 0;
    std::size_t missing = 0;
    bool usesFallback = false;
    std::string source;  // "auto", "manual" or "missing"
};

struct ChecklistGroup {
    std::string label;  // "HR / Headcount / FTE", "Facilities (Floor / Cleaning)", "Assets", "Encounter-derived"
    bool ready = true;  // no statistic of the group is needed by a row that is not ready
};

struct MissingBlock {
    std::string statistic;
    std::string label;
    std::vector<std::string> neededBy;  // overhead names
    std::size_t missingRecipients = 0;  // summed over those overheads
};

struct ReadinessTable {
    std::vector<ReadinessRow> rows;
    std::size_t readyCount = 0;
    std::size_t autoCount = 0;    // ready rows whose values are all derived
    std::size_t manualCount = 0;  // ready rows with entered or imported values
    std::size_t missingCount = 0; // rows not ready
    int completenessPercent = 0;  // ready / all, whole percent
    std::vector<ChecklistGroup> checklist;
    std::vector<MissingBlock> missingBlocks;
    bool notReadyWithoutStatistic = false;  // some row that is not ready has no statistic at all

    bool allReady() const { return !rows.empty() && readyCount == rows.size(); }
    // "{N} of {E} overhead cost centers fully ready for allocation"
    std::string headline() const;
};

ReadinessTable buildReadinessTable(const AllocationData& data, const StatisticOverrides& overrides);

}  // namespace orvane::allocation
