#pragma once
// The Setup stage: the four-step wizard for a workspace without cost centres,
// and the summary page with the period controls once it has some.

#include "ledger/setup.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace orvane::desktop {

class ShellContext;

class SetupScreen : public QWidget {
    Q_OBJECT
public:
    explicit SetupScreen(ShellContext& ctx, QWidget* parent = nullptr);

    // "no-workspace", "wizard" or "summary" (tests).
    QString mode() const { return m_mode; }
    ledger::WizardState& wizard() { return m_wizard; }
    void reload();
    void goToStep(int step);
    void saveAndComplete();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildWizardStep();
    QWidget* stepPeriod();
    QWidget* stepProfile();
    QWidget* stepCostCenters();
    QWidget* stepReview();
    void buildSummary();
    void notify(const ledger::Notice& n);

    ShellContext& m_ctx;
    ledger::WizardState m_wizard;
    QString m_mode;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_noWorkspace = nullptr;
    QWidget* m_wizardPage = nullptr;
    QWidget* m_summaryPage = nullptr;
    QVBoxLayout* m_wizardBody = nullptr;
    QWidget* m_stepContent = nullptr;
    QLabel* m_stepBar = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_save = nullptr;
    QVBoxLayout* m_summaryBody = nullptr;
    QWidget* m_summaryContent = nullptr;
    bool m_saving = false;
    QString m_customYear;
};

}  // namespace orvane::desktop
