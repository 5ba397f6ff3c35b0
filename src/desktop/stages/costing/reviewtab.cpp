/*
 * Shows the Review Results tab: summary cards and an approval box, a findings table with filters
 * and guidance, the QA checks with an acknowledgement form, product and bucket cost tables with a
 * chart, and an encounter lineage trace. Every value comes from the CostingScreen accessors. The
 * constructor builds the cards once, and refresh() redraws the summary and then updates each card
 * in turn. Buttons call back into the screen (runCosting, exportCsv, acknowledgeCheck,
 * explainClaim), and the screen's refreshTabs later calls refresh() again. Selections are
 * remembered by finding code or check id, not by row, so they survive the models being reset.
 */
#include "stages/costing/reviewtab.h"

#include "app/theme.h"
#include "common/money.h"
#include "common/text.h"
#include "reference/guidance.h"
#include "shell/barchart.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"
#include "stages/costing/costingscreen.h"

#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane::desktop {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString grouped(std::int64_t n) { return qs(text::groupDigits(n)); }

// Serves as the default row height and as the placeholder height of an empty table in fitRows.
constexpr int kRowHeight = 28;

// A read-only table whose height follows its rows, up to `maxRows` before it scrolls.
QTableView* table(QAbstractItemModel* model, QWidget* parent, const char* name, int stretchColumn = 0) {
    // Every column except stretchColumn sizes to its contents, with a 70-pixel minimum. With
    // horizontal scrolling off, the stretched column absorbs the remaining width.
    auto* view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setModel(model);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->horizontalHeader()->setSectionResizeMode(stretchColumn, QHeaderView::Stretch);
    view->horizontalHeader()->setMinimumSectionSize(70);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setWordWrap(false);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return view;
}

// Sizes a table to its first `maxRows` rows as they are drawn (wrapped rows are taller); more rows scroll.
void fitRows(QTableView* view, int maxRows) {
    // The height is the header plus twice the frame width plus 2, plus the drawn heights of the
    // first min(rows, maxRows) rows. For example, a 30-pixel header, a 1-pixel frame and three
    // 28-pixel rows give 30 + 2 + 2 + 84 = 118. An empty table gets one kRowHeight, so it keeps a
    // visible body.
    const int rows = view->model()->rowCount();
    int height = view->horizontalHeader()->sizeHint().height() + 2 * view->frameWidth() + 2;
    for (int r = 0; r < std::min(rows, maxRows); ++r) height += view->rowHeight(r);
    if (rows == 0) height += kRowHeight;
    view->setFixedHeight(height);
}

// Returns the card, and hands its body layout back through the body reference so callers can add
// to it.
QWidget* section(const QString& title, QWidget* parent, QVBoxLayout*& body) {
    auto* card = ui::card("card", parent);
    body = new QVBoxLayout(card);
    body->setContentsMargins(18, 14, 18, 14);
    body->setSpacing(10);
    body->addWidget(ui::label(title, "sectionTitle", card));
    return card;
}

QWidget* resultCard(const QString& title, const QString& value, const QString& note, const char* name, QWidget* parent) {
    auto* box = ui::card("softCard", parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(14, 10, 14, 10);
    v->addWidget(ui::label(title, "muted", box));
    auto* l = ui::label(value, "figure", box);
    l->setObjectName(QString::fromLatin1(name));
    v->addWidget(l);
    if (!note.isEmpty()) v->addWidget(ui::wrapped(note, "muted", box));
    v->addStretch(1);
    return box;
}

// The first number in the message of the finding with this code, as the message writes it.
QString firstNumberOf(const std::vector<costing::CostingFinding>& findings, const char* code) {
    // Matches a digit followed by digits or commas, with an optional decimal part. A message such
    // as "1,204 rows used a fallback" gives "1,204". Findings without the code, or without a
    // number, are skipped, and an em dash is returned when none match.
    static const QRegularExpression number(QStringLiteral("\\d[\\d,]*(\\.\\d+)?"));
    for (const auto& f : findings) {
        if (f.code != code) continue;
        const auto m = number.match(qs(f.message));
        if (m.hasMatch()) return m.captured(0);
    }
    return QStringLiteral("\u2014");
}

QChartView* bucketChart(const std::vector<costing::BucketCostTotal>& rows, QWidget* parent) {
    const auto& c = themeColors();
    double largest = 0;
    for (const auto& r : rows) largest = std::max(largest, r.totalCost);
    // The unit follows the largest total. For example, a largest value of 2,500,000 gives a scale
    // of 1e6, so its bar is 2.5 "AED millions" and the axis ends at 2.625. The axis floor of 1.0
    // keeps an axis when every total is zero.
    const double scale = largest >= 1e6 ? 1e6 : largest >= 1e3 ? 1e3 : 1;
    const QString unit = scale == 1e6 ? "AED millions" : scale == 1e3 ? "AED thousands" : "AED";
    auto* set = new QBarSet("Total Cost");
    set->setColor(c.primary);
    set->setBorderColor(c.primary);
    QStringList categories;
    // Largest bucket at the top: bars are drawn from the bottom up.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        categories << qs(it->bucket);
        *set << it->totalCost / scale;
    }
    auto* series = new QHorizontalBarSeries();
    series->append(set);
    auto* view = horizontalBarChart(series, categories, std::max(largest / scale * 1.05, 1.0), unit, parent);
    view->chart()->legend()->hide();
    view->setObjectName("bucketCostChart");
    // Allows at least three rows of room: five buckets give 70 + 150 = 220 pixels, and one bucket
    // still gives 160.
    view->setMinimumHeight(70 + 30 * static_cast<int>(std::max<std::size_t>(rows.size(), 3)));
    return view;
}

}  // namespace

