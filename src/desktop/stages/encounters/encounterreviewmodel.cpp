/*
 * Implements a paged table model whose rows come from an asynchronous fetcher, plus a combo-box
 * delegate for its two editable cells. Changes to the search, type filter, review flag, page size,
 * sort or page update m_query or m_page and call fetch. Each fetch tags its request with a serial,
 * so only the newest reply replaces the rows. data() derives display text, edit values, choice
 * lists, colours and tooltips from each row's encounter. setData turns a chosen text into a
 * metadata change for the saver, patches the matching row on reply and fetches again.
 */
#include "stages/encounters/encounterreviewmodel.h"

#include "app/theme.h"
#include "claims/encounterdisplay.h"
#include "claims/encounterrules.h"
#include "common/text.h"

#include <QComboBox>

#include <algorithm>

namespace orvane::desktop {

namespace {

// Converts using the view's explicit length, so the view needs no terminating null.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// setData compares edits against opAttendanceText, which yields this same suffixed text, so
// re-picking the legacy entry saves nothing.
QString legacyText(const std::string& value) { return q(value) + " (Legacy)"; }

// Returns empty both when the type is missing and when it is an empty string; data() shows that as
// "Select..." in muted colour.
QString opAttendanceText(const store::Encounter& e) {
    if (!e.opAttendanceType || e.opAttendanceType->empty()) return {};
    return claims::isLegacyOpAttendance(*e.opAttendanceType) ? legacyText(*e.opAttendanceType) : q(*e.opAttendanceType);
}

}  // namespace

EncounterReviewModel::EncounterReviewModel(QObject* parent) : QAbstractTableModel(parent) {}

void EncounterReviewModel::setReadOnly(bool readOnly) {
    if (m_readOnly == readOnly) return;
    m_readOnly = readOnly;
    // Only EdTriage through OpAttendance are refreshed, because those are the only columns whose
    // editability in flags() depends on m_readOnly.
    if (!m_rows.empty()) emit dataChanged(index(0, EdTriage), index(rowCount() - 1, OpAttendance));
}

void EncounterReviewModel::setSearch(const QString& search) {
    // Trimmed before comparing, so padding a search with spaces triggers no refetch.
    const std::string s = search.trimmed().toStdString();
    if (s == m_query.search) return;
    m_query.search = s;
    // Back to the first page, because the old page index may lie beyond the new result count.
    m_page = 0;
    fetch();
}

void EncounterReviewModel::setTypeFilter(const QString& type) {
    if (type.toStdString() == m_query.type) return;
    m_query.type = type.toStdString();
    m_page = 0;
    fetch();
}

void EncounterReviewModel::setNeedsReviewOnly(bool on) {
    if (on == m_query.needsReviewOnly) return;
    m_query.needsReviewOnly = on;
    m_page = 0;
    fetch();
}

void EncounterReviewModel::setPageSize(int size) {
    // Zero and negative sizes are ignored, which keeps the division in pageCount from dividing by
    // zero.
    if (size <= 0 || size == m_pageSize) return;
    m_pageSize = size;
    m_page = 0;
    fetch();
}

void EncounterReviewModel::setPage(int page) {
    // Example: with 60 matches and 25 per page, pageCount is 3, so setPage(7) becomes 2. The early
    // return is skipped while no rows are loaded, so an empty page always fetches again.
    page = std::clamp(page, 0, std::max(0, pageCount() - 1));
    if (page == m_page && !m_rows.empty()) return;
    m_page = page;
    fetch();
}

void EncounterReviewModel::refresh() { fetch(); }

void EncounterReviewModel::clear() {
    // Bumping the serial makes the callback of any fetch still in flight drop its reply, so
    // cleared rows are not refilled.
    ++m_serial;
    beginResetModel();
    m_rows.clear();
    m_total = 0;
    m_page = 0;
    endResetModel();
}

int EncounterReviewModel::pageCount() const {
    // No matches still reports one page, so the text reads "Page 1 of 1" and setPage clamps to 0.
    if (m_total <= 0) return 1;
    // Ceiling division: 51 matches at 25 per page give (51 + 24) / 25 = 3 pages.
    return static_cast<int>((m_total + m_pageSize - 1) / m_pageSize);
}

void EncounterReviewModel::sort(int column, Qt::SortOrder order) {
    claims::ReviewSortColumn by;
    switch (column) {
    case Number: by = claims::ReviewSortColumn::Key; break;
    case EncounterId: by = claims::ReviewSortColumn::EncounterNumber; break;
    case Patient: by = claims::ReviewSortColumn::PatientId; break;
    case Type: by = claims::ReviewSortColumn::Type; break;
    case CostCenter: by = claims::ReviewSortColumn::CostCenter; break;
    default: return;  // the store sorts only these (dates are kept as the claims wrote them)
    }
    const bool descending = order == Qt::DescendingOrder;
    // The same column and direction again cause no refetch and no jump to page 0.
    if (by == m_query.sortColumn && descending == m_query.descending) return;
    m_query.sortColumn = by;
    m_query.descending = descending;
    m_page = 0;
    fetch();
}

void EncounterReviewModel::fetch() {
    // Without a fetcher nothing is queued, so neither m_pending nor the serial changes.
    if (!m_fetcher) return;
    // m_pending counts every outstanding reply, stale ones included, so loading() stays true until
    // all of them have returned.
    const std::uint64_t serial = ++m_serial;
    claims::ReviewQuery query = m_query;
    // Page 2 (0-based) at 25 per page gives offset 50 and limit 25.
    query.offset = static_cast<std::int64_t>(m_page) * m_pageSize;
    query.limit = m_pageSize;
    ++m_pending;
    m_fetcher(query, [this, serial](std::optional<claims::ReviewPage> page, QString error) {
        --m_pending;
        if (serial != m_serial) return;  // a newer request is on its way
        // The error is recorded even on failure, and the rows and total already shown are kept.
        m_error = error;
        if (!page) {
            emit pageLoaded();
            return;
        }
        beginResetModel();
        m_rows = std::move(page->rows);
        m_total = page->totalCount;
        endResetModel();
        // The filter shrank below the page shown: go to the last page.
        if (m_rows.empty() && m_total > 0 && m_page > 0) {
            // Example: on page index 2 with 25 per page, the total drops to 30, so pageCount is 2
            // and the page becomes index 1. pageLoaded is emitted only when that fetch replies.
            setPage(pageCount() - 1);
            return;
        }
        emit pageLoaded();
    });
}

QString EncounterReviewModel::showingText() const {
    // Page index 1, size 25 and 10 rows give "Showing 26 to 35".
    const std::int64_t first = m_rows.empty() ? 0 : static_cast<std::int64_t>(m_page) * m_pageSize + 1;
    const std::int64_t last = m_rows.empty() ? 0 : first + static_cast<std::int64_t>(m_rows.size()) - 1;
    return QString("Showing %1 to %2 of %3 encounters")
        .arg(q(text::groupDigits(first)), q(text::groupDigits(last)), q(text::groupDigits(m_total)));
}

QString EncounterReviewModel::pageText() const { return QString("Page %1 of %2").arg(m_page + 1).arg(pageCount()); }

int EncounterReviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int EncounterReviewModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant EncounterReviewModel::data(const QModelIndex& index, int role) const {
    // Rows beyond the loaded page return nothing rather than indexing past m_rows.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const claims::ReviewRow& r = m_rows[static_cast<std::size_t>(index.row())];
    const store::Encounter& e = r.encounter;
    const bool ed = claims::isEmergencyEncounter(e);
    const bool op = claims::isOutpatientEncounter(e);
    const bool flagged = e.opAttendanceNeedsReview.value_or(false);
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        // Numbering continues across pages: row 0 of page index 2 at size 25 shows 51.
        case Number: return static_cast<qint64>(m_page) * m_pageSize + index.row() + 1;
        case EncounterId: return q(e.encounterNumber);
        case Patient: return q(claims::maskedPatientId(e.patientId));
        case Type: return q(claims::shortPatientType(e.type));
        case StartDate:
            // An empty admission date is passed as nullopt so encounterDateText sees it as
            // missing.
            return q(claims::encounterDateText(e.admissionDate.empty() ? std::nullopt : std::optional(e.admissionDate)));
        case EndDate: return e.dischargeDate ? q(claims::encounterDateText(e.dischargeDate)) : QString("Open");
        case CostCenter: return r.costCenterName.empty() ? QString("Unmapped") : q(r.costCenterName);
        case EdTriage: {
            if (!ed) return QString("N/A");
            const auto t = claims::triageLevelText(e.edTriageLevel);
            return t.empty() ? QString("Select...") : q(t);
        }
        case OpAttendance: {
            if (!op) return QString("N/A");
            const QString value = opAttendanceText(e);
            if (value.isEmpty()) return QString("Select...");
            QString source = q(claims::opAttendanceSourceText(e.opAttendanceSource));
            // Displayed as two lines: the attendance value, then its source with the review
            // marker.
            if (flagged) source += QStringLiteral(" \u2022 Review needed");
            return value + "\n" + source;
        }
        // A flagged row shows "Needs Review" even when it is ready.
        case Status: return flagged ? QString("Needs Review") : (r.ready ? QString("Ready") : QString("Incomplete"));
        default: return {};
        }
    }
    // The edit value is the plain text the delegate looks up among the choices; a legacy value
    // carries the suffix that its extra choice also has.
    if (role == Qt::EditRole) {
        if (index.column() == EdTriage) return q(claims::triageLevelText(e.edTriageLevel));
        if (index.column() == OpAttendance) return opAttendanceText(e);
    }
    if (role == ChoicesRole) {
        // The leading empty choice lets the user clear the value. With only that entry, the
        // delegate creates no editor.
        QStringList choices{QString()};
        if (index.column() == EdTriage)
            for (auto t : claims::triageLevelTexts()) choices << q(t);
        if (index.column() == OpAttendance) {
            for (auto t : claims::opAttendanceTypes()) choices << q(t);
            // The legacy value is offered only on the row that already holds it, so it can stay
            // selected without becoming a general option.
            if (e.opAttendanceType && claims::isLegacyOpAttendance(*e.opAttendanceType))
                choices << legacyText(*e.opAttendanceType);
        }
        return choices;
    }
    if (role == Qt::ForegroundRole) {
        const auto& c = themeColors();
        if (index.column() == Status)
            return flagged ? c.warning : (r.ready ? c.success : c.danger);
        // Muted text marks cells that are not applicable, not yet set, or unmapped.
        if ((index.column() == EdTriage && (!ed || !e.edTriageLevel)) ||
            (index.column() == OpAttendance && (!op || opAttendanceText(e).isEmpty())) ||
            (index.column() == CostCenter && r.costCenterName.empty()))
            return c.mutedText;
    }
    // Shown with one decimal, for example 0.87 becomes "Confidence 0.9".
    if (role == Qt::ToolTipRole && index.column() == OpAttendance && op && e.opAttendanceConfidence)
        return QString("Confidence %1").arg(*e.opAttendanceConfidence, 0, 'f', 1);
    return {};
}

