/*
 * Hosts the cost-allocation stage. reload loads the active workspace's allocation data and the
 * active period's runs, then shows either a blocker card explaining why work cannot proceed or
 * four gated tabs that call back into this screen's actions. reload runs on show, on workspace
 * change, and after every action. The allocation config (method, overhead order, overrides)
 * survives reloads within one workspace and period, and is reloaded from the store when that scope
 * changes. Auto-fill, preview, run and imports go through startAction, which allows one action at
 * a time. Failures appear in a dismissible banner with an error code and its guidance meaning.
 */
#include "stages/allocation/allocationscreen.h"

#include "allocation/autofill.h"
#include "allocation/drivergrid.h"
#include "allocation/drivertemplate.h"
#include "allocation/minutesfeed.h"
#include "common/text.h"
#include "ledger/costcenters.h"
#include "reference/guidance.h"
#include "shell/gatedtabstrip.h"
#include "shell/guidancepanel.h"
#include "shell/longaction.h"
#include "shell/screenregistry.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"
#include "stages/allocation/enterdatatab.h"
#include "stages/allocation/previewtab.h"
#include "stages/allocation/readinesstab.h"
#include "stages/allocation/resultstab.h"
#include "store/storeerror.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {

// Registers the screen under the "/allocation" route during static initialisation; the factory
// builds a new screen with the given context on each call.
const ScreenRegistration reg("/allocation", [](ShellContext& ctx) -> QWidget* { return new AllocationScreen(ctx); });

// These codes appear in the banner in brackets and are the keys for the guidance lookup.
constexpr const char* kRuntimeError = "ALLOCATION_RUNTIME_ERROR";
constexpr const char* kLoadError = "ALLOCATION_DATABASE_LOAD_ERROR";

QString qs(const std::string& s) { return QString::fromStdString(s); }

// what names the data being loaded; with "allocation runs" the text reads "Database error while
// loading allocation runs: <exception text>." followed by the backup advice.
QString loadErrorText(const char* what, const std::exception& e) {
    return QStringLiteral("Database error while loading %1: %2. If this persists, go to Settings \u2192 Clear All Data "
                          "(after exporting/backing up).")
        .arg(QString::fromLatin1(what), QString::fromUtf8(e.what()));
}

}  // namespace

AllocationScreen::AllocationScreen(ShellContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    setObjectName("allocationScreen");
    buildFrame();
    // A workspace change reloads everything, while a workflow change only re-applies tab gating.
    connect(&ctx, &ShellContext::workspaceChanged, this, [this] { reload(); });
    connect(&ctx, &ShellContext::workflowStateChanged, this, [this] { applyGating(); });
    connect(&ctx, &ShellContext::tabRequested, this, [this](const QString& route, const QString& tabId) {
        // A tab asked for before the workflow state opens it is shown once it does.
        if (route == "/allocation" && !m_tabs->setCurrentTab(tabId)) m_pendingTab = tabId;
    });
    // Builds the first view from whatever workspace and period are active now.
    reload();
}

void AllocationScreen::buildFrame() {
    m_column = ui::scrollingPage(this);
    m_column->setSpacing(14);
    m_column->addWidget(ui::label("Cost Allocation", "pageTitle"));
    m_column->addWidget(
        ui::label("Stage 3: Allocate overhead costs to final cost centers using driver statistics", "pageSubtitle"));
    m_counters = ui::label("", "muted");
    m_counters->setObjectName("allocationCounters");
    // Rich text so that renderFrame's <b> and &nbsp; markup render.
    m_counters->setTextFormat(Qt::RichText);
    m_column->addWidget(m_counters);

    m_banner = ui::card("dangerCard");
    m_banner->setObjectName("allocationErrorBanner");
    auto* bannerRow = new QHBoxLayout(m_banner);
    auto* bannerText = new QVBoxLayout();
    m_bannerText = ui::wrapped("", "error", m_banner);
    m_bannerMeaning = ui::wrapped("", "muted", m_banner);
    bannerText->addWidget(m_bannerText);
    bannerText->addWidget(m_bannerMeaning);
    bannerRow->addLayout(bannerText, 1);
    auto* dismiss = ui::button("Dismiss", nullptr, m_banner);
    connect(dismiss, &QPushButton::clicked, this, [this] { clearError(); });
    bannerRow->addWidget(dismiss, 0, Qt::AlignTop);
    m_banner->hide();
    m_column->addWidget(m_banner);

    // The blocker's contents are thrown away and rebuilt on every renderFrame.
    m_blocker = ui::card();
    m_blockerLayout = new QVBoxLayout(m_blocker);
    m_blockerLayout->setContentsMargins(20, 18, 20, 18);
    m_blocker->hide();
    m_column->addWidget(m_blocker);

    // The tabs get the screen by reference, so they can read its state and call its actions.
    m_tabs = new GatedTabs(this);
    m_readiness = new ReadinessTab(*this);
    m_enterData = new EnterDataTab(*this);
    m_previewTab = new PreviewTab(*this);
    m_results = new ResultsTab(*this);
    m_tabs->addTab("stats", "Readiness", m_readiness);
    m_tabs->addTab("config", "Enter Data", m_enterData);
    m_tabs->addTab("preview", "Preview", m_previewTab);
    m_tabs->addTab("results", "Results", m_results);
    m_tabs->setCurrentTab("stats");
    m_column->addWidget(m_tabs, 1);
}

void AllocationScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Reloads on every show so changes made on other screens appear; the constructor has already
    // loaded once.
    reload();
}

// Finds the run whose id equals m_shownRunId. If none matches, including the empty id after a
// scope change, it falls back to the first listed run, and returns null when there are no runs.
const store::AllocationRun* AllocationScreen::shownRun() const {
    for (const auto& r : m_runs)
        if (r.id == m_shownRunId) return &r;
    return m_runs.empty() ? nullptr : &m_runs.front();
}

// Gives an empty string while the banner is hidden; otherwise the message with its bracketed code.
QString AllocationScreen::errorText() const { return m_banner->isHidden() ? QString() : m_bannerText->text(); }

void AllocationScreen::showError(const QString& message, const QString& code) {
    const auto entry = reference::lookupGuidance(code.toStdString());
    // For example, "Allocation failed" with the runtime code reads "Allocation failed
    // [ALLOCATION_RUNTIME_ERROR]". The meaning line shows only when the guidance table has an
    // entry for the code.
    m_bannerText->setText(QStringLiteral("%1  [%2]").arg(message, code));
    m_bannerMeaning->setText(entry ? QStringLiteral("Meaning: %1").arg(qs(entry->meaning)) : QString());
    m_bannerMeaning->setVisible(entry.has_value());
    m_banner->show();
}

void AllocationScreen::clearError() { m_banner->hide(); }

void AllocationScreen::reload() {
    const auto ws = m_ctx.activeWorkspaceId();
    const auto period = m_ctx.activePeriodId();
    // Joins the workspace and period ids with "|", using empty text for absent ones; workspace
    // "w1" with no period gives "w1|".
    const std::string key = ws.value_or("") + "|" + period.value_or("");
    const bool freshScope = key != m_scopeKey;
    // A new scope drops the preview and the chosen run, since both belonged to the previous
    // workspace or period.
    if (freshScope) {
        m_scopeKey = key;
        m_preview.reset();
        m_shownRunId.clear();
    }
    // Data and runs are cleared first, so a failed load leaves them empty rather than stale.
    m_data = {};
    m_runs.clear();
    // Bumped on each reload and on each override change, so anything holding an older number can
    // tell the state moved on.
    ++m_stateVersion;
    if (ws) {
        try {
            m_data = allocation::loadAllocationData(m_ctx.store(), *ws, period);
            // A fresh scope loads the saved config. In the same scope the in-memory config is
            // kept, and only its overhead order is reconciled with the reloaded cost centers. If
            // loading throws, the config is left as it was.
            if (freshScope) m_config = allocation::loadStageConfig(m_ctx.store(), m_data);
            else m_config.overheadOrder = allocation::reconcileOverheadOrder(m_config.overheadOrder, m_data);
        } catch (const store::StoreError& e) {
            // The error goes to the banner and reload carries on, so the frame still renders with
            // empty data.
            showError(loadErrorText("allocation statistics", e), kLoadError);
        }
        // Runs are listed per period, so without an active period the list stays empty.
        if (period) {
            try {
                m_runs = allocation::listAllocationRuns(m_ctx.store(), *ws, *period);
            } catch (const store::StoreError& e) {
                showError(loadErrorText("allocation runs", e), kLoadError);
            }
        }
    }
    // The frame decides between blocker and tabs, the tabs redraw from the new data, and gating
    // then opens or closes tabs.
    renderFrame();
    refreshTabs();
    applyGating();
}