ReviewTab::ReviewTab(CostingScreen& screen, QWidget* parent)
    : QWidget(parent),
      m_screen(screen),
      m_findings(new FindingsModel(this)),
      m_qa(new QaChecksModel(this)),
      m_products(new ProductCostModel(this)),
      m_buckets(new BucketCostModel(this)),
      m_lineage(new LineageModel(this)) {
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 8, 0, 0);
    body->setSpacing(12);
    m_noRun = ui::label("No costing run available. Run costing first.", "muted", this);
    m_noRun->setObjectName("noCostingRun");
    body->addWidget(m_noRun);
    // An empty slot that ui::freshContent fills with the summary widgets on each refresh.
    m_summaryBody = new QVBoxLayout();
    m_summaryBody->setContentsMargins(0, 0, 0, 0);
    body->addLayout(m_summaryBody);

    // The results are hidden as a whole when there is no run.
    m_resultCards = new QWidget(this);
    auto* cards = new QVBoxLayout(m_resultCards);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(12);
    cards->addWidget(buildFindingsCard());
    cards->addWidget(buildQaCard());
    auto* costs = new QHBoxLayout();
    costs->setSpacing(12);
    costs->addWidget(buildProductsCard(), 3);
    costs->addWidget(buildBucketsCard(), 2);
    cards->addLayout(costs);
    cards->addWidget(buildLineageCard());
    body->addWidget(m_resultCards);
    body->addStretch(1);
}

// ---------------------------------------------------------------- building

