#include "stages/encounters/encountersscreen.h"

#include "claims/claimstatistics.h"
#include "common/text.h"
#include "shell/gatedtabstrip.h"
#include "shell/longaction.h"
#include "shell/screenregistry.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"
#include "stages/encounters/importclaimstab.h"
#include "store/records/claimrecords.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {

const ScreenRegistration reg("/encounters",
                             [](ShellContext& ctx) -> QWidget* { return new EncountersScreen(ctx); });

struct HeaderFigures {
    claims::ClaimStatistics stats;
    std::int64_t mappedClinicians = 0;
    std::int64_t encounters = 0;
};

QString aed(double v) { return "AED " + QLocale(QLocale::English).toString(v, 'f', 2); }

QWidget* placeholderPage(const QString& title) {
    auto* page = new QWidget();
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 8, 0, 0);
    auto* card = ui::card();
    auto* cv = new QVBoxLayout(card);
    cv->addWidget(ui::label(title, "sectionTitle"));
    cv->addWidget(ui::wrapped("This step is not available in this version yet.", "muted"));
    v->addWidget(card);
    v->addStretch(1);
    return page;
}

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
    m_banner->hide();
    v->addWidget(m_banner);

    m_header = ui::card();
    auto* hv = new QVBoxLayout(m_header);
    m_claimsLine = ui::label("", "sectionTitle");
    m_claimsLine->setObjectName("claimsInDatabase");
    hv->addWidget(m_claimsLine);
    auto* figures = new QHBoxLayout();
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
    m_header->hide();
    v->addWidget(m_header);

    m_tabs = new GatedTabs(body);
    m_import = new ImportClaimsTab(ctx);
    m_tabs->addTab("import", "1. Import Claims", m_import);
    m_tabs->addTab("prefix", "2. Prefix Mapping", placeholderPage("Prefix Mapping"));
    m_tabs->addTab("clinicians", "3. Clinician Review", placeholderPage("Clinician Review"));
    m_tabs->addTab("generate", "4. Generate Encounters", placeholderPage("Generate Encounters"));
    m_tabs->addTab("review", "5. Review Encounters", placeholderPage("Review Encounters"));
    v->addWidget(m_tabs, 1);

    connect(m_import, &ImportClaimsTab::importFinished, this, [this](qint64, qint64 clinicians) {
        m_ctx.refreshWorkflowState();
        reloadHeader();
        if (clinicians > 0) m_tabs->setCurrentTab("prefix");
    });
    connect(&m_ctx, &ShellContext::workflowStateChanged, this, &EncountersScreen::applyGating);
    connect(&m_ctx, &ShellContext::workspaceChanged, this, [this] {
        applyGating();
        reloadHeader();
    });
    connect(&m_ctx, &ShellContext::tabRequested, this, [this](const QString& route, const QString& tabId) {
        if (route == "/encounters") m_tabs->setCurrentTab(tabId);
    });
    m_tabs->setCurrentTab("import");
    applyGating();
}

void EncountersScreen::applyGating() {
    m_tabs->strip()->applyWorkflowGating(m_ctx.workflowState());
    const auto& ws = m_ctx.appState().activeWorkspace();
    m_banner->setVisible(ws && ws->status == "submitted");
}

void EncountersScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reloadHeader();
}

void EncountersScreen::reloadHeader() {
    const auto workspaceId = m_ctx.activeWorkspaceId();
    if (!workspaceId) {
        m_header->hide();
        return;
    }
    if (m_loading) return;
    m_loading = true;
    const std::string ws = *workspaceId;
    runLongAction<HeaderFigures, ProgressSnapshot>(
        m_ctx, this,
        [ws](store::Store& s, Progress<ProgressSnapshot>&, const CancelToken&) {
            HeaderFigures f;
            f.stats = claims::getClaimStatistics(s, ws);
            for (const auto& m : s.queryJson("clinicianMappings", "workspaceId", {store::iv(ws)})) {
                const auto it = m.find("specialty");
                if (it != m.end() && it->is_string() && !it->get<std::string>().empty()) ++f.mappedClinicians;
            }
            f.encounters = s.countWhere<store::Encounter>("workspaceId", {store::iv(ws)});
            return f;
        },
        [](const ProgressSnapshot&) {},
        [this](LongActionOutcome<HeaderFigures> outcome) {
            m_loading = false;
            if (!outcome.value || outcome.value->stats.total == 0) {
                m_header->hide();
                return;
            }
            const HeaderFigures& f = *outcome.value;
            m_claimsLine->setText(QString::fromStdString(text::groupDigits(f.stats.total)) + " claims in database");
            m_figures[0]->setText(QString::fromStdString(text::groupDigits(f.stats.byStatus.at("pending"))));
            m_figures[1]->setText(QString::fromStdString(text::groupDigits(f.mappedClinicians)));
            m_figures[2]->setText(QString::fromStdString(text::groupDigits(f.encounters)));
            m_figures[3]->setText(aed(f.stats.totalNet));
            m_header->show();
        });
}

QString EncountersScreen::headerText() const { return m_header->isHidden() ? QString() : m_claimsLine->text(); }

QString EncountersScreen::totalNetText() const { return m_figures[3]->text(); }

}  // namespace orvane::desktop
