/*
 * Lists the open activity-code mapping issues and lets the user map them to existing products one
 * by one, in bulk by selection, or through three auto-map rules, or start creating a product.
 * setIssues stores the issues, the suggested mappings, the product names and each product's row in
 * the shared choice model, then rebuilds the rows and refreshes the counts and selection controls.
 * The panel performs no mapping itself: each action records its key in m_running and calls the
 * matching callback in m_handlers. setBusy(true) disables the controls and labels the running
 * action "Mapping...", and setBusy(false) clears m_running. m_selection keeps the ticked issue ids
 * across rebuilds and drops any that are no longer open.
 */
#include "stages/products/issuequeuepanel.h"

#include "shell/ui.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Uses 'g' with 12 significant digits, so 1500.0 prints as "1500" and 2.5 as "2.5", while very
// large volumes switch to exponent form, for example 1e13 as "1e+13".
QString volumeText(double v) { return QString::number(v, 'g', 12); }

// The range is set before the value, so a default outside the range is clamped into it.
QSpinBox* spin(int minimum, int maximum, int value, const char* name, QWidget* parent) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(minimum, maximum);
    s->setValue(value);
    s->setFixedWidth(80);
    return s;
}

}  // namespace

// Builds two alternate bodies, the queue and the empty state, and setIssues makes exactly one of
// them visible.
IssueQueuePanel::IssueQueuePanel(QWidget* parent) : QFrame(parent) {
    setObjectName("issueQueue");
    setProperty("role", "card");
    setAttribute(Qt::WA_StyledBackground);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 14, 18, 14);
    col->setSpacing(10);
    col->addWidget(ui::label("Resolve New / Unmapped Activity Codes", "sectionTitle", this));
    m_count = ui::label("", "muted", this);
    m_count->setObjectName("issueCount");
    col->addWidget(m_count);

    // ---- the queue
    m_queue = new QWidget(this);
    auto* qv = new QVBoxLayout(m_queue);
    qv->setContentsMargins(0, 0, 0, 0);
    qv->setSpacing(8);
    auto* bulk = new QHBoxLayout();
    bulk->setSpacing(8);
    // Left blank here because refreshCounts writes the text with the current count.
    m_suggested = ui::button("", "primary", m_queue);
    m_suggested->setObjectName("autoMapSuggested");
    bulk->addWidget(m_suggested);
    bulk->addSpacing(12);
    bulk->addWidget(ui::label("Min volume", "muted", m_queue));
    // The minimum volume feeds the high-volume rule and its count, with a default of 10.
    m_minVolume = spin(1, 1000000000, 10, "minVolume", m_queue);
    bulk->addWidget(m_minVolume);
    m_highVolume = ui::button("", nullptr, m_queue);
    m_highVolume->setObjectName("autoMapHighVolume");
    bulk->addWidget(m_highVolume);
    bulk->addSpacing(12);
    bulk->addWidget(ui::label("Top K", "muted", m_queue));
    // K feeds the top-volume rule and its count, with a default of 25.
    m_topKBox = spin(1, 1000000, 25, "topK", m_queue);
    bulk->addWidget(m_topKBox);
    m_topK = ui::button("", nullptr, m_queue);
    m_topK->setObjectName("autoMapTopK");
    bulk->addWidget(m_topK);
    bulk->addStretch(1);
    qv->addLayout(bulk);

    auto* select = new QHBoxLayout();
    select->setSpacing(8);
    m_selectVisible = ui::button("Select visible", nullptr, m_queue);
    m_selectVisible->setObjectName("issueSelectVisible");
    m_clear = ui::button("Clear selection", nullptr, m_queue);
    m_selectedLabel = ui::label("", "muted", m_queue);
    m_selectedLabel->setObjectName("issueSelected");
    m_bulkProduct = new QComboBox(m_queue);
    m_bulkProduct->setObjectName("bulkMapProduct");
    m_bulkProduct->setPlaceholderText("Bulk map selected to existing product...");
    // Thousands of products: the box is sized by a fixed length, not by measuring every item.
    m_bulkProduct->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_bulkProduct->setMinimumContentsLength(24);
    m_bulkProduct->setMaxVisibleItems(16);
    // Its text comes from refreshSelection, which shows the number of selected issues.
    m_mapSelected = ui::button("", "primary", m_queue);
    m_mapSelected->setObjectName("mapSelected");
    select->addWidget(m_selectVisible);
    select->addWidget(m_clear);
    select->addWidget(m_selectedLabel);
    select->addStretch(1);
    select->addWidget(m_bulkProduct);
    select->addWidget(m_mapSelected);
    qv->addLayout(select);

    // Holds the single rows widget, which rebuildRows replaces on every call.
    m_rowsHolder = new QVBoxLayout();
    m_rowsHolder->setContentsMargins(0, 0, 0, 0);
    qv->addLayout(m_rowsHolder);
    m_showing = ui::label("", "muted", m_queue);
    m_showing->setObjectName("issueShowing");
    qv->addWidget(m_showing);
    col->addWidget(m_queue);

    // ---- nothing open
    m_empty = new QWidget(this);
    m_empty->setObjectName("issueEmpty");
    auto* ev = new QVBoxLayout(m_empty);
    ev->setContentsMargins(0, 0, 0, 0);
    ev->addWidget(ui::label("No unresolved activity-code issues are open.", nullptr, m_empty));
    ev->addWidget(ui::wrapped("If Costing still shows NO_LINKAGE_SYNTHETIC_COST or FALLBACK_DRIVER_USED, the issue is usually "
                              "product linkage/driver coverage, not missing activity-code mapping.",
                              "muted", m_empty));
    auto* links = new QHBoxLayout();
    auto* review = ui::button("Review all products", nullptr, m_empty);
    review->setObjectName("reviewAllProducts");
    auto* back = ui::button("Back to costing findings", nullptr, m_empty);
    back->setObjectName("backToCosting");
    links->addWidget(review);
    links->addWidget(back);
    links->addStretch(1);
    ev->addLayout(links);
    col->addWidget(m_empty);

    // Each auto-map button records its key before the callback so that, once busy, refreshCounts
    // shows "Mapping..." on that button only. Both spin values are passed whatever the mode.
    connect(m_suggested, &QPushButton::clicked, this, [this] {
        m_running = "suggested";
        if (m_handlers.autoMap) m_handlers.autoMap(AutoMap::Suggested, m_minVolume->value(), m_topKBox->value());
    });
    connect(m_highVolume, &QPushButton::clicked, this, [this] {
        m_running = "highVolume";
        if (m_handlers.autoMap) m_handlers.autoMap(AutoMap::HighVolume, m_minVolume->value(), m_topKBox->value());
    });
    connect(m_topK, &QPushButton::clicked, this, [this] {
        m_running = "topK";
        if (m_handlers.autoMap) m_handlers.autoMap(AutoMap::TopK, m_minVolume->value(), m_topKBox->value());
    });
    // Changing either threshold recomputes how many mappings the high-volume and top-K rules would
    // apply.
    connect(m_minVolume, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { refreshCounts(); });
    connect(m_topKBox, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { refreshCounts(); });
    connect(m_selectVisible, &QPushButton::clicked, this, &IssueQueuePanel::toggleVisibleSelection);
    connect(m_clear, &QPushButton::clicked, this, &IssueQueuePanel::clearSelection);
    // Picking or clearing the bulk product re-evaluates whether Map Selected can be enabled.
    connect(m_bulkProduct, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { refreshSelection(); });
    connect(m_mapSelected, &QPushButton::clicked, this, &IssueQueuePanel::mapSelected);
    connect(review, &QPushButton::clicked, this, [this] {
        if (m_handlers.reviewAll) m_handlers.reviewAll();
    });
    connect(back, &QPushButton::clicked, this, [this] {
        if (m_handlers.backToCosting) m_handlers.backToCosting();
    });
}

