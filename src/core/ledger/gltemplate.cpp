/*
 * Writes the editor's rows out as a one-sheet template and reads a filled-in template back into
 * editor rows without touching the store. Writing fills each row's cells by the Col positions,
 * which follow the same order as glTemplateColumns. Reading takes one of two paths:
 * readGlTemplateSheet turns a CSV or workbook file into rows of cells, then parseGlTemplateRows
 * drops blank rows, finds every column by its header text, looks up cost centres by lower-cased
 * code and converts each data row with parseTemplateRow. One bad row fails the whole import with a
 * list of problems; otherwise the rows come back with warnings. Numeric cells go through
 * templateNumber, and cells that cannot be read become 0 and are recorded on the row.
 */
#include "ledger/gltemplate.h"

#include "common/text.h"
#include "common/timeutil.h"
#include "ledger/costcenters.h"
#include "reference/vocabulary.h"
#include "sheets/csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <map>

namespace orvane::ledger {

namespace {

// Positions in layout order, matching glTemplateColumns entry for entry; ColumnCount sizes each
// written row and the header-position table, so reordering one list without the other misplaces
// every cell.
enum Col {
    AccountCode,
    AccountName,
    Source,
    CostCenterCode,
    CostCenterName,
    Type,
    Bucket,
    CostType,
    CostTypeDescription,
    Amount,
    Treatment,
    IncludePercent,
    IncludeAmount,
    ReasonCode,
    ReasonNote,
    AdjustedAmount,
    ColumnCount
};

// The first ten characters of the ISO 8601 timestamp are its date, YYYY-MM-DD.
std::string todayUtc() {
    const std::string iso = timeutil::isoUtcNow();
    return iso.substr(0, 10);
}

int currentYear() { return std::stoi(todayUtc().substr(0, 4)); }

}  // namespace

// Built once on first use and returned by reference; the second value of each entry is the column
// width written to the sheet.
const std::vector<TemplateColumn>& glTemplateColumns() {
    static const std::vector<TemplateColumn> columns = {
        {"Account Code", 16},     {"Account Name", 28},     {"Source", 12},       {"Cost Center Code", 18},
        {"Cost Center Name", 36}, {"Type", 10},             {"Bucket", 12},       {"Cost Type", 12},
        {"Cost Type Description", 30}, {kAmountColumn, 15}, {"Treatment", 14},   {kIncludePercentColumn, 10},
        {kIncludeAmountColumn, 14},   {"Reason Code", 12},      {"Reason Note", 30},  {"Adjusted Amount", 15},
    };
    return columns;
}

std::string glTemplateFileName(std::string_view workspaceName, std::optional<int> year,
                               std::optional<std::string> utcDate) {
    std::string name;
    // Every ASCII letter or digit is kept and any other character becomes '_'. UTF-8 continuation
    // bytes (10xxxxxx) are skipped, so "Café Nord" becomes "Caf__Nord": the é gives one '_' and
    // the space gives the other.
    for (char c : workspaceName) {
        const auto u = static_cast<unsigned char>(c);
        if ((u & 0xC0) == 0x80) continue;  // one "_" per character, not per UTF-8 byte
        name.push_back(u < 0x80 && std::isalnum(u) ? c : '_');
    }
    // Only an empty workspace name gets here, because any other character yields at least an
    // underscore.
    if (name.empty()) name = "workspace";
    return "gl-template-" + name + "-" + std::to_string(year.value_or(currentYear())) + "-" +
           utcDate.value_or(todayUtc()) + ".xlsx";
}

// The header row takes its texts and its column widths from the same table, and each data row is
// then filled by Col index.
sheets::WriteSheet buildGlTemplateSheet(const std::vector<GlEditorRow>& rows) {
    sheets::WriteSheet sheet;
    sheet.name = std::string(kGlTemplateSheetName);
    std::vector<sheets::WriteCell> header;
    for (const auto& c : glTemplateColumns()) {
        header.emplace_back(c.header);
        sheet.columnWidths.push_back(c.width);
    }
    sheet.rows.push_back(std::move(header));
    for (const auto& r : rows) {
        // Cells not set below stay empty in the written sheet.
        std::vector<sheets::WriteCell> cells(ColumnCount);
        cells[AccountCode] = r.sourceAccountCode.value_or("");
        cells[AccountName] = r.sourceAccountName.value_or("");
        cells[Source] = r.source.empty() ? std::string("template") : r.source;
        cells[CostCenterCode] = r.costCenterCode;
        cells[CostCenterName] = r.costCenterName;
        cells[Type] = r.costCenterType;
        cells[Bucket] = r.bucket.value_or("");
        cells[CostType] = r.costType;
        cells[CostTypeDescription] = std::string(reference::costTypeLabel(r.costType));
        // A zero amount is left blank; a blank cell reads back as 0, so the value survives a round
        // trip.
        if (r.amount != 0) cells[Amount] = r.amount;
        cells[Treatment] = std::string(reference::inclusionMethodLabel(r.inclusionMethod));
        // The percent and included-amount cells are written only under their own treatment; under
        // other treatments they stay blank.
        if (r.inclusionMethod == treatment::Percent) cells[IncludePercent] = r.inclusionPercent.value_or(0);
        if (r.inclusionMethod == treatment::Amount) cells[IncludeAmount] = r.inclusionAmount.value_or(0);
        cells[ReasonCode] = r.exclusionReasonCode.value_or("");
        cells[ReasonNote] = r.exclusionReason.value_or("");
        // Written for the reader's reference only; parsing recomputes the adjusted amount from the
        // row and never reads this column.
        cells[AdjustedAmount] = r.adjustedAmount;
        sheet.rows.push_back(std::move(cells));
    }
    return sheet;
}

Status writeGlTemplate(const std::filesystem::path& file, const std::vector<GlEditorRow>& rows) {
    return sheets::writeXlsx(file, {buildGlTemplateSheet(rows)});
}

// Text is trimmed and stripped of commas before it is checked, so "1,250.50" reads as 1250.5, a
// blank cell reads as 0 and "12 AED" reads as empty.
std::optional<double> templateNumber(const sheets::Cell& cell) {
    if (cell.number) return std::isfinite(*cell.number) ? std::optional<double>(*cell.number) : std::nullopt;
    std::string t = text::trim(cell.text);
    std::erase(t, ',');
    if (t.empty()) return 0.0;
    if (!text::isPlainDecimal(t)) return std::nullopt;
    const char* begin = t.data();
    // std::from_chars does not accept a leading '+', so it is stepped over here.
    if (*begin == '+') ++begin;
    double v = 0;
    const auto [p, ec] = std::from_chars(begin, t.data() + t.size(), v);
    if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Collapses an unreadable cell to 0, with no record of it.
double templateAmount(const sheets::Cell& cell) { return templateNumber(cell).value_or(0); }

std::string notANumberWarning(int row, std::string_view column, std::string_view text) {
    return "Row " + std::to_string(row) + ": " + std::string(column) + " \"" + std::string(text) +
           "\" is not a number; read as 0";
}

namespace {

using CostCentersByCode = std::map<std::string, const store::CostCenter*>;

// One data row of a template sheet, read through the column positions of its header.
class TemplateRow {
public:
    // Holds references only, so it must not outlive the sheet row or the column table; in
    // parseGlTemplateRows both outlast the loop.
    TemplateRow(const sheets::Row& row, const std::vector<std::size_t>& columns) : m_row(row), m_columns(columns) {}
    const sheets::Cell& cell(Col c) const {
        static const sheets::Cell kEmpty;
        const std::size_t i = m_columns[c];
        // A row shorter than the header, such as a CSV line with fewer fields, reads its missing
        // cells as a shared empty cell.
        return i < m_row.size() ? m_row[i] : kEmpty;
    }
    std::string trimmed(Col c) const { return text::trim(cell(c).text); }

private:
    const sheets::Row& m_row;
    const std::vector<std::size_t>& m_columns;
};

// Matching ignores case and surrounding space, and a blank cell means full treatment; unknown text
// gives empty, and the row then fails.
std::optional<std::string> treatmentOf(std::string_view text) {
    const std::string t = text::toLower(text::trim(text));
    if (t.empty() || t == "full" || t == "include 100%") return std::string(treatment::Full);
    if (t == "exclude") return std::string(treatment::Exclude);
    if (t == "percent" || t == "include %") return std::string(treatment::Percent);
    if (t == "amount" || t == "include amount") return std::string(treatment::Amount);
    return std::nullopt;
}

// The editor row of one data row, or the first problem of the row.
Result<GlEditorRow> parseTemplateRow(const TemplateRow& row, const CostCentersByCode& byCode) {
    using R = Result<GlEditorRow>;
    // The checks run in order (cost centre code, cost type, treatment, reason code, then the
    // treatment rules), and only the first failure is reported for a row.
    const std::string code = row.trimmed(CostCenterCode);
    if (code.empty()) return R::failure("Cost Center Code is required.");
    const auto ccIt = byCode.find(text::toLower(code));
    if (ccIt == byCode.end()) return R::failure("Unknown Cost Center Code \"" + code + "\"");
    const store::CostCenter& cc = *ccIt->second;

    const std::string typeText = row.trimmed(CostType);
    if (typeText.empty()) return R::failure("Cost Type is required.");
    // The row stores the canonical form returned here, not the text as typed.
    const auto costType = reference::canonicalCostType(typeText);
    if (!costType) return R::failure("Invalid cost type \"" + typeText + "\"");

    const auto method = treatmentOf(row.cell(Treatment).text);
    if (!method) return R::failure("Invalid treatment value \"" + row.cell(Treatment).text + "\"");

    GlEditorRow r;
    r.costCenterId = cc.id;
    r.costCenterCode = cc.code;
    r.costCenterName = cc.name;
    r.costCenterType = cc.type;
    r.bucket = cc.bucket;
    r.costType = std::string(*costType);
    r.costTypeLabel = std::string(reference::costTypeLabel(*costType));
    // A cell that is not a number reads as 0 and is remembered, so that the
    // amount it held does not vanish from the ledger unnoticed.
    const auto number = [&](Col c, std::string_view column) {
        const auto v = templateNumber(row.cell(c));
        if (!v) r.unreadNumbers.emplace_back(column);
        return v.value_or(0);
    };
    r.amount = number(Amount, kAmountColumn);
    r.inclusionMethod = *method;
    // Only the field of the chosen treatment is set. The percent is clamped to 0..100, so 150
    // becomes 100 and -5 becomes 0, and the included amount is floored at 0.
    if (r.inclusionMethod == treatment::Percent)
        r.inclusionPercent = std::clamp(number(IncludePercent, kIncludePercentColumn), 0.0, 100.0);
    if (r.inclusionMethod == treatment::Amount)
        r.inclusionAmount = std::max(0.0, number(IncludeAmount, kIncludeAmountColumn));

    // The code is upper-cased before it is checked, so letter case in the file does not matter;
    // the error quotes the cell as written.
    const std::string reasonText = text::toUpper(row.trimmed(ReasonCode));
    if (!reasonText.empty()) {
        if (!reference::isExclusionReasonCode(reasonText))
            return R::failure("Invalid reason code \"" + row.cell(ReasonCode).text + "\"");
        r.exclusionReasonCode = reasonText;
    }
    if (auto note = row.trimmed(ReasonNote); !note.empty()) r.exclusionReason = std::move(note);
    // The adjusted amount always comes from the row's own amount and treatment, never from the
    // file.
    r.adjustedAmount = includedAmountOf(r);

    // Required here means a reason whose code needs a note must carry the note even when the
    // amount is zero.
    const GlRowIssues issues = checkGlRow(r, r.adjustedAmount, ZeroAmountNote::Required);
    if (issues.negativeIncluded) return R::failure("Included amount cannot be negative.");
    if (issues.reasonMissing) return R::failure("Reason Code is required for excluded/partial treatment.");
    if (issues.noteMissing)
        return R::failure("Reason Note is required when Reason Code is " + *r.exclusionReasonCode + ".");

    if (auto a = row.trimmed(AccountCode); !a.empty()) r.sourceAccountCode = std::move(a);
    if (auto a = row.trimmed(AccountName); !a.empty()) r.sourceAccountName = std::move(a);
    const std::string source = row.trimmed(Source);
    // A blank Source cell is recorded as "import".
    r.source = source.empty() ? "import" : source;
    // A cost type outside the centre's recommended set is kept as an exception with confidence 0.7
    // rather than 0.85, and the import then adds the exception warning.
    r.isRecommended = isRecommendedCostType(cc, r.costType);
    r.isException = !r.isRecommended;
    r.confidence = r.isRecommended ? 0.85 : 0.7;
    r.mappingProvenance = "imported";
    return r;
}

// The position of every layout column in the header row (found by its trimmed,
// lower-cased text, in any order), or the headers that are missing.
Result<std::vector<std::size_t>> locateColumns(const sheets::Row& header) {
    std::map<std::string, std::size_t> headerAt;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const std::string key = text::toLower(text::trim(header[i].text));
        // Keys are trimmed and lower-cased. The first of two duplicate headers wins, and columns
        // outside the layout are ignored.
        if (!key.empty() && !headerAt.count(key)) headerAt[key] = i;
    }
    std::vector<std::size_t> col(ColumnCount);
    std::vector<std::string> missing;
    const auto& columns = glTemplateColumns();
    // All sixteen layout headers must be present, and every missing one is named in the same
    // failure.
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto it = headerAt.find(text::toLower(columns[c].header));
        if (it == headerAt.end()) missing.emplace_back(columns[c].header);
        else col[c] = it->second;
    }
    if (!missing.empty())
        return Result<std::vector<std::size_t>>::failure("Template headers mismatch. Missing: " + text::join(missing, ", "));
    return col;
}

}  // namespace

