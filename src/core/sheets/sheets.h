#pragma once
// Spreadsheet files as plain data: XLSX and XLS workbooks and CSV text read
// into sheets of cells, and XLSX workbooks written from rows of cells.
//
// Every reader works on untrusted files: a file that is not what it claims, a
// truncated archive or one that inflates beyond the limits gives an error
// message, never a crash and never unbounded memory.

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane::sheets {

enum class CellKind { Empty, Text, Number, Boolean, Date, Error };

struct Cell {
    CellKind kind = CellKind::Empty;
    // What the spreadsheet program shows: the number format applied to a
    // number or date, "TRUE"/"FALSE", the error code, or the text itself.
    std::string text;
    // The stored value of a number or date cell (dates as serial days).
    std::optional<double> number;

    bool isEmpty() const { return kind == CellKind::Empty; }
};

using Row = std::vector<Cell>;  // cells by column, trailing empty cells left out

struct Sheet {
    std::string name;
    std::vector<Row> rows;  // by row position from the first row; blank rows kept as empty rows

    // The cell at a position, or an empty cell.
    const Cell& cell(std::size_t row, std::size_t column) const;
    // Each row as the displayed texts of its cells (missing cells give "").
    std::vector<std::vector<std::string>> textRows() const;
};

struct Workbook {
    std::vector<Sheet> sheets;  // in workbook order
};

struct ReadLimits {
    std::size_t maxRows = 250'000;
    std::size_t maxColumns = 16'384;
    // Cell slots over the whole read (a row reserves one per column up to its last cell).
    std::size_t maxCells = 5'000'000;
    // Inflated size of any one part of an XLSX archive.
    std::size_t maxPartBytes = 256u * 1024u * 1024u;
    // Size of a file read from disk.
    std::size_t maxFileBytes = 256u * 1024u * 1024u;
};

struct ReadOptions {
    ReadLimits limits;
    bool firstSheetOnly = false;  // read only the first sheet (the others are not listed)
};

enum class FileFormat { Xlsx, Xls, Csv, Unknown };

// By content: a ZIP archive is taken as XLSX, an OLE2 compound file as XLS.
FileFormat sniffFormat(std::string_view bytes);

Result<Workbook> readXlsx(std::string_view bytes, const ReadOptions& options = {});
Result<Workbook> readXls(const std::filesystem::path& file, const ReadOptions& options = {});
// Reads an XLSX or XLS workbook from disk, recognised by its content.
Result<Workbook> readWorkbookFile(const std::filesystem::path& file, const ReadOptions& options = {});

// Reads a whole file within a size limit; the message names the problem.
Result<std::string> readFileBytes(const std::filesystem::path& file, std::size_t maxBytes);

// ---------------------------------------------------------------- writing

struct WriteCell {
    std::variant<std::monostate, double, std::string> value;

    WriteCell() = default;
    WriteCell(double v) : value(v) {}
    WriteCell(int v) : value(static_cast<double>(v)) {}
    WriteCell(std::int64_t v) : value(static_cast<double>(v)) {}
    WriteCell(std::string v) : value(std::move(v)) {}
    WriteCell(const char* v) : value(std::string(v)) {}
    WriteCell(std::string_view v) : value(std::string(v)) {}
};

struct WriteSheet {
    std::string name;
    std::vector<double> columnWidths;  // in characters, from the first column; empty keeps the default
    std::vector<std::vector<WriteCell>> rows;
    bool boldFirstRow = false;
    std::string numberFormat;  // applied to every numeric cell when not empty, e.g. "#,##0.00"
};

// The reason a sheet name is not accepted by spreadsheet programs, or empty.
std::string sheetNameProblem(std::string_view name);

Status writeXlsx(const std::filesystem::path& file, const std::vector<WriteSheet>& sheets);
// The same workbook as bytes (for archives and tests).
Result<std::string> writeXlsxBytes(const std::vector<WriteSheet>& sheets);

}  // namespace orvane::sheets
