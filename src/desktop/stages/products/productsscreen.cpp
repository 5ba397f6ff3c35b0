/*
 * Builds the Products stage: a placeholder when no workspace is active, otherwise a page with
 * action buttons, a message card, an issue queue, an unlinked-products panel, six counters and a
 * filtered product table. reload() runs costing::loadProductsStage as a long action and keeps the
 * result in m_data. render() then fills the panels, counters and ProductListModel, applyFilter()
 * brings the controls and the model's filter into line, and renderList() shows either the table or
 * an empty-state card. Most writes go through write(), which allows one at a time and ends in
 * productsChanged(); toggle and delete call the store directly and then call productsChanged().
 */
#include "stages/products/productsscreen.h"

#include "costing/baselineproducts.h"
#include "costing/costingproducts.h"
#include "costing/mappingissues.h"
#include "costing/productrules.h"
#include "costing/producttemplate.h"
#include "reference/vocabulary.h"
#include "shell/longaction.h"
#include "shell/screenregistry.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"
#include "stages/products/issuequeuepanel.h"
#include "stages/products/productdialogs.h"
#include "stages/products/productlistmodel.h"
#include "stages/products/unlinkedpanel.h"
#include "workflow/workflowstate.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <filesystem>

namespace orvane::desktop {

namespace {

// The name and the code beneath it stay one line each, cut at the column's edge.
class LineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The table turns word wrap on for every column, so the Name column opts out here by clearing
    // WrapText from each cell's style option.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->features &= ~QStyleOptionViewItem::WrapText;
    }
};

// Pairs the "/products" route with a factory that builds this screen on the shell's context; as a
// namespace-scope constant it is created during static initialisation.
const ScreenRegistration reg("/products", [](ShellContext& ctx) -> QWidget* { return new ProductsScreen(ctx); });

QString q(const std::string& s) { return QString::fromStdString(s); }
// A string_view need not end in a null, so the size is passed explicitly instead of relying on a
// terminator.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Order matters: render() fills the figures in this same order, and counterTexts() pairs each
// title with the figure at the same index.
const char* const kCounterTitles[] = {"Total Products",        "Enabled",      "With Activity Mapping",
                                      "Need Activity Mapping", "Need Linkage", "New Activity Codes"};

}  // namespace

