/*
 * Builds the costing screen's run tab from the data and flags of its CostingScreen. The
 * constructor creates the run card once: the run button, the reason it is blocked, a link to the
 * products page and a long-action progress panel. It places an empty column above that card and
 * another below it. refresh() sets the button's text and enabled state, the reason and the link
 * from the screen's loaded, busy, submitted and running flags and its checklist. It then rebuilds
 * both columns: readiness figures, the pre-run checklist and bucket coverage above, and the press
 * warnings below.
 */
#include "stages/costing/runtab.h"

#include "app/theme.h"
#include "common/text.h"
#include "shell/longaction.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"
#include "stages/costing/costingscreen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString grouped(std::int64_t n) { return qs(text::groupDigits(n)); }

// Wraps one readiness figure in a soft card: a muted title over a value label. The value label
// takes the given object name so it can be found by that name later.
QWidget* figure(const QString& title, const QString& value, const char* name, QWidget* parent) {
    auto* box = ui::card("softCard", parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(14, 10, 14, 10);
    v->addWidget(ui::label(title, "muted", box));
    auto* l = ui::label(value, "figure", box);
    l->setObjectName(QString::fromLatin1(name));
    v->addWidget(l);
    return box;
}

}  // namespace

// The order in which items are added sets their vertical order: the top column, then the run card,
// then the bottom column. The final stretch keeps all of it packed against the top.
RunTab::RunTab(CostingScreen& screen, QWidget* parent) : QWidget(parent), m_screen(screen) {
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 8, 0, 0);
    body->setSpacing(12);
    m_topBody = new QVBoxLayout();
    m_topBody->setContentsMargins(0, 0, 0, 0);
    body->addLayout(m_topBody);

    auto* runCard = ui::card("card", this);
    auto* rv = new QVBoxLayout(runCard);
    rv->setContentsMargins(18, 14, 18, 14);
    auto* row = new QHBoxLayout();
    m_runButton = ui::button("Run Product Costing", "primary", runCard);
    m_runButton->setObjectName("runProductCosting");
    // Clicking only asks the screen to run; whether the button can be clicked is decided in
    // refresh().
    connect(m_runButton, &QPushButton::clicked, this, [this] { m_screen.runCosting(); });
    row->addWidget(m_runButton);
    m_blocked = ui::wrapped("", "muted", runCard);
    m_blocked->setObjectName("runBlocked");
    row->addWidget(m_blocked, 1);
    m_configureLink = ui::button("Configure products first", "link", runCard);
    m_configureLink->setObjectName("configureProducts");
    connect(m_configureLink, &QPushButton::clicked, this, [this] { m_screen.context().navigate("/products"); });
    row->addWidget(m_configureLink);
    row->addStretch(1);
    rv->addLayout(row);
    m_progress = new LongActionPanel(runCard);
    rv->addWidget(m_progress);
    body->addWidget(runCard);

    m_bottomBody = new QVBoxLayout();
    m_bottomBody->setContentsMargins(0, 0, 0, 0);
    body->addLayout(m_bottomBody);
    body->addStretch(1);
}

// Returns an empty string whenever the label is hidden, whatever text it still holds.
QString RunTab::blockedText() const { return m_blocked->isHidden() ? QString() : m_blocked->text(); }

void RunTab::refresh() {
    const auto& d = m_screen.data();
    const bool noProducts = d.checklist.summary.activePatientProducts == 0;
    const bool criticalFails = !d.checklist.canRun;
    m_runButton->setText(m_screen.running() ? "Running Costing..." : "Run Product Costing");
    // The button is enabled only when all five conditions hold: data loaded, not busy, not
    // submitted, at least one active patient product, and the checklist's canRun set.
    m_runButton->setEnabled(m_screen.loaded() && !m_screen.busy() && !m_screen.submitted() && !noProducts && !criticalFails);
    QString why;
    // The first matching case sets the reason, so a submitted workspace with zero products shows
    // the view-only message, not "No products configured." When the data is not loaded, the reason
    // is empty and the label is hidden.
    if (!m_screen.loaded()) why.clear();
    else if (m_screen.submitted()) why = "Costing is view-only for a submitted workspace.";
    else if (noProducts) why = "No products configured.";
    else if (criticalFails) why = "Costing run is blocked until all critical checklist items are resolved.";
    m_blocked->setText(why);
    m_blocked->setVisible(!why.isEmpty());
    // The link shows only when the missing products can actually be fixed, so a submitted
    // workspace never shows it, even with zero products.
    m_configureLink->setVisible(m_screen.loaded() && noProducts && !m_screen.submitted());
    // With no run handle, the progress panel is left bound as it was.
    if (m_screen.runHandle()) m_progress->bind(m_screen.runHandle());

    // Both columns are rendered anew on every refresh, into the layouts that ui::freshContent
    // returns for m_top and m_bottom.
    renderTop(ui::freshContent(m_top, m_topBody));
    renderWarnings(ui::freshContent(m_bottom, m_bottomBody));
}

