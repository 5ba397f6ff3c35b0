/*
 * Builds and drives the Costing stage screen: it registers a factory for the "/costing" route,
 * builds a fixed frame once and toggles its parts, and owns the stage data that the Run, Review
 * and Approve tabs read through its accessors. Loads and actions (run, approve, export, explain)
 * run on a worker through runLongAction, and their callbacks write the results back into m_data,
 * the press findings or the lineage, then call refreshTabs. While a load or an action is in
 * flight, reload only sets m_reloadPending. finishAction clears the action and reloads, and the
 * load's callback runs the pending reload before emitting actionFinished.
 */
#include "stages/costing/costingscreen.h"

#include "common/text.h"
#include "costing/costingrun.h"
#include "costing/productcosting.h"
#include "shell/gatedtabstrip.h"
#include "shell/longaction.h"
#include "shell/screenregistry.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"
#include "stages/costing/approvetab.h"
#include "stages/costing/reviewtab.h"
#include "stages/costing/runtab.h"
#include "store/costingmanifests.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {

// A static object at namespace scope, so the route is registered during static initialisation.
// Each call of the factory builds a new screen on the given context.
const ScreenRegistration reg("/costing", [](ShellContext& ctx) -> QWidget* { return new CostingScreen(ctx); });

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Runs on the worker thread and touches only the store. When the latest run's id equals
// knownSummaryRunId, the summary is not read and summaryRunId stays empty. For example, with known
// "r5" and latest run "r5", the result carries no summary, and the caller keeps the one it already
// holds.
CostingStageData loadStage(store::Store& s, const std::string& ws, const std::string& period,
                           const std::string& knownSummaryRunId, const CancelToken& cancel) {
    CostingStageData d;
    d.checklist = costing::runCostingPreflight(s, ws, period);
    d.run = costing::latestProductCostRun(s, ws, period);
    d.manifest = store::latestCostingRunManifest(s, ws, period);
    // A later run whose evaluation failed has no manifest of its own; an older run's does not speak for it.
    if (d.manifest && (!d.run || d.manifest->runId != d.run->id)) d.manifest.reset();
    // The totals of a run never change once stored, so a known run is not read again.
    if (d.run && d.run->id != knownSummaryRunId) {
        // The cancel token is passed only to the summary read, which is the only step here that
        // receives it.
        d.summary = costing::summarizeProductCostRun(s, d.run->id, &cancel);
        d.summaryRunId = d.run->id;
    }
    return d;
}

}  // namespace

// The frame must exist before the first reload, because reload and renderFrame write into its
// widgets.
CostingScreen::CostingScreen(ShellContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    setObjectName("costingScreen");
    buildFrame();
    connect(&ctx, &ShellContext::workspaceChanged, this, [this] { reload(); });
    connect(&ctx, &ShellContext::tabRequested, this, [this](const QString& route, const QString& tabId) {
        // When the tab strip refuses the tab, for example while it is gated, the id is kept in
        // m_pendingTab and applyGating tries it again after every refresh.
        if (route == "/costing" && !m_tabs->setCurrentTab(tabId)) m_pendingTab = tabId;
    });
    // The first load of the active scope. It leaves m_loaded false until it completes.
    reload();
}

// Creates every fixed widget once. renderFrame and refreshTabs later only change text and
// visibility, except the blocker's contents, which renderFrame rebuilds.
void CostingScreen::buildFrame() {
    auto* column = ui::scrollingPage(this);
    column->setSpacing(14);
    column->addWidget(ui::label("Costing", "pageTitle"));
    m_subtitle = ui::label("", "pageSubtitle");
    m_subtitle->setObjectName("costingSubtitle");
    column->addWidget(m_subtitle);

    m_lockNotice = ui::card("warningCard");
    m_lockNotice->setObjectName("costingLockedNotice");
    auto* lockRow = new QVBoxLayout(m_lockNotice);
    lockRow->addWidget(ui::wrapped(QString::fromLatin1(costing::kSubmittedCostingMessage), nullptr, m_lockNotice));
    m_lockNotice->hide();
    column->addWidget(m_lockNotice);

    m_banner = ui::card("dangerCard");
    m_banner->setObjectName("costingErrorBanner");
    auto* bannerRow = new QHBoxLayout(m_banner);
    m_bannerText = ui::wrapped("", "error", m_banner);
    bannerRow->addWidget(m_bannerText, 1);
    auto* dismiss = ui::button("Dismiss", nullptr, m_banner);
    connect(dismiss, &QPushButton::clicked, this, [this] { clearError(); });
    bannerRow->addWidget(dismiss, 0, Qt::AlignTop);
    m_banner->hide();
    column->addWidget(m_banner);

    // Starts empty. renderFrame fills it with the "no workspace" or "no period" message.
    m_blocker = ui::card();
    m_blockerLayout = new QVBoxLayout(m_blocker);
    m_blockerLayout->setContentsMargins(20, 18, 20, 18);
    m_blocker->hide();
    column->addWidget(m_blocker);

    m_loadingLabel = ui::label("Loading costing data...", "muted");
    m_loadingLabel->hide();
    column->addWidget(m_loadingLabel);

    // Each tab gets the screen itself and reads the shared state through its accessors when
    // refreshTabs calls refresh().
    m_tabs = new GatedTabs(this);
    m_runTab = new RunTab(*this);
    m_reviewTab = new ReviewTab(*this);
    m_approveTab = new ApproveTab(*this);
    m_tabs->addTab("run-costing", "Run Costing", m_runTab);
    m_tabs->addTab("review-results", "Review Results", m_reviewTab);
    m_tabs->addTab("approve", "Approve", m_approveTab);
    m_tabs->setCurrentTab("run-costing");
    column->addWidget(m_tabs, 1);
}