// The model, the delegate and the product-choice model are all parented to the screen, so Qt
// deletes them with it.
ProductsScreen::ProductsScreen(ShellContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_model(new ProductListModel(this)), m_delegate(new ProductActionsDelegate(this)),
      m_choices(new QStandardItemModel(this)) {
    setObjectName("productsScreen");
    auto* col = ui::scrollingPage(this);
    // The scroll area created by scrollingPage; reviewAll uses it to scroll to the list and checks
    // it for null first.
    m_scroll = findChild<QScrollArea*>();
    col->setSpacing(14);

    // Shown by render() only when no workspace is active, in place of m_page.
    m_noWorkspace = new QWidget(this);
    auto* nv = new QVBoxLayout(m_noWorkspace);
    nv->setContentsMargins(0, 40, 0, 0);
    nv->setAlignment(Qt::AlignHCenter);
    auto* noTitle = ui::label("No Workspace Selected", "pageTitle", m_noWorkspace);
    noTitle->setAlignment(Qt::AlignCenter);
    nv->addWidget(noTitle);
    auto* noText = ui::label("Select or create a workspace to manage products.", "pageSubtitle", m_noWorkspace);
    noText->setAlignment(Qt::AlignCenter);
    nv->addWidget(noText);
    auto* goSetup = ui::button("Go to Setup", "primary", m_noWorkspace);
    goSetup->setObjectName("goToSetup");
    connect(goSetup, &QPushButton::clicked, this, [this] { m_ctx.navigate(q(workflow::stageRoute("setup"))); });
    nv->addWidget(goSetup, 0, Qt::AlignHCenter);
    col->addWidget(m_noWorkspace);

    // m_page is assigned before buildPage() because every widget built there uses it as its
    // parent.
    m_page = new QWidget(this);
    auto* pv = new QVBoxLayout(m_page);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(14);
    buildPage(pv);
    col->addWidget(m_page);
    col->addStretch(1);

    // Switching workspaces resets the per-workspace view. Forgetting the queue state makes the
    // next load act like a first load, the unresolved-only view starts on again, and the old
    // message is cleared.
    connect(&ctx, &ShellContext::workspaceChanged, this, [this] {
        m_queueWasOpen.reset();
        m_unresolvedOnly = true;
        setMessage({}, false);
        reload();
    });
    // First load; showEvent also calls reload(), and a call made while a load is running only
    // marks another load as pending.
    reload();
}

void ProductsScreen::buildPage(QVBoxLayout* col) {
    // ---- heading and buttons
    auto* head = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->addWidget(ui::label("Products & Cost Allocation", "pageTitle", m_page));
    // Wrapped, so that the buttons beside it fit beside the sidebar.
    titles->addWidget(ui::wrapped("Define costing products and configure how costs are allocated", "pageSubtitle", m_page));
    head->addLayout(titles, 1);
    // The baseline and import buttons change their text while their own write runs (see
    // setWorking), and all four buttons are disabled while any write runs.
    m_baseline = ui::button("Generate Relevant DOH Baseline", nullptr, m_page);
    m_baseline->setObjectName("generateBaseline");
    m_export = ui::button("Export Template", nullptr, m_page);
    m_export->setObjectName("exportTemplate");
    m_import = ui::button("Import Template", nullptr, m_page);
    m_import->setObjectName("importTemplate");
    m_add = ui::button("Add Product", "primary", m_page);
    m_add->setObjectName("addProduct");
    for (auto* b : {m_baseline, m_export, m_import, m_add}) head->addWidget(b, 0, Qt::AlignTop);
    col->addLayout(head);
    connect(m_baseline, &QPushButton::clicked, this, &ProductsScreen::generateBaseline);
    // An empty path means the dialog was cancelled; the suggested name comes from
    // templateFileName().
    connect(m_export, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, "Export Template", templateFileName(), "Excel Files (*.xlsx);;All Files (*)");
        if (!path.isEmpty()) exportTemplateTo(path);
    });
    connect(m_import, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, "Import Template", {}, "Excel Files (*.xlsx)");
        if (!path.isEmpty()) importTemplateFrom(path);
    });
    // nullopt opens the editor for a new product instead of an existing one.
    connect(m_add, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });

    // ---- message line
    auto* messageCard = ui::card("softCard", m_page);
    // Kept so setMessage() can restyle the card and show or hide it; it starts hidden until a
    // non-empty message arrives.
    m_messageBox = messageCard;
    auto* ml = new QHBoxLayout(messageCard);
    ml->setContentsMargins(12, 8, 12, 8);
    m_message = ui::wrapped("", nullptr, messageCard);
    m_message->setObjectName("productsMessage");
    ml->addWidget(m_message, 1);
    messageCard->hide();
    col->addWidget(messageCard);

    // ---- the note
    auto* note = ui::card("softCard", m_page);
    auto* nl = new QVBoxLayout(note);
    nl->setContentsMargins(14, 10, 14, 10);
    nl->setSpacing(4);
    auto* noteTitle = ui::label("DOH Product Costing", nullptr, note);
    noteTitle->setStyleSheet("font-weight: 600;");
    nl->addWidget(noteTitle);
    nl->addWidget(ui::wrapped("Products break each encounter's bucket cost down further. Link every product to a final cost "
                              "center, route activity types or codes to it, and its share of the bucket cost follows "
                              "Volume × RVU. Unmapped activity codes from the claims appear below until they are mapped.",
                              "muted", note));
    col->addWidget(note);

    // ---- issue queue and unlinked products
    m_issues = new IssueQueuePanel(m_page);
    // The queue's product drop-downs share m_choices, which render() clears and refills on every
    // load.
    m_issues->setProductChoices(m_choices);
    IssueQueuePanel::Handlers ih;
    // Auto-mapping reads the open issues, pairs them with products through suggestedMappings, and
    // keeps all suggestions, those above minVolume, or the top topK. topK is clamped to at least
    // 1, so 0 still maps one issue. On failure the error reports partial progress, e.g. "Mapped 2
    // of 3 issue(s) before a failure: …", and keeps the failure's kind.
    ih.autoMap = [this](IssueQueuePanel::AutoMap kind, double minVolume, int topK) {
        // The work captures only values; write() supplies the store and the active workspace id
        // when it runs.
        write("autoMap", [kind, minVolume, topK](store::Store& s, const std::string& ws) -> Result<std::string> {
            const auto open = costing::listMappingIssues(s, ws, "open");
            const auto suggested = costing::suggestedMappings(open, costing::listProducts(s, ws));
            std::vector<costing::IssueMapping> chosen;
            switch (kind) {
            case IssueQueuePanel::AutoMap::Suggested: chosen = suggested; break;
            case IssueQueuePanel::AutoMap::HighVolume: chosen = costing::highVolumeMappings(open, suggested, minVolume); break;
            case IssueQueuePanel::AutoMap::TopK:
                chosen = costing::topVolumeMappings(open, suggested, static_cast<std::size_t>(std::max(topK, 1)));
                break;
            }
            const auto outcome = costing::mapIssues(s, chosen);
            if (outcome.failure)
                return Error{"Mapped " + std::to_string(outcome.done) + " of " + std::to_string(chosen.size()) +
                                 " issue(s) before a failure: " + outcome.failure->message,
                             outcome.failure->kind};
            return "Auto-mapped " + std::to_string(outcome.done) + " issue(s) to their suggested products.";
        });
    };
    // Maps exactly the pairs chosen in the panel. The vector is copied into the work, so the
    // panel's list is not needed once write() starts.
    ih.map = [this](std::vector<costing::IssueMapping> mappings) {
        write("map", [mappings](store::Store& s, const std::string&) -> Result<std::string> {
            const auto outcome = costing::mapIssues(s, mappings);
            if (outcome.failure)
                return Error{"Mapped " + std::to_string(outcome.done) + " of " + std::to_string(mappings.size()) +
                                 " issue(s) before a failure: " + outcome.failure->message,
                             outcome.failure->kind};
            return "Mapped " + std::to_string(outcome.done) + " issue(s) to the selected product.";
        });
    };
    ih.create = [this](const QString& issueId) {
        const std::string id = issueId.toStdString();
        // Any error from createProductFromIssue is passed through unchanged; on success the new
        // product's code and name are reported.
        write("create", [id](store::Store& s, const std::string&) -> Result<std::string> {
            auto created = costing::createProductFromIssue(s, id);
            if (!created) return created.errorValue();
            return "Created product " + created->code + " (" + created->name + ").";
        });
    };
    // Clears every filter so the whole list shows, then scrolls to the list card. Each setter
    // calls applyFilter(), so the model is refiltered three times.
    ih.reviewAll = [this] {
        setCategory("All");
        setSearch({});
        setUnresolvedOnly(false);
        if (m_scroll) m_scroll->ensureWidgetVisible(m_listSection, 0, 0);
    };
    ih.backToCosting = [this] { m_ctx.navigate(q(workflow::stageRoute("costing"))); };
    m_issues->setHandlers(std::move(ih));
    col->addWidget(m_issues);

    m_unlinked = new UnlinkedPanel(m_page);
    UnlinkedPanel::Handlers uh;
    uh.linkOne = [this](const QString& productId) { openLinkDialog(productId); };
    // Links every selected product to one centre. On failure the outcome's own message is kept and
    // the failure is appended after "Stopped:".
    uh.linkSelected = [this](std::vector<std::string> ids, const QString& costCenterId) {
        const std::string centre = costCenterId.toStdString();
        write("link", [ids, centre](store::Store& s, const std::string&) -> Result<std::string> {
            const auto outcome = costing::linkProducts(s, ids, centre);
            if (outcome.failure) return Error{outcome.message + " Stopped: " + outcome.failure->message, outcome.failure->kind};
            return outcome.message;
        });
    };
    uh.autoLink = [this] {
        // Unlike linkSelected, this works from the workspace id rather than a given list, pairing
        // products with centres by bucket.
        write("autoLink", [](store::Store& s, const std::string& ws) -> Result<std::string> {
            const auto outcome = costing::autoLinkByBucket(s, ws);
            if (outcome.failure) return Error{outcome.message + " Stopped: " + outcome.failure->message, outcome.failure->kind};
            return outcome.message;
        });
    };
    m_unlinked->setHandlers(std::move(uh));
    col->addWidget(m_unlinked);

    // ---- counters
    auto* counters = new QHBoxLayout();
    counters->setSpacing(10);
    // One card per title; the figure labels are pushed in the same order, so index i of
    // m_counterFigures always belongs to kCounterTitles[i].
    for (const char* title : kCounterTitles) {
        auto* card = ui::card("card", m_page);
        auto* c = new QVBoxLayout(card);
        c->setContentsMargins(14, 10, 14, 10);
        auto* t = ui::wrapped(title, "muted", card);
        auto* f = ui::label("0", "figure", card);
        c->addWidget(t);
        c->addWidget(f);
        m_counterTitles.push_back(t);
        m_counterFigures.push_back(f);
        counters->addWidget(card, 1);
    }
    col->addLayout(counters);

    // ---- product list
    m_listSection = buildProductList(m_page);
    col->addWidget(m_listSection);
}

