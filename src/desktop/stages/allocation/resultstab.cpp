/*
 * Builds the Results tab from whichever run the AllocationScreen currently shows. refresh() is the
 * single entry point: it rebuilds the content column, refills the four table models from the run,
 * then calls the render helpers in page order. That order is header and figure cards, checks, view
 * switcher, bucket or cost-centre view, and history. The helpers read the models and dereference
 * the shown run, so refresh calls them only after it has found a run. Buttons lead back to the
 * screen (approve, show another run) or to setByBucket, which stores the choice and refreshes
 * again.
 */
#include "stages/allocation/resultstab.h"

#include "app/theme.h"
#include "shell/barchart.h"
#include "shell/ui.h"
#include "stages/allocation/allocationscreen.h"
#include "stages/allocation/allocationui.h"
#include "stages/allocation/resultmodels.h"

#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalStackedBarSeries>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <array>

namespace orvane::desktop {

using allocationui::aed;
using allocationui::qs;

namespace {

// Read-only table whose height is fixed to fit its rows instead of scrolling: 40 px plus 28 px per
// row. Five rows give 180 px, and an empty model still reserves one row (68 px). The first column
// stretches; the others fit their contents but are never narrower than 110 px.
QTableView* tableFor(QAbstractItemModel* model, QWidget* parent, int rows) {
    auto* view = new QTableView(parent);
    view->setModel(model);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    view->horizontalHeader()->setMinimumSectionSize(110);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->setDefaultSectionSize(28);
    view->setFixedHeight(40 + 28 * std::max(1, rows));
    return view;
}

// Keeps the first ten characters, the date part of an ISO timestamp; a shorter string comes back
// whole.
QString shortDate(const std::string& iso) { return qs(iso.substr(0, 10)); }

// Stacks direct and allocated cost per bucket as horizontal bars, with values divided by a million
// to match the "AED millions" axis.
QChartView* bucketChart(const std::vector<allocation::BucketSummaryRow>& rows, QWidget* parent) {
    const auto& c = themeColors();
    auto* direct = new QBarSet("Direct");
    auto* allocated = new QBarSet("Allocated");
    direct->setColor(c.primary);
    allocated->setColor(c.warning);
    direct->setBorderColor(c.primary);
    allocated->setBorderColor(c.warning);
    QStringList categories;
    double largest = 0;
    // Largest bucket at the top: bars are drawn from the bottom up.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        categories << qs(it->bucket);
        *direct << it->directCost / 1e6;
        *allocated << it->allocatedCost / 1e6;
        // The axis maximum sits 5% above the largest total, so a largest bucket of 2.4 million
        // gives an axis up to 2.52.
        largest = std::max(largest, it->totalCost / 1e6);
    }
    auto* series = new QHorizontalStackedBarSeries();
    series->append(direct);
    series->append(allocated);
    auto* view = horizontalBarChart(series, categories, largest * 1.05, "AED millions", parent);
    view->chart()->legend()->setAlignment(Qt::AlignBottom);
    view->chart()->legend()->setLabelColor(c.text);
    view->setObjectName("bucketChart");
    // Allows 34 px per bucket plus 60, counting at least three buckets: two buckets still get 162
    // px, and five get 230.
    view->setMinimumHeight(60 + 34 * static_cast<int>(std::max<std::size_t>(rows.size(), 3)));
    return view;
}

}  // namespace

// The models are children of the tab and outlive every refresh, so the model getters stay valid
// across rebuilds.
ResultsTab::ResultsTab(AllocationScreen& screen, QWidget* parent)
    : QWidget(parent),
      m_screen(screen),
      m_buckets(new BucketSummaryModel(this)),
      m_finals(new CostCenterResultsModel(CostCenterResultsModel::Kind::Final, this)),
      m_overheads(new CostCenterResultsModel(CostCenterResultsModel::Kind::Overhead, this)),
      m_exact(new ExactComparisonModel(this)) {
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(0, 8, 0, 0);
}

void ResultsTab::setByBucket(bool byBucket) {
    m_byBucket = byBucket;
    refresh();
}

