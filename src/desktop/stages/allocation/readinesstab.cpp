/*
 * Shows whether each overhead cost centre has the driver statistic data it needs before
 * allocation, and lets the user act on that. Every refresh recomputes a ReadinessTable from the
 * screen's data and configured overrides and keeps it in m_table for table() and the render
 * helpers. It then rebuilds the whole column: summary and Auto-fill cards, the checklist, the
 * ready and missing lists, and finally the minutes import panel, which is shown even when there
 * are no overhead rows. Actions are forwarded to AllocationScreen, and the minutes outcome comes
 * back through setMinutesResult, which stores it and refreshes.
 */
#include "stages/allocation/readinesstab.h"

#include "app/theme.h"
#include "shell/gatedtabstrip.h"
#include "shell/ui.h"
#include "stages/allocation/allocationscreen.h"
#include "stages/allocation/allocationui.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane::desktop {

using allocationui::qs;

ReadinessTab::ReadinessTab(AllocationScreen& screen, QWidget* parent) : QWidget(parent), m_screen(screen) {
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(0, 8, 0, 0);
}

// The result is kept in members because refresh rebuilds the panel from scratch; without them the
// message would vanish on the next refresh.
void ReadinessTab::setMinutesResult(const QString& text, bool error) {
    m_minutesResult = text;
    m_minutesError = error;
    refresh();
}

void ReadinessTab::refresh() {
    auto* col = ui::freshContent(m_content, m_body);
    // The table is rebuilt on every refresh rather than cached, so renderSummary and renderLists
    // always read figures that match the current data and overrides.
    m_table = allocation::buildReadinessTable(m_screen.data(), m_screen.config().overrides);
    // With no rows, the summary and lists are skipped entirely, leaving only this message and the
    // minutes panel.
    if (m_table.rows.empty()) {
        auto* card = ui::card("card", m_content);
        auto* v = new QVBoxLayout(card);
        v->addWidget(ui::wrapped("No overhead cost centers found. Configure cost center types first.", "muted", card));
        col->addWidget(card);
    } else {
        renderSummary(col);
        renderLists(col);
    }
    col->addWidget(minutesPanel());
    col->addStretch(1);
}

void ReadinessTab::renderSummary(QVBoxLayout* col) {
    auto* card = ui::card("card", m_content);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(18, 14, 18, 14);
    auto* top = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->addWidget(ui::label("Allocation Readiness", "sectionTitle", card));
    auto* headline = ui::label(qs(m_table.headline()), "muted", card);
    headline->setObjectName("readinessHeadline");
    titles->addWidget(headline);
    top->addLayout(titles, 1);
    auto* figures = new QVBoxLayout();
    figures->addWidget(ui::label("Data Completeness", "muted", card), 0, Qt::AlignRight);
    figures->addWidget(ui::label(QStringLiteral("%1%").arg(m_table.completenessPercent), "figure", card), 0, Qt::AlignRight);
    top->addLayout(figures);
    v->addLayout(top);
    auto* bar = new QProgressBar(card);
    bar->setRange(0, 100);
    bar->setValue(m_table.completenessPercent);
    bar->setTextVisible(false);
    // The tone property picks the bar's style: success only when allReady() holds, and warning
    // otherwise, including for a partly complete table.
    bar->setProperty("tone", m_table.allReady() ? "success" : "warning");
    v->addWidget(bar);
    v->addWidget(ui::label(QStringLiteral("Auto-filled (%1)   \u2022   Manual (%2)   \u2022   Missing (%3)")
                               .arg(m_table.autoCount)
                               .arg(m_table.manualCount)
                               .arg(m_table.missingCount),
                           "muted", card));
    auto* actions = new QHBoxLayout();
    actions->addWidget(allocationui::methodSelector(m_screen, false, card), 1);
    auto* preview = ui::button("Generate Preview", "primary", card);
    preview->setObjectName("generatePreview");
    // Preview generation is allowed only when allReady() holds and the screen isn't busy.
    preview->setEnabled(m_table.allReady() && !m_screen.busy());
    connect(preview, &QPushButton::clicked, this, [this] { m_screen.generatePreview(); });
    actions->addWidget(preview);
    v->addLayout(actions);
    col->addWidget(card);

    auto* fill = ui::card("softCard", m_content);
    auto* fv = new QHBoxLayout(fill);
    fv->setContentsMargins(16, 12, 16, 12);
    auto* ft = new QVBoxLayout();
    ft->addWidget(ui::label("Auto-fill from GL & Encounters", "sectionTitle", fill));
    ft->addWidget(ui::wrapped("Automatically populates TotalExp, salary stats, and patient volumes", "muted", fill));
    fv->addLayout(ft, 1);
    // The label and enabled state reflect the busy state only as of this refresh.
    auto* autoFill = ui::button(m_screen.busy() ? "Processing..." : "Auto-fill Now", nullptr, fill);
    autoFill->setObjectName("autoFillNow");
    autoFill->setEnabled(!m_screen.busy());
    connect(autoFill, &QPushButton::clicked, this, [this] { m_screen.autoFill(); });
    fv->addWidget(autoFill, 0, Qt::AlignVCenter);
    col->addWidget(fill);
}

