#pragma once
// Table models of an allocation run's results: the bucket view, the final
// cost centres (largest first, at most a limit), the overheads (zeroed out)
// and the reciprocal result beside the exact solution.

#include "allocation/runs.h"

#include <QAbstractTableModel>

#include <vector>

namespace orvane::desktop {

class BucketSummaryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Bucket = 0, DirectCost, Allocated, TotalCost, PercentOfTotal, ColumnCount };
    explicit BucketSummaryModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void setRows(std::vector<allocation::BucketSummaryRow> rows);
    const std::vector<allocation::BucketSummaryRow>& rows() const { return m_rows; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<allocation::BucketSummaryRow> m_rows;
};

class CostCenterResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Final: "Cost Center", "Bucket", "Direct", "Allocated", "Final".
    // Overhead: "Cost Center", "Original", "Allocated Out", "Remaining".
    enum class Kind { Final, Overhead };
    enum FinalColumn { FinalName = 0, FinalBucket, FinalDirect, FinalAllocated, FinalTotal, FinalColumnCount };
    enum OverheadColumn { OverheadName = 0, OverheadOriginal, OverheadAllocatedOut, OverheadRemaining, OverheadColumnCount };

    explicit CostCenterResultsModel(Kind kind, QObject* parent = nullptr) : QAbstractTableModel(parent), m_kind(kind) {}
    // The results of the kind; final ones by final cost, largest first, at most `limit`.
    void setResults(const std::vector<store::AllocationResult>& results, std::size_t limit = 0);
    // Results of the kind that the limit left out.
    std::size_t hiddenCount() const { return m_hidden; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    Kind m_kind;
    std::vector<store::AllocationResult> m_rows;
    std::size_t m_hidden = 0;
};

class ExactComparisonModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { CostCenter = 0, Iterated, Exact, Difference, ColumnCount };
    explicit ExactComparisonModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void setRun(const store::AllocationRun* run);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Line {
        QString name;
        store::AllocationExactLine line;
    };
    std::vector<Line> m_lines;
};

}  // namespace orvane::desktop
