#pragma once
// The GL template file: one sheet, sixteen columns, one row per cost centre
// and cost type. Written as XLSX for the finance team and read back from XLSX,
// XLS or CSV; reading validates every row and never touches the store.

#include "common/result.h"
#include "ledger/glentry.h"
#include "sheets/sheets.h"
#include "store/records/ledgerrecords.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::ledger {

struct TemplateColumn {
    std::string_view header;
    double width;
};
// The sixteen columns in layout order.
const std::vector<TemplateColumn>& glTemplateColumns();
inline constexpr std::string_view kGlTemplateSheetName = "GL Template";
inline constexpr std::size_t kMaxTemplateRowMessages = 20;

// Notification texts shared by the screen and the command line.
namespace gltext {
inline constexpr std::string_view PreflightFailed = "GL preflight failed";
inline constexpr std::string_view CompleteBeforeDownload = "Complete the checklist before downloading template.";
inline constexpr std::string_view CompleteBeforeUpload = "Complete the checklist before uploading template.";
inline constexpr std::string_view NoTemplateRows = "No template rows";
inline constexpr std::string_view ConfigureFirst = "Configure cost centers first.";
inline constexpr std::string_view NoCostCenters = "No cost centers";
inline constexpr std::string_view ConfigureBeforeImport = "Configure setup/cost centers before importing template.";
inline constexpr std::string_view Downloaded = "Template downloaded";
inline constexpr std::string_view DownloadedText = "GL round-trip template exported successfully.";
inline constexpr std::string_view DownloadFailed = "Download failed";
inline constexpr std::string_view Uploaded = "Template uploaded";
inline constexpr std::string_view UploadFailed = "Upload failed";
inline constexpr std::string_view Warnings = "Template warnings";
inline constexpr std::string_view ExceptionWarning =
    "Some imported rows use non-recommended cost-type mappings. They were kept as explicit exceptions.";
}  // namespace gltext

// "gl-template-{workspace}-{year}-{YYYY-MM-DD}.xlsx"; `year` defaults to the
// current calendar year and `utcDate` to today's date in UTC.
std::string glTemplateFileName(std::string_view workspaceName, std::optional<int> year,
                               std::optional<std::string> utcDate = std::nullopt);

// The sheet written for the editor rows, header row first.
sheets::WriteSheet buildGlTemplateSheet(const std::vector<GlEditorRow>& rows);
Status writeGlTemplate(const std::filesystem::path& file, const std::vector<GlEditorRow>& rows);

struct ParsedTemplate {
    std::vector<GlEditorRow> rows;
    std::vector<std::string> warnings;
};

// The amount rule: a numeric cell's value, else the text without commas when
// it is a plain decimal number, else 0.
double templateAmount(const sheets::Cell& cell);
// The same reading, but empty when the cell holds text that is not a number
// (or a value that is not finite); a blank cell reads as 0.
std::optional<double> templateNumber(const sheets::Cell& cell);
// The warning for a cell read as 0 because its text is not a number.
std::string notANumberWarning(int row, std::string_view column, std::string_view text);

// Validates and converts the rows of a template sheet.
Result<ParsedTemplate> parseGlTemplateRows(const std::vector<sheets::Row>& rows,
                                           const std::vector<store::CostCenter>& costCenters);

// Reads a template file into rows of cells: CSV when the name ends in .csv
// (any case), otherwise an XLSX or XLS workbook's first sheet.
Result<std::vector<sheets::Row>> readGlTemplateSheet(const std::filesystem::path& file);

// Reads and parses a template file.
Result<ParsedTemplate> importGlTemplateFile(const std::filesystem::path& file,
                                            const std::vector<store::CostCenter>& costCenters);

}  // namespace orvane::ledger
