/*
 * Builds the Costing stage's approval card from the screen's latest run, discarding and rebuilding
 * the content on every refresh. refresh() reads the run, the manifest, the blocking-finding count
 * and the busy, submitted and approving flags from CostingScreen, then picks one of three layouts.
 * The three layouts are: no run, an approved run with a button on to reconciliation, or the run's
 * figures with at most one notice and the approval button. A click on that button only calls
 * CostingScreen::approveCosting, so the screen must call refresh again after its state changes for
 * the button's text and enabled state to follow. noticeText reads the notice back through its
 * object name.
 */
#include "stages/costing/approvetab.h"

#include "common/money.h"
#include "common/text.h"
#include "costing/costingrun.h"
#include "shell/shellcontext.h"
#include "shell/ui.h"
#include "stages/costing/costingscreen.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane::desktop {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// m_body lives as long as the tab; each refresh hands it to ui::freshContent together with
// m_content to obtain the column it fills.
ApproveTab::ApproveTab(CostingScreen& screen, QWidget* parent) : QWidget(parent), m_screen(screen) {
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(0, 8, 0, 0);
}

QString ApproveTab::noticeText() const {
    // The lookup is by object name under the current content, so the result is empty before the
    // first refresh and on every path where no notice box was added.
    auto* l = m_content ? m_content->findChild<QLabel*>("approveNotice") : nullptr;
    return l ? l->text() : QString();
}

void ApproveTab::refresh() {
    auto* col = ui::freshContent(m_content, m_body);
    // Cleared before any early return, so approveButton() is null on the no-run and approved
    // layouts, which never create a button.
    m_approve = nullptr;
    const auto& run = m_screen.data().run;
    auto* card = ui::card("card", m_content);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(20, 18, 20, 18);
    v->setSpacing(10);
    col->addWidget(card);
    col->addStretch(1);
    if (!run) {
        v->addWidget(ui::label("No costing run available. Run costing first.", "muted", card));
        return;
    }
    if (run->status == "approved") {
        v->addWidget(ui::label("Costing Approved", "sectionTitle", card));
        v->addWidget(ui::label(QStringLiteral("Approved on %1")
                                   .arg(run->approvedAt ? qs(costing::formatLocalDateTime(*run->approvedAt))
                                                        : QStringLiteral("N/A")),
                               "muted", card));
        auto* next = ui::button("Proceed to Reconciliation \u2192", "primary", card);
        next->setObjectName("proceedToReconciliation");
        connect(next, &QPushButton::clicked, this, [this] { m_screen.context().navigate("/reconciliation"); });
        v->addWidget(next, 0, Qt::AlignLeft);
        return;
    }
    v->addWidget(ui::label("Approve Costing Results", "sectionTitle", card));
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(16);
    // A recorded warning count takes precedence; without one, the length of the warnings list is
    // used. For example, no count with 3 listed warnings shows 3.
    const auto warnings = run->warningCount.value_or(static_cast<std::int64_t>(run->warnings.size()));
    const std::pair<const char*, QString> rows[] = {
        {"Total Cost:", qs(money::formatAed(run->totalCost, money::kAedWhole))},
        {"Records:", qs(text::groupDigits(run->recordCount))},
        {"Run Date:", qs(costing::formatLocalDateTime(run->createdAt))},
        {"Warnings:", qs(text::groupDigits(warnings))}};
    int r = 0;
    for (const auto& [label, value] : rows) {
        grid->addWidget(ui::label(label, "muted", card), r, 0);
        grid->addWidget(ui::label(value, nullptr, card), r, 1);
        ++r;
    }
    grid->setColumnStretch(1, 1);
    v->addLayout(grid);
    const bool blocked = m_screen.approvalBlocked();
    // Only one notice is chosen, in this priority: missing manifest, then blocking findings, then
    // warnings. The danger styling follows `blocked` even when the manifest message is the one
    // shown.
    QString notice;
    if (!m_screen.data().manifest)
        notice = QString::fromLatin1(costing::kNoManifestMessage);
    else if (blocked)
        notice = QStringLiteral("Approval blocked: %1 critical/major finding(s) remain unresolved.")
                     .arg(qs(text::groupDigits(m_screen.blockingFindingCount())));
    else if (warnings > 0)
        notice = QStringLiteral("There are %1 warnings from the costing run.").arg(qs(text::groupDigits(warnings)));
    if (!notice.isEmpty()) {
        auto* box = ui::card(blocked ? "dangerCard" : "warningCard", card);
        auto* bv = new QVBoxLayout(box);
        auto* l = ui::wrapped(notice, blocked ? "error" : nullptr, box);
        l->setObjectName("approveNotice");
        bv->addWidget(l);
        v->addWidget(box);
    }
    // The "Approving..." text comes from the approving flag at the time of this refresh and does
    // not update on its own. The button is disabled while approval is blocked, after submission,
    // or while the screen is busy.
    m_approve = ui::button(m_screen.approving() ? "Approving..." : "Approve Costing Results", "primary", card);
    m_approve->setObjectName("approveCosting");
    m_approve->setEnabled(!blocked && !m_screen.submitted() && !m_screen.busy());
    connect(m_approve, &QPushButton::clicked, this, [this] { m_screen.approveCosting(); });
    v->addWidget(m_approve, 0, Qt::AlignLeft);
    v->addWidget(ui::wrapped("Approving confirms all critical and major findings are resolved and results are ready for "
                             "reconciliation.",
                             "muted", card));
}

}  // namespace orvane::desktop
