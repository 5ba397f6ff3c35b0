#pragma once
// The GL editor's rows as a table model: one line per shown editor row, with a
// heading line before each cost centre's rows. Edits go through the ledger's
// editing rules; a row that an edit resolves leaves the "unresolved only" view
// once the edit has been committed.

#include "ledger/glentry.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <vector>

namespace orvane::desktop {

class GlEditorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { CostTypeColumn, TreatmentColumn, ReasonColumn, NoteColumn, AmountColumn, IncludedColumn, ColumnCount };
    enum Role {
        HeadingRole = Qt::UserRole + 1,  // bool: the line heads a cost centre's rows
        RowIndexRole,                    // int: the editor row of the line, -1 for a heading
        PlaceholderRole,                 // QString: the hint of an empty note
    };

    explicit GlEditorModel(QObject* parent = nullptr);

    void setRows(std::vector<ledger::GlEditorRow> rows);
    const std::vector<ledger::GlEditorRow>& rows() const { return m_rows; }
    void setFilter(ledger::GlTypeFilter filter, bool unresolvedOnly);
    ledger::GlTypeFilter typeFilter() const { return m_filter; }
    bool unresolvedOnly() const { return m_unresolvedOnly; }
    // Editor rows shown, headings not counted.
    int shownRowCount() const { return static_cast<int>(m_shown.size()); }
    bool isHeading(int line) const;
    // Rows holding a template cell that was not a number and was read as 0.
    int unreadRowCount() const;
    // The user keeps 0 for every such cell; the rows stop being unresolved for it.
    void keepUnreadAsZero();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // An edit changed a row; the editor's figures need recomputing.
    void rowsEdited();

private:
    struct Line {
        bool heading;
        std::size_t row;  // index into m_rows; for a heading, its first row
    };
    bool isLine(const QModelIndex& index) const;
    void rebuildLines();
    void refilter();
    QVariant rowData(const ledger::GlEditorRow& row, int column, int role) const;

    std::vector<ledger::GlEditorRow> m_rows;
    std::vector<std::size_t> m_shown;
    std::vector<Line> m_lines;
    ledger::GlTypeFilter m_filter = ledger::GlTypeFilter::All;
    bool m_unresolvedOnly = true;
    bool m_refilterQueued = false;
};

// Editors for the GL table: choice lists for treatment and reason, line edits
// for note and amount. An empty note shows its hint.
class GlEditorDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace orvane::desktop
