#pragma once
// The Encounters tab "5. Review Encounters": the review confirmation, the
// figures and checklist of the readiness counts, OP attendance auto-fill, and
// the paged review table (filters, sorting and paging in the store) whose
// triage and OP attendance cells save as they are changed.

#include "claims/encounterreview.h"
#include "stages/encounters/encounterstab.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <set>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;
class QVBoxLayout;

namespace orvane::desktop {

class ChoiceDelegate;
class EncounterReviewModel;

struct ReviewOverview {
    claims::ReviewReadiness readiness;
    std::optional<std::string> reviewedAt;
};

class ReviewEncountersTab : public EncountersTab {
    Q_OBJECT
public:
    ReviewEncountersTab(EncountersScreen& screen, ShellContext& ctx, QWidget* parent = nullptr);

    void reload() override;
    bool busy() const override;

    EncounterReviewModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    const ReviewOverview& overview() const { return m_overview; }
    void confirmReview();
    void autoFill();
    void setNeedsReviewOnly(bool on);
    bool needsReviewOnly() const { return m_reviewOnly; }
    // Texts of the confirmation box, the figures, the checklist and the paging (tests).
    QString confirmTitle() const;
    QString confirmText() const;
    QStringList figureTexts() const;
    QString checklistText() const;
    QString pagingText() const;
    QPushButton* confirmButton() const { return m_confirm; }
    QLineEdit* searchEdit() const { return m_search; }
    QComboBox* typeFilter() const { return m_type; }
    QComboBox* pageSizeChoice() const { return m_pageSize; }
    bool emptyStateShown() const;

private:
    void render();
    void renderPaging();
    void saveEdit(const std::string& encounterId, const claims::EncounterMetadataChanges& changes,
                  std::function<void(std::optional<store::Encounter>, QString)> done);

    EncounterReviewModel* m_model;
    ChoiceDelegate* m_delegate;
    ReviewOverview m_overview;
    bool m_loading = false;
    bool m_working = false;
    int m_saving = 0;  // edits on their way to the store
    bool m_reviewOnly = false;
    std::set<std::string> m_autoToggled;  // workspaces whose toggle switched itself on

    QWidget* m_body;
    QWidget* m_empty;
    QLabel* m_confirmTitle;
    QLabel* m_confirmText;
    QPushButton* m_confirm;
    QPushButton* m_autoFill;
    QLabel* m_figures[8];
    QLineEdit* m_search;
    QTimer* m_searchDelay;
    QComboBox* m_type;
    QComboBox* m_pageSize;
    QPushButton* m_toggle;
    QTableView* m_table;
    QLabel* m_showing;
    QLabel* m_pageLabel;
    QPushButton* m_prev;
    QPushButton* m_next;
    QLabel* m_checklist;
};

}  // namespace orvane::desktop