QWidget* ReviewTab::buildFindingsCard() {
    QVBoxLayout* v = nullptr;
    // Builds the filter chips, the findings table, the empty text and the guidance box. The
    // guidance box follows the table's current row.
    auto* card = section("Costing Findings", m_resultCards, v);
    auto* bar = new QHBoxLayout();
    m_unresolved = ui::label("", "muted", card);
    m_unresolved->setObjectName("findingsUnresolved");
    bar->addWidget(m_unresolved);
    bar->addSpacing(12);
    // The chips must follow the order of FindingFilter's values, because refreshFindings checks
    // chip i exactly when the filter's integer value equals i.
    const std::pair<const char*, FindingFilter> filters[] = {{"All", FindingFilter::All},
                                                             {"Unmapped Cost", FindingFilter::UnmappedCost},
                                                             {"Fallback Driver", FindingFilter::FallbackDriver},
                                                             {"No Linkage", FindingFilter::NoLinkage},
                                                             {"Period Mismatch", FindingFilter::PeriodMismatch}};
    for (const auto& [text, filter] : filters) {
        auto* b = ui::button(text, "chip", card);
        b->setCheckable(true);
        b->setChecked(filter == FindingFilter::All);
        const auto f = filter;
        connect(b, &QPushButton::clicked, this, [this, f] { setFilter(f); });
        m_filterButtons << b;
        bar->addWidget(b);
    }
    bar->addStretch(1);
    m_toggle = ui::button("Show all findings", nullptr, card);
    m_toggle->setObjectName("toggleFindings");
    // Passing the current unresolved-only state as "show all" flips the view: unresolved-only
    // switches to all, and all switches back.
    connect(m_toggle, &QPushButton::clicked, this, [this] { setShowAll(m_findings->unresolvedOnly()); });
    bar->addWidget(m_toggle);
    v->addLayout(bar);

    m_findingsView = table(m_findings, card, "findingsView", FindingsModel::Message);
    m_findingsView->setWordWrap(true);
    // Only Meaning is given a fixed, user-resizable width. Message stretches, and the rest fit
    // their contents.
    m_findingsView->horizontalHeader()->setSectionResizeMode(FindingsModel::Meaning, QHeaderView::Interactive);
    m_findingsView->horizontalHeader()->resizeSection(FindingsModel::Meaning, 320);
    connect(m_findingsView->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { refreshGuidance(); });
    // Wrapped rows change height with the width the layout gives the columns.
    connect(m_findingsView->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        m_findingsView->resizeRowsToContents();
        fitRows(m_findingsView, 8);
    });
    connect(m_findingsView, &QTableView::clicked, this, [this](const QModelIndex& index) {
        const auto* f = m_findings->findingAt(index.row());
        // A click on the FixNow cell navigates only when the finding carries an action path.
        if (f && index.column() == FindingsModel::FixNow && !f->actionPath.empty())
            m_screen.context().navigate(qs(f->actionPath));
    });
    v->addWidget(m_findingsView);
    m_findingsEmpty = ui::wrapped("No unresolved rows. Toggle \"Show all findings\" to review the full diagnostics.", "muted", card);
    m_findingsEmpty->setObjectName("findingsEmpty");
    v->addWidget(m_findingsEmpty);

    m_guidance = ui::card("softCard", card);
    m_guidance->setObjectName("findingGuidance");
    auto* g = new QHBoxLayout(m_guidance);
    g->setContentsMargins(14, 10, 14, 10);
    m_guidanceText = ui::wrapped("", nullptr, m_guidance);
    m_guidanceText->setTextFormat(Qt::RichText);
    g->addWidget(m_guidanceText, 1);
    m_fixNow = ui::button("Fix now", "primary", m_guidance);
    m_fixNow->setObjectName("fixNow");
    connect(m_fixNow, &QPushButton::clicked, this, [this] {
        // Acts on the current row, and does nothing when no row is current.
        if (const auto* f = m_findings->findingAt(m_findingsView->currentIndex().row()))
            m_screen.context().navigate(qs(f->actionPath));
    });
    g->addWidget(m_fixNow, 0, Qt::AlignTop);
    v->addWidget(m_guidance);
    return card;
}

QWidget* ReviewTab::buildQaCard() {
    QVBoxLayout* v = nullptr;
    auto* card = section("Internal QA Checks", m_resultCards, v);
    m_qaSummary = ui::wrapped("", "muted", card);
    m_qaSummary->setObjectName("qaSummary");
    v->addWidget(m_qaSummary);
    m_qaView = table(m_qa, card, "qaView", QaChecksModel::Title);
    m_qaView->horizontalHeader()->setSectionResizeMode(QaChecksModel::Acknowledged, QHeaderView::Interactive);
    m_qaView->horizontalHeader()->resizeSection(QaChecksModel::Acknowledged, 260);
    // The check id is stored rather than the row, so refreshQa can find the same check again after
    // the model is reset.
    connect(m_qaView->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& index) {
        const auto* row = m_qa->rowAt(index.row());
        m_selectedCheck = row ? row->id : QString();
        refreshAcknowledgeBox();
    });
    v->addWidget(m_qaView);
    m_qaEmpty = ui::wrapped("This run has no QA results. Run costing again to evaluate the checks.", "muted", card);
    v->addWidget(m_qaEmpty);

    m_ackBox = ui::card("softCard", card);
    m_ackBox->setObjectName("acknowledgeBox");
    auto* a = new QVBoxLayout(m_ackBox);
    a->setContentsMargins(14, 10, 14, 10);
    m_ackTitle = ui::wrapped("", nullptr, m_ackBox);
    m_ackTitle->setTextFormat(Qt::RichText);
    a->addWidget(m_ackTitle);
    auto* row = new QHBoxLayout();
    m_ackReason = new QLineEdit(m_ackBox);
    m_ackReason->setObjectName("acknowledgeReason");
    // The 10-character rule stated here is enforced by refreshAcknowledgeBox, which enables the
    // button only when the trimmed reason has at least 10 characters.
    m_ackReason->setPlaceholderText("Why the flagged encounters are correct (at least 10 characters)");
    connect(m_ackReason, &QLineEdit::textChanged, this, [this] { refreshAcknowledgeBox(); });
    row->addWidget(m_ackReason, 1);
    m_ackButton = ui::button("Acknowledge", "primary", m_ackBox);
    m_ackButton->setObjectName("acknowledgeCheck");
    connect(m_ackButton, &QPushButton::clicked, this, [this] { acknowledgeSelected(); });
    row->addWidget(m_ackButton);
    a->addLayout(row);
    v->addWidget(m_ackBox);
    return card;
}

