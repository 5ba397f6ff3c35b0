/*
 * Builds the Enter Data driver grid from loaded allocation data: columns come from the overheads'
 * current statistic choices, rows from the active final and overhead cost centres. Unsaved edits
 * sit in a map over the stored values, and every reader (value, resolution, origin, counters,
 * totals) checks that map first. The shown rows are recomputed only by refilter, which the
 * constructor, the search and filter setters, and discardEdits call. saveDriverValues writes
 * entries produced by editEntries in one transaction with their audit entry.
 */
#include "allocation/drivergrid.h"

#include "allocation/statistics.h"
#include "common/text.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvane::allocation {

std::optional<std::string> currentChoice(const store::CostCenter& overhead, const StatisticOverrides& overrides) {
    // An overhead with no candidate statistic yields no choice and so contributes no grid column.
    const auto candidates = candidateStatistics(overhead, overrides);
    if (candidates.empty()) return std::nullopt;
    return candidates.front();
}

std::vector<DriverColumn> driverColumns(const AllocationData& data, const StatisticOverrides& overrides) {
    std::vector<DriverColumn> out;
    for (const auto* overhead : data.overheads()) {
        const auto choice = currentChoice(*overhead, overrides);
        if (!choice) continue;
        // A linear search merges overheads that chose the same statistic into one column; for
        // example, two overheads both choosing one statistic give one column listing both ids.
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& c) { return c.statistic == *choice; });
        if (it == out.end()) it = out.insert(out.end(), DriverColumn{*choice, {}});
        it->overheadIds.push_back(overhead->id);
    }
    return out;
}

std::vector<const store::CostCenter*> receivingCostCenters(const AllocationData& data) {
    std::vector<const store::CostCenter*> out;
    for (const auto& cc : data.costCenters)
        if (isActiveFinal(cc) || isActiveOverhead(cc)) out.push_back(&cc);
    return out;
}

// Commas are dropped before scanning, so "1,234.5" reads as 1234.5; the number ends at the first
// character that is neither a digit nor the single dot, so "12kg" gives 12 and "1e5" gives 1.
double parseTypedValue(std::string_view typed) {
    std::string t;
    for (char c : text::trimView(typed))
        if (c != ',') t.push_back(c);
    const auto isDigit = [&](std::size_t i) { return i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); };
    std::size_t i = 0;
    bool negative = false;
    // The sign is consumed here and applied at the end, because the conversion below starts after
    // it; "-3" converts "3" and returns -3.
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    const std::size_t start = i;
    std::size_t digits = 0;
    for (; isDigit(i); ++i) ++digits;
    if (i < t.size() && t[i] == '.')
        for (++i; isDigit(i); ++i) ++digits;
    // Text with no digits before or after the dot, such as "abc", "-" or ".", gives 0.
    if (digits == 0) return 0;
    double v = 0;
    // The conversion is limited to the scanned digits, so trailing text never makes it fail; an
    // infinite result also falls back to 0.
    const auto [p, ec] = std::from_chars(t.data() + start, t.data() + i, v);
    if (ec != std::errc() || !std::isfinite(v)) return 0;
    return negative ? -v : v;
}

DriverGrid::DriverGrid(AllocationData data, const StatisticOverrides& overrides) : m_data(std::move(data)) {
    m_columns = driverColumns(m_data, overrides);
    // Rows are kept as indexes into the owned cost centres, picked by the same test as
    // receivingCostCenters, so row positions stay fixed while the search and filter change.
    for (std::size_t i = 0; i < m_data.costCenters.size(); ++i) {
        const auto& cc = m_data.costCenters[i];
        if (isActiveFinal(cc) || isActiveOverhead(cc)) m_rows.push_back(i);
    }
    // The filter is computed at once because the unresolved-only flag starts on.
    refilter();
}

void DriverGrid::setSearch(std::string search) {
    m_search = text::trim(search);
    refilter();
}

void DriverGrid::setUnresolvedOnly(bool on) {
    m_unresolvedOnly = on;
    refilter();
}

bool DriverGrid::matchesSearch(const store::CostCenter& cc) const {
    return m_search.empty() || text::icontains(cc.name, m_search) || text::icontains(cc.code, m_search);
}

const store::AllocationStatValue* DriverGrid::stored(std::size_t row, std::size_t column) const {
    // Expects row below rowCount and column below the column count; neither is checked here.
    return m_data.valueOf(m_columns[column].statistic, costCenter(row).id);
}

