/*
 * Drives the Generate Encounters tab. A read on a worker thread gathers a GenerationOverview from
 * the store, and render turns it into the checklist, the period lines and the button state.
 * generate runs costing::generateEncounters through runLongAction, with progress reports, a 250 ms
 * ticker for elapsed and remaining time, and Cancel. running() tests whether m_handle is set, so
 * the order in which m_handle is set and cleared decides which controls are enabled. When a run
 * ends, renderResult draws the result panel, the stage is told its data changed and the overview
 * is read again. The fallback notice opens AddMissingCostCentersDialog, whose Add adds the cost
 * centres on a worker and then starts a new generation.
 */
#include "stages/encounters/generateencounterstab.h"

#include "claims/clinicianmappings.h"
#include "claims/importprogress.h"
#include "common/log.h"
#include "common/text.h"
#include "ledger/costcenters.h"
#include "shell/longaction.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"
#include "stages/encounters/encountersscreen.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace orvane::desktop {

namespace {

// Builds the string from a pointer and a length, so a string_view that is not NUL-terminated still
// converts correctly.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString grouped(std::int64_t n) { return q(text::groupDigits(n)); }

// A soft card with a muted title above a large figure; the result panel uses it for its four
// numbers.
QWidget* figureBox(const QString& title, const QString& value, QWidget* parent) {
    auto* box = ui::card("softCard", parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(12, 10, 12, 10);
    v->addWidget(ui::label(title, "muted", box));
    v->addWidget(ui::label(value, "figure", box));
    return box;
}

// Runs on the worker with the worker's store. It counts the workspace's claims and encounters, the
// known clinicians and how many of them are mapped, and the final cost centres and how many carry
// a non-empty bucket. A cost centre that is not final is counted nowhere. render treats an empty
// period as no active period.
GenerationOverview readOverview(store::Store& s, const std::string& ws) {
    GenerationOverview o;
    o.claims = s.countWhere<store::Claim>("workspaceId", {store::iv(ws)});
    for (const auto& c : claims::listKnownClinicians(s, ws)) {
        ++o.knownClinicians;
        if (c.mapped) ++o.mappedClinicians;
    }
    for (const auto& cc : ledger::listCostCenters(s, ws)) {
        if (!ledger::isFinal(cc)) continue;
        ++o.finalCostCenters;
        if (cc.bucket && !cc.bucket->empty()) ++o.finalWithBucket;
    }
    o.encounters = s.countWhere<store::Encounter>("workspaceId", {store::iv(ws)});
    o.period = claims::claimPeriodOverlap(s, ws);
    return o;
}

}  // namespace

// Negative input is clamped to zero. Example: 65 gives 65/60 = 1 and 65%60 = 5, so "1m 5s"; 42
// gives "42s"; -3 gives "0s".
QString minutesSeconds(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 0);
    if (seconds < 60) return QString("%1s").arg(seconds);
    return QString("%1m %2s").arg(seconds / 60).arg(seconds % 60);
}

std::optional<std::int64_t> remainingSeconds(std::int64_t elapsedMs, std::int64_t done, std::int64_t total) {
    // There is no estimate until total and done are positive, more than 5% is done (done*20 >
    // total) and more than 5 s have passed. Example: done 5 of 100 gives 100 <= 100, so none; done
    // 6 of 100 passes.
    if (total <= 0 || done <= 0 || done * 20 <= total || elapsedMs <= 5000) return std::nullopt;
    // done is capped at total so the fraction never passes 1; a finished count then gives 0
    // remaining, never a negative time.
    const double fraction = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
    // Linear projection in which the whole run takes elapsed / fraction. Example: 10000 ms at 25
    // of 100 gives 10000/0.25 - 10000 = 30000 ms.
    const double remainingMs = static_cast<double>(elapsedMs) / fraction - static_cast<double>(elapsedMs);
    // Rounds up to whole seconds. The 1e-9 stops a value that should be exactly 30 but lands a
    // hair above it in floating point from becoming 31.
    return static_cast<std::int64_t>(std::ceil(remainingMs / 1000.0 - 1e-9));
}

