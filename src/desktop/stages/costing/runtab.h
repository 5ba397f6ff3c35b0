#pragma once
// The "Run Costing" tab: readiness figures, the pre-run checklist, the
// activity bucket coverage, the run button with its progress, and the
// warnings of the last press.

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvane::desktop {

class CostingScreen;
class LongActionPanel;

class RunTab : public QWidget {
    Q_OBJECT
public:
    explicit RunTab(CostingScreen& screen, QWidget* parent = nullptr);
    void refresh();

    QPushButton* runButton() const { return m_runButton; }
    // Why the button is disabled ("" when it is enabled or only busy).
    QString blockedText() const;

private:
    void renderTop(QVBoxLayout* col);
    void renderWarnings(QVBoxLayout* col);

    CostingScreen& m_screen;
    QVBoxLayout* m_topBody = nullptr;
    QWidget* m_top = nullptr;
    QVBoxLayout* m_bottomBody = nullptr;
    QWidget* m_bottom = nullptr;
    QPushButton* m_runButton = nullptr;
    QLabel* m_blocked = nullptr;
    QPushButton* m_configureLink = nullptr;
    LongActionPanel* m_progress = nullptr;
};

}  // namespace orvane::desktop