bool EncounterReviewModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Rejects the edit when flags() withholds editability (read-only, or the wrong encounter kind)
    // or when no saver is set.
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable) || !m_saver) return false;
    const auto row = static_cast<std::size_t>(index.row());
    const store::Encounter& e = m_rows[row].encounter;
    const QString text = value.toString();
    claims::EncounterMetadataChanges changes;
    if (index.column() == EdTriage) {
        std::optional<std::int64_t> level;
        const auto& texts = claims::triageLevelTexts();
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (q(texts[i]) == text) level = static_cast<std::int64_t>(i + 1);
        // Text that matches no level is refused.
        if (!text.isEmpty() && !level) return false;
        if (level == e.edTriageLevel) return false;
        changes.edTriageLevel = level;
    } else {
        if (text == opAttendanceText(e)) return false;  // the same value, or the legacy value kept
        changes.opAttendanceType = text.toStdString();
    }
    // The id is copied because the reply may arrive after m_rows was replaced, so the row is found
    // by id rather than by index.
    const std::string id = e.id;
    m_saver(id, changes, [this, id](std::optional<store::Encounter> stored, QString error) {
        if (stored) {
            for (std::size_t i = 0; i < m_rows.size(); ++i) {
                if (m_rows[i].encounter.id != id) continue;
                m_rows[i].encounter = std::move(*stored);
                emit dataChanged(this->index(static_cast<int>(i), 0), this->index(static_cast<int>(i), ColumnCount - 1));
                break;
            }
        }
        // Emitted on success and failure alike; an empty error means saved.
        emit editSaved(error);
        fetch();  // readiness and the filter may have changed
    });
    // true means the change was handed to the saver, not that the store confirmed it.
    return true;
}

