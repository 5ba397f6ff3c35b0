/*
 * Registers the GL accounts screen and switches it among three views. The start page shows the
 * preflight checklist, figures and template actions; the editor shows a table over GlEditorModel;
 * the ledger is read-only. Each render rebuilds the page from the store and the active workspace,
 * so the editor's widget pointers are cleared first and set again only in the editor view. Editor
 * rows come from the template built from cost centres and saved GL accounts, merged with rows from
 * an uploaded file when one is held. File rows stay until the scope changes or a save succeeds.
 * The model's rowsEdited and reset signals keep the figures, empty note and heading spans current
 * without a full render.
 */
#include "stages/glentry/glentryscreen.h"

#include "common/money.h"
#include "ledger/costcenters.h"
#include "ledger/gltemplate.h"
#include "reference/vocabulary.h"
#include "shell/screenregistry.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"
#include "stages/glentry/gleditormodel.h"
#include "store/workspaces.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {

// This namespace-scope object ties the /gl-accounts path to a factory that builds this screen.
const ScreenRegistration reg("/gl-accounts", [](ShellContext& ctx) -> QWidget* { return new GlEntryScreen(ctx); });

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The GL stage shows whole dirhams.
QString aed(double v) { return qs(money::formatAed(v, money::kAedWhole)); }

}  // namespace

GlEntryScreen::GlEntryScreen(ShellContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_model(new GlEditorModel(this)) {
    setObjectName("glEntryScreen");
    m_body = ui::scrollingPage(this);
    // An edit only recomputes the figures. A reset means new lines, so the heading spans, which
    // the view holds by line number, must also be set again.
    connect(m_model, &GlEditorModel::rowsEdited, this, &GlEntryScreen::updateEditorFigures);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        applyHeadingSpans();
        updateEditorFigures();
    });
    // A workspace change goes through reload, so a new scope discards held file rows.
    connect(&ctx, &ShellContext::workspaceChanged, this, [this] { reload(); });
    reload();
}

void GlEntryScreen::showEvent(QShowEvent* event) {
    // Reloads on every show, so the page is rebuilt from current store data each time it appears.
    QWidget::showEvent(event);
    reload();
}

void GlEntryScreen::reload() {
    const auto ws = m_ctx.activeWorkspaceId();
    const auto period = m_ctx.activePeriodId();
    // The scope key joins the workspace and period ids, with empty text for a missing one;
    // workspace w with no period gives "w|".
    const std::string key = ws.value_or("") + "|" + period.value_or("");
    if (key != m_scopeKey) {
        // A change of workspace or period discards rows read from a file and returns to the start view.
        m_scopeKey = key;
        m_imported.reset();
        m_view = View::Start;
    }
    // Renders even when the scope is unchanged, so the current view is rebuilt.
    render();
}

std::vector<ledger::GlEditorRow> GlEntryScreen::freshTemplateRows() {
    const auto ws = m_ctx.activeWorkspaceId();
    // With no workspace there are no template rows.
    if (!ws) return {};
    auto& s = m_ctx.store();
    return ledger::buildGlTemplateRows(*ws, m_ctx.activePeriodId(), ledger::listCostCenters(s, *ws),
                                       ledger::listGlAccounts(s, *ws));
}

std::vector<ledger::GlEditorRow> GlEntryScreen::freshRows() {
    auto rows = freshTemplateRows();
    // Held file rows are merged over a fresh template on each call. Only the merged rows are kept;
    // the merge's warnings are not used here.
    if (m_imported) rows = ledger::mergeImportedRows(rows, *m_imported).rows;
    return rows;
}

void GlEntryScreen::showView(View view) {
    m_view = view;
    // Entering the editor replaces the model's rows with fresh ones, so unsaved edits from an
    // earlier visit are discarded.
    if (view == View::Editor) m_model->setRows(freshRows());
    render();
}

const std::vector<ledger::GlEditorRow>& GlEntryScreen::editorRows() const { return m_model->rows(); }