void ReadinessTab::renderLists(QVBoxLayout* col) {
    auto* checklist = ui::card("card", m_content);
    auto* cv = new QVBoxLayout(checklist);
    cv->setContentsMargins(18, 14, 18, 14);
    cv->addWidget(ui::label("Pre-allocation Checklist", "sectionTitle", checklist));
    auto* grid = new QGridLayout();
    int i = 0;
    for (const auto& g : m_table.checklist) {
        // Each checklist entry gets a tick or cross in the theme's success or danger colour, then
        // Ready or Missing, then its escaped label.
        auto* l = ui::label(QStringLiteral("<span style='color:%1'>%2</span> %3: %4")
                                .arg((g.ready ? themeColors().success : themeColors().danger).name(), g.ready ? "\u2713" : "\u2717",
                                     g.ready ? "Ready" : "Missing", qs(g.label).toHtmlEscaped()),
                            nullptr, checklist);
        // This is forced to rich text so the coloured span renders as markup rather than as
        // literal tags.
        l->setTextFormat(Qt::RichText);
        // Entries fill two columns row by row, so the third entry starts row 1.
        grid->addWidget(l, i / 2, i % 2);
        ++i;
    }
    cv->addLayout(grid);
    col->addWidget(checklist);

    auto* ready = ui::card("card", m_content);
    auto* rv = new QVBoxLayout(ready);
    rv->setContentsMargins(18, 14, 18, 14);
    rv->addWidget(ui::label(QStringLiteral("Ready for Allocation (%1)").arg(m_table.readyCount), "sectionTitle", ready));
    auto* rows = new QGridLayout();
    rows->setHorizontalSpacing(16);
    int r = 0;
    // Only ready rows are listed, in table order; r counts only the rows actually placed, so
    // skipped entries leave no blank grid rows.
    for (const auto& row : m_table.rows) {
        if (!row.ready) continue;
        rows->addWidget(ui::label(qs(row.name), nullptr, ready), r, 0);
        rows->addWidget(ui::label(QStringLiteral("Uses: %1").arg(qs(row.label)), "muted", ready), r, 1);
        rows->addWidget(ui::label(row.source == "auto" ? "Auto-filled" : "Manual", "muted", ready), r, 2);
        rows->addWidget(ui::label(QStringLiteral("%1/%2 recipients").arg(row.withValues).arg(row.totalRecipients), "muted", ready), r, 3);
        // The fallback column is filled only for rows that use a fallback driver; column 1 is
        // stretched below so the other columns stay compact.
        if (row.usesFallback) rows->addWidget(ui::label("Fallback driver", "highlight", ready), r, 4);
        ++r;
    }
    rows->setColumnStretch(1, 1);
    rv->addLayout(rows);
    col->addWidget(ready);

    // The missing card appears only when missingCount is non-zero.
    if (m_table.missingCount == 0) return;
    auto* missing = ui::card("warningCard", m_content);
    auto* mv = new QVBoxLayout(missing);
    mv->setContentsMargins(18, 14, 18, 14);
    mv->addWidget(ui::label(QStringLiteral("Missing Data (%1)").arg(m_table.missingCount), "sectionTitle", missing));
    mv->addWidget(ui::wrapped("These overhead CCs need driver statistic values entered manually", "muted", missing));
    // When missingCount is non-zero but there are no missing blocks, a generic no-driver message
    // stands in for the per-statistic lines.
    if (m_table.missingBlocks.empty())
        mv->addWidget(ui::wrapped("One or more overhead cost centers have no DOH driver configured. Configure a driver first.",
                                  nullptr, missing));
    for (const auto& block : m_table.missingBlocks) {
        auto* line = new QHBoxLayout();
        QStringList names;
        for (const auto& n : block.neededBy) names << qs(n);
        // The two-argument arg fills %1 and %2, and the chained arg then fills the lowest
        // remaining marker, %3, with the recipient count; names are joined before they are
        // escaped.
        line->addWidget(ui::wrapped(QStringLiteral("<b>%1</b><br>Needed by: %2<br>Missing recipients: %3")
                                        .arg(qs(block.label).toHtmlEscaped(), names.join(", ").toHtmlEscaped())
                                        .arg(block.missingRecipients),
                                    nullptr, missing),
                        1);
        auto* enter = ui::button("Enter Values", nullptr, missing);
        // Values are entered on the config tab, so this button only switches to it.
        connect(enter, &QPushButton::clicked, this, [this] { m_screen.tabs()->setCurrentTab("config"); });
        line->addWidget(enter, 0, Qt::AlignVCenter);
        mv->addLayout(line);
    }
    col->addWidget(missing);
}