// Replaces all panel data and redraws. The four arguments are taken by value and moved in.
void IssueQueuePanel::setIssues(std::vector<store::ProductMappingIssue> openIssues,
                                std::vector<costing::IssueMapping> suggested, QHash<QString, QString> productNames,
                                QHash<QString, int> choiceRowOf) {
    m_issues = std::move(openIssues);
    m_suggestedMappings = std::move(suggested);
    m_productNames = std::move(productNames);
    m_choiceRowOf = std::move(choiceRowOf);
    // Maps each issue id to its suggested product id. If an issue id appears twice, QHash::insert
    // keeps the later suggestion.
    m_suggestionOf.clear();
    for (const auto& m : m_suggestedMappings) m_suggestionOf.insert(q(m.issueId), q(m.productId));
    // A selection keeps only issues that are still open.
    QSet<QString> open;
    for (const auto& i : m_issues) open.insert(q(i.id));
    m_selection.keepOnly(open);
    // The bulk box is attached to the shared choice model only when one exists and is not already
    // set. Resetting the index to -1 keeps an earlier pick from applying to a new issue list.
    if (m_bulkProduct->model() != m_choices && m_choices) m_bulkProduct->setModel(m_choices);
    m_bulkProduct->setCurrentIndex(-1);

    const auto n = static_cast<qsizetype>(m_issues.size());
    // The suffix gives "1 open issue detected..." for one issue and "3 open issues detected..."
    // for three.
    m_count->setText(QStringLiteral("%1 open issue%2 detected from claims import.").arg(n).arg(n == 1 ? "" : "s"));
    m_queue->setVisible(n > 0);
    m_empty->setVisible(n == 0);
    rebuildRows();
    refreshCounts();
    refreshSelection();
}

