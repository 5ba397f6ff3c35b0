/*
 * Provides the cost-centre register screen for the "/cost-centers" route and the catalogue dialog
 * it opens. The screen keeps the active workspace's cost centres in m_centres. reload() loads them
 * on construction, on each show and on workspace change. render() rebuilds every widget from that
 * list plus the search text, type filter and grouping flag; the setters change these without
 * touching the store. Each edit (toggle, edit, delete or catalogue add) calls a ledger function,
 * then changed(), which reloads the list and refreshes the workflow state. A submitted workspace
 * renders the same register with its edit controls disabled.
 */
#include "stages/costcenters/costcentersscreen.h"

#include "ledger/costcenters.h"
#include "ledger/products.h"
#include "store/workspaces.h"
#include "workflow/workflowstate.h"
#include "reference/catalogue.h"
#include "reference/vocabulary.h"
#include "shell/screenregistry.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {

// A static object registers the factory during static initialisation, so the shell can build this
// screen from its route.
const ScreenRegistration reg("/cost-centers", [](ShellContext& ctx) -> QWidget* { return new CostCentersScreen(ctx); });

QString qs(const std::string& s) { return QString::fromStdString(s); }
// The string_view overload passes the length explicitly, since a view need not be null-terminated.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

}  // namespace

// ---------------------------------------------------------------- catalogue dialog

CatalogDialog::CatalogDialog(ShellContext& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx) {
    setWindowTitle("Add Cost Center from DOH Catalog");
    resize(760, 620);
    auto* col = new QVBoxLayout(this);
    col->addWidget(ui::label("Add Cost Center from DOH Catalog", "sectionTitle", this));
    col->addWidget(ui::label(qs(reference::catalogueAvailabilityText()), "muted", this));
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText("Search cost centers... (e.g., cardiology, ICU, pharmacy, HR)");
    col->addWidget(m_search);
    m_tabs = new QTabWidget(this);
    col->addWidget(m_tabs, 1);
    auto* close = ui::button("Close", nullptr, this);
    // Close only accepts the dialog; each addition is saved as soon as its Add button is clicked.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    col->addWidget(close, 0, Qt::AlignRight);
    // The tabs are rebuilt on every keystroke in the search box.
    connect(m_search, &QLineEdit::textChanged, this, [this] { fill(); });
    fill();
}

// Setting the text fires textChanged, so this also refills the tabs.
void CatalogDialog::setQuery(const QString& query) { m_search->setText(query); }