QWidget* ReadinessTab::minutesPanel() {
    auto* card = ui::card("softCard", m_content);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 12, 16, 12);
    v->addWidget(ui::label("Optional Minutes Feeds (ICU / Vent / OR)", "sectionTitle", card));
    v->addWidget(ui::wrapped("Import ClaimID-keyed minutes to improve ICU and theatre allocation drivers. This data is used "
                             "for more accurate allocation of critical care and operating room overhead costs.",
                             "muted", card));
    v->addWidget(ui::wrapped("Columns: ClaimID, ICUMinutes, VentMinutes, ProcedureMinutes, AnaesthesiaMinutes (optional).",
                             "muted", card));
    auto* row = new QHBoxLayout();
    auto* button = ui::button(m_screen.busy() ? "Importing..." : "Import Minutes File", nullptr, card);
    button->setObjectName("importMinutes");
    button->setEnabled(!m_screen.busy());
    connect(button, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, "Import ICU/OR Minutes (Optional)", {},
                                                          "CSV Files (*.csv);;Excel Files (*.xlsx *.xls);;All Files (*)");
        // An empty path means the dialog was cancelled, and no import starts.
        if (!path.isEmpty()) m_screen.importMinutes(path);
    });
    row->addWidget(button);
    // With no result, a stretch keeps the button left-aligned; with one, the result label takes
    // the spare width and is styled as an error when the last import failed.
    if (!m_minutesResult.isEmpty()) {
        auto* result = ui::wrapped(m_minutesResult, m_minutesError ? "error" : "muted", card);
        result->setObjectName("minutesResult");
        row->addWidget(result, 1);
    } else {
        row->addStretch(1);
    }
    v->addLayout(row);
    return card;
}

}  // namespace orvane::desktop