void GlEntryScreen::render() {
    // Only the editor view sets these again. updateEditorFigures, visibleRowCount and
    // editorFiguresText test them, so they act only while the editor is shown.
    m_table = nullptr;
    m_editorFigures = nullptr;
    m_unresolvedBadge = nullptr;
    m_emptyText = nullptr;
    auto* col = ui::freshContent(m_content, m_body);
    const auto& ws = m_ctx.appState().activeWorkspace();
    if (!ws) {
        col->addWidget(ui::label("GL Accounts", "pageTitle", m_content));
        col->addWidget(ui::label("Please select a workspace first.", "pageSubtitle", m_content));
        col->addStretch(1);
        return;
    }
    // A submitted workspace shows only the locked message and no actions.
    if (store::isSubmitted(*ws)) {
        col->addWidget(ui::label("This workspace is submitted and locked.", "pageTitle", m_content));
        col->addWidget(ui::wrapped("GL changes are disabled after submission. Create a new workspace to make changes.",
                                   "pageSubtitle", m_content));
        col->addStretch(1);
        return;
    }
    const auto pre = ledger::runGlPreflight(*ws, m_ctx.appState().stagePeriod(),
                                            ledger::listCostCenters(m_ctx.store(), ws->id));
    // A failing preflight forces the start view even when the editor or ledger was open, so the
    // checklist shows what blocks entry.
    if (!pre.ready) m_view = View::Start;
    if (m_view == View::Editor) renderEditor(col);
    else if (m_view == View::Ledger) renderLedger(col);
    else renderStart(col);
}

void GlEntryScreen::renderStart(QVBoxLayout* col) {
    // Copies the workspace, which render has already checked is active; the download handler later
    // captures this copy.
    const auto ws = *m_ctx.appState().activeWorkspace();
    auto& s = m_ctx.store();
    const auto centres = ledger::listCostCenters(s, ws.id);
    const auto pre = ledger::runGlPreflight(ws, m_ctx.appState().stagePeriod(), centres);
    const auto accounts = ledger::listGlAccounts(s, ws.id);

    col->addWidget(ui::label("GL Accounts", "pageTitle", m_content));
    col->addWidget(ui::wrapped("Enter General Ledger expenses with a recommendation-first DOH template and full "
                               "import/export round-trip.",
                               "pageSubtitle", m_content));

    addPreflightChecklist(col, pre);

    if (!accounts.empty()) {
        // Figures and the ledger button appear only when saved GL accounts exist.
        const auto f = ledger::glFigures(accounts);
        auto* figs = new QHBoxLayout();
        for (const auto& [title, value] : std::vector<std::pair<QString, QString>>{
                 {"GL Accounts", QString::number(f.accounts)},
                 {"Cost Centers with Data", QString::number(f.costCentersWithData)},
                 {"Total Amount", aed(f.totalAmount)}}) {
            auto* card = ui::card("card", m_content);
            auto* c = new QVBoxLayout(card);
            c->addWidget(ui::label(title, "muted", card));
            c->addWidget(ui::label(value, "figure", card));
            figs->addWidget(card, 1);
        }
        auto* viewLedger = ui::button("View Cost Ledger", nullptr, m_content);
        connect(viewLedger, &QPushButton::clicked, this, [this] { showView(View::Ledger); });
        figs->addWidget(viewLedger, 0, Qt::AlignVCenter);
        col->addLayout(figs);
    }

    // The count on the download card comes from the template alone, without any uploaded rows.
    const auto rowCount = ledger::buildGlTemplateRows(ws.id, m_ctx.activePeriodId(), centres, accounts).size();
    addTemplateActions(col, ws, pre.ready, rowCount);

    auto* policy = ui::card("softCard", m_content);
    auto* pl = new QVBoxLayout(policy);
    pl->addWidget(ui::label("Mapping Policy", "sectionTitle", policy));
    pl->addWidget(ui::wrapped("Cost type mappings are recommendation-first, not hard-blocked by bucket. Non-recommended "
                              "rows are preserved as explicit exceptions with provenance for reconciliation and audit "
                              "exports.",
                              nullptr, policy));
    col->addWidget(policy);
    col->addStretch(1);
}