QWidget* ReviewTab::buildProductsCard() {
    QVBoxLayout* v = nullptr;
    auto* card = section("Cost by Product", m_resultCards, v);
    m_productsView = table(m_products, card, "productCostView", ProductCostModel::Product);
    // The product and bucket tables are display-only, so selection is turned off.
    m_productsView->setSelectionMode(QAbstractItemView::NoSelection);
    v->addWidget(m_productsView);
    auto* row = new QHBoxLayout();
    m_moreProducts = ui::label("", "muted", card);
    m_moreProducts->setObjectName("moreProducts");
    row->addWidget(m_moreProducts, 1);
    m_export = ui::button("Export CSV", nullptr, card);
    m_export->setObjectName("exportCsv");
    connect(m_export, &QPushButton::clicked, this, [this] { m_screen.exportCsv(); });
    row->addWidget(m_export);
    v->addLayout(row);
    v->addStretch(1);
    return card;
}

QWidget* ReviewTab::buildBucketsCard() {
    QVBoxLayout* v = nullptr;
    auto* card = section("Cost by DOH Bucket", m_resultCards, v);
    m_bucketsView = table(m_buckets, card, "bucketCostView", BucketCostModel::Bucket);
    m_bucketsView->setSelectionMode(QAbstractItemView::NoSelection);
    v->addWidget(m_bucketsView);
    // Filled by refreshCosts with the bucket chart, and left empty when the summary has no
    // buckets.
    m_chartSlot = new QVBoxLayout();
    v->addLayout(m_chartSlot);
    v->addStretch(1);
    return card;
}

QWidget* ReviewTab::buildLineageCard() {
    QVBoxLayout* v = nullptr;
    auto* card = section("Encounter Cost Lineage", m_resultCards, v);
    v->addWidget(ui::wrapped("Trace each cost line of one encounter from the ledger: the bucket's pool and the GL cost "
                             "centres and overheads that fed it, the claim's driver units, the bucket's denominator and "
                             "the resulting share.",
                             "muted", card));
    auto* row = new QHBoxLayout();
    m_claimEdit = new QLineEdit(card);
    m_claimEdit->setObjectName("lineageClaimId");
    m_claimEdit->setPlaceholderText("Claim ID");
    m_claimEdit->setMaximumWidth(320);
    // Return in the field and the button start the same trace.
    connect(m_claimEdit, &QLineEdit::returnPressed, this, [this] { explain(m_claimEdit->text()); });
    row->addWidget(m_claimEdit);
    m_explainButton = ui::button("Explain", nullptr, card);
    m_explainButton->setObjectName("explainClaim");
    connect(m_explainButton, &QPushButton::clicked, this, [this] { explain(m_claimEdit->text()); });
    row->addWidget(m_explainButton);
    row->addStretch(1);
    v->addLayout(row);
    m_lineageError = ui::wrapped("", "error", card);
    m_lineageError->setObjectName("lineageError");
    v->addWidget(m_lineageError);
    m_lineageHead = ui::wrapped("", nullptr, card);
    m_lineageHead->setObjectName("lineageHead");
    v->addWidget(m_lineageHead);
    m_lineageView = table(m_lineage, card, "lineageView", LineageModel::Line);
    m_lineageView->setSelectionMode(QAbstractItemView::NoSelection);
    v->addWidget(m_lineageView);
    return card;
}

// ---------------------------------------------------------------- refresh

void ReviewTab::refresh() {
    // The summary column is redrawn from scratch, while the cards below are updated in place, each
    // from the same screen state.
    const auto& d = m_screen.data();
    const bool hasRun = d.run.has_value();
    m_noRun->setVisible(!hasRun);
    m_resultCards->setVisible(hasRun);
    auto* col = ui::freshContent(m_summary, m_summaryBody);
    if (hasRun) renderSummary(col);
    else m_summary->hide();
    refreshFindings();
    refreshQa();
    refreshCosts();
    refreshLineage();
}