Qt::ItemFlags EncounterReviewModel::flags(const QModelIndex& index) const {
    auto f = QAbstractTableModel::flags(index);
    // Read-only mode and rows outside the page keep the base flags, so nothing becomes editable.
    if (m_readOnly || !index.isValid() || index.row() >= rowCount()) return f;
    const store::Encounter& e = m_rows[static_cast<std::size_t>(index.row())].encounter;
    if (index.column() == EdTriage && claims::isEmergencyEncounter(e)) f |= Qt::ItemIsEditable;
    if (index.column() == OpAttendance && claims::isOutpatientEncounter(e)) f |= Qt::ItemIsEditable;
    return f;
}

QVariant EncounterReviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* titles[ColumnCount] = {"#",         "Encounter ID", "Patient",       "Type",   "Start Date",
                                              "End Date",  "Cost Center",  "ED Triage", "OP Attendance", "Status"};
    return section >= 0 && section < ColumnCount ? QString(titles[section]) : QVariant();
}

// ---------------------------------------------------------------- delegate

QWidget* ChoiceDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    const QStringList choices = index.data(EncounterReviewModel::ChoicesRole).toStringList();
    // Columns other than triage and OP attendance get only the empty choice, so no editor opens.
    if (choices.size() <= 1) return nullptr;
    auto* combo = new QComboBox(parent);
    combo->addItems(choices);
    // The edit commits and closes on the first pick, so a single click saves. The const_cast is
    // needed because the signals are non-const while this method is const.
    connect(combo, qOverload<int>(&QComboBox::activated), this, [this, combo] {
        auto* self = const_cast<ChoiceDelegate*>(this);
        emit self->commitData(combo);
        emit self->closeEditor(combo);
    });
    return combo;
}

void ChoiceDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // When the current value is not found, findText gives -1 and the empty choice is selected;
        // the list pops up at once.
        combo->setCurrentIndex(std::max(0, combo->findText(index.data(Qt::EditRole).toString())));
        combo->showPopup();
    }
}

void ChoiceDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    // setData matches currentText against the same texts that ChoicesRole offered.
    if (auto* combo = qobject_cast<QComboBox*>(editor)) model->setData(index, combo->currentText(), Qt::EditRole);
}

}  // namespace orvane::desktop
