/*
 * Imports a minutes feed keyed by claim id. collectCsv or collectWorkbook pass the first non-empty
 * row to a MinutesCollector as the header and every later non-empty row as data. The collector
 * maps headers to fields, checks each minutes cell and keeps one ParsedMinutes per claim id.
 * importMinutesFeed fails when any row had a problem or no row was used. Otherwise it builds and
 * writes the records in batches, with one audit entry, inside a single transaction. The free
 * functions at the end classify ICU levels, time categories and header names for the collector.
 */
#include "allocation/minutesfeed.h"

#include "claims/encounterminutes.h"
#include "common/money.h"
#include "common/text.h"
#include "ledger/costcenters.h"
#include "sheets/csv.h"
#include "sheets/sheets.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <unordered_map>

namespace orvane::allocation {

namespace {

// Only the first 20 messages are kept, but any problem at all still fails the import, because the
// list is then non-empty.
constexpr std::size_t kMaxRowMessages = 20;
// Records are built and saved in slices of this size; e.g. 45,000 used claims go out as 20,000,
// 20,000 and 5,000, with progress reported at 20,000, 40,000 and 45,000.
constexpr std::size_t kWriteBatch = 20'000;
// Equals the number of MinutesField values and sizes the per-field column lists.
constexpr std::size_t kFieldCount = 7;

// CSV cells carry text only; workbook cells may also carry a number, which wholeMinutes prefers
// over the text.
struct CellValue {
    std::string_view text;
    std::optional<double> number;
};

// One used row, compact: a million of them stay small.
struct ParsedMinutes {
    std::int64_t minutes[4] = {0, 0, 0, 0};  // icu, ventilation, procedure, anaesthesia; 0 = absent
    std::optional<std::string> icuClassification;
    std::optional<std::string> procedureTimeCategory;
};

// Lower-cases the header and drops everything but a-z and 0-9; e.g. "Claim ID" becomes "claimid"
// and "ICU_Minutes" becomes "icuminutes".
std::string foldHeader(std::string_view header) {
    std::string out;
    for (char c : header) {
        const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9')) out.push_back(l);
    }
    return out;
}

// Checks the rows and keeps the last used row of each claim id.
class MinutesCollector {
public:
    bool hasHeader() const { return m_headerSeen; }

    // Several columns may map to one field, and they are kept in header order. m_names holds each
    // header trimmed so that row messages can name the column.
    void header(const std::vector<std::string_view>& names) {
        m_headerSeen = true;
        for (std::size_t c = 0; c < names.size(); ++c) {
            m_names.emplace_back(text::trim(names[c]));
            if (const auto f = minutesFieldOfHeader(names[c])) m_columns[static_cast<std::size_t>(*f)].push_back(c);
        }
    }

