/*
 * UnlinkedPanel shows the products handed to setProducts as check-box rows, at most
 * kVisibleProducts of them, and keeps a VisibleSelection of their ids. Linking itself goes through
 * the Handlers set by the owner: link one product, link the selected products to the final cost
 * centre chosen in the combo box, or auto-link by bucket. setProducts stores the list, trims the
 * selection to ids still listed and refills the combo. It then calls rebuildRows to recreate the
 * rows and refresh to recompute button texts and enabled states. m_busy, set through setBusy, and
 * m_running, set by the actions, decide which button shows a progress text. Every selection change
 * ends in refresh.
 */
#include "stages/products/unlinkedpanel.h"

#include "shell/ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {

// Converts store strings for display; the panel has no other conversion.
QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Builds the parts that last for the panel's lifetime. The product rows are created later by
// rebuildRows inside m_rowsHolder, and the empty button texts are filled in by refresh.
UnlinkedPanel::UnlinkedPanel(QWidget* parent) : QFrame(parent) {
    setObjectName("unlinkedPanel");
    setProperty("role", "card");
    setAttribute(Qt::WA_StyledBackground);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 14, 18, 14);
    col->setSpacing(10);
    col->addWidget(ui::label("Unlinked / No-Coverage Products", "sectionTitle", this));
    m_count = ui::label("", "muted", this);
    m_count->setObjectName("unlinkedCount");
    col->addWidget(m_count);
    m_gaps = ui::wrapped("", "error", this);
    m_gaps->setObjectName("coverageGaps");
    m_gaps->hide();
    col->addWidget(m_gaps);

    m_list = new QWidget(this);
    auto* lv = new QVBoxLayout(m_list);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(8);
    auto* select = new QHBoxLayout();
    select->setSpacing(8);
    m_selectVisible = ui::button("Select visible", nullptr, m_list);
    m_selectVisible->setObjectName("unlinkedSelectVisible");
    m_clear = ui::button("Clear selection", nullptr, m_list);
    m_selectedLabel = ui::label("", "muted", m_list);
    m_selectedLabel->setObjectName("unlinkedSelected");
    m_bulkCentre = new QComboBox(m_list);
    m_bulkCentre->setObjectName("bulkLinkCostCenter");
    m_bulkCentre->setPlaceholderText("Bulk link selected to final cost center...");
    // Long names must not widen the panel beyond the window.
    m_bulkCentre->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With the size policy above, the box reserves room for about 24 characters whatever the
    // longest item is.
    m_bulkCentre->setMinimumContentsLength(24);
    m_linkSelected = ui::button("", "primary", m_list);
    m_linkSelected->setObjectName("linkSelected");
    m_autoLink = ui::button("", nullptr, m_list);
    m_autoLink->setObjectName("autoLinkByBucket");
    select->addWidget(m_selectVisible);
    select->addWidget(m_clear);
    select->addWidget(m_selectedLabel);
    select->addStretch(1);
    select->addWidget(m_bulkCentre);
    select->addWidget(m_linkSelected);
    select->addWidget(m_autoLink);
    lv->addLayout(select);
    m_rowsHolder = new QVBoxLayout();
    m_rowsHolder->setContentsMargins(0, 0, 0, 0);
    lv->addLayout(m_rowsHolder);
    col->addWidget(m_list);

    m_empty = ui::label("No unlinked active products detected.", nullptr, this);
    m_empty->setObjectName("unlinkedEmpty");
    col->addWidget(m_empty);

    connect(m_selectVisible, &QPushButton::clicked, this, &UnlinkedPanel::toggleVisibleSelection);
    connect(m_clear, &QPushButton::clicked, this, &UnlinkedPanel::clearSelection);
    // Picking or clearing a centre re-runs refresh, because "Link Selected" is enabled only while
    // an index is chosen.
    connect(m_bulkCentre, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { refresh(); });
    connect(m_linkSelected, &QPushButton::clicked, this, &UnlinkedPanel::linkSelected);
    connect(m_autoLink, &QPushButton::clicked, this, [this] {
        // Ignores the click while busy, when nothing can be auto-linked, or when no handler is
        // set. m_running is set before the handler runs, so if the handler turns the panel busy,
        // refresh labels this button "Auto-linking...".
        if (m_busy || m_autoLinkable == 0 || !m_handlers.autoLink) return;
        m_running = "auto";
        m_handlers.autoLink();
    });
}

