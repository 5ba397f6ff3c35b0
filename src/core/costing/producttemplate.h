#pragma once
// The "Product Mapping" template: one row per patient product, written as
// XLSX and read back with every row checked before anything is written.

#include "common/result.h"
#include "sheets/sheets.h"
#include "store/records/ledgerrecords.h"
#include "store/store.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::costing {

inline constexpr std::string_view kProductSheetName = "Product Mapping";
// "Product Code", "Product Name", "Scope", "Final CC Code", ... "Priority", "Active"
const std::vector<std::string_view>& productTemplateHeaders();

// "{workspace name}-products-template-{year}.xlsx"; "workspace" and "period" stand in for what is missing.
std::string productTemplateFileName(std::string_view workspaceName, std::optional<std::int64_t> year);

// The category the template import gives a new product, from its final cost
// centre's name and clinical service.
std::string templateCategoryFor(std::string_view name, std::string_view clinicalService);

// The sheet for the workspace's patient products, header first.
sheets::WriteSheet buildProductTemplate(const std::vector<store::CostingProduct>& products,
                                        const std::vector<store::CostCenter>& costCenters);
// Writes the template; returns the number of product rows.
Result<std::size_t> exportProductTemplate(store::Store& store, std::string_view workspaceId,
                                          const std::filesystem::path& file);

// A template row as it will be written.
struct ProductTemplateRow {
    std::string code;  // trimmed, upper-cased
    std::string name;
    std::string scope;
    std::string costCenterId;
    std::string costCenterName;
    std::string clinicalService;
    std::string costCenterBucket;  // empty when the cost centre has none
    std::string primaryDriver;
    std::optional<std::string> secondaryDriver;
    double rvu = 0;
    std::string rvuSource;
    std::vector<std::string> encounterTypes;
    std::vector<std::string> specialties;
    std::vector<std::int64_t> activityTypes;
    std::vector<std::string> codePatterns;
    std::vector<std::string> opAttendanceTypes;
    std::vector<std::int64_t> edTriageLevels;
    std::int64_t priority = 1;
    bool active = true;
};

// Checks the rows of the first sheet against the workspace's final cost
// centres; a failure lists the first 20 problems as "Row {n}: {message}"
// joined by " | ".
Result<std::vector<ProductTemplateRow>> parseProductTemplate(const std::vector<sheets::Row>& rows,
                                                             const std::vector<store::CostCenter>& finals);

// Reads, checks and upserts (by code, compared upper-cased) the template's
// products; nothing is written when a row fails. Returns the number of rows.
Result<std::size_t> importProductTemplate(store::Store& store, std::string_view workspaceId,
                                          const std::filesystem::path& file);

}  // namespace orvane::costing
