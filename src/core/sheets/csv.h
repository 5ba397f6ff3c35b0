#pragma once
// CSV text (RFC 4180): fields separated by commas, optionally in double
// quotes, where a quoted field may hold commas, line breaks and doubled quotes.

#include "common/result.h"
#include "sheets/sheets.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::sheets {

struct CsvOptions {
    char delimiter = ',';
    std::size_t maxRows = 250'000;
    std::size_t maxFieldBytes = 1024u * 1024u;
};

// Reads UTF-8 text with or without a byte-order mark and with CRLF, LF or CR
// line ends into one sheet of text cells. A line break ends a record only
// outside quotes. An empty final line is not a row; blank lines elsewhere are
// kept as empty rows, so row positions match the file's records.
Result<Sheet> readCsv(std::string_view text, const CsvOptions& options = {});

// The same reading one record at a time, for files too large to hold as a
// sheet: `record` gets each record's fields (trailing empty fields left out,
// blank lines as no field) and returns false to stop. `options.maxRows` does
// not apply.
using CsvRecordVisitor = std::function<bool(std::vector<std::string>& fields)>;
Status readCsvRecords(std::string_view text, const CsvRecordVisitor& record, const CsvOptions& options = {});

// Text that a spreadsheet would take for a formula (it begins with "=", "+",
// "-", "@", a tab or a carriage return) gets a leading single quote, so that
// it opens as the text it is. A plain decimal number ("-12.50") is a number,
// not a formula, and stays as it is.
std::string neutralizeFormula(std::string_view value);
// One field of every CSV the program writes: formula text neutralized, then
// quoted when it holds the delimiter, a quote, a line break or leading or
// trailing blanks.
std::string csvField(std::string_view value, char delimiter = ',');
// Rows joined with the delimiter, each record ended by `lineEnd`; no byte-order mark.
std::string writeCsv(const std::vector<std::vector<std::string>>& rows, char delimiter = ',',
                     std::string_view lineEnd = "\n");

}  // namespace orvane::sheets