// Reloads only after a load has completed, so the load started by the constructor is not doubled
// when the screen first appears.
void CostingScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_loaded) reload();
}

bool CostingScreen::submitted() const {
    // appState() is reached through a const_cast because this method is const. Without an active
    // workspace the stage counts as not submitted.
    const auto& ws = const_cast<ShellContext&>(m_ctx).appState().activeWorkspace();
    return ws && ws->status == "submitted";
}

QString CostingScreen::periodYear() const {
    const auto& p = const_cast<ShellContext&>(m_ctx).appState().activePeriod();
    return p ? QString::number(p->year) : QString();
}

// Blocked whenever there is no run, no manifest, or a manifest that belongs to another run.
// Otherwise it is blocked by any critical or major finding, or by the manifest's own flag. For
// example, 0 critical and 2 major gives blocked.
bool CostingScreen::approvalBlocked() const {
    const auto& m = m_data.manifest;
    if (!m || !m_data.run || m->runId != m_data.run->id) return true;
    return m->criticalFindingCount + m->majorFindingCount > 0 || m->approvalBlocked;
}

std::int64_t CostingScreen::blockingFindingCount() const {
    // After a press of the run button, the count comes from that press's findings by severity, not
    // from the stored manifest. Without either, it is 0.
    if (m_pressFindings) {
        std::int64_t n = 0;
        for (const auto& f : *m_pressFindings)
            if (f.severity == costing::kCritical || f.severity == costing::kMajor) ++n;
        return n;
    }
    return m_data.manifest ? m_data.manifest->criticalFindingCount + m_data.manifest->majorFindingCount : 0;
}

std::vector<costing::CostingFinding> CostingScreen::findings() const {
    // Uses the same precedence as blockingFindingCount, and returns an empty list when there is no
    // press result and no manifest.
    if (m_pressFindings) return *m_pressFindings;
    return m_data.manifest ? costing::manifestFindings(*m_data.manifest) : std::vector<costing::CostingFinding>{};
}

// The banner keeps its last text when hidden, so visibility decides whether there is an error.
QString CostingScreen::errorText() const { return m_banner->isHidden() ? QString() : m_bannerText->text(); }

void CostingScreen::showError(const QString& message) {
    m_bannerText->setText(message);
    m_banner->show();
}

void CostingScreen::clearError() { m_banner->hide(); }

// ---------------------------------------------------------------- loading