void AllocationScreen::renderFrame() {
    // deleteLater rather than delete, so a blocker button whose click led here is not destroyed
    // while its signal is still being delivered.
    while (auto* item = m_blockerLayout->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    const auto& ws = m_ctx.appState().activeWorkspace();
    const auto overheads = m_data.overheads().size(), finals = m_data.finals().size();
    QString counters = QStringLiteral("Overhead CCs <b>%1</b> &nbsp;\u2022&nbsp; Final CCs <b>%2</b>").arg(overheads).arg(finals);
    // Adds the run count, plus a check mark when the first listed run's status is "approved";
    // three runs with an approved first gives "Runs 3 ✓".
    if (!m_runs.empty())
        counters += QStringLiteral(" &nbsp;\u2022&nbsp; Runs <b>%1</b>%2")
                        .arg(m_runs.size())
                        .arg(m_runs.front().status == "approved" ? QStringLiteral(" \u2713") : QString());
    m_counters->setText(counters);

    // Adds a title and optional text, shows the blocker and hides the tabs. The counters stay
    // visible only when a workspace exists.
    auto block = [&](const QString& title, const QString& text) {
        m_blockerLayout->addWidget(ui::label(title, "sectionTitle", m_blocker));
        if (!text.isEmpty()) m_blockerLayout->addWidget(ui::wrapped(text, "muted", m_blocker));
        m_blocker->show();
        m_tabs->hide();
        m_counters->setVisible(ws.has_value());
    };
    // Adds a link button that navigates the shell to route.
    auto link = [&](const QString& text, const QString& route) {
        auto* b = ui::button(text, "link", m_blocker);
        connect(b, &QPushButton::clicked, this, [this, route] { m_ctx.navigate(route); });
        m_blockerLayout->addWidget(b, 0, Qt::AlignLeft);
    };
    // The checks run in order and the first that matches wins: no workspace, submitted, no cost
    // centers, then no period. A submitted workspace without a period shows only the locked
    // message.
    if (!ws) return block("Please select a workspace to configure allocation.", {});
    if (ws->status == "submitted") {
        block("This workspace is submitted and locked.", "Allocation changes are disabled after submission.");
        link("Go to Submission", "/submission");
        link("Go to Dashboard", "/dashboard");
        return;
    }
    if (overheads + finals == 0) return block("No cost centers found. Please import cost centers first.", {});
    if (!m_ctx.activePeriodId()) {
        block("No active costing period selected. Please set the active period first.", {});
        link("Go to Setup", "/setup");
        return;
    }
    // Every check passed, so the tabs replace the blocker.
    m_blocker->hide();
    m_counters->show();
    m_tabs->show();
}

void AllocationScreen::refreshTabs() {
    // The Results badge shows the run count and is cleared when there are no runs.
    m_tabs->strip()->setTabBadge("results", m_runs.empty() ? QString() : QString::number(m_runs.size()));
    m_readiness->refresh();
    m_enterData->refresh();
    m_previewTab->refresh();
    m_results->refresh();
}

void AllocationScreen::applyGating() {
    m_tabs->strip()->applyWorkflowGating(m_ctx.workflowState());
    // A pending tab opens as soon as gating allows it; otherwise it is kept for the next workflow
    // change.
    if (!m_pendingTab.isEmpty() && m_tabs->setCurrentTab(m_pendingTab)) m_pendingTab.clear();
}

// ---------------------------------------------------------------- actions

void AllocationScreen::setMethod(const std::string& method) {
    // An unknown method name leaves the method unchanged, but the tabs refresh either way.
    if (const auto m = allocation::parseMethod(method)) m_config.method = *m;
    refreshTabs();
}

void AllocationScreen::setOverride(const std::string& costCenterId, const std::optional<std::string>& statistic) {
    // An empty statistic is treated like an absent one and removes the override.
    if (statistic && !statistic->empty()) m_config.overrides[costCenterId] = *statistic;
    else m_config.overrides.erase(costCenterId);
    ++m_stateVersion;
    refreshTabs();
}

void AllocationScreen::showRun(const std::string& runId) {
    m_shownRunId = runId;
    m_results->refresh();
}

// Returns false after showing the banner when the workspace or period is missing or the save
// fails. The comma operator lets each guard show the error and return false in one statement.
bool AllocationScreen::saveConfig() {
    const auto ws = m_ctx.activeWorkspaceId();
    const auto period = m_ctx.activePeriodId();
    if (!ws) return showError("Please select an active workspace", kRuntimeError), false;
    if (!period) return showError(QString::fromLatin1(store::kNoActivePeriodMessage), kRuntimeError), false;
    const auto order = m_config.overheadOrder;
    auto saved = allocation::saveAllocationConfig(m_ctx.store(), *ws, *period, m_config.method, order, m_config.overrides);
    if (!saved) showError(qs(saved.error()), kRuntimeError);
    return saved.ok();
}

template <class R>
void AllocationScreen::startAction(std::function<R(store::Store&)> work, std::function<void(R)> done,
                                   const QString& fallbackError) {
    // Only one action runs at a time; a call made while busy is dropped without notice.
    if (m_busy) return;
    m_busy = true;
    clearError();
    // The tabs redraw at once with m_busy already set, before the work begins.
    refreshTabs();
    // The progress sink and cancel token are ignored, because the work only receives the store; no
    // progress callback is given.
    runLongAction<R, ProgressSnapshot>(
        m_ctx, this, [work](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) { return work(s); }, nullptr,
        [this, done, fallbackError](LongActionOutcome<R> outcome) {
            // m_busy is cleared before done runs, and reload follows every outcome, success or
            // failure, so the tabs show what is stored.
            m_busy = false;
            if (outcome.value) done(std::move(*outcome.value));
            else showError(outcome.error.isEmpty() ? fallbackError : outcome.error, kRuntimeError);
            reload();
            emit actionFinished();
        });
}

void AllocationScreen::autoFill() {
    const auto ws = m_ctx.activeWorkspaceId();
    const auto period = m_ctx.activePeriodId();
    // Does nothing without both a workspace and a period.
    if (!ws || !period) return;
    using R = Result<allocation::AutoFillResult>;
    startAction<R>(
        [ws = *ws, period = *period](store::Store& s) { return allocation::deriveAllocationStatistics(s, ws, period); },
        [this](R r) {
            // On success, unsaved Enter Data edits are dropped because auto-fill rewrote the
            // stored values; the toast then reports both counts, for example "5 derived values
            // updated, 2 manual or imported values kept."
            if (!r) return showError(r.error().empty() ? "Failed to auto-fill derived statistics" : qs(r.error()), kRuntimeError);
            m_enterData->discardEdits();
            m_ctx.success("Auto-fill complete", QStringLiteral("%1 derived values updated, %2 manual or imported values kept.")
                                                    .arg(r->updated)
                                                    .arg(r->skippedManual));
            m_ctx.refreshWorkflowState();
        },
        "Failed to auto-fill derived statistics");
}

void AllocationScreen::generatePreview() {
    // The config is saved first, so preview and run always use what is stored; a failed save stops
    // here with the banner shown.
    if (m_busy || !saveConfig()) return;
    // saveConfig returns true only when both ids are present, and that check is what the
    // dereferences here rely on.
    const allocation::AllocationRequest request{*m_ctx.activeWorkspaceId(), *m_ctx.activePeriodId(), m_config.method,
                                                m_config.overheadOrder, m_config.overrides};
    using R = Result<allocation::AllocationPreview>;
    startAction<R>([request](store::Store& s) { return allocation::previewAllocation(s, request); },
                   [this](R r) {
                       if (!r) return showError(qs(r.error()), kRuntimeError);
                       m_preview = std::move(*r);
                       // The preview survives the reload that follows, because the scope has not
                       // changed.
                       m_tabs->setCurrentTab("preview");
                   },
                   "Failed to generate preview");
}

void AllocationScreen::runAllocation() {
    if (m_busy || !saveConfig()) return;
    const allocation::AllocationRequest request{*m_ctx.activeWorkspaceId(), *m_ctx.activePeriodId(), m_config.method,
                                                m_config.overheadOrder, m_config.overrides};
    using R = Result<store::AllocationRun>;
    startAction<R>([request](store::Store& s) { return allocation::runAllocation(s, request); },
                   [this](R r) {
                       if (!r) return showError(qs(r.error()), kRuntimeError);
                       // The new run becomes the one shown in Results.
                       m_shownRunId = r->id;
                       m_ctx.success("Allocation complete", QStringLiteral("%1 run stored.")
                                                                .arg(r->method == "step_down" ? "Step-Down" : "Reciprocal"));
                       // The Results tab opens once the workflow knows of the run.
                       m_pendingTab = "results";
                       m_ctx.refreshWorkflowState();
                   },
                   "Allocation failed");
}

void AllocationScreen::approveShownRun() {
    const auto* run = shownRun();
    if (!run || m_busy) return;
    // Approval runs directly on the GUI thread, not through startAction; m_busy is checked but
    // never set here.
    auto approved = allocation::approveAllocationRun(m_ctx.store(), run->id, m_ctx.appState().getUserName());
    if (!approved) {
        showError(approved.error().empty() ? "Failed to approve run" : qs(approved.error()), kRuntimeError);
        return;
    }
    // An absent approver shows as an empty name.
    m_ctx.success("Allocation approved", QStringLiteral("Approved by %1.").arg(qs(approved->approvedBy.value_or(""))));
    m_ctx.refreshWorkflowState();
    reload();
    emit actionFinished();
}

bool AllocationScreen::exportDriverTemplate(const QString& path) {
    const auto ws = m_ctx.activeWorkspaceId();
    const auto period = m_ctx.activePeriodId();
    if (!ws || !period) return false;
    // The export runs synchronously with the current in-memory overrides and returns the number of
    // rows written.
    const auto rows = allocation::exportDriverTemplate(m_ctx.store(), *ws, *period, m_config.overrides, path.toStdString());
    if (!rows) {
        showError(rows.error().empty() ? "Failed to export allocation driver template" : qs(rows.error()), kRuntimeError);
        return false;
    }
    // For example, 12 rows shows "Driver template exported: 12 rows."
    m_enterData->setNotice(QStringLiteral("Driver template exported: %1 rows.").arg(*rows));
    return true;
}

void AllocationScreen::importDriverTemplate(const QString& path) {
    const auto ws = m_ctx.activeWorkspaceId();
    const auto period = m_ctx.activePeriodId();
    if (!ws || !period) return;
    using R = Result<std::size_t>;
    startAction<R>(
        [ws = *ws, period = *period, file = path.toStdString()](store::Store& s) {
            return allocation::importDriverTemplate(s, ws, period, file);
        },
        [this](R r) {
            if (!r) return showError(r.error().empty() ? "Failed to import allocation driver template" : qs(r.error()),
                                     kRuntimeError);
            // Imported values replace the stored ones, so pending edits in Enter Data are
            // discarded.
            m_enterData->discardEdits();
            m_enterData->setNotice(QStringLiteral("Driver template imported: %1 rows updated.").arg(*r));
            m_ctx.refreshWorkflowState();
        },
        "Failed to import allocation driver template");
}

void AllocationScreen::importMinutes(const QString& path) {
    const auto ws = m_ctx.activeWorkspaceId();
    if (!ws) return;
    using R = Result<allocation::MinutesImportResult>;
    startAction<R>(
        [ws = *ws, period = m_ctx.activePeriodId(), file = path.toStdString()](store::Store& s) {
            return allocation::importMinutesFeed(s, ws, period, file);
        },
        [this](R r) {
            if (!r) {
                const QString message = r.error().empty() ? QStringLiteral("Minutes import failed") : qs(r.error());
                // The failure is flagged on the Readiness tab and also raised in the banner under
                // its own minutes-import code.
                m_readiness->setMinutesResult(message, true);
                return showError(message, "ALLOCATION_MINUTES_IMPORT_ERROR");
            }
            m_readiness->setMinutesResult(qs(r->message), false);
            m_ctx.success("Minutes imported", qs(r->message));
        },
        "Minutes import failed");
}

}  // namespace orvane::desktop
