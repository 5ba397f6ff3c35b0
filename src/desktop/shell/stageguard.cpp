/*
 * Decides for one stage whether to show a spinner, a locked page or the stage's own screen, and
 * decides again whenever the ShellContext reports a new workflow state or workspace. All three
 * views live in one QStackedWidget. The spinner is made up front. The screen is built by the
 * factory the first time it is needed and then kept. The locked page is rebuilt only when its
 * message or blockers change. LockedStagePage lists every stage, marking steps as done, the
 * blocker and the current one, and adds a button that navigates if the reason supplies an action.
 */
#include "shell/stageguard.h"

#include "common/log.h"
#include "app/theme.h"
#include "shell/icons.h"
#include "shell/shellcontext.h"
#include "shell/spinner.h"
#include "shell/ui.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace orvane::desktop {

using workflow::StageInfo;

LockedStagePage::LockedStagePage(ShellContext& ctx, const StageInfo& stage, const workflow::LockReason& reason,
                                 QWidget* parent)
    : QWidget(parent) {
    setObjectName("lockedStagePage");
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto* card = ui::card("card", this);
    card->setMaximumWidth(640);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(32, 28, 32, 28);
    col->setSpacing(12);

    auto* icon = new QLabel(card);
    icon->setPixmap(icons::lock(40, themeColors().mutedText));
    col->addWidget(icon, 0, Qt::AlignHCenter);
    auto* heading = ui::label(QString::fromUtf8(stage.label) + " Locked", "pageTitle", card);
    heading->setObjectName("lockedHeading");
    heading->setAlignment(Qt::AlignCenter);
    col->addWidget(heading);
    auto* message = ui::wrapped(QString::fromStdString(reason.message), "pageSubtitle", card);
    message->setObjectName("lockedMessage");
    message->setAlignment(Qt::AlignCenter);
    col->addWidget(message);

    auto* box = ui::card("softCard", card);
    auto* boxCol = new QVBoxLayout(box);
    boxCol->setContentsMargins(16, 12, 16, 12);
    boxCol->setSpacing(6);
    boxCol->addWidget(ui::label("DOH Clinical Costing Workflow", "sectionTitle", box));
    // Only the first blocker is marked. With no blockers, or if findStage returns null, the locked
    // stage itself sets the done line.
    const StageInfo* blocker =
        reason.blockedBy.empty() ? nullptr : workflow::findStage(reason.blockedBy.front());
    // Stages with a lower step than this count as done. For example, stage 5 blocked by stage 3
    // shows ticks on steps 1 and 2, "Complete this first" on 3 and "You are here" on 5.
    const int doneBefore = blocker ? blocker->step : stage.step;
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    int row = 0;
    for (const auto& s : workflow::stages()) {
        const bool done = s.step < doneBefore;
        const bool isBlocker = blocker && s.step == blocker->step;
        const bool isHere = s.step == stage.step;
        auto* number = ui::label(done ? QStringLiteral("\u2713") : QString::number(s.step), "stepNumber", box);
        number->setProperty("done", done);
        if (isBlocker) number->setProperty("state", "blocker");
        else if (isHere) number->setProperty("state", "here");
        QString text = QString::fromUtf8(s.label);
        // An empty dohNumeral string adds no "(Stage …)" suffix.
        if (*s.dohNumeral) text += QStringLiteral("  (Stage %1)").arg(QString::fromUtf8(s.dohNumeral));
        auto* label = ui::label(text, done ? "muted" : nullptr, box);
        grid->addWidget(number, row, 0);
        grid->addWidget(label, row, 1);
        if (isBlocker) {
            auto* mark = ui::label("Complete this first", nullptr, box);
            mark->setObjectName("blockerMark");
            mark->setStyleSheet("font-weight: 600;");
            grid->addWidget(mark, row, 2, Qt::AlignRight);
        } else if (isHere) {
            auto* mark = ui::label("You are here", "muted", box);
            mark->setObjectName("hereMark");
            grid->addWidget(mark, row, 2, Qt::AlignRight);
        }
        ++row;
    }
    grid->setColumnStretch(1, 1);
    boxCol->addLayout(grid);
    col->addWidget(box);

    // The action button needs both a label and a path. Either one alone shows no button.
    if (reason.actionLabel && reason.actionPath) {
        auto* action = ui::button(QString::fromStdString(*reason.actionLabel), "primary", card);
        action->setObjectName("lockedAction");
        const QString path = QString::fromStdString(*reason.actionPath);
        // The path is captured by value, but ctx is captured by reference, so the ShellContext
        // must outlive this page.
        connect(action, &QPushButton::clicked, this, [&ctx, path] { ctx.navigate(path); });
        col->addWidget(action, 0, Qt::AlignHCenter);
    }

    auto* center = new QHBoxLayout();
    center->addStretch(1);
    center->addWidget(card, 4);
    center->addStretch(1);
    outer->addLayout(center);
    outer->addStretch(1);
}