void CostingScreen::reload() {
    const auto ws = m_ctx.activeWorkspaceId();
    const auto period = m_ctx.activePeriodId();
    // The scope is "workspace|period", with a missing id written as empty; for example, workspace
    // "a" with no period gives "a|". A new scope discards the data, the press results, the lineage
    // and the error, so nothing from the previous scope is shown.
    const std::string key = ws.value_or("") + "|" + period.value_or("");
    if (key != m_scopeKey) {
        m_scopeKey = key;
        m_data = {};
        m_loaded = false;
        m_pressFindings.reset();
        m_pressWarnings.clear();
        m_lineage.reset();
        m_lineageError.clear();
        clearError();
    }
    // Drawn before the early returns, so the blocker message appears even when no load can start.
    renderFrame();
    if (!ws || !period) {
        refreshTabs();
        return;
    }
    // One load or action at a time. The request is remembered and replayed by the running load's
    // callback or, for the run, approve and export actions, by finishAction.
    if (m_loading || m_action != Action::None) {
        m_reloadPending = true;
        return;
    }
    m_loading = true;
    m_reloadPending = false;
    // Each load takes a new generation number. A result is applied only if its number is still the
    // latest one.
    const auto generation = ++m_loadGeneration;
    // The loading text shows only before the first load of a scope. Later reloads keep the
    // previous tabs on screen until the new data arrives.
    m_loadingLabel->setVisible(!m_loaded);
    refreshTabs();
    runLongAction<CostingStageData, ProgressSnapshot>(
        m_ctx, this,
        [ws = *ws, period = *period, known = m_data.summaryRunId](store::Store& s, Progress<ProgressSnapshot>&,
                                                                  const CancelToken& cancel) {
            return loadStage(s, ws, period, known, cancel);
        },
        nullptr,
        [this, generation](LongActionOutcome<CostingStageData> outcome) {
            // Cleared for every outcome, even a discarded one, so that later reloads are not
            // deferred forever.
            m_loading = false;
            m_loadingLabel->hide();
            if (generation == m_loadGeneration) {
                if (outcome.value) {
                    auto d = std::move(*outcome.value);
                    // The worker skipped the summary because its run was already known. The cached
                    // summary is carried over, so that m_data is not left without one.
                    if (d.run && d.summaryRunId.empty() && m_data.summaryRunId == d.run->id) {
                        d.summary = std::move(m_data.summary);
                        d.summaryRunId = m_data.summaryRunId;
                    }
                    m_data = std::move(d);
                    m_loaded = true;
                } else {
                    // On a load error, m_data and m_loaded are left unchanged, so the tabs keep
                    // whatever they showed before.
                    showError(QStringLiteral("Database error while loading costing data: %1").arg(outcome.error));
                }
            }
            renderFrame();
            refreshTabs();
            // actionFinished is emitted only once no further load is queued, so a listener sees
            // settled state.
            if (m_reloadPending) reload();
            else emit actionFinished();
        });
}

