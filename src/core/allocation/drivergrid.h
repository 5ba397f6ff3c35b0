#pragma once
// The driver grid of the Enter Data tab: one row per receiving cost centre,
// one column per statistic currently chosen by an overhead cost centre,
// unsaved edits over the stored values, the unresolved filter, the counters
// and the column totals. The screen's table model is a thin view of this.

#include "allocation/allocationdata.h"
#include "allocation/statvalues.h"
#include "common/result.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::allocation {

// The statistic an overhead cost centre currently uses: its first candidate
// (its override when one is set), or none.
std::optional<std::string> currentChoice(const store::CostCenter& overhead, const StatisticOverrides& overrides);

struct DriverColumn {
    std::string statistic;
    std::vector<std::string> overheadIds;  // the overheads that use it, in read order
};
// One column per distinct current choice, in the order of the overhead cost centres.
std::vector<DriverColumn> driverColumns(const AllocationData& data, const StatisticOverrides& overrides);
// The active final and overhead cost centres, in read order.
std::vector<const store::CostCenter*> receivingCostCenters(const AllocationData& data);

// Typed text: commas deleted, the leading decimal number taken; text that does
// not start with a number gives 0.
double parseTypedValue(std::string_view text);

class DriverGrid {
public:
    DriverGrid() = default;
    DriverGrid(AllocationData data, const StatisticOverrides& overrides);

    const AllocationData& data() const { return m_data; }
    const std::vector<DriverColumn>& columns() const { return m_columns; }
    // Every receiving cost centre, whatever the filters.
    std::size_t rowCount() const { return m_rows.size(); }
    const store::CostCenter& costCenter(std::size_t row) const { return m_data.costCenters[m_rows[row]]; }

    // The rows the search matches (name or code, case-blind substring) and,
    // with the unresolved filter on, that have an unresolved cell.
    void setSearch(std::string search);
    void setUnresolvedOnly(bool on);
    bool unresolvedOnly() const { return m_unresolvedOnly; }
    const std::vector<std::size_t>& shownRows() const { return m_shown; }  // row indexes

    const store::AllocationStatValue* stored(std::size_t row, std::size_t column) const;
    // The unsaved edit when there is one, else the stored value (0 without one).
    double value(std::size_t row, std::size_t column) const;
    bool isEdited(std::size_t row, std::size_t column) const;
    // Marked not applicable and not edited since: neither missing nor filled.
    bool isNotApplicable(std::size_t row, std::size_t column) const;
    bool isResolved(std::size_t row, std::size_t column) const;
    ValueOrigin origin(std::size_t row, std::size_t column) const;

    void setEdit(std::size_t row, std::size_t column, double value);
    bool hasEdits() const { return !m_edits.empty(); }
    std::size_t editCount() const { return m_edits.size(); }
    void discardEdits();
    // The edits as manual entries of the period, in row and column order.
    std::vector<StatisticEntry> editEntries() const;

    struct Counters {
        std::size_t filled = 0;
        std::size_t total = 0;  // rows matching the search x columns
        std::size_t missing() const { return total - filled; }
    };
    Counters counters() const;
    // "Filled {f}/{t} | Missing {n}" or "Filled {f}/{t} | All required values entered".
    std::string countersText() const;
    // The sum of a column over the shown rows.
    double columnTotal(std::size_t column) const;

private:
    bool matchesSearch(const store::CostCenter& cc) const;
    bool rowUnresolved(std::size_t row) const;
    void refilter();

    AllocationData m_data;
    std::vector<DriverColumn> m_columns;
    std::vector<std::size_t> m_rows;  // indexes into m_data.costCenters
    std::vector<std::size_t> m_shown;
    std::map<std::pair<std::size_t, std::size_t>, double> m_edits;
    std::string m_search;
    bool m_unresolvedOnly = true;
};

// Saves the edits as manual values of the period (one transaction) and
// writes the ALLOC_CONFIG audit entry; returns the number of values saved.
Result<std::size_t> saveDriverValues(store::Store& store, const std::string& workspaceId, const std::string& periodId,
                                     const std::vector<StatisticEntry>& entries);

}  // namespace orvane::allocation
