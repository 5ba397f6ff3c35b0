/*
 * Lists the clinicians known to the active workspace with the specialty and sub-specialty chosen
 * for each, and runs the edits made from that list on a worker. The model keeps the rows and the
 * choices not yet saved, the delegate edits those choices with list pickers and draws the Save and
 * remove buttons, and the tab builds the screen and starts each store call. Every store call goes
 * through runLongAction, and its completion handler runs `render()` and either emits `refreshed`
 * or reloads. `m_loading` and `m_working` stop a second load or write from starting while one
 * runs, and `render()` makes the model read-only while a write runs or the stage is submitted.
 */
#include "stages/encounters/clinicianreviewtab.h"

#include "app/theme.h"
#include "claims/encounterrules.h"
#include "reference/vocabulary.h"
#include "shell/longaction.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"
#include "stages/encounters/encountersscreen.h"
#include "stages/encounters/listpicker.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QTableView>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {

// Passes the size along, so the view does not need to end in a null character; the bytes are read
// as UTF-8.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Keeps the order of `reference::dohSpecialties()`, which is the order the specialty picker shows.
QStringList specialtyOptions() {
    QStringList out;
    for (auto s : reference::dohSpecialties()) out << q(s);
    return out;
}

// Enter adds and Escape cancels in the add form.
class AddFormKeys : public QObject {
public:
    AddFormKeys(QObject* parent, std::function<void()> enter, std::function<void()> escape)
        : QObject(parent), m_enter(std::move(enter)), m_escape(std::move(escape)) {}
    // Only key presses are looked at. Return and keypad Enter both run the add action, and
    // returning true keeps the key from reaching the line edit. Every other event passes through
    // untouched.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_enter();
            return true;
        }
        if (key == Qt::Key_Escape) {
            m_escape();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_enter, m_escape;
};

}  // namespace

// ---------------------------------------------------------------- model

ClinicianReviewModel::ClinicianReviewModel(QObject* parent) : QAbstractTableModel(parent) {}

// Two passes over the same vector give the sort with no comparator. Pass 0 takes the unmapped
// clinicians and pass 1 the mapped ones, each in input order. For example [A mapped, B unmapped, C
// unmapped] becomes B, C, A.
void ClinicianReviewModel::setClinicians(std::vector<claims::KnownClinician> clinicians) {
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(clinicians.size());
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& c : clinicians) {
            if (c.mapped != (pass == 1)) continue;
            Row row;
            // A saved mapping fills the chosen specialty and sub-specialty, so Save is already
            // enabled on a mapped row. This read must come before `c` is moved from.
            if (c.mapping) {
                row.specialty = q(c.mapping->specialty);
                if (c.mapping->subSpecialty) row.subSpecialty = q(*c.mapping->subSpecialty);
            }
            row.known = std::move(c);
            m_rows.push_back(std::move(row));
        }
    }
    endResetModel();
}

// Returning early when nothing changes avoids a reset, which would close an open picker. A real
// change needs a reset because the flags of every cell depend on `m_readOnly`.
void ClinicianReviewModel::setReadOnly(bool readOnly) {
    if (m_readOnly == readOnly) return;
    beginResetModel();
    m_readOnly = readOnly;
    endResetModel();
}

// Linear search that returns the first row with that ID, or -1 when none has it.
int ClinicianReviewModel::rowOf(const QString& clinicianId) const {
    const std::string id = clinicianId.toStdString();
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].known.clinicianId == id) return static_cast<int>(i);
    return -1;
}

// Only needs a chosen specialty, not a changed one, so a mapped row can be saved again unchanged.
// The sub-specialty is optional.
bool ClinicianReviewModel::canSave(int row) const {
    return !m_readOnly && row >= 0 && row < rowCount() && !m_rows[static_cast<std::size_t>(row)].specialty.isEmpty();
}

// Tests for a stored mapping record, not the `mapped` flag, so only rows with something to delete
// get the remove button.
bool ClinicianReviewModel::canRemove(int row) const {
    return !m_readOnly && row >= 0 && row < rowCount() && m_rows[static_cast<std::size_t>(row)].known.mapping.has_value();
}

// Counts the stored `mapped` flag, not the choices made in the table. Picking a specialty leaves
// the count unchanged until the save finishes and the reload brings new rows.
std::int64_t ClinicianReviewModel::unmappedCount() const {
    std::int64_t n = 0;
    for (const auto& r : m_rows)
        if (!r.known.mapped) ++n;
    return n;
}

