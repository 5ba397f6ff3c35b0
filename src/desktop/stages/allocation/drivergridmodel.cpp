/*
 * Presents an allocation::DriverGrid as a Qt table model. It has three fixed columns (cost centre,
 * type, bucket), then one column per statistic in the grid, and one row per shown grid row plus a
 * final total row. Search and filter changes go through refilter, which resets the whole model
 * around the grid call. A typed cell value is stored as an edit in the grid, and both the cell and
 * its column's total cell are signalled. editsChanged is emitted when the set of unsaved edits may
 * have changed, so the owning tab can redraw its counters and buttons.
 */
#include "stages/allocation/drivergridmodel.h"

#include "app/theme.h"
#include "reference/vocabulary.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QLocale>

namespace orvane::desktop {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The strong tint marks unsaved cells so they stand out over the origin colours. Alpha is 150 dark
// or 110 light for strong tints, and 70 or 40 for normal ones.
QColor tint(QColor c, bool strong = false) {
    c.setAlpha(strong ? (themeColors().dark ? 150 : 110) : (themeColors().dark ? 70 : 40));
    return c;
}

}  // namespace

QString gridNumber(double value) {
    // Zero shows as an empty cell, so an explicit 0 and a missing value look the same in the grid.
    if (value == 0) return {};
    QString text = QLocale(QLocale::English).toString(value, 'f', 2);
    // Trailing zeros are trimmed after two-decimal formatting: 1234.50 becomes "1,234.5", 1234.00
    // becomes "1,234", and 1234.56 stays as it is.
    if (text.endsWith(".00")) text.chop(3);
    else if (text.contains('.') && text.endsWith('0')) text.chop(1);
    return text;
}

DriverGridModel::DriverGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void DriverGridModel::setGrid(allocation::DriverGrid grid) {
    beginResetModel();
    m_grid = std::move(grid);
    endResetModel();
    // A new grid may bring or drop unsaved edits, so listeners redraw.
    emit editsChanged();
}

void DriverGridModel::refilter(const std::function<void()>& change) {
    // Search and filter change which rows shownRows lists, so the row count and every index shift.
    // A full reset is the notification that covers that.
    beginResetModel();
    change();
    endResetModel();
}

void DriverGridModel::setSearch(const QString& search) {
    refilter([&] { m_grid.setSearch(search.toStdString()); });
}

void DriverGridModel::setUnresolvedOnly(bool on) {
    refilter([&] { m_grid.setUnresolvedOnly(on); });
}

void DriverGridModel::discardEdits() {
    refilter([&] { m_grid.discardEdits(); });
    // Discarding edits changes values and, under the unresolved filter, possibly the shown rows.
    // That is why it needs both a reset and editsChanged.
    emit editsChanged();
}

int DriverGridModel::rowCount(const QModelIndex& parent) const {
    // With no statistic columns the model has no rows at all, not even the total row.
    if (parent.isValid() || m_grid.columns().empty()) return 0;
    // The extra row is the total row, placed after the shown rows, so totalRow() equals the shown
    // count.
    return static_cast<int>(m_grid.shownRows().size()) + 1;
}

int DriverGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FirstStatistic + static_cast<int>(m_grid.columns().size());
}

QVariant DriverGridModel::cellData(std::size_t row, std::size_t column, int role) const {
    const double v = m_grid.value(row, column);
    const bool notApplicable = m_grid.isNotApplicable(row, column);
    const bool edited = m_grid.isEdited(row, column);
    const auto origin = m_grid.origin(row, column);
    switch (role) {
        case Qt::DisplayRole:
            return notApplicable ? QStringLiteral("N/A") : gridNumber(v);
        case Qt::EditRole:
            // The editor starts from up to 15 significant digits, so it keeps precision that the
            // two-decimal display hides. A zero starts as an empty editor.
            return v == 0 ? QString() : QString::number(v, 'g', 15);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        case Qt::ToolTipRole:
            // Tooltip priority is: unsaved edit, then not applicable, then origin text.
            if (edited) return QStringLiteral("Unsaved");
            if (notApplicable) return QStringLiteral("Not applicable to this cost center");
            return qs(allocation::valueOriginText(origin));
        case Qt::BackgroundRole: {
            const auto& c = themeColors();
            // An edit wins over the origin colour, and not-applicable cells keep the default
            // background.
            if (edited) return QBrush(tint(c.primary, true));
            if (notApplicable) return {};
            switch (origin) {
                case allocation::ValueOrigin::Imported: return QBrush(tint(c.info));
                case allocation::ValueOrigin::Derived: return QBrush(tint(c.success));
                case allocation::ValueOrigin::Manual: return QBrush(tint(c.warning));
                case allocation::ValueOrigin::None: return QBrush(tint(c.danger));
            }
            // Reached only if origin holds a value outside the four listed cases.
            return {};
        }
        case Qt::FontRole:
            if (edited) {
                QFont f;
                f.setBold(true);
                return f;
            }
            return {};
        case OriginRole:
            return static_cast<int>(origin);
        case EditedRole:
            return edited;
        default:
            return {};
    }
}

