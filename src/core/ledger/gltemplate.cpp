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

// A plain decimal number: optional sign, digits with an optional fraction (or
// a fraction alone), optional exponent.
bool isPlainDecimal(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    return i == s.size();
}

std::string todayUtc() {
    const std::string iso = timeutil::isoUtcNow();
    return iso.substr(0, 10);
}

int currentYear() { return std::stoi(todayUtc().substr(0, 4)); }

}  // namespace

const std::vector<TemplateColumn>& glTemplateColumns() {
    static const std::vector<TemplateColumn> columns = {
        {"Account Code", 16},     {"Account Name", 28},     {"Source", 12},       {"Cost Center Code", 18},
        {"Cost Center Name", 36}, {"Type", 10},             {"Bucket", 12},       {"Cost Type", 12},
        {"Cost Type Description", 30}, {"Amount (AED)", 15}, {"Treatment", 14},   {"Include %", 10},
        {"Include Amount", 14},   {"Reason Code", 12},      {"Reason Note", 30},  {"Adjusted Amount", 15},
    };
    return columns;
}

std::string glTemplateFileName(std::string_view workspaceName, std::optional<int> year,
                               std::optional<std::string> utcDate) {
    std::string name;
    for (char c : workspaceName) {
        const auto u = static_cast<unsigned char>(c);
        if ((u & 0xC0) == 0x80) continue;  // one "_" per character, not per UTF-8 byte
        name.push_back(u < 0x80 && std::isalnum(u) ? c : '_');
    }
    if (name.empty()) name = "workspace";
    return "gl-template-" + name + "-" + std::to_string(year.value_or(currentYear())) + "-" +
           utcDate.value_or(todayUtc()) + ".xlsx";
}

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
        if (r.amount != 0) cells[Amount] = r.amount;
        cells[Treatment] = std::string(reference::inclusionMethodLabel(r.inclusionMethod));
        if (r.inclusionMethod == treatment::Percent) cells[IncludePercent] = r.inclusionPercent.value_or(0);
        if (r.inclusionMethod == treatment::Amount) cells[IncludeAmount] = r.inclusionAmount.value_or(0);
        cells[ReasonCode] = r.exclusionReasonCode.value_or("");
        cells[ReasonNote] = r.exclusionReason.value_or("");
        cells[AdjustedAmount] = r.adjustedAmount;
        sheet.rows.push_back(std::move(cells));
    }
    return sheet;
}

Status writeGlTemplate(const std::filesystem::path& file, const std::vector<GlEditorRow>& rows) {
    return sheets::writeXlsx(file, {buildGlTemplateSheet(rows)});
}

double templateAmount(const sheets::Cell& cell) {
    if (cell.number) return std::isfinite(*cell.number) ? *cell.number : 0;
    std::string t = text::trim(cell.text);
    std::erase(t, ',');
    if (t.empty() || !isPlainDecimal(t)) return 0;
    const char* begin = t.data();
    if (*begin == '+') ++begin;
    double v = 0;
    const auto [p, ec] = std::from_chars(begin, t.data() + t.size(), v);
    if (ec != std::errc() || !std::isfinite(v)) return 0;
    return v;
}