void ReviewTab::renderSummary(QVBoxLayout* col) {
    const auto& d = m_screen.data();
    const auto& run = *d.run;
    QWidget* parent = m_summary;
    auto* cards = new QGridLayout();
    cards->setHorizontalSpacing(12);
    // Uses the stored warning count when the run has one; otherwise it counts the run's warnings
    // list.
    const auto warnings = run.warningCount.value_or(static_cast<std::int64_t>(run.warnings.size()));
    cards->addWidget(resultCard("Total Cost", qs(money::formatAed(run.totalCost, money::kAedWhole)), {}, "cardTotalCost", parent), 0, 0);
    cards->addWidget(resultCard("Records", grouped(run.recordCount), {}, "cardRecords", parent), 0, 1);
    cards->addWidget(resultCard("Warnings", grouped(warnings), "Row-level count; resolve blockers below first.", "cardWarnings", parent), 0, 2);
    cards->addWidget(resultCard("Status", run.status == "approved" ? "Approved" : "Pending", {}, "cardStatus", parent), 0, 3);
    for (int i = 0; i < 4; ++i) cards->setColumnStretch(i, 1);
    col->addLayout(cards);

    // Computed once and shared by the box style, the title, the counters and the unlock steps.
    const bool blocked = m_screen.approvalBlocked();
    const auto findings = m_screen.findings();
    auto* box = ui::card(blocked ? "warningCard" : "card", parent);
    box->setObjectName("approvalBox");
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(18, 14, 18, 14);
    auto* title = ui::label(blocked ? "Approval Blocked: How To Unlock" : "Ready To Approve", "sectionTitle", box);
    title->setObjectName("approvalBoxTitle");
    v->addWidget(title);
    v->addWidget(ui::wrapped(blocked ? "You have major/critical findings. Fix the root causes below, then re-run costing. "
                                       "You do not need to manually inspect all warning rows one-by-one."
                                     : "No blocking findings detected. You can continue to Approve.",
                             nullptr, box));
    auto* counters = new QGridLayout();
    counters->setHorizontalSpacing(12);
    // Each counter other than the first shows the first number in the matching finding's message,
    // or an em dash when no finding has that code.
    const std::pair<const char*, QString> values[] = {
        {"Blocking Findings", grouped(m_screen.blockingFindingCount())},
        {"Synthetic Overhead Rows", firstNumberOf(findings, "NO_LINKAGE_SYNTHETIC_COST")},
        {"Fallback Driver Rows", firstNumberOf(findings, "FALLBACK_DRIVER_USED")},
        {"Out-of-Period Encounters", firstNumberOf(findings, "PREFLIGHT_OUT_OF_PERIOD_ENCOUNTERS")}};
    int i = 0;
    for (const auto& [label, value] : values) {
        auto* c = ui::card("softCard", box);
        auto* cv = new QVBoxLayout(c);
        cv->setContentsMargins(12, 8, 12, 8);
        cv->addWidget(ui::label(label, "muted", c));
        auto* n = ui::label(value, "figure", c);
        n->setObjectName(QStringLiteral("counter%1").arg(i));
        cv->addWidget(n);
        counters->addWidget(c, 0, i);
        counters->setColumnStretch(i, 1);
        ++i;
    }
    v->addLayout(counters);
    if (blocked) {
        const auto has = [&](auto pred) { return std::any_of(findings.begin(), findings.end(), pred); };
        const auto code = [&](const char* c) { return has([c](const auto& f) { return f.code == c; }); };
        const bool linkage = code("NO_LINKAGE_SYNTHETIC_COST");
        const bool fallback = code("FALLBACK_DRIVER_USED");
        const bool mapping = code("UNMAPPED_SYNTHETIC_COST") || code("PREFLIGHT_OPEN_PRODUCT_ISSUES");
        // Any code containing PERIOD or OVERLAP counts. For example,
        // PREFLIGHT_OUT_OF_PERIOD_ENCOUNTERS adds the Setup step and the Setup link.
        const bool period = has([](const auto& f) {
            return f.code.find("PERIOD") != std::string::npos || f.code.find("OVERLAP") != std::string::npos;
        });
        QStringList steps;
        if (linkage) steps << "Open Products and fix unlinked/no-coverage product linkage first.";
        if (fallback) steps << "Review product driver setup and fill missing driver inputs for affected products.";
        if (mapping) steps << "Resolve unresolved activity-code mapping issues in Products (high-volume first).";
        if (period) steps << "Confirm the active period in Setup and regenerate from active-period data where needed.";
        // These two closing steps are always listed, even when no finding code matched.
        steps << "Return here and click Re-run costing with fixes." << "Proceed to Approve when blocking findings reach 0.";
        QString html = "<ol style=\"margin-left:-20px\">";
        // Each step is HTML-escaped before it is placed in the rich-text list.
        for (const auto& s : steps) html += "<li>" + s.toHtmlEscaped() + "</li>";
        html += "</ol>";
        auto* list = ui::wrapped(html, nullptr, box);
        list->setTextFormat(Qt::RichText);
        list->setObjectName("unlockSteps");
        v->addWidget(list);
        auto* links = new QHBoxLayout();
        auto link = [&](const QString& text, const QString& route, const char* name) {
            auto* b = ui::button(text, "link", box);
            b->setObjectName(QString::fromLatin1(name));
            connect(b, &QPushButton::clicked, this, [this, route] { m_screen.context().navigate(route); });
            links->addWidget(b);
        };
        // Products is linked for the linkage, fallback or mapping causes, and Setup only for
        // period causes.
        if (linkage || fallback || mapping) link("Open Products", "/products", "openProducts");
        if (period) link("Open Setup", "/setup", "openSetup");
        auto* rerun = ui::button("Re-run costing with fixes", "primary", box);
        rerun->setObjectName("rerunCosting");
        // The re-run button is disabled while the screen is busy or the stage is submitted,
        // matching the guards in runCosting.
        rerun->setEnabled(!m_screen.busy() && !m_screen.submitted());
        connect(rerun, &QPushButton::clicked, this, [this] { m_screen.runCosting(); });
        links->addStretch(1);
        links->addWidget(rerun);
        v->addLayout(links);
    }
    col->addWidget(box);
}