QWidget* ProductsScreen::buildProductList(QWidget* parent) {
    auto* section = ui::card("card", parent);
    section->setObjectName("productList");
    auto* col = new QVBoxLayout(section);
    col->setContentsMargins(18, 14, 18, 14);
    col->setSpacing(10);
    auto* top = new QHBoxLayout();
    top->addWidget(ui::label("Products", "sectionTitle", section));
    m_listCount = ui::label("", "muted", section);
    top->addWidget(m_listCount);
    top->addStretch(1);
    col->addLayout(top);

    auto* controls = new QHBoxLayout();
    controls->setSpacing(6);
    m_categories = new QButtonGroup(this);
    m_categories->setExclusive(true);
    QStringList categories{"All"};
    const auto all = reference::productCategories();
    // "All" plus at most the first five reference categories; any later category never gets a
    // button.
    for (std::size_t i = 0; i < 5 && i < all.size(); ++i) categories << q(all[i]);
    for (const auto& c : categories) {
        // The button whose text equals m_category starts checked and primary; applyFilter() keeps
        // this in step later by comparing each button's text.
        auto* b = ui::button(c, c == m_category ? "primary" : nullptr, section);
        // Spaces are removed for the object name, e.g. "All" becomes "categoryAll".
        b->setObjectName("category" + QString(c).remove(' '));
        b->setCheckable(true);
        b->setChecked(c == m_category);
        m_categories->addButton(b);
        connect(b, &QPushButton::clicked, this, [this, c] { setCategory(c); });
        controls->addWidget(b);
    }
    controls->addSpacing(8);
    m_searchEdit = new QLineEdit(section);
    m_searchEdit->setObjectName("productSearch");
    m_searchEdit->setPlaceholderText("Search products by name, code, or activity code...");
    m_searchEdit->setClearButtonEnabled(true);
    // textChanged fires on every keystroke, so the list is refiltered as the user types;
    // setSearch() skips calls that change nothing.
    connect(m_searchEdit, &QLineEdit::textChanged, this, [this](const QString& text) { setSearch(text); });
    controls->addWidget(m_searchEdit, 1);
    m_unresolvedBox = new QCheckBox("Show Unresolved Only", section);
    m_unresolvedBox->setObjectName("showUnresolvedOnly");
    m_unresolvedBox->setChecked(m_unresolvedOnly);
    connect(m_unresolvedBox, &QCheckBox::toggled, this, [this](bool on) { setUnresolvedOnly(on); });
    controls->addWidget(m_unresolvedBox);
    col->addLayout(controls);

    m_table = new QTableView(section);
    m_table->setObjectName("productTable");
    m_table->setModel(m_model);
    // Actions cells are painted by the delegate rather than made of widgets; the Name delegate is
    // parented to the table.
    m_table->setItemDelegateForColumn(ProductListModel::Actions, m_delegate);
    m_table->setItemDelegateForColumn(ProductListModel::Name, new LineDelegate(m_table));
    // With no selection and no editing, a click on an Actions cell goes only to the delegate's
    // editorEvent, which emits actionClicked.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(true);
    m_table->verticalHeader()->hide();
    // 46 px gives room for the two lines each row shows.
    m_table->verticalHeader()->setDefaultSectionSize(46);
    // The product takes what the others leave; long cost centre names and
    // mappings wrap onto the row's second line.
    auto* header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Name takes whatever width the other columns leave; the rest start at fixed widths that the
    // user can drag.
    header->setSectionResizeMode(ProductListModel::Name, QHeaderView::Stretch);
    header->setStretchLastSection(false);
    m_table->setColumnWidth(ProductListModel::CostCenter, 150);
    m_table->setColumnWidth(ProductListModel::Drivers, 175);
    m_table->setColumnWidth(ProductListModel::Mapping, 150);
    // Polishing first applies the style's font, so widestActions measures the labels with the font
    // the table will actually paint in.
    m_table->ensurePolished();
    m_table->setColumnWidth(ProductListModel::Actions, ProductActionsDelegate::widestActions(m_table->font()));
    m_table->setMinimumHeight(440);
    connect(m_delegate, &ProductActionsDelegate::actionClicked, this, [this](int row, const QString& key) {
        // The row can be stale if a reload refiltered the model after the click, so it is
        // bounds-checked; clicks are ignored while busy() reports true.
        if (row < 0 || row >= m_model->rowCount() || busy()) return;
        // The id is read from the row before any action runs, because each action reloads the
        // model and shifts the rows.
        const QString id = q(m_model->product(row).id);
        if (key == "toggle") toggleProduct(id);
        else if (key == "link") openLinkDialog(id);
        else if (key == "edit") openEditor(id);
        else if (key == "delete") deleteProduct(id);
    });
    col->addWidget(m_table, 1);

    // Empty layout that renderList() fills with the empty-state card when no rows match.
    m_listEmptyHolder = new QVBoxLayout();
    m_listEmptyHolder->setContentsMargins(0, 0, 0, 0);
    col->addLayout(m_listEmptyHolder);
    return section;
}