// `row` must be in range; nothing here checks it. The list is empty when no specialty is chosen,
// which makes the sub-specialty cell read-only and shows a dash in it.
QStringList ClinicianReviewModel::subSpecialtyOptions(int row) const {
    QStringList out;
    const QString& chosen = m_rows[static_cast<std::size_t>(row)].specialty;
    if (chosen.isEmpty()) return out;
    for (auto s : reference::subSpecialties(chosen.toStdString())) out << q(s);
    return out;
}

// The table is flat, so a valid parent has no children.
int ClinicianReviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ClinicianReviewModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ClinicianReviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Row& r = m_rows[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case ClinicianId: return q(r.known.clinicianId);
        case Specialty: return r.specialty.isEmpty() ? QString("Select Specialty...") : r.specialty;
        case SubSpecialty:
            if (!r.subSpecialty.isEmpty()) return r.subSpecialty;
            // A chosen value is shown as it is. Otherwise the prompt is shown only when the chosen
            // specialty has sub-specialties, and a dash when it has none or no specialty is chosen
            // yet.
            return subSpecialtyOptions(index.row()).isEmpty() ? QString("\u2014") : QString("Select SubSpecialty...");
        case Status: return r.known.mapped ? QString("Mapped") : QString("Unmapped");
        default: return {};
        }
    }
    if (role == Qt::EditRole) {
        if (index.column() == Specialty) return r.specialty;
        if (index.column() == SubSpecialty) return r.subSpecialty;
    }
    // Placeholder text is drawn muted, and the status is drawn with the success or warning colour.
    if (role == Qt::ForegroundRole) {
        const auto& c = themeColors();
        if ((index.column() == Specialty && r.specialty.isEmpty()) ||
            (index.column() == SubSpecialty && r.subSpecialty.isEmpty()))
            return c.mutedText;
        if (index.column() == Status) return r.known.mapped ? c.success : c.warning;
    }
    // The tooltip appears only on rows where `paint` draws the remove button.
    if (role == Qt::ToolTipRole && index.column() == Actions && canRemove(index.row())) return QString("Remove clinician");
    return {};
}

// Returns false without emitting a signal when the value is unchanged, when the model is
// read-only, or when the role is not EditRole.
bool ClinicianReviewModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || m_readOnly) return false;
    Row& r = m_rows[static_cast<std::size_t>(index.row())];
    const QString v = value.toString();
    if (index.column() == Specialty) {
        if (v == r.specialty) return false;
        r.specialty = v;
        r.subSpecialty.clear();  // another specialty clears the sub-specialty
        // The range from Specialty to Actions repaints the cleared sub-specialty and the Save
        // button, whose enabled state depends on the specialty.
        emit dataChanged(this->index(index.row(), Specialty), this->index(index.row(), Actions));
        return true;
    }
    if (index.column() == SubSpecialty) {
        // A non-empty value must be one of the options for the current specialty, and an empty
        // value clears the choice.
        if (v == r.subSpecialty || (!v.isEmpty() && !subSpecialtyOptions(index.row()).contains(v))) return false;
        r.subSpecialty = v;
        emit dataChanged(index, index);
        return true;
    }
    return false;
}

// Read-only keeps the default flags, so no cell opens an editor.
Qt::ItemFlags ClinicianReviewModel::flags(const QModelIndex& index) const {
    auto f = QAbstractTableModel::flags(index);
    if (m_readOnly) return f;
    if (index.column() == Specialty) f |= Qt::ItemIsEditable;
    // Matches the dash in `data`: a sub-specialty cell with no options cannot be edited.
    if (index.column() == SubSpecialty && !subSpecialtyOptions(index.row()).isEmpty()) f |= Qt::ItemIsEditable;
    return f;
}

QVariant ClinicianReviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Indexed by the `Column` enum, so this order must stay in step with it.
    static const char* titles[ColumnCount] = {"Clinician ID", "Specialty", "SubSpecialty", "Status", "Actions"};
    return section >= 0 && section < ColumnCount ? QString(titles[section]) : QVariant();
}

// ---------------------------------------------------------------- delegate