double DriverGrid::value(std::size_t row, std::size_t column) const {
    // An unsaved edit always wins over the stored record, even when the edit is 0.
    if (const auto it = m_edits.find({row, column}); it != m_edits.end()) return it->second;
    const auto* record = stored(row, column);
    return record ? record->value : 0;
}

bool DriverGrid::isEdited(std::size_t row, std::size_t column) const { return m_edits.contains({row, column}); }

bool DriverGrid::isNotApplicable(std::size_t row, std::size_t column) const {
    // Any edit clears a stored not-applicable mark, so an edited cell counts as resolved only when
    // its value is above 0.
    if (isEdited(row, column)) return false;
    const auto* record = stored(row, column);
    return record && !record->isApplicable.value_or(true);
}

bool DriverGrid::isResolved(std::size_t row, std::size_t column) const {
    // A stored or edited value of 0 leaves the cell unresolved unless it is marked not applicable.
    return isNotApplicable(row, column) || value(row, column) > 0;
}

ValueOrigin DriverGrid::origin(std::size_t row, std::size_t column) const {
    // An edit to 0 reports no origin rather than manual.
    if (isEdited(row, column)) return value(row, column) > 0 ? ValueOrigin::Manual : ValueOrigin::None;
    return valueOrigin(stored(row, column));
}

bool DriverGrid::rowUnresolved(std::size_t row) const {
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        if (!isResolved(row, c)) return true;
    return false;
}

void DriverGrid::refilter() {
    m_shown.clear();
    for (std::size_t r = 0; r < m_rows.size(); ++r) {
        if (!matchesSearch(costCenter(r))) continue;
        // With the filter on, a row stays only when at least one of its cells is unresolved; a
        // grid with no columns therefore shows no rows.
        if (m_unresolvedOnly && !rowUnresolved(r)) continue;
        m_shown.push_back(r);
    }
}

// The shown rows are not recomputed here, so a row that an edit resolves stays shown until the
// next refilter.
void DriverGrid::setEdit(std::size_t row, std::size_t column, double value) {
    m_edits[{row, column}] = value;
}

void DriverGrid::discardEdits() {
    m_edits.clear();
    refilter();
}

std::vector<StatisticEntry> DriverGrid::editEntries() const {
    std::vector<StatisticEntry> out;
    // The map is ordered by (row, column), which gives the row and column order of the entries.
    for (const auto& [cell, v] : m_edits) {
        StatisticEntry e;
        e.workspaceId = m_data.workspaceId;
        e.periodId = m_data.periodId;
        e.costCenterId = costCenter(cell.first).id;
        e.statistic = m_columns[cell.second].statistic;
        e.value = v;
        e.source = std::string(source::Manual);
        out.push_back(std::move(e));
    }
    return out;
}

DriverGrid::Counters DriverGrid::counters() const {
    Counters c;
    // Counts every row matching the search, whether or not the unresolved filter hides it; for
    // example, 4 matching rows and 3 columns give a total of 12.
    for (std::size_t r = 0; r < m_rows.size(); ++r) {
        if (!matchesSearch(costCenter(r))) continue;
        for (std::size_t col = 0; col < m_columns.size(); ++col) {
            ++c.total;
            if (isResolved(r, col)) ++c.filled;
        }
    }
    return c;
}

std::string DriverGrid::countersText() const {
    const auto c = counters();
    std::string out = fmt::format("Filled {}/{}", c.filled, c.total);
    out += c.missing() ? fmt::format(" | Missing {}", c.missing()) : std::string(" | All required values entered");
    return out;
}

double DriverGrid::columnTotal(std::size_t column) const {
    double sum = 0;
    // Sums edits over stored values for the shown rows only, including stored values of cells
    // marked not applicable.
    for (std::size_t r : m_shown) sum += value(r, column);
    return sum;
}

Result<std::size_t> saveDriverValues(store::Store& store, const std::string& workspaceId, const std::string& periodId,
                                     const std::vector<StatisticEntry>& entries) {
    using R = Result<std::size_t>;
    // A period that is not writable fails before anything is written.
    if (auto writable = requireWritablePeriod(store, workspaceId, periodId); !writable) return writable.errorValue();
    std::size_t saved = 0;
    // The value upsert and its audit entry run in one transaction over both tables they touch.
    store.runTransaction({store::RecordTraits<store::AllocationStatValue>::table,
                          store::RecordTraits<store::AuditEntry>::table},
                         [&] {
                             saved = upsertAllocationStatistics(store, entries);
                             auditStatisticsChange(store, workspaceId, periodId, store::Json{{"source", "manual"}, {"updated", saved}});
                         });
    return R(saved);
}

}  // namespace orvane::allocation
