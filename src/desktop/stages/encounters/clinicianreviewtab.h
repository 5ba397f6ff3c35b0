#pragma once
// The Encounters tab "3. Clinician Review": every known clinician with its
// specialty and sub-specialty, mapped one at a time ("Save") or removed, a
// clinician added by hand, and the HR roster import. Unmapped clinicians are
// listed first.

#include "claims/clinicianmappings.h"
#include "stages/encounters/encounterstab.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QVBoxLayout;

namespace orvane::desktop {

// The clinicians with the specialty and sub-specialty chosen in the table
// (saved only by "Save").
class ClinicianReviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ClinicianId = 0, Specialty, SubSpecialty, Status, Actions, ColumnCount };
    explicit ClinicianReviewModel(QObject* parent = nullptr);

    // Unmapped clinicians first, then the mapped ones, each in the given order.
    void setClinicians(std::vector<claims::KnownClinician> clinicians);
    void setReadOnly(bool readOnly);
    const claims::KnownClinician& clinician(int row) const { return m_rows[static_cast<std::size_t>(row)].known; }
    QString chosenSpecialty(int row) const { return m_rows[static_cast<std::size_t>(row)].specialty; }
    QString chosenSubSpecialty(int row) const { return m_rows[static_cast<std::size_t>(row)].subSpecialty; }
    int rowOf(const QString& clinicianId) const;
    bool canSave(int row) const;
    bool canRemove(int row) const;
    std::int64_t unmappedCount() const;
    QStringList subSpecialtyOptions(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Row {
        claims::KnownClinician known;
        QString specialty;
        QString subSpecialty;
    };
    std::vector<Row> m_rows;
    bool m_readOnly = false;
};

// The pickers of the specialty columns and the "Save" and remove buttons of the actions column.
class ClinicianReviewDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void saveClicked(int row);
    void removeClicked(int row);

private:
    static QRect saveRect(const QRect& cell);
    static QRect removeRect(const QRect& cell);
};

class ClinicianReviewTab : public EncountersTab {
    Q_OBJECT
public:
    ClinicianReviewTab(EncountersScreen& screen, ShellContext& ctx, QWidget* parent = nullptr);

    void reload() override;
    bool busy() const override { return m_loading || m_working; }

    ClinicianReviewModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    // Actions of the table and the header (also used by tests).
    void saveRow(int row);
    void removeRow(int row);
    void showAddForm();
    void addClinician(const QString& typedId);
    void importRoster(const QString& path);
    QString addError() const;
    bool addFormVisible() const;
    QString badgeText() const;

private:
    void render();
    // Runs a write on a worker; reloads the stage's data when it succeeded.
    void write(std::function<Result<std::string>(store::Store&, const std::string&)> work, const QString& failureTitle,
               std::function<void(const std::string&)> onSuccess = {});

    ClinicianReviewModel* m_model;
    ClinicianReviewDelegate* m_delegate;
    QTableView* m_table;
    QLabel* m_badge;
    QPushButton* m_importRoster;
    QPushButton* m_addButton;
    QWidget* m_addForm;
    QLineEdit* m_addEdit;
    QLabel* m_addError;
    QWidget* m_notice;
    QLabel* m_noticeTitle;
    QWidget* m_empty;
    bool m_loading = false;
    bool m_working = false;
};

}  // namespace orvane::desktop