void ReviewTab::refreshFindings() {
    // The current finding's code is remembered before the model is reset. Afterwards the selection
    // moves to the last row with that code, or to row 0 when the code is gone. It stays empty only
    // when there are no rows.
    const auto current = m_findings->findingAt(m_findingsView->currentIndex().row());
    const std::string currentCode = current ? current->code : std::string();
    m_findings->setFindings(m_screen.findings());
    m_unresolved->setText(QStringLiteral("Unresolved: %1").arg(m_findings->unresolvedCount()));
    m_toggle->setText(m_findings->unresolvedOnly() ? "Show all findings" : "Show unresolved only");
    // Keeps the chips in step with the model's filter, including after setFilter.
    for (int i = 0; i < m_filterButtons.size(); ++i)
        m_filterButtons[i]->setChecked(static_cast<int>(m_findings->filter()) == i);
    const int rows = m_findings->rowCount();
    m_findingsView->setVisible(rows > 0);
    m_findingsEmpty->setVisible(rows == 0);
    // Rows are resized before fitRows, because fitRows reads the row heights that
    // resizeRowsToContents sets.
    m_findingsView->resizeRowsToContents();
    fitRows(m_findingsView, 8);
    int select = rows > 0 ? 0 : -1;
    for (int r = 0; r < rows; ++r)
        if (m_findings->findingAt(r)->code == currentCode) select = r;
    if (select >= 0) m_findingsView->setCurrentIndex(m_findings->index(select, 0));
    refreshGuidance();
}

void ReviewTab::refreshGuidance() {
    const auto* f = m_findings->findingAt(m_findingsView->currentIndex().row());
    // Hidden without a current finding. With reference guidance, the guidance text replaces the
    // raw message; without it, the escaped message is shown.
    m_guidance->setVisible(f != nullptr);
    if (!f) return;
    QString html = QStringLiteral("<b>%1</b> &nbsp;<span>[%2]</span>")
                       .arg(qs(f->severity).toUpper(), qs(f->code).toHtmlEscaped());
    if (const auto g = reference::lookupGuidance(f->code)) {
        html += QStringLiteral("<br><b>%1</b><br>Meaning: %2").arg(qs(g->title).toHtmlEscaped(), qs(g->meaning).toHtmlEscaped());
        if (!g->correctionSteps.empty()) {
            html += "<ol style=\"margin-left:-20px\">";
            for (const auto& s : g->correctionSteps) html += "<li>" + qs(s).toHtmlEscaped() + "</li>";
            html += "</ol>";
        }
    } else {
        html += "<br>" + qs(f->message).toHtmlEscaped();
    }
    m_guidanceText->setText(html);
    m_fixNow->setVisible(!f->actionPath.empty());
}

void ReviewTab::setShowAll(bool all) {
    // The model takes "unresolved only", so the inverse of all is passed and the current filter is
    // kept.
    m_findings->setView(!all, m_findings->filter());
    refreshFindings();
}

void ReviewTab::setFilter(FindingFilter filter) {
    m_findings->setView(m_findings->unresolvedOnly(), filter);
    refreshFindings();
}