// ---------------------------------------------------------------- dialog

AddMissingCostCentersDialog::AddMissingCostCentersDialog(const std::vector<claims::MissingCostCenter>& toAdd,
                                                         QWidget* parent)
    : QDialog(parent) {
    // A modal dialog with one bullet line per cost centre to add and a Cancel / Add row.
    setWindowTitle("Add Missing Cost Centers?");
    setObjectName("addMissingCostCentersDialog");
    setModal(true);
    setMinimumWidth(480);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(10);
    col->addWidget(ui::label("Add Missing Cost Centers?", "sectionTitle", this));
    col->addWidget(ui::wrapped("This will add the following cost centers from the DOH catalog to enable proper encounter "
                               "assignment:",
                               nullptr, this));
    for (const auto& cc : toAdd) {
        // m_items keeps each line without its bullet, so items() returns the text the dialog
        // shows.
        m_items << QString("%1 (%2 bucket)").arg(q(cc.name), q(cc.bucket));
        col->addWidget(ui::label(QStringLiteral("\u2022  ") + m_items.back(), nullptr, this));
    }
    col->addWidget(ui::wrapped("After adding, encounters will be automatically regenerated with the correct cost center "
                               "assignments.",
                               "muted", this));
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancel = ui::button("Cancel", nullptr, this);
    m_add = ui::button("Add & Regenerate", "primary", this);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_add);
    col->addLayout(buttons);
    // Cancel rejects and closes the dialog. Add only emits addRequested and leaves the dialog
    // open, so the tab decides when it closes.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, &AddMissingCostCentersDialog::addRequested);
}

// Shows that adding is under way and disables both buttons, so neither a second Add nor Cancel can
// happen while the worker runs.
void AddMissingCostCentersDialog::setAdding() {
    m_add->setText("Adding...");
    m_add->setEnabled(false);
    m_cancel->setEnabled(false);
}

// ---------------------------------------------------------------- tab

