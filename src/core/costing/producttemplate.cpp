/*
 * Exports and imports the product template workbook. buildProductTemplate writes a header row,
 * then one row per patient product, filled from the product's primary binding (or its
 * costCenterId) and its first inclusion rule. On import, parseProductTemplate checks each
 * non-blank data row into a ProductTemplateRow and fails the whole workbook if any row has a
 * problem. importProductTemplate then merges the rows by upper-cased code into stored or new
 * products through applyRow and writes them all in one transaction.
 */
#include "costing/producttemplate.h"

#include "allocation/drivertemplate.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "costing/costingproducts.h"
#include "costing/productrules.h"
#include "ledger/costcenters.h"
#include "reference/vocabulary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace orvane::costing {

namespace {

// Caps the row messages joined into a failed import; with 35 bad rows, only the first 20 are
// reported.
constexpr std::size_t kMaxRowMessages = 20;

// The enumerator order matches productTemplateHeaders one for one, because each enumerator indexes
// the column positions found for those headers.
enum Column {
    Code,
    Name,
    Scope,
    FinalCc,
    Primary,
    Secondary,
    Rvu,
    RvuSourceColumn,
    EncounterTypes,
    Specialties,
    ActivityTypes,
    CodePatterns,
    OpAttendance,
    EdTriage,
    Priority,
    Active,
};

// A column that was not found, or a row shorter than the column index, reads as one shared empty
// cell, so optional columns behave as blank.
const sheets::Cell& cellAt(const sheets::Row& row, const std::optional<std::size_t>& column) {
    static const sheets::Cell empty;
    return column && *column < row.size() ? row[*column] : empty;
}

// List cells separate their items by ";" or ","; blank items are dropped.
std::vector<std::string> listItems(std::string_view cell) {
    // For example, "A; ,b" yields "A" and "b": the blank middle item is dropped.
    std::vector<std::string> items;
    std::string current;
    const auto flush = [&] {
        if (auto item = text::trim(current); !item.empty()) items.push_back(std::move(item));
        current.clear();
    };
    for (char c : cell) {
        if (c == ';' || c == ',') flush();
        else current += c;
    }
    // The final flush picks up the item after the last separator.
    flush();
    return items;
}

// Items that do not parse, are not finite, or have a magnitude of at least 1e15 are dropped
// without a message. The rest are floored, so "2.7" gives 2 and "-1.5" gives -2.
std::vector<std::int64_t> flooredNumbers(std::string_view cell) {
    std::vector<std::int64_t> out;
    for (const auto& item : listItems(cell)) {
        sheets::Cell c;
        c.text = item;
        const auto v = allocation::cellNumber(c);
        if (v && std::isfinite(*v) && std::abs(*v) < 1e15) out.push_back(static_cast<std::int64_t>(std::floor(*v)));
    }
    return out;
}

std::optional<std::int64_t> activityTypeOf(const std::string& item) {
    // Only the item is upper-cased; it must equal either the type's numeric code written as
    // decimal text or its key. Items that match nothing are dropped.
    const std::string upper = text::toUpper(item);
    for (const auto& info : reference::activityTypes())
        if (upper == std::to_string(info.code) || upper == info.key) return info.code;
    return std::nullopt;
}

std::optional<std::string> opAttendanceOf(const std::string& item) {
    // Matching is case-blind after lower-casing, and the aliases collapse to three stored labels.
    // Anything else is dropped.
    const std::string t = text::toLower(item);
    if (t == "new" || t == "first visit" || t == "first") return "First Visit";
    if (t == "follow-up" || t == "follow up" || t == "follow-up visit" || t == "review") return "Follow-up Visit";
    if (t == "other") return "Other";
    return std::nullopt;
}

// A number cell of the template: an error message when it is not a number.
Result<double> numberField(const sheets::Cell& cell, std::string_view field) {
    // A cell that already holds a number is used as it is, and only a non-finite one fails, with
    // no text in the message. Otherwise the cell's text is parsed.
    if (cell.number) {
        if (!std::isfinite(*cell.number)) return Result<double>::failure(fmt::format("Invalid {}", field));
        return *cell.number;
    }
    const auto v = allocation::cellNumber(cell);
    if (!v || !std::isfinite(*v)) return Result<double>::failure(fmt::format("Invalid {}: {}", field, cell.text));
    return *v;
}

template <class T>
std::string joinList(const std::vector<T>& items, std::string_view separator) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += separator;
        // Strings are copied as they are and numbers go through std::to_string; the separator goes
        // only between items.
        if constexpr (std::is_same_v<T, std::string>) out += item;
        else out += std::to_string(item);
    }
    return out;
}

}  // namespace

