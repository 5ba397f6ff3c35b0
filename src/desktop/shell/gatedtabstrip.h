#pragma once
// The tab strip of stages with tabs. Each tab shows its label and a badge by
// status (tick complete, "!" or its badge warning, lock locked, "opt"
// optional, its badge otherwise). A locked tab does not open: choosing or
// pointing at it shows a pop-up with the lock message and, with an action
// label, a "{actionLabel} →" button that opens the first blocking tab.
//
// Statuses come from the screen (setTabGate) or, for the Encounters and
// Allocation tabs, from the workflow (applyWorkflowGating). A tab without a
// gate is "available".

#include "workflow/workflowstate.h"

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;
class QStackedWidget;
class QToolButton;

namespace orvane::desktop {

class TabLockPopup;

class GatedTabStrip : public QWidget {
    Q_OBJECT
public:
    explicit GatedTabStrip(QWidget* parent = nullptr);

    void addTab(const QString& id, const QString& label, const QString& badge = {});
    void setTabBadge(const QString& id, const QString& badge);
    // A status of Current is ignored: the open tab is always "current".
    void setTabGate(const QString& id, workflow::StageStatus status,
                    const std::optional<workflow::LockReason>& lock = std::nullopt);
    // Gates every tab whose id is a workflow tab (Encounters, Allocation) from the state.
    void applyWorkflowGating(const workflow::MaybeState& state);

    QString currentTab() const { return m_current; }
    // Opens a tab; refuses (returns false) a locked or unknown tab.
    bool setCurrentTab(const QString& id);
    // The status shown for a tab (Current for the open one).
    workflow::StageStatus tabStatus(const QString& id) const;
    QStringList tabIds() const;
    // The pop-up of a locked tab, while it is shown (tests).
    QWidget* lockPopup() const;

signals:
    void currentTabChanged(const QString& id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Tab {
        QString id;
        QString label;
        QString badge;
        workflow::StageStatus status = workflow::StageStatus::Available;
        std::optional<workflow::LockReason> lock;
        QToolButton* button = nullptr;
    };
    Tab* find(const QString& id);
    const Tab* find(const QString& id) const;
    void refreshButton(Tab& tab);
    void showLockPopup(Tab& tab);
    void hideLockPopup();

    std::vector<Tab> m_tabs;
    QString m_current;
    QHBoxLayout* m_layout;
    QPointer<TabLockPopup> m_popup;
};

// The strip over a stack of pages, one page per tab.
class GatedTabs : public QWidget {
    Q_OBJECT
public:
    explicit GatedTabs(QWidget* parent = nullptr);
    GatedTabStrip* strip() const { return m_strip; }
    void addTab(const QString& id, const QString& label, QWidget* page, const QString& badge = {});
    QWidget* page(const QString& id) const;
    bool setCurrentTab(const QString& id) { return m_strip->setCurrentTab(id); }
    QString currentTab() const { return m_strip->currentTab(); }

signals:
    void currentTabChanged(const QString& id);

private:
    GatedTabStrip* m_strip;
    QStackedWidget* m_stack;
    std::vector<std::pair<QString, QWidget*>> m_pages;
};

}  // namespace orvane::desktop