GenerateEncountersTab::GenerateEncountersTab(EncountersScreen& screen, ShellContext& ctx, QWidget* parent)
    : EncountersTab(screen, ctx, parent) {
    // Builds the static layout once: the prerequisites card with an empty checklist that render
    // fills, the period lines and checkbox, the run row, the hidden progress panel, the result
    // area and the fixed explanation card.
    setObjectName("generateEncountersTab");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 0);
    outer->setSpacing(12);

    auto* card = ui::card("card", this);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(18, 14, 18, 14);
    v->setSpacing(10);
    v->addWidget(ui::label("Generate Encounters from Claims", "sectionTitle", card));
    v->addWidget(ui::wrapped("Process imported claims data to create encounter records. Each ClaimID is generated as one "
                             "encounter record, then assigned to cost centers using your clinician and activity mappings.",
                             "muted", card));
    auto* checklist = ui::card("softCard", card);
    m_checklist = new QVBoxLayout(checklist);
    m_checklist->setContentsMargins(14, 10, 14, 10);
    v->addWidget(checklist);

    m_periodLine = ui::wrapped("", nullptr, card);
    m_periodLine->setObjectName("periodOverlap");
    v->addWidget(m_periodLine);
    m_outsideLine = ui::wrapped("", "highlight", card);
    m_outsideLine->setObjectName("periodOutside");
    v->addWidget(m_outsideLine);
    // Checked by default. m_periodOnly follows the box through toggled, so a generation uses
    // whatever the box showed when it started.
    m_periodBox = new QCheckBox("Generate encounters from active-period claims only (recommended)", card);
    m_periodBox->setObjectName("activePeriodOnly");
    m_periodBox->setChecked(true);
    connect(m_periodBox, &QCheckBox::toggled, this, [this](bool on) { m_periodOnly = on; });
    v->addWidget(m_periodBox);

    auto* run = new QHBoxLayout();
    m_generate = ui::button("Generate Encounters", "primary", card);
    m_generate->setObjectName("generateEncounters");
    m_generate->setMinimumWidth(240);
    connect(m_generate, &QPushButton::clicked, this, &GenerateEncountersTab::generate);
    run->addWidget(m_generate);
    m_cancel = ui::button("Cancel", nullptr, card);
    m_cancel->setObjectName("cancelGeneration");
    // Cancel and the progress panel stay hidden until generate shows them; the completion hides
    // them again.
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, &GenerateEncountersTab::cancel);
    run->addWidget(m_cancel);
    run->addStretch(1);
    v->addLayout(run);

    m_progress = new QWidget(card);
    auto* pv = new QVBoxLayout(m_progress);
    pv->setContentsMargins(0, 0, 0, 0);
    auto* times = new QHBoxLayout();
    m_elapsed = ui::label("", "muted", m_progress);
    m_elapsed->setObjectName("generationElapsed");
    m_remaining = ui::label("", "muted", m_progress);
    m_remaining->setObjectName("generationRemaining");
    times->addWidget(m_elapsed);
    times->addStretch(1);
    times->addWidget(m_remaining);
    pv->addLayout(times);
    m_bar = new QProgressBar(m_progress);
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    pv->addWidget(m_bar);
    m_percent = ui::label("", "muted", m_progress);
    m_percent->setObjectName("generationPercent");
    pv->addWidget(m_percent);
    m_progress->hide();
    v->addWidget(m_progress);

    m_hint = ui::label("", "muted", card);
    m_hint->setObjectName("generateHint");
    v->addWidget(m_hint);
    outer->addWidget(card);

    auto* result = new QWidget(this);
    m_resultBox = new QVBoxLayout(result);
    m_resultBox->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(result);

    auto* how = ui::card("softCard", this);
    auto* hv = new QVBoxLayout(how);
    hv->setContentsMargins(16, 12, 16, 12);
    hv->addWidget(ui::label("How Encounter Generation Works", "sectionTitle", how));
    for (const char* line :
         {"Each ClaimID is preserved as one encounter record (no claim merging)",
          "Each encounter is assigned to a cost center based on activity types and clinician mappings",
          "Activity type mappings take priority, with clinician specialty as fallback",
          "OP attendance is auto-filled using CPT (preferred) then patient chronology, with low-confidence rows flagged "
          "for review",
          "Encounter costs are derived later in the costing stages after allocation",
          "Re-running regenerates encounters and preserves existing ED triage/OP attendance metadata by ClaimID",
          "Unmapped clinicians will still have encounters created, but may not be assigned to optimal cost centers"})
        hv->addWidget(ui::wrapped(QStringLiteral("\u2022  ") + QString::fromUtf8(line), "muted", how));
    outer->addWidget(how);
    outer->addStretch(1);

    // During a run the ticker redraws elapsed and remaining time every 250 ms, even when no
    // progress report arrives in between.
    m_ticker = new QTimer(this);
    m_ticker->setInterval(250);
    connect(m_ticker, &QTimer::timeout, this, &GenerateEncountersTab::tick);
    // The first render draws the zeroed overview; the real figures come with reload.
    render();
}

void GenerateEncountersTab::workspaceChanged() {
    // setChecked emits toggled only when the state changes, and toggled is what updates
    // m_periodOnly. A box that is already checked means m_periodOnly is already true.
    m_periodBox->setChecked(true);
    m_result.reset();
    renderResult();
}

bool GenerateEncountersTab::activePeriodOnly() const { return m_periodOnly; }

// Goes through the checkbox so that the box and m_periodOnly stay in step.
void GenerateEncountersTab::setActivePeriodOnly(bool on) { m_periodBox->setChecked(on); }

