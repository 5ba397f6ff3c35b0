/*
 * Builds the Encounters stage: title, submitted banner, a header of claim figures and five gated
 * tabs, four of which are invalidated whenever the stage's data changes. Header figures are read
 * on a worker through runLongAction; m_loading and m_headerPending fold overlapping reloads into
 * one extra read. Reset runs in two steps: openResetDialog previews the counts and opens the
 * dialog, whose resetRequested starts runReset, which closes the dialog on success and reloads the
 * stage. Tab requests that gating blocks are kept in m_pendingTab until applyGating can open them.
 */
#include "stages/encounters/encountersscreen.h"

#include "claims/claimstatistics.h"
#include "claims/encounterreview.h"
#include "claims/encounterrules.h"
#include "common/money.h"
#include "common/text.h"
#include "shell/gatedtabstrip.h"
#include "shell/longaction.h"
#include "shell/screenregistry.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"
#include "stages/encounters/clinicianreviewtab.h"
#include "stages/encounters/generateencounterstab.h"
#include "stages/encounters/importclaimstab.h"
#include "stages/encounters/prefixmappingtab.h"
#include "stages/encounters/resetencountersdialog.h"
#include "stages/encounters/reviewencounterstab.h"
#include "store/records/claimrecords.h"
#include "store/workspaces.h"
#include "workflow/workflowstate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace orvane::desktop {

namespace {

// A static registration ties the route to a factory that builds a new screen for each shell
// context.
const ScreenRegistration reg("/encounters",
                             [](ShellContext& ctx) -> QWidget* { return new EncountersScreen(ctx); });

// Bundles the worker's three reads, so one callback on the GUI thread fills every header label.
struct HeaderFigures {
    claims::ClaimStatistics stats;
    std::int64_t mappedClinicians = 0;
    std::int64_t encounters = 0;
};

}  // namespace

EncountersScreen::EncountersScreen(ShellContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    setObjectName("encountersScreen");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* body = new QWidget();
    scroll->setWidget(body);
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(24, 20, 24, 20);
    v->setSpacing(14);

    v->addWidget(ui::label("Encounters", "pageTitle"));
    v->addWidget(ui::label("Import claims, configure mappings, and generate encounter records for costing",
                           "pageSubtitle"));

    m_banner = ui::card("warningCard");
    auto* bv = new QVBoxLayout(m_banner);
    bv->addWidget(ui::label("Workspace Submitted to DOH", "sectionTitle"));
    bv->addWidget(ui::wrapped("This workspace has been submitted to DOH Shafafiya. Its encounters are locked; "
                              "changing data needs a new workspace."));
    // Shown only by applyGating, once the active workspace is submitted.
    m_banner->hide();
    v->addWidget(m_banner);

    m_header = ui::card();
    auto* hv = new QVBoxLayout(m_header);
    auto* headerTop = new QHBoxLayout();
    m_claimsLine = ui::label("", "sectionTitle");
    m_claimsLine->setObjectName("claimsInDatabase");
    headerTop->addWidget(m_claimsLine, 1);
    m_reset = ui::button("Reset Data", "danger");
    m_reset->setObjectName("resetEncountersData");
    connect(m_reset, &QPushButton::clicked, this, &EncountersScreen::openResetDialog);
    headerTop->addWidget(m_reset);
    hv->addLayout(headerTop);
    auto* figures = new QHBoxLayout();
    // Title order fixes the m_figures indexes that reloadHeader and the text getters use: 0
    // claims, 1 clinicians, 2 encounters, 3 total net.
    const char* titles[4] = {"Imported Claims", "Mapped Clinicians", "Encounters", "Total Net"};
    for (int i = 0; i < 4; ++i) {
        auto* box = new QWidget();
        auto* fv = new QVBoxLayout(box);
        fv->setContentsMargins(0, 0, 0, 0);
        fv->addWidget(ui::label(titles[i], "muted"));
        m_figures[i] = ui::label("0", "figure");
        fv->addWidget(m_figures[i]);
        figures->addWidget(box);
    }
    hv->addLayout(figures);
    // Stays hidden until reloadHeader finds at least one claim.
    m_header->hide();
    v->addWidget(m_header);

    m_tabs = new GatedTabs(body);
    m_import = new ImportClaimsTab(ctx);
    m_tabs->addTab("import", "1. Import Claims", m_import);
    m_prefix = new PrefixMappingTab(*this, ctx);
    m_clinicians = new ClinicianReviewTab(*this, ctx);
    m_generate = new GenerateEncountersTab(*this, ctx);
    m_review = new ReviewEncountersTab(*this, ctx);
    m_tabs->addTab("prefix", "2. Prefix Mapping", m_prefix);
    m_tabs->addTab("clinicians", "3. Clinician Review", m_clinicians);
    m_tabs->addTab("generate", "4. Generate Encounters", m_generate);
    m_tabs->addTab("review", "5. Review Encounters", m_review);
    v->addWidget(m_tabs, 1);

    connect(m_import, &ImportClaimsTab::importFinished, this, [this](qint64, qint64 clinicians) {
        stageDataChanged();
        // Switches to prefix mapping only when the import found clinicians.
        if (clinicians > 0) m_tabs->setCurrentTab("prefix");
    });
    connect(m_prefix, &PrefixMappingTab::mappingsApplied, this, [this] {
        stageDataChanged();
        // openTab rather than setCurrentTab, so if gating still locks the tab it is remembered and
        // opened by a later applyGating.
        openTab("clinicians");
    });
    connect(&m_ctx, &ShellContext::workflowStateChanged, this, &EncountersScreen::applyGating);
    connect(&m_ctx, &ShellContext::workspaceChanged, this, [this] {
        m_generate->workspaceChanged();
        applyGating();
        reloadHeader();
        for (auto* tab : dataTabs()) tab->invalidate();
    });
    connect(&m_ctx, &ShellContext::tabRequested, this, [this](const QString& route, const QString& tabId) {
        // Tab requests for other routes are ignored.
        if (route.toStdString() == workflow::stageRoute("encounters")) m_tabs->setCurrentTab(tabId);
    });
    m_tabs->setCurrentTab("import");
    applyGating();
}

