/*
 * Builds the encounters screen's review tab. It shows either an empty-state card or a body with a
 * confirmation box, eight figure cards, a filtered, paged and editable table backed by
 * EncounterReviewModel, bulk ED triage actions and a checklist. reload() reads the readiness
 * counts and the review stamp in a long action, render() redraws every label from them, and then
 * the model fetches its page through the fetcher set in the constructor; cell edits go through the
 * saver to saveEdit. Confirming, auto-fill, triage import and set-triage share m_action, so only
 * one runs at a time. busy() also counts the overview load, pending saves and the model's own
 * loading.
 */
#include "stages/encounters/reviewencounterstab.h"

#include "claims/edtriage.h"
#include "common/text.h"
#include "shell/longaction.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"
#include "stages/encounters/encounterreviewmodel.h"
#include "stages/encounters/encountersscreen.h"
#include "stages/encounters/settriagedialog.h"
#include "store/records/workspacerecords.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

namespace orvane::desktop {

namespace {

// Passes the explicit length, so the string_view does not need to be null-terminated.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString grouped(std::int64_t n) { return q(text::groupDigits(n)); }

// The review table's toggle switches itself on once for a workspace this big.
constexpr std::int64_t kLargeWorkspace = 10000;

// Tries ISO with milliseconds first, then plain ISO, and shows the result in local time as
// dd/MM/yyyy HH:mm; a string neither format parses is shown unchanged.
QString stampText(const std::string& iso) {
    const QDateTime t = QDateTime::fromString(q(iso), Qt::ISODateWithMs);
    const QDateTime shown = t.isValid() ? t : QDateTime::fromString(q(iso), Qt::ISODate);
    return shown.isValid() ? shown.toLocalTime().toString("dd/MM/yyyy HH:mm") : q(iso);
}

}  // namespace

// The model and the delegate are parented to the tab, so Qt deletes them along with it.
ReviewEncountersTab::ReviewEncountersTab(EncountersScreen& screen, ShellContext& ctx, QWidget* parent)
    : EncountersTab(screen, ctx, parent), m_model(new EncounterReviewModel(this)), m_delegate(new ChoiceDelegate(this)) {
    setObjectName("reviewEncountersTab");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 0);

    m_empty = ui::card("card", this);
    m_empty->setObjectName("reviewEmpty");
    auto* ev = new QVBoxLayout(m_empty);
    ev->setContentsMargins(18, 30, 18, 30);
    auto* et = ui::label("No Encounters Yet", "sectionTitle", m_empty);
    et->setAlignment(Qt::AlignCenter);
    ev->addWidget(et);
    auto* ex = ui::label("Generate encounters from imported claims using Tab 4 to see them here.", "muted", m_empty);
    ex->setAlignment(Qt::AlignCenter);
    ev->addWidget(ex);
    auto* go = ui::button("Go to Generate Encounters", "primary", m_empty);
    connect(go, &QPushButton::clicked, this, [this] { m_screen.openTab("generate"); });
    ev->addWidget(go, 0, Qt::AlignCenter);
    // Hidden at first; render() shows either this card or m_body, depending on whether the
    // workspace has any encounters.
    m_empty->hide();
    outer->addWidget(m_empty);

