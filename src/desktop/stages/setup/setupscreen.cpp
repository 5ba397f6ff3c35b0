/*
 * SetupScreen is registered for the "/setup" route and stacks three pages: one for when no
 * workspace is open, a four-step wizard and a summary. reload picks the page with
 * ledger::setupPageFor, both when the screen is shown and when the workspace changes. The step
 * builders read m_wizard, and button handlers change it through ledger functions, then call
 * buildWizardStep, which throws away the step widget and builds it again. A handler that skips
 * that call leaves a stale page on screen. saveAndComplete passes the wizard's year and suggested
 * cost centres to ledger::completeSetup. The summary's controls act through ledger calls, post
 * their notices to the shell, notify a workspace change and reload.
 */
#include "stages/setup/setupscreen.h"

#include "common/log.h"
#include "ledger/costcenters.h"
#include "reference/catalogue.h"
#include "reference/templates.h"
#include "shell/screenregistry.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"
#include "store/workspaces.h"
#include "workflow/workflowstate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>


namespace orvane::desktop {

namespace {

// A file-scope object, so the route is registered during static initialisation and the shell can
// build the screen by route.
const ScreenRegistration reg("/setup", [](ShellContext& ctx) -> QWidget* { return new SetupScreen(ctx); });

// Index i holds the name of step i + 1; buildWizardStep loops over all four.
const char* const kStepNames[4] = {"Costing Period", "Facility Profile", "Cost Centers", "Review & Approve"};

QString qs(const std::string& s) { return QString::fromStdString(s); }
// A string_view is not null-terminated, so the length is passed explicitly.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
QString routeOf(const char* stageId) { return qs(workflow::stageRoute(stageId)); }

// Returns the card for the caller to place and hands back its inner column through col, which the
// caller then fills.
QFrame* section(QWidget* parent, QVBoxLayout*& col) {
    auto* card = ui::card("card", parent);
    col = new QVBoxLayout(card);
    col->setContentsMargins(18, 14, 18, 14);
    col->setSpacing(8);
    return card;
}

// Read on every call, so the offered years follow the clock rather than the moment the screen was
// built.
int currentYear() { return QDate::currentDate().year(); }

// The content of one wizard step; `col` receives its column.
QWidget* stepPage(QWidget* parent, QVBoxLayout*& col) {
    auto* w = new QWidget(parent);
    col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    return w;
}

}  // namespace

SetupScreen::SetupScreen(ShellContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    setObjectName("setupScreen");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // All three pages sit in one resizable scroll area. Which page shows is chosen by
    // setCurrentWidget, not by the order they are added.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    m_pages = new QStackedWidget();
    scroll->setWidget(m_pages);

    // No workspace.
    m_noWorkspace = new QWidget(m_pages);
    {
        auto* col = new QVBoxLayout(m_noWorkspace);
        col->setContentsMargins(32, 28, 32, 28);
        col->addWidget(ui::label("Create or select a workspace first", "pageTitle", m_noWorkspace));
        auto* l = ui::wrapped("Use <b>Create Workspace</b> in the left sidebar, then return here to run setup and create "
                              "a costing period.",
                              "pageSubtitle", m_noWorkspace);
        l->setTextFormat(Qt::RichText);
        col->addWidget(l);
        auto* go = ui::button("Go to Dashboard", "primary", m_noWorkspace);
        connect(go, &QPushButton::clicked, this, [this] { m_ctx.navigate("/"); });
        col->addWidget(go, 0, Qt::AlignLeft);
        col->addStretch(1);
    }
    m_pages->addWidget(m_noWorkspace);

    // Wizard frame.
    m_wizardPage = new QWidget(m_pages);
    {
        auto* col = new QVBoxLayout(m_wizardPage);
        col->setContentsMargins(32, 28, 32, 28);
        col->setSpacing(14);
        col->addWidget(ui::label("Smart Setup Wizard", "pageTitle", m_wizardPage));
        col->addWidget(ui::label("AI-assisted cost center configuration", "pageSubtitle", m_wizardPage));
        m_stepBar = ui::label({}, "sectionTitle", m_wizardPage);
        m_stepBar->setObjectName("stepBar");
        m_stepBar->setTextFormat(Qt::RichText);
        col->addWidget(m_stepBar);
        m_wizardBody = new QVBoxLayout();
        col->addLayout(m_wizardBody, 1);
        auto* buttons = new QHBoxLayout();
        m_back = ui::button("Back", nullptr, m_wizardPage);
        m_next = ui::button("Next", "primary", m_wizardPage);
        m_save = ui::button("Save & Complete", "primary", m_wizardPage);
        m_save->setObjectName("saveComplete");
        buttons->addWidget(m_back);
        buttons->addStretch(1);
        buttons->addWidget(m_next);
        buttons->addWidget(m_save);
        col->addLayout(buttons);
        connect(m_back, &QPushButton::clicked, this, [this] {
            ledger::goBack(m_wizard);
            buildWizardStep();
        });
        connect(m_next, &QPushButton::clicked, this, [this] {
            ledger::goNext(m_wizard);
            buildWizardStep();
        });
        connect(m_save, &QPushButton::clicked, this, &SetupScreen::saveAndComplete);
    }
    m_pages->addWidget(m_wizardPage);

    m_summaryPage = new QWidget(m_pages);
    m_summaryBody = new QVBoxLayout(m_summaryPage);
    m_summaryBody->setContentsMargins(32, 28, 32, 28);
    m_pages->addWidget(m_summaryPage);

    // A workspace switch elsewhere re-picks the page and, for a different workspace, starts a new
    // wizard.
    connect(&ctx, &ShellContext::workspaceChanged, this, &SetupScreen::reload);
    reload();
}

void SetupScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Reloads on every show because setup state can change on other screens while this one is
    // hidden.
    reload();
}

