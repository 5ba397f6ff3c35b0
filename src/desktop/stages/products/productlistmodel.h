#pragma once
// The product list of the Products stage as a table model over the products
// read from the store: the category, search and unresolved filters are the
// core's, and each row's actions are painted by ProductActionsDelegate rather
// than made of widgets, so thousands of products stay cheap.

#include "costing/productsstage.h"
#include "store/records/ledgerrecords.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStyledItemDelegate>

#include <memory>
#include <vector>

namespace orvane::desktop {

class ProductListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The product's name with its code and bucket beneath; the drivers with the
    // base value (and the RVU weight when it is not 1) beneath. Two lines a row
    // keep the table within the width beside the sidebar.
    enum Column { Name = 0, CostCenter, Drivers, Mapping, Actions, ColumnCount };
    // The keys of a row's actions ("toggle", "link", "edit", "delete") and their labels.
    enum Role { ActionKeysRole = Qt::UserRole + 1, ActionLabelsRole, ProductIdRole };

    explicit ProductListModel(QObject* parent = nullptr);

    // Every product of the workspace and its final cost centres; the filter is applied again.
    void setProducts(std::vector<store::CostingProduct> products, std::vector<store::CostCenter> finals);
    void setFilter(costing::ProductFilter filter);
    const costing::ProductFilter& filter() const { return m_filter; }

    const store::CostingProduct& product(int row) const { return m_rows[static_cast<std::size_t>(row)]; }
    int rowOf(const QString& productId) const { return m_rowOf.value(productId, -1); }
    bool isLinked(int row) const;
    // The codes of the rows, in order (tests and screenshots).
    QStringList codes() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void refilter();
    QString costCenterName(const store::CostingProduct& p) const;

    std::vector<store::CostingProduct> m_all;
    std::vector<store::CostCenter> m_finals;
    costing::ProductFilter m_filter;
    std::vector<store::CostingProduct> m_rows;
    std::vector<char> m_linked;  // per row
    QHash<QString, int> m_rowOf;
    QHash<QString, QString> m_finalName;
};

// Paints the actions of a row as buttons and reports which one was clicked.
class ProductActionsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The width the widest set of actions needs ("Disabled", "Link Final Cost Center", "Edit", "Delete").
    static int widestActions(const QFont& font);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void actionClicked(int row, const QString& key);

private:
    // The button rectangles of a cell, one per label.
    static std::vector<QRect> buttonRects(const QStyleOptionViewItem& option, const QStringList& labels);
};

}  // namespace orvane::desktop
