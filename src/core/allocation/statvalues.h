#pragma once
// Writing statistic values: the upsert with its override stamps, and what a
// stored value's source means to Auto-fill, the driver grid and readiness.

#include "common/result.h"
#include "store/records/pipelinerecords.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::allocation {

namespace source {
inline constexpr std::string_view Manual = "manual";
inline constexpr std::string_view Derived = "derived";
inline constexpr std::string_view Imported = "imported";
inline constexpr std::string_view Import = "import";  // a template row that said so
}  // namespace source

// How the grid colours and explains a cell.
enum class ValueOrigin { Derived, Imported, Manual, None };
// "derived" -> Derived; "import"/"imported" -> Imported; any other source with
// a positive value -> Manual; no record or no positive value -> None.
ValueOrigin valueOrigin(const store::AllocationStatValue* record);
// "Auto-derived from GL/encounters", "Imported from file", "Manually entered" or "No value".
std::string_view valueOriginText(ValueOrigin origin);

// Auto-fill may replace a stored value only when it derived it itself and the
// analyst has not marked it not applicable; manual and imported values win.
bool autoFillMayReplace(const store::AllocationStatValue& record);

// The value of a record for coverage and display: its value when it applies
// and is a positive finite number, else 0.
double effectiveValue(const store::AllocationStatValue* record);

struct StatisticEntry {
    std::string workspaceId;
    std::optional<std::string> periodId;
    std::string costCenterId;
    std::string statistic;
    double value = 0;
    std::string source;
    std::optional<bool> isApplicable;
    std::optional<std::string> provenance;
    std::optional<std::string> comment;
    std::optional<std::string> derivedFrom;
};

// Writes the entries in order, in one transaction: each replaces the record of
// the same workspace, period, cost centre and (canonical) statistic, or adds a
// new one. Fields the entry lacks are cleared; a manual value that replaces a
// value of another source stamps `overriddenAt` and `overriddenBy`.
// Returns the number of entries written.
std::size_t upsertAllocationStatistics(store::Store& store, const std::vector<StatisticEntry>& entries);
void upsertAllocationStatistic(store::Store& store, const StatisticEntry& entry);

// The ALLOC_CONFIG audit entry of a change to a period's statistic values.
void auditStatisticsChange(store::Store& store, const std::string& workspaceId, const std::string& periodId,
                           store::Json afterValue);

}  // namespace orvane::allocation