const std::vector<std::string_view>& productTemplateHeaders() {
    // The same list writes the export's header row and names the columns looked up on import.
    static const std::vector<std::string_view> headers = {
        "Product Code",          "Product Name",          "Scope",         "Final CC Code",
        "Primary Driver",        "Secondary Driver",      "RVU",           "RVU Source",
        "Encounter Type Filter", "Specialty Filter",      "Activity Type", "Activity Code Pattern",
        "OP Attendance Filter",  "ED Triage Filter",      "Priority",      "Active"};
    return headers;
}

std::string productTemplateFileName(std::string_view workspaceName, std::optional<std::int64_t> year) {
    // An empty workspace name becomes "workspace" and a missing year becomes "period"; for
    // example, "Ward" with no year gives "Ward-products-template-period.xlsx".
    const std::string name = workspaceName.empty() ? std::string("workspace") : std::string(workspaceName);
    return fmt::format("{}-products-template-{}.xlsx", name, year ? std::to_string(*year) : std::string("period"));
}

std::string templateCategoryFor(std::string_view name, std::string_view clinicalService) {
    // Matches substrings of the lower-cased name and service joined by a space, and the first rule
    // that matches wins. "Cardiology Clinic" gives Physician through "clinic", and "Nursing ICU"
    // gives Nursing because "nurs" is tested before "icu".
    const std::string t = text::toLower(std::string(name) + " " + std::string(clinicalService));
    const auto any = [&](std::initializer_list<std::string_view> words) {
        return std::any_of(words.begin(), words.end(), [&](auto w) { return t.find(w) != std::string::npos; });
    };
    if (any({"nurs"})) return "Nursing";
    if (any({"physician", "doctor", "clinic"})) return "Physician";
    if (any({"labor", "patholog"})) return "Laboratory";
    if (any({"radiolog", "imaging", "ct", "mri"})) return "Radiology";
    if (any({"pharmacy", "drug"})) return "Pharmacy";
    if (any({"icu", "intensive"})) return "ICU";
    if (any({"ward"})) return "Ward";
    if (any({"dental"})) return "Dental";
    if (any({"emergency", "ed"})) return "Emergency";
    if (any({"allied", "physio", "therapy"})) return "Allied Health";
    if (any({"operating", "surg"})) return "Surgical";
    return "Other";
}