void ResultsTab::refresh() {
    auto* col = ui::freshContent(m_content, m_body);
    const auto* run = m_screen.shownRun();
    // The exact model is set before the null check, so a missing run clears it too.
    m_exact->setRun(run);
    // Without a run, every model is emptied and only a pointer to the Preview tab is shown.
    if (!run) {
        m_buckets->setRows({});
        m_finals->setResults({});
        m_overheads->setResults({});
        auto* card = ui::card("card", m_content);
        auto* v = new QVBoxLayout(card);
        v->addWidget(ui::wrapped("No allocation runs yet. Configure your allocation and run it from the Preview tab.", "muted", card));
        col->addWidget(card);
        col->addStretch(1);
        return;
    }
    // Models are filled before rendering because the helpers read them: bucket rows feed the
    // chart, and row counts size the tables. Finals are capped at 20 rows; overheads are not
    // capped.
    m_buckets->setRows(allocation::summariseByBucket(run->results));
    m_finals->setResults(run->results, 20);
    m_overheads->setResults(run->results);
    renderHeader(col);
    renderChecks(col);
    auto* switcher = new QHBoxLayout();
    // One button per view. The current view gets the primary style, and clicking either button
    // calls setByBucket, which rebuilds the whole tab.
    for (const bool bucket : {true, false}) {
        auto* b = ui::button(bucket ? "By Bucket" : "By Cost Center", m_byBucket == bucket ? "primary" : nullptr, m_content);
        b->setObjectName(bucket ? "viewByBucket" : "viewByCostCenter");
        connect(b, &QPushButton::clicked, this, [this, bucket] { setByBucket(bucket); });
        switcher->addWidget(b);
    }
    switcher->addStretch(1);
    col->addLayout(switcher);
    if (m_byBucket) renderBuckets(col);
    else renderCostCenters(col);
    renderHistory(col);
    col->addStretch(1);
}

void ResultsTab::renderHeader(QVBoxLayout* col) {
    // refresh calls this only after confirming a run is shown, so the dereference always has a run
    // behind it.
    const auto& run = *m_screen.shownRun();
    auto* head = ui::card("card", m_content);
    auto* hv = new QHBoxLayout(head);
    hv->setContentsMargins(18, 14, 18, 14);
    auto* titles = new QVBoxLayout();
    titles->addWidget(ui::label("Allocation Results", "sectionTitle", head));
    QString line = allocationui::methodTitle(run.method) + " method";
    if (run.iterations) line += QStringLiteral(" \u2022 %1 iterations").arg(*run.iterations);
    // The creation timestamp is cut to sixteen characters and its 'T' is replaced by a space,
    // leaving date, hour and minute.
    line += QStringLiteral(" \u2022 %1").arg(qs(run.createdAt).left(16).replace('T', ' '));
    titles->addWidget(ui::label(line, "muted", head));
    hv->addLayout(titles, 1);
    // The shown run counts as newest when its id matches the first run in the screen's list; an
    // empty list never matches.
    const bool newest = !m_screen.runs().empty() && m_screen.runs().front().id == run.id;
    // An approved run shows a badge with the date part of approvedAt (blank if unset), plus " by"
    // and a name when approvedBy is present. Otherwise only the newest run gets an Approve button,
    // which is disabled while the screen is busy.
    if (run.status == "approved") {
        auto* badge = ui::label(QStringLiteral("Approved on %1%2")
                                    .arg(shortDate(run.approvedAt.value_or("")),
                                         run.approvedBy ? " by " + qs(*run.approvedBy) : QString()),
                                "badge", head);
        badge->setObjectName("approvedBadge");
        hv->addWidget(badge, 0, Qt::AlignVCenter);
    } else if (newest) {
        auto* approve = ui::button("Approve", "primary", head);
        approve->setObjectName("approveRun");
        approve->setEnabled(!m_screen.busy());
        connect(approve, &QPushButton::clicked, this, [this] { m_screen.approveShownRun(); });
        hv->addWidget(approve, 0, Qt::AlignVCenter);
    }
    col->addWidget(head);

    const auto totals = allocation::runTotals(run);
    auto* cards = new QHBoxLayout();
    // Builds four cards, each with a label, an amount and a caption. The counts and the middle two
    // amounts come from runTotals; the first and last amounts come from the run itself.
    const std::array<std::array<QString, 3>, 4> figures = {{
        {"Total Overhead", aed(run.totalOverheadCost), QStringLiteral("%1 overhead CCs").arg(totals.overheadCount)},
        {"Direct Costs", aed(totals.directCost), "Before allocation"},
        {"Allocated", aed(totals.allocated), "Overhead distributed"},
        {"Final Total", aed(run.totalAllocatedCost), QStringLiteral("%1 final CCs").arg(totals.finalCount)},
    }};
    for (const auto& f : figures) {
        auto* card = ui::card("card", m_content);
        auto* v = new QVBoxLayout(card);
        v->addWidget(ui::label(f[0], "muted", card));
        v->addWidget(ui::label(f[1], "sectionTitle", card));
        v->addWidget(ui::label(f[2], "muted", card));
        cards->addWidget(card, 1);
    }
    col->addLayout(cards);
}

