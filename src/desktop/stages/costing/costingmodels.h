#pragma once
// Table models of the Costing stage: the findings (filtered and, by default,
// the blocking ones only), the internal QA checks with their
// acknowledgements, the cost by product and by bucket of the latest run, and
// one encounter's cost lineage.

#include "costing/costingengine.h"
#include "costing/costingfindings.h"
#include "costing/productcostsummary.h"

#include <QAbstractTableModel>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace orvane::desktop {

// Which findings the review shows beside the severity toggle.
enum class FindingFilter { All, UnmappedCost, FallbackDriver, NoLinkage, PeriodMismatch };
bool findingMatches(const costing::CostingFinding& finding, FindingFilter filter);
bool isBlockingFinding(const costing::CostingFinding& finding);

class FindingsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Severity = 0, Message, Meaning, Code, FixNow, ColumnCount };
    explicit FindingsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void setFindings(std::vector<costing::CostingFinding> findings);
    void setView(bool unresolvedOnly, FindingFilter filter);
    bool unresolvedOnly() const { return m_unresolvedOnly; }
    FindingFilter filter() const { return m_filter; }
    const costing::CostingFinding* findingAt(int row) const;
    int unresolvedCount() const;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void rebuild();
    std::vector<costing::CostingFinding> m_all;
    std::vector<std::size_t> m_shown;  // indices into m_all
    bool m_unresolvedOnly = true;
    FindingFilter m_filter = FindingFilter::All;
};

class QaChecksModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Check = 0, PatientType, Title, Flag, Status, Matches, Acknowledged, ColumnCount };
    struct Row {
        QString id, patientType, title, description, tolerance, flag, status, note;
        qint64 matchCount = 0;
        QStringList samples;
        std::optional<QString> acknowledgement;  // "by {user}, {n} encounter(s): {reason}"
        bool flaggedWarning() const { return status == "flagged" && flag == "Warning"; }
    };
    explicit QaChecksModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    // The manifest's check results and the acknowledgements in force; flagged
    // warning checks first, then flagged informative ones, then the rest.
    void setChecks(const std::optional<nlohmann::json>& checks, const std::vector<nlohmann::json>& acknowledgements);
    const Row* rowAt(int row) const;
    int rowOf(const QString& checkId) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<Row> m_rows;
};

// The top products of the run by total cost; the rest are counted.
class ProductCostModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Product = 0, Records, TotalCost, Percent, ColumnCount };
    static constexpr std::size_t kShown = 15;
    explicit ProductCostModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void setSummary(const costing::ProductCostSummary* summary);
    std::size_t hiddenCount() const { return m_hidden; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<costing::ProductCostTotal> m_rows;
    std::size_t m_hidden = 0;
};

class BucketCostModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Bucket = 0, TotalCost, Share, ColumnCount };
    explicit BucketCostModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void setSummary(const costing::ProductCostSummary* summary);
    const std::vector<costing::BucketCostTotal>& rows() const { return m_rows; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<costing::BucketCostTotal> m_rows;
};

// One row per cost line, followed by a row per GL cost centre or overhead
// that fed the line's pool.
class LineageModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Line = 0, Pool, DriverUnits, Denominator, Share, Amount, Stored, ColumnCount };
    explicit LineageModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void setLineage(const costing::CostLineage* lineage);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Row {
        const costing::LineLineage* line = nullptr;
        const costing::PoolSource* source = nullptr;  // set on source rows
    };
    std::vector<Row> m_rows;
    std::optional<costing::CostLineage> m_lineage;
};

}  // namespace orvane::desktop