// Discards the old rows widget and builds a fresh card for each issue up to kVisibleIssues.
void IssueQueuePanel::rebuildRows() {
    // Out of the widget tree at once, so that lookups by name see only the fresh one.
    if (m_rows) m_rows->setParent(nullptr);
    ui::retire(m_rows);
    m_rowBoxes.clear();
    m_selection.setRows(nullptr, {});
    QStringList visible;
    m_rows = new QWidget(m_queue);
    auto* rv = new QVBoxLayout(m_rows);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(6);
    const std::size_t shown = std::min<std::size_t>(m_issues.size(), kVisibleIssues);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& issue = m_issues[i];
        const QString id = q(issue.id);
        visible << id;
        auto* card = ui::card("softCard", m_rows);
        card->setObjectName("issueRow");
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(10, 6, 10, 6);
        auto* check = new QCheckBox(card);
        check->setObjectName("issueCheck");
        // Restores the tick from the selection, so checked issues stay checked across setIssues
        // calls.
        check->setChecked(m_selection.contains(id));
        // The id is captured by value so that each checkbox toggles its own issue.
        connect(check, &QCheckBox::toggled, this, [this, id](bool on) { setSelected(id, on); });
        row->addWidget(check, 0, Qt::AlignTop);
        auto* text = new QVBoxLayout();
        text->setSpacing(1);
        auto* title = ui::label(QStringLiteral("Type %1 - %2").arg(issue.activityType).arg(q(issue.activityCode)), nullptr, card);
        title->setStyleSheet("font-weight: 600;");
        text->addWidget(title);
        text->addWidget(ui::label(QStringLiteral("Volume: %1 \u2022 Suggested bucket: %2")
                                      .arg(volumeText(issue.volume), q(issue.suggestedBucket)),
                                  "muted", card));
        const QString suggestion = m_suggestionOf.value(id);
        if (!suggestion.isEmpty())
            text->addWidget(ui::label("Suggested product: " + m_productNames.value(suggestion, "Auto-detected"), "muted", card));
        row->addLayout(text, 1);
        auto* box = new QComboBox(card);
        box->setObjectName("issueProduct");
        if (m_choices) box->setModel(m_choices);
        box->setPlaceholderText("Map to existing...");
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(22);
        box->setMaxVisibleItems(16);
        // Preselects the suggested product. The index stays -1 when there is no suggestion or the
        // product has no row in the choice model, which leaves the placeholder showing and Map
        // disabled.
        box->setCurrentIndex(suggestion.isEmpty() ? -1 : m_choiceRowOf.value(suggestion, -1));
        m_rowBoxes.insert(id, box);
        row->addWidget(box, 0, Qt::AlignVCenter);
        auto* map = ui::button("Map", "primary", card);
        map->setObjectName("issueMap");
        // Map needs a chosen product and an idle panel; the connection below keeps this true as
        // the choice changes.
        map->setEnabled(!m_busy && box->currentIndex() >= 0);
        // Using map as the context object ends the connection when the button is destroyed with
        // its card.
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), map,
                [this, map](int index) { map->setEnabled(!m_busy && index >= 0); });
        connect(map, &QPushButton::clicked, this, [this, id] { mapOne(id); });
        row->addWidget(map, 0, Qt::AlignVCenter);
        auto* create = ui::button("Create Product", nullptr, card);
        create->setObjectName("issueCreate");
        create->setEnabled(!m_busy);
        connect(create, &QPushButton::clicked, this, [this, id] {
            if (m_handlers.create) m_handlers.create(id);
        });
        row->addWidget(create, 0, Qt::AlignVCenter);
        // A short window scrolls the page rather than squeezing the rows.
        card->setMinimumHeight(card->sizeHint().height());
        rv->addWidget(card);
    }
    m_selection.setRows(m_rows, visible);
    m_rowsHolder->addWidget(m_rows);
    // For example, three issues under the cap give "Showing 3 of 3 issues."
    m_showing->setText(QStringLiteral("Showing %1 of %2 issues.").arg(shown).arg(m_issues.size()));
}