void GlEntryScreen::addPreflightChecklist(QVBoxLayout* col, const ledger::PreflightResult& pre) {
    // The card takes the warning style when the preflight is not ready.
    auto* checklist = ui::card(pre.ready ? "card" : "warningCard", m_content);
    auto* cl = new QVBoxLayout(checklist);
    cl->setContentsMargins(18, 14, 18, 14);
    cl->addWidget(ui::label("GL Preflight Checklist", "sectionTitle", checklist));
    cl->addWidget(ui::wrapped("GL entry and template operations are blocked until all mandatory prerequisites pass.",
                              "muted", checklist));
    for (const auto& c : pre.checks) {
        auto* row = new QHBoxLayout();
        // The label, message and meaning are HTML-escaped because the text is rich; the guidance
        // code is inserted as is, and the meaning part only when it is present.
        auto* text = ui::wrapped(QStringLiteral("%1 <b>%2</b> \u2014 %3<br><span style='font-size:11px'>%4%5</span>")
                                     .arg(c.passed ? QStringLiteral("<span style='color:#16a34a'>\u2713</span>")
                                                   : QStringLiteral("<span style='color:#dc2626'>\u2717</span>"),
                                          qs(c.label).toHtmlEscaped(), qs(c.message).toHtmlEscaped(),
                                          qs(c.guidanceCode),
                                          c.meaning.empty() ? QString() : " \u2014 Meaning: " + qs(c.meaning).toHtmlEscaped()),
                                 nullptr, checklist);
        text->setTextFormat(Qt::RichText);
        row->addWidget(text, 1);
        // Only failing checks get a link button, which navigates to that check's action path.
        if (!c.passed) {
            auto* action = ui::button(qs(c.actionLabel), "link", checklist);
            const QString path = qs(c.actionPath);
            connect(action, &QPushButton::clicked, this, [this, path] { m_ctx.navigate(path); });
            row->addWidget(action, 0, Qt::AlignTop);
        }
        cl->addLayout(row);
    }
    col->addWidget(checklist);
}

void GlEntryScreen::addTemplateActions(QVBoxLayout* col, const store::Workspace& ws, bool ready, std::size_t rowCount) {
    auto* actions = new QHBoxLayout();
    struct Action {
        QString title, text, name;
    };
    // Each action's name sets the button's object name and also decides which handler it gets
    // below.
    const Action list[3] = {
        {"Download Template", QStringLiteral("Export %1 GL rows with treatment/reason round-trip columns").arg(rowCount), "download"},
        {m_importing ? "Importing..." : "Upload Template", "Upload completed GL template with validation", "upload"},
        {"Fill In App", "Edit GL rows directly with unresolved-first workflow", "fill"}};
    for (const auto& a : list) {
        auto* card = ui::card("card", m_content);
        auto* c = new QVBoxLayout(card);
        auto* b = ui::button(a.title, "primary", card);
        b->setObjectName(a.name);
        // Every action needs a ready preflight; upload is also disabled while m_importing is set.
        b->setEnabled(ready && !(a.name == "upload" && m_importing));
        c->addWidget(b);
        c->addWidget(ui::wrapped(a.text, "muted", card));
        actions->addWidget(card, 1);
        if (a.name == "download") {
            // ws is captured by value, so the handler uses the workspace name as of this render.
            connect(b, &QPushButton::clicked, this, [this, ws] {
                const auto period = m_ctx.appState().stagePeriod();
                // The file name is built from the workspace name and, when a stage period is set,
                // its year.
                const QString name = qs(ledger::glTemplateFileName(
                    ws.name, period ? std::optional<int>(static_cast<int>(period->year)) : std::nullopt));
                const QString path = QFileDialog::getSaveFileName(this, "Download Template", name,
                                                                  "Excel Files (*.xlsx);;All Files (*)");
                // A cancelled dialog gives an empty path, and nothing is written.
                if (!path.isEmpty()) downloadTo(path);
            });
        } else if (a.name == "upload") {
            connect(b, &QPushButton::clicked, this, [this] {
                const QString path = QFileDialog::getOpenFileName(
                    this, "Upload GL Template", {}, "Excel Files (*.xlsx *.xls);;CSV Files (*.csv);;All Files (*)");
                if (!path.isEmpty()) uploadFile(path);
            });
        } else {
            connect(b, &QPushButton::clicked, this, [this] { showView(View::Editor); });
        }
    }
    col->addLayout(actions);
}

