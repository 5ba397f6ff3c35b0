/*
 * Holds the format-independent entry points: cell lookup and text export on a sheet that has been
 * read, sniffing the format from content, and a whole-file read under a size limit.
 * readWorkbookFile reads the file once through readFileBytes, sniffs the leading bytes, and then
 * passes the bytes to readXlsx or the path to readXls. Every failure comes back as a Result that
 * carries a message for the user and, for missing or unreadable files, an ErrorKind.
 */
#include "sheets/sheets.h"

#include <fstream>
#include <system_error>

namespace orvane::sheets {

const Cell& Sheet::cell(std::size_t row, std::size_t column) const {
    // A function-local static lets out-of-range lookups return a reference that stays valid for
    // the whole program, unlike a reference to a temporary would.
    static const Cell empty;
    // Rows leave out trailing empty cells, so a column past a row's end is an ordinary case and
    // still yields the empty cell.
    if (row >= rows.size() || column >= rows[row].size()) return empty;
    return rows[row][column];
}

// Each inner vector holds exactly as many strings as the row has stored cells, so rows can differ
// in length and a blank row gives an empty vector.
std::vector<std::vector<std::string>> Sheet::textRows() const {
    std::vector<std::vector<std::string>> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        auto& texts = out.emplace_back();
        texts.reserve(row.size());
        for (const auto& c : row) texts.push_back(c.text);
    }
    return out;
}

// Each signature is compared only after the length check, so short or empty input gives Unknown;
// this function never returns Csv.
FileFormat sniffFormat(std::string_view bytes) {
    if (bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4)) return FileFormat::Xlsx;
    if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return FileFormat::Xls;
    return FileFormat::Unknown;
}

Result<std::string> readFileBytes(const std::filesystem::path& file, std::size_t maxBytes) {
    std::error_code ec;
    // Because the error_code overload is used, a path that cannot be inspected returns false
    // instead of throwing, and it is reported as NotFound.
    if (!std::filesystem::is_regular_file(file, ec))
        return Result<std::string>::failure("The file " + file.string() + " does not exist or is not a file.",
                                            ErrorKind::NotFound);
    const auto size = std::filesystem::file_size(file, ec);
    if (ec)
        return Result<std::string>::failure("The file " + file.string() + " cannot be read: " + ec.message(),
                                            ErrorKind::Io);
    // The limit is shown in whole megabytes by integer division, so the default 256 MiB limit
    // reads as 256; this failure uses the default error kind.
    if (size > maxBytes)
        return Result<std::string>::failure("The file " + file.filename().string() + " is larger than " +
                                            std::to_string(maxBytes / (1024 * 1024)) + " MB and cannot be read.");
    std::ifstream in(file, std::ios::binary);
    if (!in) return Result<std::string>::failure("The file " + file.string() + " cannot be opened.", ErrorKind::Io);
    // The buffer is sized from file_size, and the read must fill it exactly; a file that shrinks
    // between the size check and the read fails as Io.
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    if (in.gcount() != static_cast<std::streamsize>(size))
        return Result<std::string>::failure("The file " + file.string() + " could not be read completely.",
                                            ErrorKind::Io);
    return bytes;
}

Result<Workbook> readWorkbookFile(const std::filesystem::path& file, const ReadOptions& options) {
    auto bytes = readFileBytes(file, options.limits.maxFileBytes);
    if (!bytes) return Result<Workbook>(bytes.errorValue());
    switch (sniffFormat(*bytes)) {
    case FileFormat::Xlsx:
        return readXlsx(*bytes, options);
    case FileFormat::Xls:
        // XLS goes by path because readXls opens the file itself; for XLS the bytes read above
        // only serve sniffing and the size limit.
        return readXls(file, options);
    default:
        break;
    }
    // rfind with position 0 matches only at the start, so this is a prefix test on the
    // unrecognised bytes.
    if (bytes->rfind("%PDF", 0) == 0)
        return Result<Workbook>::failure("The file is a PDF document, not a spreadsheet workbook.");
    return Result<Workbook>::failure("The file is not an Excel workbook (XLSX or XLS).");
}

}  // namespace orvane::sheets