Result<ParsedTemplate> parseGlTemplateRows(const std::vector<sheets::Row>& sheetRows,
                                           const std::vector<store::CostCenter>& costCenters) {
    using R = Result<ParsedTemplate>;
    if (sheetRows.empty()) return R::failure("Template file is empty.");
    std::vector<const sheets::Row*> rows;
    // Rows with no non-blank cell are dropped first, so the header is the first non-blank row and
    // row numbers skip blank lines. For example, a data row below one blank line is still reported
    // as row 2.
    for (const auto& row : sheetRows) {
        const bool hasText = std::any_of(row.begin(), row.end(), [](const sheets::Cell& c) {
            return !text::trimView(c.text).empty();
        });
        if (hasText) rows.push_back(&row);
    }
    // A sheet that holds only its header row fails here.
    if (rows.size() <= 1) return R::failure("Template has no data rows.");
    const auto columns = locateColumns(*rows.front());
    if (!columns) return R(columns.errorValue());

    CostCentersByCode byCode;
    // Codes are compared without regard to case, so two centres whose codes differ only in case
    // share one key.
    for (const auto& cc : costCenters) byCode[text::toLower(cc.code)] = &cc;  // the later one wins

    ParsedTemplate out;
    std::vector<std::string> problems;
    std::vector<std::string> unread;
    // Rows are numbered from 2 among the non-blank rows, the header being row 1.
    for (std::size_t n = 1; n < rows.size(); ++n) {
        const TemplateRow row(*rows[n], *columns);
        auto parsed = parseTemplateRow(row, byCode);
        // A failed row is recorded and the loop goes on, so one import reports the problems of
        // every row.
        if (!parsed) {
            problems.push_back("Row " + std::to_string(n + 1) + ": " + parsed.error());
            continue;
        }
        parsed->templateRow = static_cast<int>(n + 1);
        for (const auto& column : parsed->unreadNumbers) {
            // The recorded header is mapped back to its column so that the warning can quote the
            // cell's original text.
            const Col c = column == kAmountColumn ? Amount : column == kIncludePercentColumn ? IncludePercent : IncludeAmount;
            unread.push_back(notANumberWarning(parsed->templateRow, column, row.cell(c).text));
        }
        out.rows.push_back(std::move(*parsed));
    }
    if (!problems.empty()) {
        // At most kMaxTemplateRowMessages (20) problems are reported, in row order.
        if (problems.size() > kMaxTemplateRowMessages) problems.resize(kMaxTemplateRowMessages);
        return R::failure(text::join(problems, " | "));
    }
    if (out.rows.empty()) return R::failure("Template contains no valid rows to import.");
    // Amounts read as 0 come first: they change the ledger's total.
    out.warnings = std::move(unread);
    // Added at most once, however many rows are exceptions.
    if (std::any_of(out.rows.begin(), out.rows.end(), [](const GlEditorRow& r) { return r.isException; }))
        out.warnings.emplace_back(gltext::ExceptionWarning);
    return out;
}

