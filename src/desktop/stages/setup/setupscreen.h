#pragma once
// The Setup stage: the four-step wizard for a workspace without cost centres,
// and the summary page with the period controls once it has some.

#include "ledger/setup.h"

#include <QWidget>

class QLabel;
class QStackedWidget;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace orvane::desktop {

class ShellContext;

class SetupScreen : public QWidget {
    Q_OBJECT
public:
    explicit SetupScreen(ShellContext& ctx, QWidget* parent = nullptr);

    ledger::SetupPage page() const { return m_page; }
    ledger::WizardState& wizard() { return m_wizard; }
    void reload();
    void goToStep(int step);
    void saveAndComplete();
    // The message of the last failed save, shown on the review step.
    QString saveError() const { return m_saveError; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildWizardStep();
    QWidget* stepPeriod();
    QWidget* stepProfile();
    QWidget* stepCostCenters();
    QWidget* stepReview();
    void addSuggestionLists(QWidget* parent, QVBoxLayout* col);
    void addCatalogBrowser(QWidget* parent, QVBoxLayout* col);
    void fillCatalogTabs(QTabWidget* tabs, QLabel* footer, const std::string& query);
    void buildSummary();
    void addConfigurationSection(QVBoxLayout* col, bool locked);
    void addPeriodSection(QVBoxLayout* col, bool locked);
    void addNextStepSection(QVBoxLayout* col);
    void addWorkflowStepsSection(QVBoxLayout* col);
    void notify(const ledger::Notice& n);

    ShellContext& m_ctx;
    ledger::WizardState m_wizard;
    ledger::SetupPage m_page = ledger::SetupPage::NoWorkspace;
    std::string m_wizardWorkspaceId;  // the workspace the wizard state belongs to; empty when none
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
    QString m_saveError;
};

}  // namespace orvane::desktop