void SetupScreen::reload() {
    const auto& ws = m_ctx.appState().activeWorkspace();
    m_page = ledger::setupPageFor(m_ctx.store(), ws);
    if (m_page == ledger::SetupPage::NoWorkspace) {
        m_wizardWorkspaceId.clear();
        m_pages->setCurrentWidget(m_noWorkspace);
        return;
    }
    if (m_page == ledger::SetupPage::Summary) {
        m_wizardWorkspaceId.clear();
        buildSummary();
        m_pages->setCurrentWidget(m_summaryPage);
        return;
    }
    // The wizard's state lives as long as the page shows it for the same workspace.
    if (m_wizardWorkspaceId != ws->id) {
        // A fresh wizard starts from the workspace and the current year, and the custom-year text
        // and save error from any earlier workspace are dropped.
        m_wizard = ledger::startWizard(*ws, currentYear());
        m_customYear.clear();
        m_saveError.clear();
        m_wizardWorkspaceId = ws->id;
    }
    // Runs on every reload, even when the wizard state is kept, so a facility type changed in
    // settings reaches the profile step.
    ledger::adoptFacilityType(m_wizard, ws->facilityType);
    buildWizardStep();
    m_pages->setCurrentWidget(m_wizardPage);
}

// Moves one step at a time through ledger::goNext and goBack instead of assigning step, so every
// transition goes through the ledger.
void SetupScreen::goToStep(int step) {
    while (m_wizard.step < step) ledger::goNext(m_wizard);
    while (m_wizard.step > step) ledger::goBack(m_wizard);
    buildWizardStep();
}

void SetupScreen::buildWizardStep() {
    QStringList parts;
    for (int i = 0; i < 4; ++i) {
        const int n = i + 1;
        // Earlier steps show a tick and later ones their number. On step 3 the bar reads "✓
        // Costing Period — ✓ Facility Profile — 3 Cost Centers (bold) — 4 Review & Approve".
        const QString mark = n < m_wizard.step ? QStringLiteral("\u2713") : QString::number(n);
        QString part = QStringLiteral("%1 %2").arg(mark, kStepNames[i]);
        if (n == m_wizard.step) part = "<b>" + part + "</b>";
        parts << part;
    }
    m_stepBar->setText(parts.join(QStringLiteral("  \u2014  ")));
    m_back->setEnabled(m_wizard.step > 1);
    // Next shows on any step below 4 and Save only on step 4, so exactly one of them is visible.
    m_next->setVisible(m_wizard.step < 4);
    m_save->setVisible(m_wizard.step == 4);
    m_save->setText(m_saving ? "Saving..." : "Save & Complete");
    m_save->setEnabled(!m_saving);

    // Retires the previous step widget before adding the new one, so the body holds one step at a
    // time.
    ui::retire(m_stepContent);
    switch (m_wizard.step) {
    case 1: m_stepContent = stepPeriod(); break;
    case 2: m_stepContent = stepProfile(); break;
    case 3: m_stepContent = stepCostCenters(); break;
    // Step 4, and any step number outside 1 to 3, shows the review.
    default: m_stepContent = stepReview(); break;
    }
    m_wizardBody->addWidget(m_stepContent);
}

