/*
 * Parses CSV text into records or a Sheet and writes rows back out as CSV. readCsvRecords scans
 * the text once with a small state machine and hands each finished record to a visitor, which can
 * stop the scan by returning false. readCsv uses that visitor to build text cells, capped at
 * maxRows. writeCsv joins fields built by csvField, which runs each value through
 * neutralizeFormula before quoting it.
 */
#include "sheets/csv.h"

#include "common/text.h"

namespace orvane::sheets {

Status readCsvRecords(std::string_view text, const CsvRecordVisitor& record, const CsvOptions& options) {
    // Skips a UTF-8 byte order mark so it doesn't end up in the first field.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;        // inside a quoted section
    bool fieldStarted = false;  // the record has at least one field (delimiter or text seen)
    bool stopped = false;
    std::size_t line = 1, quoteLine = 0;

    auto endField = [&] {
        fields.push_back(std::move(field));
        field.clear();
    };
    // Trailing empty fields are dropped, so "a,b,,\n" gives ["a","b"]; a blank line still reaches
    // the visitor, as an empty record.
    auto endRecord = [&] {
        if (fieldStarted || !field.empty()) endField();
        while (!fields.empty() && fields.back().empty()) fields.pop_back();
        stopped = !record(fields);
        fields.clear();
        fieldStarted = false;
    };

    for (std::size_t i = 0; i < text.size() && !stopped; ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field.push_back('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == '\n') ++line;
                field.push_back(c);
            }
        } else if (c == '"' && field.empty()) {
            quoted = true;
            fieldStarted = true;
            quoteLine = line;
        } else if (c == options.delimiter) {
            fieldStarted = true;
            endField();
        } else if (c == '\r' || c == '\n') {
            // CRLF counts as one break, and a lone CR also ends a record.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++line;
            endRecord();
        } else {
            // A quote inside an unquoted field is kept as written.
            field.push_back(c);
        }
        // Checked after every character, inside quotes too, so the error names the line being read
        // when the limit was passed.
        if (field.size() > options.maxFieldBytes)
            return Status::failure("Line " + std::to_string(line) + " of the CSV file has a field longer than " +
                                   std::to_string(options.maxFieldBytes / 1024) + " KB.");
    }
    // A stop requested by the visitor is not an error here; readCsv tells the row-limit case apart
    // by its own flag.
    if (stopped) return Status::success();
    if (quoted)
        return Status::failure("The CSV file has a quoted field opened on line " + std::to_string(quoteLine) +
                               " that is never closed.");
    // Flushes a last record that has no line break after it.
    if (fieldStarted || !field.empty()) endRecord();
    return Status::success();
}

Result<Sheet> readCsv(std::string_view text, const CsvOptions& options) {
    Sheet sheet;
    bool tooMany = false;
    auto read = readCsvRecords(
        text,
        [&](std::vector<std::string>& fields) {
            // Stops the scan at the first record past the limit; tooMany is tested before the read
            // status, so this message wins.
            if (sheet.rows.size() >= options.maxRows) {
                tooMany = true;
                return false;
            }
            Row row;
            row.reserve(fields.size());
            for (auto& f : fields) {
                Cell c;
                // An empty field keeps a default-constructed Cell instead of an empty text cell.
                if (!f.empty()) {
                    c.kind = CellKind::Text;
                    c.text = std::move(f);
                }
                row.push_back(std::move(c));
            }
            sheet.rows.push_back(std::move(row));
            return true;
        },
        options);
    if (tooMany)
        return Result<Sheet>::failure("The CSV file has more than " + std::to_string(options.maxRows) +
                                      " rows; the file is too large to read.");
    if (!read) return Result<Sheet>::failure(read.error());
    return sheet;
}

// Prefixes an apostrophe to values that start with '=', '@', tab or CR. A value starting with '+'
// or '-' is kept only when it is a plain decimal, so "-12.5" stays as it is and "+A1" becomes
// "'+A1".
std::string neutralizeFormula(std::string_view value) {
    if (value.empty()) return {};
    switch (value.front()) {
    case '=':
    case '@':
    case '\t':
    case '\r':
        break;
    case '+':
    case '-':
        if (text::isPlainDecimal(value)) return std::string(value);
        break;
    default:
        return std::string(value);
    }
    return "'" + std::string(value);
}

std::string csvField(std::string_view raw, char delimiter) {
    const std::string safe = neutralizeFormula(raw);
    const std::string_view value = safe;
    // Quoting is needed for a delimiter, quote or line break anywhere, or a space or tab at either
    // end; embedded quotes are doubled, so a"b becomes "a""b".
    const bool needsQuotes = value.find_first_of(std::string{delimiter, '"', '\r', '\n'}) != std::string_view::npos ||
                             (!value.empty() && (value.front() == ' ' || value.back() == ' ' ||
                                                 value.front() == '\t' || value.back() == '\t'));
    if (!needsQuotes) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += "\"\"";
        else out.push_back(c);
    }
    out += '"';
    return out;
}

std::string writeCsv(const std::vector<std::vector<std::string>>& rows, char delimiter, std::string_view lineEnd) {
    std::string out;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) out.push_back(delimiter);
            out += csvField(row[i], delimiter);
        }
        // Every row, the last included, ends with lineEnd.
        out += lineEnd;
    }
    return out;
}

}  // namespace orvane::sheets
