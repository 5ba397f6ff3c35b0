/*
 * Presents GL editor rows as a flat table in which the visible rows are interleaved with heading
 * lines, one before each run of rows from the same cost centre. The model keeps every row in
 * m_rows, the indices that pass the type and unresolved filters in m_shown, and the resulting
 * heading and row lines in m_lines. Display and edit values are produced per column from the row.
 * Edits are checked against the reference vocabulary and applied through the ledger's edit
 * functions. The filter is then rerun on a queued call, so a row that became resolved drops out
 * once its editor has closed. The delegate supplies combo boxes for treatment and reason and line
 * edits for note and amount, and it paints the note hint in an empty note cell.
 */
#include "stages/glentry/gleditormodel.h"

#include "common/money.h"
#include "reference/vocabulary.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <charconv>

namespace orvane::desktop {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The amount as typed: every digit it holds, so that committing an unchanged field changes nothing.
QString amountText(double amount) {
    // Zero shows as an empty field rather than 0, so an untouched amount looks blank.
    if (amount == 0) return {};
    char buf[96];
    // to_chars in fixed format writes the shortest digits that read back as the same double, with
    // no exponent, so 1250.5 is shown as "1250.5" and reparsing it gives the same value.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, amount, std::chars_format::fixed);
    // Only values whose fixed form does not fit in the buffer, such as very large magnitudes, fall
    // back to 17 significant digits.
    if (ec != std::errc()) return QString::number(amount, 'g', 17);
    return QString::fromLatin1(buf, static_cast<int>(end - buf));
}

QString includedText(const ledger::GlEditorRow& r) {
    // A zero included amount shows as a dash, and any other amount in whole dirhams. For the
    // percent treatment the stored percentage follows, or 0 when none is stored, for example "
    // (40%)".
    QString text = r.adjustedAmount == 0 ? QStringLiteral("-") : qs(money::formatAed(r.adjustedAmount, money::kAedWhole));
    if (r.inclusionMethod == ledger::treatment::Percent)
        text += QStringLiteral("  (%1%)").arg(r.inclusionPercent.value_or(0));
    return text;
}

}  // namespace

GlEditorModel::GlEditorModel(QObject* parent) : QAbstractTableModel(parent) {}

// Rejects indices from another model and rows or columns beyond the current lines, so data,
// setData and flags never read past m_lines.
bool GlEditorModel::isLine(const QModelIndex& index) const {
    return index.isValid() && index.model() == this && index.row() < static_cast<int>(m_lines.size()) &&
           index.column() < ColumnCount;
}

void GlEditorModel::setRows(std::vector<ledger::GlEditorRow> rows) {
    // Both setters reset the model around the rebuild, since the number of lines can change and
    // headings can move.
    beginResetModel();
    m_rows = std::move(rows);
    rebuildLines();
    endResetModel();
}

void GlEditorModel::setFilter(ledger::GlTypeFilter filter, bool unresolvedOnly) {
    beginResetModel();
    m_filter = filter;
    m_unresolvedOnly = unresolvedOnly;
    rebuildLines();
    endResetModel();
}

// A heading is emitted whenever the cost-centre id differs from that of the previous shown row.
// For shown rows with centres A, A, B the lines are heading A, A, A, heading B, B. A centre whose
// rows are not adjacent in m_shown gets a heading for each run. lastCentre points into m_rows,
// which is not changed during the loop.
void GlEditorModel::rebuildLines() {
    m_shown = ledger::visibleGlRows(m_rows, m_filter, m_unresolvedOnly);
    m_lines.clear();
    const std::string* lastCentre = nullptr;
    for (const std::size_t i : m_shown) {
        if (!lastCentre || *lastCentre != m_rows[i].costCenterId) {
            lastCentre = &m_rows[i].costCenterId;
            m_lines.push_back({true, i});
        }
        m_lines.push_back({false, i});
    }
}

void GlEditorModel::refilter() {
    // Skips the reset when the same rows would be shown. A reset would drop the view's current
    // index and any open editor.
    if (ledger::visibleGlRows(m_rows, m_filter, m_unresolvedOnly) == m_shown) return;
    beginResetModel();
    rebuildLines();
    endResetModel();
}

bool GlEditorModel::isHeading(int line) const {
    return line >= 0 && line < static_cast<int>(m_lines.size()) && m_lines[static_cast<std::size_t>(line)].heading;
}

int GlEditorModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

int GlEditorModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant GlEditorModel::data(const QModelIndex& index, int role) const {
    if (!isLine(index)) return {};
    const Line& line = m_lines[static_cast<std::size_t>(index.row())];
    const auto& r = m_rows[line.row];
    // The heading and row-index roles answer for every column, before the per-column handling.
    if (role == HeadingRole) return line.heading;
    if (role == RowIndexRole) return line.heading ? -1 : static_cast<int>(line.row);
    if (!line.heading) return rowData(r, index.column(), role);
    // A heading carries text only in the cost-type column; the screen spans that cell across the
    // whole line.
    if (index.column() != CostTypeColumn) return {};
    // The heading's fields come from the first row of its run, as name (code) — type — bucket,
    // with a dash when that row has no bucket.
    if (role == Qt::DisplayRole)
        return QStringLiteral("%1 (%2) \u2014 %3 \u2014 %4")
            .arg(qs(r.costCenterName), qs(r.costCenterCode), qs(r.costCenterType),
                 r.bucket ? qs(*r.bucket) : QStringLiteral("-"));
    if (role == Qt::FontRole) {
        QFont f;
        f.setBold(true);
        return f;
    }
    return {};
}

QVariant GlEditorModel::rowData(const ledger::GlEditorRow& r, int column, int role) const {
    const bool display = role == Qt::DisplayRole;
    const bool edit = role == Qt::EditRole;
    switch (column) {
    case CostTypeColumn:
        if (display) return qs(r.costType) + "  " + qs(r.costTypeLabel) + (r.isException ? "  (exception)" : "");
        break;
    case TreatmentColumn:
        if (display) return qs(reference::inclusionMethodLabel(r.inclusionMethod));
        // The edit role gives the method key, which the delegate's combo matches against its item
        // data, while display shows the label.
        if (edit) return qs(r.inclusionMethod);
        break;
    case ReasonColumn:
        // A row without a reason code shows "(code)" as a prompt but edits as empty, matching the
        // empty-data first item of the reason combo.
        if (display) return r.exclusionReasonCode ? qs(*r.exclusionReasonCode) : QStringLiteral("(code)");
        if (edit) return r.exclusionReasonCode ? qs(*r.exclusionReasonCode) : QString();
        break;
    case NoteColumn:
        if (display || edit) return qs(r.exclusionReason.value_or(""));
        // The note hint exists only once a reason code is set: "Required" when that reason needs a
        // note, otherwise "Note". The delegate paints it in empty note cells.
        if (role == PlaceholderRole && r.exclusionReasonCode)
            return reference::reasonNeedsNote(*r.exclusionReasonCode) ? QStringLiteral("Required") : QStringLiteral("Note");
        break;
    case AmountColumn:
        // Cells the file could not read as numbers get "(read as 0)" in display only, so the edit
        // text stays a plain amount. amountText returns empty for zero, so the literal 0 is
        // written here instead.
        if (display && !r.unreadNumbers.empty())
            return (r.amount == 0 ? QStringLiteral("0") : amountText(r.amount)) + QStringLiteral("  (read as 0)");
        if (display || edit) return amountText(r.amount);
        if (role == Qt::ToolTipRole && !r.unreadNumbers.empty()) {
            QStringList columns;
            for (const auto& c : r.unreadNumbers) columns << qs(c);
            // Names every unread column of the row, joined by commas.
            return QStringLiteral("%1 in the file was not a number and was read as 0. Type the amount, or keep 0.")
                .arg(columns.join(", "));
        }
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case IncludedColumn:
        if (display) return includedText(r);
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        break;
    default:
        break;
    }
    return {};
}

// Counts over all rows, not only the shown ones.
int GlEditorModel::unreadRowCount() const {
    return static_cast<int>(std::count_if(m_rows.begin(), m_rows.end(),
                                          [](const ledger::GlEditorRow& r) { return !r.unreadNumbers.empty(); }));
}

// Applies the ledger's keep rule to every row and refilters at once, since rows may stop being
// unresolved. rowsEdited then lets the figures be recomputed.
void GlEditorModel::keepUnreadAsZero() {
    for (auto& r : m_rows) ledger::keepUnreadAsZero(r);
    refilter();
    emit rowsEdited();
}

bool GlEditorModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the edit role on an editable cell is accepted; flags() keeps headings, and the note of
    // a row without a reason, out.
    if (role != Qt::EditRole || !isLine(index)) return false;
    if (!(flags(index) & Qt::ItemIsEditable)) return false;
    // Maps the view line to its editor row. Headings were rejected through flags, so line.row is
    // the edited row itself.
    auto& r = m_rows[m_lines[static_cast<std::size_t>(index.row())].row];
    const std::string text = value.toString().toStdString();
    switch (index.column()) {
    case TreatmentColumn:
        // Unknown treatment keys and reason codes are refused without touching the row. An empty
        // reason text clears the code, and the current note is passed along.
        if (!reference::isInclusionMethod(text)) return false;
        ledger::editTreatment(r, text);
        break;
    case ReasonColumn:
        if (!text.empty() && !reference::isExclusionReasonCode(text)) return false;
        ledger::editReason(r, text.empty() ? std::nullopt : std::optional<std::string>(text), r.exclusionReason);
        break;
    case NoteColumn:
        // The note is stored exactly as typed, even when empty.
        r.exclusionReason = text;
        break;
    case AmountColumn:
        // The amount text goes to the ledger unparsed; its rules decide the stored amount.
        ledger::editAmount(r, text);
        break;
    default:
        return false;
    }
    // The whole row is reported changed, because a treatment, reason or amount edit can alter
    // other cells such as Included and the note hint.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), ColumnCount - 1));
    emit rowsEdited();
    // Refiltered once the edit is over: the view may still be closing its editor now.
    if (!m_refilterQueued) {
        m_refilterQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_refilterQueued = false;
                refilter();
            },
            Qt::QueuedConnection);
    }
    return true;
}

