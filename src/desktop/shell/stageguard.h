#pragma once
// Wraps a stage screen: shows the locked page instead of a locked stage, a
// spinner while the first workflow computation runs, and the screen itself
// otherwise. The screen is created the first time it is shown.

#include "shell/screenregistry.h"
#include "workflow/workflowstate.h"

#include <QPointer>
#include <QWidget>

class QStackedWidget;

namespace orvane::desktop {

class ShellContext;
class Spinner;

// The page shown in place of a locked stage.
class LockedStagePage : public QWidget {
    Q_OBJECT
public:
    LockedStagePage(ShellContext& ctx, const workflow::StageInfo& stage, const workflow::LockReason& reason,
                    QWidget* parent = nullptr);
};

class StageGuard : public QWidget {
    Q_OBJECT
public:
    StageGuard(ShellContext& ctx, const workflow::StageInfo& stage, ScreenFactory factory, QWidget* parent = nullptr);

    // The stage screen, once created.
    QWidget* screen() const { return m_screen; }
    // "locked", "loading" or "screen" (tests).
    QString mode() const { return m_mode; }

private:
    void update();
    void showScreen();

    ShellContext& m_ctx;
    const workflow::StageInfo& m_stage;
    ScreenFactory m_factory;
    QStackedWidget* m_stack;
    Spinner* m_spinner;
    QPointer<QWidget> m_locked;
    QPointer<QWidget> m_screen;
    QString m_mode;
    QString m_lockKey;
    QString m_pendingTab;  // asked for before the screen existed
};

}  // namespace orvane::desktop