// Checks are repeated when the download runs rather than relying on the button state: the
// preflight must pass and there must be rows.
bool GlEntryScreen::downloadTo(const QString& path) {
    const auto& ws = m_ctx.appState().activeWorkspace();
    if (!ws) return false;
    const auto pre = ledger::runGlPreflight(*ws, m_ctx.appState().stagePeriod(), ledger::listCostCenters(m_ctx.store(), ws->id));
    if (!pre.ready) {
        m_ctx.error(qs(ledger::gltext::PreflightFailed), qs(ledger::gltext::CompleteBeforeDownload));
        return false;
    }
    // The written rows include uploaded rows merged into the template, but not unsaved edits in
    // the editor model.
    const auto rows = freshRows();
    if (rows.empty()) {
        m_ctx.warning(qs(ledger::gltext::NoTemplateRows), qs(ledger::gltext::ConfigureFirst));
        return false;
    }
    auto st = ledger::writeGlTemplate(path.toStdString(), rows);
    if (!st) {
        // An empty error text from the writer is shown as "Unknown error".
        m_ctx.error(qs(ledger::gltext::DownloadFailed), st.error().empty() ? QString("Unknown error") : qs(st.error()));
        return false;
    }
    m_ctx.success(qs(ledger::gltext::Downloaded), qs(ledger::gltext::DownloadedText));
    return true;
}

// Refuses when the preflight fails or no cost centre exists, since the import is read against the
// centre list.
bool GlEntryScreen::uploadFile(const QString& path) {
    const auto& ws = m_ctx.appState().activeWorkspace();
    if (!ws) return false;
    const auto centres = ledger::listCostCenters(m_ctx.store(), ws->id);
    const auto pre = ledger::runGlPreflight(*ws, m_ctx.appState().stagePeriod(), centres);
    if (!pre.ready) {
        m_ctx.error(qs(ledger::gltext::PreflightFailed), qs(ledger::gltext::CompleteBeforeUpload));
        return false;
    }
    if (centres.empty()) {
        m_ctx.error(qs(ledger::gltext::NoCostCenters), qs(ledger::gltext::ConfigureBeforeImport));
        return false;
    }
    m_importing = true;
    auto parsed = ledger::importGlTemplateFile(path.toStdString(), centres);
    m_importing = false;
    // On failure, rows held from an earlier upload are kept and the page is rendered again.
    if (!parsed) {
        m_ctx.error(qs(ledger::gltext::UploadFailed), parsed.error().empty() ? QString("Unknown import error") : qs(parsed.error()));
        render();
        return false;
    }
    // Held rows are replaced only after a successful parse. They are merged with a fresh template
    // here just to report replaced rows and warnings, and merged again when the editor opens.
    m_imported = std::move(parsed->rows);
    const auto merge = ledger::mergeImportedRows(freshTemplateRows(), *m_imported);
    QString summary = QStringLiteral("%1 row(s) loaded into GL editor.").arg(m_imported->size());
    if (const auto replaced = ledger::replacedRowsSummary(merge); !replaced.empty()) summary += " " + qs(replaced);
    m_ctx.success(qs(ledger::gltext::Uploaded), summary);
    std::vector<std::string> warnings = parsed->warnings;
    warnings.insert(warnings.end(), merge.warnings.begin(), merge.warnings.end());
    // Parse and merge warnings are shown as one notice: the first warning and how many more. Three
    // warnings give the first followed by "(and 2 more warning(s))".
    if (!warnings.empty()) {
        QString text = qs(warnings.front());
        if (warnings.size() > 1) text += QStringLiteral(" (and %1 more warning(s))").arg(warnings.size() - 1);
        m_ctx.warning(qs(ledger::gltext::Warnings), text);
    }
    // Opens the editor, which loads the merged rows into the model.
    showView(View::Editor);
    return true;
}