QWidget* SetupScreen::stepPeriod() {
    QVBoxLayout* col;
    auto* w = stepPage(m_wizardPage, col);
    QVBoxLayout* c;
    col->addWidget(section(w, c));
    c->addWidget(ui::wrapped("Select the calendar year for this clinical costing submission. DOH Abu Dhabi requires "
                             "annual cost submissions.",
                             nullptr, w));
    c->addWidget(ui::label("Select Year", "sectionTitle", w));
    auto* row = new QHBoxLayout();
    const int now = currentYear();
    const struct {
        int year;
        const char* mark;
    } options[3] = {{now - 1, "Previous Year"}, {now, "Current Year"}, {now + 1, "Next Year"}};
    for (const auto& o : options) {
        // The button whose year equals the wizard's costing year gets the primary style, so after
        // a rebuild the chosen year stands out.
        auto* b = ui::button(QStringLiteral("%1\n%2").arg(o.year).arg(o.mark), o.year == m_wizard.costingYear ? "primary" : nullptr, w);
        b->setObjectName(QStringLiteral("year%1").arg(o.year));
        const int y = o.year;
        // Each button captures its own year by value; clicking sets it and rebuilds so the
        // highlight moves.
        connect(b, &QPushButton::clicked, this, [this, y] {
            m_wizard.costingYear = y;
            buildWizardStep();
        });
        row->addWidget(b);
    }
    row->addStretch(1);
    c->addLayout(row);
    c->addWidget(ui::wrapped(QStringLiteral("For most facilities, select the previous calendar year (%1) as costs are "
                                            "reported after the year ends.")
                                 .arg(now - 1),
                             "muted", w));
    c->addWidget(ui::label("Custom year (optional)", "sectionTitle", w));
    auto* customRow = new QHBoxLayout();
    // Seeded from m_customYear, so text typed here survives rebuilds caused by other clicks on
    // this step.
    auto* field = new QLineEdit(m_customYear, w);
    field->setObjectName("customYear");
    field->setPlaceholderText(QString::number(now - 1));
    auto* use = ui::button("Use year", nullptr, w);
    use->setEnabled(!m_customYear.trimmed().isEmpty());
    customRow->addWidget(field);
    customRow->addWidget(use);
    customRow->addStretch(1);
    c->addLayout(customRow);
    auto* error = ui::label({}, "error", w);
    error->setObjectName("customYearError");
    error->hide();
    c->addWidget(error);
    c->addWidget(ui::label("Use this if you need a year not listed above. Press Enter to apply.", "muted", w));
    // Counts as applied when the trimmed text equals the costing year, so surrounding spaces do
    // not matter.
    const bool applied = m_customYear.trimmed() == QString::number(m_wizard.costingYear);
    auto* status = ui::label(applied ? QStringLiteral("\u2713 Year applied: %1").arg(m_wizard.costingYear)
                                     : QStringLiteral("Not applied yet (current selection: %1)").arg(m_wizard.costingYear),
                             "muted", w);
    c->addWidget(status);
    // On a parse error the message is shown and the step is not rebuilt, so the error stays
    // visible. On success the year is set and the rebuild shows the "applied" status.
    auto apply = [this, field, error] {
        auto year = ledger::parseCustomYear(field->text().toStdString());
        if (!year) {
            error->setText(qs(year.error()));
            error->show();
            return;
        }
        m_wizard.costingYear = *year;
        buildWizardStep();
    };
    // Typing only stores the text and updates the button without a rebuild, so the field keeps its
    // focus.
    connect(field, &QLineEdit::textChanged, this, [this, use](const QString& t) {
        m_customYear = t;
        use->setEnabled(!t.trimmed().isEmpty());
    });
    connect(field, &QLineEdit::returnPressed, this, apply);
    connect(use, &QPushButton::clicked, this, apply);
    auto* tip = ui::card("softCard", w);
    auto* tl = new QVBoxLayout(tip);
    tl->addWidget(ui::wrapped("The costing period determines the fiscal year for all GL data, encounters, and cost "
                              "allocation. Make sure to select the correct year before proceeding.",
                              nullptr, tip));
    col->addWidget(tip);
    col->addStretch(1);
    return w;
}

QWidget* SetupScreen::stepProfile() {
    QVBoxLayout* col;
    auto* w = stepPage(m_wizardPage, col);
    QVBoxLayout* c;
    col->addWidget(section(w, c));
    c->addWidget(ui::label("Select the clinical services your facility provides.", nullptr, w));
    c->addWidget(ui::label("Facility Type", "sectionTitle", w));
    auto* typeRow = new QHBoxLayout();
    // The facility type is shown read-only; it comes from the workspace through adoptFacilityType
    // in reload.
    typeRow->addWidget(ui::label(qs(store::facilityTypeLabel(m_wizard.facilityType)), nullptr, w));
    auto* change = ui::button("Change in Workspace Settings", "link", w);
    connect(change, &QPushButton::clicked, this, [this] { m_ctx.navigate("/settings"); });
    typeRow->addWidget(change);
    typeRow->addStretch(1);
    c->addLayout(typeRow);
    c->addWidget(ui::label("Facility type is set in your workspace configuration", "muted", w));
    c->addWidget(ui::label("Number of Beds (optional)", "sectionTitle", w));
    auto* beds = new QLineEdit(m_wizard.bedCount ? QString::number(*m_wizard.bedCount) : QString(), w);
    beds->setPlaceholderText("e.g., 200");
    // Text outside 0 to 100000 cannot be entered as a valid value.
    beds->setValidator(new QIntValidator(0, 100000, beds));
    beds->setMaximumWidth(160);
    connect(beds, &QLineEdit::textChanged, this, [this](const QString& t) {
        bool ok = false;
        const int v = t.toInt(&ok);
        // Empty or unparsable text clears the bed count. No rebuild happens, so typing is not
        // interrupted.
        m_wizard.bedCount = ok ? std::optional<int>(v) : std::nullopt;
    });
    c->addWidget(beds);
    c->addWidget(ui::label("Helps estimate ward and support services", "muted", w));

    QVBoxLayout* s;
    col->addWidget(section(w, s));
    s->addWidget(ui::label("Services Offered", "sectionTitle", w));
    s->addWidget(ui::label("Select all services your facility provides:", "muted", w));
    auto* grid = new QGridLayout();
    int i = 0;
    for (const auto& svc : reference::clinicalServices()) {
        const std::string id(svc.id);
        auto* box = new QCheckBox(QString::fromUtf8(svc.label.data(), static_cast<int>(svc.label.size())), w);
        box->setObjectName(QStringLiteral("service-%1").arg(qs(id)));
        box->setToolTip(QString::fromUtf8(svc.description.data(), static_cast<int>(svc.description.size())));
        // A service's box is checked when its id is in selectedServices.
        box->setChecked(std::find(m_wizard.selectedServices.begin(), m_wizard.selectedServices.end(), id) !=
                        m_wizard.selectedServices.end());
        // Connected to clicked, not toggled, so setting the initial state above does not fire it;
        // toggleService changes the list and the rebuild re-reads it.
        connect(box, &QCheckBox::clicked, this, [this, id] {
            ledger::toggleService(m_wizard, id);
            buildWizardStep();
        });
        auto* cell = new QVBoxLayout();
        cell->addWidget(box);
        cell->addWidget(ui::wrapped(QString::fromUtf8(svc.description.data(), static_cast<int>(svc.description.size())), "muted", w));
        // Lays services out in two columns. For example, the fifth service (i = 4) lands in row 2,
        // column 0.
        grid->addLayout(cell, i / 2, i % 2);
        ++i;
    }
    s->addLayout(grid);
    col->addStretch(1);
    return w;
}