    template <class CellAt>
    void row(std::size_t rowNumber, CellAt&& cellAt) {
        ++m_rowsRead;
        // The first column of the field whose cell is not blank wins. With no such column the
        // result is an empty cell with column 0, which wholeMinutes reads as 0, so that column is
        // never named in a message.
        auto pick = [&](MinutesField f) -> std::pair<CellValue, std::size_t> {
            for (std::size_t c : m_columns[static_cast<std::size_t>(f)]) {
                const CellValue v = cellAt(c);
                if (!text::trimView(v.text).empty()) return {v, c};
            }
            return {CellValue{}, 0};
        };
        const std::string claimId = text::trim(pick(MinutesField::ClaimId).first.text);
        ParsedMinutes parsed;
        bool any = false;
        const MinutesField minuteFields[4] = {MinutesField::IcuMinutes, MinutesField::VentilationMinutes,
                                              MinutesField::ProcedureMinutes, MinutesField::AnaesthesiaMinutes};
        // An invalid minutes cell abandons the row before the claim id is checked, so rows with no
        // claim id are validated too.
        for (int k = 0; k < 4; ++k) {
            const auto [cell, column] = pick(minuteFields[k]);
            const auto minutes = wholeMinutes(cell);
            if (!minutes) {
                problem(fmt::format("Row {}: Invalid {} value \"{}\" (expected a number of minutes).", rowNumber,
                                    m_names[column], text::trimView(cell.text)));
                return;
            }
            parsed.minutes[k] = *minutes;
            any = any || *minutes > 0;
        }
        parsed.icuClassification = icuClassificationOf(pick(MinutesField::IcuClassification).first.text);
        parsed.procedureTimeCategory = procedureTimeCategoryOf(pick(MinutesField::ProcedureTimeCategory).first.text);
        // A row is used only when it has a minutes value above 0 or a recognised classification or
        // category; rows with no claim id or nothing usable are read and dropped.
        any = any || parsed.icuClassification || parsed.procedureTimeCategory;
        if (claimId.empty() || !any) return;
        // The map holds each claim's slot in m_used. A later row replaces the whole earlier
        // record, so fields it leaves empty are cleared; e.g. ICU 30 followed by ventilation 10
        // for the same claim keeps only ventilation 10.
        const auto [it, fresh] = m_index.try_emplace(claimId, static_cast<std::uint32_t>(m_used.size()));
        if (fresh) {
            m_claimIds.push_back(claimId);
            m_used.push_back(std::move(parsed));
        } else {
            m_used[it->second] = std::move(parsed);  // a later row for the claim replaces the earlier one
        }
    }

    const std::vector<std::string>& problems() const { return m_problems; }
    std::size_t usedCount() const { return m_used.size(); }
    std::int64_t rowsRead() const { return m_rowsRead; }

    // Minutes of 0 stay unset in the record rather than being stored as 0.
    store::EncounterMinutes record(std::size_t i, const std::string& sourceFile) const {
        store::EncounterMinutes m;
        m.claimId = m_claimIds[i];
        const auto& p = m_used[i];
        std::optional<std::int64_t>* slots[4] = {&m.icuMinutes, &m.ventilationMinutes, &m.procedureMinutes,
                                                 &m.anaesthesiaMinutes};
        for (int k = 0; k < 4; ++k)
            if (p.minutes[k] > 0) *slots[k] = p.minutes[k];
        m.icuClassification = p.icuClassification;
        m.procedureTimeCategory = p.procedureTimeCategory;
        m.source = "imported";
        m.sourceFile = sourceFile;
        return m;
    }

private:
    // Minutes above 0 rounded to whole minutes, 0 for none; nothing when the text is no number.
    static std::optional<std::int64_t> wholeMinutes(const CellValue& cell) {
        // Text is trimmed and its commas are removed, and a leading '+' is skipped before parsing;
        // e.g. "1,250" gives 1250. Blank text gives 0, while "12 min" or any trailing text gives
        // nothing.
        double v = 0;
        if (cell.number) {
            v = *cell.number;
        } else {
            std::string t = text::trim(cell.text);
            std::erase(t, ',');
            if (t.empty()) return 0;
            const char* begin = t.data() + (t[0] == '+' ? 1 : 0);
            const auto [end, ec] = std::from_chars(begin, t.data() + t.size(), v);
            if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
        }
        // from_chars accepts "inf" and "nan", so those spellings, and workbook numbers that are
        // not finite, are rejected here.
        if (!std::isfinite(v)) return std::nullopt;
        // Zero and negative values become 0, which counts as absent for that field.
        return v > 0 ? static_cast<std::int64_t>(money::roundHalfUp(v)) : 0;
    }

    void problem(std::string message) {
        if (m_problems.size() < kMaxRowMessages) m_problems.push_back(std::move(message));
    }

