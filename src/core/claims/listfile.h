#pragma once
// A list file as the analyst exports it from another system: CSV text or a
// workbook's first sheet, a header row naming the columns, one row per line.
// Fields are found by their column names, compared normalised.

#include "common/result.h"

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::claims {

struct ListFile {
    std::vector<std::string> headers;            // normalised (normalizeColumnName)
    std::vector<std::vector<std::string>> rows;  // the lines after the header, blank lines left out
    std::vector<std::size_t> rowNumbers;         // each row's line in the file (the header is line 1)
};

// Which ending decides the reading: a roster is a workbook when its name ends
// in ".xlsx" and CSV otherwise; a claim list is CSV when its name ends in ".csv"
// and a workbook otherwise.
enum class ListFileRule { WorkbookWhenXlsx, CsvWhenCsv };

// Fails with the reader's message (Io for a file that cannot be read); a
// workbook without a sheet fails with "No worksheet found in XLSX" (roster) or
// "XLSX contains no sheets" (claim list).
Result<ListFile> readListFile(const std::filesystem::path& file, ListFileRule rule);
// A claim list (prior-year costs, resubmissions, triage levels): CSV when the
// name ends in ".csv", any case, and a workbook otherwise.
Result<ListFile> readClaimListFile(const std::filesystem::path& file);

// Lower-cased, every character other than a-z and 0-9 removed.
std::string normalizeColumnName(std::string_view name);
// The columns whose header is one of the names, in the order of the names.
std::vector<std::size_t> columnsNamed(const ListFile& file, std::initializer_list<std::string_view> names);
// The columns whose header is one of the names, in the file's order: a claim
// list takes a field from the first of them that holds a value.
std::vector<std::size_t> columnsAmong(const ListFile& file, std::initializer_list<std::string_view> names);
// A list file's number: trimmed, commas removed; empty or not a finite number gives 0.
double listNumber(std::string_view value);
// The first of the columns whose trimmed value is not empty; empty when none.
std::string firstValue(const std::vector<std::string>& row, const std::vector<std::size_t>& columns);

}  // namespace orvane::claims
