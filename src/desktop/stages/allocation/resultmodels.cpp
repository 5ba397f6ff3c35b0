/*
 * Three read-only Qt table models turn allocation run data into display strings. Each setter wraps
 * a full model reset around replacing its row vector, so attached views re-query everything.
 * data() answers only the display and alignment roles. CostCenterResultsModel is built for one
 * Kind; it filters, orders and truncates results when they are set, and records how many rows it
 * dropped. ExactComparisonModel pairs each exact-comparison line from a run's checks with a
 * cost-centre name looked up in that run's results.
 */
#include "stages/allocation/resultmodels.h"

#include "reference/vocabulary.h"
#include "stages/allocation/allocationui.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace orvane::desktop {

using allocationui::aed;
using allocationui::qs;

namespace {

QVariant rightAligned() { return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter); }

// Shared header lookup used by all three models. Only horizontal headers in the display role get a
// title, so vertical headers and other roles stay empty. An out-of-range section returns an empty
// variant instead of indexing past the list.
QVariant header(const QStringList& titles, int section, Qt::Orientation orientation, int role) {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= titles.size()) return {};
    return titles[section];
}

}  // namespace

// ---------------------------------------------------------------- buckets

void BucketSummaryModel::setRows(std::vector<allocation::BucketSummaryRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int BucketSummaryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(m_rows.size()); }
int BucketSummaryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant BucketSummaryModel::data(const QModelIndex& index, int role) const {
    // The row bound turns away indexes left over from before a reset.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& r = m_rows[static_cast<std::size_t>(index.row())];
    // Alignment is answered before the display-role filter, so every column except the bucket name
    // is right-aligned.
    if (role == Qt::TextAlignmentRole && index.column() != Bucket) return rightAligned();
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case Bucket: {
            const auto description = reference::bucketDescription(r.bucket);
            // With a description the cell reads "key — description"; an empty description leaves
            // just the bucket key.
            return description.empty() ? qs(r.bucket) : QStringLiteral("%1 \u2014 %2").arg(qs(r.bucket), qs(description));
        }
        case DirectCost: return aed(r.directCost);
        case Allocated: return aed(r.allocatedCost);
        case TotalCost: return aed(r.totalCost);
        // A fixed English locale keeps the dot as decimal separator whatever the system locale, so
        // 42.06 shows as "42.1%".
        case PercentOfTotal: return QLocale(QLocale::English).toString(r.allocationPercentage, 'f', 1) + "%";
        default: return {};
    }
}

QVariant BucketSummaryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return header({"Cost Bucket", "Direct Cost", "Allocated", "Total Cost", "% of Total"}, section, orientation, role);
}

// ---------------------------------------------------------------- cost centres

void CostCenterResultsModel::setResults(const std::vector<store::AllocationResult>& results, std::size_t limit) {
    beginResetModel();
    m_rows.clear();
    // Two booleans are compared here. An Overhead model keeps only rows typed "overhead", and a
    // Final model keeps every other row, whatever its type string.
    for (const auto& r : results)
        if ((r.costCenterType == "overhead") == (m_kind == Kind::Overhead)) m_rows.push_back(r);
    // Only final rows are ordered, by final cost descending, and stable_sort keeps the incoming
    // order among equal costs. Overhead rows stay in input order.
    if (m_kind == Kind::Final)
        std::stable_sort(m_rows.begin(), m_rows.end(), [](const auto& a, const auto& b) { return a.finalCost > b.finalCost; });
    m_hidden = 0;
    // A limit of 0 means no limit. With 27 rows and a limit of 20, m_hidden becomes 7 and the
    // seven smallest rows are dropped.
    if (limit && m_rows.size() > limit) {
        m_hidden = m_rows.size() - limit;
        m_rows.resize(limit);
    }
    endResetModel();
}

int CostCenterResultsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(m_rows.size()); }
int CostCenterResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : (m_kind == Kind::Final ? int(FinalColumnCount) : int(OverheadColumnCount));
}

namespace {

// Nothing moved reads as a plain amount, not "-AED 0".
QString signedAed(const char* sign, double amount) {
    // The amount is rounded before the test, so anything under half a unit, such as 0.3 or -0.4,
    // shows without a sign.
    return std::round(amount) == 0 ? aed(0) : QLatin1String(sign) + aed(amount);
}

}  // namespace

QVariant CostCenterResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& r = m_rows[static_cast<std::size_t>(index.row())];
    // For finals, columns after the bucket are right-aligned; for overheads, every column after
    // the name is.
    if (role == Qt::TextAlignmentRole && index.column() > (m_kind == Kind::Final ? int(FinalBucket) : int(OverheadName)))
        return rightAligned();
    if (role != Qt::DisplayRole) return {};
    if (m_kind == Kind::Final) {
        switch (index.column()) {
            case FinalName: return qs(r.costCenterName);
            case FinalBucket: return r.costBucket.empty() ? QStringLiteral("-") : qs(r.costBucket);
            case FinalDirect: return aed(r.originalCost);
            // Allocated is derived rather than stored: a final cost of 1500 minus an original of
            // 1000 shows as "+" and the amount 500.
            case FinalAllocated: return signedAed("+", r.finalCost - r.originalCost);
            case FinalTotal: return aed(r.finalCost);
            default: return {};
        }
    }
    switch (index.column()) {
        case OverheadName: return qs(r.costCenterName);
        case OverheadOriginal: return aed(r.originalCost);
        // Overheads show what they passed on, taken from allocatedCost, with a minus sign.
        case OverheadAllocatedOut: return signedAed("-", r.allocatedCost);
        case OverheadRemaining: return aed(r.finalCost, 2);
        default: return {};
    }
}

QVariant CostCenterResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (m_kind == Kind::Final)
        return header({"Cost Center", "Bucket", "Direct", "Allocated", "Final"}, section, orientation, role);
    return header({"Cost Center", "Original", "Allocated Out", "Remaining"}, section, orientation, role);
}

// ---------------------------------------------------------------- exact solution

void ExactComparisonModel::setRun(const store::AllocationRun* run) {
    beginResetModel();
    m_lines.clear();
    // A null run, or a run without checks, leaves the model empty.
    if (run && run->checks)
        for (const auto& line : run->checks->exactComparison) {
            QString name = qs(line.costCenterId);
            // The name defaults to the raw cost-centre id. If several results share the id, the
            // last one's name wins.
            for (const auto& r : run->results)
                if (r.costCenterId == line.costCenterId) name = qs(r.costCenterName);
            m_lines.push_back({name, line});
        }
    endResetModel();
}

int ExactComparisonModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(m_lines.size()); }
int ExactComparisonModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ExactComparisonModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& l = m_lines[static_cast<std::size_t>(index.row())];
    if (role == Qt::TextAlignmentRole && index.column() != CostCenter) return rightAligned();
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case CostCenter: return l.name;
        case Iterated: return aed(l.line.finalCost, 2);
        // Exact cost and difference get four decimals, so gaps far below a cent stay readable.
        case Exact: return QStringLiteral("AED ") + QLocale(QLocale::English).toString(l.line.exactFinalCost, 'f', 4);
        case Difference: return QLocale(QLocale::English).toString(l.line.difference, 'f', 4);
        default: return {};
    }
}

QVariant ExactComparisonModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return header({"Final Cost Center", "Iterated", "Exact", "Difference"}, section, orientation, role);
}

}  // namespace orvane::desktop