sheets::WriteSheet buildProductTemplate(const std::vector<store::CostingProduct>& products,
                                        const std::vector<store::CostCenter>& costCenters) {
    std::map<std::string, std::string> codeOf;
    // Covers every cost centre passed in, not only final ones, so a product bound to any listed
    // centre exports that centre's code.
    for (const auto& cc : costCenters) codeOf[cc.id] = cc.code;
    sheets::WriteSheet sheet;
    sheet.name = std::string(kProductSheetName);
    sheet.boldFirstRow = true;
    sheet.columnWidths = {28, 40, 12, 16, 16, 16, 8, 14, 20, 24, 14, 28, 24, 16, 10, 8};
    sheet.rows.emplace_back();
    for (auto h : productTemplateHeaders()) sheet.rows.back().emplace_back(h);
    for (const auto& p : products) {
        if (!isPatientProduct(p)) continue;
        std::string centre;
        const auto primary = std::find_if(p.bindings.begin(), p.bindings.end(), [](const auto& b) { return b.isPrimary; });
        // The primary binding's centre is preferred, then costCenterId; a centre missing from the
        // list leaves the cell empty.
        if (primary != p.bindings.end() && codeOf.count(primary->finalCostCenterId))
            centre = codeOf[primary->finalCostCenterId];
        else if (p.costCenterId && codeOf.count(*p.costCenterId))
            centre = codeOf[*p.costCenterId];
        // Only the first inclusion rule is exported. With no rules, a default rule supplies empty
        // filters, and its priority falls back to 1 below.
        const store::ProductInclusionRule rule =
            p.inclusionRules.empty() ? store::ProductInclusionRule{} : p.inclusionRules.front();
        // When the rule has no types or patterns, the product's own lists are exported instead.
        const auto& types = rule.activityTypes.empty() ? p.activityTypes : rule.activityTypes;
        const auto& patterns = rule.activityCodePatterns.empty() ? p.activityCodes : rule.activityCodePatterns;
        sheet.rows.push_back({p.code,
                              p.name,
                              p.productScope.value_or(std::string(reference::ProductScope::Patient)),
                              centre,
                              primaryDriverOf(p),
                              p.secondaryCostDriver.value_or(""),
                              p.rvuWeight,
                              p.rvuSource.empty() ? std::string(reference::RvuSource::Manual) : p.rvuSource,
                              joinList(rule.encounterTypes, ","),
                              joinList(rule.specialties, "; "),
                              joinList(types, ","),
                              joinList(patterns, "; "),
                              joinList(rule.opAttendanceTypes, "; "),
                              joinList(rule.edTriageLevels, ","),
                              rule.priority.value_or(1),
                              p.isActive ? "Y" : "N"});
    }
    return sheet;
}

Result<std::size_t> exportProductTemplate(store::Store& store, std::string_view workspaceId,
                                          const std::filesystem::path& file) {
    const auto sheet = buildProductTemplate(listProducts(store, workspaceId), ledger::listCostCenters(store, workspaceId));
    if (auto written = sheets::writeXlsx(file, {sheet}); !written)
        return Result<std::size_t>::failure(written.error(), ErrorKind::Io);
    // The count excludes the header row.
    return sheet.rows.size() - 1;
}