void GenerateEncountersTab::reload() {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    // The tab is marked fresh before any read starts. With no workspace the tab is drawn at once
    // from an empty overview, and no refreshed signal is sent.
    markFresh();
    if (!workspaceId) {
        m_overview = {};
        render();
        return;
    }
    // Only one overview read runs at a time. A reload made during a read is dropped, and the
    // figures of the read already running are drawn.
    if (m_loading) return;
    m_loading = true;
    const std::string ws = *workspaceId;
    runLongAction<GenerationOverview, ProgressSnapshot>(
        m_ctx, this, [ws](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) { return readOverview(s, ws); },
        {},
        [this](LongActionOutcome<GenerationOverview> outcome) {
            m_loading = false;
            // On failure the previous overview is kept and the error is only logged; render and
            // refreshed happen either way.
            if (outcome.value) m_overview = std::move(*outcome.value);
            else log::write("GenerateEncounters", "Failed to read the overview: " + outcome.error.toStdString());
            render();
            emit refreshed();
        });
}

// Reads the checklist back from its labels, in display order.
QStringList GenerateEncountersTab::checklistLines() const {
    QStringList out;
    for (int i = 0; i < m_checklist->count(); ++i)
        if (auto* l = qobject_cast<QLabel*>(m_checklist->itemAt(i)->widget())) out << l->text();
    return out;
}

