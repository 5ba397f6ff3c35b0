#pragma once
// Prior-year costs of work in progress: what encounters that began before the
// period had already cost in earlier years, kept per workspace, period and
// claim, and imported from a claim list.

#include "common/result.h"
#include "store/records/pipelinerecords.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::costing {

inline constexpr std::string_view kWipModeBucketType = "bucket_type";
inline constexpr std::string_view kWipModeBucketTotal = "bucket_total";
inline constexpr std::string_view kWipModeTotalOnly = "total_only";

// "{workspaceId}|{periodId}|{claimId}"
std::string wipPriorYearCostId(std::string_view workspaceId, std::string_view periodId, std::string_view claimId);

// The amount a record carries, whatever its mode: the cost-type entries, else
// the bucket totals (direct and overhead), else the total (0 when absent).
double priorYearAmount(const store::WipPriorYearCost& record);

// Upserts the records under the workspace and period (their ids set from the
// claim) in one transaction; returns their number.
std::int64_t saveWipPriorYearCosts(store::Store& store, std::string_view workspaceId, std::string_view periodId,
                                   std::vector<store::WipPriorYearCost> records);
// The period's records in claim order.
std::vector<store::WipPriorYearCost> listWipPriorYearCosts(store::Store& store, std::string_view workspaceId,
                                                           std::string_view periodId);

struct WipImportResult {
    std::int64_t recordCount = 0;
    std::int64_t approximatedCount = 0;  // rows that needed approximation, duplicates included
    std::string message;                 // "Imported {n} prior-year cost records."
};

inline constexpr std::string_view kWipImportTitle = "WIP Import Complete";

// Reads a claim list of prior-year costs and stores one record per claim (a
// later row of a claim replaces an earlier one), with the audit entry, in one
// transaction. Rows with only totals need `acknowledged`; without it nothing
// is stored. A file without usable rows stores nothing either.
Result<WipImportResult> importWipPriorYearCosts(store::Store& store, std::string_view workspaceId,
                                                std::string_view periodId, const std::filesystem::path& file,
                                                bool acknowledged);

}  // namespace orvane::costing
