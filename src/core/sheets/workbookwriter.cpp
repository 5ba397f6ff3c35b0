// XLSX writing through libxlsxwriter.

#include "sheets/sheets.h"
#include "sheets/xmltext.h"

#include <xlsxwriter.h>

#include <cmath>
#include <fstream>
#include <random>
#include <set>

namespace orvane::sheets {

namespace {

// Limits that writeXlsx checks or enforces: bytes of text per cell, and the row and column counts
// a sheet may hold.
constexpr std::size_t kMaxCellText = 32767;
constexpr std::size_t kMaxRows = 1'048'576;
constexpr std::size_t kMaxColumns = 16'384;

// Valid UTF-8 without the control characters XML cannot hold, within the
// length a cell accepts.
std::string cleanText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The sequence length comes from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2,
        // 1110xxxx gives 3, 11110xxx gives 4. A continuation byte or any other byte in the lead
        // position gives 0, which is treated as invalid.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // The sequence is invalid when it runs past the end or when any following byte is not of
        // the form 10xxxxxx; for example "\xC3A" fails at 'A'.
        bool valid = len > 0 && i + len <= s.size();
        for (std::size_t k = 1; valid && k < len; ++k)
            valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            // Each invalid lead byte becomes one U+FFFD, which takes three bytes, and only that
            // one byte is skipped, so the next byte is tried as a new lead.
            if (out.size() + 3 > kMaxCellText) break;
            appendUtf8(out, 0xFFFD);
            ++i;
            continue;
        }
        // The limit counts bytes, not characters, and the loop stops before a whole sequence, so
        // the output never ends in a split character.
        if (out.size() + len > kMaxCellText) break;
        // Control characters other than tab, newline and carriage return are dropped, not
        // replaced.
        if (len == 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            ++i;
            continue;
        }
        out.append(s.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace

// Characters are counted by their UTF-8 lead bytes, that is, bytes not of the form 10xxxxxx. For
// example, "Ärger" has six bytes but counts as five characters.
std::string sheetNameProblem(std::string_view name) {
    if (name.empty()) return "A sheet name cannot be empty.";
    std::size_t chars = 0;
    for (unsigned char c : name)
        if ((c & 0xC0) != 0x80) ++chars;
    if (chars > 31) return "The sheet name \"" + std::string(name) + "\" is longer than 31 characters.";
    if (name.find_first_of("[]:*?/\\") != std::string_view::npos)
        return "The sheet name \"" + std::string(name) + "\" contains one of the characters [ ] : * ? / \\.";
    if (name.front() == '\'' || name.back() == '\'')
        return "The sheet name \"" + std::string(name) + "\" cannot begin or end with an apostrophe.";
    return {};
}

Status writeXlsx(const std::filesystem::path& file, const std::vector<WriteSheet>& sheets) {
    // Every sheet is checked before workbook_new, so a bad name or an oversized sheet fails before
    // any file is created.
    if (sheets.empty()) return Status::failure("A workbook needs at least one sheet.");
    std::set<std::string> seen;
    for (const auto& s : sheets) {
        if (auto problem = sheetNameProblem(s.name); !problem.empty()) return Status::failure(problem);
        std::string lower;
        // Duplicate names are found by lowercasing ASCII letters only: "Data" and "DATA" clash,
        // while other letters are compared byte for byte.
        for (char c : s.name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        if (!seen.insert(lower).second) return Status::failure("Two sheets are named \"" + s.name + "\".");
        if (s.rows.size() > kMaxRows)
            return Status::failure("The sheet \"" + s.name + "\" has more rows than a workbook can hold.");
        for (const auto& r : s.rows)
            if (r.size() > kMaxColumns)
                return Status::failure("The sheet \"" + s.name + "\" has more columns than a workbook can hold.");
    }

    // Sheets, formats and cells are built up in memory, and the file itself is produced by
    // workbook_close.
    lxw_workbook* wb = workbook_new(file.c_str());
    if (!wb) return Status::failure("The workbook " + file.string() + " cannot be created.", ErrorKind::Io);
    for (const auto& s : sheets) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, s.name.c_str());
        // When a sheet cannot be added, the workbook is closed and any partial file is removed, so
        // no half-built workbook is left behind.
        if (!ws) {
            workbook_close(wb);
            std::error_code ec;
            std::filesystem::remove(file, ec);
            return Status::failure("The sheet \"" + s.name + "\" cannot be added.");
        }
        lxw_format* bold = nullptr;
        // Both formats are created anew for each sheet and belong to the workbook until it is
        // closed.
        if (s.boldFirstRow) {
            bold = workbook_add_format(wb);
            format_set_bold(bold);
        }
        lxw_format* numberFormat = nullptr;
        if (!s.numberFormat.empty()) {
            numberFormat = workbook_add_format(wb);
            format_set_num_format(numberFormat, s.numberFormat.c_str());
        }
        for (std::size_t c = 0; c < s.columnWidths.size() && c < kMaxColumns; ++c)
            if (s.columnWidths[c] > 0)
                worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), s.columnWidths[c], nullptr);
        for (std::size_t r = 0; r < s.rows.size(); ++r) {
            // On the first row the bold format replaces the number format, so numbers in a bold
            // header row get no number format.
            lxw_format* rowFormat = (r == 0 && bold) ? bold : nullptr;
            for (std::size_t c = 0; c < s.rows[r].size(); ++c) {
                const auto& v = s.rows[r][c].value;
                const auto row = static_cast<lxw_row_t>(r);
                const auto col = static_cast<lxw_col_t>(c);
                if (const auto* d = std::get_if<double>(&v)) {
                    // NaN and infinite values are skipped and leave the cell empty; a monostate
                    // value writes nothing either.
                    if (std::isfinite(*d)) worksheet_write_number(ws, row, col, *d, rowFormat ? rowFormat : numberFormat);
                } else if (const auto* t = std::get_if<std::string>(&v)) {
                    // Empty strings are not written. Other text passes through cleanText so the
                    // cell holds valid UTF-8 within the length limit.
                    if (!t->empty()) worksheet_write_string(ws, row, col, cleanText(*t).c_str(), rowFormat);
                }
            }
        }
    }
    // Closing writes the file, so errors from assembling or saving the archive only appear here.
    const lxw_error rc = workbook_close(wb);
    if (rc != LXW_NO_ERROR)
        return Status::failure("The workbook " + file.string() + " could not be written: " + lxw_strerror(rc),
                               ErrorKind::Io);
    return Status::success();
}

Result<std::string> writeXlsxBytes(const std::vector<WriteSheet>& sheets) {
    // The workbook is written to a temporary file whose name has two random_device values in it.
    // It is read back under a 2 GiB cap (1 << 31), and the file is then removed whether or not the
    // read succeeded.
    std::random_device rd;
    const auto tmp = std::filesystem::temp_directory_path() /
                     ("orvane-xlsx-" + std::to_string(rd()) + "-" + std::to_string(rd()) + ".xlsx");
    auto st = writeXlsx(tmp, sheets);
    if (!st) return Result<std::string>::failure(st.error());
    auto bytes = readFileBytes(tmp, static_cast<std::size_t>(1) << 31);
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    return bytes;
}

}  // namespace orvane::sheets
