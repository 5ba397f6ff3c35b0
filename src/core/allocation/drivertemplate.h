#pragma once
// The "Allocation Drivers" template: one row per receiving cost centre and
// current statistic, written as XLSX and read back from XLSX, XLS or CSV. An
// import checks every row first and writes nothing when one fails.

#include "allocation/allocationdata.h"
#include "allocation/statvalues.h"
#include "common/result.h"
#include "sheets/sheets.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::allocation {

inline constexpr std::string_view kDriverSheetName = "Allocation Drivers";
// "Cost Center Code", "Cost Center Name", "Statistic", "Value", "Source", "Applicable", "Comment"
const std::vector<std::string_view>& driverTemplateHeaders();

// "allocation-drivers-{workspace name, other than A-Z a-z 0-9 as _}-{year}.xlsx"
std::string driverTemplateFileName(std::string_view workspaceName, std::int64_t year);

// The template's sheet for the current choices (header first). Fails with
// "No driver rows available to export." when there is no row.
Result<sheets::WriteSheet> buildDriverTemplate(const AllocationData& data, const StatisticOverrides& overrides);
// Writes the template; returns its number of rows (without the header).
Result<std::size_t> exportDriverTemplate(store::Store& store, const std::string& workspaceId,
                                         const std::string& periodId, const StatisticOverrides& overrides,
                                         const std::filesystem::path& file);

// A template's number cell: a numeric cell as it is; text trimmed, commas
// removed, empty as 0; none when the text is not a number.
std::optional<double> cellNumber(const sheets::Cell& cell);
// The template's yes/no column: true when empty, "y", "yes", "true" or "1",
// false when "n", "no", "false" or "0" (any case); none for any other text.
std::optional<bool> parseApplicable(std::string_view text);

// The rows of a sheet that have a cell with more than blanks.
std::vector<const sheets::Row*> nonBlankRows(const std::vector<sheets::Row>& rows);
// Where each header stands in a template's header row (trimmed, case-blind, in
// any order); "Template headers mismatch. Missing: {names}" when some are absent.
Result<std::vector<std::optional<std::size_t>>> findTemplateColumns(const sheets::Row& headerRow,
                                                                    const std::vector<std::string_view>& headers);

// Reads the first sheet of a template file: CSV when the name ends in .csv
// (any case), else an XLSX or XLS workbook.
Result<std::vector<sheets::Row>> readDriverTemplateRows(const std::filesystem::path& file);

// Validates the rows of a template into entries of the period; a failure
// lists the first 20 problems as "Row {n}: {message}" joined by " | ".
Result<std::vector<StatisticEntry>> parseDriverTemplate(const std::vector<sheets::Row>& rows,
                                                        const AllocationData& data);

// Reads, validates and upserts a template for the period; returns the
// number of rows updated.
Result<std::size_t> importDriverTemplate(store::Store& store, const std::string& workspaceId,
                                         const std::string& periodId, const std::filesystem::path& file);

}  // namespace orvane::allocation
