#pragma once
// The review table as a model over the store: it holds one page of the
// encounters that match the filter, asks its fetcher for another page when the
// page, the filter or the sort order changes, and sends triage and OP
// attendance edits to its saver. Filtering, sorting and paging all happen in
// the store, so a million encounters never reach the widgets.

#include "claims/encounterreview.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <functional>

namespace orvane::desktop {

class EncounterReviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Number = 0,
        EncounterId,
        Patient,
        Type,
        StartDate,
        EndDate,
        CostCenter,
        EdTriage,
        OpAttendance,
        Status,
        ColumnCount
    };
    // Extra item data: the choices of an editable cell, and whether the cell is a choice at all.
    enum Role { ChoicesRole = Qt::UserRole + 1, SourceRole };

    // Runs a query (usually on a worker) and calls back on the GUI thread with
    // the page, or with an error text.
    using Fetcher = std::function<void(const claims::ReviewQuery&,
                                       std::function<void(std::optional<claims::ReviewPage>, QString)>)>;
    // Writes one encounter's changes (usually on a worker) and calls back with
    // the stored encounter, or with an error text.
    using Saver = std::function<void(const std::string& encounterId, const claims::EncounterMetadataChanges&,
                                     std::function<void(std::optional<store::Encounter>, QString)>)>;

    explicit EncounterReviewModel(QObject* parent = nullptr);
    void setFetcher(Fetcher fetcher) { m_fetcher = std::move(fetcher); }
    void setSaver(Saver saver) { m_saver = std::move(saver); }
    void setReadOnly(bool readOnly);

    // ------------------------------------------------------------ the query
    void setSearch(const QString& search);
    // A patient type ("inpatient", ...), or empty for all.
    void setTypeFilter(const QString& type);
    void setNeedsReviewOnly(bool on);
    void setPageSize(int size);
    void setPage(int page);  // 0-based
    // Reads the current page again (after an outside change).
    void refresh();
    // Drops the page (another workspace): nothing until the next refresh.
    void clear();

    const claims::ReviewQuery& query() const { return m_query; }
    int page() const { return m_page; }
    int pageSize() const { return m_pageSize; }
    int pageCount() const;
    std::int64_t totalCount() const { return m_total; }
    bool loading() const { return m_pending > 0; }
    QString lastError() const { return m_error; }
    const claims::ReviewRow& row(int r) const { return m_rows[static_cast<std::size_t>(r)]; }
    // "Showing {a} to {b} of {n} encounters" and "Page {p} of {pages}".
    QString showingText() const;
    QString pageText() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // A page arrived (or failed: see lastError).
    void pageLoaded();
    // An edit was saved (or failed: the text says why).
    void editSaved(const QString& error);

private:
    void fetch();

    Fetcher m_fetcher;
    Saver m_saver;
    claims::ReviewQuery m_query;
    int m_page = 0;
    int m_pageSize = 25;
    std::vector<claims::ReviewRow> m_rows;
    std::int64_t m_total = 0;
    std::uint64_t m_serial = 0;
    int m_pending = 0;
    QString m_error;
    bool m_readOnly = false;
};

// Drop-down editors for the triage and OP attendance cells.
class ChoiceDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

}  // namespace orvane::desktop