QWidget* ClinicianReviewDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    // Returns no editor for any model other than `ClinicianReviewModel`, and for any column other
    // than the two specialty columns.
    const auto* model = qobject_cast<const ClinicianReviewModel*>(index.model());
    if (!model) return nullptr;
    ListPicker* picker = nullptr;
    if (index.column() == ClinicianReviewModel::Specialty) {
        picker = new ListPicker("Select Specialty...", parent);
        QStringList suggested;
        // Specialties suggested from the licence ID are passed to the picker next to the full
        // list.
        for (const auto& s : claims::suggestSpecialtiesForLicence(model->clinician(index.row()).clinicianId))
            suggested << q(s);
        picker->setOptions(specialtyOptions(), suggested);
    } else if (index.column() == ClinicianReviewModel::SubSpecialty) {
        picker = new ListPicker("Select SubSpecialty...", parent);
        picker->setOptions(model->subSpecialtyOptions(index.row()));
    } else {
        return nullptr;
    }
    // A single choice commits and closes the editor at once, with no need to leave the cell. The
    // `const_cast` is needed because `createEditor` is const while the signals it emits are not.
    connect(picker, &ListPicker::valueChosen, this, [this, picker] {
        auto* self = const_cast<ClinicianReviewDelegate*>(this);
        emit self->commitData(picker);
        emit self->closeEditor(picker);
    });
    return picker;
}

void ClinicianReviewDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // Opens the picker on the value chosen now, which is empty when nothing is chosen.
    if (auto* p = qobject_cast<ListPicker*>(editor)) p->setValue(index.data(Qt::EditRole).toString());
}

void ClinicianReviewDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    // An empty picker value writes nothing, so closing the picker without a choice keeps the
    // earlier value.
    if (auto* p = qobject_cast<ListPicker*>(editor))
        if (!p->value().isEmpty()) model->setData(index, p->value(), Qt::EditRole);
}

// Save starts at x+6 and is 64 wide, so it ends at x+70, with a 4-pixel inset at the top and at
// the bottom. `paint` and `editorEvent` both use these rects, which keeps the clicks in line with
// the drawing.
QRect ClinicianReviewDelegate::saveRect(const QRect& cell) {
    return QRect(cell.left() + 6, cell.top() + 4, 64, cell.height() - 8);
}

// Remove starts at x+76, 6 pixels after Save, and ends at x+106. This fits inside the 116-pixel
// width that `sizeHint` gives the column.
QRect ClinicianReviewDelegate::removeRect(const QRect& cell) {
    return QRect(cell.left() + 76, cell.top() + 4, 30, cell.height() - 8);
}

// Save is always drawn and is enabled only when `canSave` holds. Remove is drawn only when
// `canRemove` holds.
void ClinicianReviewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.column() != ClinicianReviewModel::Actions) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const auto* model = qobject_cast<const ClinicianReviewModel*>(index.model());
    // Draws with the view's own style when there is one, so the buttons look like the buttons
    // around them.
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    QStyleOptionButton save;
    save.rect = saveRect(option.rect);
    save.text = "Save";
    save.state = QStyle::State_Raised | (model && model->canSave(index.row()) ? QStyle::State_Enabled : QStyle::State_None);
    style->drawControl(QStyle::CE_PushButton, &save, painter, option.widget);
    if (model && model->canRemove(index.row())) {
        QStyleOptionButton remove;
        remove.rect = removeRect(option.rect);
        remove.text = QStringLiteral("\u2715");
        remove.state = QStyle::State_Raised | QStyle::State_Enabled;
        style->drawControl(QStyle::CE_PushButton, &remove, painter, option.widget);
    }
}

QSize ClinicianReviewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Every row is at least 34 pixels high, so the buttons keep their height.
    s.setHeight(std::max(s.height(), 34));
    if (index.column() == ClinicianReviewModel::Actions) s.setWidth(116);
    return s;
}