QWidget* SetupScreen::stepCostCenters() {
    // The ledger call runs before the suggestion lists are read, so the lists below reflect its
    // outcome.
    ledger::refreshSuggestionsIfNeeded(m_wizard);
    QVBoxLayout* col;
    auto* w = stepPage(m_wizardPage, col);
    col->addWidget(ui::label("Pre-Generated Cost Centers", "sectionTitle", w));
    col->addWidget(ui::wrapped("Based on your facility profile, we recommend the following cost centers. Uncheck any "
                               "that don't apply to your facility.",
                               "muted", w));
    addSuggestionLists(w, col);

    const auto total = reference::catalogueSize();
    auto* browse = ui::button(QStringLiteral("Browse Full DOH Catalog (%1 cost centers)").arg(total), nullptr, w);
    browse->setObjectName("browseCatalog");
    col->addWidget(browse, 0, Qt::AlignLeft);
    col->addWidget(ui::label("Search and add cost centers from the complete DOH catalog", "muted", w));
    connect(browse, &QPushButton::clicked, this, [this] {
        ledger::toggleCatalogBrowser(m_wizard);
        buildWizardStep();
    });
    // The browser is built only while its flag is set. Both the Browse button and the browser's
    // Done button flip that flag.
    if (m_wizard.showCatalogBrowser) addCatalogBrowser(w, col);
    col->addStretch(1);
    return w;
}

void SetupScreen::addSuggestionLists(QWidget* w, QVBoxLayout* col) {
    auto* lists = new QHBoxLayout();
    QVBoxLayout* f;
    lists->addWidget(section(w, f), 1);
    f->addWidget(ui::label("Final (Direct) Cost Centers", "sectionTitle", w));
    f->addWidget(ui::label(QStringLiteral("%1 selected").arg(m_wizard.suggestedFinal.size()), "muted", w));
    if (m_wizard.suggestedFinal.empty())
        f->addWidget(ui::wrapped("No cost centers selected. Use the catalog browser to add cost centers.", "muted", w));
    // Builds one suggestion row. Its Remove button captures the code by value and, through the
    // final flag, which list to remove it from, then rebuilds the step.
    auto addRow = [this, w](QVBoxLayout* list, const QString& html, const std::string& code, bool final) {
        auto* row = new QHBoxLayout();
        row->addWidget(ui::label(html, nullptr, w), 1);
        auto* remove = ui::button("Remove", nullptr, w);
        remove->setObjectName(QStringLiteral("remove-%1").arg(qs(code)));
        connect(remove, &QPushButton::clicked, this, [this, code, final] {
            if (final) ledger::removeFinalSuggestion(m_wizard, code);
            else ledger::removeOverheadSuggestion(m_wizard, code);
            buildWizardStep();
        });
        row->addWidget(remove, 0, Qt::AlignTop);
        list->addLayout(row);
    };
    for (const auto& s : m_wizard.suggestedFinal)
        addRow(f,
               QStringLiteral("<b>%1</b><br>%2 \u2192 %3 bucket<br><span>%4</span>")
                   .arg(qs(s.name).toHtmlEscaped(), qs(s.clinicalService).toHtmlEscaped(), qs(s.bucket),
                        qs(s.code).toHtmlEscaped()),
               s.code, true);
    f->addStretch(1);
    QVBoxLayout* o;
    lists->addWidget(section(w, o), 1);
    o->addWidget(ui::label("Overhead (Support) Cost Centers", "sectionTitle", w));
    o->addWidget(ui::label(QStringLiteral("%1 selected").arg(m_wizard.suggestedOverhead.size()), "muted", w));
    if (m_wizard.suggestedOverhead.empty())
        o->addWidget(ui::wrapped("No overhead cost centers selected. Use the catalog browser to add.", "muted", w));
    for (const auto& s : m_wizard.suggestedOverhead)
        addRow(o,
               QStringLiteral("<b>%1</b><br>%2<br>%3")
                   .arg(qs(s.name).toHtmlEscaped(), qs(ledger::allocationLine(s.allocationStats)),
                        qs(s.code).toHtmlEscaped()),
               s.code, false);
    o->addStretch(1);
    col->addLayout(lists);
}

