/*
 * Reads a list file into normalised headers and rows of cells. A workbook is read through the
 * sheet reader, first sheet only; CSV text goes through the CSV reader. Both feed addLine, which
 * drops blank lines, takes the first non-blank line as the header and records each later row with
 * its source line number. The lookup helpers then find columns by normalised header name and pull
 * trimmed values or lenient numbers out of the rows.
 */
#include "claims/listfile.h"

#include "common/text.h"
#include "sheets/csv.h"
#include "sheets/sheets.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvane::claims {

namespace {

// Upper bound on the bytes read from a CSV file: 256 MiB.
constexpr std::size_t kMaxListBytes = 256u * 1024u * 1024u;

bool blank(const std::vector<std::string>& cells) {
    return std::all_of(cells.begin(), cells.end(), [](const std::string& s) { return text::trimView(s).empty(); });
}

// A line is blank when every cell trims to empty. line is the 1-based position in the source and
// counts dropped blank lines too, including any before the header, so rowNumbers still point at
// the file's real lines.
void addLine(ListFile& out, std::vector<std::string>&& cells, std::size_t line, bool& haveHeader) {
    if (blank(cells)) return;
    if (!haveHeader) {
        for (const auto& h : cells) out.headers.push_back(normalizeColumnName(h));
        haveHeader = true;
        return;
    }
    out.rows.push_back(std::move(cells));
    out.rowNumbers.push_back(line);
}

}  // namespace

std::string normalizeColumnName(std::string_view name) {
    std::string out;
    for (char c : name) {
        // Only ASCII letters are lowered; every other byte is dropped, including bytes of
        // multibyte text. So "Claim ID" and "claim_id" both become "claimid".
        const char l = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9')) out += l;
    }
    return out;
}

Result<ListFile> readListFile(const std::filesystem::path& file, ListFileRule rule) {
    const std::string name = text::toLower(file.filename().string());
    // The name is lowered first, so ".XLSX" counts. A name like "list.txt" is read as CSV under
    // WorkbookWhenXlsx and as a workbook under CsvWhenCsv.
    const bool workbook = rule == ListFileRule::WorkbookWhenXlsx ? name.ends_with(".xlsx") : !name.ends_with(".csv");
    ListFile out;
    bool haveHeader = false;
    if (workbook) {
        sheets::ReadOptions options;
        options.firstSheetOnly = true;
        // Bounds on workbook reading, passed on to the sheet reader.
        options.limits.maxRows = 1'048'576;
        options.limits.maxCells = 16'000'000;
        auto book = sheets::readWorkbookFile(file, options);
        // Workbook read errors are InvalidInput and file read errors are Io; the no-sheet and CSV
        // parse failures use failure's default kind.
        if (!book) return Result<ListFile>::failure(book.error(), ErrorKind::InvalidInput);
        if (book->sheets.empty())
            return Result<ListFile>::failure(rule == ListFileRule::WorkbookWhenXlsx ? "No worksheet found in XLSX"
                                                                                    : "XLSX contains no sheets");
        auto rows = book->sheets.front().textRows();
        // Workbook lines are numbered by row index from 1.
        for (std::size_t i = 0; i < rows.size(); ++i) addLine(out, std::move(rows[i]), i + 1, haveHeader);
        return out;
    }
    auto bytes = sheets::readFileBytes(file, kMaxListBytes);
    if (!bytes) return Result<ListFile>::failure(bytes.error(), ErrorKind::Io);
    std::size_t line = 0;
    const auto read = sheets::readCsvRecords(*bytes, [&](std::vector<std::string>& fields) {
        // line counts the records the CSV reader delivers. Returning true keeps the reader going
        // to the end.
        addLine(out, std::move(fields), ++line, haveHeader);
        return true;
    });
    // An empty parser message is replaced so the failure always has text.
    if (!read) return Result<ListFile>::failure(read.error().empty() ? std::string("Failed to parse CSV") : read.error());
    return out;
}

Result<ListFile> readClaimListFile(const std::filesystem::path& file) {
    return readListFile(file, ListFileRule::CsvWhenCsv);
}

std::vector<std::size_t> columnsNamed(const ListFile& file, std::initializer_list<std::string_view> names) {
    std::vector<std::size_t> cols;
    // Results follow the order of names, and each column appears once even if two names normalise
    // alike. For example, names {"ID", "Claim Id"} against headers [claimid, id] give [1, 0].
    for (const auto n : names) {
        const std::string key = normalizeColumnName(n);
        for (std::size_t i = 0; i < file.headers.size(); ++i)
            if (file.headers[i] == key && std::find(cols.begin(), cols.end(), i) == cols.end()) cols.push_back(i);
    }
    return cols;
}

std::vector<std::size_t> columnsAmong(const ListFile& file, std::initializer_list<std::string_view> names) {
    std::vector<std::string> keys;
    for (const auto n : names) keys.push_back(normalizeColumnName(n));
    std::vector<std::size_t> cols;
    // Results follow the file's order, and every header equal to any key is taken, duplicates
    // included. The same example as above gives [0, 1].
    for (std::size_t i = 0; i < file.headers.size(); ++i)
        if (std::find(keys.begin(), keys.end(), file.headers[i]) != keys.end()) cols.push_back(i);
    return cols;
}

double listNumber(std::string_view value) {
    std::string digits;
    // Commas are removed wherever they sit, so "1,234.5" gives 1234.5 and "1,2" gives 12.
    for (const char c : text::trimView(value))
        if (c != ',') digits += c;
    if (digits.empty()) return 0;
    double v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // Partial parses ("12abc"), a leading '+', and parsed "inf" or "nan" all give 0.
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(v)) return 0;
    return v;
}

std::string firstValue(const std::vector<std::string>& row, const std::vector<std::size_t>& columns) {
    // Column indexes past a short row's end are skipped.
    for (const auto c : columns)
        if (c < row.size()) {
            const auto v = text::trimView(row[c]);
            if (!v.empty()) return std::string(v);
        }
    return {};
}

}  // namespace orvane::claims