// Any mouse release in the actions column is consumed, even outside the buttons. `canSave` and
// `canRemove` are checked again, so a click on a disabled Save emits nothing.
bool ClinicianReviewDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) {
    if (index.column() == ClinicianReviewModel::Actions && event->type() == QEvent::MouseButtonRelease) {
        const auto* m = qobject_cast<const ClinicianReviewModel*>(model);
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (m && saveRect(option.rect).contains(pos) && m->canSave(index.row())) emit saveClicked(index.row());
        else if (m && removeRect(option.rect).contains(pos) && m->canRemove(index.row())) emit removeClicked(index.row());
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---------------------------------------------------------------- tab

ClinicianReviewTab::ClinicianReviewTab(EncountersScreen& screen, ShellContext& ctx, QWidget* parent)
    : EncountersTab(screen, ctx, parent), m_model(new ClinicianReviewModel(this)), m_delegate(new ClinicianReviewDelegate(this)) {
    setObjectName("clinicianReviewTab");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 0);
    auto* card = ui::card("card", this);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(18, 14, 18, 14);
    v->setSpacing(10);
    outer->addWidget(card, 1);

    auto* top = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->addWidget(ui::label("Individual Clinician Mappings", "sectionTitle", card));
    titles->addWidget(ui::wrapped("Review clinician mappings or override individual entries as needed", "muted", card));
    top->addLayout(titles, 1);
    m_badge = ui::label("", "chip", card);
    m_badge->setObjectName("clinicianBadge");
    top->addWidget(m_badge, 0, Qt::AlignTop);
    m_importRoster = ui::button("Import HR Roster", nullptr, card);
    m_importRoster->setObjectName("importRoster");
    m_importRoster->setToolTip("Import from HR system CSV/XLSX with exact clinician-specialty mappings (overrides prefix mappings)");
    // The dialog returns an empty path when cancelled, and then nothing is imported.
    connect(m_importRoster, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, "Import HR Roster", {}, "Roster files (*.csv *.xlsx)");
        if (!path.isEmpty()) importRoster(path);
    });
    top->addWidget(m_importRoster, 0, Qt::AlignTop);
    m_addButton = ui::button("Add Clinician", "primary", card);
    m_addButton->setObjectName("addClinician");
    connect(m_addButton, &QPushButton::clicked, this, &ClinicianReviewTab::showAddForm);
    top->addWidget(m_addButton, 0, Qt::AlignTop);
    v->addLayout(top);

    m_addForm = ui::card("softCard", card);
    auto* af = new QVBoxLayout(m_addForm);
    af->setContentsMargins(14, 10, 14, 10);
    af->addWidget(ui::label("Clinician License ID", nullptr, m_addForm));
    auto* addRow = new QHBoxLayout();
    m_addEdit = new QLineEdit(m_addForm);
    m_addEdit->setObjectName("addClinicianId");
    m_addEdit->setPlaceholderText("e.g., D12345, GD98765");
    addRow->addWidget(m_addEdit, 1);
    auto* add = ui::button("Add", "primary", m_addForm);
    auto* cancel = ui::button("Cancel", nullptr, m_addForm);
    addRow->addWidget(add);
    addRow->addWidget(cancel);
    af->addLayout(addRow);
    m_addError = ui::label("", "error", m_addForm);
    m_addError->hide();
    af->addWidget(m_addError);
    af->addWidget(ui::label("Add clinicians manually for cash patients or specialists without claims", "muted", m_addForm));
    m_addForm->hide();
    v->addWidget(m_addForm);
    // The Cancel button and Escape share this: the form is hidden and the typed ID is cleared.
    const auto hideForm = [this] {
        m_addForm->hide();
        m_addEdit->clear();
    };
    connect(add, &QPushButton::clicked, this, [this] { addClinician(m_addEdit->text()); });
    connect(cancel, &QPushButton::clicked, this, hideForm);
    // The filter is parented to the line edit, so it is deleted along with it.
    m_addEdit->installEventFilter(new AddFormKeys(m_addEdit, [this] { addClinician(m_addEdit->text()); }, hideForm));
    // Typing clears the last add error.
    connect(m_addEdit, &QLineEdit::textChanged, this, [this] {
        m_addError->clear();
        m_addError->hide();
    });

    m_notice = ui::card("warningCard", card);
    auto* nv = new QHBoxLayout(m_notice);
    nv->setContentsMargins(14, 10, 14, 10);
    auto* nt = new QVBoxLayout();
    m_noticeTitle = ui::label("", "sectionTitle", m_notice);
    nt->addWidget(m_noticeTitle);
    nt->addWidget(ui::wrapped("Use Prefix Mapping to bulk-map by license prefix, or map individually below", "muted", m_notice));
    nv->addLayout(nt, 1);
    auto* goPrefix = ui::button("Go to Prefix Mapping", nullptr, m_notice);
    connect(goPrefix, &QPushButton::clicked, this, [this] { m_screen.openTab("prefix"); });
    nv->addWidget(goPrefix, 0, Qt::AlignVCenter);
    m_notice->hide();
    v->addWidget(m_notice);

    m_table = new QTableView(card);
    m_table->setObjectName("clinicianTable");
    m_table->setModel(m_model);
    m_table->setItemDelegate(m_delegate);
    // With every edit trigger on, a single click on an editable cell opens its picker.
    m_table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(36);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(ClinicianReviewModel::ClinicianId, 150);
    m_table->setColumnWidth(ClinicianReviewModel::Specialty, 300);
    m_table->setColumnWidth(ClinicianReviewModel::SubSpecialty, 240);
    m_table->setColumnWidth(ClinicianReviewModel::Status, 100);
    m_table->setMinimumHeight(360);
    v->addWidget(m_table, 1);
    // The delegate reports clicks by row, and the tab checks the row again before it writes.
    connect(m_delegate, &ClinicianReviewDelegate::saveClicked, this, &ClinicianReviewTab::saveRow);
    connect(m_delegate, &ClinicianReviewDelegate::removeClicked, this, &ClinicianReviewTab::removeRow);

    m_empty = ui::wrapped("Import claims files to see clinicians, or click \"Add Clinician\" to add them manually", "muted", card);
    m_empty->setObjectName("clinicianEmpty");
    static_cast<QLabel*>(m_empty)->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(120);
    m_empty->hide();
    v->addWidget(m_empty);
}

