#pragma once
// The bar at the bottom of the content area with the next action and the
// overall progress, on the stage routes that carry it.

#include "workflow/workflowstate.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace orvane::desktop {

class ShellContext;

struct NextActionView {
    bool visible = false;
    QString message;
    std::optional<workflow::NextAction> action;  // none: no button
};

// What the bar shows for a route (pure, for tests).
NextActionView nextActionView(bool hasWorkspace, const QString& route,
                              const std::optional<workflow::NextAction>& nextAction, int progress);

class NextActionBar : public QWidget {
    Q_OBJECT
public:
    NextActionBar(ShellContext& ctx, QWidget* parent = nullptr);
    QString messageText() const;
    QPushButton* actionButton() const { return m_button; }

private:
    void refresh();

    ShellContext& m_ctx;
    QLabel* m_message;
    QPushButton* m_button;
    QProgressBar* m_progress;
    QLabel* m_percent;
    std::optional<workflow::NextAction> m_action;
};

}  // namespace orvane::desktop