Qt::ItemFlags GlEditorModel::flags(const QModelIndex& index) const {
    if (!isLine(index)) return Qt::NoItemFlags;
    const Line& line = m_lines[static_cast<std::size_t>(index.row())];
    // Heading lines are enabled but neither selectable nor editable.
    if (line.heading) return Qt::ItemIsEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    switch (index.column()) {
    case TreatmentColumn:
    case ReasonColumn:
    case AmountColumn:
        // Cost type, Included and any other column fall to the default and stay read-only.
        return f | Qt::ItemIsEditable;
    case NoteColumn:
        // The note belongs to a reason; it can be written once a reason is chosen.
        return m_rows[line.row].exclusionReasonCode ? f | Qt::ItemIsEditable : f;
    default:
        return f;
    }
}

QVariant GlEditorModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case CostTypeColumn: return QStringLiteral("Cost Type");
    case TreatmentColumn: return QStringLiteral("Treatment");
    case ReasonColumn: return QStringLiteral("Reason");
    case NoteColumn: return QStringLiteral("Note");
    case AmountColumn: return QStringLiteral("Amount");
    case IncludedColumn: return QStringLiteral("Included");
    default: return {};
    }
}

// ---------------------------------------------------------------- delegate

QWidget* GlEditorDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    // createEditor is const, so the const_cast lets the lambdas connect to the delegate and emit
    // its signals.
    auto* self = const_cast<GlEditorDelegate*>(this);
    // A combo commits and closes as soon as an item is activated, so one click makes a choice
    // without waiting for a focus change.
    auto commitOnChoice = [self](QComboBox* box) {
        connect(box, QOverload<int>::of(&QComboBox::activated), self, [self, box] {
            emit self->commitData(box);
            emit self->closeEditor(box);
        });
    };
    switch (index.column()) {
    case GlEditorModel::TreatmentColumn: {
        auto* box = new QComboBox(parent);
        for (const auto& m : reference::inclusionMethods()) box->addItem(qs(m.label), qs(m.key));
        commitOnChoice(box);
        return box;
    }
    case GlEditorModel::ReasonColumn: {
        auto* box = new QComboBox(parent);
        // The first reason item has empty data, which setData reads as clearing the code.
        box->addItem(QStringLiteral("(code)"), QString());
        for (const auto& x : reference::exclusionReasons()) box->addItem(qs(x.code), qs(x.code));
        commitOnChoice(box);
        return box;
    }
    case GlEditorModel::NoteColumn: {
        auto* edit = new QLineEdit(parent);
        // The hint is read when the editor is made, from the row's current reason.
        edit->setPlaceholderText(index.data(GlEditorModel::PlaceholderRole).toString());
        return edit;
    }
    case GlEditorModel::AmountColumn: {
        auto* edit = new QLineEdit(parent);
        edit->setAlignment(Qt::AlignRight);
        return edit;
    }
    default:
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
}

void GlEditorDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QString value = index.data(Qt::EditRole).toString();
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        // A value not found among the items, such as an unknown key, selects the first item
        // instead of index -1.
        box->setCurrentIndex(std::max(0, box->findData(value)));
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(value);
    } else {
        QStyledItemDelegate::setEditorData(editor, index);
    }
}

void GlEditorDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    // Combos write their item data, the key or code, not the visible text; line edits write their
    // text.
    if (auto* box = qobject_cast<QComboBox*>(editor)) model->setData(index, box->currentData(), Qt::EditRole);
    else if (auto* edit = qobject_cast<QLineEdit*>(editor)) model->setData(index, edit->text(), Qt::EditRole);
    else QStyledItemDelegate::setModelData(editor, model, index);
}

void GlEditorDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QString hint = index.data(GlEditorModel::PlaceholderRole).toString();
    // Cells are painted normally unless they have a hint and an empty display; only note cells
    // give a hint.
    if (hint.isEmpty() || !index.data(Qt::DisplayRole).toString().isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    opt.text = hint;
    // The hint is drawn in the placeholder colour in place of the text colour, through the view's
    // own style when there is one.
    opt.palette.setColor(QPalette::Text, opt.palette.color(QPalette::PlaceholderText));
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

}  // namespace orvane::desktop