void CostingScreen::renderFrame() {
    // Empties the blocker. Layout items are deleted at once, while their widgets are handed to
    // deleteLater, so they are removed by the event loop rather than in the middle of this call.
    while (auto* item = m_blockerLayout->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    const auto& ws = m_ctx.appState().activeWorkspace();
    const QString year = periodYear();
    // A period only counts together with a workspace.
    const bool hasPeriod = ws && m_ctx.activePeriodId().has_value();
    m_subtitle->setText(hasPeriod ? QStringLiteral("Stage 7: Calculate product and encounter costs for %1").arg(year)
                                  : QStringLiteral("Stage 7: Run product and encounter costing"));
    // The submitted notice is shown only when a workspace and a period are both selected.
    m_lockNotice->setVisible(hasPeriod && submitted());
    if (!ws || !hasPeriod) {
        m_blockerLayout->addWidget(ui::wrapped(!ws ? QStringLiteral("Please select a workspace first.")
                                                   : QStringLiteral("No active costing period selected."),
                                               "sectionTitle", m_blocker));
        // The Setup link is offered only when a workspace exists but no period does.
        if (ws) {
            auto* link = ui::button("Set the active period in Setup", "link", m_blocker);
            link->setObjectName("setPeriodLink");
            connect(link, &QPushButton::clicked, this, [this] { m_ctx.navigate("/setup"); });
            m_blockerLayout->addWidget(link, 0, Qt::AlignLeft);
        }
        m_blocker->show();
        m_tabs->hide();
        return;
    }
    m_blocker->hide();
    // With a scope selected, the tabs stay hidden until its first load succeeds.
    m_tabs->setVisible(m_loaded);
}

void CostingScreen::refreshTabs() {
    // Gating comes first so that, when the tabs redraw, the tab strip already shows the current
    // gates and the selected tab.
    applyGating();
    m_runTab->refresh();
    m_reviewTab->refresh();
    m_approveTab->refresh();
}

void CostingScreen::applyGating() {
    using workflow::StageStatus;
    auto* strip = m_tabs->strip();
    const auto& run = m_data.run;
    // Run Costing shows Complete once any run exists. Without a run, Review and Approve are
    // Locked, with a reason that points back to Run Costing. An approved run makes them Complete,
    // a blocked approval makes them Warning, and otherwise they are Available.
    strip->setTabGate("run-costing", run ? StageStatus::Complete : StageStatus::Available);
    std::optional<workflow::LockReason> lock;
    StageStatus later = StageStatus::Available;
    if (!run) {
        later = StageStatus::Locked;
        lock = workflow::LockReason{"Run costing first to review and approve its results.", {"run-costing"},
                                    std::string("Run Costing"), std::string("/costing")};
    } else if (run->status == "approved") {
        later = StageStatus::Complete;
    } else if (approvalBlocked()) {
        later = StageStatus::Warning;
    }
    strip->setTabGate("review-results", later, lock);
    strip->setTabGate("approve", later, lock);
    strip->setTabBadge("review-results", run ? qs(text::groupDigits(run->recordCount)) : QString());
    // Without a run, the locked tabs cannot stay selected, so the view returns to Run Costing.
    if (!run && m_tabs->currentTab() != "run-costing") m_tabs->setCurrentTab("run-costing");
    // A requested tab stays pending until the strip accepts it, for example until a reload brings
    // the run that unlocks it.
    if (!m_pendingTab.isEmpty() && m_tabs->setCurrentTab(m_pendingTab)) m_pendingTab.clear();
}

// ---------------------------------------------------------------- actions

void CostingScreen::finishAction() {
    // Used by the run, approve and export callbacks. The reload runs after m_action is reset,
    // because reload defers while any action is set.
    m_action = Action::None;
    m_runHandle = nullptr;
    reload();
}

void CostingScreen::runCosting() {
    const auto ws = m_ctx.activeWorkspaceId();
    const auto period = m_ctx.activePeriodId();
    // Refused silently without a scope, while busy, or after the stage is submitted.
    if (!ws || !period || busy() || submitted()) return;
    clearError();
    m_action = Action::Run;
    using R = Result<costing::CostingRunOutcome>;
    // The handle stays available through runHandle() until finishAction clears it.
    m_runHandle = runLongAction<R, ProgressSnapshot>(
        m_ctx, this,
        [ws = *ws, period = *period](store::Store& s, Progress<ProgressSnapshot>& progress, const CancelToken& cancel) {
            return costing::runCosting(s, ws, period, &progress, &cancel);
        },
        nullptr,
        [this](LongActionOutcome<R> outcome) {
            // An empty failure text is treated as success, and only then is outcome.value
            // dereferenced below.
            const QString failure = failureText(outcome, QStringLiteral("Costing failed"));
            if (!failure.isEmpty()) {
                showError(failure);
                m_ctx.error(outcome.cancelled ? QStringLiteral("Costing cancelled") : QStringLiteral("Costing failed"),
                            failure);
            } else {
                auto& r = **outcome.value;
                // From here on, findings() and blockingFindingCount() use this press's findings
                // instead of the manifest's. They do so until the scope changes, an approval is
                // blocked, or a check is acknowledged.
                m_pressFindings = r.findings.findings;
                m_pressWarnings = r.warnings;
                // A blocked run shows its message in the banner and stays on the current tab. A
                // run that completes moves to Review Results through m_pendingTab, which is
                // applied once the reload brings the new run.
                if (r.blocked) {
                    showError(qs(r.message));
                    m_ctx.warning(qs(r.notice.title), qs(r.notice.message));
                } else {
                    // A success notice is shown only when the new manifest allows approval;
                    // otherwise a warning notice is shown.
                    if (r.manifest && r.manifest->canApprove) m_ctx.success(qs(r.notice.title), qs(r.notice.message));
                    else m_ctx.warning(qs(r.notice.title), qs(r.notice.message));
                    m_pendingTab = "review-results";
                }
            }
            m_ctx.refreshWorkflowState();
            finishAction();
        },
        {.cancellable = true});
    // Redraws at once, so the tabs see busy() and running() while the worker runs.
    refreshTabs();
}

void CostingScreen::approveCosting() {
    const auto ws = m_ctx.activeWorkspaceId();
    const auto period = m_ctx.activePeriodId();
    if (!ws || !period || busy() || submitted()) return;
    clearError();
    m_action = Action::Approve;
    using R = Result<costing::ApprovalOutcome>;
    runLongAction<R, ProgressSnapshot>(
        m_ctx, this,
        [ws = *ws, period = *period](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) {
            return costing::approveCosting(s, ws, period);
        },
        nullptr,
        [this](LongActionOutcome<R> outcome) {
            // There are three outcomes: the approval succeeded; the approval returned an error
            // Result; or the worker produced no value, in which case only outcome.error describes
            // the failure.
            if (outcome.value && *outcome.value) {
                const auto& r = **outcome.value;
                m_ctx.success(qs(r.notice.title), qs(r.notice.message));
            } else if (outcome.value) {
                const auto& error = outcome.value->errorValue();
                const auto notice = costing::approvalBlockedNotice(error);
                showError(error.message.empty() ? QStringLiteral("Failed to approve costing") : qs(error.message));
                m_ctx.warning(qs(notice.title), qs(notice.message));
                // A blocked approval drops the press findings, so the review lists the manifest's
                // findings after the reload, and the view moves to Review Results.
                if (qs(error.message).startsWith("Approval blocked")) {
                    m_pressFindings.reset();
                    m_pendingTab = "review-results";
                }
            } else {
                showError(outcome.error.isEmpty() ? QStringLiteral("Failed to approve costing") : outcome.error);
            }
            m_ctx.refreshWorkflowState();
            finishAction();
        });
    refreshTabs();
}

bool CostingScreen::acknowledgeCheck(const QString& checkId, const QString& reason) {
    const auto ws = m_ctx.activeWorkspaceId();
    const auto period = m_ctx.activePeriodId();
    if (!ws || !period || busy()) return false;
    clearError();
    // Runs on the calling thread, not through runLongAction. Any error text it returns goes to the
    // banner, and nothing else changes.
    const auto r = costing::acknowledgeQaCheck(m_ctx.store(), *ws, *period, checkId.toStdString(), reason.toStdString());
    if (!r) {
        showError(qs(r.error()));
        return false;
    }
    m_ctx.success("QA check acknowledged",
                  QStringLiteral("%1 no longer counts toward the blocking QA warnings.").arg(checkId));
    // The findings shown are now the manifest's, evaluated again with the acknowledgement.
    m_pressFindings.reset();
    // The returned manifest is installed at once so the tabs redraw with the acknowledgement
    // before the reload finishes.
    m_data.manifest = r->manifest;
    m_ctx.refreshWorkflowState();
    refreshTabs();
    // Reads the rest of the stage from the store again. If a load is already running, this only
    // marks it pending.
    reload();
    return true;
}

QString CostingScreen::defaultExportName() const {
    const auto& ws = const_cast<ShellContext&>(m_ctx).appState().activeWorkspace();
    // The workspace name and the period year fill the two slots. Without either, the result is
    // "Product_Costs__.csv".
    return QStringLiteral("Product_Costs_%1_%2.csv").arg(ws ? qs(ws->name) : QString(), periodYear());
}

void CostingScreen::exportCsv() {
    if (!m_data.run || busy()) return;
    const QString path = QFileDialog::getSaveFileName(this, "Export CSV", defaultExportName(), "CSV Files (*.csv)");
    // An empty path means the dialog was cancelled, and nothing is written.
    if (!path.isEmpty()) exportCsvTo(path);
}

void CostingScreen::exportCsvTo(const QString& path) {
    // Takes a path directly, without the dialog, and repeats the guards because it can be called
    // on its own.
    if (!m_data.run || busy()) return;
    clearError();
    m_action = Action::Export;
    using R = Result<std::int64_t>;
    runLongAction<R, ProgressSnapshot>(
        m_ctx, this,
        [runId = m_data.run->id, file = path.toStdString()](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) {
            return costing::exportProductCostsCsv(s, runId, file);
        },
        nullptr,
        [this](LongActionOutcome<R> outcome) {
            const QString failure = failureText(outcome, QStringLiteral("Export failed"));
            if (failure.isEmpty()) m_ctx.success("Export Complete", "Product costs exported to CSV.");
            else {
                showError(failure);
                m_ctx.error("Export failed", failure);
            }
            finishAction();
        });
    refreshTabs();
}

void CostingScreen::explainClaim(const QString& claimId) {
    const auto ws = m_ctx.activeWorkspaceId();
    // Needs only a workspace, not a period. The id is trimmed, so an id of blanks counts as empty
    // and is answered with a message without starting the worker.
    if (!ws || busy()) return;
    const QString id = claimId.trimmed();
    // The previous trace and its error are cleared before the new one begins.
    m_lineage.reset();
    m_lineageError.clear();
    if (id.isEmpty()) {
        m_lineageError = QStringLiteral("Enter a claim ID to trace its cost lines.");
        m_reviewTab->refresh();
        return;
    }
    m_action = Action::Explain;
    using R = Result<costing::CostLineage>;
    runLongAction<R, ProgressSnapshot>(
        m_ctx, this,
        [ws = *ws, claim = id.toStdString()](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) {
            return costing::explainCostLines(s, ws, claim);
        },
        nullptr,
        [this](LongActionOutcome<R> outcome) {
            const QString failure = failureText(outcome, QStringLiteral("The cost lines could not be traced."));
            if (failure.isEmpty()) m_lineage = std::move(**outcome.value);
            else m_lineageError = failure;
            // Unlike the other actions, this one clears m_action itself and does not reload. It
            // only redraws the tabs and signals completion.
            m_action = Action::None;
            refreshTabs();
            emit actionFinished();
        });
    refreshTabs();
}

}  // namespace orvane::desktop