StageGuard::StageGuard(ShellContext& ctx, const StageInfo& stage, ScreenFactory factory, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_stage(stage), m_factory(std::move(factory)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    col->addWidget(m_stack);
    m_spinner = new Spinner(workflow::kLoadingWorkflowMessage, m_stack);
    m_stack->addWidget(m_spinner);
    connect(&ctx, &ShellContext::workflowStateChanged, this, &StageGuard::update);
    connect(&ctx, &ShellContext::workspaceChanged, this, &StageGuard::update);
    connect(&ctx, &ShellContext::tabRequested, this, [this](const QString& route, const QString& tabId) {
        // A tab request for this route that comes before the screen exists is kept, and showScreen
        // replays it. Once the screen exists, nothing is stored here.
        if (!m_screen && route == QLatin1String(m_stage.route)) m_pendingTab = tabId;
    });
    update();
}

void StageGuard::showScreen() {
    if (!m_screen) {
        // A missing factory, or one that returns null, gives an empty placeholder widget, so the
        // stack always has a screen to show.
        m_screen = m_factory ? m_factory(m_ctx) : nullptr;
        if (!m_screen) m_screen = new QWidget();
        m_stack->addWidget(m_screen);
    }
    m_stack->setCurrentWidget(m_screen);
    m_mode = "screen";
    // std::exchange clears the pending tab as it is re-emitted, so the request is replayed once.
    if (!m_pendingTab.isEmpty()) emit m_ctx.tabRequested(QString::fromUtf8(m_stage.route), std::exchange(m_pendingTab, {}));
}

void StageGuard::update() {
    if (!m_ctx.activeWorkspaceId()) {
        // Without a workspace the screen itself asks for one.
        showScreen();
        return;
    }
    const auto& state = m_ctx.workflowState();
    if (!state) {
        // Until the first workflow computation settles, the spinner shows. If it settles with
        // still no state, the screen is shown without a gate and a log line records it.
        if (!m_ctx.workflowSettled()) {
            m_stack->setCurrentWidget(m_spinner);
            m_mode = "loading";
            return;
        }
        log::write("GatedPage", "gateData not available, rendering children without gate check");
        showScreen();
        return;
    }
    const auto reason = workflow::getStageLockReason(state, m_stage.id);
    if (!reason) {
        showScreen();
        return;
    }
    // Rebuild the locked page only when what it says changes.
    QString key = QString::fromStdString(reason->message);
    // For example, message "M" with blockers a and b gives the key "M|a|b".
    for (const auto& b : reason->blockedBy) key += "|" + QString::fromStdString(b);
    if (!m_locked || key != m_lockKey) {
        // The old page goes on the next event loop turn. m_locked is a QPointer, so it would read
        // null if the page were deleted elsewhere.
        if (m_locked) m_locked->deleteLater();
        auto* scroll = new QScrollArea(m_stack);
        scroll->setWidgetResizable(true);
        // The page is created without a parent; setWidget places it inside the scroll area.
        scroll->setWidget(new LockedStagePage(m_ctx, m_stage, *reason));
        m_locked = scroll;
        m_stack->addWidget(scroll);
        m_lockKey = key;
    }
    m_stack->setCurrentWidget(m_locked);
    m_mode = "locked";
}

}  // namespace orvane::desktop