// The import tab is left out, so it is never invalidated.
std::vector<EncountersTab*> EncountersScreen::dataTabs() const { return {m_prefix, m_clinicians, m_generate, m_review}; }

ResetEncountersDialog* EncountersScreen::resetDialog() const { return m_resetDialog.data(); }

bool EncountersScreen::submitted() const {
    const auto& ws = m_ctx.appState().activeWorkspace();
    // No active workspace counts as not submitted.
    return ws && store::isSubmitted(*ws);
}

void EncountersScreen::applyGating() {
    m_tabs->strip()->applyWorkflowGating(m_ctx.workflowState());
    m_banner->setVisible(submitted());
    m_reset->setVisible(!submitted());
    // A remembered tab is opened once gating allows it, then forgotten.
    if (!m_pendingTab.isEmpty() && m_tabs->setCurrentTab(m_pendingTab)) m_pendingTab.clear();
}

void EncountersScreen::openTab(const QString& id) {
    if (m_tabs->setCurrentTab(id)) m_pendingTab.clear();
    else m_pendingTab = id;
}

void EncountersScreen::setTabBadge(const QString& id, const QString& badge) { m_tabs->strip()->setTabBadge(id, badge); }

void EncountersScreen::stageDataChanged() {
    m_ctx.refreshWorkflowState();
    reloadHeader();
    for (auto* tab : dataTabs()) tab->invalidate();
}

void EncountersScreen::openResetDialog() {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    // Ignored while a dialog is open or a reset runs, and for submitted workspaces.
    if (!workspaceId || submitted() || m_resetDialog || m_resetting) return;
    const std::string ws = *workspaceId;
    runLongAction<claims::ResetCounts, ProgressSnapshot>(
        m_ctx, this,
        [ws](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) { return claims::resetPreview(s, ws); },
        {},
        [this](LongActionOutcome<claims::ResetCounts> outcome) {
            if (!outcome.value) {
                m_ctx.error("Reset Failed", failureText(outcome));
                return;
            }
            // A dialog opened while the preview ran keeps this result from opening a second one.
            if (m_resetDialog) return;
            m_resetDialog = new ResetEncountersDialog(*outcome.value, this);
            // With delete-on-close, the QPointer becomes null after the dialog closes, so the
            // guard in openResetDialog lets it open again.
            m_resetDialog->setAttribute(Qt::WA_DeleteOnClose);
            connect(m_resetDialog, &ResetEncountersDialog::resetRequested, this, &EncountersScreen::runReset);
            m_resetDialog->open();
        });
}