Result<std::vector<ProductTemplateRow>> parseProductTemplate(const std::vector<sheets::Row>& sheetRows,
                                                             const std::vector<store::CostCenter>& finals) {
    using R = Result<std::vector<ProductTemplateRow>>;
    // The first non-blank row is the header, so one row or fewer means there is no data to import.
    const auto rows = allocation::nonBlankRows(sheetRows);
    if (rows.size() <= 1) return R::failure("Template workbook has no data rows.");
    const auto columns = allocation::findTemplateColumns(*rows[0], productTemplateHeaders());
    if (!columns) return columns.errorValue();
    const auto& at = *columns;

    std::vector<ProductTemplateRow> out;
    std::vector<std::string> problems;
    // Messages number rows with the header as row 1, counting among the rows that nonBlankRows
    // returned.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& row = *rows[i];
        const auto fail = [&](const std::string& message) { problems.push_back(fmt::format("Row {}: {}", i + 1, message)); };
        const auto textOf = [&](Column c) { return text::trim(cellAt(row, at[c]).text); };
        ProductTemplateRow r;
        // Codes are upper-cased here, which makes matching against stored products, and between
        // rows, case-blind.
        r.code = text::toUpper(textOf(Code));
        // Each failed check records one message and skips the rest of the row, so a row reports
        // only its first problem.
        if (r.code.empty()) { fail("Product Code is required."); continue; }
        r.name = textOf(Name);
        if (r.name.empty()) { fail("Product Name is required."); continue; }
        const std::string ccCode = text::toUpper(textOf(FinalCc));
        if (ccCode.empty()) { fail("Final CC Code is required."); continue; }
        r.primaryDriver = textOf(Primary);
        if (!reference::isCostDriver(r.primaryDriver)) { fail(fmt::format("Invalid Primary Driver \"{}\"", r.primaryDriver)); continue; }
        // The code is looked up among the final centres only, compared case-blind.
        const auto cc = std::find_if(finals.begin(), finals.end(), [&](const auto& c) { return text::toUpper(c.code) == ccCode; });
        if (cc == finals.end()) { fail(fmt::format("Unknown Final CC Code \"{}\"", ccCode)); continue; }
        r.costCenterId = cc->id;
        r.costCenterName = cc->name;
        r.clinicalService = cc->clinicalService.value_or("");
        r.costCenterBucket = cc->bucket.value_or("");
        const auto rvu = numberField(cellAt(row, at[Rvu]), "RVU");
        if (!rvu) { fail(rvu.error()); continue; }
        // An RVU of 0 is accepted; only negative values are refused.
        if (*rvu < 0) { fail("RVU must be >= 0"); continue; }
        r.rvu = *rvu;
        // Known activity types are kept once each, in first-seen order; unknown items are dropped
        // without a message.
        for (const auto& item : listItems(cellAt(row, at[ActivityTypes]).text))
            if (const auto type = activityTypeOf(item);
                type && std::find(r.activityTypes.begin(), r.activityTypes.end(), *type) == r.activityTypes.end())
                r.activityTypes.push_back(*type);
        // Code patterns are upper-cased but not deduplicated.
        for (const auto& item : listItems(cellAt(row, at[CodePatterns]).text)) r.codePatterns.push_back(text::toUpper(item));
        // Encounter types are stored as floored numbers in text form, so "2.9; 4" gives "2" and
        // "4".
        for (auto level : flooredNumbers(cellAt(row, at[EncounterTypes]).text)) r.encounterTypes.push_back(std::to_string(level));
        r.edTriageLevels = flooredNumbers(cellAt(row, at[EdTriage]).text);
        r.specialties = listItems(cellAt(row, at[Specialties]).text);
        for (const auto& item : listItems(cellAt(row, at[OpAttendance]).text))
            if (auto value = opAttendanceOf(item)) r.opAttendanceTypes.push_back(*value);
        const auto& priorityCell = cellAt(row, at[Priority]);
        const auto priority = numberField(priorityCell, "Priority");
        if (!priority) { fail(priority.error()); continue; }
        // Values below 1 become 1, and the rest are capped at 1e9 and then floored. For example,
        // 0.5 gives 1, 3.7 gives 3, and 5e12 gives 1000000000.
        r.priority = *priority < 1 ? 1 : static_cast<std::int64_t>(std::floor(std::min(*priority, 1e9)));
        const std::string scope = textOf(Scope);
        // A blank scope defaults to patient, so only a non-blank scope can fail the check below.
        r.scope = scope.empty() ? std::string(reference::ProductScope::Patient) : scope;
        if (!reference::isProductScope(r.scope)) { fail(fmt::format("Invalid Scope \"{}\"", scope)); continue; }
        if (const std::string secondary = textOf(Secondary); !secondary.empty()) {
            if (!reference::isCostDriver(secondary)) { fail(fmt::format("Invalid Secondary Driver \"{}\"", secondary)); continue; }
            r.secondaryDriver = secondary;
        }
        const std::string source = textOf(RvuSourceColumn);
        r.rvuSource = source.empty() ? std::string(reference::RvuSource::Manual) : source;
        if (!reference::isRvuSource(r.rvuSource)) { fail(fmt::format("Invalid RVU Source \"{}\"", source)); continue; }
        // The Active cell's raw text, untrimmed, is both parsed and shown in the message.
        const std::string activeText = cellAt(row, at[Active]).text;
        const auto active = allocation::parseApplicable(activeText);
        if (!active) { fail(fmt::format("Invalid Active value \"{}\"", activeText)); continue; }
        r.active = *active;
        out.push_back(std::move(r));
    }
    // Any problem fails the whole parse, so nothing is imported from a workbook with even one bad
    // row.
    if (!problems.empty()) {
        if (problems.size() > kMaxRowMessages) problems.resize(kMaxRowMessages);
        return R::failure(text::join(problems, " | "));
    }
    return out;
}