// Reloads on every show, so returning to this stage picks up changes made in other stages.
void ProductsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload();
}

void ProductsScreen::reload() {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    // With no workspace the data is cleared at once and render() shows the placeholder; no long
    // action is started.
    if (!workspaceId) {
        m_data = {};
        render();
        return;
    }
    // Only one load runs at a time. Requests made meanwhile set a flag, and however many arrive,
    // they cause a single fresh load when the current one finishes.
    if (m_loading) {
        m_reloadPending = true;
        return;
    }
    m_loading = true;
    const std::string ws = *workspaceId;
    const auto period = m_ctx.activePeriodId();
    runLongAction<costing::ProductsStageData, ProgressSnapshot>(
        m_ctx, this,
        [ws, period](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) {
            return costing::loadProductsStage(s, ws, period);
        },
        {},
        [this, ws](LongActionOutcome<costing::ProductsStageData> outcome) {
            m_loading = false;
            // The finished result may already be out of date, so it is dropped and a new load
            // starts instead of rendering it.
            if (m_reloadPending) {
                m_reloadPending = false;
                reload();
                return;
            }
            // ws was captured when the load started, so a result for a workspace that is no longer
            // active is thrown away.
            if (m_ctx.activeWorkspaceId() != ws) return;  // another workspace was chosen meanwhile
            // On failure m_data keeps the previous load's data, and render() still runs with it.
            if (outcome.value) m_data = std::move(*outcome.value);
            else m_ctx.error("Could not read products", outcome.error);
            // The unresolved view starts on, and goes off once the queue is found empty.
            const bool open = !m_data.openIssues.empty();
            // On the first load (no queue state yet) an empty queue turns unresolved-only off.
            // Later it is turned off only when the queue goes from open to empty, so a user who
            // turns it back on with the queue still empty keeps it on.
            if (!open && m_queueWasOpen.value_or(true)) m_unresolvedOnly = false;
            m_queueWasOpen = open;
            render();
        });
}