// Without a workspace the model is emptied and drawn at once. With one, a second load while the
// first is still running returns at once, after `markFresh()`. The clinicians are read on a worker
// from a copy of the workspace ID.
void ClinicianReviewTab::reload() {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    markFresh();
    if (!workspaceId) {
        m_model->setClinicians({});
        render();
        return;
    }
    if (m_loading) return;
    m_loading = true;
    const std::string ws = *workspaceId;
    runLongAction<std::vector<claims::KnownClinician>, ProgressSnapshot>(
        m_ctx, this,
        [ws](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) { return claims::listKnownClinicians(s, ws); },
        {},
        [this](LongActionOutcome<std::vector<claims::KnownClinician>> outcome) {
            m_loading = false;
            // A failed read reports the error and keeps the rows shown before.
            if (outcome.value) m_model->setClinicians(std::move(*outcome.value));
            else m_ctx.error("Could not read clinicians", outcome.error);
            render();
            emit refreshed();
        });
}

// Edits are blocked while the stage is submitted or a write runs, so the rows cannot change under
// a running write.
void ClinicianReviewTab::render() {
    const bool locked = m_screen.submitted();
    m_model->setReadOnly(locked || m_working);
    const auto unmapped = m_model->unmappedCount();
    // For example, 3 unmapped gives "3 Unmapped" with the warning badge role, and 0 gives "All
    // Mapped". The badge is hidden when there are no rows.
    m_badge->setText(unmapped == 0 ? QString("All Mapped") : QString("%1 Unmapped").arg(unmapped));
    ui::setProp(m_badge, "role", unmapped == 0 ? "chip" : "warningBadge");
    m_badge->setVisible(m_model->rowCount() > 0);
    // An empty string removes the tab badge when nothing is unmapped.
    m_screen.setTabBadge("clinicians", unmapped > 0 ? QString::number(unmapped) : QString());
    m_noticeTitle->setText(QString("%1 clinicians need mapping").arg(unmapped));
    m_notice->setVisible(unmapped > 0);
    const bool empty = m_model->rowCount() == 0;
    m_table->setVisible(!empty);
    m_empty->setVisible(empty);
    m_importRoster->setText(m_working ? "Importing..." : "Import HR Roster");
    m_importRoster->setEnabled(!locked && !m_working);
    m_addButton->setEnabled(!locked && !m_working);
}

// `isHidden` follows only the badge's own hide, so the text can be read while the tab is not on
// screen.
QString ClinicianReviewTab::badgeText() const { return m_badge->isHidden() ? QString() : m_badge->text(); }

QString ClinicianReviewTab::addError() const { return m_addError->text(); }

bool ClinicianReviewTab::addFormVisible() const { return !m_addForm->isHidden(); }