    bool m_headerSeen = false;
    std::vector<std::string> m_names;
    std::array<std::vector<std::size_t>, kFieldCount> m_columns;
    std::unordered_map<std::string, std::uint32_t> m_index;
    std::vector<std::string> m_claimIds;
    std::vector<ParsedMinutes> m_used;
    std::vector<std::string> m_problems;
    std::int64_t m_rowsRead = 0;
};

// The file is read whole under the default byte limit. rowNumber counts every record, blank ones
// too, so messages give the record's position in the file. The header views point into this
// record's fields but are only used during the header call, which copies the names it keeps.
Status collectCsv(const std::filesystem::path& file, MinutesCollector& collector) {
    auto bytes = sheets::readFileBytes(file, sheets::ReadLimits{}.maxFileBytes);
    if (!bytes) return Status::failure(bytes.error(), ErrorKind::Io);
    std::size_t rowNumber = 0;
    std::vector<std::string_view> names;
    auto read = sheets::readCsvRecords(*bytes, [&](std::vector<std::string>& fields) {
        ++rowNumber;
        if (fields.empty()) return true;
        if (!collector.hasHeader()) {
            names.assign(fields.begin(), fields.end());
            collector.header(names);
            return true;
        }
        collector.row(rowNumber, [&](std::size_t c) {
            return c < fields.size() ? CellValue{fields[c], std::nullopt} : CellValue{};
        });
        return true;
    });
    // A parse failure with an empty message is reported with a generic one.
    if (!read) return Status::failure(read.error().empty() ? "Failed to parse CSV" : read.error());
    return Status::success();
}

// Only the first sheet is read, with the row and cell limits raised so that a full worksheet fits.
// Row numbers are 1-based positions in that sheet's rows, blank rows included.
Status collectWorkbook(const std::filesystem::path& file, MinutesCollector& collector) {
    sheets::ReadOptions options;
    options.firstSheetOnly = true;
    options.limits.maxRows = 1'048'576;  // a full worksheet
    options.limits.maxCells = 16'000'000;
    auto workbook = sheets::readWorkbookFile(file, options);
    if (!workbook) return Status::failure(workbook.error());
    if (workbook->sheets.empty()) return Status::failure("XLSX contains no sheets");
    const auto& rows = workbook->sheets.front().rows;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        if (row.empty()) continue;
        if (!collector.hasHeader()) {
            std::vector<std::string_view> names;
            for (const auto& cell : row) names.emplace_back(cell.text);
            collector.header(names);
            continue;
        }
        collector.row(r + 1, [&](std::size_t c) {
            return c < row.size() ? CellValue{row[c].text, row[c].number} : CellValue{};
        });
    }
    return Status::success();
}

}  // namespace

// Digits are tested from 3 down, so text holding several digits takes the highest; e.g. "Level
// 2/3" gives "level3". Text with no 1, 2 or 3 gives nothing.
std::optional<std::string> icuClassificationOf(std::string_view raw) {
    const std::string t = text::toLower(text::trimView(raw));
    if (t.find('3') != std::string::npos) return "level3";
    if (t.find('2') != std::string::npos) return "level2";
    if (t.find('1') != std::string::npos) return "level1";
    return std::nullopt;
}

// "after" is tested first and so wins when both occur, e.g. "After in-hours" gives "after-hours";
// any other text holding "in", such as "Within", gives "in-hours".
std::optional<std::string> procedureTimeCategoryOf(std::string_view raw) {
    const std::string t = text::toLower(text::trimView(raw));
    if (t.find("after") != std::string::npos) return "after-hours";
    if (t.find("in") != std::string::npos) return "in-hours";
    return std::nullopt;
}