void ResultsTab::renderChecks(QVBoxLayout* col) {
    const auto& run = *m_screen.shownRun();
    auto* card = ui::card("softCard", m_content);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 12, 16, 12);
    v->addWidget(ui::label("Run Checks", "sectionTitle", card));
    // A run stored without checks gets a note in place of the tick list.
    if (!run.checks) {
        v->addWidget(ui::label("This run was stored without its checks.", "muted", card));
        col->addWidget(card);
        return;
    }
    const auto& c = *run.checks;
    const auto& colours = themeColors();
    // Each check line starts with a tick or cross in the theme's success or danger colour,
    // followed by its statement.
    auto tick = [&](bool ok, const QString& text) {
        auto* l = ui::label(QStringLiteral("<span style='color:%1'>%2</span> %3")
                                .arg((ok ? colours.success : colours.danger).name(), ok ? "\u2713" : "\u2717", text),
                            nullptr, card);
        l->setTextFormat(Qt::RichText);
        v->addWidget(l);
    };
    tick(c.conserved, "Final costs equal the original pools to the cent");
    tick(c.overheadsCleared, "Every overhead cost center ends at 0");
    tick(c.receivedBalanced, "Each final cost center's received allocations explain its final cost");
    for (const auto& violation : c.violations) v->addWidget(ui::wrapped(qs(violation), "error", card));
    // exactSolved is optional. Absent adds nothing, and false adds a note. True adds a tick that
    // passes when the largest difference is under 0.05 (a missing value counts as 0), followed by
    // the comparison table.
    if (c.exactSolved) {
        if (!*c.exactSolved) {
            v->addWidget(ui::wrapped("The overheads only serve each other: the equations have no direct solution.", "muted", card));
        } else {
            tick(c.maxExactDifference.value_or(0) < 0.05,
                 QStringLiteral("Iterated result beside the exact solution: largest difference AED %1")
                     .arg(QLocale(QLocale::English).toString(c.maxExactDifference.value_or(0), 'f', 4)));
            // The table height comes from the rows setRun loaded earlier in this refresh.
            v->addWidget(tableFor(m_exact, card, m_exact->rowCount()));
        }
    }
    col->addWidget(card);
}

void ResultsTab::renderBuckets(QVBoxLayout* col) {
    auto* card = ui::card("card", m_content);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 12, 16, 12);
    v->addWidget(bucketChart(m_buckets->rows(), card));
    auto* table = tableFor(m_buckets, card, m_buckets->rowCount());
    table->setObjectName("bucketTable");
    v->addWidget(table);
    col->addWidget(card);
}

void ResultsTab::renderCostCenters(QVBoxLayout* col) {
    auto* card = ui::card("card", m_content);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 12, 16, 12);
    v->addWidget(ui::label("Final Cost Centers", "sectionTitle", card));
    auto* finals = tableFor(m_finals, card, m_finals->rowCount());
    finals->setObjectName("finalResults");
    v->addWidget(finals);
    // The cap of 20 set in refresh is counted here: 27 finals show 20 rows and "+7 more cost
    // centers".
    if (m_finals->hiddenCount())
        v->addWidget(ui::label(QStringLiteral("+%1 more cost centers").arg(m_finals->hiddenCount()), "muted", card));
    v->addWidget(ui::label("Overhead Cost Centers (Zeroed Out)", "sectionTitle", card));
    auto* overheads = tableFor(m_overheads, card, m_overheads->rowCount());
    overheads->setObjectName("overheadResults");
    v->addWidget(overheads);
    col->addWidget(card);
}

void ResultsTab::renderHistory(QVBoxLayout* col) {
    const auto& runs = m_screen.runs();
    // History appears only when there are two or more runs.
    if (runs.size() < 2) return;
    auto* card = ui::card("card", m_content);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 12, 16, 12);
    v->addWidget(ui::label("Run History", "sectionTitle", card));
    const auto* shown = m_screen.shownRun();
    for (const auto& r : runs) {
        QString method = qs(r.method).replace('_', '-');
        // Each button shows the method with underscores turned into hyphens, the date, and a tick
        // for approved runs. The shown run's button is primary.
        auto* b = ui::button(QStringLiteral("%1  \u2022  %2%3").arg(method, shortDate(r.createdAt),
                                                                   r.status == "approved" ? QStringLiteral("  \u2713") : QString()),
                             shown && shown->id == r.id ? "primary" : nullptr, card);
        // The run id is copied into the lambda, so the button keeps targeting its run even if the
        // runs list changes later.
        connect(b, &QPushButton::clicked, this, [this, id = r.id] { m_screen.showRun(id); });
        v->addWidget(b, 0, Qt::AlignLeft);
    }
    col->addWidget(card);
}

}  // namespace orvane::desktop