void GenerateEncountersTab::render() {
    // Empties the checklist before new lines are added. Widgets are hidden at once so they vanish
    // before deleteLater takes effect in the event loop.
    while (auto* item = m_checklist->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto& o = m_overview;
    const auto line = [this](const QString& text, bool ok) {
        // A met item gets a tick mark; an unmet one gets a bullet in muted style.
        auto* l = ui::label((ok ? QStringLiteral("\u2713 ") : QStringLiteral("\u2022 ")) + text, ok ? nullptr : "muted");
        m_checklist->addWidget(l);
    };
    line(QString("Claims imported: %1").arg(grouped(o.claims)), o.claims > 0);
    QString clinicians = QString("Clinicians mapped: %1 / %2").arg(grouped(o.mappedClinicians), grouped(o.knownClinicians));
    // Example: 12 known and 9 mapped gives "Clinicians mapped: 9 / 12 (3 unmapped)", shown
    // unticked. The line is ticked only when at least one clinician is known and all of them are
    // mapped.
    if (o.knownClinicians > o.mappedClinicians)
        clinicians += QString(" (%1 unmapped)").arg(grouped(o.knownClinicians - o.mappedClinicians));
    line(clinicians, o.knownClinicians > 0 && o.knownClinicians == o.mappedClinicians);
    QString centres = QString("Cost centers: %1 final").arg(o.finalCostCenters);
    // The bucket count is added only when some final cost centres have no bucket. Example: 8 final
    // with 6 bucketed gives "Cost centers: 8 final (6 with buckets)".
    if (o.finalWithBucket < o.finalCostCenters) centres += QString(" (%1 with buckets)").arg(o.finalWithBucket);
    line(centres, o.finalCostCenters > 0);
    if (o.encounters > 0) line("Encounters already generated", true);

    if (o.period) {
        m_periodLine->setText(QString("Active period %1: %2 of %3 claims overlap this year.")
                                  .arg(o.period->year)
                                  .arg(grouped(o.period->inPeriod), grouped(o.period->total)));
        // Claims outside the active year. The warning line with its per-year split shows only when
        // this is positive.
        const std::int64_t outside = o.period->total - o.period->inPeriod;
        QString split;
        if (!o.period->outsideByYear.empty()) {
            QStringList parts;
            for (const auto& [year, count] : o.period->outsideByYear) parts << QString("%1: %2").arg(year).arg(grouped(count));
            split = " Year split: " + parts.join(", ") + ".";
        }
        m_outsideLine->setText(QString("%1 claim(s) are outside the active year and can be excluded.").arg(grouped(outside)) + split);
        m_outsideLine->setVisible(outside > 0);
        m_periodBox->setVisible(true);
    } else {
        // Without a period the filter checkbox is hidden and the outside line is not shown.
        m_periodLine->setText("No active period is set for this workspace. Set period year in Setup to avoid "
                              "out-of-period encounter warnings.");
        m_outsideLine->hide();
        m_periodBox->setVisible(false);
    }

    // During a run the button label is left alone, because showProgress writes the progress text
    // into the same button. Generate needs claims, no running generation, no cost-centre add in
    // progress and a workspace that is not submitted.
    const bool locked = m_screen.submitted();
    if (!running()) m_generate->setText(o.encounters > 0 ? "Regenerate Encounters" : "Generate Encounters");
    m_generate->setEnabled(!running() && !m_adding && !locked && o.claims > 0);
    m_periodBox->setEnabled(!running());
    // Hint priority: locked first, then no claims, then existing encounters. When none applies the
    // hint is hidden.
    if (locked) m_hint->setText("Workspace is submitted - encounters are locked");
    else if (o.claims == 0) m_hint->setText("Import claims first to generate encounters");
    else if (o.encounters > 0) m_hint->setText("Regenerating will update existing encounters");
    else m_hint->clear();
    m_hint->setVisible(!m_hint->text().isEmpty());
}

void GenerateEncountersTab::generate() {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    // Does nothing without a workspace, while a generation runs, or once the workspace is
    // submitted; the same guards apply to the call made after cost centres are added.
    if (!workspaceId || running() || m_screen.submitted()) return;
    const std::string ws = *workspaceId;
    claims::GenerationOptions options;
    // The option is copied now, so toggling the box during the run has no effect on it.
    options.activePeriodOnly = m_periodOnly;
    m_result.reset();
    renderResult();
    // m_done of -1 makes remainingSeconds return none, so the remaining label reads
    // "Calculating..." until real progress arrives.
    m_done = -1;
    m_total = 0;
    m_clock.start();
    m_progress->show();
    m_cancel->show();
    m_cancel->setEnabled(true);
    m_ticker->start();
    // Storing the handle makes running() true from here until the completion clears it.
    m_handle = runLongAction<costing::GenerationResult, ProgressSnapshot>(
        m_ctx, this,
        [ws, options](store::Store& s, Progress<ProgressSnapshot>& progress, const CancelToken& cancel) {
            return costing::generateEncounters(s, ws, options, &progress, &cancel);
        },
        [this](const ProgressSnapshot& p) { showProgress(p.done, p.total); },
        [this](LongActionOutcome<costing::GenerationResult> outcome) {
            m_ticker->stop();
            m_progress->hide();
            m_cancel->hide();
            // The handle is released and cleared first, so running() is already false when
            // renderResult and render re-enable the controls.
            if (m_handle) m_handle->deleteLater();
            m_handle.clear();
            if (outcome.value) {
                m_result = std::move(*outcome.value);
            } else {
                // A run that yields no value still gets a result, made of one error line and the
                // elapsed time, so the panel shows the warning card.
                costing::GenerationResult failed;
                failed.errors.push_back(failureText(outcome, "Unknown error").toStdString());
                failed.durationMs = m_clock.elapsed();
                m_result = std::move(failed);
            }
            renderResult();
            render();
            // The stage is told its data changed, then this tab reads its overview again, so the
            // encounter count and the button label match the new records.
            m_screen.stageDataChanged();
            reload();
            emit generationFinished();
        },
        {.cancellable = true});
    // Draws the "Preparing..." state at once. render, called after the handle is stored, sees
    // running() true and disables Generate and the period box.
    showProgress(-1, 0);
    render();
}

void GenerateEncountersTab::cancel() {
    // Only asks the run to stop; the completion callback does the cleanup. The button is disabled
    // so the request is sent once.
    if (m_handle) m_handle->cancel();
    m_cancel->setEnabled(false);
}

void GenerateEncountersTab::showProgress(std::int64_t done, std::int64_t total) {
    m_done = done;
    m_total = total;
    // done below 0, or no total, means the worker has not reported any counts yet.
    if (done < 0 || total <= 0) m_generate->setText("Preparing...");
    else m_generate->setText(QString("Processing %1 / %2...").arg(grouped(done), grouped(total)));
    // The percentage uses integer division capped at 100. Example: 37 of 200 gives 3700 / 200 =
    // 18.
    const int pct = total > 0 && done > 0 ? static_cast<int>(std::min<std::int64_t>(100, done * 100 / total)) : 0;
    m_bar->setValue(pct);
    m_percent->setText(QString("%1% complete").arg(pct));
    tick();
}

void GenerateEncountersTab::tick() {
    // Before the first run the clock is invalid and elapsed counts as 0.
    const std::int64_t elapsed = m_clock.isValid() ? m_clock.elapsed() : 0;
    m_elapsed->setText("Elapsed: " + minutesSeconds(elapsed / 1000));
    const auto remaining = remainingSeconds(elapsed, m_done, m_total);
    m_remaining->setText(remaining ? "~" + minutesSeconds(*remaining) + " remaining" : QString("Calculating..."));
}

QString GenerateEncountersTab::progressText() const {
    // Joins the four progress texts with " | " so they can be compared as one string.
    return QStringList{m_generate->text(), m_elapsed->text(), m_remaining->text(), m_percent->text()}.join(" | ");
}

void GenerateEncountersTab::renderResult() {
    // Starts from the fresh content given by ui::freshContent. When no result is held, that
    // content is simply hidden.
    auto* col = ui::freshContent(m_resultContent, m_resultBox);
    if (!m_result) {
        m_resultContent->hide();
        return;
    }
    const auto& r = *m_result;
    // Any error turns the card into a warning card and changes its title; the figures are shown in
    // both cases.
    auto* card = ui::card(r.errors.empty() ? "card" : "warningCard", m_resultContent);
    card->setObjectName("generationResult");
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(18, 14, 18, 14);
    v->setSpacing(8);
    v->addWidget(ui::label(r.errors.empty() ? "Encounters Generated Successfully" : "Generation Completed with Warnings",
                           "sectionTitle", card));
    auto* figures = new QHBoxLayout();
    figures->addWidget(figureBox("Created", grouped(r.encountersCreated), card));
    figures->addWidget(figureBox("Updated", grouped(r.encountersUpdated), card));
    figures->addWidget(figureBox("Claims Processed", grouped(r.claimsProcessed), card));
    figures->addWidget(figureBox("Duration", q(claims::secondsText(r.durationMs)), card));
    v->addLayout(figures);

    if (!r.unmappedClinicians.empty()) {
        v->addWidget(ui::label(QString("%1 unmapped clinician(s) found:").arg(r.unmappedClinicians.size()), "highlight", card));
        QStringList ids;
        // At most ten clinician IDs are listed. Example: 14 unmapped gives ten IDs followed by
        // "...and 4 more".
        for (std::size_t i = 0; i < r.unmappedClinicians.size() && i < 10; ++i) ids << q(r.unmappedClinicians[i]);
        QString text = ids.join(", ");
        if (r.unmappedClinicians.size() > 10) text += QString(" ...and %1 more").arg(r.unmappedClinicians.size() - 10);
        v->addWidget(ui::wrapped(text, "muted", card));
        auto* go = ui::button("Go to Clinician Mapping \u2192", nullptr, card);
        connect(go, &QPushButton::clicked, this, [this] { m_screen.openTab("clinicians"); });
        v->addWidget(go, 0, Qt::AlignLeft);
    }
    // At most five errors are listed, followed by a count of the rest.
    for (std::size_t i = 0; i < r.errors.size() && i < 5; ++i) v->addWidget(ui::wrapped(q(r.errors[i]), "error", card));
    if (r.errors.size() > 5) v->addWidget(ui::label(QString("...and %1 more errors").arg(r.errors.size() - 5), "muted", card));
    col->addWidget(card);

    // The fallback notice appears only for a completed run in which some encounters used fallback
    // cost centre assignment.
    if (r.completed && r.encountersWithFallbackCC > 0) {
        auto* notice = ui::card("warningCard", m_resultContent);
        notice->setObjectName("fallbackNotice");
        auto* nv = new QVBoxLayout(notice);
        nv->setContentsMargins(18, 14, 18, 14);
        nv->addWidget(ui::label("\u26a0\ufe0f Cost Center Assignment Issue", "sectionTitle", notice));
        QString line = QString("%1 encounters used fallback cost center assignment").arg(grouped(r.encountersWithFallbackCC));
        if (r.encountersWithProperCC > 0)
            line += QString(" (only %1 had proper bucket matching)").arg(grouped(r.encountersWithProperCC));
        nv->addWidget(ui::wrapped(line, nullptr, notice));
        if (!r.missingBuckets.empty()) {
            QStringList buckets;
            for (const auto& b : r.missingBuckets) buckets << q(b);
            nv->addWidget(ui::wrapped("Missing buckets: " + buckets.join(", "), "muted", notice));
        }
        auto* add = ui::button("Add Missing Cost Centers", "primary", notice);
        add->setObjectName("addMissingCostCenters");
        // Disabled once the workspace is submitted or while a generation runs. The button is
        // rebuilt on each renderResult, so this state is fixed when the panel is drawn.
        add->setEnabled(!m_screen.submitted() && !running());
        connect(add, &QPushButton::clicked, this, &GenerateEncountersTab::openAddMissingDialog);
        nv->addWidget(add, 0, Qt::AlignLeft);
        col->addWidget(notice);
    }
}

QString GenerateEncountersTab::resultTitle() const {
    // Empty until a result panel exists and while no result is held; otherwise it returns the same
    // title that renderResult chose.
    if (!m_resultContent || !m_result) return {};
    return m_result->errors.empty() ? "Encounters Generated Successfully" : "Generation Completed with Warnings";
}

QStringList GenerateEncountersTab::resultLines() const {
    QStringList out;
    if (!m_resultContent) return out;
    // Collects every visible label under the result content, including figure titles and values;
    // buttons are not labels, so they are left out.
    for (auto* l : m_resultContent->findChildren<QLabel*>())
        if (!l->isHidden()) out << l->text();
    return out;
}

void GenerateEncountersTab::openAddMissingDialog() {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    // Refused without a workspace or a result, or while an earlier dialog is still open. m_dialog
    // is a QPointer, so it becomes null once the dialog deletes itself on close.
    if (!workspaceId || !m_result || m_dialog) return;
    // The buckets are copied, so the add keeps them even if a new generation replaces m_result.
    const auto buckets = m_result->missingBuckets;
    std::vector<claims::MissingCostCenter> toAdd;
    // A store error while looking up the catalogue entries is shown to the user, and no dialog
    // opens.
    try {
        toAdd = claims::missingCostCentersFor(m_ctx.store(), *workspaceId, buckets);
    } catch (const std::exception& e) {
        m_ctx.error("Could not read cost centers", QString::fromUtf8(e.what()));
        return;
    }
    m_dialog = new AddMissingCostCentersDialog(toAdd, this);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    const std::string ws = *workspaceId;
    connect(m_dialog, &AddMissingCostCentersDialog::addRequested, this, [this, ws, buckets] {
        // Further Add clicks are ignored while adding is in progress.
        if (m_adding) return;
        m_adding = true;
        m_dialog->setAdding();
        runLongAction<Result<claims::AddMissingResult>, ProgressSnapshot>(
            m_ctx, this,
            [ws, buckets](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) {
                return claims::addMissingCostCenters(s, ws, buckets);
            },
            {},
            [this](LongActionOutcome<Result<claims::AddMissingResult>> outcome) {
                m_adding = false;
                // Failures while adding are logged; the regeneration runs in any case.
                if (const QString failure = failureText(outcome); !failure.isEmpty())
                    log::write("GenerateEncounters", "Adding cost centers failed: " + failure.toStdString());
                // Accepting closes the dialog, which then deletes itself. m_dialog is checked
                // because the dialog may already have been closed some other way.
                if (m_dialog) m_dialog->accept();
                // generate reads the current checkbox and does nothing if a run is already going
                // or the workspace was submitted in the meantime.
                generate();
            });
    });
    // open() shows the dialog window-modal and returns at once; the work continues in the
    // addRequested handler.
    m_dialog->open();
}

}  // namespace orvane::desktop