void UnlinkedPanel::setProducts(std::vector<store::CostingProduct> unlinked, const std::vector<store::CostCenter>& finals,
                                std::size_t autoLinkable, const std::optional<std::vector<costing::CoverageGap>>& gaps) {
    m_unlinked = std::move(unlinked);
    m_autoLinkable = autoLinkable;
    // Drops selected ids that are no longer unlinked. For example, a selection of {A, B} over a
    // new list {B, C} becomes {B}.
    QSet<QString> still;
    for (const auto& p : m_unlinked) still.insert(q(p.id));
    m_selection.keepOnly(still);

    // The chosen centre's id is read before clear() empties the box. After the refill, findData
    // gives -1 when that centre is no longer a final one, which leaves no centre chosen and keeps
    // "Link Selected" disabled.
    const QString chosen = m_bulkCentre->currentData().toString();
    m_bulkCentre->clear();
    for (const auto& cc : finals) {
        QString label = q(cc.name) + " (" + q(cc.code) + ")";
        // The bucket is appended after a bullet only when the centre has a non-empty bucket.
        if (cc.bucket && !cc.bucket->empty()) label += " \u2022 " + q(*cc.bucket);
        m_bulkCentre->addItem(label, q(cc.id));
    }
    m_bulkCentre->setCurrentIndex(chosen.isEmpty() ? -1 : m_bulkCentre->findData(chosen));

    const auto n = static_cast<qsizetype>(m_unlinked.size());
    // %2 adds the plural "s" for any count other than 1, including 0.
    m_count->setText(QStringLiteral("%1 active product%2 are missing valid final cost center linkage.")
                         .arg(n)
                         .arg(n == 1 ? "" : "s"));
    // No gaps at all, or a gaps line that comes back empty, hides the error label.
    const QString line = gaps ? q(costing::coverageGapsLine(*gaps)) : QString();
    m_gaps->setText(line);
    m_gaps->setVisible(!line.isEmpty());
    m_list->setVisible(n > 0);
    m_empty->setVisible(n == 0);
    // Rows are rebuilt before refresh so that "Select visible" is judged against the new visible
    // ids.
    rebuildRows();
    refresh();
}

void UnlinkedPanel::rebuildRows() {
    // Out of the widget tree at once, so that lookups by name see only the fresh one.
    if (m_rows) m_rows->setParent(nullptr);
    ui::retire(m_rows);
    // Detaches the selection from the old rows while the new ones are built, so set() cannot touch
    // boxes that are going away.
    m_selection.setRows(nullptr, {});
    QStringList visible;
    m_rows = new QWidget(m_list);
    auto* rv = new QVBoxLayout(m_rows);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(6);
    // For example, 30 unlinked products give 12 rows, followed by "Showing 12 of 30 products."
    const std::size_t shown = std::min<std::size_t>(m_unlinked.size(), kVisibleProducts);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& p = m_unlinked[i];
        const QString id = q(p.id);
        // The ids are collected in row order. VisibleSelection finds each id's check box by its
        // position in this list.
        visible << id;
        auto* card = ui::card("softCard", m_rows);
        card->setObjectName("unlinkedRow");
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(10, 6, 10, 6);
        auto* check = new QCheckBox(card);
        check->setObjectName("unlinkedCheck");
        // The box gets its state before toggled is connected, so restoring a prior selection does
        // not call setSelected.
        check->setChecked(m_selection.contains(id));
        connect(check, &QCheckBox::toggled, this, [this, id](bool on) { setSelected(id, on); });
        row->addWidget(check);
        auto* text = new QVBoxLayout();
        text->setSpacing(1);
        auto* title = ui::label(q(p.name), nullptr, card);
        title->setStyleSheet("font-weight: 600;");
        text->addWidget(title);
        text->addWidget(ui::label(QStringLiteral("%1 \u2022 Bucket %2").arg(q(p.code), q(p.costBucket)), "muted", card));
        row->addLayout(text, 1);
        auto* link = ui::button("Link", nullptr, card);
        link->setObjectName("unlinkedLink");
        // setBusy later flips every push button under m_rows, which includes these per-row Link
        // buttons.
        link->setEnabled(!m_busy);
        connect(link, &QPushButton::clicked, this, [this, id] {
            if (!m_busy && m_handlers.linkOne) m_handlers.linkOne(id);
        });
        row->addWidget(link);
        // A short window scrolls the page rather than squeezing the rows.
        card->setMinimumHeight(card->sizeHint().height());
        rv->addWidget(card);
    }
    if (m_unlinked.size() > shown)
        rv->addWidget(ui::label(QStringLiteral("Showing %1 of %2 products.").arg(shown).arg(m_unlinked.size()), "muted", m_rows));
    // Attaches only once every row exists, so the names and order match what set() looks up.
    m_selection.setRows(m_rows, visible);
    m_rowsHolder->addWidget(m_rows);
}