void SetupScreen::addCatalogBrowser(QWidget* w, QVBoxLayout* col) {
    const auto total = reference::catalogueSize();
    QVBoxLayout* b;
    col->addWidget(section(w, b));
    b->addWidget(ui::label("DOH Cost Center Catalog", "sectionTitle", w));
    b->addWidget(ui::label(QStringLiteral("Search and add from %1 standard cost centers").arg(total), "muted", w));
    auto* search = new QLineEdit(w);
    search->setObjectName("catalogSearch");
    search->setPlaceholderText("Search cost centers... (e.g., cardiology, ICU, pharmacy, HR)");
    b->addWidget(search);
    auto* tabs = new QTabWidget(w);
    tabs->setObjectName("catalogTabs");
    b->addWidget(tabs);
    auto* footer = ui::label({}, "muted", w);
    footer->setObjectName("catalogFooter");
    b->addWidget(footer);
    auto* done = ui::button("Done", nullptr, w);
    connect(done, &QPushButton::clicked, this, [this] {
        ledger::toggleCatalogBrowser(m_wizard);
        buildWizardStep();
    });
    b->addWidget(done, 0, Qt::AlignRight);
    connect(search, &QLineEdit::textChanged, this,
            [this, tabs, footer](const QString& q) { fillCatalogTabs(tabs, footer, q.toStdString()); });
    // Filled once with an empty query; each later keystroke refills both tabs.
    fillCatalogTabs(tabs, footer, {});
}

void SetupScreen::fillCatalogTabs(QTabWidget* tabs, QLabel* footer, const std::string& query) {
    // ledger::wizardCatalogue filters by the query and returns the final and overhead entries
    // separately.
    const auto offer = ledger::wizardCatalogue(m_wizard, query);
    while (tabs->count()) tabs->widget(0)->deleteLater(), tabs->removeTab(0);
    auto makeList = [&](const auto& entries, bool final) {
        auto* page = new QWidget();
        auto* l = new QVBoxLayout(page);
        // With no entries the ledger supplies the empty text, which depends on the query and on
        // which tab is being filled.
        if (entries.empty()) l->addWidget(ui::label(qs(ledger::emptyCatalogueText(query, final)), "muted", page));
        for (const auto& e : entries) {
            auto* row = new QHBoxLayout();
            row->addWidget(ui::label(QStringLiteral("<b>%1</b> \u2014 %2 <i>%3</i>")
                                         .arg(qs(e.name).toHtmlEscaped(), qs(ledger::catalogueDetail(e)).toHtmlEscaped(),
                                              qs(e.code).toHtmlEscaped()),
                                     nullptr, page),
                           1);
            auto* add = ui::button("Add", nullptr, page);
            add->setObjectName(QStringLiteral("add-%1").arg(qs(e.code)));
            // The entry is copied into the lambda so the button does not depend on offer, which is
            // destroyed when this call returns.
            connect(add, &QPushButton::clicked, this, [this, entry = e] {
                ledger::addFromCatalogue(m_wizard, entry);
                buildWizardStep();
            });
            row->addWidget(add);
            l->addLayout(row);
        }
        l->addStretch(1);
        auto* scroll = new QScrollArea();
        scroll->setWidgetResizable(true);
        scroll->setWidget(page);
        scroll->setMinimumHeight(260);
        return scroll;
    };
    // Tab titles carry each list's count, and the footer shows how many of each kind are already
    // chosen.
    tabs->addTab(makeList(offer.finals, true), QStringLiteral("Final Cost Centers (%1)").arg(offer.finals.size()));
    tabs->addTab(makeList(offer.overheads, false),
                 QStringLiteral("Overhead Cost Centers (%1)").arg(offer.overheads.size()));
    footer->setText(QStringLiteral("%1 final + %2 overhead selected")
                        .arg(m_wizard.suggestedFinal.size())
                        .arg(m_wizard.suggestedOverhead.size()));
}