void RunTab::renderTop(QVBoxLayout* col) {
    const auto& d = m_screen.data();
    const auto& c = d.checklist;
    QWidget* parent = m_top;

    // Readiness figures.
    auto* readiness = ui::card("card", parent);
    auto* rv = new QVBoxLayout(readiness);
    rv->setContentsMargins(18, 14, 18, 14);
    rv->addWidget(ui::label("Costing Readiness", "sectionTitle", readiness));
    auto* figures = new QGridLayout();
    figures->setHorizontalSpacing(12);
    figures->addWidget(figure("Products Configured", grouped(c.summary.activePatientProducts), "figureProducts", readiness), 0, 0);
    figures->addWidget(figure("Encounters in Active Period", grouped(c.summary.overlapEncounters), "figureEncounters", readiness), 0, 1);
    figures->addWidget(figure("Period Overlap Claims", grouped(c.summary.overlapClaims), "figureClaims", readiness), 0, 2);
    // Shows the creation time of the latest run in local time, or "Never" when there is no run.
    figures->addWidget(figure("Last Run", d.run ? qs(costing::formatLocalDateTime(d.run->createdAt)) : QStringLiteral("Never"),
                              "figureLastRun", readiness),
                       0, 3);
    // Equal stretch gives the four figures the same width.
    for (int i = 0; i < 4; ++i) figures->setColumnStretch(i, 1);
    rv->addLayout(figures);
    col->addWidget(readiness);

    // The checklist, one row per check.
    auto* checklist = ui::card("card", parent);
    auto* cv = new QVBoxLayout(checklist);
    cv->setContentsMargins(18, 14, 18, 14);
    auto* head = new QHBoxLayout();
    head->addWidget(ui::label("Pre-run Checklist", "sectionTitle", checklist));
    head->addStretch(1);
    auto* counts = ui::label(QStringLiteral("Critical: %1 | Major: %2 | Minor: %3")
                                 .arg(grouped(c.criticalCount), grouped(c.majorCount), grouped(c.minorCount)),
                             "muted", checklist);
    counts->setObjectName("checklistCounts");
    head->addWidget(counts);
    cv->addLayout(head);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(2, 1);
    int r = 0;
    for (const auto& check : c.checks) {
        // A failing check gets a cross mark in the error style, and its text also takes the error
        // style.
        auto* mark = ui::label(check.passed ? QStringLiteral("\u2713") : QStringLiteral("\u2717"),
                               check.passed ? "muted" : "error", checklist);
        grid->addWidget(mark, r, 0, Qt::AlignTop);
        auto* severity = ui::label(qs(check.severity), "chip", checklist);
        grid->addWidget(severity, r, 1, Qt::AlignTop);
        // The label and message are HTML-escaped because the cell is rich text. Without escaping,
        // characters such as < or & in a message would be read as markup.
        auto* text = ui::wrapped(QStringLiteral("<b>%1</b><br>%2").arg(qs(check.label).toHtmlEscaped(),
                                                                    qs(check.message).toHtmlEscaped()),
                                 check.passed ? nullptr : "error", checklist);
        text->setTextFormat(Qt::RichText);
        // The object name comes from the check id, and the "passed" property lets styles or
        // lookups tell passing rows from failing ones.
        text->setObjectName(QStringLiteral("check-%1").arg(qs(check.id)));
        text->setProperty("passed", check.passed);
        grid->addWidget(text, r, 2);
        // An action link appears only for a failing check that has a non-empty action path. The
        // path is copied into the lambda, so it stays valid after the loop ends.
        if (!check.passed && !check.actionPath.empty()) {
            auto* link = ui::button(qs(check.actionLabel), "link", checklist);
            link->setObjectName(QStringLiteral("checkAction-%1").arg(qs(check.id)));
            const QString path = qs(check.actionPath);
            connect(link, &QPushButton::clicked, this, [this, path] { m_screen.context().navigate(path); });
            grid->addWidget(link, r, 3, Qt::AlignTop | Qt::AlignRight);
        }
        ++r;
    }
    cv->addLayout(grid);
    col->addWidget(checklist);

    // Bucket coverage.
    auto* coverage = ui::card("card", parent);
    auto* bv = new QVBoxLayout(coverage);
    bv->setContentsMargins(18, 14, 18, 14);
    bv->addWidget(ui::label("Activity Bucket Coverage (Active Period)", "sectionTitle", coverage));
    bv->addWidget(ui::wrapped("Confirms whether overlap activity buckets have linked products before costing.", "muted",
                              coverage));
    const auto covered = c.coveredBuckets();
    const auto total = static_cast<std::int64_t>(c.coverage.size());
    auto* coveredLabel = ui::label(QStringLiteral("Covered: %1 / %2").arg(covered).arg(total), nullptr, coverage);
    coveredLabel->setObjectName("coverageCount");
    bv->addWidget(coveredLabel);
    auto* bar = new QProgressBar(coverage);
    bar->setObjectName("coverageBar");
    bar->setRange(0, 1000);
    // The bar's range is 0 to 1000 so that fractions keep their precision. For example, 3 of 8
    // buckets covered gives 3*1000/8 = 375. With no buckets, the bar shows full, which also avoids
    // dividing by zero.
    bar->setValue(total == 0 ? 1000 : static_cast<int>(covered * 1000 / total));
    bar->setTextVisible(false);
    // With zero buckets, covered equals total (0 == 0), so the tone is "success".
    bar->setProperty("tone", covered == total ? "success" : "warning");
    bv->addWidget(bar);
    if (c.coverage.empty()) {
        bv->addWidget(ui::label("No overlap activities detected yet.", "muted", coverage));
    } else {
        auto* chips = new QGridLayout();
        chips->setHorizontalSpacing(8);
        chips->setVerticalSpacing(6);
        // Chips fill rows of four: chip index 5 lands in row 1, column 1.
        constexpr int kPerRow = 4;
        int i = 0;
        for (const auto& b : c.coverage) {
            auto* chip = ui::label(QStringLiteral("%1 \u2014 %2").arg(qs(b.bucket), b.covered ? "covered" : "missing"),
                                   "chip", coverage);
            // Only missing buckets get the inline danger colour, used for both the text and the
            // border.
            if (!b.covered)
                chip->setStyleSheet(QStringLiteral("color: %1; border: 1px solid %1;").arg(themeColors().danger.name()));
            chip->setObjectName(QStringLiteral("bucket-%1").arg(qs(b.bucket)));
            chips->addWidget(chip, i / kPerRow, i % kPerRow);
            ++i;
        }
        for (int k = 0; k < kPerRow; ++k) chips->setColumnStretch(k, 1);
        bv->addLayout(chips);
        // The products link appears only while at least one bucket is missing.
        if (covered < total) {
            auto* link = ui::button("Open Products to link coverage for missing buckets", "link", coverage);
            link->setObjectName("openProductsCoverage");
            connect(link, &QPushButton::clicked, this, [this] { m_screen.context().navigate("/products"); });
            bv->addWidget(link, 0, Qt::AlignLeft);
        }
    }
    col->addWidget(coverage);
}

void RunTab::renderWarnings(QVBoxLayout* col) {
    const auto& warnings = m_screen.pressWarnings();
    // When there are no warnings, no card is added, so the bottom column stays empty.
    if (warnings.empty()) return;
    auto* card = ui::card("warningCard", m_bottom);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(18, 14, 18, 14);
    v->addWidget(ui::label(QStringLiteral("Warnings (%1)").arg(grouped(static_cast<std::int64_t>(warnings.size()))),
                           "sectionTitle", card));
    QStringList lines;
    // At most ten warnings are listed, and the heading still shows the full count. For example, 13
    // warnings give "Warnings (13)", ten lines, and "...and 3 more".
    for (std::size_t i = 0; i < warnings.size() && i < 10; ++i) lines << QStringLiteral("- %1").arg(qs(warnings[i]));
    if (warnings.size() > 10)
        lines << QStringLiteral("...and %1 more").arg(grouped(static_cast<std::int64_t>(warnings.size() - 10)));
    auto* text = ui::wrapped(lines.join('\n'), nullptr, card);
    text->setObjectName("runWarnings");
    v->addWidget(text);
    col->addWidget(card);
}

}  // namespace orvane::desktop