void ReviewTab::refreshQa() {
    const auto& m = m_screen.data().manifest;
    const QString keep = m_selectedCheck;  // the reset below clears the view's current row
    // Without a manifest, the model gets no checks and no acknowledgements, and the empty text is
    // shown.
    m_qa->setChecks(m ? m->qaChecks : std::nullopt, m ? m->qaAcknowledgements : std::vector<nlohmann::json>{});
    const int rows = m_qa->rowCount();
    m_qaView->setVisible(rows > 0);
    m_qaEmpty->setVisible(rows == 0);
    fitRows(m_qaView, 12);
    QString summary;
    if (m && m->qaSummary) {
        summary = QStringLiteral("Checks: %1 | Evaluated: %2 | Flagged: %3 | Flagged warnings: %4 | Acknowledged: %5")
                      .arg(m->qaSummary->totalChecks)
                      .arg(m->qaSummary->evaluatedChecks)
                      .arg(m->qaSummary->flaggedChecks)
                      .arg(m->qaSummary->flaggedWarningChecks)
                      .arg(m->qaAcknowledgements.size());
        summary += ". A flagged warning check can be acknowledged with a reason when its encounters are correct; it "
                   "then no longer blocks approval until a later run flags more encounters.";
    }
    m_qaSummary->setText(summary);
    m_qaSummary->setVisible(!summary.isEmpty());
    m_selectedCheck = keep;
    // If the kept check has gone, the first row is chosen only when it is a flagged warning;
    // otherwise nothing is selected and the box asks for a selection.
    if (m_qa->rowOf(m_selectedCheck) < 0) {
        const auto* first = m_qa->rowAt(0);
        m_selectedCheck = first && first->flaggedWarning() ? first->id : QString();
    }
    const int row = m_qa->rowOf(m_selectedCheck);
    if (row >= 0) m_qaView->setCurrentIndex(m_qa->index(row, 0));
    else m_selectedCheck.clear();
    refreshAcknowledgeBox();
}

void ReviewTab::refreshAcknowledgeBox() {
    const int row = m_qa->rowOf(m_selectedCheck);
    const auto* check = m_qa->rowAt(row);
    // Checks that are not flagged warnings cannot be acknowledged, so the reason field and the
    // button are hidden.
    if (!check || !check->flaggedWarning()) {
        m_ackTitle->setText(check ? QStringLiteral("<b>%1</b> is not a flagged warning check; nothing to acknowledge.")
                                        .arg(check->id.toHtmlEscaped())
                                  : QStringLiteral("Select a flagged warning check to acknowledge it."));
        m_ackReason->setVisible(false);
        m_ackButton->setVisible(false);
        return;
    }
    QString title = QStringLiteral("<b>%1</b> \u2014 %2: %3 encounter(s) flagged.")
                        .arg(check->id.toHtmlEscaped(), check->title.toHtmlEscaped(), grouped(check->matchCount));
    if (check->acknowledgement) title += QStringLiteral("<br>Acknowledged %1").arg(check->acknowledgement->toHtmlEscaped());
    if (!check->samples.isEmpty())
        title += QStringLiteral("<br><span>Sample encounters: %1</span>").arg(check->samples.mid(0, 8).join(", ").toHtmlEscaped());
    m_ackTitle->setText(title);
    m_ackReason->setVisible(true);
    m_ackButton->setVisible(true);
    m_ackButton->setText(check->acknowledgement ? "Acknowledge Again" : "Acknowledge");
    m_ackReason->setEnabled(!m_screen.submitted());
    // The button needs an unsubmitted stage, an idle screen and a trimmed reason of at least 10
    // characters. For example, "  correct  " trims to 7 characters and keeps it disabled.
    m_ackButton->setEnabled(!m_screen.submitted() && !m_screen.busy() && m_ackReason->text().trimmed().size() >= 10);
}

void ReviewTab::selectQaCheck(const QString& checkId) {
    // The id is stored even when the check is not listed; the box then reports that there is
    // nothing to acknowledge.
    m_selectedCheck = checkId;
    const int row = m_qa->rowOf(checkId);
    if (row >= 0) m_qaView->setCurrentIndex(m_qa->index(row, 0));
    refreshAcknowledgeBox();
}

void ReviewTab::setAcknowledgementReason(const QString& reason) { m_ackReason->setText(reason); }