Result<std::vector<sheets::Row>> readGlTemplateSheet(const std::filesystem::path& file) {
    using R = Result<std::vector<sheets::Row>>;
    // Default limits apply, and only the first sheet of a workbook is read.
    const sheets::ReadOptions options{.limits = {}, .firstSheetOnly = true};
    if (text::toLower(file.extension().string()) == ".csv") {
        // The file's size is bounded by the same limit that workbook reading uses.
        auto bytes = sheets::readFileBytes(file, options.limits.maxFileBytes);
        if (!bytes) return R(bytes.errorValue());
        auto sheet = sheets::readCsv(*bytes);
        if (!sheet) return R::failure("CSV parse failed: " + sheet.error());
        return std::move(sheet->rows);
    }
    auto wb = sheets::readWorkbookFile(file, options);
    if (!wb) return R(wb.errorValue());
    // The first sheet is taken whatever its name; kGlTemplateSheetName is not checked.
    if (wb->sheets.empty()) return R::failure("Template workbook has no sheets.");
    return std::move(wb->sheets.front().rows);
}

Result<ParsedTemplate> importGlTemplateFile(const std::filesystem::path& file,
                                            const std::vector<store::CostCenter>& costCenters) {
    // A failure to read the file is passed on unchanged, and parsing runs only on rows that were
    // read.
    auto rows = readGlTemplateSheet(file);
    if (!rows) return Result<ParsedTemplate>(rows.errorValue());
    return parseGlTemplateRows(*rows, costCenters);
}

}  // namespace orvane::ledger
