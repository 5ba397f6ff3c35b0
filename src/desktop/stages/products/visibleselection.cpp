/*
 * VisibleSelection keeps the selected ids in a set and, through setRows, knows which ids are shown
 * and which widget holds their check boxes. set() updates the set and then the matching box, found
 * by the id's index in the visible list. toggleVisible and clear both go through set(), so the
 * shown boxes stay in step.
 */
#include "stages/products/visibleselection.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace orvane::desktop {

void VisibleSelection::setRows(QWidget* rows, QStringList visibleIds) {
    m_rows = rows;
    m_visible = std::move(visibleIds);
}

bool VisibleSelection::allVisibleSelected() const {
    // With no rows shown, nothing counts as all selected, so the button reads "Select visible".
    if (m_visible.isEmpty()) return false;
    for (const auto& id : m_visible)
        if (!m_ids.contains(id)) return false;
    return true;
}

void VisibleSelection::set(const QString& id, bool on) {
    if (on) m_ids.insert(id);
    else m_ids.remove(id);
    // Keep the row's box in step when the change came from elsewhere.
    const auto at = m_visible.indexOf(id);
    if (!m_rows || at < 0) return;
    const auto checks = m_rows->findChildren<QCheckBox*>(m_checkName);
    // The box is picked by index because the boxes come in row order, which matches m_visible.
    if (at < checks.size() && checks[at]->isChecked() != on) {
        // Blocking signals keeps the box's toggled handler from calling set() again.
        QSignalBlocker block(checks[at]);
        checks[at]->setChecked(on);
    }
}

void VisibleSelection::toggleVisible() {
    // For example, with 3 rows shown and 2 of them selected, all 3 become selected; with all 3
    // selected, all 3 are cleared.
    const bool on = !allVisibleSelected();
    for (const auto& id : m_visible) set(id, on);
}

void VisibleSelection::clear() {
    // Works on a copy because set() removes entries from m_ids during the loop.
    const auto ids = m_ids.values();
    for (const auto& id : ids) set(id, false);
}

void VisibleSelection::show(QPushButton* selectVisible, QPushButton* clear, QLabel* selected, bool busy) const {
    selectVisible->setText(allVisibleSelected() ? "Deselect visible" : "Select visible");
    selectVisible->setEnabled(!busy && !m_visible.isEmpty());
    clear->setEnabled(!busy && !m_ids.isEmpty());
    selected->setText(QStringLiteral("Selected: %1").arg(m_ids.size()));
}

}  // namespace orvane::desktop