void EncountersScreen::runReset() {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    // m_resetting blocks a second reset while one runs.
    if (!workspaceId || m_resetting) return;
    m_resetting = true;
    if (m_resetDialog) m_resetDialog->setResetting(true);
    const std::string ws = *workspaceId;
    runLongAction<Result<claims::ResetCounts>, ProgressSnapshot>(
        m_ctx, this,
        [ws](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) { return claims::resetEncountersData(s, ws); },
        {},
        [this](LongActionOutcome<Result<claims::ResetCounts>> outcome) {
            m_resetting = false;
            // An empty failure text means success, and only then is the value dereferenced for its
            // message.
            const QString failure = failureText(outcome);
            if (!failure.isEmpty()) {
                m_ctx.error("Reset Failed", failure);
                if (m_resetDialog) m_resetDialog->setResetting(false);
            } else {
                m_ctx.success("Data Reset Complete", QString::fromStdString((*outcome.value)->message));
                if (m_resetDialog) m_resetDialog->accept();
                // Returns to the import tab after the data is reset.
                m_tabs->setCurrentTab("import");
            }
            // Runs after failure too, so the workflow, header and tabs match whatever the store
            // now holds.
            stageDataChanged();
            emit resetFinished();
        });
}

void EncountersScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The header is reloaded each time the screen is shown.
    reloadHeader();
}

void EncountersScreen::reloadHeader() {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    // Without a workspace the header is hidden and nothing is read.
    if (!workspaceId) {
        m_header->hide();
        return;
    }
    if (m_loading) {
        m_headerPending = true;  // read again once this read is in
        return;
    }
    m_loading = true;
    const std::string ws = *workspaceId;
    runLongAction<HeaderFigures, ProgressSnapshot>(
        m_ctx, this,
        [ws](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) {
            HeaderFigures f;
            f.stats = claims::getClaimStatistics(s, ws);
            f.mappedClinicians = static_cast<std::int64_t>(claims::mappedClinicianIds(s, ws).size());
            // Counts the encounters whose workspaceId equals the active workspace.
            f.encounters = s.countWhere<store::Encounter>("workspaceId", {store::iv(ws)});
            return f;
        },
        [](const ProgressSnapshot&) {},
        [this](LongActionOutcome<HeaderFigures> outcome) {
            m_loading = false;
            // A reload requested during this read discards this result and starts a fresh read.
            if (std::exchange(m_headerPending, false)) {
                reloadHeader();
                return;
            }
            // A failed read or a workspace with zero claims hides the header.
            if (!outcome.value || outcome.value->stats.total == 0) {
                m_header->hide();
                return;
            }
            const HeaderFigures& f = *outcome.value;
            m_claimsLine->setText(QString::fromStdString(text::groupDigits(f.stats.total)) + " claims in database");
            // "Imported Claims" shows the count of claims with status "pending".
            m_figures[0]->setText(QString::fromStdString(text::groupDigits(f.stats.byStatus.at("pending"))));
            m_figures[1]->setText(QString::fromStdString(text::groupDigits(f.mappedClinicians)));
            m_figures[2]->setText(QString::fromStdString(text::groupDigits(f.encounters)));
            m_figures[3]->setText(QString::fromStdString(money::formatAed(f.stats.totalNet, money::kAedWithFils)));
            m_header->show();
        });
}

// Empty while the header is hidden, even though the label keeps its last text.
QString EncountersScreen::headerText() const { return m_header->isHidden() ? QString() : m_claimsLine->text(); }

QString EncountersScreen::totalNetText() const { return m_figures[3]->text(); }

QString EncountersScreen::mappedCliniciansText() const { return m_figures[1]->text(); }

}  // namespace orvane::desktop