void ClinicianReviewTab::showAddForm() {
    m_addForm->show();
    m_addEdit->setFocus();
}

// Does nothing when there is no workspace or another write is running. The render right after
// `m_working` is set makes the table read-only and disables both header buttons before the worker
// starts.
void ClinicianReviewTab::write(std::function<Result<std::string>(store::Store&, const std::string&)> work,
                               const QString& failureTitle, std::function<void(const std::string&)> onSuccess) {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    if (!workspaceId || m_working) return;
    m_working = true;
    render();
    const std::string ws = *workspaceId;
    runLongAction<Result<std::string>, ProgressSnapshot>(
        m_ctx, this,
        [ws, work](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) { return work(s, ws); },
        {},
        [this, failureTitle, onSuccess](LongActionOutcome<Result<std::string>> outcome) {
            m_working = false;
            // An empty failure text means success. On failure the rows stay as they were, and only
            // the render and `refreshed` follow.
            const QString failure = failureText(outcome);
            if (!failure.isEmpty()) {
                m_ctx.error(failureTitle, failure);
                render();
                emit refreshed();
                return;
            }
            // `onSuccess` gets the string held by the successful result, before the stage is told
            // that its data changed.
            if (onSuccess) onSuccess(**outcome.value);
            m_screen.stageDataChanged();
            reload();  // at once, even while the tab is hidden
        });
}

// The row's values are copied out on the GUI thread, because the worker must not read the model.
// An empty sub-specialty becomes `std::nullopt`.
void ClinicianReviewTab::saveRow(int row) {
    if (!m_model->canSave(row)) return;
    const std::string id = m_model->clinician(row).clinicianId;
    const std::string chosen = m_model->chosenSpecialty(row).toStdString();
    const QString subText = m_model->chosenSubSpecialty(row);
    std::optional<std::string> sub;
    if (!subText.isEmpty()) sub = subText.toStdString();
    write(
        [id, chosen, sub](store::Store& s, const std::string& ws) {
            return claims::mapClinicianManually(s, ws, id, chosen,
                                                sub ? std::optional<std::string_view>(*sub) : std::nullopt);
        },
        "Save Failed");
}

// The delete is keyed by the mapping record's ID, and the lambda returns that ID so that `write`
// sees success.
void ClinicianReviewTab::removeRow(int row) {
    if (!m_model->canRemove(row)) return;
    const std::string mappingId = m_model->clinician(row).mapping->id;
    write(
        [mappingId](store::Store& s, const std::string&) -> Result<std::string> {
            claims::deleteClinicianMapping(s, mappingId);
            return mappingId;
        },
        "Remove Failed");
}

// Does not use `write`, because a failure here puts its message under the field instead of in a
// notice. The form then stays open with the typed text kept.
void ClinicianReviewTab::addClinician(const QString& typedId) {
    if (m_working) return;
    const std::string typed = typedId.toStdString();
    const auto workspaceId = m_ctx.activeWorkspaceId();
    if (!workspaceId) return;
    // The ID's checks give their message under the field, not as a notice.
    m_working = true;
    render();
    const std::string ws = *workspaceId;
    runLongAction<Result<std::string>, ProgressSnapshot>(
        m_ctx, this,
        [ws, typed](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) {
            return claims::addClinicianByHand(s, ws, typed);
        },
        {},
        [this](LongActionOutcome<Result<std::string>> outcome) {
            m_working = false;
            const QString failure = failureText(outcome);
            if (!failure.isEmpty()) {
                m_addError->setText(failure);
                m_addError->show();
                render();
                emit refreshed();
                return;
            }
            // On success the form closes and clears before the reload.
            m_addForm->hide();
            m_addEdit->clear();
            m_screen.stageDataChanged();
            reload();
        });
}

// The active period is read on the GUI thread and passed to the worker with the file path. On
// success the import's message is shown as a success notice.
void ClinicianReviewTab::importRoster(const QString& path) {
    const std::string file = path.toStdString();
    const auto period = m_ctx.activePeriodId();
    write(
        [file, period](store::Store& s, const std::string& ws) -> Result<std::string> {
            auto r = claims::importClinicianRoster(s, ws, file, period);
            if (!r) return r.errorValue();
            return r->message;
        },
        "Roster Import Failed", [this](const std::string& message) { m_ctx.success("HR Roster Imported", q(message)); });
}

}  // namespace orvane::desktop