namespace {

// With existing set, the product keeps its category, type and base unit. A new product gets them
// from its cost centre and primary driver. Every call replaces the inclusion rules with a single
// rule and recomputes mappingStatus from the row's types and patterns.
void applyRow(const ProductTemplateRow& r, const store::CostingProduct* existing, store::CostingProduct& p) {
    p.code = r.code;
    p.name = r.name;
    p.productScope = r.scope;
    p.costCenterId = r.costCenterId;
    p.bindings = {{r.costCenterId, true}};
    // The bucket is taken from the centre first, then from the product's existing bucket, then
    // falls back to Other.
    p.costBucket = !r.costCenterBucket.empty()                  ? r.costCenterBucket
                   : existing && !existing->costBucket.empty() ? existing->costBucket
                                                                : std::string(reference::bucket::Other);
    if (!existing) {
        p.category = templateCategoryFor(r.costCenterName, r.clinicalService);
        p.type = "Both";
        p.baseUnitValue = reference::driverDefaultBaseValue(r.primaryDriver);
        p.baseUnitLabel = std::string(reference::driverUnitLabel(r.primaryDriver));
    }
    p.primaryCostDriver = r.primaryDriver;
    p.secondaryCostDriver = r.secondaryDriver;
    p.rvuWeight = r.rvu;
    p.rvuSource = r.rvuSource;
    p.isActive = r.active;
    p.activityTypes = r.activityTypes;
    p.activityCodes = r.codePatterns;
    store::ProductInclusionRule rule;
    rule.encounterTypes = r.encounterTypes;
    rule.specialties = r.specialties;
    rule.activityTypes = r.activityTypes;
    rule.activityCodePatterns = r.codePatterns;
    rule.opAttendanceTypes = r.opAttendanceTypes;
    rule.edTriageLevels = r.edTriageLevels;
    rule.priority = r.priority;
    p.inclusionRules = {rule};
    p.mappingStatus = r.activityTypes.empty() && r.codePatterns.empty() ? "unresolved" : "mapped";
}

}  // namespace

Result<std::size_t> importProductTemplate(store::Store& store, std::string_view workspaceId,
                                          const std::filesystem::path& file) {
    using R = Result<std::size_t>;
    // Only the first sheet is read.
    auto workbook = sheets::readWorkbookFile(file, sheets::ReadOptions{.limits = {}, .firstSheetOnly = true});
    if (!workbook) return R::failure(workbook.error(), ErrorKind::Io);
    if (workbook->sheets.empty()) return R::failure("Template workbook has no sheets.");
    auto rows = parseProductTemplate(workbook->sheets.front().rows, finalCostCenters(store, workspaceId));
    if (!rows) return rows.errorValue();

    std::map<std::string, store::CostingProduct> byCode;
    // Stored products are keyed by upper-cased code. If two stored codes differ only in case,
    // emplace keeps the first one.
    for (auto& p : listProducts(store, workspaceId)) byCode.emplace(text::toUpper(p.code), std::move(p));
    const std::string now = timeutil::isoUtcNow();
    std::map<std::string, store::CostingProduct> written;
    for (const auto& r : *rows) {
        // Rows that share a code are merged into one record, with each later row applied over the
        // earlier one, so the last row's fields win.
        auto found = written.find(r.code);
        if (found == written.end()) {
            const auto stored = byCode.find(r.code);
            store::CostingProduct p;
            if (stored != byCode.end()) p = stored->second;
            else {
                p.id = newProductId();
                p.workspaceId = std::string(workspaceId);
                p.createdAt = now;
            }
            found = written.emplace(r.code, std::move(p)).first;
        }
        store::CostingProduct& p = found->second;
        // A product created by an earlier row already has a category, because templateCategoryFor
        // never returns an empty string. Later rows for that code therefore treat it as existing
        // and keep that category.
        const bool exists = byCode.count(r.code) > 0 || !p.category.empty();
        applyRow(r, exists ? &p : nullptr, p);
        p.updatedAt = now;
    }
    std::vector<store::CostingProduct> records;
    for (auto& [code, p] : written) records.push_back(std::move(p));
    // All records are written in one transaction. The result counts parsed rows, not records:
    // three rows covering two codes return 3 and write 2 records.
    store.runTransaction({store::RecordTraits<store::CostingProduct>::table}, [&] { store.putRecords(records); });
    return rows->size();
}

}  // namespace orvane::costing
