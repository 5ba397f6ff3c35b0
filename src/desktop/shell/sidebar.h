#pragma once
// The sidebar: title and collapse toggle, workspace switcher, Dashboard, the
// nine stages with their status marks and lock tooltips, and the links under
// the separator. Expanded or collapsed.

#include <QMap>
#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;
class QVBoxLayout;
class QPushButton;

namespace orvane::desktop {

class ShellContext;

class WorkspaceSwitcher : public QWidget {
    Q_OBJECT
public:
    WorkspaceSwitcher(ShellContext& ctx, QWidget* parent = nullptr);
    void setCollapsed(bool collapsed);
    void reload();
    // Opens the "Create New Workspace" dialog.
    void openCreateDialog();

private:
    void openList();

    ShellContext& m_ctx;
    QPushButton* m_button;
    bool m_collapsed = false;
};

class Sidebar : public QWidget {
    Q_OBJECT
public:
    Sidebar(ShellContext& ctx, QWidget* parent = nullptr);
    bool collapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed);
    // The stage link of a stage id (tests).
    QPushButton* stageButton(const QString& stageId) const { return m_stageButtons.value(stageId); }
    QString progressText() const;

signals:
    void toggleRequested();

private:
    void refresh();
    QPushButton* navButton(const QString& icon, const QString& text, const QString& route);

    ShellContext& m_ctx;
    bool m_collapsed = false;
    QLabel* m_title;
    QToolButton* m_toggle;
    WorkspaceSwitcher* m_switcher;
    QWidget* m_workflowBox;
    QLabel* m_workflowHeading;
    QProgressBar* m_progress;
    QLabel* m_progressLabel;
    QMap<QString, QPushButton*> m_stageButtons;
    QMap<QString, QPushButton*> m_linkButtons;  // route -> button
};

}  // namespace orvane::desktop