// Recounts the three auto-map buttons from the costing helpers using the current thresholds, and
// disables any rule that would map nothing or any control while busy.
void IssueQueuePanel::refreshCounts() {
    const auto suggested = m_suggestedMappings.size();
    const auto high = costing::highVolumeMappings(m_issues, m_suggestedMappings, m_minVolume->value()).size();
    const auto top =
        costing::topVolumeMappings(m_issues, m_suggestedMappings, static_cast<std::size_t>(m_topKBox->value())).size();
    // Shows "Mapping..." only on the button whose key matches m_running while busy, and the normal
    // count text on the others.
    const auto label = [this](const char* key, const QString& text) { return m_busy && m_running == key ? "Mapping..." : text; };
    m_suggested->setText(label("suggested", QStringLiteral("Auto-map suggested (%1)").arg(suggested)));
    m_highVolume->setText(label("highVolume", QStringLiteral("Auto-map high-volume (%1)").arg(high)));
    m_topK->setText(label("topK", QStringLiteral("Auto-map top K (%1)").arg(top)));
    m_suggested->setEnabled(!m_busy && suggested > 0);
    m_highVolume->setEnabled(!m_busy && high > 0);
    m_topK->setEnabled(!m_busy && top > 0);
    m_minVolume->setEnabled(!m_busy);
    m_topKBox->setEnabled(!m_busy);
}

// Updates the select-all, clear and selected-count controls, then Map Selected, which needs an
// idle panel, at least one selected id and a chosen bulk product.
void IssueQueuePanel::refreshSelection() {
    const auto& selected = m_selection.ids();
    m_selection.show(m_selectVisible, m_clear, m_selectedLabel, m_busy);
    m_mapSelected->setText(m_busy && m_running == "selected" ? QString("Mapping...")
                                                             : QStringLiteral("Map Selected (%1)").arg(selected.size()));
    m_mapSelected->setEnabled(!m_busy && !selected.isEmpty() && m_bulkProduct->currentIndex() >= 0);
    m_bulkProduct->setEnabled(!m_busy);
}

// The row buttons are handled here because their enabled state was fixed when rebuildRows created
// them.
void IssueQueuePanel::setBusy(bool busy) {
    m_busy = busy;
    if (!busy) m_running.clear();
    // Each row button's parent is its card, so the named lookup finds that row's own product box.
    // Map buttons come back only if that box has a choice, and Create buttons come back whenever
    // the panel is idle.
    for (auto* row : m_rows ? m_rows->findChildren<QPushButton*>() : QList<QPushButton*>()) {
        const auto* box = row->parentWidget()->findChild<QComboBox*>("issueProduct");
        row->setEnabled(!busy && (row->objectName() != "issueMap" || (box && box->currentIndex() >= 0)));
    }
    refreshCounts();
    refreshSelection();
}

QString IssueQueuePanel::countText() const { return m_count->text(); }
// Returns an empty string while the queue is hidden, that is, when there are no open issues.
QString IssueQueuePanel::showingText() const { return m_queue->isHidden() ? QString() : m_showing->text(); }

void IssueQueuePanel::setSelected(const QString& issueId, bool on) {
    m_selection.set(issueId, on);
    refreshSelection();
}

void IssueQueuePanel::toggleVisibleSelection() {
    m_selection.toggleVisible();
    refreshSelection();
}

void IssueQueuePanel::clearSelection() {
    m_selection.clear();
    refreshSelection();
}

// Ignored while busy, for an id with no row, with no product chosen, or when no map handler is
// set. Otherwise it sends one mapping from the issue id to the product id stored as the chosen
// item's data.
void IssueQueuePanel::mapOne(const QString& issueId) {
    auto* box = m_rowBoxes.value(issueId);
    if (m_busy || !box || box->currentIndex() < 0 || !m_handlers.map) return;
    m_running = "one";
    m_handlers.map({{issueId.toStdString(), box->currentData().toString().toStdString()}});
}

// Maps every selected open issue to the single product in the bulk box, under the same guards as
// mapOne.
void IssueQueuePanel::mapSelected() {
    if (m_busy || m_selection.ids().isEmpty() || m_bulkProduct->currentIndex() < 0 || !m_handlers.map) return;
    const std::string product = m_bulkProduct->currentData().toString().toStdString();
    std::vector<costing::IssueMapping> mappings;
    // In queue order, as the issues are listed.
    for (const auto& issue : m_issues)
        if (m_selection.contains(q(issue.id))) mappings.push_back({issue.id, product});
    // Recorded after the mappings are built so refreshSelection can label this button "Mapping..."
    // once busy.
    m_running = "selected";
    m_handlers.map(std::move(mappings));
}

}  // namespace orvane::desktop