void ReviewTab::acknowledgeSelected() {
    if (m_selectedCheck.isEmpty()) return;
    // The reason is cleared only when the screen accepts the acknowledgement. On refusal the text
    // stays, so it can be corrected.
    if (m_screen.acknowledgeCheck(m_selectedCheck, m_ackReason->text())) m_ackReason->clear();
}

void ReviewTab::refreshCosts() {
    const auto& d = m_screen.data();
    // The summary is used only when it belongs to the current run. A summary left from an older
    // run shows empty tables rather than wrong totals.
    const auto* summary = d.summary && d.run && d.summaryRunId == d.run->id ? &*d.summary : nullptr;
    m_products->setSummary(summary);
    m_buckets->setSummary(summary);
    fitRows(m_productsView, static_cast<int>(ProductCostModel::kShown));
    fitRows(m_bucketsView, 12);
    m_moreProducts->setText(m_products->hiddenCount() > 0
                                ? QStringLiteral("...and %1 more products").arg(grouped(static_cast<std::int64_t>(m_products->hiddenCount())))
                                : QString());
    m_export->setEnabled(d.run.has_value() && !m_screen.busy());
    const std::string shown = summary ? d.summaryRunId : std::string();
    // The chart is rebuilt only when the shown run changes, or when there is no chart; otherwise
    // the existing chart is kept.
    if (shown != m_shownSummaryRun || !m_chart) {
        m_shownSummaryRun = shown;
        if (m_chart) m_chart->deleteLater();
        m_chart = nullptr;
        if (summary && !summary->buckets.empty()) {
            // Parented to the bucket card, the widget that holds m_chartSlot.
            m_chart = bucketChart(summary->buckets, m_bucketsView->parentWidget());
            m_chartSlot->addWidget(m_chart);
        }
    }
}

void ReviewTab::explain(const QString& claimId) {
    // Writes the id into the field, so a trace started from elsewhere shows which claim it is for.
    m_claimEdit->setText(claimId);
    m_screen.explainClaim(claimId);
}

void ReviewTab::refreshLineage() {
    const auto& lineage = m_screen.lineage();
    // The button label reads "Tracing..." while the explain action runs, and the button is
    // disabled whenever the screen is busy.
    m_explainButton->setEnabled(!m_screen.busy());
    m_explainButton->setText(m_screen.explaining() ? "Tracing..." : "Explain");
    m_lineageError->setText(m_screen.lineageError());
    m_lineageError->setVisible(!m_screen.lineageError().isEmpty());
    m_lineage->setLineage(lineage ? &*lineage : nullptr);
    m_lineageView->setVisible(lineage.has_value());
    m_lineageHead->setVisible(lineage.has_value());
    if (!lineage) return;
    QStringList units;
    for (const auto& [bucket, u] : lineage->driverUnits)
        units << QStringLiteral("%1 %2").arg(qs(bucket), QLocale(QLocale::English).toString(u, 'g', 12));
    m_lineageHead->setText(QStringLiteral("Claim %1 (encounter %2), encounter type %3, WIP category %4; %5 period claim(s).\n"
                                          "Driver units: %6")
                               .arg(qs(lineage->claimId), qs(lineage->encounterId))
                               .arg(lineage->encounterType)
                               .arg(lineage->wipCategory ? QString::number(*lineage->wipCategory) : QStringLiteral("none"))
                               .arg(grouped(lineage->periodClaims))
                               .arg(units.isEmpty() ? QStringLiteral("none") : units.join(", ")));
    fitRows(m_lineageView, 16);
}

QString ReviewTab::boxTitle() const {
    // Found by object name among the summary widgets. It is empty before any summary has been
    // drawn.
    auto* t = m_summary ? m_summary->findChild<QLabel*>("approvalBoxTitle") : nullptr;
    return t ? t->text() : QString();
}

QStringList ReviewTab::counterTexts() const {
    QStringList out;
    for (int i = 0; i < 4; ++i)
        if (auto* l = m_summary ? m_summary->findChild<QLabel*>(QStringLiteral("counter%1").arg(i)) : nullptr) out << l->text();
    return out;
}

QString ReviewTab::unresolvedText() const { return m_unresolved->text(); }
// isVisibleTo(this) judges visibility within the tab, so these texts reflect the tab's own state
// even when the tab itself is not on screen.
QString ReviewTab::findingsEmptyText() const { return m_findingsEmpty->isVisibleTo(this) ? m_findingsEmpty->text() : QString(); }
QString ReviewTab::guidanceText() const { return m_guidance->isVisibleTo(this) ? m_guidanceText->text() : QString(); }

}  // namespace orvane::desktop