// Recomputes every button from the current selection, busy flag and combo state. Nothing here
// changes data.
void UnlinkedPanel::refresh() {
    const auto& selected = m_selection.ids();
    m_selection.show(m_selectVisible, m_clear, m_selectedLabel, m_busy);
    // The progress text appears only when the panel is busy and the selected-link action is the
    // one running.
    m_linkSelected->setText(m_busy && m_running == "selected" ? QString("Linking...")
                                                              : QStringLiteral("Link Selected (%1)").arg(selected.size()));
    // Bulk linking needs the panel idle, at least one selected id and a chosen cost centre.
    m_linkSelected->setEnabled(!m_busy && !selected.isEmpty() && m_bulkCentre->currentIndex() >= 0);
    m_autoLink->setText(m_busy && m_running == "auto" ? QString("Auto-linking...")
                                                      : QStringLiteral("Auto-link by bucket (%1)").arg(m_autoLinkable));
    m_autoLink->setEnabled(!m_busy && m_autoLinkable > 0);
    m_bulkCentre->setEnabled(!m_busy);
}

void UnlinkedPanel::setBusy(bool busy) {
    m_busy = busy;
    // Forgetting the running action when work ends keeps the next busy period from reusing an old
    // progress label.
    if (!busy) m_running.clear();
    if (m_rows)
        for (auto* b : m_rows->findChildren<QPushButton*>()) b->setEnabled(!busy);
    refresh();
}

QString UnlinkedPanel::countText() const { return m_count->text(); }
// Returns an empty string while the label is hidden, even if it still holds old text.
QString UnlinkedPanel::gapsText() const { return m_gaps->isHidden() ? QString() : m_gaps->text(); }

void UnlinkedPanel::setSelected(const QString& productId, bool on) {
    m_selection.set(productId, on);
    refresh();
}

void UnlinkedPanel::toggleVisibleSelection() {
    m_selection.toggleVisible();
    refresh();
}

void UnlinkedPanel::clearSelection() {
    m_selection.clear();
    refresh();
}

void UnlinkedPanel::linkSelected() {
    // Does nothing while busy, with an empty selection, with no centre chosen, or with no handler
    // set.
    if (m_busy || m_selection.ids().isEmpty() || m_bulkCentre->currentIndex() < 0 || !m_handlers.linkSelected) return;
    std::vector<std::string> ids;
    // Walking m_unlinked rather than the QSet passes ids in list order, and only ids that are
    // still listed.
    for (const auto& p : m_unlinked)
        if (m_selection.contains(q(p.id))) ids.push_back(p.id);
    m_running = "selected";
    m_handlers.linkSelected(std::move(ids), m_bulkCentre->currentData().toString());
}

}  // namespace orvane::desktop