    m_body = new QWidget(this);
    auto* v = new QVBoxLayout(m_body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    outer->addWidget(m_body, 1);

    // The confirmation box.
    auto* confirm = ui::card("softCard", m_body);
    auto* cv = new QHBoxLayout(confirm);
    cv->setContentsMargins(16, 12, 16, 12);
    auto* ct = new QVBoxLayout();
    m_confirmTitle = ui::label("Confirm Encounters Review", "sectionTitle", confirm);
    m_confirmText = ui::wrapped("", "muted", confirm);
    m_confirmText->setObjectName("confirmText");
    ct->addWidget(m_confirmTitle);
    ct->addWidget(m_confirmText);
    cv->addLayout(ct, 1);
    m_autoFill = ui::button("Auto-fill Missing OP", nullptr, confirm);
    m_autoFill->setObjectName("autoFillOp");
    connect(m_autoFill, &QPushButton::clicked, this, &ReviewEncountersTab::autoFill);
    cv->addWidget(m_autoFill, 0, Qt::AlignVCenter);
    m_confirm = ui::button("Confirm Review Complete", "primary", confirm);
    m_confirm->setObjectName("confirmReview");
    connect(m_confirm, &QPushButton::clicked, this, &ReviewEncountersTab::confirmReview);
    cv->addWidget(m_confirm, 0, Qt::AlignVCenter);
    v->addWidget(confirm);

    // The figures.
    auto* figures = new QGridLayout();
    figures->setHorizontalSpacing(10);
    // The order of these titles must match the values array in render(), because figure i shows
    // values[i].
    const char* titles[8] = {"Total Encounters", "Inpatient",       "Outpatient",                    "Emergency",
                             "Day Case",         "Missing OP Attendance", "Auto-filled (High Confidence)", "Needs Review"};
    for (int i = 0; i < 8; ++i) {
        auto* box = ui::card("softCard", m_body);
        auto* bv = new QVBoxLayout(box);
        bv->setContentsMargins(12, 8, 12, 8);
        bv->addWidget(ui::label(titles[i], "muted", box));
        m_figures[i] = ui::label("0", "figure", box);
        bv->addWidget(m_figures[i]);
        // Lays the cards out in two rows of four: for example, i = 5 (Missing OP Attendance) goes
        // to row 5 / 4 = 1, column 5 % 4 = 1.
        figures->addWidget(box, i / 4, i % 4);
    }
    v->addLayout(figures);

    // The table with its filters and paging.
    auto* card = ui::card("card", m_body);
    auto* tv = new QVBoxLayout(card);
    tv->setContentsMargins(16, 12, 16, 12);
    auto* filters = new QHBoxLayout();
    m_search = new QLineEdit(card);
    m_search->setObjectName("reviewSearch");
    m_search->setPlaceholderText("Search by Encounter ID or Patient ID...");
    m_search->setClearButtonEnabled(true);
    filters->addWidget(m_search, 1);
    m_type = new QComboBox(card);
    m_type->setObjectName("reviewType");
    // "All Types" carries an empty string as its data, and each other item carries its type key;
    // setTypeFilter receives whichever the current item holds.
    m_type->addItem("All Types", QString());
    m_type->addItem("Inpatient", "inpatient");
    m_type->addItem("Outpatient", "outpatient");
    m_type->addItem("Emergency", "emergency");
    m_type->addItem("Day Case", "day_case");
    filters->addWidget(m_type);
    m_pageSize = new QComboBox(card);
    m_pageSize->setObjectName("reviewPageSize");
    m_pageSize->addItem("25 per page", 25);
    m_pageSize->addItem("50 per page", 50);
    m_pageSize->addItem("100 per page", 100);
    filters->addWidget(m_pageSize);
    m_toggle = ui::button("Show Review Needed Only", nullptr, card);
    m_toggle->setObjectName("reviewToggle");
    filters->addWidget(m_toggle);
    tv->addLayout(filters);

    // ED triage levels in bulk, beside the filter they apply to.
    auto* triage = new QHBoxLayout();
    m_triageHint = ui::label("", "muted", card);
    m_triageHint->setObjectName("triageHint");
    triage->addWidget(m_triageHint, 1);
    m_importTriage = ui::button("Import Triage Levels", nullptr, card);
    m_importTriage->setObjectName("importTriage");
    m_importTriage->setToolTip("Read ED triage levels by claim ID from the emergency department's CSV or Excel export");
    connect(m_importTriage, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, "Import Triage Levels", {},
                                                          "CSV Files (*.csv);;Excel Files (*.xlsx)");
        if (!path.isEmpty()) importTriage(path);
    });
    triage->addWidget(m_importTriage);
    m_setTriage = ui::button("Set Triage for Filtered\u2026", nullptr, card);
    m_setTriage->setObjectName("setTriageForFiltered");
    m_setTriage->setToolTip("Set one ED triage level on the emergency encounters of the table's current filter");
    connect(m_setTriage, &QPushButton::clicked, this, &ReviewEncountersTab::openSetTriageDialog);
    triage->addWidget(m_setTriage);
    tv->addLayout(triage);

    m_table = new QTableView(card);
    m_table->setObjectName("reviewTable");
    m_table->setModel(m_model);
    m_table->setItemDelegate(m_delegate);
    // Any trigger opens the delegate's editor; render() passes the screen's submitted state to the
    // model through setReadOnly.
    m_table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setWordWrap(true);
    m_table->verticalHeader()->hide();
    // Rows are two lines high; a flagged attendance wraps onto a third.
    m_table->verticalHeader()->setMinimumSectionSize(44);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Sorting is the store's: the view passes header clicks to the model's sort().
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_table->setSortingEnabled(true);
    // Runs after setModel because it reads the column titles from the model's headerData.
    sizeColumns();
    m_table->setMinimumHeight(420);
    tv->addWidget(m_table, 1);

    auto* paging = new QHBoxLayout();
    m_showing = ui::label("", "muted", card);
    m_showing->setObjectName("reviewShowing");
    paging->addWidget(m_showing, 1);
    m_prev = ui::button("Previous", nullptr, card);
    m_pageLabel = ui::label("", "muted", card);
    m_pageLabel->setObjectName("reviewPage");
    m_next = ui::button("Next", nullptr, card);
    paging->addWidget(m_prev);
    paging->addWidget(m_pageLabel);
    paging->addWidget(m_next);
    tv->addLayout(paging);
    v->addWidget(card, 1);

    auto* checklist = ui::card("softCard", m_body);
    auto* kv = new QVBoxLayout(checklist);
    kv->setContentsMargins(16, 12, 16, 12);
    kv->addWidget(ui::label("Encounter Review Checklist", "sectionTitle", checklist));
    m_checklist = ui::wrapped("", "muted", checklist);
    m_checklist->setObjectName("reviewChecklist");
    kv->addWidget(m_checklist);
    v->addWidget(checklist);

    // Each keystroke restarts a 250 ms single-shot timer, so setSearch runs once the user pauses;
    // typing five characters quickly sends one query, not five.
    m_searchDelay = new QTimer(this);
    m_searchDelay->setSingleShot(true);
    m_searchDelay->setInterval(250);
    connect(m_searchDelay, &QTimer::timeout, this, [this] { m_model->setSearch(m_search->text()); });
    connect(m_search, &QLineEdit::textChanged, m_searchDelay, qOverload<>(&QTimer::start));
    connect(m_type, &QComboBox::currentIndexChanged, this,
            [this] { m_model->setTypeFilter(m_type->currentData().toString()); });
    connect(m_pageSize, &QComboBox::currentIndexChanged, this,
            [this] { m_model->setPageSize(m_pageSize->currentData().toInt()); });
    // Goes through setNeedsReviewOnly so the button label is redrawn along with the model's
    // filter.
    connect(m_toggle, &QPushButton::clicked, this, [this] { setNeedsReviewOnly(!m_reviewOnly); });
    // Previous and Next step one page at a time; renderPaging enables each of them only while that
    // step stays in range.
    connect(m_prev, &QPushButton::clicked, this, [this] { m_model->setPage(m_model->page() - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { m_model->setPage(m_model->page() + 1); });
    // After each page load, the paging labels are redrawn and any read error is reported;
    // refreshed is emitted only when nothing else is pending, so listeners hear it once the tab
    // has settled.
    connect(m_model, &EncounterReviewModel::pageLoaded, this, [this] {
        renderPaging();
        if (!m_model->lastError().isEmpty()) m_ctx.error("Could not read encounters", m_model->lastError());
        if (!busy()) emit refreshed();
    });
    // A failed save is only reported. A successful one refreshes the workflow state and the screen
    // header, and reloads the overview counts.
    connect(m_model, &EncounterReviewModel::editSaved, this, [this](const QString& error) {
        if (!error.isEmpty()) {
            m_ctx.error("Update Failed", error);
            return;
        }
        m_ctx.refreshWorkflowState();
        m_screen.reloadHeader();
        reload();  // the counts; the model reads its page itself
    });

    // With no active workspace, the fetcher answers at once with an empty page and no error.
    // Otherwise the workspace id and the query are captured by value into the background job, and
    // a failed job yields nullopt together with its error text.
    m_model->setFetcher([this](const claims::ReviewQuery& query,
                               std::function<void(std::optional<claims::ReviewPage>, QString)> done) {
        const auto workspaceId = m_ctx.activeWorkspaceId();
        if (!workspaceId) {
            done(claims::ReviewPage{}, {});
            return;
        }
        const std::string ws = *workspaceId;
        runLongAction<claims::ReviewPage, ProgressSnapshot>(
            m_ctx, this,
            [ws, query](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) {
                return claims::queryReviewPage(s, ws, query);
            },
            {},
            [done](LongActionOutcome<claims::ReviewPage> outcome) {
                if (outcome.value) done(std::move(*outcome.value), {});
                else done(std::nullopt, outcome.error);
            });
    });
    // Table edits reach the store only through saveEdit, which counts them in m_saving so that
    // busy() covers them.
    m_model->setSaver([this](const std::string& id, const claims::EncounterMetadataChanges& changes,
                             std::function<void(std::optional<store::Encounter>, QString)> done) {
        saveEdit(id, changes, std::move(done));
    });
    // m_overview starts empty, so total is 0 and the empty-state card shows until the first reload
    // completes.
    render();
}

// Each column as wide as the longest text it shows (or its title); the cost
// centre takes the rest. Beside the sidebar at 1400 px every column fits.
void ReviewEncountersTab::sizeColumns() {
    using M = EncounterReviewModel;
    // Header titles are measured with a demibold copy of the table font, and cell samples with the
    // table font itself.
    QFont titleFont = m_table->font();
    titleFont.setWeight(QFont::DemiBold);
    const QFontMetrics text(m_table->font());
    const QFontMetrics title(titleFont);
    constexpr int kPadding = 16;      // the cell's margins
    constexpr int kTitlePadding = 30; // the header's margins and the sort arrow
    const std::pair<int, QStringList> samples[] = {
        {M::Number, {"000000"}},
        {M::EncounterId, {"CLM00000000"}},
        {M::Patient, {"PAT00000***"}},
        {M::Type, {"IP"}},
        {M::StartDate, {"00/00/0000"}},
        {M::EndDate, {"00/00/0000"}},
        {M::EdTriage, {"3 - Semi-Urgent", "4 - Less Urgent", "5 - Non-Urgent"}},
        // A flagged source line wraps before "Review needed" rather than widening the column.
        {M::OpAttendance, {"Follow-up Visit", "Auto (Chronology) \u2022"}},
        {M::Status, {"Needs Review", "Incomplete"}},
    };
    auto* header = m_table->horizontalHeader();
    header->setStretchLastSection(false);
    for (const auto& [column, texts] : samples) {
        // Each width is the larger of the title plus 30 px and the widest sample plus 16 px; for
        // example, if the title measures 30 px and its only sample measures 14 px, the width is
        // max(60, 30) = 60.
        int width = title.horizontalAdvance(m_model->headerData(column, Qt::Horizontal).toString()) + kTitlePadding;
        for (const auto& t : texts) width = std::max(width, text.horizontalAdvance(t) + kPadding);
        // Measured columns stay resizable by the user, while the cost centre column stretches into
        // whatever width is left; stretching of the last section is turned off just above, so it
        // does not compete with this.
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        m_table->setColumnWidth(column, width);
    }
    header->setSectionResizeMode(M::CostCenter, QHeaderView::Stretch);
    header->setMinimumSectionSize(40);
}

// True while the overview is loading, any action runs, any edit is being saved, or the model is
// fetching a page.
bool ReviewEncountersTab::busy() const {
    return m_loading || m_action != Action::None || m_saving > 0 || m_model->loading();
}

// markFresh runs before either early return. Without a workspace, the counts and the table are
// cleared and the empty state is drawn at once. A reload requested while one is already running is
// dropped.
void ReviewEncountersTab::reload() {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    markFresh();
    if (!workspaceId) {
        m_overview = {};
        m_model->clear();
        render();
        return;
    }
    if (m_loading) return;
    m_loading = true;
    const std::string ws = *workspaceId;
    // In the background, the readiness counts and the workspace's encountersReviewedAt stamp are
    // read together, so render() sees both from the same read.
    runLongAction<ReviewOverview, ProgressSnapshot>(
        m_ctx, this,
        [ws](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) {
            ReviewOverview o;
            o.readiness = claims::getReviewReadiness(s, ws);
            if (auto w = s.getRecord<store::Workspace>(ws)) o.reviewedAt = w->encountersReviewedAt;
            return o;
        },
        {},
        [this, ws](LongActionOutcome<ReviewOverview> outcome) {
            m_loading = false;
            // On failure the previous overview is kept and drawn again after the error is shown.
            if (outcome.value) m_overview = std::move(*outcome.value);
            else m_ctx.error("Could not read encounters", outcome.error);
            // The filter is switched on automatically only the first time a workspace is seen at
            // 10,000 encounters or more, tracked per workspace in m_autoToggled. For example, a
            // 12,000-encounter workspace starts in review-needed-only mode, and if the user turns
            // it off, later reloads do not turn it on again.
            if (m_overview.readiness.total >= kLargeWorkspace && !m_autoToggled.count(ws)) {
                m_autoToggled.insert(ws);
                m_reviewOnly = true;
                m_model->setNeedsReviewOnly(true);
            }
            render();
            // The model refreshes after render(), so its page query already uses any filter change
            // made just above.
            m_model->refresh();
        });
}

void ReviewEncountersTab::setNeedsReviewOnly(bool on) {
    m_reviewOnly = on;
    m_model->setNeedsReviewOnly(on);
    render();
}

// Redraws every label and enabled state from m_overview and m_action; an empty workspace clears
// the tab badge rather than showing 0.
void ReviewEncountersTab::render() {
    const auto& r = m_overview.readiness;
    const bool empty = r.total == 0;
    m_empty->setVisible(empty);
    m_body->setVisible(!empty);
    m_screen.setTabBadge("review", empty ? QString() : grouped(r.total));

    const bool reviewed = m_overview.reviewedAt.has_value();
    m_confirmTitle->setText(reviewed ? "Encounters Review Complete" : "Confirm Encounters Review");
    // The message is chosen in priority order: the review stamp if there is one, otherwise the
    // incomplete count if it is above zero (3 gives "3 encounters still need..."), otherwise the
    // prompt to confirm.
    if (reviewed)
        m_confirmText->setText(QString("Reviewed on %1. You can proceed to Allocation.").arg(stampText(*m_overview.reviewedAt)));
    else if (r.incompleteCount > 0)
        m_confirmText->setText(QString("%1 encounter%2 still need required metadata before review can be confirmed.")
                                   .arg(grouped(r.incompleteCount), r.incompleteCount == 1 ? "" : "s"));
    else
        m_confirmText->setText("After reviewing the encounters, confirm to proceed to the Allocation step.");
    // Once the screen is submitted, every action is disabled and the model is made read-only, so
    // the table can no longer be edited.
    const bool locked = m_screen.submitted();
    const bool idle = m_action == Action::None;
    m_confirm->setText(m_action == Action::Confirming ? "Confirming..." : "Confirm Review Complete");
    m_confirm->setVisible(!reviewed);
    m_confirm->setEnabled(!locked && idle);
    m_autoFill->setEnabled(!locked && idle);
    m_importTriage->setText(m_action == Action::ImportingTriage ? "Importing..." : "Import Triage Levels");
    m_importTriage->setEnabled(!locked && idle);
    // Set-triage also stays disabled while its dialog is open, which allows only one dialog at a
    // time.
    m_setTriage->setEnabled(!locked && idle && !m_triageDialog);
    m_triageHint->setText(r.missingEdTriageCount > 0
                              ? QString("%1 emergency encounter%2 without an ED triage level")
                                    .arg(grouped(r.missingEdTriageCount), r.missingEdTriageCount == 1 ? "" : "s")
                              : QString("Every emergency encounter has an ED triage level"));
    m_model->setReadOnly(locked);

    // This order matches the titles array in the constructor.
    const std::int64_t values[8] = {r.total,          r.inpatientCount,           r.outpatientCount,
                                    r.emergencyCount, r.dayCaseCount,             r.missingOpAttendanceCount,
                                    r.autoFilledHighConfidenceCount, r.reviewNeededCount};
    for (int i = 0; i < 8; ++i) m_figures[i]->setText(grouped(values[i]));
    m_toggle->setText(m_reviewOnly ? "Show All Rows" : "Show Review Needed Only");
    m_checklist->setText(QString("Ready: %1 \u2022 Incomplete: %2\nMissing type: %3 \u2022 Missing cost center: %4 \u2022 "
                                 "Missing ED triage: %5 \u2022 Missing OP attendance: %6")
                             .arg(grouped(r.readyCount), grouped(r.incompleteCount), grouped(r.missingTypeCount),
                                  grouped(r.missingCostCenterCount), grouped(r.missingEdTriageCount),
                                  grouped(r.missingOpAttendanceCount)));
    renderPaging();
}

// Page numbers are zero-based: with pageCount 3, page 0 disables Previous and page 2 disables
// Next.
void ReviewEncountersTab::renderPaging() {
    m_showing->setText(m_model->showingText());
    m_pageLabel->setText(m_model->pageText());
    m_prev->setEnabled(m_model->page() > 0);
    m_next->setEnabled(m_model->page() + 1 < m_model->pageCount());
}

// Saves may overlap, so m_saving is a counter rather than a flag. The result is unwrapped twice,
// first the optional and then the Result, only after failureText has found no failure.
void ReviewEncountersTab::saveEdit(const std::string& encounterId, const claims::EncounterMetadataChanges& changes,
                                   std::function<void(std::optional<store::Encounter>, QString)> done) {
    ++m_saving;
    runLongAction<Result<store::Encounter>, ProgressSnapshot>(
        m_ctx, this,
        [encounterId, changes](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) {
            return claims::updateEncounterMetadata(s, encounterId, changes);
        },
        {},
        [this, done](LongActionOutcome<Result<store::Encounter>> outcome) {
            --m_saving;
            const QString failure = failureText(outcome, "Could not update encounter metadata.");
            if (!failure.isEmpty()) done(std::nullopt, failure);
            else done(std::move(**outcome.value), {});
        });
}

// Ignored without a workspace or while another action runs. A Conflict result while encounters are
// still incomplete is titled "Review Incomplete". Either way, the workflow state is refreshed and
// the tab reloads, so a new review stamp shows up.
void ReviewEncountersTab::confirmReview() {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    if (!workspaceId || m_action != Action::None) return;
    m_action = Action::Confirming;
    render();
    const std::string ws = *workspaceId;
    runLongAction<Result<std::string>, ProgressSnapshot>(
        m_ctx, this,
        [ws](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) { return claims::confirmEncountersReview(s, ws); },
        {},
        [this](LongActionOutcome<Result<std::string>> outcome) {
            m_action = Action::None;
            if (const QString failure = failureText(outcome); !failure.isEmpty()) {
                const bool incomplete = outcome.value && outcome.value->errorKind() == ErrorKind::Conflict &&
                                        m_overview.readiness.incompleteCount > 0;
                m_ctx.error(incomplete ? "Review Incomplete" : "Confirmation Failed", failure);
            } else {
                m_ctx.success("Encounters Review Confirmed", "You can now proceed to the Allocation step.");
            }
            m_ctx.refreshWorkflowState();
            reload();
        });
}

// The background job receives the progress object, unlike the other actions here. An outcome that
// updated nothing is reported as information rather than success. Only a success marks the stage
// data changed and reloads.
void ReviewEncountersTab::autoFill() {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    if (!workspaceId || m_action != Action::None) return;
    m_action = Action::AutoFilling;
    render();
    const std::string ws = *workspaceId;
    runLongAction<Result<claims::AutoFillResult>, ProgressSnapshot>(
        m_ctx, this,
        [ws](store::Store& s, Progress<ProgressSnapshot>& p, const CancelToken&) { return claims::autoFillOpAttendance(s, ws, &p); },
        {},
        [this](LongActionOutcome<Result<claims::AutoFillResult>> outcome) {
            m_action = Action::None;
            if (const QString failure = failureText(outcome); !failure.isEmpty()) {
                m_ctx.error("Auto-Fill Failed", failure);
                render();
                emit refreshed();
                return;
            }
            const auto& r = **outcome.value;
            if (r.updated == 0) m_ctx.info(q(r.title), q(r.message));
            else m_ctx.success(q(r.title), q(r.message));
            m_screen.stageDataChanged();
            reload();
        });
}

// Also refuses once the screen is submitted, since it is reached from the file dialog rather than
// only from the enabled button. The path goes through UTF-16 into std::filesystem::path, so
// non-ASCII file names are kept.
void ReviewEncountersTab::importTriage(const QString& path) {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    if (!workspaceId || m_action != Action::None || m_screen.submitted()) return;
    m_action = Action::ImportingTriage;
    render();
    const std::string ws = *workspaceId;
    const std::filesystem::path file = path.toStdU16String();
    runLongAction<Result<claims::TriageImportResult>, ProgressSnapshot>(
        m_ctx, this,
        [ws, file](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) {
            return claims::importEdTriageLevels(s, ws, file);
        },
        {},
        [this](LongActionOutcome<Result<claims::TriageImportResult>> outcome) {
            m_action = Action::None;
            if (const QString failure = failureText(outcome); !failure.isEmpty()) {
                m_ctx.error("Triage Import Failed", failure);
                render();
                emit refreshed();
                return;
            }
            m_ctx.success("Triage Levels Imported", q((*outcome.value)->message));
            m_screen.stageDataChanged();
            reload();
        });
}

// m_action is SettingTriage while the two counts run, which blocks other actions. It is cleared
// before the dialog opens, so runSetTriage's guard lets the dialog's request through.
void ReviewEncountersTab::openSetTriageDialog() {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    if (!workspaceId || m_action != Action::None || m_triageDialog || m_screen.submitted()) return;
    m_action = Action::SettingTriage;
    render();
    const std::string ws = *workspaceId;
    // The dialog's counts and the write that follows are for the filter as it is now.
    const claims::ReviewQuery filter = m_model->query();
    struct Counts {
        std::int64_t withoutLevel = 0;
        std::int64_t emergencies = 0;
    };
    runLongAction<Counts, ProgressSnapshot>(
        m_ctx, this,
        [ws, filter](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) {
            // The first count fills withoutLevel and the second fills emergencies, and both use
            // the same filter snapshot.
            return Counts{claims::countEdTriageTargets(s, ws, filter, false),
                          claims::countEdTriageTargets(s, ws, filter, true)};
        },
        {},
        [this, filter](LongActionOutcome<Counts> outcome) {
            m_action = Action::None;
            if (const QString failure = failureText(outcome); !failure.isEmpty()) {
                m_ctx.error("Could not count encounters", failure);
                render();
                emit refreshed();
                return;
            }
            // The dialog deletes itself on close; the finished handler below clears
            // m_triageDialog, so the pointer never outlives the dialog.
            m_triageDialog = new SetTriageDialog(outcome.value->withoutLevel, outcome.value->emergencies, this);
            m_triageDialog->setAttribute(Qt::WA_DeleteOnClose);
            connect(m_triageDialog, &SetTriageDialog::setRequested, this,
                    [this, filter](std::int64_t level, bool overwrite) { runSetTriage(filter, level, overwrite); });
            // Closed (set, cancelled or dismissed): the tab may open another.
            connect(m_triageDialog, &QDialog::finished, this, [this] {
                m_triageDialog = nullptr;
                render();
            });
            render();
            m_triageDialog->open();
            emit refreshed();
        });
}

// Writes using the filter captured when the dialog was opened, not the table's current filter. On
// failure the dialog is re-enabled so the user can retry. On success accept() closes it, which
// also runs the finished handler.
void ReviewEncountersTab::runSetTriage(const claims::ReviewQuery& filter, std::int64_t level, bool overwrite) {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    if (!workspaceId || m_action != Action::None) return;
    m_action = Action::SettingTriage;
    if (m_triageDialog) m_triageDialog->setSetting(true);
    render();
    const std::string ws = *workspaceId;
    runLongAction<Result<claims::TriageBulkResult>, ProgressSnapshot>(
        m_ctx, this,
        [ws, filter, level, overwrite](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) {
            return claims::setEdTriageForEncounters(s, ws, filter, level, overwrite);
        },
        {},
        [this](LongActionOutcome<Result<claims::TriageBulkResult>> outcome) {
            m_action = Action::None;
            if (const QString failure = failureText(outcome); !failure.isEmpty()) {
                m_ctx.error("Set Triage Failed", failure);
                if (m_triageDialog) m_triageDialog->setSetting(false);
                render();
                emit refreshed();
                return;
            }
            m_ctx.success("Triage Levels Set", q((*outcome.value)->message));
            if (m_triageDialog) m_triageDialog->accept();
            m_screen.stageDataChanged();
            reload();
        });
}

// Accessors that return the texts currently shown, read straight from the widgets.
QString ReviewEncountersTab::confirmTitle() const { return m_confirmTitle->text(); }
QString ReviewEncountersTab::confirmText() const { return m_confirmText->text(); }

QStringList ReviewEncountersTab::figureTexts() const {
    QStringList out;
    for (auto* f : m_figures) out << f->text();
    return out;
}

QString ReviewEncountersTab::checklistText() const { return m_checklist->text(); }

// Joins the showing text and the page text with " | ".
QString ReviewEncountersTab::pagingText() const { return m_showing->text() + " | " + m_pageLabel->text(); }

// Uses isHidden rather than isVisible, so the result reflects the tab's own choice even while the
// tab itself is not on screen.
bool ReviewEncountersTab::emptyStateShown() const { return !m_empty->isHidden(); }

}  // namespace orvane::desktop