void GlEntryScreen::setUnresolvedOnly(bool on) {
    // The filter change resets the model. render, unlike showView, keeps the model's edited rows
    // and rebuilds the filter buttons so their styles and toggle text follow.
    m_model->setFilter(m_model->typeFilter(), on);
    render();
}

void GlEntryScreen::setTypeFilter(ledger::GlTypeFilter filter) {
    m_model->setFilter(filter, m_model->unresolvedOnly());
    render();
}

// Zero outside the editor view, where no table exists.
int GlEntryScreen::visibleRowCount() const { return m_table ? m_model->shownRowCount() : 0; }

QString GlEntryScreen::editorFiguresText() const { return m_editorFigures ? m_editorFigures->text() : QString(); }

void GlEntryScreen::renderEditor(QVBoxLayout* col) {
    auto* head = new QHBoxLayout();
    auto* back = ui::button("\u2190 Back", nullptr, m_content);
    connect(back, &QPushButton::clicked, this, [this] { showView(View::Start); });
    head->addWidget(back);
    auto* titles = new QVBoxLayout();
    titles->addWidget(ui::label("Fill GL Data", "pageTitle", m_content));
    titles->addWidget(ui::label("Enter expense amounts for each cost center and cost type", "pageSubtitle", m_content));
    head->addLayout(titles, 1);
    auto* saveButton = ui::button("Save GL Data", "primary", m_content);
    saveButton->setObjectName("saveGl");
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    head->addWidget(saveButton, 0, Qt::AlignTop);
    col->addLayout(head);

    m_editorFigures = ui::label({}, "sectionTitle", m_content);
    m_editorFigures->setObjectName("editorFigures");
    m_editorFigures->setTextFormat(Qt::RichText);
    col->addWidget(m_editorFigures);

    auto* filters = new QHBoxLayout();
    using ledger::GlTypeFilter;
    for (const auto& [key, label] : std::vector<std::pair<GlTypeFilter, QString>>{
             {GlTypeFilter::All, "All"}, {GlTypeFilter::Final, "final"}, {GlTypeFilter::Overhead, "overhead"}}) {
        // The button of the current type filter gets the primary style.
        auto* b = ui::button(label, m_model->typeFilter() == key ? "primary" : nullptr, m_content);
        connect(b, &QPushButton::clicked, this, [this, key] { setTypeFilter(key); });
        filters->addWidget(b);
    }
    const bool unresolvedOnly = m_model->unresolvedOnly();
    auto* toggle = ui::button(unresolvedOnly ? "Show all rows" : "Show unresolved only", nullptr, m_content);
    toggle->setObjectName("unresolvedToggle");
    connect(toggle, &QPushButton::clicked, this, [this] { setUnresolvedOnly(!m_model->unresolvedOnly()); });
    filters->addWidget(toggle);
    m_unresolvedBadge = ui::label({}, "badge", m_content);
    m_unresolvedBadge->setObjectName("unresolvedCount");
    filters->addWidget(m_unresolvedBadge);
    // The keep-0 button appears only while some row holds cells read as 0. Pressing it renders
    // again, so its count is recomputed.
    if (const int unread = m_model->unreadRowCount(); unread > 0) {
        auto* keep = ui::button(QStringLiteral("Keep 0 (%1 row(s) read as 0)").arg(unread), nullptr, m_content);
        keep->setObjectName("keepUnreadZero");
        keep->setToolTip("Amounts in the file that were not numbers were read as 0. Keep 0 for all of them.");
        connect(keep, &QPushButton::clicked, this, [this] {
            m_model->keepUnreadAsZero();
            render();
        });
        filters->addWidget(keep);
    }
    filters->addStretch(1);
    col->addLayout(filters);

    addEditorTable(col);
    addReferencePanels(col);
    // Figures are filled only now, after the badge and empty label exist.
    updateEditorFigures();
}