void CatalogDialog::fill() {
    const auto& ws = m_ctx.appState().activeWorkspace();
    // With no active workspace, the tabs are left as they are.
    if (!ws) return;
    const std::string q = m_search->text().toStdString();
    // The entries on offer are worked out from the workspace's current cost centres and the query,
    // split into final and overhead lists.
    const auto offer = ledger::availableCatalogueEntries(ledger::listCostCenters(m_ctx.store(), ws->id), q);
    // The code lists are replaced on every fill, so they always match the entries now on screen.
    m_finalCodes.clear();
    m_overheadCodes.clear();
    for (const auto& e : offer.finals) m_finalCodes << qs(e.code);
    for (const auto& e : offer.overheads) m_overheadCodes << qs(e.code);
    // The current tab index is kept so a rebuild does not jump back to the first tab.
    const int current = m_tabs->currentIndex();
    // removeTab does not delete its page, so each removed page is scheduled for deletion
    // separately.
    while (m_tabs->count()) {
        auto* w = m_tabs->widget(0);
        m_tabs->removeTab(0);
        w->deleteLater();
    }
    auto page = [&](const auto& entries, bool final) {
        auto* inner = new QWidget();
        auto* l = new QVBoxLayout(inner);
        // An empty side gets a message that depends on the query and on whether it is the final or
        // overhead side.
        if (entries.empty()) l->addWidget(ui::label(qs(ledger::emptyCatalogueText(q, final)), "muted", inner));
        for (const auto& e : entries) {
            auto* card = ui::card("softCard", inner);
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(10, 6, 10, 6);
            // Name, detail and code are HTML-escaped because the label renders rich text.
            auto* text = ui::label(QStringLiteral("<b>%1</b><br>%2<br><span style='opacity:0.7'>%3</span>")
                                       .arg(qs(e.name).toHtmlEscaped(), qs(ledger::catalogueDetail(e)).toHtmlEscaped(),
                                            qs(e.code).toHtmlEscaped()),
                                   nullptr, card);
            text->setTextFormat(Qt::RichText);
            row->addWidget(text, 1);
            auto* add = ui::button("Add", "primary", card);
            // Adds the catalogue entry to the active workspace, then refreshes the list.
            connect(add, &QPushButton::clicked, this, [this, entry = e] {
                const auto& w = m_ctx.appState().activeWorkspace();
                if (!w) return;
                auto r = ledger::addCostCenterFromCatalogue(m_ctx.store(), w->id, entry);
                // On failure the error is reported, but costCenterAdded is still emitted and the
                // list refilled, so the screen shows whatever the store now holds.
                if (!r) m_ctx.error("Failed to add cost center", qs(r.error()));
                emit costCenterAdded();
                // The refill is queued to run after this click handler returns, because fill()
                // tears down the page that holds the clicked button.
                QMetaObject::invokeMethod(this, [this] { fill(); }, Qt::QueuedConnection);
            });
            row->addWidget(add);
            l->addWidget(card);
        }
        l->addStretch(1);
        auto* scroll = new QScrollArea();
        scroll->setWidgetResizable(true);
        scroll->setWidget(inner);
        return scroll;
    };
    m_tabs->addTab(page(offer.finals, true), QStringLiteral("Final Cost Centers (%1 available)").arg(offer.finals.size()));
    m_tabs->addTab(page(offer.overheads, false),
                   QStringLiteral("Overhead Cost Centers (%1 available)").arg(offer.overheads.size()));
    // The index is -1 when there were no tabs before, and restoring it is then skipped.
    if (current >= 0) m_tabs->setCurrentIndex(current);
}

// ---------------------------------------------------------------- the register

CostCentersScreen::CostCentersScreen(ShellContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    setObjectName("costCentersScreen");
    m_body = ui::scrollingPage(this);
    connect(&ctx, &ShellContext::workspaceChanged, this, &CostCentersScreen::reload);
    reload();
}

void CostCentersScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Reloading on every show picks up changes made on other screens while this one was hidden.
    reload();
}

void CostCentersScreen::reload() {
    const auto& ws = m_ctx.appState().activeWorkspace();
    // No active workspace yields an empty list.
    m_centres = ws ? ledger::listCostCenters(m_ctx.store(), ws->id) : std::vector<store::CostCenter>{};
    render();
}

// The search, filter and grouping setters only re-render from the loaded list; none of them reads
// the store.
void CostCentersScreen::setSearch(const QString& text) {
    m_search = text;
    render();
}
void CostCentersScreen::setTypeFilter(ledger::TypeFilter filter) {
    m_filter = filter;
    render();
}
void CostCentersScreen::setGrouped(bool grouped) {
    m_grouped = grouped;
    render();
}

// Every write ends here, so both this register and the workflow state see the change.
void CostCentersScreen::changed() {
    reload();
    m_ctx.refreshWorkflowState();
}

