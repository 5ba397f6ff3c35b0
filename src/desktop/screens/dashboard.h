#pragma once
// The Dashboard (route "/"): active period, whole-store figures, quick actions
// and the costing progress list.

#include "store/storagestats.h"

#include <QWidget>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace orvane::desktop {

class ShellContext;

class DashboardScreen : public QWidget {
    Q_OBJECT
public:
    explicit DashboardScreen(ShellContext& ctx, QWidget* parent = nullptr);
    // The text of the active-period line (tests).
    QString periodText() const;
    bool loading() const { return m_loading; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void showStats(const store::StorageStats& stats);
    void refreshPeriod();

    ShellContext& m_ctx;
    QStackedWidget* m_stack;
    QWidget* m_periodBox;
    QLabel* m_periodLabel;
    QLabel* m_deadline;
    QLabel* m_badge;
    QLabel* m_figures[3];
    QVBoxLayout* m_steps;
    bool m_loading = false;
};

}  // namespace orvane::desktop