QWidget* SetupScreen::stepReview() {
    QVBoxLayout* col;
    auto* w = stepPage(m_wizardPage, col);
    col->addWidget(ui::label("Please review your configuration before saving.", nullptr, w));
    auto* figures = new QHBoxLayout();
    const std::pair<QString, QString> figs[3] = {
        {"Costing Period", QString::number(m_wizard.costingYear)},
        {"Final Cost Centers", QString::number(m_wizard.suggestedFinal.size())},
        {"Overhead Cost Centers", QString::number(m_wizard.suggestedOverhead.size())}};
    for (const auto& [title, value] : figs) {
        QVBoxLayout* c;
        figures->addWidget(section(w, c), 1);
        c->addWidget(ui::label(title, "muted", w));
        c->addWidget(ui::label(value, "figure", w));
    }
    col->addLayout(figures);
    QVBoxLayout* b;
    col->addWidget(section(w, b));
    b->addWidget(ui::label("Final Cost Centers by Bucket", "sectionTitle", w));
    // ledger::reviewByBucket supplies one line per bucket, with its count and names.
    for (const auto& line : ledger::reviewByBucket(m_wizard))
        b->addWidget(ui::wrapped(QStringLiteral("<b>%1</b> \u2014 %2 cost centers: %3")
                                     .arg(qs(line.bucket))
                                     .arg(line.count)
                                     .arg(qs(line.names).toHtmlEscaped()),
                                 nullptr, w));
    QVBoxLayout* o;
    col->addWidget(section(w, o));
    o->addWidget(ui::label("Overhead Cost Centers", "sectionTitle", w));
    QStringList names;
    for (const auto& s : m_wizard.suggestedOverhead) names << qs(s.name);
    o->addWidget(ui::wrapped(names.join(", "), nullptr, w));
    col->addWidget(ui::wrapped("You can always add, remove, or modify cost centers later in the Cost Centers page. This "
                               "wizard provides a starting point based on DOH Abu Dhabi standards.",
                               "muted", w));
    // The error from a failed save is shown here until the next save attempt clears it.
    if (!m_saveError.isEmpty()) {
        auto* error = ui::wrapped(m_saveError, "error", w);
        error->setObjectName("saveError");
        col->addWidget(error);
    }
    col->addStretch(1);
    return w;
}

void SetupScreen::saveAndComplete() {
    const auto& ws = m_ctx.appState().activeWorkspace();
    // Ignores the click without a workspace or while a save is already in progress.
    if (!ws || m_saving) return;
    m_saving = true;
    m_saveError.clear();
    // Rebuilds with m_saving set, giving the "Saving..." text and a disabled button.
    buildWizardStep();
    auto result = ledger::completeSetup(m_ctx.appState(), ws->id, m_wizard.costingYear, m_wizard.suggestedFinal,
                                        m_wizard.suggestedOverhead);
    m_saving = false;
    // Called whether or not the save succeeded.
    m_ctx.notifyWorkspaceChanged();
    if (!result) {
        // The period may have been created; the wizard stays on the review step for another try.
        log::write("SetupWizard", "Failed to complete setup: " + result.error());
        // An empty error text is replaced so the user always sees some reason.
        m_saveError = result.error().empty() ? QStringLiteral("Unknown error") : qs(result.error());
        m_ctx.error("Setup not saved", m_saveError);
        buildWizardStep();
        return;
    }
    // Clearing the id makes reload start a fresh wizard if the wizard page is shown again.
    m_wizardWorkspaceId.clear();
    reload();
}

void SetupScreen::notify(const ledger::Notice& n) {
    const QString title = qs(n.title), message = qs(n.message);
    // A notice without a title raises no message; its kind picks the shell's success, warning or
    // error.
    if (title.isEmpty()) return;
    switch (n.kind) {
    case ledger::Notice::Kind::Success: m_ctx.success(title, message); break;
    case ledger::Notice::Kind::Warning: m_ctx.warning(title, message); break;
    case ledger::Notice::Kind::Error: m_ctx.error(title, message); break;
    }
}

void SetupScreen::buildSummary() {
    ui::retire(m_summaryContent);
    m_summaryContent = new QWidget(m_summaryPage);
    m_summaryBody->addWidget(m_summaryContent);
    auto* col = new QVBoxLayout(m_summaryContent);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    // When the workspace is submitted, the summary's editing controls are disabled.
    const bool locked = store::isSubmitted(*m_ctx.appState().activeWorkspace());

    col->addWidget(ui::label("Setup Complete", "pageTitle", m_summaryContent));
    col->addWidget(ui::wrapped("Your facility has been configured. Follow the workflow steps below to complete your DOH "
                               "Clinical Costing submission.",
                               "pageSubtitle", m_summaryContent));
    if (locked) {
        auto* lc = ui::card("warningCard", m_summaryContent);
        auto* ll = new QVBoxLayout(lc);
        ll->addWidget(ui::label("This workspace is submitted and locked. Setup changes are disabled.", nullptr, lc));
        col->addWidget(lc);
    }
    addConfigurationSection(col, locked);
    addPeriodSection(col, locked);
    addNextStepSection(col);
    addWorkflowStepsSection(col);
    col->addStretch(1);
}

