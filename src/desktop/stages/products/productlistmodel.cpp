/*
 * Presents a filtered list of costing products as a five-column table, with a delegate that draws
 * and handles a row of action buttons in the Actions column. setProducts and setFilter both end in
 * refilter(), which resets the model and recomputes the visible rows, a linked flag per row and a
 * product-id-to-row map. data() builds each column's text, colours and tooltips, and exposes
 * parallel action key and label lists through custom roles. The delegate's paint, sizeHint and
 * editorEvent all lay the buttons out through buttonRects from those same labels, so the drawn and
 * clicked areas match. A click emits actionClicked with the row and the button's key.
 */
#include "stages/products/productlistmodel.h"

#include "app/theme.h"
#include "costing/costingproducts.h"
#include "costing/productrules.h"
#include "stages/products/activitytypecards.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include <cmath>

namespace orvane::desktop {

namespace {

// Converts using the view's explicit size, so the view does not need to end in a null character.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString number(double v) { return QString::number(v, 'g', 10); }

}  // namespace

ProductListModel::ProductListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ProductListModel::setProducts(std::vector<store::CostingProduct> products, std::vector<store::CostCenter> finals) {
    m_all = std::move(products);
    m_finals = std::move(finals);
    m_finalName.clear();
    // Maps centre id to name for the cost centre column. It is built before refilter() because
    // that column reads it.
    for (const auto& cc : m_finals) m_finalName.insert(q(cc.id), q(cc.name));
    refilter();
}

void ProductListModel::setFilter(costing::ProductFilter filter) {
    m_filter = std::move(filter);
    refilter();
}

void ProductListModel::refilter() {
    // The rows, flags and map all change between begin and end, so views never see the rows out of
    // step with the flags.
    beginResetModel();
    m_rows = costing::filterProducts(m_all, m_finals, m_filter);
    m_linked.assign(m_rows.size(), 0);
    m_rowOf.clear();
    m_rowOf.reserve(static_cast<qsizetype>(m_rows.size()));
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        m_linked[i] = costing::isProductLinked(m_rows[i], m_finals) ? 1 : 0;
        m_rowOf.insert(q(m_rows[i].id), static_cast<int>(i));
    }
    endResetModel();
}

// No bounds check: the row must be below rowCount(). data() checks this before calling.
bool ProductListModel::isLinked(int row) const { return m_linked[static_cast<std::size_t>(row)] != 0; }

// Returns the codes of the visible rows only, in row order.
QStringList ProductListModel::codes() const {
    QStringList out;
    for (const auto& p : m_rows) out << q(p.code);
    return out;
}

QString ProductListModel::costCenterName(const store::CostingProduct& p) const {
    // Prefers a primary binding whose centre is known, then any binding with a known centre, then
    // the product's costCenterId. An unknown id yields an empty name.
    for (const auto& b : p.bindings)
        if (b.isPrimary && m_finalName.contains(q(b.finalCostCenterId))) return m_finalName.value(q(b.finalCostCenterId));
    for (const auto& b : p.bindings)
        if (m_finalName.contains(q(b.finalCostCenterId))) return m_finalName.value(q(b.finalCostCenterId));
    if (p.costCenterId) return m_finalName.value(q(*p.costCenterId));
    return {};
}

int ProductListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ProductListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ProductListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& p = m_rows[static_cast<std::size_t>(index.row())];
    const bool linked = isLinked(index.row());
    const bool mapped = costing::isProductMapped(p);
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        // Two lines: the name, then "code • bucket".
        case Name: return q(p.name) + "\n" + q(p.code) + " \u2022 " + q(p.costBucket);
        case CostCenter: return linked ? costCenterName(p) : QString("Unlinked (no final cost center)");
        case Drivers: {
            QString text = q(costing::primaryDriverOf(p));
            if (p.secondaryCostDriver && !p.secondaryCostDriver->empty()) text += " / " + q(*p.secondaryCostDriver);
            // trimmed() drops the trailing space when the label is empty: 1 with "" gives "1".
            text += "\n" + QStringLiteral("%1 %2").arg(number(p.baseUnitValue), q(p.baseUnitLabel)).trimmed();
            // A weight of 1, or a non-finite one, is not shown. A weight of 1.5 adds " • RVU 1.5".
            if (std::isfinite(p.rvuWeight) && p.rvuWeight != 1) text += " \u2022 RVU " + number(p.rvuWeight);
            return text;
        }
        case Mapping: {
            // With no types and no codes, the product counts as mapped only through other
            // inclusion rules.
            if (p.activityTypes.empty() && p.activityCodes.empty()) return mapped ? QString("Inclusion rules") : QString("No activity mapping");
            QStringList parts;
            for (auto t : p.activityTypes) {
                const auto name = activityTypeShortName(t);
                // A type with no short name shows its number instead.
                parts << (name.empty() ? QString::number(t) : q(name));
            }
            QString text = parts.join(", ");
            if (!p.activityCodes.empty())
                text += (text.isEmpty() ? "" : "  ") + QStringLiteral("+%1 specific codes").arg(p.activityCodes.size());
            return text;
        }
        default: return {};
        }
    }
    if (role == Qt::ForegroundRole) {
        const auto& c = themeColors();
        if (index.column() == CostCenter && !linked) return c.danger;
        if (index.column() == Mapping && !mapped) return c.warning;
        // Other columns and roles fall through to the later checks and end in an empty variant.
        if (!p.isActive && index.column() == Name) return c.mutedText;
    }
    if (role == Qt::ToolTipRole) {
        if (index.column() == CostCenter && !linked) return QString("Use “Link Final Cost Center” to connect this product.");
        if (index.column() == Mapping && !p.activityCodes.empty()) {
            QStringList codes;
            for (const auto& c : p.activityCodes) codes << q(c);
            return codes.join(", ");
        }
        if (index.column() == Name && !p.description.empty()) return q(p.description);
    }
    if (role == ProductIdRole) return q(p.id);
    // Keys and labels are built in the same order, so index i of one names the same button as
    // index i of the other. The link button appears only for unlinked products.
    if (index.column() == Actions && (role == ActionKeysRole || role == ActionLabelsRole)) {
        QStringList keys{"toggle"}, labels{p.isActive ? "Enabled" : "Disabled"};
        if (!linked) {
            keys << "link";
            labels << "Link Final Cost Center";
        }
        keys << "edit" << "delete";
        labels << "Edit" << "Delete";
        return role == ActionKeysRole ? keys : labels;
    }
    return {};
}

