/*
 * Renders the allocation preview held by AllocationScreen as a column of cards, and rebuilds it in
 * full on every refresh. When no preview exists, refresh shows a single Generate Preview card.
 * Otherwise it shows a header with Run Allocation, four summary figure cards, the error and
 * warning cards, and a two-column grid of per-overhead distributions from renderDistributions. The
 * buttons only forward to AllocationScreen (generatePreview, runAllocation) and read its busy
 * state when they are built, so the tab must be refreshed after that state changes for their
 * labels and enabled state to follow.
 */
#include "stages/allocation/previewtab.h"

#include "reference/vocabulary.h"
#include "shell/ui.h"
#include "stages/allocation/allocationscreen.h"
#include "stages/allocation/allocationui.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace orvane::desktop {

using allocationui::aed;
using allocationui::qs;

// m_body is the tab's permanent layout, with an 8-pixel top gap; each refresh swaps the content
// placed inside it.
PreviewTab::PreviewTab(AllocationScreen& screen, QWidget* parent) : QWidget(parent), m_screen(screen) {
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(0, 8, 0, 0);
}

void PreviewTab::renderEmpty(QVBoxLayout* col) {
    auto* card = ui::card("card", m_content);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(18, 18, 18, 18);
    v->addWidget(ui::wrapped("Click \"Generate Preview\" to see how overhead costs will be allocated.", "muted", card));
    auto* b = ui::button("Generate Preview", "primary", card);
    b->setEnabled(!m_screen.busy());
    connect(b, &QPushButton::clicked, this, [this] { m_screen.generatePreview(); });
    v->addWidget(b, 0, Qt::AlignLeft);
    col->addWidget(card);
}

void PreviewTab::refresh() {
    // Each call starts from a fresh column obtained through ui::freshContent, so everything below
    // is rebuilt rather than updated in place, and new widgets are parented to m_content.
    auto* col = ui::freshContent(m_content, m_body);
    const auto& preview = m_screen.preview();
    if (!preview) {
        renderEmpty(col);
        col->addStretch(1);
        return;
    }
    const auto& p = *preview;
    auto* head = ui::card("card", m_content);
    auto* hv = new QHBoxLayout(head);
    hv->setContentsMargins(18, 14, 18, 14);
    auto* titles = new QVBoxLayout();
    titles->addWidget(ui::label("Allocation Preview", "sectionTitle", head));
    titles->addWidget(ui::label(p.canProceed ? "Ready to run allocation" : "Fix errors first", p.canProceed ? "muted" : "error", head));
    hv->addLayout(titles, 1);
    // Run is enabled only when the preview reports canProceed and no operation is running; while
    // busy, the label reads Running... instead.
    auto* run = ui::button(m_screen.busy() ? "Running..." : "Run Allocation", "primary", head);
    run->setObjectName("runAllocation");
    run->setEnabled(p.canProceed && !m_screen.busy());
    connect(run, &QPushButton::clicked, this, [this] { m_screen.runAllocation(); });
    hv->addWidget(run, 0, Qt::AlignVCenter);
    col->addWidget(head);

    auto* cards = new QHBoxLayout();
    // An English locale fixes the decimal point and one decimal place, so 12.345 shows as "12.3%
    // of total" whatever the system locale.
    const QString overheadShare = QLocale(QLocale::English).toString(p.summary.overheadPercentage, 'f', 1) + "% of total";
    // Each entry holds a caption, a main figure and an optional third line; Total Cost leaves the
    // third empty, and the loop below skips empty third lines.
    const std::array<std::array<QString, 3>, 4> figures = {{
        {"Total Cost", aed(p.summary.totalCost), ""},
        {"Overhead", aed(p.summary.overheadCost), overheadShare},
        {"Final CCs", aed(p.summary.finalCost), QStringLiteral("%1 cost centers").arg(p.summary.finalCostCenterCount)},
        {"Method", allocationui::methodTitle(p.method), QStringLiteral("%1 overhead CCs").arg(p.summary.overheadCostCenterCount)},
    }};
    for (const auto& f : figures) {
        auto* card = ui::card("card", m_content);
        auto* v = new QVBoxLayout(card);
        v->addWidget(ui::label(f[0], "muted", card));
        v->addWidget(ui::label(f[1], "sectionTitle", card));
        if (!f[2].isEmpty()) v->addWidget(ui::label(f[2], "muted", card));
        v->addStretch(1);
        cards->addWidget(card, 1);
    }
    col->addLayout(cards);

    // Two passes over the same list put every error card before every warning card and keep the
    // original order within each group; a severity other than these two is never shown.
    for (const char* severity : {"error", "warning"}) {
        for (const auto& w : p.warnings) {
            if (w.severity != severity) continue;
            auto* card = ui::card(w.severity == "error" ? "dangerCard" : "warningCard", m_content);
            auto* v = new QVBoxLayout(card);
            // The name and message are HTML-escaped because they sit inside bold markup in the
            // same string.
            v->addWidget(ui::wrapped(QStringLiteral("<b>%1</b> \u2014 %2").arg(qs(w.costCenterName).toHtmlEscaped(),
                                                                              qs(w.message).toHtmlEscaped()),
                                     nullptr, card));
            v->addWidget(ui::wrapped(qs(w.suggestion), "muted", card));
            col->addWidget(card);
        }
    }
    renderDistributions(col);
    col->addStretch(1);
}

void PreviewTab::renderDistributions(QVBoxLayout* col) {
    // The preview is dereferenced without a check, so this must only be called after refresh has
    // confirmed that a preview exists.
    const auto& p = *m_screen.preview();
    col->addWidget(ui::label("Overhead Distribution Preview", "sectionTitle", m_content));
    auto* grid = new QGridLayout();
    grid->setSpacing(12);
    int i = 0;
    for (const auto& o : p.overheadPreviews) {
        auto* card = ui::card("card", m_content);
        auto* v = new QVBoxLayout(card);
        v->setContentsMargins(14, 10, 14, 10);
        auto* top = new QHBoxLayout();
        top->addWidget(ui::wrapped(QStringLiteral("<b>%1</b><br><span style='font-size:9pt'>Using: %2</span>")
                                       .arg(qs(o.costCenterName).toHtmlEscaped(),
                                            qs(reference::statisticLabel(o.selectedStatistic)).toHtmlEscaped()),
                                   nullptr, card),
                       1);
        top->addWidget(ui::label(aed(o.originalCost) + " to allocate", "muted", card), 0, Qt::AlignTop);
        v->addLayout(top);
        if (o.distribution.empty()) v->addWidget(ui::label("No distribution data available", "muted", card));
        // Only the first five recipients are listed, in stored order; with seven recipients the
        // line below reads "+2 more cost centers".
        for (std::size_t k = 0; k < o.distribution.size() && k < 5; ++k) {
            const auto& s = o.distribution[k];
            auto* line = new QHBoxLayout();
            line->addWidget(ui::label(qs(s.toCostCenterName), nullptr, card), 1);
            line->addWidget(ui::label(QLocale(QLocale::English).toString(s.percentage, 'f', 1) + "%", "muted", card));
            line->addSpacing(12);
            line->addWidget(ui::label(aed(s.amount), nullptr, card));
            v->addLayout(line);
        }
        if (o.distribution.size() > 5)
            v->addWidget(ui::label(QStringLiteral("+%1 more cost centers").arg(o.distribution.size() - 5), "muted", card));
        // Cards fill a two-column grid row by row, so card index 4 lands at row 2, column 0.
        grid->addWidget(card, i / 2, i % 2);
        ++i;
    }
    col->addLayout(grid);
}

}  // namespace orvane::desktop