QWidget* CostCentersScreen::costCenterCard(const store::CostCenter& cc, bool locked, QWidget* parent) {
    auto* card = ui::card("card", parent);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    auto* text = new QVBoxLayout();
    auto* title = new QHBoxLayout();
    title->addWidget(ui::label(qs(cc.name), "sectionTitle", card));
    title->addWidget(ui::label(qs(ledger::typeBadge(cc)), "badge", card));
    title->addStretch(1);
    text->addLayout(title);
    text->addWidget(ui::label(qs(cc.code), "muted", card));
    // A final cost centre shows its bucket, or "No bucket assigned!" in the error style, plus a
    // clinical service if it has a non-empty one. Any other cost centre shows its allocation
    // statistics line.
    if (ledger::isFinal(cc)) {
        const bool unmapped = ledger::isUnmapped(cc);
        text->addWidget(ui::label(unmapped ? QString("No bucket assigned!") : qs(*cc.bucket) + " bucket",
                                  unmapped ? "error" : nullptr, card));
        if (cc.clinicalService && !cc.clinicalService->empty()) text->addWidget(ui::label(qs(*cc.clinicalService), "muted", card));
    } else {
        text->addWidget(ui::label(qs(ledger::allocationLine(cc.allocationStats)), "muted", card));
    }
    row->addLayout(text, 1);
    auto* sw = new QCheckBox(cc.isActive ? "Enabled" : "Disabled", card);
    sw->setChecked(cc.isActive);
    sw->setEnabled(!locked);
    // The id, and the cost centre below, are captured by value because render() destroys this card
    // and its source while rebuilding.
    const std::string id = cc.id;
    // changed() runs whether or not the update succeeded, so after a failure the reload redraws
    // the checkbox from the stored state.
    connect(sw, &QCheckBox::clicked, this, [this, id](bool on) {
        auto st = ledger::setCostCenterActive(m_ctx.store(), id, on);
        if (!st) m_ctx.error("Failed to update cost center", qs(st.error()));
        changed();
    });
    row->addWidget(sw);
    auto* edit = ui::button("Edit", nullptr, card);
    edit->setToolTip("Edit cost center");
    edit->setEnabled(!locked);
    connect(edit, &QPushButton::clicked, this, [this, cc] { editCostCenter(cc); });
    row->addWidget(edit);
    auto* del = ui::button("Delete", "danger", card);
    del->setToolTip("Delete cost center");
    del->setEnabled(!locked);
    connect(del, &QPushButton::clicked, this, [this, cc] { deleteCostCenter(cc); });
    row->addWidget(del);
    return card;
}