QVariant ProductListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The order must follow the column enum, since section indexes this array directly.
    static const char* titles[ColumnCount] = {"Product", "Final Cost Center", "Driver / Base Value", "Activity Mapping",
                                              "Actions"};
    return section >= 0 && section < ColumnCount ? QString(titles[section]) : QVariant();
}

// ---------------------------------------------------------------- actions

std::vector<QRect> ProductActionsDelegate::buttonRects(const QStyleOptionViewItem& option, const QStringList& labels) {
    // Buttons run left to right from 6 px in, each as wide as its text plus 20, with a 4 px
    // vertical inset and 6 px gaps. Text widths of 40 and 30 give x = 6 (w = 60) and x = 72 (w =
    // 50).
    std::vector<QRect> out;
    const QFontMetrics fm(option.font);
    int x = option.rect.left() + 6;
    for (const auto& label : labels) {
        const int w = fm.horizontalAdvance(label) + 20;
        out.emplace_back(x, option.rect.top() + 4, w, option.rect.height() - 8);
        x += w + 6;
    }
    return out;
}

int ProductActionsDelegate::widestActions(const QFont& font) {
    QStyleOptionViewItem option;
    option.font = font;
    option.rect = QRect(0, 0, 0, 40);
    // Lays out the set with the link button at x = 0. The last rectangle's right edge plus an 8 px
    // margin gives the column width.
    const auto rects = buttonRects(option, {"Disabled", "Link Final Cost Center", "Edit", "Delete"});
    return rects.back().right() + 8;
}

void ProductActionsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QStringList labels = index.data(ProductListModel::ActionLabelsRole).toStringList();
    // Cells without action labels are painted normally.
    if (labels.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QStringList keys = index.data(ProductListModel::ActionKeysRole).toStringList();
    const auto& c = themeColors();
    const auto rects = buttonRects(option, labels);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QRect r = rects[static_cast<std::size_t>(i)];
        QColor fill = c.surface, border = c.border, text = c.text;
        if (keys[i] == "toggle") {
            const bool on = labels[i] == "Enabled";
            text = on ? c.success : c.mutedText;
            border = on ? c.success : c.border;
        } else if (keys[i] == "link") {
            fill = c.primary;
            border = c.primary;
            text = c.primaryText;
        } else if (keys[i] == "delete") {
            text = c.danger;
        }
        painter->setPen(border);
        painter->setBrush(fill);
        // The half-pixel inset centres the 1 px antialiased border on pixels.
        painter->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter->setPen(text);
        painter->drawText(r, Qt::AlignCenter, labels[i]);
    }
    painter->restore();
}

QSize ProductActionsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Rows are at least 36 px high. The width reaches the last button plus an 8 px margin,
    // measured from the cell's left edge.
    s.setHeight(std::max(s.height(), 36));
    const QStringList labels = index.data(ProductListModel::ActionLabelsRole).toStringList();
    if (!labels.isEmpty()) {
        const auto rects = buttonRects(option, labels);
        s.setWidth(rects.back().right() - option.rect.left() + 8);
    }
    return s;
}

bool ProductActionsDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) {
    const QStringList labels = index.data(ProductListModel::ActionLabelsRole).toStringList();
    // Any release inside an action cell is consumed, even one that misses every button. Only a
    // button containing the point emits.
    if (!labels.isEmpty() && event->type() == QEvent::MouseButtonRelease) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QStringList keys = index.data(ProductListModel::ActionKeysRole).toStringList();
        const auto rects = buttonRects(option, labels);
        for (std::size_t i = 0; i < rects.size(); ++i)
            if (rects[i].contains(pos)) emit actionClicked(index.row(), keys[static_cast<qsizetype>(i)]);
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace orvane::desktop
