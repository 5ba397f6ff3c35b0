#pragma once
// The driver grid as a table model: receiving cost centres by the statistics
// the overheads currently use, editable statistic cells with unsaved marks,
// the origin colours of the legend, and a "Total" row over the shown rows.

#include "allocation/drivergrid.h"

#include <QAbstractTableModel>

namespace orvane::desktop {

class DriverGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { CostCenter = 0, Type = 1, Bucket = 2, FirstStatistic = 3 };
    // Extra item data: the allocation::ValueOrigin of a cell, and whether it has an unsaved edit.
    enum Role { OriginRole = Qt::UserRole + 1, EditedRole };

    explicit DriverGridModel(QObject* parent = nullptr);

    void setGrid(allocation::DriverGrid grid);
    allocation::DriverGrid& grid() { return m_grid; }
    const allocation::DriverGrid& grid() const { return m_grid; }
    void setSearch(const QString& search);
    void setUnresolvedOnly(bool on);
    void discardEdits();
    // The row of the totals, after the shown rows.
    int totalRow() const { return static_cast<int>(m_grid.shownRows().size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void editsChanged();

private:
    void refilter(const std::function<void()>& change);
    QVariant cellData(std::size_t row, std::size_t column, int role) const;

    allocation::DriverGrid m_grid;
};

// "1,234.5" with up to two decimals; 0 shows empty.
QString gridNumber(double value);

}  // namespace orvane::desktop
