/*
 * Exports and imports the allocation driver template. Export builds one sheet row per receiving
 * cost centre and current statistic column, taken from the stored values, and writes it as XLSX.
 * Import reads the first sheet of an XLSX, XLS or CSV file, locates the header columns by name,
 * and validates each non-blank data row into a statistic entry. Validation collects a problem per
 * failed row and returns only the first 20, so a single bad row stops the whole import. Valid
 * entries are upserted together with an audit entry in one transaction.
 */
#include "allocation/drivertemplate.h"

#include "allocation/drivergrid.h"
#include "common/text.h"
#include "reference/vocabulary.h"
#include "sheets/csv.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvane::allocation {

namespace {

// Caps the problems returned by parseDriverTemplate; every row is still checked before the list is
// cut.
constexpr std::size_t kMaxRowMessages = 20;

// These values index the column positions from findTemplateColumns, so their order must match
// driverTemplateHeaders.
enum Column { Code, Name, Statistic, Value, Source, Applicable, Comment, ColumnCount };

const sheets::Cell& cellAt(const sheets::Row& row, std::optional<std::size_t> column) {
    static const sheets::Cell empty;
    // A row shorter than the header, or a column not located, reads as a shared empty cell, so
    // such fields behave as blank text.
    return column && *column < row.size() ? row[*column] : empty;
}

}  // namespace