// The folded header must equal an alias exactly; e.g. "Vent Minutes" folds to "ventminutes", which
// is ventilation, while "ICU minutes (total)" matches no field.
std::optional<MinutesField> minutesFieldOfHeader(std::string_view header) {
    static const std::array<std::pair<MinutesField, std::vector<std::string_view>>, kFieldCount> lists = {{
        {MinutesField::ClaimId, {"claimid", "claim"}},
        {MinutesField::IcuMinutes, {"icuminutes", "criticalcareminutes", "criticalcaretime"}},
        {MinutesField::VentilationMinutes, {"ventminutes", "ventilationminutes", "ventilationtime"}},
        {MinutesField::ProcedureMinutes, {"procedureminutes", "orminutes", "operatingminutes", "theatreminutes"}},
        {MinutesField::AnaesthesiaMinutes,
         {"anaesthesiaminutes", "anesthesiaminutes", "anaesthesiatime", "anesthesiatime"}},
        {MinutesField::IcuClassification, {"icuclassification", "iculevel", "criticalcarelevel"}},
        {MinutesField::ProcedureTimeCategory, {"proceduretimecategory", "timecategory"}},
    }};
    const std::string folded = foldHeader(header);
    for (const auto& [field, names] : lists)
        for (auto n : names)
            if (folded == n) return field;
    return std::nullopt;
}

Result<MinutesImportResult> importMinutesFeed(store::Store& store, const std::string& workspaceId,
                                              const std::optional<std::string>& periodId,
                                              const std::filesystem::path& file,
                                              Progress<ProgressSnapshot>* progress) {
    using R = Result<MinutesImportResult>;
    // A locked workspace fails before the file is opened.
    if (auto unlocked = ledger::requireUnlocked(store, workspaceId); !unlocked)
        return R::failure(unlocked.error(), ErrorKind::Conflict);
    if (progress) progress->report({"reading", "Reading minutes file", 0, 0});
    MinutesCollector collector;
    // The extension test ignores case, and any extension other than .csv is read as a workbook.
    const bool csv = text::toLower(file.extension().string()) == ".csv";
    if (auto read = csv ? collectCsv(file, collector) : collectWorkbook(file, collector); !read) return read.errorValue();
    // Every kept row message is joined into one failure, and nothing has been written at this
    // point.
    if (!collector.problems().empty()) return R::failure(text::join(collector.problems(), " | "));
    if (collector.usedCount() == 0)
        return R::failure("No usable rows found. Expected ClaimID plus minutes columns.");

    const std::string sourceFile = file.string();
    const std::size_t total = collector.usedCount();
    store::Store::CheckpointHold hold(store);
    store.runTransaction({store::RecordTraits<store::EncounterMinutes>::table, store::RecordTraits<store::AuditEntry>::table},
                         [&] {
                             std::vector<store::EncounterMinutes> batch;
                             // Each slice is built from the collector only when it is written, so
                             // at most one slice of records is held at a time; the moved-from
                             // batch is reset before it is reused.
                             for (std::size_t i = 0; i < total; i += kWriteBatch) {
                                 batch.clear();
                                 for (std::size_t k = i; k < std::min(total, i + kWriteBatch); ++k)
                                     batch.push_back(collector.record(k, sourceFile));
                                 claims::saveEncounterMinutes(store, workspaceId, std::move(batch));
                                 batch = {};
                                 if (progress)
                                     progress->report({"writing", "Writing minutes records",
                                                       static_cast<std::int64_t>(std::min(total, i + kWriteBatch)),
                                                       static_cast<std::int64_t>(total)});
                             }
                             // The audit entry is written in the same transaction as the records,
                             // so both are kept or neither is.
                             store::AuditEntry audit;
                             audit.action = "MINUTES_IMPORT";
                             audit.entityType = "encounterMinutes";
                             audit.entityId = "ws:" + workspaceId;
                             audit.workspaceId = workspaceId;
                             audit.periodId = periodId;
                             audit.afterValue = store::Json{{"recordCount", total}, {"sourceFile", sourceFile}};
                             store::addAuditEntry(store, audit);
                         });
    MinutesImportResult result;
    // recordCount is the number of distinct used claim ids. rowsRead counts every non-empty row
    // after the header, including dropped ones.
    result.recordCount = static_cast<std::int64_t>(total);
    result.rowsRead = collector.rowsRead();
    result.message = fmt::format("Successfully imported {} minute records.", total);
    return result;
}

}  // namespace orvane::allocation