void ProductsScreen::render() {
    const bool hasWorkspace = m_ctx.activeWorkspaceId().has_value();
    m_noWorkspace->setVisible(!hasWorkspace);
    m_page->setVisible(hasWorkspace);
    if (!hasWorkspace) return;

    // The product drop-downs of the queue: active patient products.
    m_choices->clear();
    QHash<QString, QString> names;
    QHash<QString, int> rowOf;
    for (const auto& p : m_data.products) {
        names.insert(q(p.id), q(p.name));
        if (!costing::isActivePatientProduct(p)) continue;
        auto* item = new QStandardItem(q(p.name) + " (" + q(p.code) + ")");
        item->setData(q(p.id), Qt::UserRole);
        rowOf.insert(q(p.id), m_choices->rowCount());
        m_choices->appendRow(item);
    }
    m_issues->setIssues(m_data.openIssues, m_data.suggested, std::move(names), std::move(rowOf));
    m_unlinked->setProducts(m_data.unlinked, m_data.finals, m_data.autoLinks.size(), m_data.coverageGaps);

    const auto& c = m_data.counters;
    // Same order as kCounterTitles; the loop below is bounded by the six figure labels built in
    // buildPage.
    const std::int64_t figures[] = {c.total, c.enabled, c.withActivityMapping, c.needActivityMapping, c.needLinkage,
                                    c.newActivityCodes};
    for (std::size_t i = 0; i < m_counterFigures.size(); ++i) {
        m_counterFigures[i]->setText(QString::number(figures[i]));
    }
    // setProducts re-applies the model's current filter, and applyFilter() then sets the screen's
    // own filter, which refilters once more.
    m_model->setProducts(m_data.products, m_data.finals);
    applyFilter();
    // Applies the current busy state again to the buttons and to the panels that were just filled.
    setWorking(m_working, m_workingKey);
}