std::optional<double> cellNumber(const sheets::Cell& cell) {
    // A numeric cell is returned as it is, negative or not; the caller rejects negatives.
    if (cell.number) return *cell.number;
    std::string t = text::trim(cell.text);
    std::erase(t, ',');
    if (t.empty()) return 0.0;
    const char* begin = t.data();
    // A leading plus is skipped because the conversion accepts a minus but not a plus.
    if (*begin == '+') ++begin;
    double v = 0;
    const auto [end, ec] = std::from_chars(begin, t.data() + t.size(), v);
    // The whole trimmed text must convert, so "12abc" gives none while "1,200" gives 1200.
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

std::optional<bool> parseApplicable(std::string_view text) {
    const std::string t = text::toLower(text::trimView(text));
    // An empty cell counts as applicable, so the column may be left blank.
    if (t.empty() || t == "y" || t == "yes" || t == "true" || t == "1") return true;
    if (t == "n" || t == "no" || t == "false" || t == "0") return false;
    return std::nullopt;
}

std::vector<const sheets::Row*> nonBlankRows(const std::vector<sheets::Row>& rows) {
    std::vector<const sheets::Row*> out;
    for (const auto& row : rows)
        if (std::any_of(row.begin(), row.end(), [](const auto& c) { return !text::trimView(c.text).empty(); }))
            out.push_back(&row);
    return out;
}

Result<std::vector<std::optional<std::size_t>>> findTemplateColumns(const sheets::Row& headerRow,
                                                                    const std::vector<std::string_view>& headers) {
    std::vector<std::optional<std::size_t>> at(headers.size());
    // For each header, the first matching column wins and later duplicates are ignored; columns
    // with other headers are ignored too.
    for (std::size_t c = 0; c < headerRow.size(); ++c)
        for (std::size_t h = 0; h < headers.size(); ++h)
            if (!at[h] && text::iequals(text::trimView(headerRow[c].text), headers[h])) at[h] = c;
    std::vector<std::string> missing;
    for (std::size_t h = 0; h < headers.size(); ++h)
        if (!at[h]) missing.emplace_back(headers[h]);
    if (!missing.empty())
        return Result<std::vector<std::optional<std::size_t>>>::failure("Template headers mismatch. Missing: " +
                                                                        text::join(missing, ", "));
    return at;
}

const std::vector<std::string_view>& driverTemplateHeaders() {
    static const std::vector<std::string_view> headers = {"Cost Center Code", "Cost Center Name", "Statistic", "Value",
                                                          "Source", "Applicable", "Comment"};
    return headers;
}

std::string driverTemplateFileName(std::string_view workspaceName, std::int64_t year) {
    std::string name;
    // Every byte that is not an ASCII letter or digit becomes an underscore, so a multi-byte
    // character gives one underscore per byte and "St. Mary's" gives "St__Mary_s".
    for (char c : workspaceName) name.push_back(std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 128 ? c : '_');
    return fmt::format("allocation-drivers-{}-{}.xlsx", name, year);
}

Result<sheets::WriteSheet> buildDriverTemplate(const AllocationData& data, const StatisticOverrides& overrides) {
    sheets::WriteSheet sheet;
    sheet.name = std::string(kDriverSheetName);
    sheet.boldFirstRow = true;
    // Seven widths, one per header column in the same order.
    sheet.columnWidths = {18, 36, 18, 14, 12, 12, 32};
    sheet.rows.emplace_back();
    for (auto h : driverTemplateHeaders()) sheet.rows.back().emplace_back(h);
    const auto columns = driverColumns(data, overrides);
    for (const auto* cc : receivingCostCenters(data)) {
        for (const auto& column : columns) {
            const auto* record = data.valueOf(column.statistic, cc->id);
            std::string source = "manual";
            // The Source column shows the record's provenance when set, else its source, else
            // "manual"; a cost centre without a record exports value 0, "manual" and "Y".
            if (record) source = record->provenance ? *record->provenance : (record->source.empty() ? source : record->source);
            sheet.rows.push_back({cc->code, cc->name, column.statistic, record ? record->value : 0.0, source,
                                  record && !record->isApplicable.value_or(true) ? "N" : "Y",
                                  record ? record->comment.value_or("") : std::string()});
        }
    }
    // Only the header row remains when there are no receiving cost centres or no overhead has a
    // current statistic.
    if (sheet.rows.size() <= 1) return Result<sheets::WriteSheet>::failure("No driver rows available to export.");
    return sheet;
}

Result<std::size_t> exportDriverTemplate(store::Store& store, const std::string& workspaceId,
                                         const std::string& periodId, const StatisticOverrides& overrides,
                                         const std::filesystem::path& file) {
    using R = Result<std::size_t>;
    const auto period = store.getRecord<store::CostingPeriod>(periodId);
    // Export checks only that the period belongs to the workspace, not that it is writable.
    if (!period || period->workspaceId != workspaceId)
        return R::failure("Costing period not found for this workspace.", ErrorKind::NotFound);
    auto sheet = buildDriverTemplate(loadAllocationData(store, workspaceId, periodId), overrides);
    if (!sheet) return sheet.errorValue();
    if (auto written = sheets::writeXlsx(file, {*sheet}); !written) return R::failure(written.error(), ErrorKind::Io);
    // The header row is not counted.
    return R(sheet->rows.size() - 1);
}

Result<std::vector<sheets::Row>> readDriverTemplateRows(const std::filesystem::path& file) {
    using R = Result<std::vector<sheets::Row>>;
    // firstSheetOnly limits reading to the first sheet, which is the only one used; CSV bytes go
    // through the same file size limit.
    const sheets::ReadOptions options{.limits = {}, .firstSheetOnly = true};
    if (text::toLower(file.extension().string()) == ".csv") {
        auto bytes = sheets::readFileBytes(file, options.limits.maxFileBytes);
        if (!bytes) return R::failure(bytes.error(), ErrorKind::Io);
        auto sheet = sheets::readCsv(*bytes);
        if (!sheet) return R::failure("CSV parse failed: " + sheet.error());
        return std::move(sheet->rows);
    }
    auto workbook = sheets::readWorkbookFile(file, options);
    if (!workbook) return R::failure(workbook.error());
    if (workbook->sheets.empty()) return R::failure("Template workbook has no sheets.");
    return std::move(workbook->sheets.front().rows);
}

Result<std::vector<StatisticEntry>> parseDriverTemplate(const std::vector<sheets::Row>& sheetRows,
                                                        const AllocationData& data) {
    using R = Result<std::vector<StatisticEntry>>;
    const auto rows = nonBlankRows(sheetRows);
    // The header must be the first non-blank row, and at least one non-blank row must follow it.
    if (rows.size() <= 1) return R::failure("Allocation driver template has no data rows.");

    const auto columns = findTemplateColumns(*rows[0], driverTemplateHeaders());
    if (!columns) return columns.errorValue();
    const auto& at = *columns;

    const auto receiving = receivingCostCenters(data);
    std::vector<StatisticEntry> entries;
    std::vector<std::string> problems;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& row = *rows[i];
        // Row numbers count non-blank rows with the header as row 1, so a blank line in the sheet
        // does not shift the numbers; for example, header, blank line, data row reports the data
        // row as Row 2.
        const auto fail = [&](const std::string& message) { problems.push_back(fmt::format("Row {}: {}", i + 1, message)); };
        const std::string code = text::trim(cellAt(row, at[Code]).text);
        if (code.empty()) { fail("Cost Center Code is required."); continue; }
        // Codes match case-blind and only among receiving cost centres; when two share a code, the
        // first in read order is used.
        const auto cc = std::find_if(receiving.begin(), receiving.end(), [&](const auto* c) { return text::iequals(c->code, code); });
        if (cc == receiving.end()) { fail(fmt::format("Unknown Cost Center Code \"{}\"", code)); continue; }
        const std::string statisticText = cellAt(row, at[Statistic]).text;
        const auto statistic = reference::canonicalStatistic(statisticText);
        if (!statistic) { fail(fmt::format("Invalid Statistic \"{}\"", statisticText)); continue; }
        const auto& valueCell = cellAt(row, at[Value]);
        const auto value = cellNumber(valueCell);
        // A value cell that is not a number, not finite or negative fails; the message shows the
        // cell's text, which is empty for a numeric cell.
        if (!value || !std::isfinite(*value) || *value < 0) { fail(fmt::format("Invalid Value \"{}\"", valueCell.text)); continue; }
        const std::string applicableText = cellAt(row, at[Applicable]).text;
        const auto applicable = parseApplicable(applicableText);
        if (!applicable) { fail(fmt::format("Invalid Applicable value \"{}\" (expected Y/N).", applicableText)); continue; }
        // A row marked N must carry 0, so a not-applicable value cannot hide a number.
        if (!*applicable && *value != 0) { fail("Value must be 0 when Applicable is N."); continue; }

        std::string src = text::toLower(text::trimView(cellAt(row, at[Source]).text));
        // Any unrecognised or empty source text is treated as "imported".
        if (src != "manual" && src != "derived" && src != "imported" && src != "import" && src != "proxy") src = "imported";
        StatisticEntry e;
        e.workspaceId = data.workspaceId;
        e.periodId = data.periodId;
        e.costCenterId = (*cc)->id;
        e.statistic = std::string(*statistic);
        e.value = *value;
        // "proxy" is stored with the Derived source and keeps "proxy" as provenance; every other
        // recognised text is stored as the source as it is, "import" included.
        e.source = src == "proxy" ? std::string(source::Derived) : src;
        // "import" gets the Imported constant as provenance, while every other source keeps its
        // own text.
        e.provenance = src == "import" ? std::string(source::Imported) : src;
        e.isApplicable = *applicable;
        if (auto comment = text::trim(cellAt(row, at[Comment]).text); !comment.empty()) e.comment = std::move(comment);
        entries.push_back(std::move(e));
    }
    // The first failing row is enough to return no entries, so nothing from the file is written.
    if (!problems.empty()) {
        if (problems.size() > kMaxRowMessages) problems.resize(kMaxRowMessages);
        return R::failure(text::join(problems, " | "));
    }
    return entries;
}

Result<std::size_t> importDriverTemplate(store::Store& store, const std::string& workspaceId,
                                         const std::string& periodId, const std::filesystem::path& file) {
    using R = Result<std::size_t>;
    // Writability is checked before the file is read, so a submitted or foreign period fails
    // without touching the file.
    if (auto writable = requireWritablePeriod(store, workspaceId, periodId); !writable) return writable.errorValue();
    auto rows = readDriverTemplateRows(file);
    if (!rows) return rows.errorValue();
    auto entries = parseDriverTemplate(*rows, loadAllocationData(store, workspaceId, periodId));
    if (!entries) return entries.errorValue();
    std::size_t updated = 0;
    // The upsert and the audit entry, which records the source file path, share one transaction
    // over both tables.
    store.runTransaction({store::RecordTraits<store::AllocationStatValue>::table,
                          store::RecordTraits<store::AuditEntry>::table},
                         [&] {
                             updated = upsertAllocationStatistics(store, *entries);
                             auditStatisticsChange(store, workspaceId, periodId, store::Json{{"source", "template"},
                                                            {"updated", updated},
                                                            {"sourceFile", file.string()}});
                         });
    return R(updated);
}

}  // namespace orvane::allocation