void CostCentersScreen::render() {
    auto* col = ui::freshContent(m_content, m_body);
    const auto& ws = m_ctx.appState().activeWorkspace();
    m_shownCodes.clear();
    if (!ws) {
        col->addWidget(ui::label("Cost Centers", "pageTitle", m_content));
        col->addWidget(ui::label("Please select a workspace first.", "pageSubtitle", m_content));
        col->addStretch(1);
        return;
    }
    // A submitted workspace keeps rendering, but gets a banner and has every edit control
    // disabled.
    const bool locked = store::isSubmitted(*ws);
    if (locked) {
        col->addWidget(ui::label("This workspace is submitted and locked.", "pageTitle", m_content));
        col->addWidget(ui::wrapped("Cost center changes are disabled after submission. Create a new workspace to make changes.",
                                   "pageSubtitle", m_content));
    }
    // The dialog is modal, and its costCenterAdded signal calls changed(), so the register behind
    // it reloads after each addition.
    auto openCatalog = [this] {
        CatalogDialog dialog(m_ctx, this);
        connect(&dialog, &CatalogDialog::costCenterAdded, this, &CostCentersScreen::changed);
        dialog.exec();
    };
    // An empty register shows only the wizard and catalogue prompt. The wizard button stays
    // enabled even when the workspace is locked.
    if (m_centres.empty()) {
        auto* empty = ui::card("card", m_content);
        auto* e = new QVBoxLayout(empty);
        e->setContentsMargins(24, 24, 24, 24);
        e->addWidget(ui::label("No cost centers configured", "sectionTitle", empty));
        e->addWidget(ui::wrapped("Get started by running the Setup Wizard to configure your cost centers based on DOH "
                                 "standards, or add them manually from the catalog.",
                                 "muted", empty));
        auto* row = new QHBoxLayout();
        auto* wizard = ui::button("Run Setup Wizard", "primary", empty);
        // Navigates to the route of the "setup" workflow stage.
        connect(wizard, &QPushButton::clicked, this, [this] { m_ctx.navigate(qs(workflow::stageRoute("setup"))); });
        auto* add = ui::button("Add from Catalog", nullptr, empty);
        add->setEnabled(!locked);
        connect(add, &QPushButton::clicked, this, openCatalog);
        row->addWidget(wizard);
        row->addWidget(add);
        row->addStretch(1);
        e->addLayout(row);
        col->addWidget(empty);
        col->addStretch(1);
        return;
    }

    auto* head = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->addWidget(ui::label("Cost Centers", "pageTitle", m_content));
    titles->addWidget(ui::label("Manage your facility's cost center structure.", "pageSubtitle", m_content));
    head->addLayout(titles, 1);
    auto* add = ui::button("Add from Catalog", "primary", m_content);
    add->setObjectName("addFromCatalog");
    add->setEnabled(!locked);
    connect(add, &QPushButton::clicked, this, openCatalog);
    head->addWidget(add, 0, Qt::AlignTop);
    col->addLayout(head);

    const auto f = ledger::registerFigures(m_centres);
    // The warning title is pluralised: 1 gives "1 Cost Center Missing Bucket Assignment", and 3
    // gives "3 Cost Centers Missing Bucket Assignment".
    if (f.unmapped > 0) {
        auto* warn = ui::card("warningCard", m_content);
        auto* w = new QVBoxLayout(warn);
        w->addWidget(ui::label(QStringLiteral("%1 Cost Center%2 Missing Bucket Assignment")
                                   .arg(f.unmapped)
                                   .arg(f.unmapped > 1 ? "s" : ""),
                               "sectionTitle", warn));
        w->addWidget(ui::wrapped("All Final cost centers must be mapped to a DOH cost bucket before you can proceed to GL "
                                 "Entry. Click \"Edit\" on each cost center below to assign a bucket.",
                                 nullptr, warn));
        col->addWidget(warn);
    }
    auto* figures = new QHBoxLayout();
    // Five summary cards from registerFigures, each showing a title over its count.
    for (const auto& [title, value] : std::vector<std::pair<QString, int>>{
             {"Total", f.total}, {"Final (Direct)", f.finalCount}, {"Overhead", f.overhead}, {"Enabled", f.enabled}, {"Unmapped", f.unmapped}}) {
        auto* card = ui::card("card", m_content);
        auto* c = new QVBoxLayout(card);
        c->addWidget(ui::label(title, "muted", card));
        c->addWidget(ui::label(QString::number(value), "figure", card));
        figures->addWidget(card, 1);
    }
    col->addLayout(figures);

    auto* controls = new QHBoxLayout();
    auto* search = new QLineEdit(m_search, m_content);
    search->setObjectName("search");
    search->setPlaceholderText("Search cost centers...");
    // editingFinished fires on Enter or when focus leaves. Re-rendering only when the text changed
    // avoids rebuilding the page, and this box, when focus merely moves.
    connect(search, &QLineEdit::editingFinished, this, [this, search] {
        if (search->text() != m_search) setSearch(search->text());
    });
    controls->addWidget(search, 1);
    using ledger::TypeFilter;
    for (const auto& [key, label] : std::vector<std::pair<TypeFilter, QString>>{
             {TypeFilter::All, "All"}, {TypeFilter::Final, "Final"}, {TypeFilter::Overhead, "Overhead"}}) {
        // The active filter's button gets the primary style.
        auto* b = ui::button(label, m_filter == key ? "primary" : nullptr, m_content);
        connect(b, &QPushButton::clicked, this, [this, key] { setTypeFilter(key); });
        controls->addWidget(b);
    }
    // The button is labelled with the view it switches to, not the current one.
    auto* view = ui::button(m_grouped ? "List" : "Group by bucket", nullptr, m_content);
    connect(view, &QPushButton::clicked, this, [this] { setGrouped(!m_grouped); });
    controls->addWidget(view);
    col->addLayout(controls);

    // Filter and search are applied before grouping, so groups contain only matching cost centres.
    const auto shown = ledger::filterCostCenters(m_centres, m_filter, m_search.toStdString());
    if (shown.empty()) col->addWidget(ui::label("No cost centers match your search criteria.", "muted", m_content));
    // Each card's code is appended to m_shownCodes in display order; the list was cleared at the
    // top of render.
    auto addCard = [&](const store::CostCenter& cc) {
        col->addWidget(costCenterCard(cc, locked, m_content));
        m_shownCodes << qs(cc.code);
    };
    if (m_grouped) {
        for (const auto& g : ledger::groupByBucket(shown)) {
            // Each group heading shows the group title and how many matching members it has.
            col->addWidget(ui::label(QStringLiteral("%1 (%2)").arg(qs(g.title)).arg(g.members.size()), "sectionTitle", m_content));
            for (const auto& cc : g.members) addCard(cc);
        }
    } else {
        for (const auto& cc : shown) addCard(cc);
    }
    col->addStretch(1);
}

