// Legacy Excel (BIFF) workbooks through FreeXL, which gives values but not
// number formats: numbers show in the General format and dates as FreeXL
// writes them (YYYY-MM-DD, with the time when there is one).

#include "sheets/numberformat.h"
#include "sheets/sheets.h"

#include <freexl.h>

#include <memory>

namespace orvane::sheets {

namespace {

// Deleter for the FreeXL handle, so every return after a successful open closes it.
struct XlsCloser {
    void operator()(const void* h) const { freexl_close(h); }
};

// Maps FreeXL error codes to messages for the user; any other code keeps its number in the
// message.
std::string freexlMessage(int code) {
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return "The file cannot be found.";
    case FREEXL_INSUFFICIENT_MEMORY:
        return "The workbook is too large to read in the available memory.";
    case FREEXL_BIFF_PASSWORD:
    case FREEXL_BIFF_OBFUSCATED:
        return "The workbook is password-protected and cannot be read.";
    default:
        return "The file is not a readable XLS workbook (error " + std::to_string(code) + ").";
    }
}

}  // namespace

Result<Workbook> readXls(const std::filesystem::path& file, const ReadOptions& options) {
    const void* raw = nullptr;
    const int rc = freexl_open(file.c_str(), &raw);
    if (rc != FREEXL_OK) {
        // The unique_ptr does not exist yet, so a handle set by a failed open is closed here by
        // hand.
        if (raw) freexl_close(raw);
        return Result<Workbook>::failure(freexlMessage(rc));
    }
    std::unique_ptr<const void, XlsCloser> handle(raw);
    unsigned int info = 0;
    if (freexl_get_info(raw, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        return Result<Workbook>::failure(freexlMessage(FREEXL_BIFF_OBFUSCATED));
    unsigned int sheetCount = 0;
    if (freexl_get_info(raw, FREEXL_BIFF_SHEET_COUNT, &sheetCount) != FREEXL_OK)
        return Result<Workbook>::failure("The XLS workbook's sheet list cannot be read.");

    Workbook wb;
    std::size_t cellSlots = 0;
    const auto& limits = options.limits;
    // FreeXL reads cells from the currently selected sheet, so each sheet must be selected before
    // its dimensions and cell values are asked for.
    for (unsigned int s = 0; s < sheetCount; ++s) {
        Sheet sheet;
        const char* name = nullptr;
        if (freexl_get_worksheet_name(raw, static_cast<unsigned short>(s), &name) == FREEXL_OK && name) sheet.name = name;
        if (freexl_select_active_worksheet(raw, static_cast<unsigned short>(s)) != FREEXL_OK)
            return Result<Workbook>::failure("The XLS sheet \"" + sheet.name + "\" cannot be read.");
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(raw, &rows, &columns) != FREEXL_OK)
            return Result<Workbook>::failure("The XLS sheet \"" + sheet.name + "\" cannot be read.");
        // The declared dimensions are checked before the resize below, so the row vector can never
        // exceed maxRows.
        if (rows > limits.maxRows)
            return Result<Workbook>::failure("The sheet \"" + sheet.name + "\" has more than " +
                                             std::to_string(limits.maxRows) + " rows; the file is too large to read.");
        if (columns > limits.maxColumns)
            return Result<Workbook>::failure("The sheet \"" + sheet.name + "\" has cells beyond column " +
                                             std::to_string(limits.maxColumns) + "; the file cannot be read.");
        // Every declared row is created up front to keep row positions. Empty rows at the end are
        // removed after the cell loop.
        sheet.rows.resize(rows);
        for (unsigned int r = 0; r < rows; ++r) {
            Row& row = sheet.rows[r];
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v;
                // A cell whose value cannot be read is skipped, just like an empty cell.
                if (freexl_get_cell_value(raw, r, c, &v) != FREEXL_OK) continue;
                Cell cell;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    cell.kind = CellKind::Number;
                    cell.number = v.value.int_value;
                    // Integers are shown with all their digits, as the General format shows
                    // integers.
                    cell.text = std::to_string(v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    cell.kind = CellKind::Number;
                    cell.number = v.value.double_value;
                    cell.text = formatGeneral(v.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    // Null or empty text leaves the cell Empty, so it is not stored below.
                    if (v.value.text_value && *v.value.text_value) {
                        cell.kind = CellKind::Text;
                        cell.text = v.value.text_value;
                    }
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    // Dates keep FreeXL's text and leave number unset, so callers get no serial
                    // day for XLS dates.
                    if (v.value.text_value) {
                        cell.kind = CellKind::Date;
                        cell.text = v.value.text_value;
                    }
                    break;
                default:
                    break;
                }
                if (cell.kind == CellKind::Empty) continue;
                if (row.size() <= c) {
                    // Every slot a row grows by is charged, gaps included. For example, a first
                    // cell at column 9 charges 10. The count runs across all sheets, so maxCells
                    // limits the whole workbook.
                    cellSlots += static_cast<std::size_t>(c) + 1 - row.size();
                    if (cellSlots > limits.maxCells)
                        return Result<Workbook>::failure("The workbook has more than " + std::to_string(limits.maxCells) +
                                                         " cells; the file is too large to read.");
                    row.resize(static_cast<std::size_t>(c) + 1);
                }
                row[c] = std::move(cell);
            }
        }
        while (!sheet.rows.empty() && sheet.rows.back().empty()) sheet.rows.pop_back();
        wb.sheets.push_back(std::move(sheet));
        // The break comes after the push, so firstSheetOnly still keeps the first sheet.
        if (options.firstSheetOnly) break;
    }
    return wb;
}

}  // namespace orvane::sheets