Result<ParsedTemplate> parseGlTemplateRows(const std::vector<sheets::Row>& sheetRows,
                                           const std::vector<store::CostCenter>& costCenters) {
    using R = Result<ParsedTemplate>;
    if (sheetRows.empty()) return R::failure("Template file is empty.");
    std::vector<const sheets::Row*> rows;
    for (const auto& row : sheetRows) {
        const bool hasText = std::any_of(row.begin(), row.end(), [](const sheets::Cell& c) {
            return !text::trimView(c.text).empty();
        });
        if (hasText) rows.push_back(&row);
    }
    if (rows.size() <= 1) return R::failure("Template has no data rows.");

    // Columns by header text, trimmed and lower-cased, in any order.
    std::map<std::string, std::size_t> headerAt;
    const sheets::Row& header = *rows.front();
    for (std::size_t i = 0; i < header.size(); ++i) {
        const std::string key = text::toLower(text::trim(header[i].text));
        if (!key.empty() && !headerAt.count(key)) headerAt[key] = i;
    }
    std::vector<std::size_t> col(ColumnCount);
    std::vector<std::string> missing;
    const auto& columns = glTemplateColumns();
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto it = headerAt.find(text::toLower(columns[c].header));
        if (it == headerAt.end()) missing.emplace_back(columns[c].header);
        else col[c] = it->second;
    }
    if (!missing.empty()) return R::failure("Template headers mismatch. Missing: " + text::join(missing, ", "));

    std::map<std::string, const store::CostCenter*> byCode;
    for (const auto& cc : costCenters) byCode[text::toLower(cc.code)] = &cc;  // the later one wins

    ParsedTemplate out;
    std::vector<std::string> problems;
    static const sheets::Cell kEmpty;
    for (std::size_t n = 1; n < rows.size(); ++n) {
        const sheets::Row& row = *rows[n];
        const std::size_t number = n + 1;
        auto cell = [&](Col c) -> const sheets::Cell& {
            const std::size_t i = col[c];
            return i < row.size() ? row[i] : kEmpty;
        };
        auto trimmed = [&](Col c) { return text::trim(cell(c).text); };
        auto fail = [&](const std::string& problem) { problems.push_back("Row " + std::to_string(number) + ": " + problem); };

        const std::string code = trimmed(CostCenterCode);
        if (code.empty()) {
            fail("Cost Center Code is required.");
            continue;
        }
        const auto ccIt = byCode.find(text::toLower(code));
        if (ccIt == byCode.end()) {
            fail("Unknown Cost Center Code \"" + code + "\"");
            continue;
        }
        const store::CostCenter& cc = *ccIt->second;

        const std::string typeText = trimmed(CostType);
        if (typeText.empty()) {
            fail("Cost Type is required.");
            continue;
        }
        const auto costType = reference::canonicalCostType(typeText);
        if (!costType) {
            fail("Invalid cost type \"" + typeText + "\"");
            continue;
        }

        const double amount = templateAmount(cell(Amount));

        const std::string treatmentText = text::toLower(trimmed(Treatment));
        std::string method;
        if (treatmentText.empty() || treatmentText == "full" || treatmentText == "include 100%") method = treatment::Full;
        else if (treatmentText == "exclude") method = treatment::Exclude;
        else if (treatmentText == "percent" || treatmentText == "include %") method = treatment::Percent;
        else if (treatmentText == "amount" || treatmentText == "include amount") method = treatment::Amount;
        else {
            fail("Invalid treatment value \"" + cell(Treatment).text + "\"");
            continue;
        }

        std::optional<double> percent, inclusion;
        if (method == treatment::Percent) percent = std::clamp(templateAmount(cell(IncludePercent)), 0.0, 100.0);
        if (method == treatment::Amount) inclusion = std::max(0.0, templateAmount(cell(IncludeAmount)));

        std::optional<std::string> reasonCode;
        const std::string reasonText = text::toUpper(trimmed(ReasonCode));
        if (!reasonText.empty()) {
            if (!reference::isExclusionReasonCode(reasonText)) {
                fail("Invalid reason code \"" + cell(ReasonCode).text + "\"");
                continue;
            }
            reasonCode = reasonText;
        }
        const std::string note = trimmed(ReasonNote);

        const double included = includedAmount(amount, method, percent, inclusion);
        if (method != treatment::Exclude && included < 0) {
            fail("Included amount cannot be negative.");
            continue;
        }
        const bool partial = isPartialTreatment(method, percent, amount, included);
        if (partial && amount != 0 && !reasonCode) {
            fail("Reason Code is required for excluded/partial treatment.");
            continue;
        }
        if (partial && reasonCode && *reasonCode == reference::kExclusionReasonNeedingNote && note.empty()) {
            fail("Reason Note is required when Reason Code is OTHER.");
            continue;
        }

        GlEditorRow r;
        r.costCenterId = cc.id;
        r.costCenterCode = cc.code;
        r.costCenterName = cc.name;
        r.costCenterType = cc.type;
        r.bucket = cc.bucket;
        r.costType = std::string(*costType);
        r.costTypeLabel = std::string(reference::costTypeLabel(*costType));
        r.amount = amount;
        r.adjustedAmount = included;
        r.inclusionMethod = method;
        r.inclusionPercent = percent;
        r.inclusionAmount = inclusion;
        r.exclusionReasonCode = reasonCode;
        if (!note.empty()) r.exclusionReason = note;
        if (const auto a = trimmed(AccountCode); !a.empty()) r.sourceAccountCode = a;
        if (const auto a = trimmed(AccountName); !a.empty()) r.sourceAccountName = a;
        const std::string source = trimmed(Source);
        r.source = source.empty() ? "import" : source;
        r.isRecommended = isRecommendedCostType(cc, r.costType);
        r.isException = !r.isRecommended;
        r.confidence = r.isRecommended ? 0.85 : 0.7;
        r.mappingProvenance = "imported";
        out.rows.push_back(std::move(r));
    }
    if (!problems.empty()) {
        if (problems.size() > kMaxTemplateRowMessages) problems.resize(kMaxTemplateRowMessages);
        return R::failure(text::join(problems, " | "));
    }
    if (out.rows.empty()) return R::failure("Template contains no valid rows to import.");
    if (std::any_of(out.rows.begin(), out.rows.end(), [](const GlEditorRow& r) { return r.isException; }))
        out.warnings.emplace_back(gltext::ExceptionWarning);
    return out;
}

Result<std::vector<sheets::Row>> readGlTemplateSheet(const std::filesystem::path& file) {
    using R = Result<std::vector<sheets::Row>>;
    const sheets::ReadOptions options{.limits = {}, .firstSheetOnly = true};
    if (text::toLower(file.extension().string()) == ".csv") {
        auto bytes = sheets::readFileBytes(file, options.limits.maxFileBytes);
        if (!bytes) return R::failure(bytes.error());
        auto sheet = sheets::readCsv(*bytes);
        if (!sheet) return R::failure("CSV parse failed: " + sheet.error());
        return std::move(sheet->rows);
    }
    auto wb = sheets::readWorkbookFile(file, options);
    if (!wb) return R::failure(wb.error());
    if (wb->sheets.empty()) return R::failure("Template workbook has no sheets.");
    return std::move(wb->sheets.front().rows);
}

Result<ParsedTemplate> importGlTemplateFile(const std::filesystem::path& file,
                                            const std::vector<store::CostCenter>& costCenters) {
    auto rows = readGlTemplateSheet(file);
    if (!rows) return Result<ParsedTemplate>::failure(rows.error());
    return parseGlTemplateRows(*rows, costCenters);
}

}  // namespace orvane::ledger