void CostCentersScreen::editCostCenter(const store::CostCenter& cc) {
    QDialog dialog(this);
    dialog.setWindowTitle("Edit Cost Center");
    auto* col = new QVBoxLayout(&dialog);
    col->addWidget(ui::label("Edit Cost Center", "sectionTitle", &dialog));
    auto* form = new QFormLayout();
    auto* code = new QLineEdit(qs(cc.code), &dialog);
    code->setReadOnly(true);
    form->addRow("Code", code);
    QComboBox* bucket = nullptr;
    QLineEdit* service = nullptr;
    QLabel* required = nullptr;
    // Only final cost centres get the bucket and service fields; for any other cost centre the
    // dialog shows just the read-only code.
    if (ledger::isFinal(cc)) {
        bucket = new QComboBox(&dialog);
        // Index 0 is a placeholder whose data is an empty string.
        bucket->addItem("Select a bucket...", QString());
        for (const auto& b : reference::costBuckets()) bucket->addItem(qs(b.description), qs(b.key));
        // A stored bucket that is not in the list makes findData return -1, which is clamped to
        // the placeholder.
        if (cc.bucket) bucket->setCurrentIndex(std::max(0, bucket->findData(qs(*cc.bucket))));
        form->addRow("Cost Bucket *", bucket);
        service = new QLineEdit(cc.clinicalService ? qs(*cc.clinicalService) : QString(), &dialog);
        service->setPlaceholderText("e.g., Emergency, Pharmacy, Laboratory");
        form->addRow("Clinical Service", service);
        required = ui::wrapped("A cost bucket is required for encounter generation to work correctly.", "error", &dialog);
        // The required notice shows while the placeholder is selected and follows every later
        // selection change.
        required->setVisible(bucket->currentIndex() == 0);
        connect(bucket, QOverload<int>::of(&QComboBox::currentIndexChanged), required, [required](int i) { required->setVisible(i == 0); });
    }
    col->addLayout(form);
    if (required) {
        col->addWidget(required);
        col->addWidget(ui::wrapped("The cost bucket determines how encounters are assigned to this cost center based on "
                                   "activity types in claims.",
                                   "muted", &dialog));
    }
    auto* buttons = new QDialogButtonBox(&dialog);
    auto* save = buttons->addButton("Save Changes", QDialogButtonBox::AcceptRole);
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    save->setProperty("role", "primary");
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    col->addWidget(buttons);
    // Nothing is saved on cancel, or for non-final cost centres, which have no bucket field.
    if (dialog.exec() != QDialog::Accepted || !bucket) return;
    // Sends the selected bucket key, an empty string if the placeholder is chosen, together with
    // the service text.
    auto st = ledger::updateCostCenterMapping(m_ctx.store(), cc.id, bucket->currentData().toString().toStdString(),
                                              service->text().toStdString());
    if (!st) m_ctx.error("Failed to update cost center", qs(st.error()));
    changed();
}

void CostCentersScreen::deleteCostCenter(const store::CostCenter& cc) {
    // The question text depends on how many products belong to this cost centre.
    const auto products = ledger::productsOfCostCenter(m_ctx.store(), cc.workspaceId, cc.id);
    const auto answer = QMessageBox::question(this, "Delete cost center", qs(ledger::deleteQuestion(products.size())));
    // Only an explicit Yes leads to deletion; any other answer returns without changes.
    if (answer != QMessageBox::Yes) return;
    auto r = ledger::deleteCostCenter(m_ctx.store(), cc.id);
    if (!r) m_ctx.error("Failed to delete cost center", qs(r.error()));
    changed();
}

}  // namespace orvane::desktop