void SetupScreen::addConfigurationSection(QVBoxLayout* col, bool locked) {
    auto& app = m_ctx.appState();
    const auto period = app.stagePeriod();
    // The count is read from the store on each build, and "—" stands in for a missing active
    // period.
    const auto count = ledger::countCostCenters(m_ctx.store(), app.activeWorkspace()->id);
    QVBoxLayout* r;
    col->addWidget(section(m_summaryContent, r));
    r->addWidget(ui::label("Configuration Ready", "sectionTitle", m_summaryContent));
    r->addWidget(ui::label(QStringLiteral("%1 cost centers configured").arg(count), "muted", m_summaryContent));
    auto* figs = new QHBoxLayout();
    for (const auto& [title, value] : {std::pair<QString, QString>{"Cost Centers", QString::number(count)},
                                       {"Active Period", period ? QString::number(period->year) : QStringLiteral("\u2014")}}) {
        auto* box = new QVBoxLayout();
        box->addWidget(ui::label(title, "muted", m_summaryContent));
        auto* v = ui::label(value, "figure", m_summaryContent);
        // Each figure is named by its title so the two labels can be told apart.
        v->setObjectName(title == "Cost Centers" ? "figureCostCenters" : "figureActivePeriod");
        box->addWidget(v);
        figs->addLayout(box);
    }
    figs->addStretch(1);
    r->addLayout(figs);
    auto* actions = new QHBoxLayout();
    auto* view = ui::button("View Cost Centers", "primary", m_summaryContent);
    connect(view, &QPushButton::clicked, this, [this] { m_ctx.navigate(routeOf("cost-centers")); });
    auto* rerun = ui::button("Re-run Setup", nullptr, m_summaryContent);
    rerun->setObjectName("rerunSetup");
    rerun->setEnabled(!locked);
    connect(rerun, &QPushButton::clicked, this, [this] {
        const auto& w = m_ctx.appState().activeWorkspace();
        if (!w) return;
        // Re-running reports through notify and stops on failure. On success, reload lets
        // ledger::setupPageFor decide again which page to show.
        const auto n = ledger::rerunSetup(m_ctx.appState(), w->id);
        notify(n);
        if (!n.ok()) return;
        m_ctx.notifyWorkspaceChanged();
        reload();
    });
    actions->addWidget(view);
    actions->addWidget(rerun);
    actions->addStretch(1);
    r->addLayout(actions);
}

void SetupScreen::addPeriodSection(QVBoxLayout* col, bool locked) {
    const auto& ws = *m_ctx.appState().activeWorkspace();
    const auto period = m_ctx.appState().stagePeriod();
    QVBoxLayout* p;
    col->addWidget(section(m_summaryContent, p));
    p->addWidget(ui::label("Costing Period", "sectionTitle", m_summaryContent));
    p->addWidget(ui::label("Select the calendar year for this submission", "muted", m_summaryContent));
    if (!period) {
        auto* need = ui::wrapped("<b>Action Required:</b> Set an active costing period before proceeding to GL Import.",
                                 "error", m_summaryContent);
        need->setTextFormat(Qt::RichText);
        p->addWidget(need);
    }
    p->addWidget(ui::label("Active period", nullptr, m_summaryContent));
    auto* picker = new QComboBox(m_summaryContent);
    picker->setObjectName("periodPicker");
    const auto periods = store::listPeriods(m_ctx.store(), ws.id);
    // The first item carries empty data, which stands for no period; choosing it passes nullopt to
    // selectActivePeriod.
    picker->addItem(periods.empty() ? "No periods yet" : "Select a period", QString());
    for (const auto& per : periods)
        picker->addItem(QStringLiteral("%1 (%2)").arg(per.year).arg(qs(per.status)), qs(per.id));
    // With no active period, or one missing from the list, the current item stays as the box set
    // it.
    if (period) picker->setCurrentIndex(picker->findData(qs(period->id)));
    picker->setEnabled(!locked);
    // activated fires only on a user choice, not on the setCurrentIndex above, so filling the box
    // does not save anything.
    connect(picker, QOverload<int>::of(&QComboBox::activated), this, [this, picker](int index) {
        const QString id = picker->itemData(index).toString();
        const auto& w = m_ctx.appState().activeWorkspace();
        if (!w) return;
        notify(ledger::selectActivePeriod(m_ctx.appState(), w->id,
                                          id.isEmpty() ? std::nullopt : std::optional<std::string>(id.toStdString())));
        m_ctx.notifyWorkspaceChanged();
        // reload rebuilds the summary that holds this picker, so it is queued to run after this
        // handler returns.
        QMetaObject::invokeMethod(this, [this] { reload(); }, Qt::QueuedConnection);
    });
    p->addWidget(picker);
    p->addWidget(ui::label("Selecting a period saves immediately. No extra save button is required.", "muted", m_summaryContent));
    auto* newRow = new QHBoxLayout();
    newRow->addWidget(ui::label("New year", nullptr, m_summaryContent));
    auto* year = new QLineEdit(QString::number(currentYear()), m_summaryContent);
    year->setObjectName("newYear");
    year->setMaximumWidth(120);
    year->setEnabled(!locked);
    auto* create = ui::button("Create / Activate", nullptr, m_summaryContent);
    create->setObjectName("createActivate");
    create->setEnabled(!locked);
    connect(create, &QPushButton::clicked, this, [this, year, create] {
        const auto& w = m_ctx.appState().activeWorkspace();
        if (!w) return;
        // The "Creating..." text stays until the queued reload replaces the whole summary.
        create->setText("Creating...");
        // The typed text goes to the ledger as it stands; any checking of it happens there.
        notify(ledger::createOrActivatePeriod(m_ctx.appState(), w->id, year->text().toStdString()));
        m_ctx.notifyWorkspaceChanged();
        QMetaObject::invokeMethod(this, [this] { reload(); }, Qt::QueuedConnection);
    });
    newRow->addWidget(year);
    newRow->addWidget(create);
    newRow->addStretch(1);
    p->addLayout(newRow);
    auto* help = ui::wrapped("If you need a different submission year, enter it in <b>New year</b> and click "
                             "<b>Create / Activate</b>.",
                             "muted", m_summaryContent);
    help->setTextFormat(Qt::RichText);
    p->addWidget(help);
}