void ProductsScreen::applyFilter() {
    {
        // Signals are blocked so that syncing the checkbox does not call setUnresolvedOnly() and
        // re-enter applyFilter().
        const QSignalBlocker block(m_unresolvedBox);
        m_unresolvedBox->setChecked(m_unresolvedOnly);
    }
    for (auto* b : m_categories->buttons()) {
        const bool on = b->text() == m_category;
        b->setChecked(on);
        // The role property switches the button's style, so only the selected category looks
        // primary.
        ui::setProp(b, "role", on ? "primary" : "");
    }
    // The edit is rewritten only when its text differs, with signals blocked, so typing is not
    // disturbed and setSearch() is not re-entered.
    if (m_searchEdit->text() != m_search) {
        const QSignalBlocker block(m_searchEdit);
        m_searchEdit->setText(m_search);
    }
    // The filter fields are category, search text and unresolved-only, in that order.
    m_model->setFilter({m_category.toStdString(), m_search.toStdString(), m_unresolvedOnly});
    renderList();
}

void ProductsScreen::renderList() {
    // Out of the widget tree at once, so that lookups by name see only the fresh one.
    if (m_listEmpty) m_listEmpty->setParent(nullptr);
    ui::retire(m_listEmpty);
    // Left empty whenever rows are shown; it holds the empty card's main text otherwise.
    m_listEmptyText.clear();
    const int rows = m_model->rowCount();
    // The total comes from the counters, not the model, e.g. "12 of 40 shown" with 12 rows after
    // filtering.
    m_listCount->setText(QStringLiteral("%1 of %2 shown").arg(rows).arg(m_data.counters.total));
    m_table->setVisible(rows > 0);
    // When rows exist the old empty card has already been removed and no new one is built.
    if (rows > 0) return;

    m_listEmpty = ui::card("softCard", m_listSection);
    m_listEmpty->setObjectName("productListEmpty");
    auto* v = new QVBoxLayout(m_listEmpty);
    v->setContentsMargins(20, 20, 20, 20);
    v->setSpacing(8);
    const auto centred = [this](const QString& text) {
        auto* l = ui::wrapped(text, "muted", m_listEmpty);
        l->setAlignment(Qt::AlignCenter);
        return l;
    };
    auto* buttons = new QHBoxLayout();
    // Three empty cases: the workspace has no products; the default unresolved view with no search
    // and "All"; any other filter combination.
    if (m_data.counters.total == 0) {
        const auto finals = static_cast<qsizetype>(m_data.finals.size());
        m_listEmptyText = "No Products Defined";
        auto* title = ui::label(m_listEmptyText, "sectionTitle", m_listEmpty);
        title->setAlignment(Qt::AlignCenter);
        v->addWidget(title);
        const QString text = finals > 0 ? QStringLiteral("Generate DOH baseline products from your %1 final cost centers, or "
                                                         "add products manually.")
                                              .arg(finals)
                                        : QString("Create products to define how costs flow to patient encounters.");
        v->addWidget(centred(text));
        // The count appears in the label even when zero; the button is enabled only when there are
        // final cost centres and nothing is busy.
        auto* generate = ui::button(QStringLiteral("Generate Relevant DOH Baseline (%1)").arg(finals), "primary", m_listEmpty);
        generate->setObjectName("emptyGenerateBaseline");
        generate->setEnabled(finals > 0 && !busy());
        connect(generate, &QPushButton::clicked, this, &ProductsScreen::generateBaseline);
        auto* manual = ui::button("Add Manually", nullptr, m_listEmpty);
        connect(manual, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
        buttons->addWidget(generate);
        buttons->addWidget(manual);
    } else if (m_unresolvedOnly && m_search.trimmed().isEmpty() && m_category == "All") {
        m_listEmptyText = "No unresolved products in this view. Click \"Show All Products\" to review mapped products.";
        v->addWidget(centred(m_listEmptyText));
        auto* all = ui::button("Show All Products", nullptr, m_listEmpty);
        all->setObjectName("showAllProducts");
        connect(all, &QPushButton::clicked, this, [this] { setUnresolvedOnly(false); });
        buttons->addWidget(all);
    } else {
        m_listEmptyText = "No products match your current filters/search criteria.";
        v->addWidget(centred(m_listEmptyText));
        auto* clear = ui::button("Clear filters", nullptr, m_listEmpty);
        clear->setObjectName("clearFilters");
        // All three fields are reset before one applyFilter() call, instead of three setter calls
        // that would each refilter.
        connect(clear, &QPushButton::clicked, this, [this] {
            m_category = "All";
            m_search.clear();
            m_unresolvedOnly = false;
            applyFilter();
        });
        buttons->addWidget(clear);
    }
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addLayout(buttons);
    row->addStretch(1);
    v->addLayout(row);
    m_listEmptyHolder->addWidget(m_listEmpty);
}

void ProductsScreen::setCategory(const QString& category) {
    m_category = category;
    applyFilter();
}

void ProductsScreen::setSearch(const QString& search) {
    // Skipped only when both the field and the edit already hold the text, so a call from
    // reviewAll with an empty search does nothing when the list is already unsearched.
    if (search == m_search && m_searchEdit->text() == search) return;
    m_search = search;
    applyFilter();
}

void ProductsScreen::setUnresolvedOnly(bool on) {
    m_unresolvedOnly = on;
    applyFilter();
}

QStringList ProductsScreen::counterTexts() const {
    // Each entry pairs a title with its shown figure, e.g. "Total Products: 12".
    QStringList out;
    for (std::size_t i = 0; i < m_counterFigures.size(); ++i)
        out << QString(kCounterTitles[i]) + ": " + m_counterFigures[i]->text();
    return out;
}

// ---------------------------------------------------------------- messages and writes

void ProductsScreen::setMessage(const QString& text, bool error) {
    // Counts as an error only when there is text; an empty message hides the card whatever the
    // flag.
    m_messageIsError = error && !text.isEmpty();
    m_message->setText(text);
    ui::setProp(m_messageBox, "role", error ? "dangerCard" : "softCard");
    m_messageBox->setVisible(!text.isEmpty());
}

// Returns an empty string while the card is hidden, even if the label still holds old text.
QString ProductsScreen::message() const { return m_messageBox->isHidden() ? QString() : m_message->text(); }

void ProductsScreen::setWorking(bool working, const QString& key) {
    m_working = working;
    // The key is kept only while working; setting it empty on finish returns both labels to their
    // idle text.
    m_workingKey = working ? key : QString();
    m_baseline->setText(working && key == "baseline" ? "Generating..." : "Generate Relevant DOH Baseline");
    m_import->setText(working && key == "import" ? "Importing..." : "Import Template");
    for (auto* b : {m_baseline, m_export, m_import, m_add}) b->setEnabled(!working);
    m_issues->setBusy(working);
    m_unlinked->setBusy(working);
}

void ProductsScreen::write(const QString& key, std::function<Result<std::string>(store::Store&, const std::string&)> work) {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    // A second write while one is running is dropped silently, as is any write without an active
    // workspace.
    if (!workspaceId || m_working) return;
    setWorking(true, key);
    const std::string ws = *workspaceId;
    runLongAction<Result<std::string>, ProgressSnapshot>(
        m_ctx, this,
        [ws, work](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) { return work(s, ws); },
        {},
        [this](LongActionOutcome<Result<std::string>> outcome) {
            // Three outcomes: the long action itself failed, the work returned an error, or it
            // returned a success message.
            setWorking(false);
            if (!outcome.value) setMessage(outcome.error, true);
            else if (!*outcome.value) setMessage(q(outcome.value->error()), true);
            else setMessage(q(**outcome.value), false);
            // Reloads even after a failure, since mapping and linking can stop partway and leave
            // some changes written.
            productsChanged();
        });
}

void ProductsScreen::productsChanged() {
    reload();
    // Besides the list, the shell's workflow state is refreshed because product changes can affect
    // other stages.
    m_ctx.refreshWorkflowState();
}

void ProductsScreen::generateBaseline() {
    write("baseline", [](store::Store& s, const std::string& ws) -> Result<std::string> {
        auto outcome = costing::addBaselineProducts(s, ws);
        if (!outcome) return outcome.errorValue();
        return outcome->message;
    });
}

QString ProductsScreen::templateFileName() const {
    const auto& ws = m_ctx.appState().activeWorkspace();
    const auto period = m_ctx.appState().stagePeriod();
    // An empty workspace name and no year are passed when there is no workspace or no stage
    // period.
    return q(costing::productTemplateFileName(ws ? ws->name : std::string(),
                                              period ? std::optional<std::int64_t>(period->year) : std::nullopt));
}

void ProductsScreen::exportTemplateTo(const QString& path) {
    const std::filesystem::path file = path.toStdString();
    write("export", [file](store::Store& s, const std::string& ws) -> Result<std::string> {
        auto rows = costing::exportProductTemplate(s, ws, file);
        if (!rows) return rows.errorValue();
        // Only the file name, not the full path, appears in the message.
        return "Exported " + std::to_string(*rows) + " product(s) to " + file.filename().string() + ".";
    });
}

void ProductsScreen::importTemplateFrom(const QString& path) {
    const std::filesystem::path file = path.toStdString();
    write("import", [file](store::Store& s, const std::string& ws) -> Result<std::string> {
        auto rows = costing::importProductTemplate(s, ws, file);
        if (!rows) return rows.errorValue();
        return "Imported " + std::to_string(*rows) + " product(s) from " + file.filename().string() + ".";
    });
}

// ---------------------------------------------------------------- product actions

const store::CostingProduct* ProductsScreen::findProduct(const QString& productId) const {
    // Linear search over the loaded data; the returned pointer points into m_data and is replaced
    // by the next reload.
    const std::string id = productId.toStdString();
    for (const auto& p : m_data.products)
        if (p.id == id) return &p;
    return nullptr;
}

void ProductsScreen::toggleProduct(const QString& productId) {
    // Runs directly on the store rather than through write(), so it does not set the working
    // state; the list reloads whether or not it succeeded.
    auto toggled = costing::toggleProductActive(m_ctx.store(), productId.toStdString());
    if (!toggled) setMessage(q(toggled.error()), true);
    productsChanged();
}

void ProductsScreen::deleteProduct(const QString& productId) {
    // Only an explicit Yes deletes; deleteProductNow() skips the question.
    const auto answer = QMessageBox::question(this, "Delete product", "Are you sure you want to delete this product?");
    if (answer == QMessageBox::Yes) deleteProductNow(productId);
}

void ProductsScreen::deleteProductNow(const QString& productId) {
    const auto* p = findProduct(productId);
    // The code is read before the delete, falling back to the id when the product is not in the
    // loaded data.
    const QString code = p ? q(p->code) : productId;
    costing::deleteProduct(m_ctx.store(), productId.toStdString());
    setMessage(QStringLiteral("Deleted product %1.").arg(code), false);
    productsChanged();
}

void ProductsScreen::openLinkDialog(const QString& productId) {
    const auto* p = findProduct(productId);
    if (!p) return;
    // The screen only reports and reloads when the dialog is accepted; anything else leaves the
    // screen as it was.
    LinkDialog dialog(m_ctx, *p, m_data.finals, this);
    if (dialog.exec() != QDialog::Accepted) return;
    setMessage(QStringLiteral("Linked %1 to its final cost center.").arg(q(p->code)), false);
    productsChanged();
}

void ProductsScreen::openEditor(const std::optional<QString>& productId) {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    // Without a workspace, or with an id not in the loaded data, nothing opens.
    if (!workspaceId) return;
    std::optional<store::CostingProduct> product;
    if (productId) {
        const auto* p = findProduct(*productId);
        if (!p) return;
        // A copy is passed, so the editor does not point into m_data, which a reload replaces.
        product = *p;
    }
    ProductEditor editor(m_ctx, *workspaceId, m_data.finals, product, this);
    // Both conditions are needed: the dialog must be accepted and must report a saved product.
    if (editor.exec() != QDialog::Accepted || !editor.saved()) return;
    // "Saved" for an existing product and "Added" for a new one, followed by the saved code, e.g.
    // "Added product P-001."
    setMessage(QStringLiteral("%1 product %2.").arg(product ? "Saved" : "Added", q(editor.saved()->code)), false);
    productsChanged();
}

}  // namespace orvane::desktop