void GlEntryScreen::addEditorTable(QVBoxLayout* col) {
    m_table = new QTableView(m_content);
    m_table->setObjectName("glTable");
    m_table->setModel(m_model);
    m_table->setItemDelegate(new GlEditorDelegate(m_table));
    // Any edit trigger opens an editor, so a single click on an editable cell starts editing.
    m_table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->verticalHeader()->hide();
    m_table->setMinimumHeight(420);
    m_table->resizeColumnsToContents();
    // The cost-type column stretches to take the spare width; the others keep their content
    // widths.
    m_table->horizontalHeader()->setSectionResizeMode(GlEditorModel::CostTypeColumn, QHeaderView::Stretch);
    col->addWidget(m_table, 1);
    m_emptyText = ui::label({}, "muted", m_content);
    m_emptyText->setObjectName("glEmpty");
    col->addWidget(m_emptyText);
    // Spans are set for the lines the model already has; later resets redo them through the
    // modelReset connection.
    applyHeadingSpans();
}

void GlEntryScreen::addReferencePanels(QVBoxLayout* col) {
    for (const auto& [title, intro, isReasons] :
         std::vector<std::tuple<QString, QString, bool>>{
             {"Treatment Methods (DOH Standard)",
              "Treatment determines how each GL expense amount is handled in clinical costing. Per DOH standards, all "
              "expenses must be classified as included or excluded with proper audit trail.",
              false},
             {"Exclusion Reason Codes (DOH Standard)",
              "When excluding or partially including an expense, a reason code is required for DOH audit compliance. "
              "Select the most appropriate reason for why this expense is not fully included in clinical costing.",
              true}}) {
        auto* panel = ui::card("softCard", m_content);
        auto* pl = new QVBoxLayout(panel);
        pl->addWidget(ui::label(title, "sectionTitle", panel));
        pl->addWidget(ui::wrapped(intro, "muted", panel));
        // The reasons panel lists each code with its label and help; the other panel lists the
        // inclusion methods.
        if (isReasons)
            for (const auto& r : reference::exclusionReasons())
                pl->addWidget(ui::wrapped(QStringLiteral("<b>%1</b> %2 \u2014 %3").arg(qs(r.code), qs(r.label).toHtmlEscaped(), qs(r.helpText).toHtmlEscaped()), nullptr, panel));
        else
            for (const auto& m : reference::inclusionMethods())
                pl->addWidget(ui::wrapped(QStringLiteral("<b>%1</b> \u2014 %2").arg(qs(m.label).toHtmlEscaped(), qs(m.helpText).toHtmlEscaped()), nullptr, panel));
        pl->addWidget(ui::label("Source: DOH Abu Dhabi Clinical Costing Standards", "muted", panel));
        col->addWidget(panel);
    }
}

void GlEntryScreen::applyHeadingSpans() {
    // Outside the editor there is no table to span.
    if (!m_table) return;
    // Old spans are cleared first, because heading lines move when the filter changes.
    m_table->clearSpans();
    for (int line = 0; line < m_model->rowCount(); ++line)
        if (m_model->isHeading(line)) m_table->setSpan(line, 0, 1, GlEditorModel::ColumnCount);
}