void SetupScreen::addNextStepSection(QVBoxLayout* col) {
    const bool hasPeriod = m_ctx.appState().stagePeriod().has_value();
    QVBoxLayout* n;
    col->addWidget(section(m_summaryContent, n));
    n->addWidget(ui::label("Next Step", "sectionTitle", m_summaryContent));
    n->addWidget(ui::label(hasPeriod ? "Import your General Ledger trial balance to continue."
                                     : "Set your costing period, then import GL data.",
                           nullptr, m_summaryContent));
    auto* next = ui::button(hasPeriod ? "Go to GL Import" : "Set Period First", "primary", m_summaryContent);
    next->setObjectName("nextStep");
    next->setEnabled(hasPeriod);
    connect(next, &QPushButton::clicked, this, [this] { m_ctx.navigate(routeOf("gl")); });
    n->addWidget(next, 0, Qt::AlignLeft);
}

void SetupScreen::addWorkflowStepsSection(QVBoxLayout* col) {
    const bool hasPeriod = m_ctx.appState().stagePeriod().has_value();
    QVBoxLayout* s;
    col->addWidget(section(m_summaryContent, s));
    s->addWidget(ui::label("Workflow Steps", "sectionTitle", m_summaryContent));
    // Titles and purposes are this page's own; routes and DoH stage numerals come from the stage table.
    const struct {
        const char* stage;
        const char* title;
        const char* purpose;
        bool showsNumeral;
    } steps[] = {{"setup", "Setup", "Configure cost centers", false},
                 {"gl", "GL Import", "Identify expenses", true},
                 {"allocation", "Allocation", "Allocate overheads", true},
                 {"products", "Products", "Define products & RVUs", true},
                 {"encounters", "Encounters", "Allocate to patients", true},
                 {"reconciliation", "Reconciliation", "Review & reconcile", true},
                 {"submission", "Submission", "Submit to DOH Shafafiya", false}};
    // The first step gets a tick and the others their position. For example, i = 2 ("allocation")
    // gets "3" and "Stage <numeral>: Allocate overheads" when its stage has a numeral.
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto& step = steps[i];
        const auto* stage = workflow::findStage(step.stage);
        const QString marker = i == 0 ? QStringLiteral("\u2713") : QString::number(i + 1);
        // The stage numeral is shown only for steps that ask for it and only when the stage
        // table's numeral is non-empty.
        const QString purpose = step.showsNumeral && *stage->dohNumeral
                                    ? QStringLiteral("Stage %1: %2").arg(QString::fromUtf8(stage->dohNumeral), step.purpose)
                                    : QString::fromUtf8(step.purpose);
        QString text = QStringLiteral("%1  <b>%2</b> \u2014 %3").arg(marker, step.title, purpose);
        // GL Import is tagged as the next step once a period exists.
        if (i == 1 && hasPeriod) text += "  <i>(next step)</i>";
        auto* b = ui::button({}, "link", m_summaryContent);
        b->setObjectName(QStringLiteral("workflowStep-%1").arg(step.stage));
        // The text sits in a child label because a push button's own text does not render rich
        // text.
        auto* l = ui::label(text, nullptr, b);
        l->setTextFormat(Qt::RichText);
        auto* bl = new QHBoxLayout(b);
        bl->setContentsMargins(6, 2, 6, 2);
        bl->addWidget(l);
        b->setMinimumHeight(28);
        // Routes come from the stage table, so each row goes where the workflow defines that
        // stage.
        const QString route = qs(std::string_view(stage->route));
        connect(b, &QPushButton::clicked, this, [this, route] { m_ctx.navigate(route); });
        s->addWidget(b);
    }
}

}  // namespace orvane::desktop