QVariant DriverGridModel::data(const QModelIndex& index, int role) const {
    // Guards against indexes beyond the current size, such as an index a view held from before a
    // reset.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const int col = index.column();
    // The total row is bold throughout, and its statistic cells are right aligned. Statistic
    // columns show the grid's column total, the cost-centre column shows "Total", and the type
    // column shows the shown-row count.
    if (index.row() == totalRow()) {
        if (role == Qt::FontRole) {
            QFont f;
            f.setBold(true);
            return f;
        }
        if (role == Qt::TextAlignmentRole && col >= FirstStatistic)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole) return {};
        if (col == CostCenter) return QStringLiteral("Total");
        if (col == Type) return QStringLiteral("%1 CCs").arg(m_grid.shownRows().size());
        if (col >= FirstStatistic) return gridNumber(m_grid.columnTotal(static_cast<std::size_t>(col - FirstStatistic)));
        return {};
    }
    // The view row is mapped through shownRows to the grid's own row index, so searching and
    // filtering never renumber the grid itself.
    const std::size_t row = m_grid.shownRows()[static_cast<std::size_t>(index.row())];
    if (col >= FirstStatistic) return cellData(row, static_cast<std::size_t>(col - FirstStatistic), role);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const auto& cc = m_grid.costCenter(row);
    switch (col) {
        case CostCenter: return QStringLiteral("%1  (%2)").arg(qs(cc.name), qs(cc.code));
        case Type: return cc.type == "overhead" ? QStringLiteral("Overhead") : QStringLiteral("Final");
        case Bucket: return cc.bucket ? qs(*cc.bucket) : QStringLiteral("-");
        default: return {};
    }
}

bool DriverGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only statistic cells above the total row are editable, so the total row and the descriptive
    // columns are refused here.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    const std::size_t row = m_grid.shownRows()[static_cast<std::size_t>(index.row())];
    const std::size_t column = static_cast<std::size_t>(index.column() - FirstStatistic);
    // Text from the editor goes through allocation::parseTypedValue; any other variant type is
    // read as a number.
    const double typed = value.typeId() == QMetaType::QString ? allocation::parseTypedValue(value.toString().toStdString())
                                                               : value.toDouble();
    m_grid.setEdit(row, column, typed);
    emit dataChanged(index, index);
    // The total cell of the same column is signalled too, since its value depends on the edited
    // cell.
    const QModelIndex total = this->index(totalRow(), index.column());
    emit dataChanged(total, total);
    emit editsChanged();
    return true;
}

Qt::ItemFlags DriverGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Editable area: statistic columns in every row above the total row.
    if (index.column() >= FirstStatistic && index.row() < totalRow()) f |= Qt::ItemIsEditable;
    return f;
}

QVariant DriverGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (section < FirstStatistic) {
        if (role != Qt::DisplayRole) return {};
        // Titles follow the Column enum order for the first three sections.
        static const char* titles[] = {"Cost Center", "Type", "Bucket"};
        return QString::fromLatin1(titles[section]);
    }
    const auto& column = m_grid.columns()[static_cast<std::size_t>(section - FirstStatistic)];
    QStringList names;
    // Overhead ids missing from the data are skipped, so fewer names than ids can appear.
    for (const auto& id : column.overheadIds)
        if (const auto* cc = m_grid.data().find(id)) names << qs(cc->name);
    const QString label = qs(reference::statisticLabel(column.statistic));
    if (role == Qt::DisplayRole)
        return QStringLiteral("%1\n%2").arg(label, names.size() == 1 ? names.front()
                                                                     : QStringLiteral("%1 overhead CCs").arg(names.size()));
    if (role == Qt::ToolTipRole)
        return QStringLiteral("Allocates from: %1\n%2\n%3")
            .arg(names.join(", "), label, qs(reference::statisticHelpText(column.statistic)));
    return {};
}

}  // namespace orvane::desktop