void GlEntryScreen::updateEditorFigures() {
    if (!m_editorFigures) return;
    // Figures count every editor row, whatever the filters.
    const auto f = ledger::glEditorFigures(m_model->rows());
    m_editorFigures->setText(QStringLiteral("Total Rows: %1 &nbsp;&nbsp; Filled: %2 / %1 &nbsp;&nbsp; Included Total: %3 "
                                            "<span style='font-size:11px'>(Entered: %4)</span>")
                                 .arg(f.totalRows)
                                 .arg(f.filled)
                                 .arg(aed(f.includedTotal), aed(f.enteredTotal)));
    m_unresolvedBadge->setText(QStringLiteral("Unresolved: %1").arg(f.unresolved));
    // The empty note shows only when no row passes the filters; with the unresolved filter on, its
    // text points to the toggle.
    const bool empty = m_model->shownRowCount() == 0;
    m_emptyText->setText(m_model->unresolvedOnly()
                             ? "No unresolved rows. Toggle \"Show all rows\" to review the full template."
                             : "No rows available for the selected filters.");
    m_emptyText->setVisible(empty);
}

bool GlEntryScreen::save() {
    const auto ws = m_ctx.activeWorkspaceId();
    if (!ws) return false;
    // Saves all of the model's rows, including edits to rows the filters hide.
    auto result = ledger::saveGlRows(m_ctx.store(), *ws, m_ctx.activePeriodId(), m_model->rows());
    if (!result) {
        m_ctx.error("GL data not saved", qs(result.error()));
        return false;
    }
    // After a save, held file rows are dropped and the start view returns. The next editor entry
    // builds its rows from the saved accounts.
    m_ctx.refreshWorkflowState();
    m_ctx.success("GL data saved", QStringLiteral("%1 rows were saved successfully.").arg(result->rowsTotal));
    m_imported.reset();
    showView(View::Start);
    return true;
}

void GlEntryScreen::renderLedger(QVBoxLayout* col) {
    const auto ws = *m_ctx.activeWorkspaceId();
    auto& s = m_ctx.store();
    auto* head = new QHBoxLayout();
    auto* back = ui::button("\u2190 Back", nullptr, m_content);
    connect(back, &QPushButton::clicked, this, [this] { showView(View::Start); });
    head->addWidget(back);
    auto* titles = new QVBoxLayout();
    titles->addWidget(ui::label("Cost Ledger", "pageTitle", m_content));
    titles->addWidget(ui::label("Transformed view of GL data by cost center and cost type", "pageSubtitle", m_content));
    head->addLayout(titles, 1);
    col->addLayout(head);
    // The ledger comes from saved GL accounts only, not from unsaved editor rows.
    const auto view = ledger::costLedgerView(ledger::listGlAccounts(s, ws), ledger::listCostCenters(s, ws));
    if (view.lines.empty()) {
        col->addWidget(ui::label("No cost ledger data yet. Fill in GL data to see the cost ledger view.", "muted", m_content));
        col->addStretch(1);
        return;
    }
    // One extra row holds the total, with only its first and amount cells filled.
    auto* table = new QTableWidget(static_cast<int>(view.lines.size()) + 1, 7, m_content);
    table->setObjectName("ledgerTable");
    table->setHorizontalHeaderLabels({"Cost Center", "Code", "Type", "Bucket", "Cost Type", "Amount", "Rows"});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < static_cast<int>(view.lines.size()); ++i) {
        const auto& l = view.lines[static_cast<std::size_t>(i)];
        const QString cells[7] = {qs(l.costCenterName), qs(l.costCenterCode), qs(l.costCenterType), qs(l.bucket),
                                  qs(l.costType), aed(l.amount), QString::number(l.rows)};
        for (int c = 0; c < 7; ++c) table->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    const int last = static_cast<int>(view.lines.size());
    table->setItem(last, 0, new QTableWidgetItem("Total"));
    table->setItem(last, 5, new QTableWidgetItem(aed(view.total)));
    table->resizeColumnsToContents();
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->setMinimumHeight(480);
    col->addWidget(table, 1);
}

}  // namespace orvane::desktop
